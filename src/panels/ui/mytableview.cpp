#include "mytableview.h"
#include "panelappearancecontroller.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "labelpill.h"
#include "panels/filemimedata.h"

#include "base/notificationcenter.h"
#include "base/places.h"
#include "base/posix.h"
#include "base/userdefaults.h"
#include "columnsizing.h"
#include "filelookup.h"
#include "panels/columnlayout.h"
#include "panels/extensions.h"
#include "panels/fmextensions.h"
#include "panels/hdelegate.h"
#include "panels/iconloader.h"
#include "panels/panelmodel.h"
#include "panels/updatetracker.h"
#include "panelnamedelegate.h"
#include "panels/inlinerename.h"
#include "panels/keys.h"
#include "panels/panelpaging.h"
#include "panels/selectionrules.h"
#include "panels/volumewatcher.h"
#include "placelocatormenu.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pf {

Q_LOGGING_CATEGORY(lcPanel, "pf.panels")

namespace {

// Up to this many rows coming or going, a refresh tells the view row by
// row; more, and the view is given the whole list again.
constexpr int kRowByRowLimit = 64;

const QString kLevelUp = QStringLiteral("..");
const QString kPanelFontSize = QStringLiteral("PanelFontSize");
const QString kChangesCurrentPanelTo = QStringLiteral("PanefluxChangesCurrentPanelTo");
const QString kLabelAttribute = QStringLiteral("user.paneflux.label");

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

// The size text of a byte count.
QString sizeText(double d)
{
    if (d < 0)
        return QStringLiteral("0");
    if (d < 1024)
        return QString::number(quint64(d));
    QLocale l;
    if (d < 1048576)
        return QStringLiteral("%1 kb").arg(l.toString(d / 1024, 'f', 0));
    if (d < 1073926144)
        return QStringLiteral("%1 Mb").arg(l.toString(d / 1048576, 'f', 2));
    return QStringLiteral("%1 GB").arg(l.toString(d / 1073926144, 'f', 2));
}

QString freeSpaceText(const QByteArray &path)
{
    struct statvfs s;
    if (::statvfs(path.constData(), &s) != 0)
        return {};
    return sizeText(double(s.f_bavail) * double(s.f_frsize)) + QCoreApplication::translate("MyTableView", " free");
}

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

MyTableView::MyTableView(QWidget *parent) : QTreeView(parent)
{
    setUp();
}

MyTableView::~MyTableView()
{
    // Workers still running drop their results: their generation is gone.
    m_generation->fetch_add(1);
    m_lister->cancel();
    NotificationCenter::defaultCenter().removeObserver(this);
    NotificationCenter::workspaceCenter().removeObserver(this);
}

void MyTableView::setUp()
{
    m_clock.start();
    m_generation = std::make_shared<std::atomic<quint64>>(0);
    // The model asks the panel how to sort the children of expanded rows.
    struct Host : ChildListHost {
        MyTableView *panel;
        explicit Host(MyTableView *p) : panel(p) {}
        int sortFlag() const override { return panel->m_sortFlag; }
        KSFileSystemProtocol *currentFileSystem() const override { return panel->currentFileSystem(); }
        FileSystemRef currentFileSystemRef() const override { return panel->m_currentArchive; }
        // A child list is reset between these two: the panel keeps its selection.
        void rememberSelection() override
        {
            if (panel->m_outline->beginChildReset())
                panel->rememberSelection(panel->m_childSelection, panel->m_childSelectionRow);
        }
        void restoreSelection() override
        {
            if (panel->m_outline->endChildReset())
                panel->restoreSelection(panel->m_childSelection, panel->m_childSelectionRow);
        }
        void refreshChildren(FSItem *row) override
        {
            panel->m_model->refreshChildren(row);
            panel->m_model->waitForChildren(row, PanelOutline::kQuickListingMs);
        }
        void dropChildren(FSItem *row) override { panel->m_model->dropChildren(row); }
        void childrenChanged(FSItem *row) override { panel->loadChildIcons(row); }
    };
    m_childHost = std::make_shared<Host>(this);
    m_list.start();
    m_lister = new FolderLister(this);
    connect(m_lister, &FolderLister::listed, this, &MyTableView::listingArrived);
    connect(m_lister, &FolderLister::refreshed, this, &MyTableView::refreshArrived);
    m_archiveOpener = new ArchiveOpener(this);
    connect(m_archiveOpener, &ArchiveOpener::opened, this, &MyTableView::archiveOpened);
    m_model = new PanelModel(this);
    m_model->setSource(&m_list, m_childHost);
    setModel(m_model);
    PanelOutline::View outlineView;
    outlineView.isExpanded = [this](const QModelIndex &i) { return isExpanded(i); };
    outlineView.expand = [this](const QModelIndex &i) { expand(i); };
    outlineView.collapse = [this](const QModelIndex &i) { collapse(i); };
    outlineView.collapseAll = [this] { QTreeView::collapseAll(); };
    outlineView.loadChildIcons = [this](FSItem *row) { loadChildIcons(row); };
    m_outline = std::make_unique<PanelOutline>(m_list, *m_model, std::move(outlineView));
    // Connected after the view's own: a reset has cleared the view's
    // expanded rows by the time these run.
    const auto invalidate = [this] { m_outline->invalidate(); };
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_outline->invalidate();
        m_outline->reexpandRows();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, invalidate);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, invalidate);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, invalidate);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &i) { m_outline->rowExpanded(i); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &i) { m_outline->rowCollapsed(i); });
    m_icons = new IconLoader(this);
    // Icons only change what is painted: repainting the visible rows costs
    // the same whatever the folder's size, where a model-wide dataChanged
    // makes the view measure every row of it for each batch.
    connect(m_icons, &IconLoader::iconsApplied, viewport(), [this] { viewport()->update(); });
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setSortingEnabled(false);
    setTextElideMode(Qt::ElideMiddle);
    m_nameDelegate = new PanelNameDelegate(this);
    m_nameDelegate->setListMode(m_listMode);
    m_nameDelegate->setPreviewRequest([this](const QModelIndex &index) {
        if (!m_previews || m_listMode != 0)
            return;
        if (FSItemPtr row = itemAtRow(rowOfIndex(index))) {
            m_previewQueue->addItem(row);
            m_previews->wake();
        }
    });
    setItemDelegateForColumn(NameColumn, m_nameDelegate);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(NameColumn, Qt::AscendingOrder);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    header()->resizeSection(SizeColumn, 90);
    header()->resizeSection(DateColumn, 175);
    header()->resizeSection(KindColumn, 160);
    // Once fitted, the columns are fitted again whenever the panel gets
    // another width (window resized, side drawer shown), keeping the
    // widths the user chose.
    m_columnSizing = new ColumnSizing(this, [this] {
        if (header()->sectionResizeMode(NameColumn) == QHeaderView::Interactive)
            fitColumns();
    });
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        const QString key = m_model->columns().value(column);
        const bool sorted = column == (m_sortFlag - 1) / 2;
        sortWithFlag(hDelegate::nextSortFlag(m_sortFlag, key, sorted));
    });

    m_nativeSelection = true;
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    UserDefaults &defaults = UserDefaults::standard();
    if (prefs::SelectionType.value(defaults))
        setNativeSelection(false);
    setFontSize(int(defaults.integerForKey(kPanelFontSize, 12)));

    m_placesMenu = new PlaceLocatorMenu(tr("Places"), this);
    m_placesMenu->setHost([this](const QString &path) { displayLocationFromHistory(path); });


    m_editTimer = new QTimer(this);
    m_editTimer->setSingleShot(true);
    m_editTimer->setInterval(500);
    connect(m_editTimer, &QTimer::timeout, this, &MyTableView::tryEdit);

    // Observed for the panel's whole life.
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    nc.addObserver(this, keys::PanefluxVisualisationChanged, [this](const Notification &n) {
        m_list.setVisu(n.object.isValid() ? n.object.toBool()
                                                 : UserDefaults::standard().boolForKey(keys::PanefluxVisualisationMode, false));
        if (m_mode == LocalFolder && !getPath().isEmpty())
            displayLocation(getRawPath(), itemAtRow(selectedRow()) ? itemAtRow(selectedRow())->rawPath() : QByteArray());
        else
            update(nullptr);
    });
    nc.addObserver(this, keys::PanefluxSortingModeChanged, [this](const Notification &n) {
        if (n.object.isValid())
            m_list.setSortingMode(n.object.toInt());
        sortWithFlag(m_sortFlag);
    });
    nc.addObserver(this, keys::PanefluxFontSizeChanged, [this](const Notification &n) {
        if (n.object.isValid())
            setFontSize(n.object.toInt());
    });
    nc.addObserver(this, keys::PanefluxIconSizeChanged, [this](const Notification &n) {
        if (n.object.isValid())
            setIconSize(n.object.toInt());
    });
    nc.addObserver(this, keys::PanefluxShowsDate, [this](const Notification &n) {
        setColumnHidden(DateColumn, !n.object.toBool());
    });
    nc.addObserver(this, keys::PanefluxShowsKind, [this](const Notification &n) {
        setColumnHidden(KindColumn, !n.object.toBool());
    });
    VolumeWatcher::start();
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { echo(); });
    echo();
}

