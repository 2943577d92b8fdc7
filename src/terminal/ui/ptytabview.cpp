/*
 * Shows sessions as numbered tabs and lets a tab be dragged within a window or into another one.
 * The bar starts the drag with only the tab's index as payload; the receiving view finds the
 * source view through the drag's source object, highlights the tab under the pointer and hands the
 * drop to moveTab, which asks the target window to take the session. Names and bell states are
 * kept by session, not by index, so they survive renumbering. Insertions and removals relabel the
 * tabs first and then tell the window.
 */
#include "ptytabview.h"

#include "pseudoterminal.h"
#include "ptytextview.h"
#include "terminal/terminallog.h"
#include "terminal/windowgeometry.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>

#include <cstring>

namespace pf {

const QString PTYTabView::kTabMimeType = QStringLiteral("application/x-paneflux-terminal-tab");

// ---- the bar ----------------------------------------------------------------------------

PTYTabBar::PTYTabBar(PTYTabView *view)
    : QTabBar(view)
    , m_view(view)
{
    setElideMode(Qt::ElideMiddle);
    setUsesScrollButtons(true);
    setDocumentMode(true);
}

void PTYTabBar::setDragTargetIndex(int index)
{
    if (m_dragTarget == index)
        return;
    m_dragTarget = index;
    update();
}

// Limits the text part of a tab and leaves its padding alone. With a hint of 230, a text width of
// 200 and a limit of 150, the padding is 30 and the result 180. A negative limit means none.
QSize PTYTabBar::tabSizeHint(int index) const
{
    QSize s = QTabBar::tabSizeHint(index);
    const double max = m_view->maxLabelSize();
    if (max < 0)
        return s;
    // Tabs on the left or right run downwards, so their length is the height of the hint.
    const bool vertical = m_view->tabViewType() == geometry::TabsLeft || m_view->tabViewType() == geometry::TabsRight;
    const int text = fontMetrics().horizontalAdvance(tabText(index));
    const int along = vertical ? s.height() : s.width();
    const int capped = std::min(along, int(max) + (along - text));
    vertical ? s.setHeight(capped) : s.setWidth(capped);
    return s;
}

void PTYTabBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->position().toPoint();
        m_pressed = true;
    }
    QTabBar::mousePressEvent(event);
}

void PTYTabBar::mouseMoveEvent(QMouseEvent *event)
{
    // A window with one tab offers no drag.
    if (m_pressed && (event->buttons() & Qt::LeftButton) && count() > 1) {
        const QPoint d = event->position().toPoint() - m_pressPos;
        // Compares squared distances, 64 being 8 pixels: a move by (6, 5) gives 61 and is still a
        // click, (6, 6) gives 72 and starts the drag.
        if (d.x() * d.x() + d.y() * d.y() >= 64) {
            // Looks up the tab at the press position, since the pointer may already be over a
            // neighbour.
            const int index = tabAt(m_pressPos);
            m_pressed = false;
            if (index >= 0) {
                startDrag(index);
                // Returns without touching the bar again, because it may have been deleted while
                // the drag ran.
                return;
            }
        }
    }
    QTabBar::mouseMoveEvent(event);
}

void PTYTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    QTabBar::mouseReleaseEvent(event);
}

void PTYTabBar::startDrag(int index)
{
    const QString label = tabText(index);
    const QFontMetrics fm(font());
    QPixmap image(std::max(1, fm.horizontalAdvance(label) + 8), fm.height() + 4);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the drag.
        QPainter p(&image);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(image.rect(), Qt::AlignCenter, label);
    }
    auto *mime = new QMimeData;
    // Stored as the raw bytes of a fixed-size integer; dragSource checks for that size and copies
    // them back.
    const qint32 i = index;
    mime->setData(PTYTabView::kTabMimeType, QByteArray(reinterpret_cast<const char *>(&i), sizeof i));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    // The bar may go away during the drag (its window closes): hold it weakly.
    QPointer<PTYTabBar> self(this);
    drag->exec(Qt::MoveAction);
    if (self)
        self->setDragTargetIndex(-1);
}

void PTYTabBar::paintEvent(QPaintEvent *event)
{
    QTabBar::paintEvent(event);
    // The target is a remembered index, so it is checked again here: tabs may have gone since it
    // was set.
    if (m_dragTarget < 0 || m_dragTarget >= count())
        return;
    // The drop target reads green on black.
    QPainter p(this);
    const QRect r = tabRect(m_dragTarget).adjusted(2, 2, -2, -2);
    p.fillRect(r, Qt::black);
    p.setPen(Qt::green);
    p.drawText(r, Qt::AlignCenter, fontMetrics().elidedText(tabText(m_dragTarget), Qt::ElideMiddle, r.width()));
}

