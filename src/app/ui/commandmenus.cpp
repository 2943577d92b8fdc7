/*
 * Fills the main window's menus with commands and keeps them enabled or greyed to match the
 * current state. The constructor calls build(), which puts the actions in two lists: m_actions,
 * judged by validateMenuItem(), and m_panelActions, judged by the focused panel and run on it.
 * Changes of focus, of the clipboard or in a followed panel go through scheduleRevalidation() and
 * end in one pass of revalidate(), while opening one of the filled menus calls it directly.
 */
#include "commandmenus.h"

#include "base/filenames.h"

#include "app/commanddispatch.h"
#include "app/commandtable.h"
#include "app/commandvalidation.h"
#include "app/ui/browsepanel.h"
#include "panels/ui/colormenu.h"
#include "app/ui/connectserverdialog.h"
#include "app/ui/drivebuttonsbar.h"
#include "app/ui/drivesmenu.h"
#include "app/ui/extrasmenu.h"
#include "app/ui/openwithmenu.h"
#include "app/ui/pfwindow.h"
#include "app/ui/pftoolbar.h"
#include "base/notificationcenter.h"
#include "panels/fmextensions.h"
#include "panels/keys.h"
#include "panels/ui/mytableview.h"
#include "panels/ui/panelcommandsui.h"
#include "panels/ui/placelocatormenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace pf {

Q_LOGGING_CATEGORY(lcMenus, "pf.app.commands")

namespace {
CommandMenus *g_shared = nullptr;

// The key of a one-key shortcut without its modifiers ("{" for Ctrl+{).
QString keyEquivalentOf(const QAction *a)
{
    const QKeySequence seq = a->shortcut();
    // No shortcut and a sequence of several strokes both give an empty string, as neither has one
    // key to name.
    if (seq.count() != 1)
        return {};
    return QKeySequence(seq[0].key()).toString();
}
} // namespace

// The command window is declared before the dispatcher, so it is built first and destroyed last;
// the raw pointer handed to the dispatcher stays valid for the dispatcher's whole life.
CommandMenus::CommandMenus(PfWindow *window)
    : QObject(window), m_window(window), m_windowObject(window), m_commandWindow(std::make_unique<MainCommandWindow>(window)),
      m_dispatch(std::make_unique<CommandDispatch>(m_commandWindow.get(), VolumeService::gio()))
{
    g_shared = this;
    m_revalidate = new QTimer(this);
    m_revalidate->setSingleShot(true);
    // A zero interval fires once control is back in the event loop, after the signals of the
    // current step have been delivered.
    m_revalidate->setInterval(0);
    connect(m_revalidate, &QTimer::timeout, this, &CommandMenus::revalidate);
    build();
    m_connect = [] { KSConnectServerDialog::sharedLoad()->makeKey(); };

    // The drives menu, the drive buttons and the drive-buttons bars.
    DrivesMenu *drives = DrivesMenu::sharedInstance();
    connect(m_dispatch.get(), &CommandDispatch::pinsChanged, drives, [drives] { drives->rebuild(); });
    // The target is stored in a shared menu that is not tied to this window's life, so it holds a
    // guarded pointer and does nothing once the window is gone.
    QPointer<PfWindow> w = window;
    drives->setTarget([w](TaggedMenuItem *item, QWidget *sender) {
        if (!w || !item)
            return;
        // The place opens in the side that is the sender or contains it; with no sender, or one
        // outside both sides, nothing opens.
        for (BrowsePanel *side : {w->left(), w->right()})
            if (sender && (sender == side || side->isAncestorOf(sender)))
                openPlaceInSide(item->objTag(), side);
    });
    drives->rebuild();
    installDrives(window->left());
    installDrives(window->right());

    connect(qApp, &QApplication::focusChanged, this, [this] {
        // The focus also moves while the window is destroyed (its widget
        // part hides it): then it is no PfWindow any more, and its sides
        // are not asked for.
        if (PfWindow *w = qobject_cast<PfWindow *>(m_windowObject.data())) {
            follow(w->left()->panel());
            follow(w->right()->panel());
        }
        scheduleRevalidation();
    });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &CommandMenus::scheduleRevalidation);
    for (BrowsePanel *side : {window->left(), window->right()}) {
        follow(side->panel());
        connect(side, &BrowsePanel::panelChanged, this, [this, side] {
            // The side may now show a panel that has never been followed, whose signals would
            // otherwise not reach the menus.
            follow(side->panel());
            scheduleRevalidation();
        });
    }
    revalidate();
}

