/*
 * Runs a terminal window with a tab per session, where the sessions share one character grid and
 * one pair of fonts. setupSession() gives a session its view and screen, insertSession() puts it
 * in a tab, and a timer then has the sessions redraw. Grid and pixel size drive each other:
 * resizeWindow() turns columns and rows into a window size through setWindowSize(), while a user's
 * resize runs through resizeEvent() to windowDidResizeHandling(), which derives a new grid or font
 * size. m_laidOut and m_expectedSizes tell the two directions apart. Closing ends in
 * windowWillClose(), which ends the sessions and frees the window's slot.
 */
#include "pseudoterminal.h"

#include "findpanel.h"
#include "preferencewindow.h"
#include "pttoolbarcontroller.h"
#include "ptytabview.h"
#include "ptytextview.h"
#include "zoconfigpanel.h"
#include "zorazcontroller.h"
#include "base/notificationcenter.h"
#include "base/paths.h"
#include "base/userdefaults.h"
#include "panels/textpaths.h"
#include "panels/ui/filedialog.h"
#include "terminal/bookmarkmodel.h"
#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/terminallog.h"
#include "terminal/windowgeometry.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/zorazprofilemgrs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace pf {

using namespace termkeys;

namespace {

// The open windows by slot number; null marks a free slot. The number names the stored frame, so a
// window that gets a slot again finds the place its last holder had.
std::array<PseudoTerminal *, PseudoTerminal::kWindowSlots> g_slots{};
// When set, it answers the close question in place of the message box, and the information boxes
// of this code are not run either, so nothing waits for a click.
std::function<bool(PseudoTerminal *)> g_askClose;

// Font measurements of one family for the geometry rules.
class QtFontMetrics final : public geometry::FontMetrics {
public:
    explicit QtFontMetrics(QFont font) : m_font(std::move(font)) {}
    double widthOfW(double size) const override { return QFontMetricsF(at(size)).horizontalAdvance(QLatin1Char('W')); }
    double lineHeight(double size) const override { return QFontMetricsF(at(size)).height(); }

private:
    // The size is held at 1 point or more, since Qt refuses a point size of zero or less and would
    // leave the font at its old size.
    QFont at(double size) const
    {
        QFont f = m_font;
        f.setPointSizeF(std::max(1.0, size));
        return f;
    }
    QFont m_font;
};

// A font's size in points, also for a font given in pixels.
double pointSizeOf(const QFont &f)
{
    // pointSizeF() is -1 for a font set in pixels; QFontInfo then gives the size of the font
    // really used.
    return f.pointSizeF() > 0 ? f.pointSizeF() : QFontInfo(f).pointSizeF();
}

QFont withSize(QFont f, double size)
{
    f.setPointSizeF(std::max(1.0, size));
    return f;
}

ProfileColor profileColor(const QColor &c)
{
    return ProfileColor{c.redF(), c.greenF(), c.blueF()};
}

// A bookmark may name a profile that has been deleted or none at all; the default profile stands
// in, so callers get a usable name without a check.
QString displayProfileOf(const QVariantMap &bookmark)
{
    auto &displays = zOrazDisplayProfileMgr::singleInstance();
    const QString name = bookmark.value(DisplayProfile).toString();
    return displays.profiles().contains(name) ? name : displays.defaultProfileName();
}

} // namespace

// Turns a stored font choice into a font that can be used here. A default choice, or a family not
// installed, gives the system's fixed-width font, still in the wanted size if that is positive. A
// known family without a size takes the system font's size.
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

// ---- PTYWindow ----------------------------------------------------------------------

PTYWindow::PTYWindow(QWidget *parent)
    : QMainWindow(parent)
{
}

bool PTYWindow::event(QEvent *event)
{
    // Catches a toolbar as it becomes a child of the window. It is hidden at once and again from
    // the event loop, because the code adding it may still show it after this event returns.
    if (event->type() == QEvent::ChildAdded) {
        if (auto *bar = qobject_cast<QToolBar *>(static_cast<QChildEvent *>(event)->child())) {
            // Whoever gives the window a toolbar, it is never shown.
            bar->hide();
            // Without this the toolbar could be switched on again from the window's context menu,
            // which lists the toggle actions.
            bar->toggleViewAction()->setVisible(false);
            bar->installEventFilter(this); // also when something shows it later
            QMetaObject::invokeMethod(bar, [bar] { bar->hide(); }, Qt::QueuedConnection);
        }
    }
    return QMainWindow::event(event);
}

