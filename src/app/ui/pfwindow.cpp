/*
 * Builds the main window, two BrowsePanel sides in a split view with the command line and button
 * bar rows under them, and works out which side a command is for. That choice goes through
 * m_focus: focusState() takes a snapshot of the focus, from which the current and inactive panel
 * and the focused side follow. Showing a location ends in the displayLocation() that takes bytes,
 * which reuses the file tab in front or opens a new tab. File operations are handed to
 * CommandDispatch, and select, open and delete trigger main-menu actions by object name. The
 * constructor registers the window as the shared one in several places, and the destructor
 * withdraws it.
 */
#include "pfwindow.h"

#include "app/ui/alertwidth.h"
#include "base/filenames.h"
#include "base/filesystempath.h"
#include "panels/textpaths.h"
#include "app/appversion.h"
#include "app/commanddispatch.h"
#include "services/commandline.h"
#include "app/commandtable.h"
#include "services/keys.h"
#include "app/ui/browsepanel.h"
#include "app/ui/commandmenus.h"
#include "app/ui/commandpanels.h"
#include "app/ui/fadingwarning.h"
#include "app/ui/favoritesclass.h"
#include "app/ui/glasscells.h"
#include "panels/ui/ksgarrayview.h"
#include "app/ui/pfsplitview.h"
#include "app/ui/pftoolbar.h"
#include "app/ui/searchfield.h"
#include "services/ui/sidetabs.h"
#include "app/windowkeys.h"
#include "services/windowstyle.h"
#include "base/notificationcenter.h"
#include "base/paths.h"
#include "base/userdefaults.h"
#include "panels/keys.h"
#include "panels/rowrecord.h"
#include "panels/savedtabs.h"
#include "panels/ui/gofolderwindow.h"
#include "panels/ui/mytableview.h"
#include "panels/ui/panelappearancecontroller.h"

#include "panels/updatetracker.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDesktopServices>
#include <QLocale>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace pf {

Q_LOGGING_CATEGORY(lcWindow, "pf.app.window")

namespace {
PfWindow *g_sharedWindow = nullptr;

// The window's content: the split view and the rows under it. With the
// custom look it paints the theme frame's grey bands behind them.
class WorkArea : public QWidget {
public:
    explicit WorkArea(PfWindow *w) : QWidget(w), m_window(w) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Without the custom look nothing is painted here, so the ordinary widget background
        // stays.
        if (!m_window->usesCustomFrame())
            return;
        QPainter p(this);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a height
        // of 600 and a split view covering rows 0 to 539, 600 - 539 - 1 leaves 60 for the rows
        // below, and the band becomes 85.
        const int bottomBand = height() - m_window->splitView()->geometry().bottom() - 1 + 25;
        paintThemeFrameBody(p, size(), bottomBand);
    }

private:
    PfWindow *m_window;
};

// The test m_focus uses to tell a file panel from other objects. A null pointer gives false, as
// qobject_cast passes null through.
bool isFilePanel(const QObject *o)
{
    return qobject_cast<const MyTableView *>(o) != nullptr;
}
} // namespace

PfWindow::PfWindow(QWidget *parent, SideTabs *leftTabs, SideTabs *rightTabs)
    : QMainWindow(parent), m_focus(isFilePanel)
{
    auto *work = new WorkArea(this);
    work->setObjectName(QStringLiteral("workArea"));
    m_splitView = new PFSplitView(this);
    m_left = new BrowsePanel(m_splitView, leftTabs);
    m_right = new BrowsePanel(m_splitView, rightTabs);
    m_left->setObjectName(QStringLiteral("left"));
    m_right->setObjectName(QStringLiteral("right"));
    m_splitView->addWidget(m_left);
    m_splitView->addWidget(m_right);
    m_splitView->setStretchFactor(0, 1);
    m_splitView->setStretchFactor(1, 1);
    m_arrayView = new KSGArrayView(work);

    auto *layout = new QVBoxLayout(work);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_splitView, 1);
    layout->addWidget(m_arrayView);
    setCentralWidget(work);

    // The order matters from here: buildRows() creates the two rows that setRows() hands over, and
    // awakeFromNib() needs the prompt label, both sides and the central widget to exist.
    buildRows();
    m_splitView->setRows(m_arrayView, m_commandlineRow, m_buttonsRow);
    m_fadeOut = new FadingWindow(this);
    awakeFromNib();

    // The menu bar takes the focus while it is used from the keyboard (Alt,
    // or Escape out of a menu opened with the mouse); commands chosen there
    // still work on the widget that had the focus before.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // A null focus widget, another window's widget or the menu bar itself leaves the
        // remembered one in place; focusState() falls back on it while the menu bar has the focus.
        if (now && now->window() == this && !qobject_cast<QMenuBar *>(now))
            m_lastFocus = now;
    });
}