// ---- the view ---------------------------------------------------------------------------

PTYTabView::PTYTabView(PseudoTerminal *window, QWidget *parent)
    : QTabWidget(parent)
    , m_window(window)
    , m_bar(new PTYTabBar(this))
{
    setTabBar(m_bar);
    setDocumentMode(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus); // the session's view keeps the keyboard
}

void PTYTabView::setTabViewType(int type)
{
    m_type = type;
    switch (type) {
    case geometry::TabsTop: setTabPosition(North); break;
    case geometry::TabsLeft: setTabPosition(West); break;
    case geometry::TabsBottom: setTabPosition(South); break;
    case geometry::TabsRight: setTabPosition(East); break;
    default: break;
    }
    // The types ordered before NoTabs show the bar. Any other value hides it and leaves the tab
    // position as it was.
    m_bar->setVisible(type < geometry::NoTabs);
}

double PTYTabView::maxLabelSize() const
{
    const bool vertical = m_type == geometry::TabsLeft || m_type == geometry::TabsRight;
    return geometry::maxLabelSize(vertical ? height() : width(), count());
}

PTYSession *PTYTabView::sessionAt(int index) const
{
    // An index outside the tabs yields no widget, and a page that is not a text view fails the
    // cast; both give null.
    auto *v = qobject_cast<PTYTextView *>(widget(index));
    return v ? v->session() : nullptr;
}

int PTYTabView::indexOfSession(const PTYSession *session) const
{
    for (int i = 0; i < count(); ++i) {
        // The null test matters because sessionAt returns null for other pages, which a null
        // session would otherwise match.
        if (session && sessionAt(i) == session)
            return i;
    }
    return -1;
}

QString PTYTabView::labelAt(int index) const
{
    // Tab 0 with the name "top" reads "1: top". The name is substituted last, so a "%1" inside it
    // stays literal.
    return QStringLiteral("%1: %2").arg(index + 1).arg(m_names.value(sessionAt(index)));
}

void PTYTabView::setSessionLabel(PTYSession *session, const QString &name)
{
    // Stored even when the session has no tab yet, so the relabelling on insertion can use it. A
    // removal before that drops it again.
    m_names.insert(session, name);
    const int i = indexOfSession(session);
    if (i >= 0) {
        setTabText(i, labelAt(i));
        setTabToolTip(i, name);
    }
}

void PTYTabView::setLabelColor(PTYSession *session, const QColor &color)
{
    const int i = indexOfSession(session);
    if (i >= 0)
        m_bar->setTabTextColor(i, color);
}

void PTYTabView::setBell(PTYSession *session, bool on)
{
    // A session without an entry counts as off, so switching it off the first time changes
    // nothing.
    if (m_bells.value(session) == on)
        return;
    m_bells.insert(session, on);
    const int i = indexOfSession(session);
    if (i >= 0)
        setTabIcon(i, on ? style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
}

void PTYTabView::relabel()
{
    for (int i = 0; i < count(); ++i)
        setTabText(i, labelAt(i));
}

void PTYTabView::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    // Every tab after the new one has shifted, so all numbers are written again, not just this
    // one.
    relabel();
    if (m_window)
        m_window->tabViewDidChangeNumberOfTabViewItems();
}

void PTYTabView::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    relabel();
    // Forget the names of sessions that left this view.
    for (auto it = m_names.begin(); it != m_names.end();) {
        // Compares pointers only, so a key whose session is already destroyed is not dereferenced.
        if (indexOfSession(it.key()) < 0) {
            // Must precede the erase, after which the iterator no longer refers to this key.
            m_bells.remove(it.key());
            it = m_names.erase(it);
        } else {
            ++it;
        }
    }
    if (m_window)
        m_window->tabViewDidChangeNumberOfTabViewItems();
}

QMenu *PTYTabView::menuForEvent(const QPoint &barPos)
{
    auto *menu = new QMenu(this);
    QMenu *select = menu->addMenu(PseudoTerminal::tr("Select"));
    for (int i = 0; i < count(); ++i) {
        // Each entry remembers its session weakly instead of its index. Tabs may move or close
        // while the menu is open, so the index is looked up on selection, and a vanished session
        // selects nothing.
        QPointer<PTYSession> s = sessionAt(i);
        select->addAction(labelAt(i), this, [this, s] {
            const int at = indexOfSession(s);
            if (at >= 0)
                setCurrentIndex(at);
        });
    }
    if (m_window)
        m_window->tabViewContextualMenu(menu, m_bar->tabAt(barPos));
    return menu;
}