bool PTYWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The toolbar is being shown while this runs, so hiding it waits for the event loop. The event
    // itself is passed on, not swallowed.
    if (event->type() == QEvent::Show) {
        if (auto *bar = qobject_cast<QToolBar *>(watched); bar && bar->parent() == this)
            QMetaObject::invokeMethod(bar, [bar] { bar->hide(); }, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- creation ----------------------------------------------------------------------

PseudoTerminal::PseudoTerminal()
{
    // An accepted close deletes the window, so pointers to it must not be kept past close(). The
    // destructor then calls windowWillClose() a second time, which does nothing.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TerminalWindow"));
    // Takes the lowest free slot: with slots 0 and 2 in use, the new window gets 1. When none is
    // free the loop changes nothing.
    for (int i = 0; i < kWindowSlots; ++i) {
        if (!g_slots[i]) {
            g_slots[i] = this;
            m_slot = i;
            break;
        }
    }
    // Its title before any session titled it.
    QMainWindow::setWindowTitle(QStringLiteral("Window"));
    // Punctual: frames during a flood of output are counted in ticks.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &PseudoTerminal::tick);
    m_timer.start();
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    // Once no new size has been asked for during the settle time, the expected sizes are
    // forgotten, and the next resize counts as the user's.
    connect(&m_settle, &QTimer::timeout, this, [this] { m_expectedSizes.clear(); });
}

PseudoTerminal::~PseudoTerminal()
{
    // Covers a window that is deleted without having been closed; after a normal close it returns
    // at once.
    windowWillClose();
}

// The settings key of this window's frame. A window without a slot gives an empty name, and the
// callers then neither read nor store a frame.
QString PseudoTerminal::frameName() const
{
    return m_slot < 0 ? QString() : QStringLiteral("zOraz Window %1").arg(m_slot);
}

int PseudoTerminal::usedSlots()
{
    return int(std::count_if(g_slots.begin(), g_slots.end(), [](auto *w) { return w != nullptr; }));
}

void PseudoTerminal::setCloseQuestionForTests(std::function<bool(PseudoTerminal *)> ask)
{
    // An empty function brings the real message boxes back.
    g_askClose = std::move(ask);
}

// Builds the tabs, menus and drawer at first use. m_tabs serves as the mark that it has run, so
// setupSession(), insertSession() and takeSessionFrom() can all call it without checking. Until
// then m_tabs is null, which is why so many methods here test it.
void PseudoTerminal::initWindow()
{
    if (m_tabs)
        return;
    PreferencePanel::sharedInstance();
    m_tabs = new PTYTabView(this, this);
    m_tabs->setTabViewType(PreferencePanel::sharedInstance().tabViewType());
    setCentralWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, &PseudoTerminal::currentChanged);
    // Must come before buildMenus(), which puts this controller's "New" menu into the Shell menu.
    m_toolbarController = new PTToolbarController(this);
    buildMenus();
    buildDrawer();
    // The frame remembered under the slot's name: its place.
    if (!frameName().isEmpty()) {
        // Only the position is taken from the four stored numbers; the size comes later from the
        // grid and the font.
        const QVariantList f = UserDefaults::standard().objectForKey(frameName()).toList();
        if (f.size() == 4)
            move(f.at(0).toInt(), f.at(1).toInt());
    }
    m_inited = true;
}

// Stores x, y, width and height of the window's inner area. It needs the slot and a visible
// window, so windowWillClose() calls it before giving the slot up.
void PseudoTerminal::saveFrame()
{
    if (frameName().isEmpty() || !isVisible())
        return;
    const QRect g = geometry();
    UserDefaults::standard().setObject(frameName(), QVariantList{g.x(), g.y(), g.width(), g.height()});
}

void PseudoTerminal::buildMenus()
{
    // Shortcuts on Ctrl+Shift, so that Ctrl reaches the child.
    const auto key = [](int k) { return QKeySequence(Qt::CTRL | Qt::SHIFT | k); };
    QMenu *shell = menuBar()->addMenu(tr("Shell"));
    shell->addAction(tr("New Tab"), key(Qt::Key_T), this, [this] {
        if (!zOrazController::sharedInstance().launchBookmark({}, this))
            QApplication::beep();
    });
    shell->addAction(tr("New Window"), key(Qt::Key_N), this, [] {
        if (!zOrazController::sharedInstance().newWindow())
            QApplication::beep();
    });
    // The toolbar's "New" item in its menu form (the toolbar is never shown).
    if (m_toolbarController && m_toolbarController->newItemMenuForm())
        shell->addMenu(m_toolbarController->newItemMenuForm());
    QMenu *bookmarks = shell->addMenu(tr("Bookmarks"));
    // Filled anew at each opening, so bookmarks added or removed since the last time show up. The
    // actions come from a menu built for the purpose, with this one as its parent.
    connect(bookmarks, &QMenu::aboutToShow, this, [this, bookmarks] {
        bookmarks->clear();
        QMenu *built = zOrazController::sharedInstance().buildAddressBookMenu(this, false, bookmarks);
        for (QAction *a : built->actions())
            bookmarks->addAction(a);
    });
    QMenu *scripts = shell->addMenu(tr("Scripts"));
    connect(scripts, &QMenu::aboutToShow, this, [scripts] {
        scripts->clear();
        QMenu *built = zOrazController::sharedInstance().buildScriptsMenu(scripts);
        for (QAction *a : built->actions())
            scripts->addAction(a);
    });
    shell->addSeparator();
    shell->addAction(tr("Close"), key(Qt::Key_W), this, [this] { closeCurrentSession(); });
    shell->addAction(tr("Close Window"), key(Qt::Key_Q), this, &PseudoTerminal::closeWindow);
    shell->addSeparator();
    shell->addAction(tr("Save Text As…"), this, [this] { if (auto *v = currentView()) v->saveDocumentAs(); });
    shell->addAction(tr("Print…"), this, [this] { if (auto *v = currentView()) v->print(2); });
    m_logStart = shell->addAction(tr("Log Start…"), this, [this] { logStart(); });
    m_logStop = shell->addAction(tr("Log Stop"), this, &PseudoTerminal::logStop);
    // Exactly one of the two is enabled, by the current session's log.
    connect(shell, &QMenu::aboutToShow, this, [this] {
        // With no current session both entries are off, since isLogging() is false then as well.
        m_logStart->setEnabled(currentSession() && !isLogging());
        m_logStop->setEnabled(isLogging());
    });
    shell->addSeparator();
    shell->addAction(tr("Preferences…"), key(Qt::Key_Comma), this, [] { TerminalPreferencesWindow::run(); });

    QMenu *edit = menuBar()->addMenu(tr("Edit"));
    edit->addAction(tr("Copy  (Ctrl+Shift+C)"), this, [this] { if (auto *v = currentView()) v->copy(); });
    edit->addAction(tr("Paste  (Ctrl+Shift+V)"), this, [this] { if (auto *v = currentView()) v->paste(); });
    edit->addAction(tr("Select All  (Ctrl+Shift+A)"), this, [this] { if (auto *v = currentView()) v->selectAll(); });
    edit->addSeparator();
    edit->addAction(tr("Find…  (Ctrl+Shift+F)"), this, &PseudoTerminal::showFindPanel);
    edit->addAction(tr("Find Next"), key(Qt::Key_G), this, [this] { findNext(true); });
    edit->addAction(tr("Find Previous"), key(Qt::Key_H), this, [this] { findNext(false); });
    edit->addSeparator();
    edit->addAction(tr("Clear Buffer"), key(Qt::Key_K), this, &PseudoTerminal::clearBuffer);
    edit->addAction(tr("Clear Scrollback Buffer"), this, &PseudoTerminal::clearScrollbackBuffer);

    QMenu *view = menuBar()->addMenu(tr("View"));
    QAction *drawer = view->addAction(tr("Bookmarks"), key(Qt::Key_B), this, &PseudoTerminal::toggleBookmarksView);
    Q_UNUSED(drawer);
    view->addSeparator();
    QAction *bigger = view->addAction(tr("Bigger"), this, [this] { changeFontSize(true); });
    // "+" is a shifted key on many layouts: the keyboard reports Ctrl+Shift
    // with it as Ctrl+Shift+= (and Ctrl++), never as Ctrl+Shift++, so that
    // reaches Bigger too (and never types "+" into the shell). One of the
    // two only: both would make the key ambiguous.
    bigger->setShortcuts({key(Qt::Key_Plus), key(Qt::Key_Equal)});
    view->addAction(tr("Smaller"), key(Qt::Key_Minus), this, [this] { changeFontSize(false); });
    view->addAction(tr("Zoom"), this, &PseudoTerminal::zoom);
    m_fontFollowsAction = view->addAction(tr("Font Size Follows Window Size"), this,
                                          &PseudoTerminal::toggleFontSizeFollowWindowResize);
    // A click flips the check mark before the slot runs; the slot then sets it from m_fontFollows,
    // so mark and flag agree also when the method is called from elsewhere.
    m_fontFollowsAction->setCheckable(true);
    view->addSeparator();
    m_sendToAllAction = view->addAction(tr("Send Input to All Sessions"), this, &PseudoTerminal::toggleInputToAllSessions);
    m_sendToAllAction->setCheckable(true);
    view->addSeparator();
    view->addAction(tr("Configure..."), this, &PseudoTerminal::showConfigWindow);
    view->addAction(tr("Save Display Profile"), this, &PseudoTerminal::saveDisplayProfile);
    view->addAction(tr("Save Terminal Profile"), this, &PseudoTerminal::saveTerminalProfile);

    QMenu *window = menuBar()->addMenu(tr("Window"));
    window->addAction(tr("Next Tab"), key(Qt::Key_Right), this, &PseudoTerminal::nextSession);
    window->addAction(tr("Previous Tab"), key(Qt::Key_Left), this, &PseudoTerminal::previousSession);
    window->addAction(tr("Next Window"), key(Qt::Key_Down), this, &PseudoTerminal::nextTerminal);
    window->addAction(tr("Previous Window"), key(Qt::Key_Up), this, &PseudoTerminal::previousTerminal);
}

void PseudoTerminal::buildDrawer()
{
    m_drawer = new QDockWidget(tr("Bookmarks"), this);
    m_drawer->setObjectName(QStringLiteral("BookmarksDrawer"));
    m_bookmarks = new QTreeView(m_drawer);
    // The view is the model's parent, so the model is deleted along with it.
    m_bookmarks->setModel(new BookmarkModel(ZOAddressBookMgr::sharedInstance(), m_bookmarks));
    m_bookmarks->setEditTriggers(QAbstractItemView::NoEditTriggers); // cells are never edited here
    m_bookmarks->setHeaderHidden(false);
    m_bookmarks->header()->setStretchLastSection(true);
    m_bookmarks->setDragEnabled(false);
    connect(m_bookmarks, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        // The cast is unchecked and relies on the model set just above; giving the view another
        // kind of model, such as a sorting proxy, would break it.
        auto *model = static_cast<BookmarkModel *>(m_bookmarks->model());
        TreeNode *node = model->nodeForIndex(index);
        // Only a leaf is launched. A double click on a folder leaves the launch out and does not
        // beep.
        if (node && node->isLeaf())
            if (!zOrazController::sharedInstance().launchBookmark(node->nodeData(), this))
                QApplication::beep();
    });
    m_drawer->setWidget(m_bookmarks);
    addDockWidget(Qt::LeftDockWidgetArea, m_drawer);
    m_drawer->hide();
}

// ---- sessions ----------------------------------------------------------------------

QList<PTYSession *> PseudoTerminal::sessions() const
{
    // The sessions in tab order, as a new list. Loops over it are not upset when a tab is removed
    // meanwhile, but its pointers do not notice a deleted session; tick() guards against that
    // itself.
    QList<PTYSession *> out;
    if (!m_tabs)
        return out;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (PTYSession *s = m_tabs->sessionAt(i))
            out << s;
    }
    return out;
}

// Counts tabs, including one for which sessionAt() gives no session, so it can be larger than
// sessions().size().
int PseudoTerminal::sessionCount() const
{
    return m_tabs ? m_tabs->count() : 0;
}

PTYSession *PseudoTerminal::currentSession() const
{
    return m_tabs ? m_tabs->sessionAt(m_tabs->currentIndex()) : nullptr;
}

int PseudoTerminal::currentSessionIndex() const
{
    return m_tabs ? m_tabs->currentIndex() : -1;
}

// Null for no session, for one without a view and for a view of another class; callers have to
// test the result.
PTYTextView *PseudoTerminal::viewOf(const PTYSession *session) const
{
    return session ? dynamic_cast<PTYTextView *>(session->view()) : nullptr;
}

