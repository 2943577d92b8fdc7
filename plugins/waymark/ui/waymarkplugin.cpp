/*
 * Builds the waymark pane, places it beside the main window's panels and keeps the two in step.
 * The first start creates the pane and its table and subscribes to location changes, clicks,
 * mounts and quitting; place() then moves the window's central widget into a splitter next to the
 * pane. From there control runs both ways: a new location in the host selects a row, and a clicked
 * row moves the panel, opens a file or mounts a share. The pane and table are held through guarded
 * pointers because the window owns them once placed, so the handlers check them before use.
 */
#include "waymarkplugin.h"

#include "drivestable.h"
#include "wmplaincell.h"
#include "../ksharefinder.h"

#include "base/notificationcenter.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "filesystems/passwordprompt.h"
#include "panels/fmextensions.h"
#include "panels/servermount.h"
#include "panels/keys.h"
#include "panels/panelservices.h"
#include "panels/textpaths.h"
#include "base/paths.h"
#include "panels/volumewatcher.h"
#include "paneflux/panefluxprotocol.h"

#include <QApplication>
#include <cerrno>
#include <sys/stat.h>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMessageBox>
#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcWaymark, "pf.waymark")

namespace pf {

namespace {

// Gives the pane its width once the splitter has its first real size: the
// main window lays out its central widget later than the pane is placed.
class WaymarkSplitView final : public QSplitter {
public:
    WaymarkSplitView(int paneWidth) : QSplitter(Qt::Horizontal), m_paneWidth(paneWidth) {}

protected:
    // Applies the wanted width once. At 1000 wide with a pane of 200 and a handle of 5, the panels
    // get 795. Setting m_paneWidth to -1 afterwards leaves later resizes to the splitter, so a
    // width the user has dragged is not overwritten; 0 still counts as a width to apply.
    void resizeEvent(QResizeEvent *e) override
    {
        QSplitter::resizeEvent(e);
        if (m_paneWidth >= 0 && width() > 0 && count() == 2) {
            setSizes({m_paneWidth, qMax(0, width() - m_paneWidth - handleWidth())});
            m_paneWidth = -1;
        }
    }

private:
    int m_paneWidth;
};

} // namespace

// ---- The pane ----------------------------------------------------------------

KSNavigationObject::KSNavigationObject(PanefluxProtocol *host, UserDefaults &defaults)
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("NavDrawer"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    // The file servers of the local network, for SHARES.
    m_finder = new KSShareFinder(nullptr, this);
    m_finder->setObjectName(QStringLiteral("WaymarkShareFinder"));
    // The table belongs to the pane and can outlive the finder, which is a child of this object.
    // The guarded pointer makes the source return an empty list then, instead of reading a deleted
    // finder.
    QPointer<KSShareFinder> finder = m_finder;
    m_table = new DrivesTable(systemWaymarkSources(host, [finder] { return finder ? finder->shareNames() : QStringList(); }),
                              defaults, view);
    m_table->setShareFinder(m_finder);
    layout->addWidget(m_table);
    m_contentView = view;
    NotificationCenter::defaultCenter().addObserver(this, keys::PanefluxTableColorChanged, [this](const Notification &) {
        if (m_table)
            m_table->updateColors();
    });
}

KSNavigationObject::~KSNavigationObject()
{
    // The colour observer's callback captures this object, so it must not stay registered after
    // it.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- The work object -----------------------------------------------------------

WaymarkPlugin::WaymarkPlugin() = default;

// The first call builds and wires the pane; each call then places it unless it already has a
// parent. If place() finds no main window, the pane stays without a parent and a later start tries
// again. The paths are ignored and the result is 0 on every route.
int WaymarkPlugin::startOperationWithPaths(const QStringList &, PanefluxProtocol *paneflux)
{
    m_host = paneflux;
    if (!m_nav) {
        m_nav = std::make_unique<KSNavigationObject>(paneflux, UserDefaults::standard());
        if (!m_nav->loaded()) {
            // Without its pane the plug-in leaves the panels as they are.
            qCWarning(lcWaymark) << "Failed to load NavDrawer.nib";
            QMessageBox::critical(paneflux ? paneflux->mainWindow() : nullptr, QStringLiteral("Waymark Plugin is corrupted"),
                                  QStringLiteral("Cannot load some files. Please reinstall the plugin."), QStringLiteral("Close"));
            // Dropping the object makes the next start build the pane again.
            m_nav.reset();
            return 0;
        }
        DrivesTable *table = m_nav->drivesTable();
        if (m_host)
            m_host->subscribeTargetToLocationChange(this, [this](const QVariant &) { handleLocationChange(); });
        table->setPaneflux(m_host);
        table->performInit();
        // The notification is matched by its sender, so a click posted by some other table does
        // not move this panel.
        NotificationCenter::defaultCenter().addObserver(this, WMMouseDown, [this, table](const Notification &n) {
            if (n.object.value<QObject *>() == table)
                changedSelection();
        });
        NotificationCenter &ws = NotificationCenter::workspaceCenter();
        ws.addObserver(this, VolumeWatcher::DidMount, [this](const Notification &) { mountUnmount(); });
        ws.addObserver(this, VolumeWatcher::DidUnmount, [this](const Notification &) { mountUnmount(); });
        // The width is read from the live pane, so it has to be saved here, before the window and
        // its widgets are torn down.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            saveConfiguration();
            UserDefaults::standard().synchronize(); // the defaults are not written again after quit
        });
    }
    if (m_nav->contentView() && m_nav->contentView()->parentWidget())
        return 0; // already beside the panels
    place();
    return 0;
}

