#include "appcontroller.h"

#include "app/commanddispatch.h"
#include "app/pinnedfolders.h"
#include "app/quitlock.h"
#include "app/searchhistory.h"
#include "app/windowkeys.h"
#include "base/mainthread.h"
#include "base/notificationcenter.h"
#include "panels/volumewatcher.h"
#include "base/privatedir.h"
#include "base/userdefaults.h"
#include "operations/dynamicoperation.h"
#include "panels/keys.h"
#include "panels/panelservices.h"
#include "panels/savedtabs.h"
#include "services/favourites.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThreadPool>

namespace pf {

Q_LOGGING_CATEGORY(lcApp, "pf.app")

namespace {
AppController *g_shared = nullptr;
bool g_aboutIsOn = false;

// The remote-listing cache from the last run. A link in its place is
// removed as a link, never followed.
void removeListingCache()
{
    const Result<QString> dir = privateTempDir();
    if (!dir)
        return;
    const QString cache = dir.value() + QLatin1Char('/') + windowkeys::ListingCacheFolder;
    const QFileInfo info(cache);
    if (info.isSymLink() || info.isFile())
        QFile::remove(cache);
    else if (info.isDir())
        QDir(cache).removeRecursively();
}
} // namespace

AppController::AppController(AppShell *shell, QObject *parent) : QObject(parent), m_shell(shell)
{
    g_shared = this;
}

AppController::~AppController()
{
    if (g_shared == this)
        g_shared = nullptr;
}

AppController *AppController::sharedInstance()
{
    return g_shared;
}

void AppController::setViewMenuItems(QAction *shDate, QAction *shHid, QAction *shKind, QAction *shCmdline)
{
    m_shDate = shDate;
    m_shHid = shHid;
    m_shKind = shKind;
    m_shCmdline = shCmdline;
}

void AppController::awakeFromNib()
{
    const UserDefaults &d = UserDefaults::standard();

    // The quit lock and the About flag start clear with the application.
    g_aboutIsOn = false;
    QuitLock::shared().reset();
    QuitLock::shared().observe(NotificationCenter::defaultCenter());

    if (m_shell)
        m_shell->createPreferences();

    // The key holds the hidden state: 0 or missing means shown.
    if (m_shCmdline) {
        m_shCmdline->setChecked(false);
        if (d.integerForKey(windowkeys::PanefluxShowsCommandLine, 0) == 0)
            m_shCmdline->setChecked(true);
    }
    if (m_shHid && d.boolForKey(keys::PanefluxVisualisationMode, false))
        m_shHid->setChecked(true);

    const std::optional<bool> kind = prefs::ShowsKind.stored(d);
    if (!kind) {
        if (m_shKind)
            m_shKind->setChecked(true);
    } else if (!*kind) {
        if (m_shell)
            m_shell->removeKindColumns();
    }

    m_favourites = readPins(d);
    if (CommandDispatch *commands = CommandDispatch::sharedInstance())
        commands->pins().load(d);
}

QList<QByteArray> AppController::favourites() const
{
    if (CommandDispatch *commands = CommandDispatch::sharedInstance())
        return commands->pins().paths();
    return m_favourites;
}

void AppController::applicationWillFinishLaunching()
{
    if (!m_shell)
        return;
    m_shell->loadKeys();
    m_shell->loadDefaults();
    m_shell->orderFront();
    m_shell->firstLaunch();
}

void AppController::postColumnSetting(const Pref<bool> &column, QAction *item)
{
    const bool shown = column.value();
    NotificationCenter::defaultCenter().post(column.notification(), shown);
    if (shown && item)
        item->setChecked(true);
}

void AppController::announceSettingsNotices()
{
    if (m_settingsNoticed)
        return;
    m_settingsNoticed = true;
    UserDefaults &d = UserDefaults::standard();
    QStringList leftOut;
    readPins(d, &leftOut);
    leftOut << Favourites::refusedTexts(d);
    for (const QString &key : {prefs::LeftTabs, prefs::RightTabs})
        leftOut << refusedTabTexts(d.objectForKey(key), key);
    leftOut << searchHistory::refusedTexts(d);
    const QList<UserDefaults::SetAside> kept = d.takeSetAside();
    if (m_shell && (!kept.isEmpty() || !leftOut.isEmpty()))
        m_shell->announceSettingsNotices(kept, leftOut);
    // A file found unreadable later (another program wrote it) is told
    // when the write that replaces it has kept it.
    NotificationCenter::defaultCenter().addObserver(this, UserDefaults::DidSetAsideFile, [this](const Notification &) {
        const QList<UserDefaults::SetAside> later = UserDefaults::standard().takeSetAside();
        if (m_shell && !later.isEmpty())
            m_shell->announceSettingsNotices(later, {});
    });
    // A settings file that cannot be read (its settings left out) or
    // written (the session's changes not saved) is told, and a write that
    // fails later as it fails: each reason once.
    const QString readProblem = d.readError();
    m_toldWriteError = d.writeError();
    if (m_shell && (!readProblem.isEmpty() || !m_toldWriteError.isEmpty()))
        m_shell->announceSettingsFileProblem(d.filePath(), readProblem, m_toldWriteError);
    NotificationCenter::defaultCenter().addObserver(this, UserDefaults::DidFailToWriteFile, [this](const Notification &) {
        UserDefaults &defaults = UserDefaults::standard();
        const QString why = defaults.writeError();
        if (why.isEmpty() || why == m_toldWriteError)
            return;
        m_toldWriteError = why;
        if (m_shell)
            m_shell->announceSettingsFileProblem(defaults.filePath(), QString(), why);
    });
}

void AppController::applicationDidFinishLaunching()
{
    removeListingCache();
    postColumnSetting(prefs::ShowsDate, m_shDate);
    postColumnSetting(prefs::ShowsKind, m_shKind);
    if (m_shell)
        m_shell->makeKeyAndOrderFront();
    // Plug-ins and the application icon are not needed to show the window.
    auto later = [this] {
        announceSettingsNotices();
        // The private folder was settled at the start (removeListingCache).
        if (const QString why = takePrivateFolderNotice(); !why.isEmpty() && m_shell)
            m_shell->announcePrivateFolder(why);
        // The temporary copies of instances that ended without clearing
        // them (a kill, a log-out, a crash); a walk of the temporary
        // folder the start never waits for.
        // Edits of server files that such an instance never sent are kept
        // by the walk, and every start offers them until one is opened or
        // shown.
        QPointer<AppController> self = this;
        // Notes of a gone instance whose volume was not mounted stay for
        // it: a volume mounted now may be one of theirs.
        // What the clean-up did is told once in the window.
        auto tellLeftovers = [self] {
            QList<temporaries::Told> told = temporaries::takeTold();
            if (!told.isEmpty())
                runOnMain([self, told = std::move(told)] {
                    if (self && self->m_shell)
                        self->m_shell->announceLeftovers(told);
                });
        };
        NotificationCenter::workspaceCenter().addObserver(this, VolumeWatcher::DidMount, [tellLeftovers](const Notification &) {
            QThreadPool::globalInstance()->start([tellLeftovers] {
                removeLeftoverInstances();
                tellLeftovers();
            });
        });
        QThreadPool::globalInstance()->start([self, tellLeftovers] {
            removeLeftoverInstances();
            tellLeftovers();
            // Files a run that died was writing in place: each holds its
            // old text or its new one after this, or the user is told
            // where the old one is.
            QList<savebackup::Outcome> saves = savebackup::recoverUnfinished();
            if (!saves.isEmpty())
                runOnMain([self, saves = std::move(saves)] {
                    if (self && self->m_shell)
                        self->m_shell->announceInterruptedSaves(saves);
                });
            QList<editrecovery::Kept> kept = editrecovery::unannounced();
            if (kept.isEmpty())
                return;
            runOnMain([self, kept = std::move(kept)] {
                if (self && self->m_shell)
                    self->m_shell->announceRecoveredEdits(kept);
            });
        });
        if (PanelPluginHost *host = PanelServices::pluginHost()) {
            host->connectAvailablePlugins();
            host->autostartPlugins();
        }
        if (m_shell)
            m_shell->setApplicationIcon();
    };
    if (m_shell)
        m_shell->afterFirstPaint(later);
    else
        later();
}

QString AppController::quitQuestionTitle()
{
    return tr("There are unsaved files \nor active operations present");
}

QString AppController::quitQuestionMessage()
{
    return tr("Quit anyway?");
}

bool AppController::applicationShouldTerminate()
{
    int count = 0;
    if (m_shell) {
        for (const AppWindowState &w : m_shell->windows()) {
            if (w.edited)
                ++count;
            if (w.autosaveName == windowkeys::DynamicOperationWindow)
                ++count;
        }
    }
    if (count > 0 && m_shell &&
        !m_shell->confirmQuit(quitQuestionTitle(), quitQuestionMessage(), tr("Cancel"), tr("Quit")))
        return false;
    // Running operations stop the way their Stop buttons stop them and
    // finish their clean-up (no partly written file under its final name,
    // no moved item's source removed before its copy is whole) before the
    // file systems they may use are unmounted and the process ends.
    DynamicOperation::stopAllAndWait();
    if (PanelMountRegistry *registry = PanelServices::mountRegistry())
        registry->unmountAllFileSystems();
    return true;
}

void AppController::applicationWillTerminate()
{
    if (m_shell)
        m_shell->saveDefaults();
}

void AppController::orderFrontStandardAboutPanel()
{
    if (g_aboutIsOn)
        return; // its item is disabled; a second window is never opened
    if (m_shell)
        m_shell->openAbout();
    toggleAbout();
}

bool AppController::aboutStatus()
{
    return g_aboutIsOn;
}

void AppController::toggleAbout()
{
    g_aboutIsOn = !g_aboutIsOn;
    if (g_shared)
        Q_EMIT g_shared->aboutStatusChanged(g_aboutIsOn);
}

} // namespace pf