PTYTextView *PseudoTerminal::currentView() const
{
    return viewOf(currentSession());
}

// Loads fonts and spacing from a profile into the window's own fields. It does not touch the
// views, which get them from setupSession() or applyFontsToViews().
void PseudoTerminal::applyDisplayProfile(const QString &profile)
{
    auto &displays = zOrazDisplayProfileMgr::singleInstance();
    m_font = fontForSpec(displays.windowFontForProfile(profile));
    m_nafont = fontForSpec(displays.windowNAFontForProfile(profile));
    m_hSpacing = displays.windowHorizontalCharSpacingForProfile(profile);
    m_vSpacing = displays.windowVerticalCharSpacingForProfile(profile);
    // The spacing is a factor on the cell size, so zero or less would leave no cell to divide by;
    // 1 means the font's natural spacing.
    if (m_hSpacing <= 0)
        m_hSpacing = 1;
    if (m_vSpacing <= 0)
        m_vSpacing = 1;
    m_hasFont = true;
    measureCell();
}

void PseudoTerminal::measureCell()
{
    const QSize cell = geometry::cellSize(QtFontMetrics(m_font), pointSizeOf(m_font), m_hSpacing, m_vSpacing);
    // The views measure with their own rounding; they are what is drawn.
    PTYTextView *v = currentView();
    // The computed cell serves only while there is no current view. Sizes worked out from a cell
    // that differs from the drawn one by a pixel would be 80 pixels off over 80 columns.
    m_charSize = v ? QSize(v->charWidth(), v->lineHeightPx()) : cell;
    // Lets the window system resize in steps of whole cells.
    setSizeIncrement(m_charSize);
}

// Prepares a session for this window: bookmark, grid, fonts, view and screen. It does not add a
// tab; insertSession() does that and refuses a session without a view, so this has to run first,
// as in insertInSessions().
void PseudoTerminal::setupSession(PTYSession *session, const QString &title)
{
    Q_ASSERT_X(session, "setupSession", "aSession != nil");
    if (!session)
        return;
    initWindow();
    session->setParentWindow(this);
    session->setParent(this);
    QVariantMap bookmark = session->addressBookEntry();
    if (bookmark.isEmpty()) {
        bookmark = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
        // Written back to the session, because saveDisplayProfile() and saveTerminalProfile()
        // later read the entry from there.
        session->setAddressBookEntry(bookmark);
    }
    const QString display = displayProfileOf(bookmark);
    auto &displays = zOrazDisplayProfileMgr::singleInstance();
    // Only a window without any grid takes it from the profile. If one dimension was set
    // beforehand, it is kept and the other falls to 80 columns or 24 rows below, not to the
    // profile's value.
    if (m_width == 0 && m_height == 0) {
        m_width = displays.windowColumnsForProfile(display);
        m_height = displays.windowRowsForProfile(display);
        m_antiAlias = displays.windowAntiAliasForProfile(display);
    }
    if (m_width <= 0)
        m_width = 80;
    if (m_height <= 0)
        m_height = 24;
    // The first session's profile decides the fonts for the window. Later sessions get the fonts
    // in use, whatever their own profile says, since all tabs share one cell size.
    if (!m_hasFont)
        applyDisplayProfile(display);

    auto *view = new PTYTextView;
    view->setFont(m_font, m_nafont);
    view->setCharacterSpacing(m_hSpacing, m_vSpacing);
    view->setAntiAlias(m_antiAlias);
    session->setView(view, view);
    session->initScreen(m_width, m_height);
    view->setSession(session);
    session->setPreferencesFromAddressBookEntry(bookmark);
    attach(session);
    // Read only after the fonts and the spacing are set on the view, as the cell follows from
    // both.
    m_charSize = QSize(view->charWidth(), view->lineHeightPx());
    setSizeIncrement(m_charSize);
    // A given title names both the window and the session; an empty one leaves both as they are.
    if (!title.isEmpty()) {
        QMainWindow::setWindowTitle(title);
        session->setName(title);
    }
}

// Both setupSession() and insertSession() call this for the same view. The unique connections keep
// a second call from doubling them, which would open the find panel twice and add the context menu
// entries twice.
void PseudoTerminal::attach(PTYSession *session)
{
    PTYTextView *view = viewOf(session);
    if (!view)
        return;
    connect(view, &PTYTextView::findRequested, this, &PseudoTerminal::showFindPanel, Qt::UniqueConnection);
    connect(view, &PTYTextView::contextMenuBuilt, this, &PseudoTerminal::menuForEvent, Qt::UniqueConnection);
}

// Cuts the view's connections to this window. Without it a tab moved to another window would still
// have its menu filled and its find requests answered here.
void PseudoTerminal::detach(PTYSession *session)
{
    if (PTYTextView *view = viewOf(session))
        view->disconnect(this);
}

void PseudoTerminal::insertInSessions(PTYSession *session, int index)
{
    setupSession(session);
    insertSession(session, index);
}

// Puts a prepared session into a tab, selects it and brings the window to the front. A session
// without a view or already in a tab here is ignored. The window becomes the session's parent, so
// this also completes a move from another window.
void PseudoTerminal::insertSession(PTYSession *session, int index)
{
    initWindow();
    PTYTextView *view = viewOf(session);
    if (!session || !view || m_tabs->indexOfSession(session) >= 0)
        return;
    session->setParentWindow(this);
    session->setParent(this);
    attach(session);
    // An index outside the range is moved to the nearer end: with 3 tabs, 10 becomes 3 and
    // appends, and -1 becomes 0.
    index = std::clamp(index, 0, m_tabs->count());
    m_tabs->insertTab(index, view, QString());
    m_tabs->setSessionLabel(session, PTYSession::labelForName(session->name()));
    m_tabs->setCurrentIndex(index);
    if (m_tabs->count() == 1)
        view->scrollEnd();
    if (m_inited) {
        show();
        raise();
        activateWindow();
    }
    view->setFocus();
    zOrazController::sharedInstance().setCurrentTerminal(this);
}

void PseudoTerminal::setCurrentSession(PTYSession *session)
{
    const int i = m_tabs ? m_tabs->indexOfSession(session) : -1;
    if (i >= 0)
        m_tabs->setCurrentIndex(i);
}

void PseudoTerminal::selectSessionAtIndex(int index)
{
    if (m_tabs && index >= 0 && index < m_tabs->count())
        m_tabs->setCurrentIndex(index);
}

void PseudoTerminal::nextSession()
{
    // Wraps from the last tab to the first; with a single tab there is nothing to do.
    if (m_tabs && m_tabs->count() > 1)
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + 1) % m_tabs->count());
}

void PseudoTerminal::previousSession()
{
    // Adding the count first keeps the value from going negative: from tab 0 of 3 it is (0 + 3 -
    // 1) % 3 = 2, the last tab.
    if (m_tabs && m_tabs->count() > 1)
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + m_tabs->count() - 1) % m_tabs->count());
}

void PseudoTerminal::nextTerminal() { zOrazController::sharedInstance().nextTerminal(); }
void PseudoTerminal::previousTerminal() { zOrazController::sharedInstance().previousTerminal(); }

// Runs after any change of the selected tab, by click or by code. The index is ignored in favour
// of currentSession(), which also covers the change to no tab when the last one goes.
void PseudoTerminal::currentChanged(int)
{
    PTYSession *s = currentSession();
    if (!s)
        return;
    // The sessions left behind have their status reset before the new one sets its label, so only
    // the selected tab ends up marked as current.
    for (PTYSession *other : sessions()) {
        if (other != s)
            other->resetStatus();
    }
    s->setLabelAttribute();
    setWindowTitle();
    if (PTYTextView *v = viewOf(s)) {
        v->setFocus();
        v->refresh();
    }
    NotificationCenter::defaultCenter().post(QStringLiteral("zOrazSessionBecameKey"), QVariant::fromValue<QObject *>(this));
}

