/*
 * Maps a document of equally high lines onto a scroll bar that counts lines, not pixels. Changes
 * of line count, line height or viewport size all pass through updateRange, which sets the range
 * and decides whether to stay at the end. That decision rests on the scroller's user flag, which
 * is refreshed after wheel events.
 */
#include "ptyscrollview.h"

#include "ptyscroller.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace pf {

PTYScrollView::PTYScrollView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_scroller(new PTYScroller)
{
    setVerticalScrollBar(m_scroller);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setSingleStep(1);
}

int PTYScrollView::visibleLines() const
{
    // A partly visible line is not counted: 410 pixels at 16 per line give 25. The inner limit
    // prevents division by zero.
    return std::max(1, viewport()->height() / std::max(1, m_lineHeight));
}

int PTYScrollView::firstVisibleLine() const
{
    return m_scroller->value();
}

void PTYScrollView::setLineGeometry(int lineHeight, int numberOfLines)
{
    m_lineHeight = std::max(1, lineHeight);
    m_lines = std::max(0, numberOfLines);
    updateRange();
}

void PTYScrollView::updateRange()
{
    // A view that shows the end keeps showing it when its size or line
    // height changes: the last lines are the screen's rows, and a range
    // that grows under a kept value would push them below the view.
    const bool follow = m_scroller->atEnd() || !m_scroller->userScroll();
    // With 1000 lines and 25 visible, top is 975. Ten more lines move a following view to 985,
    // while one the user left at 500 stays there.
    const int visible = visibleLines();
    const int top = std::max(0, m_lines - visible);
    const bool blocked = m_scroller->blockSignals(true);
    m_scroller->setPageStep(visible);
    m_scroller->setRange(0, top);
    m_scroller->blockSignals(blocked);
    if (follow && m_scroller->value() != top)
        m_scroller->setValue(top);
}

void PTYScrollView::scrollToLine(int line)
{
    // Clamps to the current range, so new lines must be announced through setLineGeometry first.
    m_scroller->setValue(std::clamp(line, 0, m_scroller->maximum()));
}

QRect PTYScrollView::visibleRect() const
{
    return QRect(QPoint(0, firstVisibleLine() * m_lineHeight), viewport()->size());
}

void PTYScrollView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void PTYScrollView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

void PTYScrollView::wheelEvent(QWheelEvent *event)
{
    // The base class moves the scroller; only then does the end test see the new position.
    QAbstractScrollArea::wheelEvent(event);
    detectUserScroll();
}

void PTYScrollView::detectUserScroll()
{
    m_scroller->setUserScroll(!m_scroller->atEnd());
}

void PTYScrollView::setBackgroundImage(const QImage &image)
{
    m_backgroundImage = image;
    // The cache is checked by size alone, so a new image needs it emptied.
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
    const QSize size = viewport()->size();
    if (m_scaledImage.size() != size)
        m_scaledImage = m_backgroundImage.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0 - double(m_transparency));
    // The scaled image matches the viewport, so rect serves as both target and source.
    painter.drawImage(rect.topLeft(), m_scaledImage, rect);
    painter.restore();
}

} // namespace pf
