/*
 * Runs the terminal's windows. Each tab holds a PTYTextView and its session is reached through
 * that view, so the tab widget is itself the list of sessions and no second one is kept.
 * addSession builds view, session and tab in a fixed order before it starts the program; a timer
 * then has each session update its display. Through the PTYSessionWindow methods a session can be
 * closed or have its tab changed, and closing the last tab closes the window. TerminalController
 * holds guarded pointers to the windows it made and picks the one where new sessions open.
 */
#include "terminalwindow.h"

#include "findpanel.h"
#include "preferencewindow.h"
#include "ptyscroller.h"
#include "ptytextview.h"
#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/zorazprofilemgrs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontDatabase>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>

namespace pf {

using namespace termkeys;

// The family is checked against the installed ones first, because QFont would otherwise silently
// substitute some font that need not be fixed-pitch. A size of 0 or less means "not given" and
// takes the system font's size; an unknown family with size 14 gives the system fixed font at 14
// points.
QFont fontForSpec(const FontSpec &spec)
{
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (spec.isDefault() || !QFontDatabase::families().contains(spec.family, Qt::CaseInsensitive)) {
        if (spec.pointSize > 0)
            fixed.setPointSizeF(spec.pointSize);
        return fixed;
    }
    QFont f(spec.family);
    f.setPointSizeF(spec.pointSize > 0 ? spec.pointSize : fixed.pointSizeF());
    f.setFixedPitch(true);
    return f;
}

// Builds the empty window with its menus and starts the tick. No session exists yet: the caller
// adds the first one, and that also sets the window's size.
TerminalWindow::TerminalWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_tabs(new QTabWidget(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TerminalWindow"));
    setWindowTitle(tr("Terminal"));
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    // Only the value 1 puts the tabs at the bottom; any other value leaves them at the top.
    const int position = PreferencePanel::sharedInstance().tabViewType();
    m_tabs->setTabPosition(position == 1 ? QTabWidget::South : QTabWidget::North);
    setCentralWidget(m_tabs);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, [this](int i) {
        if (auto *v = qobject_cast<PTYTextView *>(m_tabs->widget(i)); v && v->session())
            closeSession(v->session());
    });
    // Connected before any tab exists, so the first addTab already runs currentChanged.
    connect(m_tabs, &QTabWidget::currentChanged, this, &TerminalWindow::currentChanged);

    // Window shortcuts on Ctrl+Shift, so that Ctrl reaches the child.
    QMenu *shell = menuBar()->addMenu(tr("Shell"));
    QAction *a = shell->addAction(tr("New Tab"), this, [this] { addDefaultSession(); });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    a = shell->addAction(tr("New Window"), this, [] {
        if (TerminalWindow *w = TerminalController::sharedInstance().newWindow()) {
            w->addDefaultSession();
            w->show();
        }
    });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    a = shell->addAction(tr("Close Tab"), this, [this] {
        if (PTYSession *s = currentSession())
            closeSession(s);
    });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    shell->addSeparator();
    a = shell->addAction(tr("Preferences…"), this, [] { TerminalPreferencesWindow::run(); });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Comma));
    shell->addSeparator();
    shell->addAction(tr("Save Text As…"), this, [this] { if (auto *v = currentView()) v->saveDocumentAs(); });
    shell->addAction(tr("Print…"), this, [this] { if (auto *v = currentView()) v->print(2); });
    QMenu *edit = menuBar()->addMenu(tr("Edit"));
    // The keys in these three labels and in Find are plain text: no shortcut is set on the
    // actions, so editing a label changes no key.
    edit->addAction(tr("Copy  (Ctrl+Shift+C)"), this, [this] { if (auto *v = currentView()) v->copy(); });
    edit->addAction(tr("Paste  (Ctrl+Shift+V)"), this, [this] { if (auto *v = currentView()) v->paste(); });
    edit->addAction(tr("Select All  (Ctrl+Shift+A)"), this, [this] { if (auto *v = currentView()) v->selectAll(); });
    edit->addSeparator();
    edit->addAction(tr("Find…  (Ctrl+Shift+F)"), this, &TerminalWindow::showFindPanel);
    a = edit->addAction(tr("Find Next"), this, [this] { findNext(true); });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    a = edit->addAction(tr("Find Previous"), this, [this] { findNext(false); });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    edit->addSeparator();
    edit->addAction(tr("Clear Buffer"), this, [this] {
        if (PTYSession *s = currentSession()) {
            s->clearBuffer();
            if (auto *v = currentView())
                v->refresh();
        }
    });
    a = shell->addAction(tr("Next Tab"), this, &TerminalWindow::nextSession);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right));
    a = shell->addAction(tr("Previous Tab"), this, &TerminalWindow::previousSession);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));

    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &TerminalWindow::tick);
    m_timer.start();
}