// Moves a running session here from another window, or to another place within this one. A
// negative position means the end. It returns false when nothing moved: an unknown session, or a
// tab already in its place.
bool PseudoTerminal::takeSessionFrom(PseudoTerminal *from, PTYSession *session, int position)
{
    if (!from || !session || !from->m_tabs)
        return false;
    const int index = from->m_tabs->indexOfSession(session);
    if (index < 0)
        return false;
    initWindow();
    PTYTextView *view = viewOf(session);
    if (from == this) {
        // The end is the last existing index here, not the count, because the tab is already among
        // them: with 3 tabs, -1 becomes 2.
        const int to = position < 0 ? m_tabs->count() - 1 : position;
        if (to == index)
            return false;
        m_tabs->bar()->moveTab(index, std::clamp(to, 0, m_tabs->count() - 1));
        // The index is looked up again, since the move has changed it.
        m_tabs->setCurrentIndex(m_tabs->indexOfSession(session));
        return true;
    }
    // The selected tab leaves: its neighbour is selected first.
    if (from->m_tabs->currentIndex() == index && from->m_tabs->count() > 1)
        from->m_tabs->setCurrentIndex(index > 0 ? index - 1 : 1);
    const QString name = session->name();
    // Has to happen before insertSession() attaches the view to this window. From here until then
    // the session belongs to no tab.
    from->detach(session);
    from->m_tabs->removeTab(index); // the page is not deleted: the session keeps running
    insertSession(session, position < 0 ? m_tabs->count() : position);
    m_tabs->setSessionLabel(session, PTYSession::labelForName(name));
    // All sessions of a window share its grid.
    session->resize(m_width, m_height);
    // A view that is not visible is drawn when its tab is shown, so only a visible one needs the
    // refresh.
    if (view->isVisible())
        view->refresh();
    // The emptied window closes without a question, as it has no session left that could run a
    // program.
    if (from->m_tabs->count() == 0)
        from->close();
    return true;
}

void PseudoTerminal::tabViewDidPerformDragOperation()
{
    // While m_dragging is set, changes in the number of tabs are ignored, because a tab on its way
    // is briefly missing. The end of the drag catches up with one call.
    m_dragging = false;
    tabViewDidChangeNumberOfTabViewItems();
}

// Picks the tab bar's place from the preferences, and none for a single tab if tabs are to be
// hidden then. Going from 1 tab to 2 brings the bar back; the window is then sized anew so that
// the grid keeps its rows.
void PseudoTerminal::tabViewDidChangeNumberOfTabViewItems()
{
    if (m_dragging || !m_tabs)
        return;
    const int count = m_tabs->count();
    const int preferred = PreferencePanel::sharedInstance().tabViewType();
    const int type = count <= 1 && PreferencePanel::sharedInstance().hideTab() ? int(geometry::NoTabs) : preferred;
    const bool changed = type != m_tabs->tabViewType();
    m_tabs->setTabViewType(type);
    if (changed || count == 1)
        setWindowSize(false);
}

// Ends a session and removes its tab without asking; the callers have put the question already.
// The last session takes the window with it, and windowWillClose() then does the terminating.
void PseudoTerminal::closeSession(PTYSession *session)
{
    const int i = m_tabs ? m_tabs->indexOfSession(session) : -1;
    if (i < 0)
        return;
    if (m_tabs->count() == 1 && m_inited) {
        m_closing = true; // asked already, or the child ended: no second question
        close();
        return;
    }
    PTYTextView *view = viewOf(session);
    // The view is cut off and its tab removed before the session is terminated, so whatever
    // terminate() sets off no longer finds the session among this window's tabs.
    detach(session);
    m_tabs->removeTab(i);
    session->terminate();
    // The end report may come from inside the session's own call: let go later.
    session->deleteLater();
    if (view)
        view->deleteLater();
    NotificationCenter::defaultCenter().post(QStringLiteral("zOrazNumberOfSessionsDidChange"),
                                             QVariant::fromValue<QObject *>(this));
}

// Returns true to go on closing. OK is the default button, so Return closes and Escape cancels.
bool PseudoTerminal::askClose()
{
    if (g_askClose)
        return g_askClose(this);
    QMessageBox box(QMessageBox::Warning, tr("The current session will be closed"), tr("The current session will be closed"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setInformativeText(tr("All unsaved data will be lost"));
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

// One session with more than an idle shell is enough for the question, and it is asked once for
// the window, not per tab. With no sessions the answer is false.
bool PseudoTerminal::asksBeforeClosing() const
{
    if (!PreferencePanel::sharedInstance().promptOnClose())
        return false;
    const QList<PTYSession *> list = sessions();
    return std::any_of(list.begin(), list.end(), [](PTYSession *s) { return s->runsMoreThanShell(); });
}

// Returns true if the session was closed, and false if there was none or the user cancelled. When
// it was the only tab, the window closes as well.
bool PseudoTerminal::closeCurrentSession()
{
    PTYSession *s = currentSession();
    if (!s)
        return false;
    // An idle shell closes without a question; a program running in it
    // (or a child that is no shell) would lose its work.
    if (s->runsMoreThanShell() && PreferencePanel::sharedInstance().promptOnClose() && !askClose())
        return false; // Cancel: nothing changes
    closeSession(s);
    return true;
}

Result<void> PseudoTerminal::startProgram(const QString &program, const QStringList &arguments,
                                          const QMap<QString, QString> &environment)
{
    PTYSession *s = currentSession();
    if (!s)
        return Error{-1, tr("The window has no session")};
    // The session's task ends a child of an earlier start itself (signal 9,
    // reaping, its pseudo-terminal closed) without reporting that end, so
    // the session is not marked ended and its auto-close does not fire.
    Result<void> r = s->startProgram(program, arguments, environment);
    // Only the title from the constructor, or one equal to it apart from case, is replaced. A
    // title set before the program started stays.
    if (windowTitle().compare(QLatin1String("Window"), Qt::CaseInsensitive) == 0)
        setWindowTitle();
    return r;
}

QString PseudoTerminal::currentSessionName() const
{
    PTYSession *s = currentSession();
    return s ? s->name() : QString();
}

// An empty name asks for one to be made up: "Finish" for an ended session, otherwise the program's
// name and the tab index. The index counts from 0, so a session in the second tab ends in #1.
void PseudoTerminal::setCurrentSessionName(const QString &name)
{
    PTYSession *s = currentSession();
    if (!s)
        return;
    if (!name.isEmpty()) {
        s->setName(name);
    } else if (s->exited()) {
        s->setName(QStringLiteral("Finish"));
    } else {
        const QString program = s->SHELL() ? s->SHELL()->path() : QString();
        s->setName(QStringLiteral("%1 #%2").arg(paths::lastComponent(program)).arg(currentSessionIndex()));
    }
    setWindowTitle();
}

// Shows the session's own window title, or its name if it has none. Clearing m_sizeInTitle stops
// resizeWindow() from writing the grid size over it at the next change.
void PseudoTerminal::setWindowTitle()
{
    PTYSession *s = currentSession();
    if (!s)
        return;
    m_sizeInTitle = false;
    QMainWindow::setWindowTitle(s->windowTitle().isEmpty() ? s->name() : s->windowTitle());
}

void PseudoTerminal::setWindowTitleText(const QString &title)
{
    PTYSession *s = currentSession();
    m_sizeInTitle = false;
    // An empty text falls back to the current session's name; without a session the title is
    // really left empty.
    QMainWindow::setWindowTitle(title.isEmpty() && s ? s->name() : title);
}

bool PseudoTerminal::isCurrentSession(const PTYSession *session) const
{
    return session && currentSession() == session;
}

bool PseudoTerminal::isFrontWindow() const
{
    return zOrazController::sharedInstance().currentTerminal() == this;
}

void PseudoTerminal::setTabLabel(PTYSession *session, const QString &label)
{
    if (m_tabs)
        m_tabs->setSessionLabel(session, label);
}

void PseudoTerminal::setLabelState(PTYSession *session, LabelState state)
{
    if (!m_tabs)
        return;
    // States not listed in the switch keep the palette's text colour, which fits light and dark
    // themes alike.
    QColor c = palette().color(QPalette::WindowText);
    switch (state) {
    case LabelState::Idle: c = Qt::red; break;
    case LabelState::NewOutput: c = QColor(128, 0, 128); break;
    case LabelState::Dead: c = Qt::gray; break;
    default: break;
    }
    m_tabs->setLabelColor(session, c);
}

void PseudoTerminal::setTabBell(PTYSession *session, bool on)
{
    if (m_tabs)
        m_tabs->setBell(session, on);
}

// ---- the display tick and closing ----------------------------------------------------

void PseudoTerminal::setTicking(bool on)
{
    // A closed window never gets its timer back, even if asked for, since its sessions have been
    // terminated.
    on && !m_closed ? m_timer.start() : m_timer.stop();
}

bool PseudoTerminal::isTicking() const
{
    return m_timer.isActive();
}

void PseudoTerminal::tick()
{
    // The pointers are guarded because updateDisplay() can lead to a session being deleted while
    // the loop runs; such an entry then reads as null and is skipped.
    QList<QPointer<PTYSession>> list;
    for (PTYSession *s : sessions())
        list << s;
    for (const auto &s : list) {
        if (s)
            s->updateDisplay();
    }
}

// m_closing is set by closeSession(), whose callers have asked already or whose child has ended.
// It holds for one close only and is cleared once used.
void PseudoTerminal::closeEvent(QCloseEvent *event)
{
    // Cancel keeps the window and every session.
    if (!m_closed && !m_closing && asksBeforeClosing() && !askClose()) {
        event->ignore();
        return;
    }
    m_closing = false;
    windowWillClose();
    event->accept();
}

// The one place where a window is wound up, reached from closeEvent() and from the destructor;
// m_closed lets only the first call through. The order matters: the timer stops before the
// sessions end, and the controller is told last.
void PseudoTerminal::windowWillClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_timer.stop();
    // Before the slot is given up, as the frame is stored under the slot's name.
    saveFrame();
    for (PTYSession *s : sessions())
        s->terminate();
    // Frees the slot for the next new window; the test makes sure no other window's entry is
    // cleared.
    if (m_slot >= 0 && g_slots[m_slot] == this)
        g_slots[m_slot] = nullptr;
    m_slot = -1;
    if (m_find)
        m_find->close();
    zOrazController::sharedInstance().terminalWillClose(this);
}

void PseudoTerminal::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // An active window becomes the controller's current one. The test for m_closed keeps a
        // closing window from registering itself again after terminalWillClose().
        if (isActiveWindow() && !m_closed) {
            zOrazController::sharedInstance().setCurrentTerminal(this);
            if (PTYSession *s = currentSession())
                s->setLabelAttribute();
        }
        // Redrawn when the window becomes active and also when it stops being so.
        if (auto *v = currentView())
            v->refresh();
    } else if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
        // Maximize takes the zoom rule.
        QMetaObject::invokeMethod(this, [this] {
            // Queued because the state change is still being delivered. The maximized state goes
            // first: zoom() sets a frame of its own, which is to hold as a normal window's.
            setWindowState(windowState() & ~Qt::WindowMaximized);
            zoom();
        }, Qt::QueuedConnection);
    }
}

