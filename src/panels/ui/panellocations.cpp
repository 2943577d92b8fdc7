#include "panellocations.h"

#include "freshrows.h"
#include "mytableview.h"
#include "panelopening.h"

#include "base/filenames.h"
#include "base/localpath.h"
#include "base/notificationcenter.h"
#include "base/paths.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "panels/extensions.h"
#include "panels/hdelegate.h"
#include "panels/iconloader.h"
#include "panels/iconpreviewhash.h"
#include "panels/keys.h"
#include "panels/textpaths.h"
#include "panels/panelmodel.h"
#include "panels/updatetracker.h"
#include "panels/volumewatcher.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QScrollBar>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

Q_DECLARE_LOGGING_CATEGORY(lcPanel)

namespace {

// Up to this many rows coming or going, a refresh tells the view row by
// row; more, and the view is given the whole list again.
constexpr int kRowByRowLimit = 64;

// A listing of more rows reaches the view in slices, each in an event of its
// own taking about kSliceMs. The view keeps a record of its own for every
// row it holds, all laid out again at each slice; a million of them taken in
// one go (fresh memory, each page a fault) held the window up for half a
// second.
constexpr int kRowsAtOnce = 32768;
constexpr int kSliceMs = 30;

// Whether a row's path is exactly path (without joining it).
bool rowHasPath(const FSItem &row, QByteArrayView path)
{
    return row.dictionary().hasRawPath(path);
}

// Paths here are the exact bytes of local paths.
bool isFolderPath(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0;
}

bool readable(const QByteArray &path)
{
    return ::access(path.constData(), R_OK) == 0;
}

bool writable(const QByteArray &path)
{
    return ::access(path.constData(), W_OK) == 0;
}

} // namespace

PanelLocations::PanelLocations(MyTableView &panel) : QObject(&panel), m_p(panel)
{
    m_lister = new FolderLister(this);
    connect(m_lister, &FolderLister::listed, this, &PanelLocations::listingArrived);
    connect(m_lister, &FolderLister::refreshed, this, &PanelLocations::refreshArrived);
}

PanelLocations::~PanelLocations()
{
    m_lister->cancel();
}

FSItemPtr PanelLocations::makeUpRow(const QByteArray &parentPath, bool showsDrives, bool image) const
{
    auto row = std::make_shared<FSUpItem>();
    RowRecord &r = row->dictionary();
    r.setDisplayName(keys::LevelUpName);
    r.setName(keys::LevelUpName);
    r.setRealSize(0);
    r.setRawPath(parentPath);
    r.setType(keys::TypeDirectory);
    if (image)
        r.setImage(keys::ImageBackArrow);
    else
        r.setIcon(QStringLiteral("go-up"));
    if (showsDrives)
        r.setSelector(keys::SelectorShowDrives);
    row->setLevelUp(true);
    return row;
}

void PanelLocations::clearTable()
{
    m_p.m_opening->abandonArchiveOpening(); // the folder it was opened from is left
    m_p.m_icons->cancel();
    if (m_p.m_previews) {
        // Nothing loaded for the rows let go of reaches them any more.
        m_p.m_previewQueue->clear();
        m_p.m_previews->dropRows();
    }
    m_watch.reset();
    m_lister->cancel();
    m_listing = false;
    m_refreshRunning = false;
    m_refreshPending = false;
    m_p.m_statusLine->clearListingError();
    m_p.m_model->clearRows();
}

void PanelLocations::displayLocation(const QByteArray &pathIn, const QByteArray &chooseThis)
{
    const QByteArray path = paths::withoutTrailingSlashes(pathIn);
    // The system would read a path only up to a NUL byte: its rows would
    // name items of another folder.
    if (path.contains('\0')) {
        qCWarning(lcPanel) << "not shown: the path holds a NUL byte" << fileNames::displayText(path.left(200));
        return;
    }
    struct stat st;
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        m_history.clear();
        return;
    }
    m_folderIdentity = posix::identityAt(AT_FDCWD, path.constData());
    const QByteArray current = m_p.m_list.currentPath();
    if (m_p.m_mode == MyTableView::DrivesList || (!current.isEmpty() && current != path) || m_p.m_currentArchive)
        addObjectsToHistory();
    m_p.setLocked(false);
    m_p.setSpinner(true);
    unSubscribe();
    m_p.cancelSizes();
    if (::chdir(path.constData()) != 0)
        qCDebug(lcPanel) << "cannot make the current folder" << fileNames::displayText(path);
    m_p.m_list.changeCurrentPath(path);
    m_p.m_currentArchive.reset();
    m_p.m_generation->fetch_add(1); // a running label loader stops here
    clearTable(); // and a running listing
    const bool toDrives = path == "/" || Places::isVolumeRoot(path);
    m_p.m_model->clearRows(makeUpRow(paths::parent(path), toDrives, false));
    m_p.setMode(MyTableView::LocalFolder);
    startLocalListing(path, chooseThis);
}

