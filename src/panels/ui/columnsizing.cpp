/*
 * Learns which columns the user resizes by hand and reports changes in the width of the rows area.
 * Mouse events on the header's viewport mark the start and end of a drag, and section resizes
 * arriving in between are credited to one column.
 */
#include "columnsizing.h"

#include <QEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <QTreeView>

namespace pf {

ColumnSizing::ColumnSizing(QTreeView *view, std::function<void()> onWidthChanged)
    : QObject(view), m_header(view->header()), m_headerViewport(m_header->viewport()),
      m_rowsViewport(view->viewport()), m_onWidthChanged(std::move(onWidthChanged))
{
    m_headerViewport->installEventFilter(this);
    m_rowsViewport->installEventFilter(this);
    connect(m_header, &QHeaderView::sectionResized, this, [this](int column) { sectionResized(column); });
}

void ColumnSizing::sectionResized(int column)
{
    // Only the divider the user holds: the last column, stretched over
    // what is left, follows every other change without being chosen.
    if (!m_pressed || (m_dragged >= 0 && column != m_dragged))
        return;
    // Walks back from the rightmost visual position, as columns may have been moved or hidden.
    int last = -1;
    for (int c = m_header->count() - 1; c >= 0 && last < 0; --c)
        if (!m_header->isSectionHidden(m_header->logicalIndex(c)))
            last = m_header->logicalIndex(c);
    if (m_header->stretchLastSection() && column == last)
        return;
    // The first column accepted after a press owns the drag; resizes of others are ignored until
    // the next press.
    m_dragged = column;
    m_user.insert(column);
}

bool ColumnSizing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_headerViewport) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends this in place of the second press of a double click.
        case QEvent::MouseButtonDblClick:
            m_pressed = true;
            m_dragged = -1;
            break;
        case QEvent::MouseButtonRelease:
            m_pressed = false;
            m_dragged = -1;
            break;
        default:
            break;
        }
    } else if (watched == m_rowsViewport && event->type() == QEvent::Resize) {
        const int w = static_cast<QResizeEvent *>(event)->size().width();
        if (w != m_width) {
            // Stored before the callback, so a resize to the same width from within it does not
            // call it again.
            m_width = w;
            if (m_onWidthChanged)
                m_onWidthChanged();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pf