void PseudoTerminal::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
}

// ---- geometry --------------------------------------------------------------------------

int PseudoTerminal::tabBarExtent() const
{
    // The tab bar takes pixels across the window only: its width when it stands left or right, its
    // height when it lies above or below, nothing when tabs are hidden.
    if (!m_tabs || m_tabs->tabViewType() >= geometry::NoTabs)
        return 0;
    const QSize bar = m_tabs->bar()->sizeHint();
    const int type = m_tabs->tabViewType();
    return type == geometry::TabsLeft || type == geometry::TabsRight ? bar.width() : bar.height();
}

// The pixel size a view needs to show the given grid, with scroll bar and frame. The frame counts
// on both sides, so a frame width of 1 adds 2 pixels each way. Without a view yet, 15 pixels stand
// for the scroll bar.
QSize PseudoTerminal::scrollFrameFor(int columns, int rows) const
{
    PTYTextView *v = currentView();
    const int scroller = v ? v->verticalScrollBar()->sizeHint().width() : 15;
    const int frame = v ? 2 * v->frameWidth() : 0;
    return geometry::scrollFrameSize(m_charSize, columns, rows, scroller) + QSize(frame, frame);
}

// Makes the window as large as the current grid needs: cells, scroll bar, tab bar, menu bar and
// drawer. It never changes the grid. With resizeSessions the views are given their size directly,
// so those in hidden tabs get it too; otherwise the layout does it.
void PseudoTerminal::setWindowSize(bool resizeSessions)
{
    if (!m_inited || !m_tabs || m_width <= 0 || m_height <= 0)
        return;
    PTYTextView *v = currentView();
    if (v)
        m_charSize = QSize(v->charWidth(), v->lineHeightPx());
    const QSize frame = scrollFrameFor(m_width, m_height);
    if (resizeSessions) {
        for (PTYSession *s : sessions()) {
            if (PTYTextView *view = viewOf(s))
                view->resize(frame);
        }
    }
    const QSize content = geometry::windowContentSize(frame, m_tabs->tabViewType(), tabBarExtent());
    // The rest of the window: menu bar, the drawer when shown.
    QSize chrome(0, menuBar()->isVisible() || !isVisible() ? menuBar()->sizeHint().height() : 0);
    // The drawer stands beside the tabs, so its width comes on top of theirs.
    if (m_drawer && m_drawer->isVisible())
        chrome.rwidth() += m_drawer->width();
    const QPoint topLeft = geometry().topLeft();
    const QSize before = size();
    // Tells resizeEvent() that the resize below is the window's own. A report that the window
    // system sends later, after the flag is off again, is recognised through expectWindowSize()
    // instead.
    m_laidOut = true;
    // The part of the window that is not cells. With cells of 8 by 16 and an 80 by 24 grid, 640 by
    // 384 pixels are taken off; the window system then counts its steps from the rest.
    setBaseSize(chrome + content - QSize(m_width * m_charSize.width(), m_height * m_charSize.height()));
    setSizeIncrement(m_charSize);
    resize(chrome + content);
    if (isVisible()) {
        expectWindowSize(before, size());
        // move() places the outer frame while topLeft belongs to the inner area, so the border is
        // taken off. With the inner corner at 100,130 and the frame at 98,100 the border is 2,30,
        // and the target is 98,100 again.
        move(topLeft - (geometry().topLeft() - pos())); // keep the top-left corner
    }
    m_laidOut = false;
}

void PseudoTerminal::expectWindowSize(const QSize &before, const QSize &after)
{
    if (before == after)
        return;
    // A new series of changes starts with the old size, since a late report of that one may also
    // still arrive.
    if (!m_settle.isActive())
        m_expectedSizes = {before};
    // A size asked for again moves to the end of the list, because resizeEvent() takes the last
    // entry as the newest wish.
    m_expectedSizes.removeAll(after);
    m_expectedSizes << after;
    // At most 8 sizes are remembered; the oldest go first.
    while (m_expectedSizes.size() > 8)
        m_expectedSizes.removeFirst();
    m_settle.start();
}

// Sets the grid from the program's side: the sessions take it first, then the window is sized to
// match. Values below 1 are ignored. It also runs for an unchanged grid, which is how a new font
// gets its window size.
void PseudoTerminal::resizeWindow(int columns, int rows)
{
    if (columns < 1 || rows < 1)
        return;
    for (PTYSession *s : sessions())
        s->resize(columns, rows);
    const bool changed = columns != m_width || rows != m_height;
    m_width = columns;
    m_height = rows;
    setWindowSize(true);
    // The size in the title is brought up to date only if it is on show; a session's own title is
    // not replaced.
    if (changed && m_sizeInTitle)
        titleWithSize();
}

void PseudoTerminal::titleWithSize()
{
    if (PTYSession *s = currentSession()) {
        QMainWindow::setWindowTitle(QStringLiteral("%1 (%2,%3)").arg(s->name()).arg(m_width).arg(m_height));
        m_sizeInTitle = true;
    }
}

// Changes the column count for a program and can undo it. Going from 80 to 132 stores 80 with the
// frame and fonts; keepOnScreen() may then shrink the fonts. A later switch to 80 matches the
// stored count and brings fonts and place back. A third width in between leaves the first record
// as it is.
void PseudoTerminal::switchColumns(int columns, int rows)
{
    if (m_beforeSwitch && m_beforeSwitch->columns == columns) {
        // Copied out before the reset, because the fonts and the place are still needed below.
        const BeforeSwitch before = *m_beforeSwitch;
        m_beforeSwitch.reset();
        // The fonts come before resizeWindow(), which works out the window from the cell they
        // give.
        if (!(before.font == m_font) || !(before.nafont == m_nafont))
            setFont(before.font, before.nafont);
        resizeWindow(columns, rows);
        // The stored place is that of the inner area, so the frame's border is taken off for
        // move(). A maximized or full-screen window stays where it is.
        if (isVisible() && !isMaximized() && !isFullScreen())
            move(before.geometry.topLeft() - (geometry().topLeft() - pos()));
        keepOnScreen();
        return;
    }
    if (!m_beforeSwitch && columns != m_width)
        m_beforeSwitch = BeforeSwitch{m_width, geometry(), m_font, m_nafont};
    resizeWindow(columns, rows);
    keepOnScreen();
}