// Each registration is cleared only while it still names this window. A window built later has
// replaced them in awakeFromNib(), and the end of the older one must not unregister it.
PfWindow::~PfWindow()
{
    if (MainWindowInterface::shared() == this)
        MainWindowInterface::setShared(nullptr);
    if (PanelServices::window() == this)
        PanelServices::setWindow(nullptr);
    if (HostWindow::shared() == this)
        HostWindow::setShared(nullptr);
    if (g_sharedWindow == this)
        g_sharedWindow = nullptr;
}

PfWindow *PfWindow::sharedPfWindow()
{
    return g_sharedWindow;
}

void PfWindow::buildRows()
{
    // Command line: the active panel's folder as the prompt, then the field.
    m_commandlineRow = new QWidget(this);
    m_commandlineRow->setObjectName(QStringLiteral("commandLineRow"));
    auto *cl = new QHBoxLayout(m_commandlineRow);
    cl->setContentsMargins(6, 3, 6, 3);
    cl->setSpacing(6);
    m_prompt = new QLabel(m_commandlineRow);
    m_prompt->setTextFormat(Qt::PlainText);
    auto *field = new CommandlineField(m_commandlineRow);
    field->setObjectName(QStringLiteral("commandLine"));
    field->setClearButtonEnabled(true);
    cl->addWidget(m_prompt);
    cl->addWidget(field, 1);
    m_commandLine = field;
    // The row is in no layout yet, so it gets its size by hand before setRows() receives it.
    m_commandlineRow->resize(m_commandlineRow->sizeHint());

    m_buttonsRow = new QWidget(this);
    m_buttonsRow->setObjectName(QStringLiteral("buttonBar"));
    auto *bl = new QHBoxLayout(m_buttonsRow);
    bl->setContentsMargins(4, 0, 4, 4);
    bl->setSpacing(4);
    // The button bar: the commands of the table that have a button.
    for (const CommandEntry &b : CommandTable::entries()) {
        // A table entry without a bar title is a command with no button.
        if (!b.barTitle)
            continue;
        const QString title = QCoreApplication::translate("Commands", b.barTitle);
        auto *button = new QPushButton(QStringLiteral("%1  %2").arg(b.key.toString(QKeySequence::NativeText), title),
                                       m_buttonsRow);
        // A click must not take the focus from the file panel, because focusState() reads the
        // focus to find the side the command acts on.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFlat(false);
        button->setObjectName(b.action);
        // The slot captures its own copy of the name, so it does not depend on the loop's table
        // entry later on.
        const QString action = b.action;
        // Through the command dispatcher, as the toolbar: a command that
        // cannot act here says why, as its key does (or beeps).
        connect(button, &QPushButton::clicked, this, [this, action] { performToolbarCommand(action, {}); });
        bl->addWidget(button, 1);
    }
    m_buttonsRow->resize(m_buttonsRow->sizeHint());
}

// Puts another widget in the command line's place and takes ownership of it through the row's
// layout. Null or the present field changes nothing. Callers must not keep pointers to the old
// field, which is deleted here.
void PfWindow::setCommandLine(QWidget *field)
{
    if (!field || field == m_commandLine)
        return;
    delete m_commandlineRow->layout()->replaceWidget(m_commandLine, field); // the old item is ours to free
    // replaceWidget() takes the old widget out of the layout but leaves it a child of the row, so
    // it has to be deleted separately.
    delete m_commandLine;
    m_commandLine = field;
}

