/*
 * Carries out plug-ins' requests by passing them on to the main window, the panels, the mount
 * registry, the file services or the notification centre. These are looked up at the time of the
 * call and may be absent; the caller then gets an empty, null or false result, or the request is
 * dropped, in some cases with a warning to the user. Local paths leave the panels as raw bytes and
 * reach plug-ins as text through textPaths, and go back to bytes for the file operations.
 * Selection changes take another way: an application-wide event filter hooks the item views, whose
 * changes are posted on the notification centre for subscribers.
 */
#include "paneflux.h"
#include "base/version.h"

#include <QFile>

#include "panels/textpaths.h"

#include "pluginhost/mountrequests.h"
#include "pluginhost/pluginfinder.h"

#include "services/commandservices.h"
#include "panels/mainwindowinterface.h"
#include "pluginhost/ui/hostwindow.h"
#include "services/ui/sidetabs.h"
#include "base/notificationcenter.h"
#include "panels/fmextensions.h"
#include "panels/keys.h"
#include "panels/ksfilesystemprotocol.h"
#include "panels/panelinterface.h"
#include "panels/panelservices.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/ksgtabview.h"
#include "panels/ui/mytableview.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QPointer>

namespace pf {

namespace {
Q_LOGGING_CATEGORY(lcHostObject, "pf.pluginhost")

HostWindow *window()
{
    return HostWindow::shared();
}

QRect windowFrame()
{
    // Without a main window the frame is an empty rectangle, which the file operations and the
    // editor are then given as it is.
    MainWindowInterface *w = MainWindowInterface::shared();
    return w ? w->frame() : QRect();
}

PanelInterface *activePanel()
{
    MainWindowInterface *w = MainWindowInterface::shared();
    return w ? w->activePanel() : nullptr;
}

void unavailable(const QString &what)
{
    // The log line is written even when there is no main window to show the warning in.
    qCInfo(lcHostObject).noquote() << what << "is not available";
    if (MainWindowInterface *w = MainWindowInterface::shared())
        w->fireWarning(QStringLiteral("%1 is not available").arg(what));
}

KSGTabView *tabViewOf(SideTabs *side)
{
    // A side is known here only as SideTabs, so one that is not a TabbedSide gives null and the
    // callers open no tab.
    auto *tabbed = dynamic_cast<TabbedSide *>(side);
    return tabbed ? tabbed->tabView() : nullptr;
}

// Posts SelectionDidChange for every item view of the process: each view is
// hooked to its current selection model when it is polished or shown (a
// view that gets a new model is shown again before a user can select in it).
class SelectionWatcher final : public QObject {
public:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // The filter sees the events of every object in the application, so the cheap type check
        // comes before the cast.
        if (e->type() == QEvent::Polish || e->type() == QEvent::Show || e->type() == QEvent::FocusIn) {
            auto *view = qobject_cast<QAbstractItemView *>(o);
            // A QHeaderView is itself an item view and can share its table's selection model.
            // Hooked first, it would mark that model as watched and the posts would name the
            // header instead of the table.
            if (view && !qobject_cast<QHeaderView *>(view))
                hook(view);
        }
        // The watcher only looks on: returning true would keep the event from its view.
        return false;
    }

private:
    void hook(QAbstractItemView *view)
    {
        QItemSelectionModel *model = view->selectionModel();
        // The mark sits on the model, not on the view. A view that is polished, shown and then
        // focused comes here three times but is connected once, so one change gives one post; a
        // replaced model carries no mark and is hooked anew.
        if (!model || model->property("pfSelectionWatched").toBool())
            return;
        model->setProperty("pfSelectionWatched", true);
        QPointer<QAbstractItemView> guard(view);
        // The view is the connection's context, so the connection ends with the view even if the
        // model lives on.
        connect(model, &QItemSelectionModel::selectionChanged, view, [guard] {
            if (guard)
                NotificationCenter::defaultCenter().post(Paneflux::SelectionDidChange,
                                                         QVariant::fromValue<QObject *>(guard.data()));
        });
    }
};
} // namespace

