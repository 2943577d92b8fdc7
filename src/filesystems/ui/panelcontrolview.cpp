/*
 * Paints a flat framed background over its whole area, as the opaque-paint attribute requires.
 */
#include "panelcontrolview.h"

#include <QPainter>

namespace pf {

PanelControlView::PanelControlView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PanelControlView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.87f, 0.87f, 0.87f));
    p.setPen(QColor(Qt::lightGray));
    // drawRect() covers one pixel more than its width, so 100 wide needs 99.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace pf