void PfWindow::awakeFromNib()
{
    setWindowTitle(versionString());
    setObjectName(QStringLiteral("PfWindow"));
    g_sharedWindow = this;
    MainWindowInterface::setShared(this);
    PanelServices::setWindow(this);
    HostWindow::setShared(this);

    // The setting is read once, while the window is being built.
    m_customFrame = WindowStyle::usesCustomFrame(WindowStyle::currentSetting());
    // WorkArea paints the background itself in this case, so Qt need not fill it first.
    if (m_customFrame)
        centralWidget()->setAutoFillBackground(false);

    // A side may have no panel yet, as its tabs can be restored later; firstLaunch() then sets the
    // focus again.
    if (MyTableView *p = m_left->panel()) {
        p->setFocus(Qt::OtherFocusReason);
        m_focus.setCurrentPanel(p);
    }
    // Until this is set, constrainFrameRect() returns each frame unchanged.
    m_shouldConstrainToScreen = true;

    m_placeHolder.insert(windowkeys::DynamicOperations, 0);
    updateSortingMenu();

    // The folder travels as its exact bytes.
    UpdateTracker::sharedInstance().setTarget(this, [](const QByteArray &folder) {
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, folder);
    });
    // The notification's content is not used: updatePrompt() reads the active panel itself, so a
    // change in the other panel just writes the same prompt again.
    NotificationCenter::defaultCenter().addObserver(this, keys::PanefluxChangesCurrentLocation,
                                                    [this](const Notification &) { updatePrompt(); });
    updatePrompt();
    awakeToolbarAndFields();
}

// ---- Focus -----------------------------------------------------------------

PanelFocus::State PfWindow::focusState() const
{
    // Collects what m_focus needs to choose a side: both sides' responder views, the widget with
    // the focus, and the side that contains it. When the focus is in neither side, for instance in
    // the command line, firstSide keeps its default.
    PanelFocus::State s;
    s.left = m_left->responderView();
    s.right = m_right->responderView();
    // This is the window's own focusWidget(), not the application's: it still names the child that
    // will get the focus back while another window is active.
    QWidget *f = focusWidget();
    // The remembered widget stands in for the menu bar only while visible, so a widget on a hidden
    // tab does not become a command's target.
    if (qobject_cast<QMenuBar *>(f) && m_lastFocus && m_lastFocus->isVisible())
        f = m_lastFocus;
    s.first = f;
    if (f && (f == m_left || m_left->isAncestorOf(f)))
        s.firstSide = PanelFocus::Left;
    else if (f && (f == m_right || m_right->isAncestorOf(f)))
        s.firstSide = PanelFocus::Right;
    return s;
}

MyTableView *PfWindow::currentPanel() const
{
    return qobject_cast<MyTableView *>(m_focus.currentPanel(focusState()));
}

QWidget *PfWindow::currentPanelWidget() const
{
    return currentPanel();
}

QObject *PfWindow::inactivePanel()
{
    return m_focus.inactivePanel(focusState());
}

QObject *PfWindow::oppositePanel(QObject *panel)
{
    return m_focus.oppositePanel(focusState(), panel);
}

// Unlike currentPanel(), this passes no focus snapshot; the answer comes from what m_focus has
// remembered.
PanelInterface *PfWindow::activePanel() const
{
    return qobject_cast<MyTableView *>(m_focus.activePanel());
}

QWidget *PfWindow::activePanelWidget() const
{
    return qobject_cast<QWidget *>(m_focus.activePanel());
}

// The prompt shows the active panel's folder, so it has to be refreshed with each change of panel.
void PfWindow::setCurrentPanel(QObject *panel)
{
    m_focus.setCurrentPanel(panel);
    updatePrompt();
}

// Null when neither side is current. currentTabView() and inactiveTabView() pass the null on, and
// displayLocation() and the tab switching then do nothing.
BrowsePanel *PfWindow::focusedSide() const
{
    switch (PanelFocus::currentSide(focusState())) {
    case PanelFocus::Left:
        return m_left;
    case PanelFocus::Right:
        return m_right;
    default:
        return nullptr;
    }
}