// The tab widget is a child, destroyed only after this body, so the sessions can still be reached
// through it here. After a normal close closeEvent has already terminated them, so terminate() is
// called a second time.
TerminalWindow::~TerminalWindow()
{
    for (PTYSession *s : sessions())
        s->terminate();
}

void TerminalWindow::setTicking(bool on)
{
    on ? m_timer.start() : m_timer.stop();
}

// Covers background tabs too, not just the visible one. The loop runs over a copied list, and
// closeSession deletes with deleteLater, so a session closed during the pass leaves the remaining
// pointers usable.
void TerminalWindow::tick()
{
    for (PTYSession *s : sessions())
        s->updateDisplay();
}

// In tab order, which the user can change by dragging. Tabs whose view has no session are left
// out, so a position in this list is not necessarily a tab index; use indexOf for that.
QList<PTYSession *> TerminalWindow::sessions() const
{
    QList<PTYSession *> out;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (auto *v = qobject_cast<PTYTextView *>(m_tabs->widget(i)); v && v->session())
            out << v->session();
    }
    return out;
}

// Searched afresh on each call because tabs move and close; do not keep the result across a change
// of tabs. Gives -1 for a session that is not, or no longer, in this window.
int TerminalWindow::indexOf(const PTYSession *session) const
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (auto *v = qobject_cast<PTYTextView *>(m_tabs->widget(i)); v && v->session() == session)
            return i;
    }
    return -1;
}

PTYTextView *TerminalWindow::viewOf(const PTYSession *session) const
{
    const int i = indexOf(session);
    return i < 0 ? nullptr : qobject_cast<PTYTextView *>(m_tabs->widget(i));
}

PTYTextView *TerminalWindow::currentView() const
{
    return qobject_cast<PTYTextView *>(m_tabs->currentWidget());
}

PTYSession *TerminalWindow::currentSession() const
{
    PTYTextView *v = currentView();
    return v ? v->session() : nullptr;
}

Result<PTYSession *> TerminalWindow::addDefaultSession()
{
    const QVariantMap bookmark = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
    // splitCommand honours double quotes: /bin/zsh -l gives the program /bin/zsh and the one
    // argument -l. An empty command gives an empty list, and takeFirst below needs at least one
    // entry, hence the login shell as a fallback.
    QStringList parts = QProcess::splitCommand(bookmark.value(Command).toString());
    if (parts.isEmpty())
        parts = {QStringLiteral("/bin/bash"), QStringLiteral("--login")};
    const QString program = parts.takeFirst();
    return addSession(program, parts, bookmark.value(WorkingDirectory).toString(), bookmark);
}

// On failure everything built here is taken down again and the error returned, but the window
// stays open even if it has no tab left; openSession closes a window it made itself.
Result<PTYSession *> TerminalWindow::addSession(const QString &program, const QStringList &arguments, const QString &folder,
                                                const QVariantMap &bookmarkIn)
{
    PreferencePanel::sharedInstance(); // the terminal's settings, read on first use
    const QVariantMap bookmark = bookmarkIn.isEmpty() ? ZOAddressBookMgr::sharedInstance().defaultBookmarkData() : bookmarkIn;
    auto &displays = zOrazDisplayProfileMgr::singleInstance();
    QString display = bookmark.value(DisplayProfile).toString();
    // A bookmark may name a display profile that does not exist; the default profile then supplies
    // size, fonts and spacing.
    if (!displays.profiles().contains(display))
        display = displays.defaultProfileName();
    int columns = displays.windowColumnsForProfile(display);
    int rows = displays.windowRowsForProfile(display);
    if (columns <= 0)
        columns = 80;
    if (rows <= 0)
        rows = 24;

    // Made without a parent; addTab hands the view to the tab widget.
    auto *view = new PTYTextView;
    view->setFont(fontForSpec(displays.windowFontForProfile(display)), fontForSpec(displays.windowNAFontForProfile(display)));
    view->setCharacterSpacing(displays.windowHorizontalCharSpacingForProfile(display),
                              displays.windowVerticalCharSpacingForProfile(display));
    view->setAntiAlias(displays.windowAntiAliasForProfile(display));

    // The window is the QObject parent, so a session still open is destroyed along with the
    // window.
    auto *session = new PTYSession(this);
    session->setParentWindow(this);
    session->setAddressBookEntry(bookmark);
    session->setView(view, view);
    session->initScreen(columns, rows);
    // Must come before addTab: adding the first tab emits currentChanged, which finds the session
    // through the view.
    view->setSession(session);
    session->setPreferencesFromAddressBookEntry(bookmark);
    connect(view, &PTYTextView::findRequested, this, &TerminalWindow::showFindPanel);

    // Read before addTab raises the count. Only the first session sizes the window; later tabs
    // take the size it has.
    const bool first = m_tabs->count() == 0;
    const int index = m_tabs->addTab(view, PTYSession::labelForName(session->name()));
    if (first) {
        // Size the window for the profile's columns and rows.
        const QSize grid = view->sizeForGrid(columns, rows);
        const int scroller = view->verticalScrollBar()->sizeHint().width();
        // Room for the grid, the scroll bar, the menu bar and the tab bar, plus 4 pixels each way.
        // With an 8 by 16 cell, 80 by 24 needs at least 640 by 384 for the text alone.
        resize(grid.width() + scroller + 4, grid.height() + menuBar()->sizeHint().height() + m_tabs->tabBar()->sizeHint().height() + 4);
    }
    m_tabs->setCurrentIndex(index);
    updateTabBar();

    QMap<QString, QString> env;
    const QString pwd = folder.isEmpty() ? QDir::homePath() : folder;
    env.insert(QStringLiteral("PWD"), pwd);
    env.insert(QStringLiteral("COLORTERM"), QString());
    auto launched = session->startProgram(program, arguments, env);
    // The tab was added before the launch, so a failed start has to remove it. removeTab does not
    // delete the page, hence the separate deleteLater for the view.
    if (!launched) {
        const int i = indexOf(session);
        m_tabs->removeTab(i);
        session->terminate();
        session->deleteLater();
        view->deleteLater();
        return launched.error();
    }
    view->setFocus();
    return session;
}