void PTYTabView::contextMenuEvent(QContextMenuEvent *event)
{
    const QPoint barPos = m_bar->mapFrom(this, event->pos());
    if (!m_bar->isVisible() || !m_bar->rect().contains(barPos)) {
        QTabWidget::contextMenuEvent(event);
        return;
    }
    QMenu *menu = menuForEvent(barPos);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Gives -1 when the bar is hidden or the point is beside the tabs.
int PTYTabView::tabAtViewPos(const QPoint &pos) const
{
    if (!m_bar->isVisible())
        return -1;
    return m_bar->tabAt(m_bar->mapFrom(this, pos));
}

// Returns the view a tab is dragged from and writes index only on success. The operation name
// serves the log messages alone.
PTYTabView *PTYTabView::dragSource(const QDropEvent *event, const char *operation, int *index) const
{
    if (!event->mimeData()->hasFormat(kTabMimeType)) {
        qCDebug(lcTerminal, "PTYTabView: %s: NSTabViewItemPboardType not found!", operation);
        return nullptr;
    }
    // source() is set only for drags started in this process.
    auto *bar = qobject_cast<PTYTabBar *>(event->source());
    if (!bar) {
        qCDebug(lcTerminal, "PTYTabView: %s: unknown sender class %s", operation,
                event->source() ? event->source()->metaObject()->className() : "(none)");
        return nullptr;
    }
    const QByteArray data = event->mimeData()->data(kTabMimeType);
    if (data.size() != sizeof(qint32)) {
        qCDebug(lcTerminal, "PTYTabView: %s: no data on pasteboard!", operation);
        return nullptr;
    }
    qint32 i = -1;
    std::memcpy(&i, data.constData(), sizeof i);
    // The count is read now, not at the start of the drag, so an index whose tab has since closed
    // is refused.
    if (i < 0 || i >= bar->tabView()->count())
        return nullptr;
    *index = i;
    return bar->tabView();
}

void PTYTabView::dragEnterEvent(QDragEnterEvent *event)
{
    int index = -1;
    // Qt sends move and drop events only to a widget that accepted the enter event.
    if (dragSource(event, "draggingEntered", &index))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PTYTabView::dragMoveEvent(QDragMoveEvent *event)
{
    int index = -1;
    PTYTabView *source = dragSource(event, "draggingUpdated", &index);
    if (!source) {
        event->ignore();
        return;
    }
    const int over = tabAtViewPos(event->position().toPoint());
    if (source == this && over == index) {
        // A tab cannot be dropped on itself.
        m_bar->setDragTargetIndex(-1);
        event->ignore();
        return;
    }
    // May be -1, which clears the highlight; the drop is still accepted there.
    m_bar->setDragTargetIndex(over);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PTYTabView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_bar->setDragTargetIndex(-1);
    QTabWidget::dragLeaveEvent(event);
}

void PTYTabView::dropEvent(QDropEvent *event)
{
    m_bar->setDragTargetIndex(-1);
    int index = -1;
    PTYTabView *source = dragSource(event, "performDragOperation", &index);
    // The position can be -1 for a drop beside the tabs, and moveTab passes that on to the window
    // unchanged.
    if (!source || !moveTab(source, index, this, tabAtViewPos(event->position().toPoint()))) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// Hands the session at index to the target's window. The checks that return false all come before
// the first window call, so a refused move notifies nobody.
bool PTYTabView::moveTab(PTYTabView *source, int index, PTYTabView *target, int position)
{
    if (!source || !target || index < 0 || index >= source->count())
        return false;
    if (source == target && position == index)
        return false;
    // Fetched before the hand-over, because the index may no longer name this session afterwards.
    PTYSession *session = source->sessionAt(index);
    if (!session)
        return false;
    PseudoTerminal *from = source->window();
    PseudoTerminal *to = target->window();
    if (!from || !to)
        return false;
    // The session's running child goes with it: it is handed over, never ended.
    from->tabViewWillPerformDragOperation();
    // Each window gets one call before and one after the move, so a move within one window must
    // not notify it twice.
    if (to != from)
        to->tabViewWillPerformDragOperation();
    // The result is kept until the closing calls are made, so they also follow a failed hand-over.
    const bool moved = to->takeSessionFrom(from, session, position);
    from->tabViewDidPerformDragOperation();
    if (to != from)
        to->tabViewDidPerformDragOperation();
    return moved;
}

} // namespace pf