SideTabs *PfWindow::currentTabView() const
{
    BrowsePanel *side = focusedSide();
    return side ? side->tabView() : nullptr;
}

SideTabs *PfWindow::inactiveTabView() const
{
    BrowsePanel *side = focusedSide();
    if (!side)
        return nullptr;
    return (side == m_left ? m_right : m_left)->tabView();
}

BrowsePanel *PfWindow::sideOf(const SideTabs *tabs) const
{
    if (tabs == m_left->tabView())
        return m_left;
    if (tabs == m_right->tabView())
        return m_right;
    return nullptr;
}

// ---- Showing locations -----------------------------------------------------

void PfWindow::displayLocation(const FileSystemRef &fs, const QByteArray &path, SideTabs *tabView)
{
    // With no tab view there is nowhere to show the location, and the request is dropped.
    if (!tabView)
        return;
    // Only a file tab that has a panel is reused. Any other kind of tab stays as it is, and the
    // location opens in a new tab beside it.
    if (tabView->currentIsFileTab() && tabView->panel()) {
        MyTableView *p = tabView->panel();
        // With a file system the bytes are a path inside it and go through fileSystemPath();
        // without one they are a local path and are used unchanged.
        if (fs)
            p->displayArchiveLocation(fs, fileNames::fileSystemPath(path));
        else
            p->displayLocation(path);
    } else {
        tabView->makeNewTab(path, fs);
    }
}

// A null path is passed on as null bytes without conversion; other text is converted according to
// whether a file system comes with it.
void PfWindow::displayLocation(const FileSystemRef &fs, const QString &path, SideTabs *tabView)
{
    // Text handed in (by a plug-in, a server item) names its bytes through
    // textPaths (an alias reaches its item); a file system's path is its
    // editable text.
    if (path.isNull())
        displayLocation(fs, QByteArray(), tabView);
    else
        displayLocation(fs, fs ? fileNames::bytesOfEditableText(path) : textPaths::bytesOf(path), tabView);
}

void PfWindow::displayLocation(const QString &path, const FileSystemRef &fs)
{
    displayLocation(fs, path, currentTabView());
}

void PfWindow::displayLocation(const QString &path)
{
    displayLocation(path, nullptr);
}

void PfWindow::revealPath(const QString &path, const FileSystemRef &fs)
{
    QString parent = path;
    const int slash = parent.lastIndexOf(QLatin1Char('/'));
    // Cuts off the last component: "/a/b.txt" has its last slash at 2 and gives "/a". "/b.txt"
    // (slash at 0) and a name without a slash (-1) both give "/".
    parent = slash <= 0 ? QStringLiteral("/") : parent.left(slash);
    displayLocation(parent, fs);
    if (MyTableView *p = currentPanel()) {
        // The listing arrives from a worker: select once it is shown.
        if (p->isListing()) {
            // The handle lives on the heap so that the slot can disconnect itself on its first
            // run; otherwise each later listing of this panel would select the path again. With
            // the panel as context, the connection ends with it.
            auto *conn = new QMetaObject::Connection;
            *conn = connect(p, &MyTableView::listingFinished, p, [p, path, conn] {
                p->selectPath(path);
                disconnect(*conn);
                delete conn;
            });
        } else {
            p->selectPath(path);
        }
    }
}

// Opens the place a menu row stands for. A row with a type is shown without looking at the disk;
// one without a type is examined first, so that a folder is shown and anything else is opened by
// the workspace.
void PfWindow::activateMenuItem(const RowRecord &r, SideTabs *tabView)
{
    if (!tabView || !r.has(RowRecord::HasPath))
        return;
    // A place is named by its exact bytes.
    const QByteArray path = r.rawPath();
    if (r.has(RowRecord::HasType)) {
        if (r.type == keys::TypeFileSystem) {
            // A file system row without its file system has nothing to show and is ignored.
            if (r.fs)
                displayLocation(r.fs, r.fs->currentDirectory(), tabView);
            return;
        }
        displayLocation(nullptr, path, tabView);
        return;
    }
    struct stat st;
    // stat() follows links, so a link to a folder is shown as a folder. An item that no longer
    // exists is ignored.
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        displayLocation(nullptr, path, tabView);
    } else if (PanelWorkspace *ws = PanelServices::workspace()) {
        ws->openPath(path);
    }
}

