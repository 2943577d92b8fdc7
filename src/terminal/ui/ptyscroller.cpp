#include "ptyscroller.h"

namespace pf {

PTYScroller::PTYScroller(QWidget *parent)
    : QScrollBar(Qt::Vertical, parent)
{
}

// Clicks on the arrows or the track and drags of the knob all end here.
void PTYScroller::mousePressEvent(QMouseEvent *event)
{
    QScrollBar::mousePressEvent(event);
    m_userScroll = !atEnd();
}

void PTYScroller::mouseMoveEvent(QMouseEvent *event)
{
    QScrollBar::mouseMoveEvent(event);
    if (isSliderDown())
        m_userScroll = !atEnd();
}

void PTYScroller::mouseReleaseEvent(QMouseEvent *event)
{
    QScrollBar::mouseReleaseEvent(event);
    m_userScroll = !atEnd();
}

} // namespace pf