void PanelLocations::startLocalListing(const QByteArray &path, const QByteArray &chooseThis)
{
    // The folder is listed and its rows built and sorted on a worker.
    m_chooseThis = chooseThis;
    m_listing = true;
    FolderLister::ListOptions options;
    options.compileAfter = m_p.m_list.leadingRows();
    options.watch = true;
    options.iconSnapshot = true;
    options.find = chooseThis;
    m_lister->list({path, nullptr}, m_p.m_list, m_p.m_sortFlag, options);
}

void PanelLocations::listingArrived(std::shared_ptr<FolderLister::Listing> listing)
{
    if (listing->location.isLocal())
        finishLocalListing(*listing);
    else
        finishArchiveListing(*listing);
}

void PanelLocations::finishLocalListing(FolderLister::Listing &listing)
{
    if (m_p.m_mode != MyTableView::LocalFolder || listing.location.path != m_p.m_list.currentPath())
        return;
    const QByteArray path = listing.location.path;
    m_p.m_model->takeRows(*listing.rows, kRowsAtOnce);
    // A big listing stays a running one until the view has all its rows.
    const bool inSlices = m_p.m_model->hasRowsToShow();
    m_listing = inSlices;
    // The row asked for was found with the listing; looked up here only if
    // its numbering did not hold.
    int row = listing.foundRow;
    if (const FSItem *r = m_p.m_list.recordAtIndex(row); row >= 0 && !(r && rowHasPath(*r, m_chooseThis)))
        row = m_p.m_list.indexOfPath(m_chooseThis);
    if (row < 0)
        row = 0;
    // The cursor asked for past the first slice lands when its slice comes.
    struct Cursor {
        QByteArray path;
        int row = -1;
    };
    auto pending = std::make_shared<Cursor>();
    if (row >= m_p.m_model->rowCount()) {
        *pending = {m_chooseThis, row};
        row = 0;
    }
    placeFreshCursor(row);
    Q_EMIT m_p.locationChanged();
    m_watch = std::move(listing.watch);
    if (m_p.m_tab)
        m_p.m_tab->makeDiskTab();
    NotificationCenter::defaultCenter().post(keys::PanefluxChangesCurrentLocation, m_p.locationText());
    m_p.echo();
    if (listing.error)
        m_p.showListingError(listing.error->message); // never a short list that looks whole
    if (m_p.m_tab)
        m_p.m_tab->setPanelController(nullptr);
    // Icons load in an event of their own, so taking a big folder's rows
    // in and starting their icons do not hold the window up as one.
    const quint64 generation = m_p.m_generation->load();
    QMetaObject::invokeMethod(this, [this, path, generation, icons = std::move(listing.icons)] {
        if (m_p.m_generation->load() != generation || m_p.m_mode != MyTableView::LocalFolder || m_p.m_list.currentPath() != path)
            return;
        if (icons)
            m_p.m_icons->start(icons);
        else
            m_p.m_icons->start(m_p.m_list);
    }, Qt::QueuedConnection);
    m_p.setLocked(!writable(path));
    // Where the cursor's row is now (rows sorted again meanwhile move it).
    auto cursorRow = [this, pending] {
        if (const FSItem *r = m_p.m_list.recordAtIndex(pending->row); r && rowHasPath(*r, pending->path))
            return pending->row;
        return pending->row = m_p.m_list.indexOfPath(pending->path);
    };
    auto placeCursor = [this, pending, cursorRow] {
        if (pending->path.isEmpty())
            return;
        const int at = cursorRow();
        if (at >= m_p.m_model->rowCount())
            return;
        pending->path.clear();
        if (at >= 0) {
            m_p.applySelectionRows({at});
            m_p.scrollTo(m_p.indexAtRow(at));
        }
    };
    auto shown = [this, path, placeCursor] { listingShown(placeCursor, [this, path] { updateLocation(path); }); };
    if (!inSlices) {
        shown();
        return;
    }
    m_p.m_model->showRowsInSlices(kSliceMs, [this, placeCursor] {
        // The view lays the slice out now, in its own event, not in the
        // next one with the next slice.
        m_p.executeDelayedItemsLayout();
        placeCursor();
    }, shown);
}