const QString Paneflux::SelectionDidChange = QStringLiteral("NSOutlineViewSelectionDidChangeNotification");

void Paneflux::watchSelectionChanges()
{
    static SelectionWatcher *watcher = nullptr;
    // Repeated calls are harmless. Before the application object exists nothing is recorded, so a
    // later call can still install the filter.
    if (watcher || !qApp)
        return;
    watcher = new SelectionWatcher;
    watcher->setParent(qApp);
    qApp->installEventFilter(watcher);
}

Paneflux *Paneflux::sharedInstance()
{
    // Created on first use and never deleted, so plug-ins may keep the pointer for as long as the
    // process runs.
    static Paneflux *host = new Paneflux;
    return host;
}

QWidget *Paneflux::mainWindow()
{
    MainWindowInterface *w = MainWindowInterface::shared();
    return w ? w->window() : nullptr;
}

namespace {
// A panel's folder as a plug-in is given it: a local folder as a text that
// names it exactly (see textPaths), a mounted file system's path as it is.
QString pathForPlugins(PanelInterface *p)
{
    if (!p)
        return {};
    return p->panelMode() == PanelInterface::LocalFolder ? textPaths::forOpening(p->getRawPath()) : p->getFileSystemPath();
}
} // namespace

QString Paneflux::sourcePath()
{
    return pathForPlugins(activePanel());
}

QString Paneflux::targetPath()
{
    HostWindow *w = window();
    PanelInterface *p = activePanel();
    if (!w || !p)
        return {};
    // The window deals in QObject and this code in PanelInterface, so the casts go across in both
    // directions. When the other side shows a view tab whose view is no PanelInterface, the cast
    // gives null and the path is empty.
    auto *opposite = dynamic_cast<PanelInterface *>(w->oppositePanel(dynamic_cast<QObject *>(p)));
    return pathForPlugins(opposite);
}

QStringList Paneflux::selectedPaths(bool *ok)
{
    HostWindow *w = window();
    MyTableView *current = w ? w->currentPanel() : nullptr;
    // Tells the two empty answers apart: false means there is no panel, true with an empty list
    // means nothing is selected in it.
    if (ok)
        *ok = current != nullptr;
    return current ? selectedPathsForPlugins(current) : QStringList();
}

QStringList Paneflux::selectedPathsForPlugins(PanelInterface *panel)
{
    if (!panel)
        return {};
    // Search results are local items: given as such.
    if (panel->panelMode() != PanelInterface::LocalFolder && !isReflectionOfNativeFileSystem(panel->currentFileSystem()))
        return panel->getSelectedFileSystemPaths();
    QStringList out;
    // An item for which textPaths has no text is left out, so the list can be shorter than the
    // selection: three selected items, one without a text, give two paths.
    for (const QByteArray &p : panel->getSelectedRawPaths())
        if (const QString t = textPaths::forOpening(p); !t.isEmpty())
            out << t;
    return out;
}

void Paneflux::switchPanefluxToPath(const QString &path)
{
    if (HostWindow *w = window())
        w->displayLocation(path);
}

void Paneflux::subscribeTargetToSelectionChange(QObject *context, Receiver receiver)
{
    // Without the watcher nothing would post the notification, so it is put in place before the
    // observer is added.
    watchSelectionChanges();
    NotificationCenter::defaultCenter().addObserver(context, SelectionDidChange,
                                                    [receiver](const Notification &n) { receiver(n.object); });
}

void Paneflux::subscribeTargetToLocationChange(QObject *context, Receiver receiver)
{
    NotificationCenter::defaultCenter().addObserver(context, keys::PanefluxChangesCurrentLocation,
                                                    [receiver](const Notification &n) { receiver(n.object); });
}