// A window wider or taller than its screen's free area takes smaller fonts
// (down to the smallest) with its grid kept; then it moves where all of it shows.
void PseudoTerminal::keepOnScreen()
{
    QScreen *sc = screen();
    if (!sc || !isVisible() || isMaximized() || isFullScreen())
        return;
    const QRect available = sc->availableGeometry();
    auto frameMargins = [this] {
        const QRect frame = frameGeometry(), inner = geometry();
        return QSize(frame.width() - inner.width(), frame.height() - inner.height());
    };
    // Each round takes the next smaller font, sizes the window for the same grid and measures
    // again. It ends when the frame fits or when no smaller size is offered, so it cannot run
    // forever.
    for (;;) {
        const QSize frame = size() + frameMargins();
        if (frame.width() <= available.width() && frame.height() <= available.height())
            break;
        const double current = pointSizeOf(m_font);
        const double smaller = geometry::smallerSizeForSize(current);
        if (smaller >= current)
            break;
        // The second font steps down from its own size, which keeps a difference between the two.
        setFont(withSize(m_font, smaller), withSize(m_nafont, geometry::smallerSizeForSize(pointSizeOf(m_nafont))));
        resizeWindow(m_width, m_height);
    }
    moveOnScreen();
}

// A window larger than its screen's free area keeps its font and takes the
// rows and columns that fit; then it moves where all of it shows.
void PseudoTerminal::fitOnScreen()
{
    QScreen *sc = screen();
    if (!sc || !isVisible() || isMaximized() || isFullScreen() || m_width <= 0 || m_height <= 0)
        return;
    const QRect available = sc->availableGeometry();
    const QRect frame = frameGeometry();
    // The number of cells to give up, rounded up: 10 pixels too many with cells of 8 give (10 + 7)
    // / 8 = 2. One cell would free only 8. A window that fits gives 0.
    const auto cellsOver = [](int over, int cell) { return over > 0 ? (over + cell - 1) / cell : 0; };
    const int columns = std::max(VT100Screen::kMinWidth,
                                 m_width - cellsOver(frame.width() - available.width(), std::max(1, m_charSize.width())));
    const int rows = std::max(VT100Screen::kMinHeight,
                              m_height - cellsOver(frame.height() - available.height(), std::max(1, m_charSize.height())));
    // The smallest grid the screen class allows may still be too large for the screen;
    // moveOnScreen() then shows at least the top left part.
    if (columns != m_width || rows != m_height)
        resizeWindow(columns, rows);
    moveOnScreen();
}

void PseudoTerminal::moveOnScreen()
{
    QScreen *sc = screen();
    if (!sc || !isVisible() || isMaximized() || isFullScreen())
        return;
    const QRect available = sc->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint to = frame.topLeft();
    // right() is the last pixel inside, hence the + 1. On an area from 0 to 1919, a frame 800 wide
    // at 1500 goes to 1920 - 800 = 1120. For a frame wider than the area the outer max wins, and
    // the left edge stays visible.
    to.setX(std::max(available.left(), std::min(to.x(), available.right() + 1 - frame.width())));
    to.setY(std::max(available.top(), std::min(to.y(), available.bottom() + 1 - frame.height())));
    if (to != frame.topLeft())
        move(to); // move() places the frame
}

// Before the first session the number is only noted, and setupSession() uses it. Later the window
// is sized for it, but the sessions are not told here; resizeWindow() does both.
void PseudoTerminal::setColumns(int columns)
{
    if (columns < 1)
        return;
    m_width = columns;
    if (sessionCount() > 0)
        setWindowSize(false);
}

void PseudoTerminal::setRows(int rows)
{
    if (rows < 1)
        return;
    m_height = rows;
    if (sessionCount() > 0)
        setWindowSize(false);
}

// Gives the window's fonts and spacing to the views in all tabs, then takes the new cell size. The
// window keeps its pixel size; a caller that wants to keep the grid has to call resizeWindow() or
// setWindowSize() next.
void PseudoTerminal::applyFontsToViews()
{
    for (PTYSession *s : sessions()) {
        if (PTYTextView *v = viewOf(s)) {
            v->setFont(m_font, m_nafont);
            v->setCharacterSpacing(m_hSpacing, m_vSpacing);
        }
    }
    measureCell();
}

void PseudoTerminal::setFont(const QFont &font, const QFont &nafont)
{
    m_font = font;
    m_nafont = nafont;
    m_hasFont = true;
    applyFontsToViews();
}

void PseudoTerminal::setCharacterSpacing(double horizontal, double vertical)
{
    m_hSpacing = horizontal > 0 ? horizontal : 1;
    m_vSpacing = vertical > 0 ? vertical : 1;
    applyFontsToViews();
}

void PseudoTerminal::setAntiAlias(bool on)
{
    m_antiAlias = on;
    for (PTYSession *s : sessions()) {
        if (PTYTextView *v = viewOf(s))
            v->setAntiAlias(on);
    }
    measureCell();
    setWindowSize(true); // the cells may have changed size: the grid stays
    if (auto *v = currentView())
        v->refresh();
}

// Steps both fonts up or down. A normal window keeps its grid and changes its size, giving up rows
// and columns only if the screen is too small. A maximized or full-screen window keeps its size
// and gets another grid.
void PseudoTerminal::changeFontSize(bool larger)
{
    const QFont before = m_font, naBefore = m_nafont;
    const int columnsBefore = m_width, rowsBefore = m_height;
    const double current = pointSizeOf(m_font), naCurrent = pointSizeOf(m_nafont);
    const double size = larger ? geometry::largerSizeForSize(current) : geometry::smallerSizeForSize(current);
    const double nasize = larger ? geometry::largerSizeForSize(naCurrent) : geometry::smallerSizeForSize(naCurrent);
    setFont(withSize(m_font, size), withSize(m_nafont, nasize));
    if (isVisible() && (isMaximized() || isFullScreen())) {
        // The window keeps its size: the grid follows, as after a resize.
        const bool follows = m_fontFollows;
        // With this on, windowDidResizeHandling() would work out the font from the window's height
        // and undo the step just taken.
        m_fontFollows = false;
        windowDidResizeHandling();
        m_fontFollows = follows;
        return;
    }
    resizeWindow(m_width, m_height);
    fitOnScreen();
    // A font whose smallest grid no longer fits the screen's free area is
    // not taken: the window would run past the screen's edge.
    QScreen *sc = screen();
    // Only growing is taken back. A smaller font is kept even if the window still does not fit, as
    // it is at least nearer to fitting.
    if (larger && sc && isVisible() && !sc->availableGeometry().contains(frameGeometry())) {
        // The fonts return first, so that the old grid is sized with the old cells; fitOnScreen()
        // may have cut the grid, hence the saved numbers.
        setFont(before, naBefore);
        resizeWindow(columnsBefore, rowsBefore);
        fitOnScreen();
        QApplication::beep();
    }
}

void PseudoTerminal::toggleFontSizeFollowWindowResize()
{
    m_fontFollows = !m_fontFollows;
    if (m_fontFollowsAction)
        m_fontFollowsAction->setChecked(m_fontFollows);
    zOrazController::sharedInstance().setCurrentTerminal(this);
}

// Sorts out who caused a resize. The window's own layout, the first size and an unchanged size are
// dropped here, expected sizes just below; what remains is taken as the user's and changes the
// grid or the font.
void PseudoTerminal::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_laidOut || !event->oldSize().isValid() || event->oldSize() == event->size())
        return;
    // A size asked for, or within a cell of one: the window system's answer
    // rounded to its own steps (a frame's increments), perhaps late (an
    // answer to the 132-column switch's size arriving after the switch
    // back), not the user's resize.
    const QSize got = event->size();
    // Both differences must be under one cell. With cells of 8 by 16 and 660 by 420 asked for, 656
    // by 410 counts as the answer; 650 by 420 is 10 off in width and counts as the user's resize.
    const bool nearAsked = std::any_of(m_expectedSizes.cbegin(), m_expectedSizes.cend(), [&](const QSize &asked) {
        return std::abs(asked.width() - got.width()) < std::max(1, m_charSize.width())
            && std::abs(asked.height() - got.height()) < std::max(1, m_charSize.height());
    });
    if (nearAsked) {
        // The window system reporting a size this window asked for, perhaps
        // one it has asked past since: what the program set (its column
        // switch, a font) holds, whenever that report comes.
        if (event->size() == m_expectedSizes.last()) {
            // The newest wish has arrived exactly, so no more answers are awaited and the user's
            // next resize is heeded at once. After an inexact or older one the list stays until
            // the settle time is over.
            m_expectedSizes.clear();
            m_settle.stop();
        }
        return;
    }
    // A resize by the user makes earlier wishes void; keeping them could swallow the user's next
    // step if it came near one of them.
    m_expectedSizes.clear();
    m_settle.stop();
    windowDidResizeHandling();
}