// ---- Locations ---------------------------------------------------------

QString MyTableView::getPath() const
{
    if (m_mode == DrivesList)
        return kDrivesPath;
    // A file system's path is its own text; a local folder's is shown.
    return m_currentArchive ? QString::fromUtf8(m_list.currentPath()) : fileNames::displayText(m_list.currentPath());
}

QByteArray MyTableView::getRawPath() const
{
    return m_mode == DrivesList ? kDrivesPath.toUtf8() : m_list.currentPath();
}

QList<QByteArray> MyTableView::getSelectedRawPaths() const
{
    QList<QByteArray> out;
    for (const FSItemPtr &r : selectedPathRows())
        out << r->rawPath();
    return out;
}

FSItemPtr MyTableView::makeUpRow(const QByteArray &parentPath, bool showsDrives, bool image) const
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

void MyTableView::clearTable()
{
    m_archiveOpener->cancel(); // the folder it was opened from is left
    m_icons->cancel();
    m_watch.reset();
    m_lister->cancel();
    m_listing = false;
    m_refreshRunning = false;
    m_refreshPending = false;
    m_listingError.clear();
    m_model->clearRows();
}

void MyTableView::setSpinner(bool on)
{
    if (m_spinner == on)
        return;
    m_spinner = on;
    Q_EMIT spinnerChanged(on);
}

void MyTableView::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    Q_EMIT lockChanged(locked);
}

void MyTableView::displayLocation(const QString &path, const QString &chooseThis)
{
    displayLocation(QFile::encodeName(path), QFile::encodeName(chooseThis));
}

void MyTableView::displayLocation(const QByteArray &pathIn, const QByteArray &chooseThis)
{
    const QByteArray path = paths::withoutTrailingSlashes(pathIn);
    struct stat st;
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        m_history.clear();
        return;
    }
    const QByteArray current = m_list.currentPath();
    if (m_mode == DrivesList || (!current.isEmpty() && current != path) || m_currentArchive)
        addObjectsToHistory();
    setLocked(false);
    setSpinner(true);
    unSubscribe();
    cancelSizes();
    if (::chdir(path.constData()) != 0)
        qCDebug(lcPanel) << "cannot make the current folder" << fileNames::displayText(path);
    m_list.changeCurrentPath(path);
    m_currentArchive.reset();
    m_generation->fetch_add(1); // a running label loader stops here
    clearTable(); // and a running listing
    const bool toDrives = path == "/" || Places::isVolumeRoot(QFile::decodeName(path));
    m_model->clearRows(makeUpRow(paths::parent(path), toDrives, false));
    setMode(LocalFolder);
    startLocalListing(path, chooseThis);
}

void MyTableView::startLocalListing(const QByteArray &path, const QByteArray &chooseThis)
{
    // The folder is listed and its rows built and sorted on a worker.
    m_chooseThis = chooseThis;
    m_listing = true;
    FolderLister::ListOptions options;
    options.compileAfter = m_list.leadingRows();
    options.watch = true;
    options.iconSnapshot = true;
    m_lister->list({path, nullptr}, m_list, m_sortFlag, options);
}

void MyTableView::listingArrived(std::shared_ptr<FolderLister::Listing> listing)
{
    if (listing->location.isLocal())
        finishLocalListing(*listing);
    else
        finishArchiveListing(*listing);
}

void MyTableView::finishLocalListing(FolderLister::Listing &listing)
{
    if (m_mode != LocalFolder || listing.location.path != m_list.currentPath())
        return;
    const QByteArray path = listing.location.path;
    m_model->takeRows(*listing.rows);
    m_listing = false;
    int row = m_list.indexOfPath(m_chooseThis);
    if (row < 0)
        row = 0;
    // The first row of a fresh listing is in view without laying the rows
    // out here: a big folder's layout then happens once, when it is painted.
    const bool autoScroll = hasAutoScroll();
    setAutoScroll(false);
    applySelectionRows({row});
    setAutoScroll(autoScroll);
    if (row > 0)
        scrollTo(indexAtRow(row));
    else {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    }
    Q_EMIT locationChanged();
    setSpinner(false);
    m_watch = std::move(listing.watch);
    if (m_tab)
        m_tab->makeDiskTab();
    NotificationCenter::defaultCenter().post(keys::PanefluxChangesCurrentLocation, getPath());
    echo();
    if (listing.error)
        showListingError(listing.error->message); // never a short list that looks whole
    if (m_tab)
        m_tab->setPanelController(nullptr);
    // Icons load in an event of their own, so taking a big folder's rows
    // in and starting their icons do not hold the window up as one.
    const quint64 generation = m_generation->load();
    QMetaObject::invokeMethod(this, [this, path, generation, icons = std::move(listing.icons)] {
        if (m_generation->load() != generation || m_mode != LocalFolder || m_listing || m_list.currentPath() != path)
            return;
        if (icons)
            m_icons->start(icons);
        else
            m_icons->start(m_list);
    }, Qt::QueuedConnection);
    setLocked(!writable(path));
    Q_EMIT listingFinished();
    if (m_refreshPending) {
        m_refreshPending = false;
        updateLocation(path);
    }
}

void MyTableView::showListingError(const QString &text)
{
    m_listingError = text;
    if (m_status != text) {
        m_status = text;
        Q_EMIT statusTextChanged(text);
    }
}

void MyTableView::displayLocationFromHistory(const QString &path)
{
    if (readable(QFile::encodeName(path)))
        displayLocation(path);
    else
        fireWarning(tr("Not Readable"));
}

void MyTableView::showDrives()
{
    deselect();
    if (m_mode != DrivesList && !m_list.currentPath().isEmpty())
        addObjectsToHistory();
    unSubscribe();
    cancelSizes();
    m_generation->fetch_add(1);
    const FSItemPtr cursor = itemAtRow(selectedRow());
    const QByteArray keep = cursor ? cursor->rawPath() : QByteArray();
    clearTable();
    m_model->resetRows([&] { fillDrives(); });
    setMode(DrivesList);
    const int row = m_list.indexOfPath(keep);
    applySelectionRows({row < 0 ? 0 : row});
    echo();
    setLocked(false);
    setSpinner(false);
    if (m_tab) {
        m_tab->makeComputerTab();
        m_tab->setPanelController(nullptr);
    }
    Q_EMIT locationChanged();
}