void Paneflux::unsubscribeTargetFromSelectionChange(QObject *context)
{
    // The observer is found by its context, so this must be the same object that was given when
    // subscribing.
    NotificationCenter::defaultCenter().removeObserver(context, SelectionDidChange);
}

void Paneflux::unsubscribeTargetFromLocationChange(QObject *context)
{
    NotificationCenter::defaultCenter().removeObserver(context, keys::PanefluxChangesCurrentLocation);
}

QList<std::shared_ptr<KSFileSystemProtocol>> Paneflux::mountedFileSystems()
{
    QList<std::shared_ptr<KSFileSystemProtocol>> out;
    // Without a registry the list is empty. The entries share ownership, so a file system in the
    // list stays alive while the caller holds it.
    if (PanelMountRegistry *r = PanelServices::mountRegistry())
        for (const PanelMountRegistry::Session &s : r->availableSessions())
            out.append(s.fs);
    return out;
}

std::shared_ptr<KSFileSystemProtocol> Paneflux::activeFileSystem()
{
    // The file system reference comes from MyTableView, not from PanelInterface, so an active
    // panel of another kind gives null.
    auto *panel = dynamic_cast<MyTableView *>(activePanel());
    return panel ? panel->currentFileSystemRef() : nullptr;
}

void Paneflux::activateFileSystem(const QString &path)
{
    switchPanefluxToPath(path);
}

void Paneflux::activateFileSystem(const std::shared_ptr<KSFileSystemProtocol> &fs)
{
    HostWindow *w = window();
    // Opens the file system at the directory it is in now; a null one is ignored.
    if (w && fs)
        w->displayLocation(fs->currentDirectory(), fs);
}

void Paneflux::mountFileSystem(const std::shared_ptr<KSFileSystemProtocol> &fs)
{
    // Mounting is a separate interface that the registry object may or may not implement, hence
    // the cast across.
    auto *r = dynamic_cast<KSFileSystemMounter *>(PanelServices::mountRegistry());
    if (!fs)
        return;
    // No registry, a registry that cannot mount and a refused mount all end in the same warning,
    // while a null file system has already returned silently.
    if (!r || !r->mountNewFileSystem(fs, fs->identifier()))
        unavailable(QStringLiteral("Mounting a file system"));
}

bool Paneflux::unmountFileSystem(const QString &volumePath)
{
    // A volume of the system: never the mount registry.
    const Result<void> r = asyncEjectPath(textPaths::bytesOf(volumePath));
    // A failure is logged and returned but not shown to the user; telling them is left to the
    // plug-in.
    if (!r)
        qCInfo(lcHostObject).noquote() << "cannot eject" << volumePath << r.error().message;
    return r.ok();
}

bool Paneflux::unmountFileSystem(const std::shared_ptr<KSFileSystemProtocol> &fs)
{
    PanelMountRegistry *r = PanelServices::mountRegistry();
    if (!r || !fs)
        return false;
    // The session is matched by object identity, not by name or path, and then unmounted by its
    // mount name. A file system that is in no session gives false.
    for (const PanelMountRegistry::Session &s : r->availableSessions())
        if (s.fs == fs)
            return r->unmountFileSystem(s.mountName); // false while it is busy
    return false;
}

void Paneflux::updateDirectoryAtPath(const QString &path, const std::shared_ptr<KSFileSystemProtocol> &fs)
{
    // The two notifications carry different payloads: a list with the file system first and the
    // path second, or the bare path. Observers depend on that shape and order.
    if (fs)
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocationOnFileSystem,
                                                 QVariantList{QVariant::fromValue(fs), path});
    else
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, path);
}

namespace {
// Plug-ins name files by text: the texts they were given name their items
// exactly (aliases included); others are encoded as the locale's file
// names are.
QList<QByteArray> encodedPaths(const QStringList &paths)
{
    QList<QByteArray> out;
    for (const QString &p : paths)
        out << textPaths::bytesOf(p);
    return out;
}
} // namespace

