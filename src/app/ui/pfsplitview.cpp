/*
 * Restores the rows under the two sides, the drive-buttons bars and the window frame at start-up,
 * then switches them on request. setRows must run before wakeNib, which otherwise logs a warning
 * and restores nothing. Stored integers are the shared state: wakeNib reads them and the toggles
 * flip them, updating the stack or window and the menu item's check mark.
 */
#include "pfsplitview.h"

#include "panels/ui/ksgarrayview.h"
#include "app/windowkeys.h"
#include "base/userdefaults.h"

#include <QAction>
#include <QLoggingCategory>
#include <QPainter>
#include <QScreen>

namespace pf {

Q_DECLARE_LOGGING_CATEGORY(lcWindow)

namespace {
// The handle between the sides, with the light line that runs under the
// sides' headers.
class SplitHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    // The base class paints first, so the one-pixel line at y = 24 lands on top of the style's
    // handle.
    void paintEvent(QPaintEvent *e) override
    {
        QSplitterHandle::paintEvent(e);
        QPainter p(this);
        p.fillRect(QRect(0, 24, width(), 1), palette().color(QPalette::Light));
    }
};
} // namespace

PFSplitView::PFSplitView(SplitViewWindow *window) : QSplitter(Qt::Horizontal), m_window(window)
{
    setChildrenCollapsible(false);
    setHandleWidth(5);
    setOpaqueResize(true);
}

QSplitterHandle *PFSplitView::createHandle()
{
    return new SplitHandle(orientation(), this);
}

void PFSplitView::setRows(KSGArrayView *stack, QWidget *commandlineView, QWidget *buttonsView)
{
    m_stack = stack;
    m_commandline = commandlineView;
    m_buttons = buttonsView;
}

void PFSplitView::setMenuItems(QAction *commandline, QAction *buttons, QAction *drivesButtons)
{
    m_commandlineItem = commandline;
    m_buttonsItem = buttons;
    m_drivesItem = drivesButtons;
}

// A 1920 x 1080 area at the origin gives a frame at (40, 40) of 1840 x 1000.
QRect PFSplitView::defaultFrame(const QRect &a)
{
    return a.adjusted(40, 40, -40, -40);
}

bool PFSplitView::commandLineShown() const
{
    return m_stack && m_commandline && m_stack->isShown(m_commandline);
}

bool PFSplitView::buttonsShown() const
{
    return m_stack && m_buttons && m_stack->isShown(m_buttons);
}

void PFSplitView::wakeNib()
{
    UserDefaults &d = UserDefaults::standard();
    if (!m_stack || !m_commandline || !m_buttons || !m_window) {
        qCWarning(lcWindow) << "Exception during waking splitView!";
        return;
    }
    m_stack->setMinHeight(0);
    // A missing key reads as 0, so both rows start shown while the drive-buttons bars, which need
    // a stored 1, start hidden.
    const bool commandline = d.integerForKey(windowkeys::PanefluxShowsCommandLine, 0) != 1;
    const bool buttons = d.integerForKey(windowkeys::PanefluxShowsButtons, 0) != 1;
    const bool drives = d.integerForKey(windowkeys::PanefluxShowsDrivesButtons, 0) == 1;

    m_window->toggleDrivesView(drives);
    if (m_drivesItem)
        m_drivesItem->setChecked(drives);

    // The rows change the window's height, not the sides'.
    m_stack->addView(m_commandline, commandline);
    m_stack->addView(m_buttons, buttons);

    // Without a saved frame the window is sized from its screen; if it has no screen either, its
    // geometry is left alone.
    if (!m_window->restoreFrame()) {
        QWidget *w = m_window->splitWindowWidget();
        if (QScreen *s = w->screen())
            w->setGeometry(defaultFrame(s->availableGeometry()));
    }

    // Writing 0 back settles odd values: a stored 2 counts as shown here, but toggleRow hides only
    // on 0, so the first toggle would otherwise try to show a visible row.
    if (commandline)
        d.setInteger(windowkeys::PanefluxShowsCommandLine, 0);
    if (m_commandlineItem)
        m_commandlineItem->setChecked(commandline);
    if (buttons) {
        if (m_buttonsItem)
            m_buttonsItem->setChecked(true);
        d.setInteger(windowkeys::PanefluxShowsButtons, 0);
    }
}

void PFSplitView::toggleRow(QWidget *row, const QString &key, QAction *sender)
{
    if (!m_stack || !row || !m_window)
        return;
    UserDefaults &d = UserDefaults::standard();
    // The constraint stays off while the row is hidden or shown; both branches must reach the call
    // that turns it on again.
    m_window->setConstrainToScreen(false);
    if (d.integerForKey(key, 0) == 0) {
        m_stack->hideView(row);
        d.setInteger(key, 1);
        if (sender)
            sender->setChecked(false);
        // Keyboard focus may be inside the row just hidden, so it goes to the current panel, or to
        // the window when there is none.
        if (QWidget *p = m_window->currentPanelWidget())
            p->setFocus(Qt::OtherFocusReason);
        else
            m_window->splitWindowWidget()->setFocus(Qt::OtherFocusReason);
    } else {
        d.setInteger(key, 0);
        if (sender)
            sender->setChecked(true);
        m_stack->showView(row);
    }
    m_window->setConstrainToScreen(true);
}

void PFSplitView::toggleButtons(QAction *sender)
{
    toggleRow(m_buttons, windowkeys::PanefluxShowsButtons, sender);
}

void PFSplitView::toggleCommanline(QAction *sender)
{
    toggleRow(m_commandline, windowkeys::PanefluxShowsCommandLine, sender);
}

void PFSplitView::toggleDrivesButtons(QAction *sender)
{
    UserDefaults &d = UserDefaults::standard();
    // The sense is the reverse of the rows: a stored 0 means hidden, so it becomes 1 and the bars
    // are shown.
    const bool show = d.integerForKey(windowkeys::PanefluxShowsDrivesButtons, 0) == 0;
    d.setInteger(windowkeys::PanefluxShowsDrivesButtons, show ? 1 : 0);
    if (sender)
        sender->setChecked(show);
    if (m_window)
        m_window->toggleDrivesView(show);
}

} // namespace pf