CommandMenus::~CommandMenus()
{
    // A later instance takes over g_shared, so an earlier one must not clear it when it goes.
    if (g_shared == this)
        g_shared = nullptr;
}

CommandMenus *CommandMenus::shared()
{
    return g_shared;
}

QAction *CommandMenus::action(const QString &name) const
{
    // The first match wins, and the dispatcher's actions are searched before the panel's own.
    for (const QList<QAction *> *list : {&m_actions, &m_panelActions})
        for (QAction *a : *list)
            if (a->objectName() == name)
                return a;
    return nullptr;
}

QAction *CommandMenus::add(QMenu *menu, QAction *before, const QString &name)
{
    // Title and key come from the command table.
    const CommandEntry *e = CommandTable::find(name);
    // A name missing from the table still gets an item, with the name itself as its title and no
    // shortcut.
    auto *a = new QAction(e ? CommandTable::title(*e) : name, menu);
    a->setObjectName(name);
    // A standard key goes before the entry's own key, so the platform's binding is used where the
    // table names one.
    if (e && e->standardKey != QKeySequence::UnknownKey)
        a->setShortcut(QKeySequence(e->standardKey));
    else if (e && !e->key.isEmpty())
        a->setShortcut(e->key);
    menu->insertAction(before, a);
    m_actions << a;
    connect(a, &QAction::triggered, this, [this, a, name] {
        // Connect: is run by a replaceable callback and not by perform(), so its rule is asked
        // here. When it is refused, nothing happens and no beep sounds.
        if (name == QLatin1String("Connect:")) {
            if (m_dispatch->validate(name).enabled && m_connect)
                m_connect();
            return;
        }
        if (!m_dispatch->perform(name, {}, keyEquivalentOf(a)))
            QApplication::beep();
    });
    return a;
}

QAction *CommandMenus::addPanelCommand(QMenu *menu, QAction *before, const QString &title, const QString &name,
                                       const QKeySequence &key, std::function<void(MyTableView &)> run)
{
    auto *a = new QAction(title, menu);
    a->setObjectName(name);
    if (!key.isEmpty())
        a->setShortcut(key);
    menu->insertAction(before, a);
    m_panelActions << a;
    connect(a, &QAction::triggered, this, [this, name, run = std::move(run)] {
        // The panel is looked up when the action fires, not when it is made, so the command
        // reaches whichever panel is current then. Its rule is asked again because the greying may
        // lag behind.
        MyTableView *panel = m_window ? m_window->currentPanel() : nullptr;
        if (panel && panel->validateAction(name))
            run(*panel);
        else
            QApplication::beep();
    });
    return a;
}