// The operations start exactly as the menu commands start them: the same
// service, window over the main window and prompts; a plug-in chooses only
// whether the confirmation comes first.
void Paneflux::copyPaths(const QStringList &paths, const QString &destination, bool askOk)
{
    // Without the service the request is dropped with no warning, unlike viewing, editing and Get
    // Info below.
    if (LocalOperations *ops = CommandServices::localOperations())
        ops->start(LocalOperations::Kind::Copy, encodedPaths(paths), textPaths::bytesOf(destination), nullptr, nullptr,
                   askOk, windowFrame());
}

void Paneflux::movePaths(const QStringList &paths, const QString &destination, bool askOk)
{
    if (LocalOperations *ops = CommandServices::localOperations())
        ops->start(LocalOperations::Kind::Move, encodedPaths(paths), textPaths::bytesOf(destination), nullptr, nullptr,
                   askOk, windowFrame());
}

void Paneflux::moveToTrashFileAtPath(const QString &path, bool askOk)
{
    // Takes a single path and has no destination, so the list has one entry and the destination is
    // empty.
    if (LocalOperations *ops = CommandServices::localOperations())
        ops->start(LocalOperations::Kind::Delete, {textPaths::bytesOf(path)}, QByteArray(), nullptr, nullptr, askOk,
                   windowFrame());
}

void Paneflux::viewFileAtPath(const QString &path)
{
    // The viewer takes the path as text, whereas Get Info takes it as bytes.
    if (ViewerService *v = CommandServices::viewer())
        v->view({path}, false);
    else
        unavailable(QStringLiteral("The viewer"));
}

void Paneflux::editFileAtPath(const QString &path)
{
    if (ViewerService *v = CommandServices::viewer())
        v->edit(path, windowFrame(), nullptr, nullptr, -1);
    else
        unavailable(QStringLiteral("The editor"));
}

void Paneflux::getInfoForFileAtPath(const QString &path)
{
    if (InfoPanels *d = CommandServices::infoPanels())
        d->getInfo({textPaths::bytesOf(path)}, nullptr, nullptr, -1);
    else
        unavailable(QStringLiteral("Get Info"));
}

void Paneflux::revealInPaneflux(const QString &path, const std::shared_ptr<KSFileSystemProtocol> &fs)
{
    HostWindow *w = window();
    // The path is shown in the side that has the focus, so nothing happens while there is no such
    // side.
    if (w && w->currentTabView())
        w->revealPath(path, fs);
}

QObject *Paneflux::addNewTab()
{
    HostWindow *w = window();
    KSGTabView *tabs = w ? tabViewOf(w->currentTabView()) : nullptr;
    return tabs ? tabs->makeNewTab() : nullptr;
}

QObject *Paneflux::addNewTabToActivePanelWithView(QWidget *view, const QString &name, QWidget *responderView)
{
    HostWindow *w = window();
    KSGTabView *tabs = w ? tabViewOf(w->currentTabView()) : nullptr;
    // A null view adds no tab and returns null, as does a side without a tab view.
    return tabs && view ? tabs->addTabWithView(view, name, responderView) : nullptr;
}

QObject *Paneflux::addNewTabToNonactivePanelWithView(QWidget *view, const QString &name, QWidget *responderView)
{
    HostWindow *w = window();
    // The inactive side is defined only against the one that has the focus, so the current tab bar
    // must exist before the other one is asked for.
    KSGTabView *tabs = w && w->currentTabView() ? tabViewOf(w->inactiveTabView()) : nullptr;
    return tabs && view ? tabs->addTabWithView(view, name, responderView) : nullptr;
}

void Paneflux::notifyPanefluxOnPluginUnload(const QString &bundleIdentifier)
{
    PluginFinder::sharedInstance().unloadPluginWithIdentifier(bundleIdentifier);
}

QString Paneflux::versionString() const
{
    return QStringLiteral("Paneflux ") + projectVersion();
}

QString Paneflux::shortVersionString() const
{
    return projectShortVersion();
}

} // namespace pf
