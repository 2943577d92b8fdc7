#pragma once
// Alerts wide enough for their titles: a message box sizes itself by its
// texts only, and a long title was cut in its title bar while a short
// message wrapped into a narrow column.
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace pf {

inline void widenAlert(QMessageBox &box, int minimumWidth = 380)
{
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(minimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                      1, grid->columnCount());
}

} // namespace pf