// Finds the menus by object name. If one of the four needed menus is missing, it returns before
// adding anything, and the submenu pointers stay null; revalidate() checks them for that reason.
// The help menu is optional.
void CommandMenus::build()
{
    QMenuBar *bar = m_window->menuBar();
    auto menuNamed = [bar](const QString &name) { return bar->findChild<QMenu *>(name); };
    QMenu *file = menuNamed(QStringLiteral("FileMenu"));
    QMenu *edit = menuNamed(QStringLiteral("EditMenu"));
    QMenu *view = menuNamed(QStringLiteral("ViewMenu"));
    QMenu *go = menuNamed(QStringLiteral("GoMenu"));
    QMenu *help = menuNamed(QStringLiteral("HelpMenu"));
    if (!file || !edit || !view || !go) {
        qCWarning(lcMenus) << "the main menu lacks a menu for the commands";
        return;
    }
    // value(0) gives null for an empty menu, and inserting before null appends, so an empty menu
    // needs no special case.
    auto first = [](QMenu *m) { return m->actions().value(0); };

    // File: opening, operations, archives, servers; then the window's own items.
    QAction *at = first(file);
    add(file, at, QStringLiteral("Open:"));
    add(file, at, QStringLiteral("ShowContents:"));
    m_openWith = new OpenWithMenu(m_commandWindow.get(), file);
    m_openWith->menuAction()->setObjectName(QStringLiteral("OpenWith:"));
    file->insertMenu(at, m_openWith);
    file->insertSeparator(at);
    add(file, at, QStringLiteral("View:"));
    add(file, at, QStringLiteral("ViewAsData:"));
    add(file, at, QStringLiteral("Edit:"));
    file->insertSeparator(at);
    add(file, at, QStringLiteral("Copy:"));
    add(file, at, QStringLiteral("Move:"));
    add(file, at, QStringLiteral("Link:"));
    add(file, at, QStringLiteral("Duplicate:"));
    add(file, at, QStringLiteral("Create:"));
    addPanelCommand(file, at, tr("New Folder"), QStringLiteral("makeNewFolder:"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
                    [](MyTableView &p) { PanelCommandsUi::makeNewFolder(p); });
    addPanelCommand(file, at, tr("New File"), QStringLiteral("makeNewFile:"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N),
                    [](MyTableView &p) { PanelCommandsUi::makeNewFile(p); });
    add(file, at, QStringLiteral("Delete:"));
    file->insertSeparator(at);
    add(file, at, QStringLiteral("Rename:"));
    add(file, at, QStringLiteral("bulkRename:"));
    add(file, at, QStringLiteral("multiRename:"));
    m_colors = new ColorMenu([this](int number) { setColorForRow(number); }, file);
    file->insertMenu(at, m_colors);
    add(file, at, QStringLiteral("Compress:"));
    add(file, at, QStringLiteral("Decompress:"));
    file->insertSeparator(at);
    add(file, at, QStringLiteral("Connect:"));
    file->insertSeparator(at);

    // Edit: the clipboard and selecting by name, before the preferences.
    at = first(edit);
    add(edit, at, QStringLiteral("CopyToClipboard:"));
    add(edit, at, QStringLiteral("PasteFromClipboard:"));
    edit->insertSeparator(at);
    add(edit, at, QStringLiteral("Select:"));
    add(edit, at, QStringLiteral("Deselect:"));
    addPanelCommand(edit, at, tr("Compare Directories"), QStringLiteral("compareDirectories:"), {},
                    [this](MyTableView &p) {
                        // The opposite side may have no file panel to compare with; then the
                        // command beeps.
                        if (auto *other = qobject_cast<MyTableView *>(m_window->oppositePanel(&p)))
                            PanelCommandsUi::compareDirectories(p, *other);
                        else
                            QApplication::beep();
                    });
    edit->insertSeparator(at);

    view->addSeparator();
    add(view, nullptr, QStringLiteral("Reload:"));

    at = first(go);
    add(go, at, QStringLiteral("GoBack:"));
    add(go, at, QStringLiteral("GoForward:"));
    go->insertSeparator(at);
    add(go, at, QStringLiteral("GoHome:"));
    add(go, at, QStringLiteral("GoApps:"));
    add(go, at, QStringLiteral("GoComp:"));
    add(go, at, QStringLiteral("GoFavs:"));
    // The folder last visited on each volume, as the focused panel remembers them.
    m_places = new QMenu(tr("Recent Places"), go);
    m_places->setObjectName(QStringLiteral("RecentPlacesMenu"));
    go->insertMenu(at, m_places);
    // The list is borrowed from the panel each time the submenu opens. addActions() takes no
    // ownership, so the next clear() removes the panel's actions from this menu without deleting
    // them.
    connect(m_places, &QMenu::aboutToShow, this, [this] {
        m_places->clear();
        MyTableView *panel = m_window ? m_window->currentPanel() : nullptr;
        if (!panel || !panel->drivesHistoryMenu())
            return;
        panel->drivesHistoryMenu()->update();
        m_places->addActions(panel->drivesHistoryMenu()->actions());
    });
    go->insertSeparator(at);
    add(go, at, QStringLiteral("DuplicatePanel:"));
    go->insertSeparator(at);

    m_extras = new ExtasMenu(
        [this](const QString &title, const QString &path) {
            m_dispatch->perform(QStringLiteral("LaunchPlugIn:"), QStringList{title, path});
        },
        [](const QString &id) {
            if (PluginLauncher *host = CommandServices::pluginLauncher())
                host->launchPlugIn(id);
        },
        [this](const QByteArray &folder) { m_dispatch->perform(QStringLiteral("LaunchScriptPlugIn:"), folder); }, bar);
    // Without a help menu the anchor is null and the Extras menu goes to the end of the bar.
    bar->insertMenu(help ? help->menuAction() : nullptr, m_extras);

    // The panels' context menu shares the main menu's items.
    m_context = new QMenu(m_window);
    m_context->setObjectName(QStringLiteral("ContextMenu"));
    // An empty name stands for a separator. The others are looked up among the actions made above,
    // so this loop has to come after them, and a name that is not found is left out. Because the
    // same action objects are used, enabling or retitling one shows in both menus.
    for (const char *name : {"Open:", "", "View:", "Edit:", "", "Copy:", "Move:", "Duplicate:", "Delete:", "",
                             "Rename:", "bulkRename:", "multiRename:", "", "Compress:", "CopyToClipboard:"}) {
        if (!*name) {
            m_context->addSeparator();
            continue;
        }
        if (QAction *a = action(QLatin1String(name)))
            m_context->addAction(a);
        if (qstrcmp(name, "Open:") == 0)
            m_context->addMenu(m_openWith);
        if (qstrcmp(name, "Rename:") == 0)
            m_context->addMenu(m_colors);
    }

    // An opening menu must be right before it is drawn, so it does not wait for the timer.
    for (QMenu *m : {file, edit, view, go, m_context})
        connect(m, &QMenu::aboutToShow, this, &CommandMenus::revalidate);
}

void CommandMenus::follow(MyTableView *panel)
{
    // The mark on the panel keeps the connections single: follow() is called at every change of
    // focus, and without it each call would add another set.
    if (!panel || panel->property("pfCommandsFollow").toBool())
        return;
    panel->setProperty("pfCommandsFollow", true);
    connect(panel, &MyTableView::statusTextChanged, this, &CommandMenus::scheduleRevalidation);
    connect(panel, &MyTableView::locationChanged, this, &CommandMenus::scheduleRevalidation);
    connect(panel, &MyTableView::listingFinished, this, &CommandMenus::scheduleRevalidation);
}

void CommandMenus::scheduleRevalidation()
{
    // A pass that is already pending covers this request too: ten signals in a row start the timer
    // once and cost one revalidation.
    if (!m_revalidate->isActive())
        m_revalidate->start();
}

void CommandMenus::revalidate()
{
    // One snapshot serves all the dispatcher's actions, so they are judged against the same state.
    const CommandState s = m_dispatch->state();
    for (QAction *a : std::as_const(m_actions)) {
        const MenuValidation v = validateMenuItem(a->objectName(), keyEquivalentOf(a), s);
        a->setEnabled(v.enabled);
        // An empty title from the rule means that the item keeps the text it has.
        if (!v.title.isEmpty() && a->text() != v.title)
            a->setText(v.title);
    }
    // Labels need a selection in a local folder; setColorForRow() checks the folder mode again
    // before it writes.
    const bool labels = s.hasCurrent && s.currentMode == PanelInterface::LocalFolder && !s.selectionEmpty;
    if (m_colors)
        m_colors->menuAction()->setEnabled(labels);
    if (m_openWith)
        m_openWith->menuAction()->setEnabled(s.hasCurrent && s.hasCursorRow);
    if (m_window && m_window->toolbar())
        m_window->toolbar()->setHistorySegments(s.hasCurrent && s.hasBacks, s.hasCurrent && s.hasForwards);
    MyTableView *panel = m_window ? m_window->currentPanel() : nullptr;
    for (QAction *a : std::as_const(m_panelActions)) {
        bool on = panel && panel->validateAction(a->objectName());
        // For this command the panel's answer is replaced, because the rule also depends on the
        // other side: the current panel must show a local folder and the opposite one must be a
        // file panel.
        if (a->objectName() == QLatin1String("compareDirectories:"))
            on = panel && panel->panelMode() == PanelInterface::LocalFolder
                && qobject_cast<MyTableView *>(m_window->oppositePanel(panel));
        a->setEnabled(on);
    }
}

bool CommandMenus::performRefusedKey(const QKeySequence &key)
{
    if (key.isEmpty())
        return false;
    // Only greyed actions are considered, as an enabled one gets its key through its own shortcut.
    // The panel commands are not searched, so their keys are answered with false.
    for (QAction *a : std::as_const(m_actions)) {
        if (a->isEnabled() || !a->shortcuts().contains(key))
            continue;
        const QString name = a->objectName();
        // Connect: does not run through perform(), so its key is reported as not handled.
        if (name == QLatin1String("Connect:"))
            return false;
        // The rule is asked again: a command enabled since the last
        // revalidation runs, one still refused says why.
        if (!m_dispatch->perform(name, {}, keyEquivalentOf(a)))
            QApplication::beep();
        // The key counts as used even when the command was refused, so the caller need not look
        // further.
        return true;
    }
    return false;
}

void CommandMenus::setColorForRow(int number)
{
    CommandPanel *c = m_commandWindow->currentPanel();
    if (!c || c->panelMode() != PanelInterface::LocalFolder)
        return;
    // A path that cannot be labelled is logged and the rest still go on. The reload notice is
    // posted for it as well, so its row is refreshed whatever the result.
    for (const QByteArray &path : c->getSelectedRawPaths()) {
        const Result<void> r = setColor(number, path);
        if (!r)
            qCInfo(lcMenus) << "cannot label" << fileNames::displayText(path) << r.error().message;
        NotificationCenter::defaultCenter().post(keys::PanefluxReloadItem, path);
    }
}

} // namespace pf
