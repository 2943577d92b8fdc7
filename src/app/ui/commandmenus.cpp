#include "commandmenus.h"

#include "app/commanddispatch.h"
#include "app/commandvalidation.h"
#include "app/ui/browsepanel.h"
#include "panels/ui/colormenu.h"
#include "app/ui/connectserverdialog.h"
#include "app/ui/drivebuttonsbar.h"
#include "app/ui/drivesmenu.h"
#include "app/ui/extrasmenu.h"
#include "app/ui/openwithmenu.h"
#include "app/ui/pfwindow.h"
#include "base/notificationcenter.h"
#include "panels/fmextensions.h"
#include "panels/keys.h"
#include "panels/ui/mytableview.h"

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
    if (seq.count() != 1)
        return {};
    return QKeySequence(seq[0].key()).toString();
}
} // namespace

CommandMenus::CommandMenus(PfWindow *window)
    : QObject(window), m_window(window), m_commandWindow(std::make_unique<MainCommandWindow>(window)),
      m_dispatch(std::make_unique<CommandDispatch>(m_commandWindow.get(), VolumeService::gio()))
{
    g_shared = this;
    m_revalidate = new QTimer(this);
    m_revalidate->setSingleShot(true);
    m_revalidate->setInterval(0);
    connect(m_revalidate, &QTimer::timeout, this, &CommandMenus::revalidate);
    build();
    m_connect = [] { KSConnectServerDialog::sharedLoad()->makeKey(); };

    // The drives menu, the drive buttons and the drive-buttons bars.
    DrivesMenu *drives = DrivesMenu::sharedInstance();
    connect(m_dispatch.get(), &CommandDispatch::pinsChanged, drives, [drives] { drives->rebuild(); });
    QPointer<PfWindow> w = window;
    drives->setTarget([w](TaggedMenuItem *item, QWidget *sender) {
        if (!w || !item)
            return;
        for (BrowsePanel *side : {w->left(), w->right()})
            if (sender && (sender == side || side->isAncestorOf(sender)))
                openPlaceInSide(item->objTag(), side);
    });
    drives->rebuild();
    installDrives(window->left());
    installDrives(window->right());

    connect(qApp, &QApplication::focusChanged, this, [this] {
        if (m_window) {
            follow(m_window->left()->panel());
            follow(m_window->right()->panel());
        }
        scheduleRevalidation();
    });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &CommandMenus::scheduleRevalidation);
    for (BrowsePanel *side : {window->left(), window->right()}) {
        follow(side->panel());
        connect(side, &BrowsePanel::panelChanged, this, [this, side] {
            follow(side->panel());
            scheduleRevalidation();
        });
    }
    revalidate();
}

CommandMenus::~CommandMenus()
{
    if (g_shared == this)
        g_shared = nullptr;
}

CommandMenus *CommandMenus::shared()
{
    return g_shared;
}