void PfWindow::goToFolder(MyTableView *panel)
{
    // Without a panel from the caller, the active one is used.
    if (!panel)
        panel = qobject_cast<MyTableView *>(m_focus.activePanel());
    if (!panel)
        return;
    // The window is made once and reused, so the panel has to be set anew before each opening.
    if (!m_goWindow) {
        m_goWindow = new GoFolderWindow(this);
        m_goWindow->setWindowModality(Qt::WindowModal);
    }
    m_goWindow->setPanel(panel);
    m_goWindow->open();
}

// ---- Commands --------------------------------------------------------------

void PfWindow::closeTab()
{
    // With fewer than two tabs, or with no focused side, the window itself is closed instead, and
    // closeEvent() decides what that means.
    SideTabs *tabs = currentTabView();
    if (!tabs || tabs->numberOfTabs() < 2) {
        close();
        return;
    }
    tabs->removeCurrentTab();
    // The focus was in the tab just removed, so the tab now in front has to take it for commands
    // to find this side.
    if (tabs->numberOfTabs() > 0)
        tabs->makeFirstResponderTab();
}

void PfWindow::viewNextTab()
{
    if (SideTabs *tabs = currentTabView())
        tabs->switchToNext();
}

void PfWindow::viewPrevTab()
{
    if (SideTabs *tabs = currentTabView())
        tabs->switchToPrevious();
}

namespace {
// Makes one panel show what the other shows; the source keeps its place. The drives list is a mode
// and not a folder, so it is carried over separately. If either panel is absent, nothing happens.
void swapInto(MyTableView *to, MyTableView *from)
{
    if (!to || !from)
        return;
    if (from->panelMode() == MyTableView::DrivesList)
        to->showDrives();
    else
        to->displayLocation(from->getRawPath(), QByteArray());
}
} // namespace

// The left panel takes on the right one's location; the right one does not change.
void PfWindow::swapLeft()
{
    swapInto(m_left->panel(), m_right->panel());
}

void PfWindow::swapRight()
{
    swapInto(m_right->panel(), m_left->panel());
}

void PfWindow::toggleActivePanel()
{
    const PanelFocus::State s = focusState();
    // Goes right only when the left responder view itself has the focus. From the right side, the
    // command line or anywhere else it goes left.
    BrowsePanel *side = (s.first && s.first == s.left) ? m_right : m_left;
    side->becomeKeyWindow();
    if (QWidget *r = side->responderView())
        r->setFocus(Qt::TabFocusReason);
}

bool PfWindow::canShowInFinder() const
{
    MyTableView *p = currentPanel();
    // Modes are compared by their numeric order, here and in showInFinder(), so the place of a new
    // mode in the enum decides whether it is included.
    return !p || p->panelMode() <= MyTableView::DrivesList;
}

void PfWindow::showInFinder()
{
    MyTableView *p = currentPanel();
    if (!p || p->panelMode() > MyTableView::DrivesList)
        return;
    const QList<QByteArray> selection = p->getSelectedRawPaths();
    if (selection.isEmpty())
        return;
    // The desktop's file manager shows the item selected; without one that
    // answers, its folder is opened. Both by the item's bytes in a file URI.
    const QString item = QString::fromLatin1(fileNames::fileUri(selection.first()));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{item} << QString();
    // The call blocks the window for up to two seconds. An error or a timeout gives no reply
    // message, and the item's parent folder is opened instead.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromEncoded(fileNames::fileUri(paths::parent(selection.first()))));
}