void PseudoTerminal::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first showing by the program counts. A spontaneous one comes from the window
    // system, such as after being minimized, and must not change the grid.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        // Once the window system has placed the window and knows its frame.
        QMetaObject::invokeMethod(this, [this] { fitOnScreen(); }, Qt::QueuedConnection);
    }
}

// Adapts the contents to a size that came from outside. Either the font follows the height so that
// the rows stay, or the font stays and the grid becomes what fits the viewport.
void PseudoTerminal::windowDidResizeHandling()
{
    PTYTextView *v = currentView();
    PTYSession *s = currentSession();
    if (!v || !s || m_height <= 0)
        return;
    const QSize area = v->viewport()->size() + QSize(0, 0);
    if (m_fontFollows) {
        const QtFontMetrics metrics(m_font);
        const double size = geometry::followingFontSize(metrics, pointSizeOf(m_font), area.height(), m_height,
                                                        m_charSize.height(), m_vSpacing);
        // Compared in whole pixels of line height: a size change too small to alter the line is
        // left out, which avoids setting fonts and window again for nothing.
        if (int(metrics.lineHeight(size) * m_vSpacing) != m_charSize.height()) {
            // How much taller a row may become. A viewport of 480 with 24 rows of 16 pixels gives
            // 480 / 24 / 16 = 1.25, so a second font of 12 points aims at 15, within what
            // maxFontSize() allows.
            const double scale = double(area.height()) / m_height / std::max(1, m_charSize.height());
            const double nasize = geometry::maxFontSize(QtFontMetrics(m_nafont), std::max(1.0, std::floor(pointSizeOf(m_nafont) * scale)),
                                                        area.height(), m_height, m_vSpacing);
            setFont(withSize(m_font, size), withSize(m_nafont, nasize));
            QMainWindow::setWindowTitle(QStringLiteral("%1 (@%2)").arg(s->name()).arg(size, 0, 'f', 0));
            m_sizeInTitle = false;
            // Fits the window closely round the grid in the new font. This resize is marked as the
            // window's own and does not come back here.
            setWindowSize(true);
        }
        const QSize grid = v->gridForViewport();
        if (grid != QSize(m_width, m_height)) {
            for (PTYSession *each : sessions())
                each->resize(grid.width(), grid.height());
        }
    } else {
        const QSize grid = v->gridForViewport();
        // Sessions in hidden tabs are resized as well, so that switching tabs needs no change of
        // grid.
        for (PTYSession *each : sessions())
            each->resize(grid.width(), grid.height());
        m_width = grid.width();
        m_height = grid.height();
        titleWithSize();
    }
    v->scrollEnd();
    Q_EMIT windowDidResize();
    NotificationCenter::defaultCenter().post(QStringLiteral("zOrazWindowDidResize"), QVariant::fromValue<QObject *>(this));
}

// Collects the window's measures, lets geometry::standardFrame() choose the frame and applies it.
// Grid and font rules are kept there; this method only measures and sets.
void PseudoTerminal::zoom()
{
    QScreen *sc = screen();
    if (!sc)
        return;
    PTYTextView *v = currentView();
    geometry::ZoomInput in;
    const QRect frame = frameGeometry();
    const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                           frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
    // setGeometry() takes the inner area without the border, so the border is taken off the free
    // area first; otherwise the title bar would end up outside it.
    in.defaultFrame = sc->availableGeometry().marginsRemoved(margins);
    in.currentFrame = geometry();
    in.fontFollows = m_fontFollows;
    in.maxVertically = PreferencePanel::sharedInstance().maxVertically();
    // The height that is not text, such as menu and tab bar: a window 460 high with a viewport of
    // 400 gives 60.
    in.extraHeight = v ? height() - v->viewport()->height() : 0;
    in.columns = m_width;
    in.rows = m_height;
    in.charHeight = m_charSize.height();
    in.pointSize = pointSizeOf(m_font);
    in.hSpacing = m_hSpacing;
    in.vSpacing = m_vSpacing;
    const QtFontMetrics metrics(m_font);
    const geometry::ZoomResult r = geometry::standardFrame(metrics, in);
    if (m_fontFollows) {
        qCDebug(lcTerminal, "proposed height: %f\t actual height: %d\t (nch=%f) scale: %f\t new font:%f\told:%f",
                double(in.defaultFrame.height()), r.frame.height(), in.extraHeight,
                (in.defaultFrame.height() - in.extraHeight) / m_height / std::max(1, m_charSize.height()), r.pointSize,
                pointSizeOf(m_font));
        // When the font follows, both fonts get the same new size. It is set before the frame, so
        // that the resize that follows measures with the new cells.
        setFont(withSize(m_font, r.pointSize), withSize(m_nafont, r.pointSize));
    }
    // Not marked as the window's own layout, so resizeEvent() handles it like a user's resize and
    // adapts the grid, unless it lies within a cell of a size still expected.
    setGeometry(r.frame);
}

// ---- commands ----------------------------------------------------------------------------

void PseudoTerminal::clearBuffer()
{
    if (PTYSession *s = currentSession()) {
        s->clearBuffer();
        if (auto *v = currentView())
            v->refresh();
    }
}

void PseudoTerminal::clearScrollbackBuffer()
{
    if (PTYSession *s = currentSession()) {
        s->clearScrollbackBuffer();
        if (auto *v = currentView())
            v->refresh();
    }
}

bool PseudoTerminal::isLogging() const
{
    PTYSession *s = currentSession();
    return s && s->SHELL() && s->SHELL()->logging();
}

// Opens a log for the current session. A path given by the caller is used as it is; an empty one
// brings up the save dialog. Nothing happens without a session task or while a log is already
// running.
void PseudoTerminal::logStart(const QString &given)
{
    PTYSession *s = currentSession();
    if (!s || !s->SHELL() || s->SHELL()->logging())
        return;
    QString path = given;
    if (path.isEmpty()) {
        FileDialog dialog(this, FileDialog::SaveFile, tr("Log Start…"), FileDialog::homeFolder());
        dialog.setObjectName(QStringLiteral("LogStartSheet"));
        const QByteArray chosen = dialog.run();
        // The log is opened by a text: one that reaches the chosen folder.
        path = chosen.isEmpty() ? QString() : textPaths::forWriting(chosen);
        // Tells a cancelled dialog, which stays silent, from a chosen file whose name cannot be
        // written as a text, which beeps.
        if (!chosen.isEmpty() && path.isNull())
            QApplication::beep();
    }
    if (!path.isEmpty() && !s->SHELL()->loggingStartWithPath(path))
        QApplication::beep();
    // Sent after a cancel or a failed start too, so it does not prove that a log is running;
    // isLogging() tells.
    NotificationCenter::defaultCenter().post(QStringLiteral("zOrazSessionDidBecomeActive"), QVariant::fromValue<QObject *>(s));
}

void PseudoTerminal::logStop()
{
    PTYSession *s = currentSession();
    if (!s || !s->SHELL() || !s->SHELL()->logging())
        return;
    s->SHELL()->loggingStop();
    NotificationCenter::defaultCenter().post(QStringLiteral("zOrazSessionDidBecomeActive"), QVariant::fromValue<QObject *>(s));
}

void PseudoTerminal::setSendInputToAllSessions(bool on)
{
    m_sendToAll = on;
    if (m_sendToAllAction)
        m_sendToAllAction->setChecked(on);
    // The notice comes after the switch has taken effect and has only an OK button, so it informs
    // but cannot stop it.
    if (on) {
        QMessageBox box(QMessageBox::Information, tr("Warning!"), tr("Warning!"), QMessageBox::Ok, this);
        box.setInformativeText(tr("Keyboard input will be sent to all sessions in this terminal."));
        if (!g_askClose) // tests answer no alert
            box.exec();
    }
}

void PseudoTerminal::toggleInputToAllSessions()
{
    setSendInputToAllSessions(!m_sendToAll);
    zOrazController::sharedInstance().setCurrentTerminal(this);
}

void PseudoTerminal::sendInputToAllSessions(const QByteArray &bytes)
{
    // Writes the same bytes to each session of this window that still runs. Each view is also
    // taken to its end, as it would be for typing there, so that the echo can be seen.
    for (PTYSession *s : sessions()) {
        if (s->exited() || !s->SHELL())
            continue;
        s->SHELL()->writeTask(bytes);
        if (PTYTextView *v = viewOf(s)) {
            v->scrollEnd();
            v->setUserScroll(false);
        }
    }
}

