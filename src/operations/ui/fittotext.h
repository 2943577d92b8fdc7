#pragma once
// Grows a window down until every wrapped line of its texts shows; its
// width stays (an error text is often longer than what it replaces).
#include <QLayout>
#include <QWidget>

namespace pf {

inline void growToFitText(QWidget *window)
{
    QLayout *layout = window ? window->layout() : nullptr;
    if (!layout)
        return;
    layout->activate();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window->width())
                                                   : layout->totalSizeHint().height();
    if (needed > window->height())
        window->resize(window->width(), needed);
}

} // namespace pf