void PanelLocations::placeFreshCursor(int row)
{
    // The view would find the rows' places to repaint the cursor and the
    // selection; it repaints whole after taking the rows anyway.
    const bool autoScroll = m_p.hasAutoScroll();
    m_p.setAutoScroll(false);
    {
        const FreshRows fresh(&m_p);
        const bool updates = m_p.updatesEnabled();
        if (updates)
            m_p.setUpdatesEnabled(false);
        m_p.applySelectionRows({row});
        if (updates)
            m_p.setUpdatesEnabled(true);
    }
    m_p.setAutoScroll(autoScroll);
    if (row > 0)
        m_p.scrollTo(m_p.indexAtRow(row));
    else {
        m_p.verticalScrollBar()->setValue(0);
        m_p.horizontalScrollBar()->setValue(0);
    }
}

void PanelLocations::listingShown(const std::function<void()> &placeCursor, const std::function<void()> &refresh)
{
    m_listing = false;
    placeCursor();
    m_p.setSpinner(false);
    Q_EMIT m_p.listingFinished();
    if (m_refreshPending) {
        m_refreshPending = false;
        refresh();
    }
}

void PanelLocations::displayLocationFromHistory(const QByteArray &path)
{
    if (readable(path))
        displayLocation(path, {});
    else
        m_p.fireWarning(MyTableView::tr("Not Readable"));
}

void PanelLocations::showDrives()
{
    m_p.deselect();
    if (m_p.m_mode != MyTableView::DrivesList && !m_p.m_list.currentPath().isEmpty())
        addObjectsToHistory();
    unSubscribe();
    m_p.cancelSizes();
    m_p.m_generation->fetch_add(1);
    const FSItemPtr cursor = m_p.itemAtRow(m_p.selectedRow());
    const QByteArray keep = cursor ? cursor->rawPath() : QByteArray();
    clearTable();
    m_p.m_model->resetRows([&] { fillDrives(); });
    m_p.setMode(MyTableView::DrivesList);
    const int row = m_p.m_list.indexOfPath(keep);
    m_p.applySelectionRows({row < 0 ? 0 : row});
    m_p.echo();
    m_p.setLocked(false);
    m_p.setSpinner(false);
    if (m_p.m_tab) {
        m_p.m_tab->makeComputerTab();
        m_p.m_tab->setPanelController(nullptr);
    }
    Q_EMIT m_p.locationChanged();
}

