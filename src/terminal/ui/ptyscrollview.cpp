#include "ptyscrollview.h"

#include "ptyscroller.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace pf {

PTYScrollView::PTYScrollView(QWidget *parent)
    : QScrollArea(parent)
    , m_scroller(new PTYScroller)
{
    setVerticalScrollBar(m_scroller);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QRect PTYScrollView::visibleRect() const
{
    return QRect(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), viewport()->size());
}

void PTYScrollView::wheelEvent(QWheelEvent *event)
{
    QScrollArea::wheelEvent(event);
    detectUserScroll();
}

void PTYScrollView::detectUserScroll()
{
    m_scroller->setUserScroll(!m_scroller->atEnd());
}

void PTYScrollView::setBackgroundImage(const QImage &image)
{
    m_backgroundImage = image;
    m_scaledImage = QImage();
    viewport()->update();
}

void PTYScrollView::setTransparency(float transparency)
{
    if (transparency < 0.0f || transparency > 1.0f)
        return;
    m_transparency = transparency;
    viewport()->update();
}

void PTYScrollView::drawBackgroundImageRect(QPainter &painter, const QRect &rect)
{
    if (m_backgroundImage.isNull())
        return;
    const QRect visible = visibleRect();
    if (m_scaledImage.size() != visible.size())
        m_scaledImage = m_backgroundImage.scaled(visible.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect source(rect.x() - visible.x(), rect.y() - visible.y(), rect.width(), rect.height());
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0 - double(m_transparency));
    painter.drawImage(rect.topLeft(), m_scaledImage, source);
    painter.restore();
}

} // namespace pf