void PfWindow::updateSortingMenu()
{
    // The first call comes from awakeFromNib(), when the menu may not exist yet.
    if (!m_sortMenu)
        return;
    const int mode = int(UserDefaults::standard().integerForKey(keys::PanefluxSortingMode, 0));
    for (QAction *a : m_sortMenu->actions()) {
        if (a->isSeparator())
            continue;
        a->setCheckable(true);
        // Each action carries its sorting mode as data, so the check mark follows the saved
        // setting and not the last click.
        a->setChecked(a->data().toInt() == mode);
    }
}

void PfWindow::setSortingMode(int tag)
{
    // Stored before the notification goes out, so that observers reading the setting, and
    // updateSortingMenu() below, see the new mode.
    UserDefaults::standard().setInteger(keys::PanefluxSortingMode, tag);
    NotificationCenter::defaultCenter().post(keys::PanefluxSortingModeChanged, tag);
    updateSortingMenu();
}

void PfWindow::setFontSize(int tag)
{
    // The tag is an offset from size 10: tag 0 posts 10 and tag 3 posts 13.
    NotificationCenter::defaultCenter().post(keys::PanefluxFontSizeChanged, tag + 10);
}

void PfWindow::setIconSize(int tag)
{
    static const int sizes[] = {17, 25, 33};
    // The tag indexes the three sizes above, so tag 1 posts 25. Any other tag would read outside
    // the array and is ignored.
    if (tag < 0 || tag > 2)
        return;
    NotificationCenter::defaultCenter().post(keys::PanefluxIconSizeChanged, sizes[tag]);
}

// ---- Services --------------------------------------------------------------

void PfWindow::fireWarning(const QString &text)
{
    m_fadeOut->Activate(text);
}

void PfWindow::sendUpdateNotification(const QString &folder)
{
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, folder);
}

void PfWindow::resetColumnsForTable(MyTableView *panel)
{
    if (panel)
        panel->fitColumns();
}

// ---- Start and end ---------------------------------------------------------

void PfWindow::loadDefaults()
{
    m_splitView->wakeNib();
    resetColumnsForTable(m_left->panel());
    resetColumnsForTable(m_right->panel());
    if (!isVisible()) {
        // The sides get their widths when the window is first laid out.
        QTimer::singleShot(0, this, [this] {
            // The panels are looked up again, since the tabs may have changed by the time the
            // timer fires.
            resetColumnsForTable(m_left->panel());
            resetColumnsForTable(m_right->panel());
        });
    }
}

void PfWindow::loadLeft()
{
    m_left->tabView()->restoreFromKey(prefs::LeftTabs, restoreAmount(UserDefaults::standard()));
}

void PfWindow::loadRight()
{
    m_right->tabView()->restoreFromKey(prefs::RightTabs, restoreAmount(UserDefaults::standard()));
}

void PfWindow::firstLaunch()
{
    // The left side comes last and then takes the focus, so a first command acts on the left
    // panel.
    loadRight();
    loadLeft();
    // The tabs' panels exist now: the left one starts with the focus.
    if (MyTableView *p = m_left->panel()) {
        p->setFocus(Qt::OtherFocusReason);
        m_focus.setCurrentPanel(p);
        updatePrompt();
    }
}

void PfWindow::saveDefaults()
{
    // The tabs go under the same keys that loadLeft() and loadRight() read, and the geometry under
    // the one restoreFrame() reads. Synchronizing comes last so that it covers all three.
    m_left->tabView()->saveToKey(prefs::LeftTabs);
    m_right->tabView()->saveToKey(prefs::RightTabs);
    UserDefaults::standard().setObject(windowkeys::FrameKey, saveGeometry());
    UserDefaults::standard().synchronize();
}

// False means that no saved frame was applied, because none is stored or Qt rejected the data, and
// the caller has to place the window.
bool PfWindow::restoreFrame()
{
    const UserDefaults &d = UserDefaults::standard();
    if (!d.contains(windowkeys::FrameKey))
        return false;
    if (!restoreGeometry(d.dataForKey(windowkeys::FrameKey)))
        return false;
    if (QScreen *s = screen())
        setGeometry(constrainFrameRect(geometry(), s->availableGeometry()));
    return true;
}

// ---- Appearance ------------------------------------------------------------