void MyTableView::fillDrives()
{
    PanelWorkspace *ws = PanelServices::workspace();
    QStringList seen;
    FSItem *last = nullptr;
    for (const QString &candidate : Places::mountedLocalVolumePaths()) {
        if (seen.contains(candidate))
            continue;
        seen << candidate;
        struct stat st;
        if (::stat(QFile::encodeName(candidate).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        auto row = std::make_shared<FSItem>();
        RowRecord &r = row->dictionary();
        int color = 0;
        r.setIcon(candidate == QLatin1String("/") ? QStringLiteral("drive-harddisk") : filesSource::getIconForPath(candidate, &color));
        const QString name = Places::volumeDisplayName(candidate);
        r.setDisplayName(name);
        r.setName(name);
        r.setCanEject(candidate != QLatin1String("/") && ws->isEjectable(candidate));
        r.setType(keys::TypeDirectory);
        r.setKind(tr("Volume"));
        r.setSize(freeSpaceText(QFile::encodeName(candidate)));
        r.setRealSize(0);
        r.setAcceptDrop(true);
        r.setRawPath(QFile::encodeName(candidate));
        r.setDate(QDateTime::fromSecsSinceEpoch(st.st_mtime, Qt::UTC));
        row->setIconLoaded(true);
        last = row.get();
        m_list.addFolder(std::move(row));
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
            m_list.addFolder(std::move(row));
        }
    }
    const QVariantList pins = UserDefaults::standard().arrayForKey(prefs::Favourites);
    if (!pins.isEmpty()) {
        if (last)
            last->dictionary().setLastDrive(1);
        // Pinned folders: no hidden-item rule.
        for (const QVariant &pin : pins)
            hDelegate::sharedInstance().forceAddPath(QFile::encodeName(pin.toString()), m_list);
    }
    m_list.compile(nullptr); // no sorting: the list keeps this order
}

void MyTableView::ejectRow(int row)
{
    FSItemPtr r = itemAtRow(row);
    if (!r || m_mode != DrivesList)
        return;
    if (r->type() == keys::TypeDirectory && r->dictionary().value(keys::CanEject).toString() == QLatin1String("YES"))
        PanelServices::workspace()->ejectVolume(r->pathText());
    else if (r->type() == keys::TypeFileSystem) {
        if (PanelMountRegistry *reg = PanelServices::mountRegistry())
            reg->unmountFileSystem(r->displayName());
    }
}

void MyTableView::updateLocation(const QString &path)
{
    updateLocation(QFile::encodeName(path));
}

void MyTableView::updateLocation(const QByteArray &path)
{
    if (m_mode != LocalFolder || !isFolderPath(path))
        return;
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
    m_list.changeCurrentPath(path);
    m_lister->refresh({path, nullptr}, m_list, m_list.rec(), m_rowsVersion);
    m_refreshMainNs = busy.nsecsElapsed();
}

void MyTableView::refreshArrived(std::shared_ptr<FolderLister::Changes> changes)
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

void MyTableView::applyRefresh(FolderLister::Changes &diff)
{
    if (m_mode != LocalFolder || diff.location.path != m_list.currentPath())
        return;
    if (diff.error) {
        // The folder cannot be read any longer: its rows stay, and the
        // status line says why.
        showListingError(diff.error->message);
        return;
    }
    if (diff.tag != m_rowsVersion) {
        // Rows were renamed or removed while the diff was made: diff again.
        m_refreshPending = true;
        return;
    }
    QElapsedTimer busy;
    busy.start();
    for (const FSItemPtr &row : diff.added)
        row->reloadIcon(0);
    const qsizetype moved = diff.removed.size() + qsizetype(diff.added.size());
    if (moved > 0 && m_model->changesGoRowByRow(moved, kRowByRowLimit)) {
        // A few rows come or go: the view keeps its layout and selection.
        m_model->applyChanges(diff.removed, std::move(diff.added), kRowByRowLimit);
        if (selectionModel()->selectedRows().isEmpty() && rowCount() > 0)
            applySelectionRows({qMin(qMax(0, rowOfIndex(currentIndex())), rowCount() - 1)});
    } else if (moved > 0) {
        QSet<const FSItem *> remembered;
        int rememberedRow = -1;
        rememberSelection(remembered, rememberedRow);
        m_model->applyChanges(diff.removed, std::move(diff.added), kRowByRowLimit);
        restoreSelection(remembered, rememberedRow);
    }
    if (!diff.changed.empty()) {
        // The refresh named rows by address; the list still holds them
        // (neither the listing nor the rows changed since), so addresses
        // identify them.
        QSet<const FSItem *> changed(diff.changed.begin(), diff.changed.end());
        for (const FSItemPtr &row : m_list.rec()) {
            if (changed.remove(row.get())) {
                row->reload();
                m_model->rowChanged(row.get());
                if (changed.isEmpty())
                    break;
            }
        }
    }
    m_listingError.clear();
    echo();
    setMode(LocalFolder);
    m_refreshMainNs += busy.nsecsElapsed();
    Q_EMIT refreshApplied();
}

void MyTableView::update(QObject *)
{
    if (m_mode == LocalFolder)
        updateLocation(getRawPath());
    else if (m_currentArchive)
        updateFSList(getPath());
}

void MyTableView::sortWithFlag(int flag)
{
    QSet<const FSItem *> remembered;
    int rememberedRow = -1;
    rememberSelection(remembered, rememberedRow);
    if (flag >= 1 && flag <= 8)
        m_sortFlag = flag;
    m_model->sortRows(flag, m_mode != DrivesList);
    if (flag >= 1 && flag <= 8)
        header()->setSortIndicator((flag - 1) / 2, (flag % 2) ? Qt::AscendingOrder : Qt::DescendingOrder);
    restoreSelection(remembered, rememberedRow);
}

void MyTableView::Recompile()
{
    if (m_mode == DrivesList)
        return;
    sortWithFlag(m_sortFlag);
}

// ---- Notifications -------------------------------------------------------

void MyTableView::activateNotifications()
{
    if (m_notificationsActive)
        return;
    m_notificationsActive = true;
    NotificationCenter &ws = NotificationCenter::workspaceCenter();
    ws.addObserver(this, VolumeWatcher::DidMount, [this](const Notification &n) { mountUnmount(n); });
    ws.addObserver(this, VolumeWatcher::DidUnmount, [this](const Notification &n) { mountUnmount(n); });
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    nc.addObserver(this, keys::PanefluxNeedsReloadTables, [this](const Notification &) { viewport()->update(); });
    nc.addObserver(this, keys::PanefluxUpdatedLocation, [this](const Notification &n) { onUpdatedLocation(n); });
    nc.addObserver(this, keys::PanefluxUpdatedLocationOnFileSystem,
                   [this](const Notification &n) { onUpdatedLocationOnFileSystem(n); });
    nc.addObserver(this, keys::PanefluxDateFormatChanged, [this](const Notification &) {
        if (const std::optional<bool> marking = prefs::SelectionType.stored())
            setNativeSelection(!*marking);
        viewport()->update();
    });
    nc.addObserver(this, keys::PanefluxUpdatePath, [this](const Notification &n) { mountUnmount(n); });
    nc.addObserver(this, keys::PanefluxUnmountFTP, [this](const Notification &n) { mountUnmount(n); });
}

void MyTableView::disableNotifications()
{
    if (!m_notificationsActive)
        return;
    m_notificationsActive = false;
    NotificationCenter &ws = NotificationCenter::workspaceCenter();
    ws.removeObserver(this, VolumeWatcher::DidMount);
    ws.removeObserver(this, VolumeWatcher::DidUnmount);
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    for (const QString &name : {keys::PanefluxNeedsReloadTables, keys::PanefluxUpdatedLocation,
                                keys::PanefluxUpdatedLocationOnFileSystem, keys::PanefluxDateFormatChanged,
                                keys::PanefluxUpdatePath, keys::PanefluxUnmountFTP})
        nc.removeObserver(this, name);
}

void MyTableView::onUpdatedLocation(const Notification &n)
{
    if (m_mode == LocalFolder && fileNames::pathOf(n.object) == getRawPath())
        updateLocation(getRawPath());
}

void MyTableView::onUpdatedLocationOnFileSystem(const Notification &n)
{
    const QVariantList pair = n.object.toList();
    if (pair.size() != 2 || !m_currentArchive)
        return;
    const FileSystemRef fs = pair.at(0).value<FileSystemRef>();
    if (fs == m_currentArchive && pair.at(1).toString() == getPath())
        updateFSList(getPath());
}

void MyTableView::mountUnmount(const Notification &n)
{
    if (m_currentArchive && n.object.canConvert<FileSystemRef>() && n.object.value<FileSystemRef>() == m_currentArchive) {
        m_currentArchive.reset();
        showDrives();
        return;
    }
    if (m_mode == DrivesList)
        showDrives();
    else if (m_mode == LocalFolder && !readable(getRawPath()))
        showDrives();
    const QString device = n.userInfo.value(VolumeWatcher::DevicePath).toString();
    if (n.name == VolumeWatcher::DidMount && prefs::OpenVolumes.value()
        && !device.isEmpty() && Places::isVolumeRoot(device) && pathExists(QFile::encodeName(device)) && m_tab)
        m_tab->makeNewTab(QFile::encodeName(device), nullptr);
}

// ---- Status line -----------------------------------------------------------

QString MyTableView::rowSizeText(quint64 bytes) const
{
    return sizeText(double(bytes));
}

void MyTableView::echo()
{
    const QString free = m_mode == LocalFolder ? freeSpaceText(getRawPath()) : QString();
    QString text;
    const int amount = amountOfSelectedRows();
    if ((m_nativeSelection && amount > 1) || (!m_nativeSelection && amount > 0)) {
        const quint64 total = getSelectedSizes();
        // The ".." row is no item of the folder: counted in neither number.
        const FSItemPtr first = rowCount() > 0 ? itemAtRow(0) : FSItemPtr();
        const bool upRow = first && first->isLevelUp();
        const int items = rowCount() - (upRow ? 1 : 0);
        const int selected = amount - (upRow && isSelectedRow(0) ? 1 : 0);
        text = tr("%1 of %2 items selected, %3 (%4 bytes).  %5")
                   .arg(selected)
                   .arg(items)
                   .arg(rowSizeText(total), QLocale().toString(total), free);
    } else if (FSItemPtr r = itemAtRow(selectedRow())) {
        text = QStringLiteral("%1  %2").arg(r->displayName(), free);
    } else {
        text = tr("No items selected");
    }
    if (!m_listingError.isEmpty())
        text = m_listingError; // a folder that could not be listed is never shown as if it were whole
    if (text != m_status) {
        m_status = text;
        Q_EMIT statusTextChanged(text);
    }
}

// ---- Opening ---------------------------------------------------------------

bool MyTableView::opensInNewTab() const
{
    return m_tab && prefs::ChangeLocked.value() && m_tab->opensFoldersInNewTab();
}

void MyTableView::activateItem(int row, bool ignoreApp)
{
    Q_UNUSED(ignoreApp) // no application bundles to browse on this platform
    FSItemPtr item = itemAtRow(row);
    if (row < 0 || !item)
        return;
    const bool newTab = opensInNewTab();
    if (m_mode == MountedFileSystem && m_currentArchive && !isReflectionOfNativeFileSystem(m_currentArchive.get())) {
        if (item->expandable() && !item->isLevelUp())
            displayArchiveLocation(m_currentArchive, item->pathText());
        else
            activateArchiveItem(row);
        return;
    }
    // From here on the row names a local item: acted on by its exact bytes.
    const QByteArray path = item->rawPath();
    const RowRecord &r = item->dictionary();
    if (r.type == keys::TypeFileSystem) {
        if (PanelPluginHost *host = PanelServices::pluginHost())
            host->activateFileSystem(r.fileSystem());
        else
            qCWarning(lcPanel) << "no plug-in host to show" << r.displayName();
        return;
    }
    if (!pathExists(path)) {
        fireWarning(tr("Not found"));
        return;
    }
    const QByteArray current = m_list.currentPath();
    if (item->isLevelUp()) {
        if (!r.value(keys::Selector).toString().isEmpty()) {
            showDrives();
            selectPath(current);
        } else if (newTab) {
            m_tab->makeNewTab(path, nullptr);
        } else {
            displayLocation(path, current);
        }
        return;
    }
    if (isFolderPath(path)) {
        if (::access(path.constData(), R_OK | X_OK) != 0) {
            fireWarning(tr("Access denied"));
        } else if (newTab) {
            m_tab->makeNewTab(path, nullptr);
        } else if (PanelWindow *w = PanelServices::window();
                   w && QFile::encodeName(QFile::decodeName(path)) == path) {
            w->displayLocation(QFile::decodeName(path));
        } else {
            // The window's display request carries text, which a name that
            // is not UTF-8 would not survive: this panel shows it itself.
            displayLocation(path);
        }
        return;
    }
    PanelWorkspace *ws = PanelServices::workspace();
    if (r.type == keys::TypeSymbolicLink) {
        // The link's target is a file (a folder target was entered above).
        const QByteArray target = filesSource::resolveLink(path);
        if (ws)
            ws->openPath(target.isEmpty() ? path : target);
        return;
    }
    PanelPluginHost *host = PanelServices::pluginHost();
    // The archive classes name their file by text: a name that text cannot
    // carry exactly is opened by its application instead.
    const bool textExact = QFile::encodeName(QFile::decodeName(path)) == path;
    if (PanelPluginHost::ArchiveOpen open = host && textExact ? host->archiveOpener(QFile::decodeName(path)) : nullptr) {
        openArchive(QFile::decodeName(path), std::move(open), newTab);
        return;
    }
    if (ws)
        ws->openPath(path);
}

void MyTableView::openArchive(const QString &path, PanelPluginHost::ArchiveOpen open, bool newTab)
{
    m_openingFrom = getPath();
    m_openingInNewTab = newTab;
    m_archiveOpener->open(path, std::move(open));
    setSpinner(true);
    // A small archive opens at once; a big one opens on while the panel
    // shows its busy state and the window stays responsive.
    m_archiveOpener->waitForResult(kQuickListingMs);
}

void MyTableView::archiveOpened(const QString &path, const FileSystemRef &fs)
{
    updateSpinner();
    if (m_mode != LocalFolder || getPath() != m_openingFrom)
        return; // the folder was left meanwhile
    if (!fs) {
        // No class can browse it after all: its application opens it.
        if (PanelWorkspace *ws = PanelServices::workspace())
            ws->openPath(QFile::encodeName(path));
        return;
    }
    if (m_openingInNewTab && m_tab)
        m_tab->makeNewTab(path.toUtf8(), fs);
    else
        enterArchive(path, QStringLiteral("/"), fs);
}

void MyTableView::cancelArchiveOpening()
{
    if (!m_archiveOpener->isBusy())
        return;
    m_archiveOpener->cancel();
    updateSpinner();
}

void MyTableView::updateSpinner()
{
    setSpinner(m_listing || isComputingSizes() || m_archiveOpener->isBusy());
}

void MyTableView::goLevelUp()
{
    FSItemPtr first = itemAtRow(0);
    if (m_mode != DrivesList && first && first->isLevelUp())
        activateItem(0, false);
}

// ---- History and subscriptions ---------------------------------------------

void MyTableView::addObjectsToHistory()
{
    if (m_mode == DrivesList)
        m_history.record(HistoryEntry::drives());
    else if (m_currentArchive)
        m_history.record(HistoryEntry::fileSystem(m_currentArchive, m_currentArchive->currentDirectory()));
    else if (m_mode == LocalFolder && !m_list.currentPath().isEmpty())
        m_history.record(HistoryEntry::folder(m_list.currentPath()));
}

void MyTableView::goBack()
{
    m_history.goBack([this](const HistoryEntry &e) {
        switch (e.kind) {
        case HistoryEntry::Drives: showDrives(); break;
        case HistoryEntry::LocalFolder: displayLocation(e.rawPath); break;
        case HistoryEntry::FileSystemFolder: displayArchiveLocation(e.fs, e.path); break;
        }
    });
}

void MyTableView::goForward()
{
    m_history.goForward([this](const HistoryEntry &e) {
        switch (e.kind) {
        case HistoryEntry::Drives: showDrives(); break;
        case HistoryEntry::LocalFolder: displayLocation(e.rawPath); break;
        case HistoryEntry::FileSystemFolder: displayArchiveLocation(e.fs, e.path); break;
        }
    });
}

void MyTableView::SubscribeToPath(const QString &path)
{
    unSubscribe();
    if (path.isEmpty())
        return;
    m_subscription = new QFileSystemWatcher(this);
    if (!m_subscription->addPath(path))
        qCDebug(lcPanel) << "cannot follow changes of" << path;
    connect(m_subscription, &QFileSystemWatcher::directoryChanged, this, [this] { updateLocation(getRawPath()); });
}

void MyTableView::unSubscribe()
{
    delete m_subscription;
    m_subscription = nullptr;
}

// ---- Folder sizes ------------------------------------------------------------

bool MyTableView::isComputingSizes() const
{
    return m_calculator && m_calculator->isRunning();
}

void MyTableView::computeSizes(const QList<FSItemPtr> &rows)
{
    cancelSizes();
    QList<QByteArray> paths;
    m_sizeRows.clear();
    m_sizeKept.clear();
    m_sizeDone = 0;
    for (const FSItemPtr &r : rows) {
        if (!r || r->isLevelUp() || r->rawPath().isEmpty())
            continue;
        m_sizeRows << r;
        m_sizeKept << r->dictionary().sizeText();
        paths << r->rawPath();
    }
    if (paths.isEmpty()) {
        echo();
        return;
    }
    // One calculator per request: a cancelled one winds down on its own.
    m_calculator = new Calculator(this);
    connect(m_calculator, &Calculator::progress, this, [this](int i, quint64 bytes) {
        if (i < m_sizeRows.size()) {
            m_sizeRows[i]->dictionary().setSize(sizeText(double(bytes)));
            rowsChangedVisibly(m_sizeRows[i]);
        }
    });
    connect(m_calculator, &Calculator::itemFinished, this, [this](int i, quint64 bytes) {
        if (i < m_sizeRows.size()) {
            RowRecord &r = m_sizeRows[i]->dictionary();
            r.setSize(sizeText(double(bytes)));
            r.setRealSize(bytes);
            rowsChangedVisibly(m_sizeRows[i]);
            m_sizeDone = i + 1;
        }
    });
    connect(m_calculator, &Calculator::finished, this, [this] {
        m_calculator->deleteLater();
        m_calculator = nullptr;
        m_sizeRows.clear();
        m_sizeKept.clear();
        setSpinner(false);
        echo();
    });
    setSpinner(true);
    m_calculator->startCalculationForPaths(paths);
}

void MyTableView::cancelSizes()
{
    if (!isComputingSizes())
        return;
    // Esc: the rows already done keep their sizes; the one being computed
    // and those after it show what they showed before. The walk stops at
    // its next child and its calculator goes away when its thread ends;
    // nothing it still reports reaches the rows.
    Calculator *calc = m_calculator;
    m_calculator = nullptr;
    calc->cancel();
    disconnect(calc, nullptr, this, nullptr);
    connect(calc, &Calculator::finished, calc, &QObject::deleteLater);
    for (int i = m_sizeDone; i < m_sizeRows.size(); ++i) {
        m_sizeRows[i]->dictionary().setSize(m_sizeKept.value(i));
        rowsChangedVisibly(m_sizeRows[i]);
    }
    m_sizeRows.clear();
    m_sizeKept.clear();
    setSpinner(false);
    echo();
}

void MyTableView::rowsChangedVisibly(const FSItemPtr &row)
{
    m_model->rowChanged(row.get());
}

void MyTableView::spaceKey()
{
    const int cursor = selectedRow();
    FSItemPtr row = itemAtRow(cursor);
    if (!row)
        return;
    if (!m_nativeSelection) {
        m_marks.toggle(cursor);
        m_model->rowChanged(itemAtRow(cursor).get());
        if (row->expandable() && !row->isLevelUp() && m_mode != MountedFileSystem)
            computeSizes({row});
        echo();
        return;
    }
    if (m_mode == MountedFileSystem) {
        if (auto *sizer = asked<KSSizeOfPath>(m_currentArchive.get())) {
            const quint64 total = sizer->sizeOfPath(row->pathText());
            row->dictionary().setSize(sizeText(double(total)));
            row->dictionary().setRealSize(total);
            m_model->rowChanged(itemAtRow(cursor).get());
        }
        return;
    }
    computeSizes(getSelectedRows());
}

// ---- Selection ---------------------------------------------------------------

void MyTableView::setNativeSelection(bool native)
{
    clearSelection();
    m_nativeSelection = native;
    setSelectionMode(native ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    const int cursor = rowOfIndex(currentIndex());
    if (cursor >= 0)
        applySelectionRows({cursor});
    viewport()->update();
}

FSItemPtr MyTableView::itemAtRow(int row) const
{
    return m_outline->itemAtRow(row);
}

int MyTableView::rowCount() const
{
    return m_outline->rowCount();
}

int MyTableView::indexOfPath(const QString &path) const
{
    return indexOfPath(m_currentArchive ? path.toUtf8() : QFile::encodeName(path));
}

int MyTableView::indexOfPath(const QByteArray &path) const
{
    return m_outline->indexOfPath(path);
}

// ---- Outline -------------------------------------------------------------------

QModelIndex MyTableView::indexAtRow(int row, int column) const
{
    return m_outline->indexAtRow(row, column);
}

int MyTableView::rowOfIndex(const QModelIndex &index) const
{
    return m_outline->rowOfIndex(index);
}

void MyTableView::setListMode(int listMode)
{
    if (listMode == m_listMode)
        return;
    if (m_listMode == 2)
        collapseAll();
    m_listMode = listMode;
    m_outline->setActive(listMode == 2);
    setRootIsDecorated(listMode == 2);
    setItemsExpandable(listMode == 2);
    if (m_nameDelegate)
        m_nameDelegate->setListMode(listMode);
    if (listMode == 0 && !m_previews) {
        m_previewQueue = std::make_shared<IconPreviewHash>();
        m_previews = new PreviewLoader(this);
        connect(m_previews, &PreviewLoader::rowLoaded, this, [this](FSItem *) { viewport()->update(); });
        // Rows of another folder are other rows: nothing queued carries over.
        connect(this, &MyTableView::locationChanged, this, [this] { m_previewQueue->clear(); });
    }
    if (m_previews) {
        // Thumbnails only in list mode 0; what was queued for it goes.
        if (listMode != 0)
            m_previewQueue->clear();
        m_previews->setQueue(listMode == 0 ? m_previewQueue : nullptr, listMode);
    }
}

void MyTableView::setRowExpanded(int row, bool expanded)
{
    if (m_listMode != 2)
        return;
    const QModelIndex idx = indexAtRow(row);
    FSItem *item = PanelModel::itemOf(idx);
    if (!item || !item->expandable() || item->isLevelUp())
        return;
    setExpanded(idx, expanded);
}

void MyTableView::collapseAll()
{
    m_outline->collapseAll();
}

void MyTableView::loadChildIcons(FSItem *row)
{
    if (!row || !row->hasChildList())
        return;
    // A loader of its own: the panel's loader may still be busy with the
    // folder's rows, and starting it again would cancel that.
    auto *loader = new IconLoader(this);
    connect(loader, &IconLoader::iconsApplied, viewport(), [this] { viewport()->update(); });
    connect(loader, &IconLoader::finished, loader, &QObject::deleteLater);
    loader->start(*row->dataSource());
}

int MyTableView::selectedRow() const
{
    const QModelIndex c = currentIndex();
    if (c.isValid() && selectionModel()->isRowSelected(c.row(), c.parent()))
        return rowOfIndex(c);
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rowOfIndex(rows.last());
}

QList<int> MyTableView::selectedRowIndexes() const
{
    QList<int> out;
    if (m_nativeSelection) {
        for (const QModelIndex &i : selectionModel()->selectedRows())
            if (const int r = rowOfIndex(i); r >= 0)
                out << r;
        std::sort(out.begin(), out.end());
        return out;
    }
    out = m_marks.markedRows();
    if (out.isEmpty() && selectedRow() >= 0)
        out << selectedRow();
    return out;
}

QList<FSItemPtr> MyTableView::selectedPathRows() const
{
    QList<FSItemPtr> out;
    for (int i : selectedRowIndexes()) {
        FSItemPtr r = itemAtRow(i);
        if (!r || r->isLevelUp() || r->displayName() == kLevelUp || r->kind() == QLatin1String("FTP Session")
            || !r->dictionary().has(RowRecord::HasPath) || (r->dictionary().folder.isEmpty() && r->dictionary().leaf.isEmpty()))
            continue;
        out << r;
    }
    return out;
}

QStringList MyTableView::getSelectedPaths() const
{
    QStringList out;
    for (const FSItemPtr &r : selectedPathRows())
        out << r->pathText();
    return out;
}

QList<FSItemPtr> MyTableView::getSelectedRows() const
{
    QList<FSItemPtr> out;
    for (int i : selectedRowIndexes()) {
        FSItemPtr r = itemAtRow(i);
        if (r && !r->isLevelUp() && r->displayName() != kLevelUp)
            out << r;
    }
    return out;
}

QStringList MyTableView::getSelection() const
{
    QStringList out;
    for (int i : selectedRowIndexes()) {
        FSItemPtr r = itemAtRow(i);
        if (r && !r->rawPath().isEmpty())
            out << r->pathText();
    }
    return out;
}

QStringList MyTableView::getSelectedNames() const
{
    QStringList out;
    for (int i : selectedRowIndexes()) {
        FSItemPtr r = itemAtRow(i);
        if (!r || r->isLevelUp() || r->displayName() == kLevelUp || r->rawPath().isEmpty())
            continue;
        out << fileNames::displayText(paths::lastComponent(r->rawPath()));
    }
    return out;
}

quint64 MyTableView::getSelectedSizes() const
{
    quint64 total = 0;
    for (const FSItemPtr &r : getSelectedRows())
        total += r->size();
    return total;
}

int MyTableView::numberOfSelectedRows() const
{
    return int(selectionModel()->selectedRows().size());
}

int MyTableView::amountOfSelectedRows() const
{
    if (m_nativeSelection)
        return numberOfSelectedRows();
    return m_marks.count();
}

bool MyTableView::isSelectedRow(int row) const
{
    if (m_nativeSelection) {
        const QModelIndex idx = indexAtRow(row);
        return idx.isValid() && selectionModel()->isRowSelected(idx.row(), idx.parent());
    }
    return isSelected(row);
}

bool MyTableView::isSelected(int row) const
{
    return m_marks.isMarked(row);
}

void MyTableView::select_Row(int row)
{
    FSItemPtr r = itemAtRow(row);
    if (!r)
        return;
    if (m_nativeSelection) {
        selectionModel()->select(indexAtRow(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    } else {
        m_marks.setMarks(row, row, true);
        m_model->rowChanged(itemAtRow(row).get());
        echo();
    }
}

void MyTableView::deselect_Row(int row)
{
    FSItemPtr r = itemAtRow(row);
    if (!r)
        return;
    if (m_nativeSelection) {
        selectionModel()->select(indexAtRow(row), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    } else {
        m_marks.setMarks(row, row, false);
        m_model->rowChanged(itemAtRow(row).get());
        echo();
    }
}

void MyTableView::deselect()
{
    // The view keeps at least its cursor row selected; only marks go.
    m_marks.markAll(false);
    viewport()->update();
    echo();
}

void MyTableView::removeSelection()
{
    if (m_nativeSelection) {
        const int cursor = selectedRow();
        if (cursor >= 0)
            applySelectionRows({cursor});
    } else {
        deselect();
    }
    echo();
}

void MyTableView::selectAll()
{
    if (m_nativeSelection) {
        QTreeView::selectAll();
    } else {
        m_marks.markAll(true);
        viewport()->update();
    }
    echo();
}

void MyTableView::selectSameKind()
{
    FSItemPtr cursor = itemAtRow(selectedRow());
    if (!cursor)
        return;
    const QString kind = cursor->kind();
    for (int i = 0; i < rowCount(); ++i)
        if (itemAtRow(i)->kind() == kind)
            select_Row(i);
    echo();
}

void MyTableView::selectRow(int row, bool extend)
{
    if (row < 0 || row >= rowCount())
        return;
    const QModelIndex idx = indexAtRow(row);
    selectionModel()->setCurrentIndex(idx, (extend && m_nativeSelection ? QItemSelectionModel::Select
                                                                          : QItemSelectionModel::ClearAndSelect)
                                              | QItemSelectionModel::Rows);
}

void MyTableView::selectPath(const QString &path)
{
    const int row = indexOfPath(path);
    if (row < 0)
        return;
    selectRow(row, false);
    scrollTo(indexAtRow(row));
}

void MyTableView::selectPath(const QByteArray &path)
{
    const int row = indexOfPath(path);
    if (row < 0)
        return;
    selectRow(row, false);
    scrollTo(indexAtRow(row));
}

void MyTableView::selectName(const QString &name)
{
    int found = 0;
    for (int i = 0; i < rowCount(); ++i)
        if (itemAtRow(i)->displayName().compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    selectRow(found, false);
    scrollTo(indexAtRow(found));
}

int MyTableView::selectNamePrefix(const QString &prefix)
{
    const int row = findNamePrefix(prefix, 0, rowCount(), [this](int i) { return itemAtRow(i)->displayName(); });
    if (row >= 0) {
        selectRow(row, false);
        scrollTo(indexAtRow(row));
    }
    return row;
}

void MyTableView::removePath(const QString &path)
{
    removePath(m_currentArchive ? path.toUtf8() : QFile::encodeName(path));
}

void MyTableView::removePath(const QByteArray &path)
{
    QSet<const FSItem *> remembered;
    int rememberedRow = -1;
    rememberSelection(remembered, rememberedRow);
    bool removed = false;
    m_model->resetRows([&] { removed = m_list.removeItem(path); });
    ++m_rowsVersion;
    if (removed)
        restoreSelection(remembered, rememberedRow);
}

void MyTableView::resetFlags()
{
    m_shift = m_alt = m_ctrl = m_cmd = false;
}

void MyTableView::rememberSelection(QSet<const FSItem *> &rows, int &row) const
{
    rows.clear();
    row = -1;
    const QModelIndexList sel = selectionModel()->selectedRows();
    for (const QModelIndex &i : sel) {
        if (FSItem *r = PanelModel::itemOf(i))
            rows.insert(r);
        const int at = rowOfIndex(i);
        if (at >= 0)
            row = row < 0 ? at : qMin(row, at);
    }
    if (row < 0)
        row = selectedRow();
}

void MyTableView::restoreSelection(QSet<const FSItem *> &rows, int row)
{
    std::vector<const FSItem *> ids;
    const auto &visible = visibleRows();
    ids.reserve(visible.size());
    for (const FSItemPtr &r : visible)
        ids.push_back(r.get());
    applySelectionRows(rowsToRestore(ids, rows, m_nativeSelection, qMax(0, row)));
    rows.clear();
}

void MyTableView::applySelectionRows(const QList<int> &rows)
{
    // Programmatic: the mark rules do not apply.
    const int savedKind = m_eventKind;
    m_eventKind = -1;
    QItemSelection sel;
    int start = -1, prev = -2;
    const int lastColumn = ColumnCount - 1;
    // A range holds rows of one parent only.
    QModelIndex startParent;
    for (int r : rows) {
        const QModelIndex parent = m_listMode == 2 ? indexAtRow(r).parent() : QModelIndex();
        if (r != prev + 1 || parent != startParent) {
            if (start >= 0)
                sel.select(indexAtRow(start), indexAtRow(prev, lastColumn));
            start = r;
            startParent = parent;
        }
        prev = r;
    }
    if (start >= 0)
        sel.select(indexAtRow(start), indexAtRow(prev, lastColumn));
    if (!rows.isEmpty())
        selectionModel()->setCurrentIndex(indexAtRow(rows.last()), QItemSelectionModel::NoUpdate);
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    m_eventKind = savedKind;
}

void MyTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    if (!current.isValid())
        return;
    if (!m_nativeSelection && m_eventKind >= 0) {
        // The cursor left a row by one step with Shift: that row's mark flips.
        if (m_eventKind == CursorMoveEvent::KeyDown && (m_eventModifiers & Qt::ShiftModifier) && previous.isValid()
            && qAbs(rowOfIndex(previous) - rowOfIndex(current)) == 1 && isActiveWindow()) {
            if (m_marks.toggle(rowOfIndex(previous)))
                m_model->rowChanged(PanelModel::itemOf(previous));
        }
        applyMarkRules(rowOfIndex(current));
    }
    echo();
}

void MyTableView::applyMarkRules(int row)
{
    CursorMoveEvent e;
    e.kind = CursorMoveEvent::Kind(qMax(0, m_eventKind));
    e.shift = m_eventModifiers & Qt::ShiftModifier;
    e.command = m_eventModifiers & Qt::ControlModifier;
    if (m_marks.cursorMoved(row, e, FileLookUp::sharedInstance()->isUp()))
        viewport()->update();
}

// ---- Clipboard and commands ----------------------------------------------------

void MyTableView::copy()
{
    if (m_mode != LocalFolder && m_mode != DrivesList)
        return;
    // Other file managers paste these too (GNOME and KDE forms).
    QMimeData *data = FileMimeData::forRawPaths(getSelectedRawPaths(), false);
    data->setText(getSelectedNames().join(QLatin1Char('\n')));
    QApplication::clipboard()->setMimeData(data);
}

void MyTableView::copyPathToClipboard()
{
    const QStringList paths = getSelectedPaths();
    QString text;
    if (auto *full = asked<KSFullPathProvider>(m_currentArchive.get()))
        text = paths.isEmpty() ? QString() : full->getFullPathToFile(paths.first());
    else
        text = paths.join(QLatin1Char('\n'));
    auto *data = new QMimeData;
    data->setText(text);
    QApplication::clipboard()->setMimeData(data);
}

void MyTableView::paste()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    PanelWindow *w = PanelServices::window();
    if (!data || !w || !w->inactivePanel())
        return;
    const QList<QByteArray> paths = FileMimeData::rawLocalPaths(data);
    if (!paths.isEmpty())
        w->copyFromOutside(paths, w->inactivePanel(), this, getRawPath());
}

void MyTableView::setColorForRow(int n)
{
    if (rowCount() == 0)
        return;
    QSet<const FSItem *> chosen;
    for (int i : selectedRowIndexes())
        if (FSItemPtr r = itemAtRow(i))
            chosen.insert(r.get());
    for (const FSItemPtr &row : m_list.rec()) {
        if (row->isLevelUp() || !chosen.contains(row.get()) || row->rawPath().isEmpty()
            || row->type() == keys::TypeSymbolicLink)
            continue;
        if (!setColor(n, row->rawPath())) {
            // An item that cannot be labelled ends the command; those done
            // keep their colour.
            qCInfo(lcPanel) << "cannot label" << row->pathText();
            break;
        }
        NotificationCenter::defaultCenter().post(keys::PanefluxReloadItem, row->rawPath());
    }
    NotificationCenter::defaultCenter().post(keys::PanefluxNeedsReloadTables);
}

bool MyTableView::validateAction(const QString &action, QString *title) const
{
    const int n = int(getSelectedPaths().size());
    const bool canWrite = m_mode == LocalFolder && writable(getRawPath());
    if ((action == QLatin1String("create:") || action == QLatin1String("makeNewFolder:")) && m_mode == MountedFileSystem)
        return true;
    // New File and New Folder stay on offer in a folder that refuses them,
    // so that the key says why nothing was made instead of doing nothing.
    if (action == QLatin1String("makeNewFile:") || action == QLatin1String("makeNewFolder:"))
        return m_mode == LocalFolder;
    if (action == QLatin1String("create:"))
        return canWrite;
    if (action == QLatin1String("duplicate:"))
        return m_mode == LocalFolder && n > 0 && canWrite;
    if (action == QLatin1String("moveToTrash:")) {
        if (m_mode == DrivesList) {
            if (title)
                *title = tr("Eject");
            return true;
        }
        if (title)
            *title = tr("Move to Trash");
        if (n == 0)
            return false;
        return m_mode == MountedFileSystem || canWrite;
    }
    if (action == QLatin1String("setColorForRow:"))
        return m_mode == LocalFolder;
    if (action == QLatin1String("bulkRename:"))
        return m_mode == LocalFolder && n > 0;
    if ((action == QLatin1String("view:") || action == QLatin1String("viewAsData:")) && n == 0)
        return false;
    if (action == QLatin1String("view:")) {
        if (title)
            *title = n == 1 ? tr("View file") : tr("View files");
        return true;
    }
    if (action == QLatin1String("multiRename:")) // a mounted file system renames through its own operation
        return n > 0 && m_mode != DrivesList;
    if (action == QLatin1String("edit:"))
        return n > 0 && m_mode != DrivesList;
    if (action == QLatin1String("copy:"))
        return n > 0;
    if (action == QLatin1String("paste:")) {
        const QMimeData *data = QApplication::clipboard()->mimeData();
        return m_mode == LocalFolder && data && data->hasUrls();
    }
    return true;
}

void MyTableView::setFontSize(int size)
{
    if (size <= 0)
        return;
    QFont f = font();
    const bool changed = f.pointSize() != size;
    f.setPointSize(size);
    setFont(f);
    UserDefaults::standard().setInteger(kPanelFontSize, size);
    // The texts changed width: the columns fit them again.
    if (changed && width() > 0 && header()->sectionResizeMode(NameColumn) == QHeaderView::Interactive)
        fitColumns();
}

int MyTableView::fittingWidth(int column) const
{
    const QFontMetrics fm(font());
    // The cell's margins (the style's text margin on both sides) and a
    // little air.
    const int pad = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 12;
    int text = 0;
    switch (column) {
    case DateColumn: {
        const PanelAppearanceController *look = PanelAppearanceController::of(this);
        const QString format = look ? look->dateFormat() : QString();
        for (int month = 1; month <= 12; ++month) {
            const QDateTime sample(QDate(2000, month, 28), QTime(23, 59));
            text = qMax(text, fm.horizontalAdvance(format.isEmpty() ? QLocale().toString(sample, QLocale::ShortFormat)
                                                                    : QLocale().toString(sample, format)));
        }
        break;
    }
    case SizeColumn:
        text = qMax(fm.horizontalAdvance(convertedSize(1023.99 * 1024 * 1024)), fm.horizontalAdvance(QStringLiteral("9999 kb")));
        break;
    case KindColumn:
        // A common kind ("plain text document"); longer ones are cut.
        text = fm.horizontalAdvance(QStringLiteral("plain text document"));
        break;
    default:
        text = fm.horizontalAdvance(QStringLiteral("MMMMMMMMMMMM"));
        break;
    }
    return qMax(text + pad, header()->sectionSizeHint(column));
}

void MyTableView::fitColumns()
{
    QHeaderView *h = header();
    // The width the rows are drawn in (no frame, no scroll bar).
    const int w = viewport()->width() > 0 ? viewport()->width() : width();
    h->setStretchLastSection(true);
    std::vector<ColumnLayout::Column> columns(ColumnCount);
    for (int c = 0; c < ColumnCount; ++c) {
        h->setSectionResizeMode(c, QHeaderView::Interactive);
        ColumnLayout::Column &col = columns[c];
        col.hidden = h->isSectionHidden(c);
        col.minimum = h->sectionSizeHint(c);
        if (c != NameColumn) {
            col.fitting = fittingWidth(c);
            col.share = c == DateColumn ? 0.16 : 0.1;
        }
        if (m_columnSizing->userSized(c))
            col.user = h->sectionSize(c);
    }
    const std::vector<int> widths = ColumnLayout::widths(w, columns);
    for (int c = 0; c < ColumnCount; ++c)
        if (!columns[c].user)
            h->resizeSection(c, widths[c]);
}

void MyTableView::keepColumnWidthsOf(const MyTableView &other)
{
    m_columnSizing->adopt(*other.m_columnSizing);
}

void MyTableView::setIconSize(int size)
{
    if (size <= 0)
        return;
    QTreeView::setIconSize(QSize(size, size));
    prefs::PanelIconSize.write(size);
}

// ---- Keys ------------------------------------------------------------------------

int MyTableView::pageSize() const
{
    const int pitch = qMax(1, sizeHintForRow(0));
    return paging::pageSize(viewport()->height(), pitch, 0);
}

void MyTableView::moveCursorTo(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    selectionModel()->setCurrentIndex(indexAtRow(row),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(indexAtRow(row));
}

void MyTableView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    m_shift = mods & Qt::ShiftModifier;
    m_alt = mods & Qt::AltModifier;
    m_cmd = mods & Qt::ControlModifier;
    m_ctrl = mods & Qt::MetaModifier;
    m_eventKind = CursorMoveEvent::KeyDown;
    m_eventModifiers = mods;
    struct Reset {
        MyTableView *v;
        ~Reset() { v->m_eventKind = CursorMoveEvent::Other; v->m_eventModifiers = {}; }
    } reset{this};

    if (performKeyEquivalent(event))
        return;
    const int key = event->key();
    switch (key) {
    case Qt::Key_Equal:
        if (!(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            if (PanelWindow *w = PanelServices::window())
                w->select();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activateItem(selectedRow(), false);
        return;
    case Qt::Key_Escape:
        if (isOpeningArchive())
            cancelArchiveOpening();
        else if (isComputingSizes())
            cancelSizes();
        else
            removeSelection();
        return;
    case Qt::Key_PageUp:
        moveCursorTo(paging::pageUpRow(qMax(0, selectedRow()), pageSize()));
        return;
    case Qt::Key_PageDown:
        moveCursorTo(paging::pageDownRow(qMax(0, selectedRow()), pageSize(), rowCount()));
        return;
    case Qt::Key_Home:
    case Qt::Key_Left:
        // The outline expands and collapses with these, as trees do.
        if ((mods & Qt::ShiftModifier) || (m_listMode == 2 && key == Qt::Key_Left))
            break;
        moveCursorTo(0);
        return;
    case Qt::Key_End:
    case Qt::Key_Right:
        if ((mods & Qt::ShiftModifier) || (m_listMode == 2 && key == Qt::Key_Right))
            break;
        moveCursorTo(rowCount() - 1);
        return;
    case Qt::Key_Down:
        if ((mods & Qt::ShiftModifier) && !m_nativeSelection && selectedRow() == rowCount() - 1) {
            if (m_marks.toggle(selectedRow())) {
                viewport()->update();
                echo();
            }
        }
        break;
    case Qt::Key_Up:
        if (m_cmd)
            return;
        break;
    case Qt::Key_Backspace:
        goLevelUp();
        return;
    case Qt::Key_Space:
        if (!(mods & ~Qt::KeypadModifier)) {
            spaceKey();
            return;
        }
        break;
    default:
        if (!event->text().isEmpty() && event->text().at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            quickSearch(event);
            return;
        }
        break;
    }
    QTreeView::keyPressEvent(event);
}

void MyTableView::quickSearch(QKeyEvent *event)
{
    if (!m_shift) {
        const int row = m_typeAhead.keyTyped(event->text(), rowCount(), [this](int i) { return itemAtRow(i)->displayName(); });
        if (row >= 0) {
            selectRow(row, false);
            scrollTo(indexAtRow(row));
            return;
        }
    }
    // No row matches: the key may still be a key equivalent.
    if (event->text().compare(QLatin1String("e"), Qt::CaseInsensitive) == 0 && !m_shift) {
        if (m_mode == DrivesList) {
            if (PanelWindow *w = PanelServices::window())
                w->deleteOrEject();
            else
                ejectRow(selectedRow());
        }
        return;
    }
}

bool MyTableView::performKeyEquivalent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // The window's first responder: its focus widget, whether or not the
    // window is active (keys reach the focus widget either way).
    const bool firstResponder = window()->focusWidget() == this;
    if ((mods == Qt::ControlModifier && key == Qt::Key_O) || (mods == Qt::AltModifier && key == Qt::Key_O)) {
        if (PanelWindow *w = PanelServices::window())
            w->open();
        else
            activateItem(selectedRow(), false);
        return true;
    }
    if (firstResponder && mods == Qt::ControlModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        editName(selectedRow());
        return true;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_Down) {
        activateItem(selectedRow(), false);
        return true;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_Up) {
        goLevelUp();
        return true;
    }
    if (mods == Qt::NoModifier && key == Qt::Key_Insert && !m_nativeSelection) {
        const int cursor = selectedRow();
        if (m_marks.toggle(cursor)) {
            const int savedKind = m_eventKind;
            m_eventKind = -1;
            moveCursorTo(qMin(cursor + 1, rowCount() - 1));
            m_eventKind = savedKind;
            viewport()->update();
            echo();
        }
        return true;
    }
    if (mods == Qt::NoModifier && key == Qt::Key_Delete && firstResponder) {
        if (PanelWindow *w = PanelServices::window())
            w->moveToTrash();
        return true;
    }
    if (mods == Qt::ShiftModifier && !event->text().isEmpty() && event->text().at(0).isPrint()
        && key != Qt::Key_Space) {
        if (!firstResponder)
            return false;
        FileLookUp *look = FileLookUp::sharedInstance();
        look->setTarget(this, [this](const QString &prefix) { return selectNamePrefix(prefix) >= 0; });
        // Below the visible rows at their lower left, its lower edge 20
        // points under the panel's: never over the last row.
        const QRect vis = viewport()->rect();
        const int h = look->isVisible() ? look->height() : look->sizeHint().height();
        const int top = std::max(vis.bottom() + 1, vis.bottom() + 1 + 20 - h);
        look->popUpAtpoint(viewport()->mapToGlobal(QPoint(vis.left(), top)), event);
        return true;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_D) {
        // The favourites menu, popped up at the panel's top left corner
        // (Ctrl: desktops keep Meta+D for showing the desktop).
        if (!firstResponder)
            return false;
        // The main window makes it (a new menu acting on this panel).
        QWidget *made = nullptr;
        QMetaObject::invokeMethod(window(), "favoritesMenuFor", Qt::DirectConnection, Q_RETURN_ARG(QWidget *, made),
                                  Q_ARG(QObject *, this));
        if (auto *menu = qobject_cast<QMenu *>(made)) {
            menu->exec(viewport()->mapToGlobal(QPoint(0, 0)));
            menu->deleteLater();
        }
        return true;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_E) {
        // Ejects the selected drive in the drives list; swallowed elsewhere.
        if (m_mode == DrivesList) {
            if (PanelWindow *w = PanelServices::window())
                w->deleteOrEject();
            else
                ejectRow(selectedRow());
        }
        return true;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_C) {
        copy();
        return true;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_C) {
        copyPathToClipboard();
        return true;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_V) {
        paste();
        return true;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_A) {
        selectAll();
        return true;
    }
    if (mods == Qt::AltModifier && key == Qt::Key_Left) {
        goBack();
        return true;
    }
    if (mods == Qt::AltModifier && key == Qt::Key_Right) {
        goForward();
        return true;
    }
    return false;
}

// ---- Mouse ---------------------------------------------------------------------

void MyTableView::mousePressEvent(QMouseEvent *event)
{
    m_editTimer->stop();
    m_eventKind = CursorMoveEvent::MouseDown;
    m_eventModifiers = event->modifiers();
    const QModelIndex idx = indexAt(event->position().toPoint());
    const int row = rowOfIndex(idx);
    // A slow second click on the cursor row's name renames it.
    bool arm = false;
    if (event->button() == Qt::LeftButton && idx.isValid() && row == selectedRow() && isActiveWindow()
        && numberOfSelectedRows() == 1 && m_mode != DrivesList && idx.column() == NameColumn
        && nowSeconds() - m_firstResponderTime > 1.0 && !isEditingName()) {
        QStyleOptionViewItem opt;
        initViewItemOption(&opt);
        opt.rect = visualRect(idx);
        opt.index = idx;
        opt.text = m_model->data(idx, Qt::DisplayRole).toString();
        opt.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        opt.icon = m_model->data(idx, Qt::DecorationRole).value<QIcon>();
        opt.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
        QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
        text.setWidth(qMin(text.width(), fontMetrics().horizontalAdvance(opt.text) + 4));
        arm = text.adjusted(1, 1, -1, -1).contains(event->position().toPoint());
    }
    if (!m_nativeSelection && (event->modifiers() & Qt::ShiftModifier) && event->button() == Qt::LeftButton) {
        // In the marked selection a Shift click acts when the button comes up.
        m_eventKind = CursorMoveEvent::Other;
        return;
    }
    QTreeView::mousePressEvent(event);
    m_eventKind = CursorMoveEvent::Other;
    if (arm)
        m_editTimer->start();
}

void MyTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_nativeSelection && (event->modifiers() & Qt::ShiftModifier) && event->button() == Qt::LeftButton) {
        const QModelIndex idx = indexAt(event->position().toPoint());
        if (idx.isValid()) {
            m_eventKind = CursorMoveEvent::LeftMouseUp;
            m_eventModifiers = event->modifiers();
            selectRow(rowOfIndex(idx), false);
            m_eventKind = CursorMoveEvent::Other;
        }
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void MyTableView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        m_editTimer->stop();
        m_eventKind = CursorMoveEvent::LeftMouseDragged;
        m_eventModifiers = event->modifiers();
    }
    QTreeView::mouseMoveEvent(event);
    m_eventKind = CursorMoveEvent::Other;
}

void MyTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_editTimer->stop();
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (idx.isValid() && event->button() == Qt::LeftButton) {
        activateItem(rowOfIndex(idx), event->modifiers() & Qt::AltModifier);
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void MyTableView::contextMenuEvent(QContextMenuEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const QModelIndex idx = indexAt(event->pos());
    if (idx.isValid() && !isSelectedRow(rowOfIndex(idx)))
        selectRow(rowOfIndex(idx), false);
    PanelWindow *w = PanelServices::window();
    if (auto *menu = w ? qobject_cast<QMenu *>(w->menuForFiles()) : nullptr)
        menu->exec(event->globalPos());
}

void MyTableView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    resetFlags();
    viewport()->update();
    if (auto *other = qobject_cast<QAbstractItemView *>(oppositePanel()))
        other->viewport()->update();
    m_firstResponderTime = nowSeconds();
    if (PanelWindow *w = PanelServices::window())
        w->setCurrentPanel(this);
    NotificationCenter::defaultCenter().post(keys::PanefluxChangesCurrentLocation, getPath());
    NotificationCenter::defaultCenter().post(kChangesCurrentPanelTo, QVariant::fromValue<QObject *>(this));
}

void MyTableView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    resetFlags();
    viewport()->update(); // its selection turns grey
}

bool MyTableView::isFocusedPanel() const
{
    // The window's focus child, also while the window itself is inactive
    // (without a window manager it never becomes active).
    const QWidget *f = window()->focusWidget();
    return f == this || f == viewport();
}

QItemSelectionModel::SelectionFlags MyTableView::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    const QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
    if (!model() || model()->rowCount(rootIndex()) == 0)
        return flags;
    // A panel with rows always has a selected row: a click on blank space
    // or a Control-click on the only selected row leaves the selection.
    if (!index.isValid() && (flags & (QItemSelectionModel::Clear | QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)))
        return QItemSelectionModel::NoUpdate;
    if ((flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) && !(flags & QItemSelectionModel::Clear)) {
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (rows.size() == 1 && rows.first().row() == index.row() && rows.first().parent() == index.parent())
            return QItemSelectionModel::NoUpdate;
    }
    return flags;
}

void MyTableView::drawRow(QPainter *painter, const QStyleOptionViewItem &options, const QModelIndex &index) const
{
    FSItem *r = PanelModel::itemOf(index);
    QStyleOptionViewItem opt = options;
    if (!isFocusedPanel()) {
        // Which side is active shows at a glance: the other one's selection is grey.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            opt.palette.setColor(g, QPalette::Highlight, inactiveHighlightColor());
            opt.palette.setColor(g, QPalette::HighlightedText, opt.palette.color(g, QPalette::Text));
        }
    }
    if (r && !m_nativeSelection && r->isSelected()) {
        // Marked rows are written in the selection colour.
        opt.palette.setColor(QPalette::Text, m_selectionColor);
        opt.palette.setColor(QPalette::HighlightedText, m_selectionColor);
    }
    // Label colours and the drop row are drawn around the cells.
    LabelPill::drawRow(*this, painter, opt, index,
                       [&](const QStyleOptionViewItem &o) { QTreeView::drawRow(painter, o, index); });
    if (alternatingRowColors() && m_listMode != 0) {
        // With stripes, a light grey line at the right edge of every column.
        painter->save();
        painter->setPen(QColor(0xd8, 0xd8, 0xd8));
        for (int c = 0; c < header()->count(); ++c) {
            if (isColumnHidden(c))
                continue;
            const int x = columnViewportPosition(c) + columnWidth(c) - 1;
            painter->drawLine(x, options.rect.top(), x, options.rect.bottom());
        }
        painter->restore();
    }
    if (r && r->dictionary().lastDrive() == 1) {
        // The line under the last volume, above the pinned folders.
        painter->save();
        painter->setPen(palette().color(QPalette::Mid));
        painter->drawLine(options.rect.bottomLeft(), options.rect.bottomRight());
        painter->restore();
    }
}

// ---- Warnings --------------------------------------------------------------

void MyTableView::fireWarning(const QString &text)
{
    if (PanelWindow *w = PanelServices::window())
        w->fireWarning(text);
    else
        qCInfo(lcPanel) << "warning:" << text;
}

void MyTableView::beep()
{
    if (PanelWindow *w = PanelServices::window())
        w->beep();
    else
        QApplication::beep();
}

QObject *MyTableView::oppositePanel()
{
    PanelWindow *w = PanelServices::window();
    return w ? w->oppositePanel(this) : nullptr;
}

} // namespace pf