QAction *CommandMenus::action(const QString &name) const
{
    for (QAction *a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QAction *CommandMenus::add(QMenu *menu, QAction *before, const QString &title, const QString &name,
                           const QKeySequence &key)
{
    auto *a = new QAction(title, menu);
    a->setObjectName(name);
    if (!key.isEmpty())
        a->setShortcut(key);
    menu->insertAction(before, a);
    m_actions << a;
    connect(a, &QAction::triggered, this, [this, a, name] {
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
    auto first = [](QMenu *m) { return m->actions().value(0); };

    // File: opening, operations, archives, servers; then the window's own items.
    QAction *at = first(file);
    add(file, at, tr("Open"), QStringLiteral("Open:"), QKeySequence(Qt::CTRL | Qt::Key_O));
    add(file, at, tr("Show Contents"), QStringLiteral("ShowContents:"));
    m_openWith = new OpenWithMenu(m_commandWindow.get(), file);
    m_openWith->menuAction()->setObjectName(QStringLiteral("OpenWith:"));
    file->insertMenu(at, m_openWith);
    file->insertSeparator(at);
    add(file, at, tr("View"), QStringLiteral("View:"), QKeySequence(Qt::Key_F3));
    add(file, at, tr("View as Data"), QStringLiteral("ViewAsData:"), QKeySequence(Qt::SHIFT | Qt::Key_F3));
    add(file, at, tr("Edit"), QStringLiteral("Edit:"), QKeySequence(Qt::Key_F4));
    file->insertSeparator(at);
    add(file, at, tr("Copy"), QStringLiteral("Copy:"), QKeySequence(Qt::Key_F5));
    add(file, at, tr("Move"), QStringLiteral("Move:"), QKeySequence(Qt::Key_F6));
    add(file, at, tr("Make Link"), QStringLiteral("Link:"));
    add(file, at, tr("Duplicate"), QStringLiteral("Duplicate:"), QKeySequence(Qt::CTRL | Qt::Key_D));
    add(file, at, tr("New…"), QStringLiteral("Create:"), QKeySequence(Qt::Key_F7));
    add(file, at, tr("Move to Trash"), QStringLiteral("Delete:"), QKeySequence(Qt::Key_F8));
    file->insertSeparator(at);
    add(file, at, tr("Get Info"), QStringLiteral("Rename:"), QKeySequence(Qt::CTRL | Qt::Key_I));
    add(file, at, tr("Rename with Mask…"), QStringLiteral("bulkRename:"), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    add(file, at, tr("Multi-Rename…"), QStringLiteral("multiRename:"), QKeySequence(Qt::CTRL | Qt::Key_M));
    m_colors = new ColorMenu([this](int number) { setColorForRow(number); }, file);
    file->insertMenu(at, m_colors);
    add(file, at, tr("Compress…"), QStringLiteral("Compress:"));
    add(file, at, tr("Decompress"), QStringLiteral("Decompress:"));
    file->insertSeparator(at);
    add(file, at, tr("Connect to Server…"), QStringLiteral("Connect:"), QKeySequence(Qt::CTRL | Qt::Key_K));
    file->insertSeparator(at);

    // Edit: the clipboard and selecting by name, before the preferences.
    at = first(edit);
    add(edit, at, tr("Copy"), QStringLiteral("CopyToClipboard:"), QKeySequence::Copy);
    add(edit, at, tr("Paste"), QStringLiteral("PasteFromClipboard:"), QKeySequence::Paste);
    edit->insertSeparator(at);
    add(edit, at, tr("Select…"), QStringLiteral("Select:"), QKeySequence(Qt::CTRL | Qt::Key_Equal));
    add(edit, at, tr("Deselect…"), QStringLiteral("Deselect:"), QKeySequence(Qt::CTRL | Qt::Key_Minus));
    edit->insertSeparator(at);

    view->addSeparator();
    add(view, nullptr, tr("Reload"), QStringLiteral("Reload:"), QKeySequence(Qt::CTRL | Qt::Key_R));

    at = first(go);
    add(go, at, tr("Back"), QStringLiteral("GoBack:"), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    add(go, at, tr("Forward"), QStringLiteral("GoForward:"), QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    go->insertSeparator(at);
    add(go, at, tr("Home"), QStringLiteral("GoHome:"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    add(go, at, tr("Applications"), QStringLiteral("GoApps:"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    add(go, at, tr("Computer"), QStringLiteral("GoComp:"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    add(go, at, tr("Favorites"), QStringLiteral("GoFavs:"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    go->insertSeparator(at);
    add(go, at, tr("Show This Folder in the Other Panel"), QStringLiteral("DuplicatePanel:"));
    go->insertSeparator(at);

    m_extras = new ExtasMenu(
        [this](const QString &title, const QString &path) {
            m_dispatch->perform(QStringLiteral("LaunchPlugIn:"), QStringList{title, path});
        },
        [](const QString &id) {
            if (PluginLauncher *host = CommandServices::pluginLauncher())
                host->launchPlugIn(id);
        },
        bar);
    bar->insertMenu(help ? help->menuAction() : nullptr, m_extras);

    // The panels' context menu shares the main menu's items.
    m_context = new QMenu(m_window);
    m_context->setObjectName(QStringLiteral("ContextMenu"));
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

    for (QMenu *m : {file, edit, view, go, m_context})
        connect(m, &QMenu::aboutToShow, this, &CommandMenus::revalidate);
}

void CommandMenus::follow(MyTableView *panel)
{
    if (!panel || panel->property("pfCommandsFollow").toBool())
        return;
    panel->setProperty("pfCommandsFollow", true);
    connect(panel, &MyTableView::statusTextChanged, this, &CommandMenus::scheduleRevalidation);
    connect(panel, &MyTableView::locationChanged, this, &CommandMenus::scheduleRevalidation);
    connect(panel, &MyTableView::listingFinished, this, &CommandMenus::scheduleRevalidation);
}

void CommandMenus::scheduleRevalidation()
{
    if (!m_revalidate->isActive())
        m_revalidate->start();
}

void CommandMenus::revalidate()
{
    const CommandState s = m_dispatch->state();
    for (QAction *a : std::as_const(m_actions)) {
        const MenuValidation v = validateMenuItem(a->objectName(), keyEquivalentOf(a), s);
        a->setEnabled(v.enabled);
        if (!v.title.isEmpty() && a->text() != v.title)
            a->setText(v.title);
    }
    const bool labels = s.hasCurrent && s.currentMode == PanelInterface::LocalFolder && !s.selectionEmpty;
    if (m_colors)
        m_colors->menuAction()->setEnabled(labels);
    if (m_openWith)
        m_openWith->menuAction()->setEnabled(s.hasCurrent && s.hasCursorRow);
}

void CommandMenus::setColorForRow(int number)
{
    CommandPanel *c = m_commandWindow->currentPanel();
    if (!c || c->panelMode() != PanelInterface::LocalFolder)
        return;
    for (const QString &path : c->getSelectedPaths()) {
        const Result<void> r = setColor(number, path);
        if (!r)
            qCInfo(lcMenus) << "cannot label" << path << r.error().message;
        NotificationCenter::defaultCenter().post(keys::PanefluxReloadItem, path);
    }
}

} // namespace pf