void WaymarkPlugin::place()
{
    auto *window = m_host ? qobject_cast<QMainWindow *>(m_host->mainWindow()) : nullptr;
    QWidget *pane = m_nav ? m_nav->contentView() : nullptr;
    if (!window || !pane || !window->centralWidget())
        return;
    // Moving the panels to another parent takes the keyboard focus from them, so the focused
    // widget is remembered here and given the focus back at the end.
    QPointer<QWidget> responder = window->focusWidget();
    // Read before takeCentralWidget(), since the window has no central widget after it.
    const QRect frame = window->centralWidget()->geometry();
    const UserDefaults &d = UserDefaults::standard();
    // The contains() test tells a stored 0 from a missing entry: 0 is used as it stands, and 200
    // applies when nothing was stored.
    const int width = d.contains(WMDrawerWidth) ? int(d.doubleForKey(WMDrawerWidth, 200)) : 200;
    QWidget *panels = window->takeCentralWidget();

    auto *split = new WaymarkSplitView(width);
    split->setObjectName(QStringLiteral("WaymarkSplitView"));
    split->setChildrenCollapsible(false);
    split->addWidget(pane);
    split->addWidget(panels);
    // Extra width goes to the panels when the window grows; the pane keeps its own.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    pane->setMinimumWidth(0);
    // Lets the pane alone be dragged shut, against the general setting above. It addresses the
    // pane by index, so it must follow addWidget().
    split->setCollapsible(0, true);
    split->setGeometry(frame);
    split->setSizes({width, qMax(0, frame.width() - width - split->handleWidth())});
    window->setCentralWidget(split);
    // Taking the panels out of the window hid them; they show again with it.
    pane->show();
    panels->show();
    m_splitter = split;
    // setSizes() does not emit this signal, so laying out the splitter writes nothing to the
    // defaults; moving the handle does.
    connect(split, &QSplitter::splitterMoved, this, [this] { saveConfiguration(); });
    handleLocationChange();
    if (responder)
        responder->setFocus();
}

void WaymarkPlugin::saveConfiguration()
{
    QWidget *pane = m_nav ? m_nav->contentView() : nullptr;
    UserDefaults::standard().setObject(WMDrawerWidth, pane && pane->parentWidget() ? double(pane->width()) : 0.0);
}

// An active file system takes precedence over the path, which is used only when the panel shows
// none.
void WaymarkPlugin::handleLocationChange()
{
    if (!m_nav || !m_host || !m_nav->drivesTable())
        return; // no pane, or its window is gone
    if (const auto fs = m_host->activeFileSystem())
        m_nav->drivesTable()->selectFileSystem(fs.get());
    else
        m_nav->drivesTable()->selectPath(textPaths::bytesOf(m_host->sourcePath()));
}

