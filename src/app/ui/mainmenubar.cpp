/*
 * Builds the window's menu bar once, from the constructor, and wires its items to their commands.
 * Window commands go to PfWindow, Quit and Preferences to the callbacks handed in, About to the
 * controller, and three View items flip stored settings right here. The menus and items get object
 * names through which menu() and action() find them later, so a lookup depends on these exact
 * strings.
 */
#include "mainmenubar.h"

#include "app/commandtable.h"

#include "app/appcontroller.h"
#include "app/quitlock.h"
#include "app/ui/pfsplitview.h"
#include "app/ui/pfwindow.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "panels/keys.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

namespace pf {

// As a child of the window this object is deleted with it. build() uses the window's menu bar and
// split view at once, so both must be ready before this is constructed; the controller may be
// null.
MainMenuBar::MainMenuBar(PfWindow *window, AppController *controller, std::function<void()> quit,
                         std::function<void()> preferences)
    : QObject(window), m_window(window), m_controller(controller), m_quit(std::move(quit)),
      m_preferences(std::move(preferences))
{
    build();
}

QMenuBar *MainMenuBar::menuBar() const
{
    return m_window->menuBar();
}

QAction *MainMenuBar::action(const QString &name) const
{
    // The search goes down through the submenus, and an unknown name gives null.
    return menuBar()->findChild<QAction *>(name);
}

QMenu *MainMenuBar::menu(const QString &name) const
{
    return menuBar()->findChild<QMenu *>(name);
}

QAction *MainMenuBar::add(QMenu *menu, const QString &title, const QString &name, const QKeySequence &key)
{
    QAction *a = menu->addAction(title);
    a->setObjectName(name);
    if (!key.isEmpty())
        a->setShortcut(key);
    return a;
}

namespace {
// Flips a stored YES/NO (missing: `missing`) and posts its notification.
void toggleSetting(const QString &key, bool missing, const QString &notification, QAction *item)
{
    // A missing key with a default of false counts as off, so the first click stores true. The
    // value is stored before the notification goes out, so an observer that reads the setting then
    // finds the new one.
    UserDefaults &d = UserDefaults::standard();
    const bool on = !d.boolForKey(key, missing);
    d.setBool(key, on);
    // Qt has already flipped a checkable item when triggered arrives; this sets the mark from the
    // stored value instead, so the two agree. setChecked() does not send triggered, so the handler
    // is not run a second time.
    item->setChecked(on);
    NotificationCenter::defaultCenter().post(notification, on);
}

// The same flip for a Pref, which needs no key or default from the caller; no notification is
// posted here.
void toggleSetting(const Pref<bool> &pref, QAction *item)
{
    const bool on = !pref.value();
    item->setChecked(on);
    pref.set(on);
}
} // namespace

void MainMenuBar::build()
{
    QMenuBar *bar = m_window->menuBar();
    PfWindow *w = m_window;

    QMenu *file = bar->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    QAction *closeTab = add(file, tr("Close Tab"), QStringLiteral("closeTab:"), QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(closeTab, &QAction::triggered, w, &PfWindow::closeTab);
    file->addSeparator();
    // Ctrl+Q itself: some platform themes map no key to the standard Quit.
    QAction *quit = add(file, tr("Quit Paneflux"), QStringLiteral("terminate:"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // On macOS Qt uses the role to move the item to the application menu; the same holds for
    // Preferences and About below.
    quit->setMenuRole(QAction::QuitRole);
    // The signal tells only of changes, so the present state is read once first.
    quit->setEnabled(QuitLock::shared().isQuitEnabled());
    connect(&QuitLock::shared(), &QuitLock::quitEnabledChanged, quit, &QAction::setEnabled);
    connect(quit, &QAction::triggered, this, [this] {
        if (m_quit)
            m_quit();
    });

    QMenu *edit = bar->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    QAction *prefs = add(edit, tr("Preferences…"), QStringLiteral("Perferences:"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    prefs->setMenuRole(QAction::PreferencesRole);
    connect(prefs, &QAction::triggered, this, [this] {
        if (m_preferences)
            m_preferences();
    });

    QMenu *view = bar->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("ViewMenu"));
    QAction *cmd = add(view, tr("Command Line"), QStringLiteral("toggleCommanline:"));
    QAction *buttons = add(view, tr("Button Bar"), QStringLiteral("toggleButtons:"));
    QAction *drives = add(view, tr("Drive Buttons"), QStringLiteral("toggleDrivesButtons:"));
    for (QAction *a : {cmd, buttons, drives})
        a->setCheckable(true);
    connect(cmd, &QAction::triggered, w, [w, cmd] { w->splitView()->toggleCommanline(cmd); });
    connect(buttons, &QAction::triggered, w, [w, buttons] { w->splitView()->toggleButtons(buttons); });
    connect(drives, &QAction::triggered, w, [w, drives] { w->splitView()->toggleDrivesButtons(drives); });
    w->splitView()->setMenuItems(cmd, buttons, drives);
    view->addSeparator();

    QAction *hidden = add(view, tr("Hidden Items"), QStringLiteral("ShowHidden:"), QKeySequence(Qt::CTRL | Qt::Key_H));
    QAction *date = add(view, tr("Date Column"), QStringLiteral("ShowDate:"));
    QAction *kind = add(view, tr("Kind Column"), QStringLiteral("ShowKind:"));
    for (QAction *a : {hidden, date, kind})
        a->setCheckable(true);
    connect(hidden, &QAction::triggered, this, [hidden] {
        toggleSetting(keys::PanefluxVisualisationMode, false, keys::PanefluxVisualisationChanged, hidden);
    });
    connect(date, &QAction::triggered, this, [date] {
        toggleSetting(prefs::ShowsDate, date);
    });
    connect(kind, &QAction::triggered, this, [kind] {
        toggleSetting(prefs::ShowsKind, kind);
    });
    view->addSeparator();

    QMenu *sort = view->addMenu(tr("Sorting"));
    sort->setObjectName(QStringLiteral("SortMenu"));
    // A QActionGroup is exclusive by default, so checking one sorting unchecks the others.
    auto *sortGroup = new QActionGroup(sort);
    const QString sortTitles[] = {tr("Folders First, by Name"), tr("Folders First"), tr("Folders and Files Mixed")};
    for (int tag = 0; tag < 3; ++tag) {
        QAction *a = add(sort, sortTitles[tag], QStringLiteral("setSortingMode:%1").arg(tag));
        a->setData(tag);
        a->setCheckable(true);
        sortGroup->addAction(a);
        // The tag is captured by value, as the loop variable is gone when the item is clicked; the
        // same goes for the two loops below.
        connect(a, &QAction::triggered, w, [w, tag] { w->setSortingMode(tag); });
    }
    w->setSortMenu(sort);
    // Comes last, when the items exist and the window has been given the menu.
    w->updateSortingMenu();

    QMenu *fonts = view->addMenu(tr("Font Size"));
    fonts->setObjectName(QStringLiteral("FontSizeMenu"));
    for (int tag = 0; tag <= 6; ++tag) {
        // The window gets the tag, not the size: tag 2 is titled 12 Points and calls
        // setFontSize(2). The titles run from 10 to 16.
        QAction *a = add(fonts, tr("%1 Points").arg(tag + 10), QStringLiteral("setFontSize:%1").arg(tag));
        a->setData(tag);
        connect(a, &QAction::triggered, w, [w, tag] { w->setFontSize(tag); });
    }
    QMenu *icons = view->addMenu(tr("Icon Size"));
    icons->setObjectName(QStringLiteral("IconSizeMenu"));
    const QString iconTitles[] = {tr("Small"), tr("Medium"), tr("Large")};
    for (int tag = 0; tag < 3; ++tag) {
        // The tag is also the index into iconTitles, so reordering the titles would change what
        // each item sets.
        QAction *a = add(icons, iconTitles[tag], QStringLiteral("setIconSize:%1").arg(tag));
        a->setData(tag);
        connect(a, &QAction::triggered, w, [w, tag] { w->setIconSize(tag); });
    }

    QMenu *go = bar->addMenu(tr("&Go"));
    go->setObjectName(QStringLiteral("GoMenu"));
    QAction *goTo = add(go, tr("Go to Folder…"), QStringLiteral("goToFolder:"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    connect(goTo, &QAction::triggered, w, [w] { w->goToFolder(); });
    // The menu form of the toolbar's Search item: the search window on the
    // current panel's folder (brought to the front while it searches).
    QAction *search = add(go, tr("Search…"), QStringLiteral("startSearchWindow:"), QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(search, &QAction::triggered, w, &PfWindow::startSearchWindow);
    // Title, name and key of this item come from the command table, which must therefore hold an
    // entry of this name.
    const CommandEntry *t = CommandTable::find(QStringLiteral("ShowTerminal:"));
    QAction *terminal = add(go, CommandTable::title(*t), t->action, t->key);
    connect(terminal, &QAction::triggered, w, [w] { w->showTerminal(); });
    go->addSeparator();
    QAction *next = add(go, tr("Next Tab"), QStringLiteral("viewNextTab:"), QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    QAction *prev = add(go, tr("Previous Tab"), QStringLiteral("viewPrevTab:"), QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    connect(next, &QAction::triggered, w, &PfWindow::viewNextTab);
    connect(prev, &QAction::triggered, w, &PfWindow::viewPrevTab);
    go->addSeparator();
    QAction *swapL = add(go, tr("Show Right Folder on the Left"), QStringLiteral("swapLeft:"));
    QAction *swapR = add(go, tr("Show Left Folder on the Right"), QStringLiteral("swapRight:"));
    connect(swapL, &QAction::triggered, w, &PfWindow::swapLeft);
    connect(swapR, &QAction::triggered, w, &PfWindow::swapRight);
    go->addSeparator();
    QAction *finder = add(go, tr("Show in File Manager"), QStringLiteral("showInFinder:"));
    connect(finder, &QAction::triggered, w, &PfWindow::showInFinder);
    // Asked anew each time the Go menu is about to open; between two openings the item keeps the
    // last answer.
    connect(go, &QMenu::aboutToShow, finder, [w, finder] { finder->setEnabled(w->canShowInFinder()); });

    QMenu *help = bar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    QAction *about = add(help, tr("About Paneflux"), QStringLiteral("orderFrontStandardAboutPanel:"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] {
        // The item exists without a controller too, but then does nothing.
        if (m_controller)
            m_controller->orderFrontStandardAboutPanel();
    });
    // The item is disabled while the last status sent was true. With the item itself as the
    // context, the connection ends when it is deleted.
    if (m_controller)
        connect(m_controller, &AppController::aboutStatusChanged, about, [about](bool on) { about->setEnabled(!on); });
}

} // namespace pf