QWidget *PfWindow::workAreaView() const
{
    // The children include the layout, which the cast filters out. The rows' container, separate
    // windows and the fading warning are skipped, and the split view is the fallback.
    for (QObject *o : centralWidget()->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && !qobject_cast<KSGArrayView *>(w) && w->isWindow() == false && w != m_fadeOut)
            return w;
    }
    return m_splitView;
}

// The lower edge of the right side, counted from the top of the split view: a side at y 0 with
// height 540 gives 540.
int PfWindow::panelTop() const
{
    const QRect r = m_right->geometry();
    return int(r.y() + r.height());
}

void PfWindow::toggleDrivesView(bool show)
{
    m_left->setDriveButtonsCollapsed(!show);
    m_right->setDriveButtonsCollapsed(!show);
}

// Moves the frame vertically only and keeps its size. On a screen whose rows run from 0 to 1079, a
// top of -20 becomes 0 and a top of 1070 becomes 1049.
QRect PfWindow::constrainFrameRect(const QRect &frame, const QRect &available) const
{
    if (!m_shouldConstrainToScreen || available.isEmpty())
        return frame;
    QRect r = frame;
    // Keep the title bar reachable: the top edge inside the screen.
    if (r.top() < available.top())
        r.moveTop(available.top());
    if (r.top() > available.bottom() - 30)
        r.moveTop(available.bottom() - 30);
    return r;
}

// ---- Alerts and forwarded commands -----------------------------------------

void PfWindow::showAlert(const QString &title, const QString &message, const QString &button)
{
    // No standard buttons, so the caller's button is the only one. exec() returns once the user
    // has answered.
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    box.setInformativeText(message);
    box.addButton(button, QMessageBox::AcceptRole);
    widenAlert(box);
    box.exec();
}

void PfWindow::beep()
{
    QApplication::beep();
}

// Finds the action by object name anywhere below the menu bar. The first match decides: if it is
// disabled the result is false, and no further match is tried.
bool PfWindow::triggerMenuAction(const QString &name)
{
    QMenuBar *bar = menuBar();
    for (QAction *a : bar->findChildren<QAction *>(name)) {
        if (a->isEnabled()) {
            a->trigger();
            return true;
        }
        return false;
    }
    return false;
}

void PfWindow::select()
{
    triggerMenuAction(QStringLiteral("Select:"));
}

void PfWindow::open()
{
    triggerMenuAction(QStringLiteral("Open:"));
}

void PfWindow::deleteOrEject()
{
    triggerMenuAction(QStringLiteral("Delete:"));
}

void PfWindow::moveToTrash()
{
    triggerMenuAction(QStringLiteral("Delete:"));
}

void PfWindow::copyFromOutside(const QList<QByteArray> &paths, QObject *sender, QObject *receiver,
                               const QByteArray &destination)
{
    // Without a dispatcher the request is dropped. A sender or receiver that is not a file panel
    // reaches the dispatcher as null.
    if (CommandDispatch *d = CommandDispatch::sharedInstance())
        d->copyFromOutside(paths, qobject_cast<MyTableView *>(sender), qobject_cast<MyTableView *>(receiver), destination);
}

void PfWindow::moveFromOutside(const QList<QByteArray> &paths, QObject *sender, QObject *receiver,
                               const QByteArray &destination)
{
    if (CommandDispatch *d = CommandDispatch::sharedInstance())
        d->moveFromOutside(paths, qobject_cast<MyTableView *>(sender), qobject_cast<MyTableView *>(receiver), destination);
}

void PfWindow::linkFromOutside(const QList<QByteArray> &paths, QObject *sender, QObject *receiver,
                               const QByteArray &destination)
{
    if (CommandDispatch *d = CommandDispatch::sharedInstance())
        d->linkFromOutside(paths, qobject_cast<MyTableView *>(sender), qobject_cast<MyTableView *>(receiver), destination);
}

void PfWindow::duplicateFromOutside(const QList<QByteArray> &, QObject *, QObject *, const QByteArray &)
{
    // None of the arguments are passed on; the dispatcher decides by itself what to duplicate.
    if (CommandDispatch *d = CommandDispatch::sharedInstance())
        d->duplicateFromOutside();
}