// Adds the window's own entries to the menu a view has built: new tab, tab selection and drawer go
// above the first entry, Close and Configure to the end. With newWindow the bookmarks get no
// target window and so open their own.
void PseudoTerminal::menuForEvent(QMenu *menu, bool newWindow)
{
    if (!menu || m_suppressMenu)
        return;
    auto &controller = zOrazController::sharedInstance();
    // Null for an empty menu; Qt then appends instead of inserting, so the order still holds.
    QAction *first = menu->actions().value(0);
    QMenu *bookmarks = controller.buildAddressBookMenu(newWindow ? nullptr : this, false, menu);
    bookmarks->setTitle(newWindow ? tr("New Window") : tr("New Tab"));
    menu->insertMenu(first, bookmarks);
    if (sessionCount() > 1) {
        QMenu *select = new QMenu(tr("Select"), menu);
        for (int i = 0; i < sessionCount(); ++i) {
            // Held as a guarded pointer, because the session may end while the menu is open.
            QPointer<PTYSession> s = m_tabs->sessionAt(i);
            select->addAction(m_tabs->labelAt(i), this, [this, s] { setCurrentSession(s); });
        }
        menu->insertMenu(first, select);
    }
    QAction *drawer = new QAction(tr("Bookmarks"), menu);
    connect(drawer, &QAction::triggered, this, &PseudoTerminal::toggleBookmarksView);
    menu->insertAction(first, drawer);
    menu->insertSeparator(first);
    menu->addSeparator();
    menu->addAction(tr("Close"), this, [this] { closeCurrentSession(); });
    menu->addAction(tr("Configure..."), this, &PseudoTerminal::showConfigWindow);
}

void PseudoTerminal::tabViewContextualMenu(QMenu *menu, int tabIndex)
{
    if (!menu || tabIndex < 0)
        return;
    // The session is kept rather than the index, as tabs can move or close before an entry is
    // chosen. Each action tests it again.
    QPointer<PTYSession> s = m_tabs->sessionAt(tabIndex);
    menu->addSeparator();
    menu->addAction(tr("Close"), this, [this, s] {
        if (s && s->runsMoreThanShell() && PreferencePanel::sharedInstance().promptOnClose() && !askClose())
            return;
        if (s)
            closeSession(s);
    });
    if (sessionCount() >= 2) {
        menu->addAction(tr("Move to new window"), this, [this, s] {
            if (s)
                moveTabToNewWindow(s);
        });
    }
}

// Gives a tab a window of its own with the same grid and fonts. It needs a second tab, since
// moving the only one would just swap windows; null means refused. The new window belongs to
// itself and is deleted on closing.
PseudoTerminal *PseudoTerminal::moveTabToNewWindow(PTYSession *session)
{
    if (!session || !m_tabs || m_tabs->indexOfSession(session) < 0 || sessionCount() < 2)
        return nullptr;
    auto *w = new PseudoTerminal;
    w->m_width = m_width;
    w->m_height = m_height;
    w->m_font = m_font;
    w->m_nafont = m_nafont;
    w->m_hSpacing = m_hSpacing;
    w->m_vSpacing = m_vSpacing;
    w->m_antiAlias = m_antiAlias;
    // Without it the next session set up in the new window would load its profile's font and
    // change the shared cell size.
    w->m_hasFont = true;
    w->m_charSize = m_charSize;
    w->initWindow();
    // Registered before the session arrives, because insertSession() makes the window the
    // controller's current one.
    zOrazController::sharedInstance().addInTerminals(w);
    w->takeSessionFrom(this, session, 0);
    w->setWindowSize(true);
    return w;
}

// Writes what the window shows now back to the profile of the current session's bookmark, or to
// the default one if that profile no longer exists. Window-wide values come from the window's
// fields, the rest from the session and its view.
void PseudoTerminal::saveDisplayProfile()
{
    PTYSession *s = currentSession();
    PTYTextView *v = currentView();
    if (!s || !v)
        return;
    auto &displays = zOrazDisplayProfileMgr::singleInstance();
    const QString profile = displayProfileOf(s->addressBookEntry());
    displays.setTransparency(v->transparencyValue(), profile);
    displays.setDisableBold(v->disableBold(), profile);
    displays.setBackgroundImage(s->backgroundImagePath(), profile);
    displays.setWindowColumns(m_width, profile);
    displays.setWindowRows(m_height, profile);
    displays.setWindowFont(FontSpec{m_font.family(), pointSizeOf(m_font)}, profile);
    displays.setWindowNAFont(FontSpec{m_nafont.family(), pointSizeOf(m_nafont)}, profile);
    displays.setWindowHorizontalCharSpacing(m_hSpacing, profile);
    displays.setWindowVerticalCharSpacing(m_vSpacing, profile);
    displays.setWindowAntiAlias(v->antiAlias(), profile);
    // Only the colour types from 16 to 22 are stored; the profile's other colours keep their
    // values.
    for (int type = 16; type <= 22; ++type)
        displays.setColor(profileColor(v->colorOfType(type)), type, profile);
    if (g_askClose)
        return;
    QMessageBox box(QMessageBox::Information, tr("Display Profile Saved To: %1").arg(profile),
                    tr("Display Profile Saved To: %1").arg(profile), QMessageBox::Ok, this);
    box.setInformativeText(tr("All bookmarks associated with this profile are affected"));
    box.exec();
}

void PseudoTerminal::saveTerminalProfile()
{
    PTYSession *s = currentSession();
    if (!s)
        return;
    auto &terminals = zOrazTerminalProfileMgr::singleInstance();
    QString profile = s->addressBookEntry().value(TerminalProfile).toString();
    // As for the display profile, a deleted or missing one is replaced by the default, which is
    // then the one overwritten.
    if (!terminals.profiles().contains(profile))
        profile = terminals.defaultProfileName();
    terminals.setEncoding(s->encoding(), profile);
    terminals.setSendIdleChar(s->antiIdle(), profile);
    terminals.setIdleChar(s->antiCode(), profile);
    if (g_askClose)
        return;
    QMessageBox box(QMessageBox::Information, tr("Terminal Profile Saved To: %1").arg(profile),
                    tr("Terminal Profile Saved To: %1").arg(profile), QMessageBox::Ok, this);
    box.setInformativeText(tr("All bookmarks associated with this profile are affected"));
    box.exec();
}

void PseudoTerminal::toggleBookmarksView()
{
    if (!m_drawer)
        return;
    m_drawer->setVisible(!m_drawer->isVisible());
    // The drawer sits beside the sessions: the window grows or shrinks by it
    // and the grid stays.
    if (QLayout *l = layout())
        l->activate();
    setWindowSize(false);
    // An opened drawer can push the window past the screen's edge. Columns are then given up;
    // closing the drawer does not bring them back.
    fitOnScreen();
    NotificationCenter::defaultCenter().post(QStringLiteral("zOrazWindowBecameKey"));
}

bool PseudoTerminal::bookmarksViewShown() const
{
    return m_drawer && m_drawer->isVisible();
}

void PseudoTerminal::showConfigWindow()
{
    zOrazController::sharedInstance().setCurrentTerminal(this);
    ZOConfigPanelController::showPanel();
}

// Looks a session up by name for the key "sessions"; another key finds nothing. Names may repeat,
// and the first in tab order wins.
PTYSession *PseudoTerminal::valueWithName(const QString &name, const QString &key) const
{
    if (key != QLatin1String("sessions"))
        return nullptr;
    for (PTYSession *s : sessions()) {
        if (s->name() == name)
            return s;
    }
    return nullptr;
}

PTYSession *PseudoTerminal::valueWithID(const QString &id, const QString &key) const
{
    if (key != QLatin1String("sessions"))
        return nullptr;
    for (PTYSession *s : sessions()) {
        // A session without a terminal device is passed over, so an empty id does not match it.
        if (!s->tty().isEmpty() && s->tty() == id)
            return s;
    }
    return nullptr;
}

// ---- find ----------------------------------------------------------------------------

void PseudoTerminal::showFindPanel()
{
    // Made at the first use and then kept, so later calls bring the same panel back to the front.
    if (!m_find)
        m_find = new FindPanel(this);
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
}

void PseudoTerminal::findNext(bool forward)
{
    PTYTextView *v = currentView();
    // The text belongs to the panel class, not to one window, so Find Next works in a window whose
    // panel was never opened.
    const QString text = FindPanel::searchString();
    if (!v || text.isEmpty()) {
        QApplication::beep();
        return;
    }
    v->findString(text, forward, FindPanel::ignoresCase());
}

} // namespace pf