// Once the tab is removed indexOf no longer finds the session, so a repeated call for it, even
// from within terminate(), returns at the check and nothing is deleted twice.
void TerminalWindow::closeSession(PTYSession *session)
{
    const int i = indexOf(session);
    if (i < 0)
        return;
    QWidget *view = m_tabs->widget(i);
    m_tabs->removeTab(i);
    session->terminate();
    // The end report may come from inside the session's own call: let go later.
    session->deleteLater();
    view->deleteLater();
    updateTabBar();
    // closeEvent then finds no sessions and asks nothing.
    if (m_tabs->count() == 0)
        close();
}

bool TerminalWindow::isCurrentSession(const PTYSession *session) const
{
    return currentSession() == session;
}

// Also true for the newest window when no terminal window is active, because currentTerminal falls
// back to it.
bool TerminalWindow::isFrontWindow() const
{
    return TerminalController::sharedInstance().currentTerminal() == this;
}

void TerminalWindow::setTabLabel(PTYSession *session, const QString &label)
{
    const int i = indexOf(session);
    if (i >= 0)
        m_tabs->setTabText(i, label);
}

// States without a case of their own use the palette's normal text colour, which also undoes an
// earlier colour.
void TerminalWindow::setLabelState(PTYSession *session, LabelState state)
{
    const int i = indexOf(session);
    if (i < 0)
        return;
    QColor c = palette().color(QPalette::WindowText);
    switch (state) {
    case LabelState::Idle: c = Qt::red; break;
    case LabelState::NewOutput: c = QColor(128, 0, 128); break;
    case LabelState::Dead: c = Qt::gray; break;
    default: break;
    }
    m_tabs->tabBar()->setTabTextColor(i, c);
}

void TerminalWindow::setTabBell(PTYSession *session, bool on)
{
    const int i = indexOf(session);
    if (i >= 0)
        m_tabs->setTabIcon(i, on ? QIcon::fromTheme(QStringLiteral("dialog-warning")) : QIcon());
}

void TerminalWindow::setWindowTitleText(const QString &title)
{
    setWindowTitle(title.isEmpty() ? tr("Terminal") : title);
}

// The index is ignored and the current tab asked instead. When the last tab goes there is no
// current session, and the title stays as it was.
void TerminalWindow::currentChanged(int)
{
    if (PTYSession *s = currentSession()) {
        s->resetStatus();
        s->setLabelAttribute();
        setWindowTitleText(s->windowTitle());
        if (auto *v = currentView()) {
            v->setFocus();
            v->refresh();
        }
    }
}

// The bar hides only if the preference asks for it and at most one tab is left. The preference is
// read on each call, so a change shows when a tab is next added or closed.
void TerminalWindow::updateTabBar()
{
    const bool hide = PreferencePanel::sharedInstance().hideTab() && m_tabs->count() <= 1;
    m_tabs->tabBar()->setVisible(!hide);
}

void TerminalWindow::nextSession()
{
    if (m_tabs->count() > 1)
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + 1) % m_tabs->count());
}