int PfWindow::addFavourites(const QList<QByteArray> &paths, QObject *panel)
{
    CommandDispatch *d = CommandDispatch::sharedInstance();
    return d ? d->addFavourites(paths, TablePanel::of(panel)) : 0;
}

QWidget *PfWindow::menuForFiles()
{
    CommandMenus *menus = CommandMenus::shared();
    return menus ? menus->contextMenu() : nullptr;
}

QWidget *PfWindow::favoritesMenuFor(QObject *panel)
{
    auto *table = qobject_cast<MyTableView *>(panel);
    return table ? FavoritesClass::sharedLoad(table)->favoritesMenu(this) : nullptr;
}

// ---- Window events ---------------------------------------------------------

void PfWindow::closeEvent(QCloseEvent *event)
{
    // Only a window already marked as quitting really closes. Otherwise the event is refused, and
    // the window hides if another one is showing or asks for the application to quit. Whoever
    // answers quitRequested() must have m_quitting set before closing the window again.
    if (m_quitting) {
        event->accept();
        return;
    }
    event->ignore();
    if (otherWindowShown(this)) {
        hide();
        return;
    }
    Q_EMIT quitRequested();
}

bool PfWindow::otherWindowShown(const QWidget *except)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Tooltips, popups, the desktop and splash screens do not count. Hiding the main window
        // because of one of them would leave the user without a window.
        if (w != except && w->isVisible() && w->isWindow() && !w->windowFlags().testFlag(Qt::ToolTip) &&
            w->windowType() != Qt::Popup && w->windowType() != Qt::Desktop && w->windowType() != Qt::ToolTip &&
            w->windowType() != Qt::SplashScreen)
            return true;
    }
    return false;
}

bool PfWindow::performRefusedCommandKey(QKeyEvent *event)
{
    // The keypad flag is removed so that a key on the keypad matches the same shortcut as its twin
    // on the main block.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    CommandMenus *menus = CommandMenus::shared();
    if (!menus || event->key() == Qt::Key_unknown || event->key() == 0)
        return false;
    return menus->performRefusedKey(QKeySequence(QKeyCombination(mods, Qt::Key(event->key()))));
}

void PfWindow::keyPressEvent(QKeyEvent *event)
{
    // Key presses arrive here when the focused widget has not accepted them. One the menus handle
    // is accepted so that it goes no further.
    if (performRefusedCommandKey(event)) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void PfWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Qt sends ActivationChange both on gaining and on losing activation. The sides are told only
    // of a gain, while the toolbar checks its items both times.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        becomeKeyWindow();
    if (event->type() == QEvent::ActivationChange && m_toolbar)
        m_toolbar->validateWindowItems(isActiveWindow());
}

void PfWindow::becomeKeyWindow()
{
    m_left->becomeKeyWindow();
    m_right->becomeKeyWindow();
    UpdateTracker &tracker = UpdateTracker::sharedInstance();
    // Activation happens many times, but polling is started only if it is not already running.
    if (!tracker.isPolling())
        tracker.startPolling();
}

// ---- Command line (until the search field's command mode is in) ------------

void PfWindow::updatePrompt()
{
    if (!m_prompt)
        return;
    auto *p = qobject_cast<MyTableView *>(m_focus.activePanel());
    QString folder;
    if (p && p->panelMode() == MyTableView::LocalFolder) {
        const QByteArray raw = p->getRawPath();
        // Only the home folder itself becomes "~", compared as bytes; a folder below it shows its
        // own name. So the prompt reads "~ $" at home and "log $" in /var/log.
        folder = raw == QFile::encodeName(QDir::homePath()) ? QStringLiteral("~")
                                                            : fileNames::displayText(paths::lastComponent(raw));
        // The root has no last component to show, so it is written as a slash. A panel that is not
        // on a local folder skips this block and leaves just the dollar sign.
        if (folder.isEmpty())
            folder = QStringLiteral("/");
    }
    m_prompt->setText(folder + QStringLiteral(" $"));
}

} // namespace pf