void PanelLocations::fillDrives()
{
    PanelWorkspace *ws = PanelServices::workspace();
    QList<QByteArray> seen;
    FSItem *last = nullptr;
    for (const QByteArray &candidate : Places::mountedLocalVolumePaths()) {
        if (seen.contains(candidate))
            continue;
        seen << candidate;
        struct stat st;
        if (::stat(candidate.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        auto row = std::make_shared<FSItem>();
        RowRecord &r = row->dictionary();
        int color = 0;
        r.setIcon(candidate == "/" ? QStringLiteral("drive-harddisk") : filesSource::getIconForPath(candidate, &color));
        const QString name = Places::volumeDisplayName(candidate);
        r.setDisplayName(name);
        r.setName(name);
        r.setCanEject(candidate != "/" && ws->isEjectable(candidate));
        r.setType(keys::TypeDirectory);
        r.setKind(MyTableView::tr("Volume"));
        r.setSize(PanelStatus::freeSpaceText(candidate));
        r.setRealSize(0);
        r.setAcceptDrop(true);
        r.setRawPath(candidate);
        // A mount point that gives no time (a FUSE server root) shows none
        // rather than 1970.
        if (st.st_mtime > 0)
            r.setDate(QDateTime::fromSecsSinceEpoch(st.st_mtime, Qt::UTC));
        row->setIconLoaded(true);
        last = row.get();
        m_p.m_list.addFolder(std::move(row));
    }
    if (PanelMountRegistry *reg = PanelServices::mountRegistry()) {
        for (const PanelMountRegistry::Session &s : reg->availableSessions()) {
            auto row = std::make_shared<FSItem>();
            RowRecord &r = row->dictionary();
            r.setName(s.mountName);
            r.setDisplayName(s.mountName);
            FileSystemRef fs = reg->fileSystemAtMountPoint(s.mountName);
            QString size = keys::SizeFolder;
            if (auto *tm = asked<KSTransferModeProvider>(fs.get())) {
                static const QStringList modes{QStringLiteral("AUTO"), QStringLiteral("BIN"), QStringLiteral("TEXT")};
                size = modes.value(tm->transferMode(), size);
            }
            r.setSize(size);
            r.setKind(fs ? fs->description() : QString());
            r.setRawPath(QByteArray());
            r.setCanEject(true);
            r.setType(keys::TypeFileSystem);
            r.setFileSystem(s.fs);
            r.setDate(s.date);
            if (s.fs && !s.fs->fileSystemIcon().isEmpty())
                r.setIcon(s.fs->fileSystemIcon());
            else
                r.setIcon(getSmallIconRef(QStringLiteral("gurl")));
            row->setIconLoaded(true);
            last = row.get();
            m_p.m_list.addFolder(std::move(row));
        }
    }
    const QList<QByteArray> pins = readStoredPaths(UserDefaults::standard(), prefs::Favourites);
    if (!pins.isEmpty()) {
        if (last)
            last->dictionary().setLastDrive(1);
        // Pinned folders: no hidden-item rule.
        for (const QByteArray &pin : pins)
            hDelegate::sharedInstance().forceAddPath(pin, m_p.m_list);
    }
    m_p.m_list.compile(nullptr); // no sorting: the list keeps this order
}

void PanelLocations::ejectRow(int row)
{
    FSItemPtr r = m_p.itemAtRow(row);
    if (!r || m_p.m_mode != MyTableView::DrivesList)
        return;
    // By the mount point's own bytes.
    if (r->type() == keys::TypeDirectory && r->dictionary().value(keys::CanEject).toString() == QLatin1String("YES")) {
        if (!r->rawPath().isEmpty())
            PanelServices::workspace()->ejectVolume(r->rawPath());
    }
    else if (r->type() == keys::TypeFileSystem) {
        if (PanelMountRegistry *reg = PanelServices::mountRegistry())
            reg->unmountFileSystem(r->displayName());
    }
}

void PanelLocations::updateLocation(const QByteArray &path)
{
    if (m_p.m_mode != MyTableView::LocalFolder)
        return;
    if (!isFolderPath(path)) {
        if (path == m_p.m_list.currentPath())
            folderWentAway(path);
        return;
    }
    if (m_refreshRunning || m_listing) {
        // One refresh at a time; notices that arrive meanwhile make one more.
        m_refreshPending = true;
        return;
    }
    m_refreshRunning = true;
    QElapsedTimer busy;
    busy.start();
    if (::chdir(path.constData()) != 0)
        qCDebug(lcPanel) << "cannot make the current folder" << fileNames::displayText(path);
    m_p.m_list.changeCurrentPath(path);
    m_lister->refresh({path, nullptr}, m_p.m_list, m_p.m_list.rec(), m_p.m_rowsVersion);
    m_refreshMainNs = busy.nsecsElapsed();
}

void PanelLocations::refreshArrived(std::shared_ptr<FolderLister::Changes> changes)
{
    m_refreshRunning = false;
    if (changes->location.isLocal())
        applyRefresh(*changes);
    else
        applyArchiveRefresh(*changes);
    if (m_refreshPending) {
        m_refreshPending = false;
        update(nullptr);
    }
}

void PanelLocations::applyRefresh(FolderLister::Changes &diff)
{
    if (m_p.m_mode != MyTableView::LocalFolder || diff.location.path != m_p.m_list.currentPath())
        return;
    if (diff.error) {
        // The folder cannot be read any longer: its rows stay, and the
        // status line says why; a folder no longer there shows so.
        if (!isFolderPath(diff.location.path)) {
            folderWentAway(diff.location.path);
            return;
        }
        m_p.showListingError(diff.error->message);
        return;
    }
    if (diff.tag != m_p.m_rowsVersion) {
        // Rows were renamed or removed while the diff was made: diff again.
        m_refreshPending = true;
        return;
    }
    QElapsedTimer busy;
    busy.start();
    for (const FSItemPtr &row : diff.added)
        row->reloadIcon(0);
    const qsizetype moved = diff.removed.size() + qsizetype(diff.added.size());
    if (moved > 0 && m_p.m_model->changesGoRowByRow(moved, kRowByRowLimit)) {
        // A few rows come or go: the view keeps its layout and selection.
        m_p.m_model->applyChanges(diff.removed, std::move(diff.added), kRowByRowLimit);
        if (m_p.selectionModel()->selectedRows().isEmpty() && m_p.rowCount() > 0)
            m_p.applySelectionRows({qMin(qMax(0, m_p.rowOfIndex(m_p.currentIndex())), m_p.rowCount() - 1)});
    } else if (moved > 0) {
        QSet<const FSItem *> remembered;
        int rememberedRow = -1;
        m_p.rememberSelection(remembered, rememberedRow);
        m_p.m_model->applyChanges(diff.removed, std::move(diff.added), kRowByRowLimit);
        m_p.restoreSelection(remembered, rememberedRow);
    }
    if (!diff.changed.empty()) {
        // The refresh named rows by address; the list still holds them
        // (neither the listing nor the rows changed since), so addresses
        // identify them.
        QSet<const FSItem *> changed(diff.changed.begin(), diff.changed.end());
        for (const FSItemPtr &row : m_p.m_list.rec()) {
            if (changed.remove(row.get())) {
                row->reload();
                m_p.m_model->rowChanged(row.get());
                if (changed.isEmpty())
                    break;
            }
        }
    }
    m_p.m_statusLine->clearListingError();
    m_p.echo();
    m_p.setMode(MyTableView::LocalFolder);
    m_refreshMainNs += busy.nsecsElapsed();
    Q_EMIT m_p.refreshApplied();
}

void PanelLocations::folderWentAway(const QByteArray &path)
{
    const QByteArray parent = paths::parent(path);
    // Renamed in its folder: the entry with its inode is the folder only
    // when its birth time agrees too (a folder made since may have been
    // given the number).
    if (m_folderIdentity && m_folderIdentity->btimeKnown) {
        QByteArray renamed;
        if (DIR *dir = ::opendir(parent.constData())) {
            while (const dirent *e = ::readdir(dir)) {
                if (quint64(e->d_ino) != m_folderIdentity->inode || posix::isDotOrDotDot(e->d_name))
                    continue;
                if (auto id = posix::identityAt(::dirfd(dir), e->d_name); id && id->provablySame(*m_folderIdentity)) {
                    renamed = paths::join(parent, QByteArray(e->d_name));
                    break;
                }
            }
            ::closedir(dir);
        }
        if (!renamed.isEmpty() && isFolderPath(renamed)) {
            const FSItemPtr cursor = m_p.itemAtRow(m_p.selectedRow());
            const QByteArray keep = cursor && !cursor->isLevelUp() ? paths::join(renamed, cursor->dictionary().leaf)
                                                                    : QByteArray();
            displayLocation(renamed, keep);
            return;
        }
    }
    // Gone: none of its rows is shown as if it were still there, and a
    // command on the panel finds nothing to act on.
    qCDebug(lcPanel) << "the folder shown is gone" << fileNames::displayText(path);
    m_p.cancelSizes();
    m_p.m_generation->fetch_add(1);
    clearTable();
    m_p.m_model->clearRows(makeUpRow(parent, path == "/" || Places::isVolumeRoot(path), false));
    m_folderIdentity.reset();
    m_p.setLocked(true);
    m_p.setSpinner(false);
    m_p.showListingError(MyTableView::tr("The folder \"%1\" is no longer there.")
                             .arg(fileNames::displayText(paths::lastComponent(path))));
    m_p.echo();
    Q_EMIT m_p.locationChanged();
}

void PanelLocations::update(QObject *)
{
    if (m_p.m_mode == MyTableView::LocalFolder)
        updateLocation(m_p.getRawPath());
    else if (m_p.m_currentArchive)
        updateFSList(m_p.getFileSystemPath());
}

void PanelLocations::activateNotifications()
{
    if (m_notificationsActive)
        return;
    m_notificationsActive = true;
    NotificationCenter &ws = NotificationCenter::workspaceCenter();
    ws.addObserver(&m_p, VolumeWatcher::DidMount, [this](const Notification &n) { mountUnmount(n); });
    ws.addObserver(&m_p, VolumeWatcher::DidUnmount, [this](const Notification &n) { mountUnmount(n); });
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    nc.addObserver(&m_p, keys::PanefluxNeedsReloadTables, [this](const Notification &) { m_p.viewport()->update(); });
    nc.addObserver(&m_p, keys::PanefluxUpdatedLocation, [this](const Notification &n) { onUpdatedLocation(n); });
    nc.addObserver(&m_p, keys::PanefluxUpdatedLocationOnFileSystem,
                   [this](const Notification &n) { onUpdatedLocationOnFileSystem(n); });
    nc.addObserver(&m_p, keys::PanefluxDateFormatChanged, [this](const Notification &) {
        if (const std::optional<bool> marking = prefs::SelectionType.stored())
            m_p.setNativeSelection(!*marking);
        m_p.viewport()->update();
    });
    nc.addObserver(&m_p, keys::PanefluxUpdatePath, [this](const Notification &n) { mountUnmount(n); });
    nc.addObserver(&m_p, keys::PanefluxUnmountFTP, [this](const Notification &n) { mountUnmount(n); });
}

void PanelLocations::disableNotifications()
{
    if (!m_notificationsActive)
        return;
    m_notificationsActive = false;
    NotificationCenter &ws = NotificationCenter::workspaceCenter();
    ws.removeObserver(&m_p, VolumeWatcher::DidMount);
    ws.removeObserver(&m_p, VolumeWatcher::DidUnmount);
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    for (const QString &name : {keys::PanefluxNeedsReloadTables, keys::PanefluxUpdatedLocation,
                                keys::PanefluxUpdatedLocationOnFileSystem, keys::PanefluxDateFormatChanged,
                                keys::PanefluxUpdatePath, keys::PanefluxUnmountFTP})
        nc.removeObserver(&m_p, name);
}

void PanelLocations::onUpdatedLocation(const Notification &n)
{
    if (m_p.m_mode == MyTableView::LocalFolder && fileNames::pathOf(n.object) == m_p.getRawPath()) {
        updateLocation(m_p.getRawPath());
        return;
    }
    // Search results show local items of many folders: a change in one of
    // them (a rename through Get Info, say) shows in their rows as well.
    if (m_p.m_mode == MyTableView::MountedFileSystem && m_p.m_currentArchive)
        if (auto *watch = asked<KSLocalFolderWatch>(m_p.m_currentArchive.get());
            watch && watch->listsItemsIn(fileNames::pathOf(n.object)))
            updateFSList(m_p.getFileSystemPath());
}

void PanelLocations::onUpdatedLocationOnFileSystem(const Notification &n)
{
    const QVariantList pair = n.object.toList();
    if (pair.size() != 2 || !m_p.m_currentArchive)
        return;
    const FileSystemRef fs = pair.at(0).value<FileSystemRef>();
    // The folder as either side spells it ("/pub" or "/pub/").
    auto folder = [](QString p) {
        while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
            p.chop(1);
        return p;
    };
    if (fs == m_p.m_currentArchive && folder(pair.at(1).toString()) == folder(m_p.getFileSystemPath()))
        updateFSList(m_p.getFileSystemPath());
}

void PanelLocations::mountUnmount(const Notification &n)
{
    if (m_p.m_currentArchive && n.object.canConvert<FileSystemRef>() && n.object.value<FileSystemRef>() == m_p.m_currentArchive) {
        m_p.m_currentArchive.reset();
        showDrives();
        return;
    }
    if (m_p.m_mode == MyTableView::DrivesList)
        showDrives();
    else if (m_p.m_mode == MyTableView::LocalFolder && !readable(m_p.getRawPath()))
        showDrives();
    const QByteArray device = fileNames::pathOf(n.userInfo.value(VolumeWatcher::DevicePath));
    if (n.name == VolumeWatcher::DidMount && prefs::OpenVolumes.value()
        && !device.isEmpty() && Places::isVolumeRoot(device) && pathExists(device) && m_p.m_tab)
        m_p.m_tab->makeNewTab(device, nullptr);
}

void PanelLocations::addObjectsToHistory()
{
    if (m_p.m_mode == MyTableView::DrivesList)
        m_history.record(HistoryEntry::drives());
    else if (m_p.m_currentArchive)
        m_history.record(HistoryEntry::fileSystem(m_p.m_currentArchive, m_p.getFileSystemPath()));
    else if (m_p.m_mode == MyTableView::LocalFolder && !m_p.m_list.currentPath().isEmpty())
        m_history.record(HistoryEntry::folder(m_p.m_list.currentPath()));
}

void PanelLocations::goBack()
{
    m_history.goBack([this](const HistoryEntry &e) {
        switch (e.kind) {
        case HistoryEntry::Drives: showDrives(); break;
        case HistoryEntry::LocalFolder: displayLocation(e.rawPath, {}); break;
        case HistoryEntry::FileSystemFolder: m_p.displayArchiveLocation(e.fs, e.path); break;
        }
    });
}

void PanelLocations::goForward()
{
    m_history.goForward([this](const HistoryEntry &e) {
        switch (e.kind) {
        case HistoryEntry::Drives: showDrives(); break;
        case HistoryEntry::LocalFolder: displayLocation(e.rawPath, {}); break;
        case HistoryEntry::FileSystemFolder: m_p.displayArchiveLocation(e.fs, e.path); break;
        }
    });
}

void PanelLocations::SubscribeToPath(const QByteArray &path)
{
    unSubscribe();
    if (path.isEmpty())
        return;
    // The watcher takes text and encodes it back the locale's way, which
    // names a folder whose bytes are not valid UTF-8 wrongly (or names its
    // look-alike): such a folder is watched through an alias that reaches it.
    const QString watched = textPaths::forOpening(path);
    m_subscription = new QFileSystemWatcher(this);
    if (watched.isEmpty() || !m_subscription->addPath(watched))
        qCDebug(lcPanel) << "cannot follow changes of" << fileNames::displayText(path);
    connect(m_subscription, &QFileSystemWatcher::directoryChanged, this, [this] { updateLocation(m_p.getRawPath()); });
}

void PanelLocations::unSubscribe()
{
    delete m_subscription;
    m_subscription = nullptr;
}

void PanelLocations::displayArchiveList(const QString &path)
{
    FileSystemRef fs = m_p.m_currentArchive;
    if (!fs)
        return;
    m_p.setSpinner(true);
    unSubscribe();
    m_p.cancelSizes();
    m_p.m_generation->fetch_add(1); // a running label loader stops
    clearTable();               // and a running listing or refresh
    // An archive opened through its alias (a name that is not text) goes
    // up to its own folder.
    m_p.m_model->clearRows(makeUpRow(paths::parent(textPaths::itemOf(QFile::encodeName(fs->realPathToFileSystem()))), false, true));
    m_p.setMode(MyTableView::MountedFileSystem);
    m_p.m_list.changeCurrentPath(fileNames::bytesOfEditableText(path));
    m_listing = true;
    // The worker numbers the rows after the ".." row, as for local folders.
    FolderLister::ListOptions options;
    options.compileAfter = m_p.m_list.leadingRows();
    m_lister->list({fileNames::bytesOfEditableText(path), fs}, m_p.m_list, m_p.m_sortFlag, options);
    // A quick file system shows its rows at once; a slow one lists on while
    // the panel shows its busy state and stays responsive, and says which
    // folder it reads (a server may also be busy with another panel's
    // request, which this one waits for) and how to stop.
    if (!m_lister->waitForResult(kQuickListingMs))
        m_p.m_statusLine->setListingError(readingText(path));
}

QString PanelLocations::readingText(const QString &path)
{
    return MyTableView::tr("Reading \u201c%1\u201d\u2026 Press Escape to stop.")
        .arg(fileNames::displayTextOfEditable(path));
}

bool PanelLocations::stopReading()
{
    if (!(m_listing || m_refreshRunning) || m_p.m_mode != MyTableView::MountedFileSystem || !m_lister->isBusy())
        return false;
    // The request ends at once: a wait for the server's turn, or the
    // server's command itself; the session stays usable for the next one.
    // A reload keeps the rows it would have replaced.
    m_lister->cancel();
    m_listing = false;
    m_refreshRunning = false;
    m_refreshPending = false;
    m_p.setSpinner(false);
    const QString path = m_p.getFileSystemPath();
    m_p.showListingError(MyTableView::tr("Reading \u201c%1\u201d was stopped.").arg(fileNames::displayTextOfEditable(path)));
    Q_EMIT m_p.locationChanged();
    return true;
}

void PanelLocations::finishArchiveListing(FolderLister::Listing &listing)
{
    FileSystemRef fs = m_p.m_currentArchive;
    if (!fs || fs != listing.location.fs || m_p.m_mode != MyTableView::MountedFileSystem)
        return;
    const QString path = listing.location.fsPath();
    if (m_climbing) {
        m_climbing = false;
        // Climbing from a folder that went away: the parent failed too.
        if (listing.error && climbFromFailedFolder(path))
            return;
    }
    m_p.m_statusLine->clearListingError(); // the reading text
    // A big listing reaches the view in slices, as a local folder's does:
    // the view's records of half a million rows, taken and laid out at
    // once, held the window up for a quarter of a second.
    m_p.m_model->takeRows(*listing.rows, kRowsAtOnce);
    m_p.m_list.changeCurrentPath(listing.location.path);
    const bool inSlices = m_p.m_model->hasRowsToShow();
    m_listing = inSlices;
    const QString chooseName = std::exchange(m_chooseName, QString());
    if (chooseName.isEmpty())
        placeFreshCursor(0);
    else if (!inSlices)
        m_p.selectName(chooseName);
    m_p.setLocked(!fs->isWritablePath(path));
    Q_EMIT m_p.locationChanged();
    if (m_p.m_tab) {
        auto *pc = asked<KSPanelControllerProvider>(fs.get());
        m_p.m_tab->setPanelController(pc ? pc->panelController() : nullptr);
    }
    if (!inSlices)
        m_p.setSpinner(false);
    m_p.echo();
    if (listing.error) {
        // A listing that fails leaves the ".." row and says why, naming the
        // folder (a time-out says nothing of it by itself).
        const QString shownPath = fileNames::displayTextOfEditable(path);
        const QString failure = listing.error->message.isEmpty()
                                    ? MyTableView::tr("Cannot list %1").arg(path)
                                    : MyTableView::tr("\u201c%1\u201d could not be read: %2").arg(shownPath, listing.error->message.trimmed());
        m_p.showListingError(failure);
        if (PanelWindow *w = PanelServices::window())
            w->showAlert(MyTableView::tr("Failed to display directory"), failure, MyTableView::tr("OK"));
    }
    auto shown = [this, path, chooseName, inSlices] {
        // The name asked for is selected once its row is in the view.
        listingShown([this, chooseName, inSlices] {
            if (inSlices && !chooseName.isEmpty())
                m_p.selectName(chooseName);
        }, [this, path] { updateFSList(path); });
    };
    if (!inSlices) {
        shown();
        return;
    }
    m_p.m_model->showRowsInSlices(kSliceMs, [this] {
        // The view lays the slice out now, in its own event.
        m_p.executeDelayedItemsLayout();
    }, shown);
}

void PanelLocations::updateFSList(const QString &path)
{
    Q_UNUSED(path) // the panel's own folder is listed
    FileSystemRef fs = m_p.m_currentArchive;
    if (!fs || m_p.m_mode != MyTableView::MountedFileSystem)
        return;
    if (m_refreshRunning || m_listing) {
        m_refreshPending = true;
        return;
    }
    m_p.setSpinner(true);
    m_refreshRunning = true;
    // The file system forgets its cached listing first, then the rows are
    // diffed by path.
    // The folder the panel shows, not the file system's current folder: an
    // operation on the same session (a delete walking into the folders it
    // removes) may have left that elsewhere.
    m_lister->refresh({m_p.m_list.currentPath(), fs}, m_p.m_list, m_p.m_list.rec(), m_p.m_rowsVersion, true);
    m_lister->waitForResult(kQuickListingMs);
}

bool PanelLocations::climbFromFailedFolder(const QString &path)
{
    // A folder that was shown and can no longer be listed (deleted on the
    // server, say) is left for the nearest folder above it that lists; a
    // root that fails keeps its ".." row and the reason.
    FileSystemRef fs = m_p.m_currentArchive;
    if (!fs || path.isEmpty() || path == QLatin1String("/"))
        return false;
    QString parent = paths::parent(path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path);
    if (parent.isEmpty())
        parent = QStringLiteral("/");
    qCInfo(lcPanel).noquote() << "cannot list" << path << "any more; showing" << parent;
    m_chooseName = paths::lastComponent(path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path);
    // What the file system remembers of the parent still holds the folder
    // that went away.
    if (auto *reloader = asked<KSPathReloader>(fs.get()))
        reloader->reloadPath(parent);
    fs->setCurrentDirectory(parent);
    m_climbing = true;
    displayArchiveList(parent);
    // The tab names the folder shown, as the path bar does.
    if (m_p.m_tab)
        m_p.m_tab->makeArchiveTab();
    return true;
}

void PanelLocations::applyArchiveRefresh(FolderLister::Changes &diff)
{
    FileSystemRef fs = m_p.m_currentArchive;
    if (!fs || fs != diff.location.fs || m_p.m_mode != MyTableView::MountedFileSystem)
        return;
    m_p.setSpinner(false);
    if (diff.error && climbFromFailedFolder(diff.location.fsPath()))
        return;
    if (diff.error) {
        // The rows go: what they showed may no longer be there.
        QSet<QByteArray> all;
        for (const FSItemPtr &row : m_p.m_list.rec())
            if (!row->isLevelUp())
                all.insert(row->rawPath());
        diff.removed = all;
        diff.added.clear();
    }
    QSet<const FSItem *> remembered;
    int rememberedRow = -1;
    m_p.rememberSelection(remembered, rememberedRow);
    m_p.m_model->resetRows([&] {
        m_p.m_list.removeItems(diff.removed);
        // What the server lists now: a reload shows a grown file's size.
        diff.applyRecords(m_p.m_list.rec());
        for (FSItemPtr &row : diff.added) {
            if (row->isFolderType())
                m_p.m_list.addFolder(std::move(row));
            else
                m_p.m_list.addFile(std::move(row));
        }
        FSItem::sortWithFlag(m_p.m_sortFlag, &m_p.m_list);
        m_p.m_list.compile(nullptr);
    });
    Q_EMIT m_p.locationChanged();
    m_p.restoreSelection(remembered, rememberedRow);
    m_p.m_statusLine->clearListingError();
    m_p.echo();
    if (diff.error)
        m_p.showListingError(diff.error->message.isEmpty() ? MyTableView::tr("Cannot list %1").arg(diff.location.path) : diff.error->message);
}

} // namespace pf