// The count is added before the modulo so that the left side never goes negative: from tab 0 of 3,
// (0 + 3 - 1) % 3 gives tab 2.
void TerminalWindow::previousSession()
{
    if (m_tabs->count() > 1)
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + m_tabs->count() - 1) % m_tabs->count());
}

void TerminalWindow::nextTerminal() { TerminalController::sharedInstance().nextTerminal(this, 1); }
void TerminalWindow::previousTerminal() { TerminalController::sharedInstance().nextTerminal(this, -1); }

QSize TerminalWindow::charSize() const
{
    if (PTYTextView *v = currentView())
        return QSize(v->charWidth(), v->lineHeightPx());
    // With no view there is no font to measure, so a plausible cell stands in.
    return QSize(8, 16);
}

void TerminalWindow::showFindPanel()
{
    // The guarded pointer turns null if the panel is deleted, and the next call then builds a new
    // one.
    if (!m_find)
        m_find = new FindPanel(this);
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
}

// The search text and the case setting come from static functions of FindPanel, so this works in a
// window that never opened its own panel. Without text or view it only beeps.
void TerminalWindow::findNext(bool forward)
{
    PTYTextView *v = currentView();
    const QString text = FindPanel::searchString();
    if (!v || text.isEmpty()) {
        QApplication::beep();
        return;
    }
    v->findString(text, forward, FindPanel::ignoresCase());
}

void TerminalWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (auto *v = currentView())
            v->refresh();
    }
}

// Asks only if some session is still running, the preference is on and the window is visible.
// Cancel ignores the event, and the window and its sessions carry on untouched.
void TerminalWindow::closeEvent(QCloseEvent *event)
{
    bool running = false;
    for (PTYSession *s : sessions())
        running = running || !s->exited();
    if (running && m_tabs->count() > 0 && PreferencePanel::sharedInstance().promptOnClose() && isVisible()) {
        const auto answer = QMessageBox::question(this, tr("Close Window"),
                                                  tr("Closing this window will end its sessions. Close it?"),
                                                  QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
        if (answer != QMessageBox::Ok) {
            event->ignore();
            return;
        }
    }
    for (PTYSession *s : sessions())
        s->terminate();
    event->accept();
}

// ---- controller ---------------------------------------------------------------------

TerminalController &TerminalController::sharedInstance()
{
    static TerminalController *controller = new TerminalController; // lives as long as the process
    return *controller;
}

// Windows are deleted on close, which turns their guarded pointers null; those entries are
// skipped, so callers get live pointers in order of creation.
QList<TerminalWindow *> TerminalController::windows() const
{
    QList<TerminalWindow *> out;
    for (const auto &w : m_windows) {
        if (w)
            out << w;
    }
    return out;
}

// The active window wins. If none is active, for example while another window of the application
// has the focus, the one created last is used; null means there are no windows.
TerminalWindow *TerminalController::currentTerminal() const
{
    TerminalWindow *best = nullptr;
    for (TerminalWindow *w : windows()) {
        if (w->isActiveWindow())
            return w;
        best = w;
    }
    return best;
}

TerminalWindow *TerminalController::newWindow()
{
    PreferencePanel::sharedInstance();
    auto *w = new TerminalWindow;
    // Drops the entries of deleted windows, so the list does not grow with each window ever
    // opened.
    m_windows.removeAll(nullptr);
    m_windows.append(w);
    return w;
}

void TerminalController::nextTerminal(TerminalWindow *from, int step)
{
    const QList<TerminalWindow *> list = windows();
    const int i = list.indexOf(from);
    if (list.size() < 2 || i < 0)
        return;
    // Adding the size keeps a step of -1 in range: from window 0 of 3, (0 - 1 + 3) % 3 gives
    // window 2.
    TerminalWindow *w = list.at((i + step + list.size()) % list.size());
    w->raise();
    w->activateWindow();
}

Result<PTYSession *> TerminalController::openSession(const QString &program, const QStringList &arguments,
                                                     const QString &input, const QString &folder)
{
    TerminalWindow *w = currentTerminal();
    // Remembers whether the window was made for this call: after a failed launch only such a
    // window is closed, never one the user already had.
    const bool made = !w;
    if (!w)
        w = newWindow();
    auto r = w->addSession(program, arguments, folder);
    if (!r) {
        if (made)
            w->close();
        return r;
    }
    PTYSession *session = r.value();
    session->setAutoClose(true);
    // Shown only after the launch succeeded, so a failure does not flash an empty window.
    w->show();
    w->raise();
    w->activateWindow();
    if (!input.isEmpty())
        session->insertText(input);
    return session;
}

} // namespace pf