// Tries the record's kinds in order: a path, then a file system, then a row under SHARES. A record
// that fits none of them, such as a section title, does nothing.
void WaymarkPlugin::changedSelection()
{
    if (!m_nav || !m_host || !m_nav->drivesTable())
        return;
    WMItemSection *node = m_nav->drivesTable()->selectedRecord();
    if (!node)
        return;
    const auto active = m_host->activeFileSystem();
    if (node->has(wm::Path)) {
        // The record's own bytes: a place whose name is not UTF-8 reaches its
        // item, never a look-alike that shows the same text.
        const QByteArray path = paths::cleanPath(WaymarkList::pathOfRecord(*node));
        // Already there, so nothing to do. With a file system active the source path does not
        // describe what the panel shows, so an equal path must still switch.
        if (!active && path == paths::cleanPath(textPaths::bytesOf(m_host->sourcePath())))
            return;
        // stat() follows symbolic links, so a link to a folder opens in the panel like the folder
        // itself. A path that no longer exists is passed over without a message.
        struct stat st {};
        if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            // The host takes text; forOpening's text names these bytes.
            if (const QString text = textPaths::forOpening(path); !text.isEmpty())
                m_host->switchPanefluxToPath(text);
        } else if (PanelWorkspace *w = PanelServices::workspace()) {
            w->openPath(path); // a file opens with its default application
        }
    } else if (const auto fs = node->fileSystem()) {
        if (fs == active)
            return;
        m_host->activateFileSystem(fs);
    } else if (node->parent() && node->parent()->type() == WMItemSection::Shares) {
        connectToShare(node->name());
    }
}

void WaymarkPlugin::connectToShare(const QString &name)
{
    const KSShare *share = m_nav && m_nav->shareFinder() ? m_nav->shareFinder()->shareWithName(name) : nullptr;
    if (!share || share->address().isEmpty())
        return;
    // A copy, because the callback runs after the mount has finished and must not depend on the
    // finder still holding this share.
    const QString address = share->address();
    // A server that asks for a password gets it from the password dialog,
    // with the user name it proposes.
    QPointer<WaymarkPlugin> self = this;
    ServerMount::mountURLAsync(address, mountCredentialsFromPrompt, [self, address, name](Result<void> r) {
        // The plug-in may have been destroyed while the server was answering.
        if (!self)
            return;
        if (!r) {
            if (r.error().code == ECANCELED)
                return;
            qCInfo(lcWaymark).noquote() << "cannot connect to" << address << r.error().message;
            // open() returns at once, so the box lives on the heap and deletes itself when closed.
            auto *box = new QMessageBox(QMessageBox::Warning, name, r.error().message, QMessageBox::Close,
                                        self->m_host ? self->m_host->mainWindow() : nullptr);
            box->setObjectName(QStringLiteral("WaymarkShareError"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return;
        }
        // Mounted: the panel shows the server's volume.
        for (const QByteArray &root : Places::mountedLocalVolumePaths()) {
            if (root != "/" && nameOfServerAtPath(root).startsWith(address)) {
                if (self->m_host)
                    self->m_host->switchPanefluxToPath(textPaths::forOpening(root));
                // A server may have several volumes mounted; the panel goes to the first that
                // matches.
                break;
            }
        }
    });
}

// The rows are filled anew from the current volumes, so the active location has to be selected
// again afterwards.
void WaymarkPlugin::mountUnmount()
{
    if (!m_nav || !m_nav->drivesTable())
        return;
    m_nav->drivesTable()->fillEntries();
    handleLocationChange();
}

// ---- The bundle's principal object ------------------------------------------------

namespace {

class WaymarkClass final : public KSGeneralPluginClass {
public:
    // The new object has no parent, so its lifetime is up to the caller.
    QObject *create() override { return new WaymarkPlugin; }
};

} // namespace

class KSNavigationPlugin final : public QObject, public KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral("Waymark"); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("The Paneflux developers"); }
    QString pluginDescription() const override { return QStringLiteral("Usable waymark.\nv.2.0 (Leopard Edition)"); }
    QString menuItemString() const override { return QStringLiteral("Waymark"); }
    int pluginType() const override { return GeneralPluginKind; }
    // Points into this object: it is valid as long as the plug-in object and must not be deleted.
    KSPluginClass *pluginClass() override { return &m_class; }

private:
    WaymarkClass m_class;
};

} // namespace pf

#include "waymarkplugin.moc"
