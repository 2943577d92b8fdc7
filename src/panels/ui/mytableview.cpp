#include "mytableview.h"
#include "freshrows.h"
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
#include "panels/textpaths.h"
#include "panels/volumewatcher.h"
#include "placelocatormenu.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace pf {

Q_LOGGING_CATEGORY(lcPanel, "pf.panels")

namespace {

const QString kPanelFontSize = QStringLiteral("PanelFontSize");
const QString kChangesCurrentPanelTo = QStringLiteral("PanefluxChangesCurrentPanelTo");
const QString kLabelAttribute = QStringLiteral("user.paneflux.label");

// Paths here are the exact bytes of local paths.
bool writable(const QByteArray &path)
{
    return ::access(path.constData(), W_OK) == 0;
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
    m_locations->stopListing();
    NotificationCenter::defaultCenter().removeObserver(this);
    NotificationCenter::workspaceCenter().removeObserver(this);
}

void MyTableView::setUp()
{
    m_clock.start();
    m_statusLine = new PanelStatus(this);
    m_selection = new PanelSelection(*this);
    connect(m_statusLine, &PanelStatus::textChanged, this, &MyTableView::statusTextChanged);
    connect(m_statusLine, &PanelStatus::rowChanged, this, [this](FSItem *row) { m_model->rowChanged(row); });
    connect(m_statusLine, &PanelStatus::sizesFinished, this, [this] {
        setSpinner(false);
        echo();
    });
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
    m_locations = new PanelLocations(*this);
    m_opening = new PanelOpening(*this);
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
    // New rows, or new texts in them (a folder's size computed), may need
    // other widths: measured once the changes of a moment are in.
    auto *refit = new QTimer(this);
    refit->setSingleShot(true);
    refit->setInterval(50);
    connect(refit, &QTimer::timeout, this, [this] {
        if (width() > 0 && header()->sectionResizeMode(NameColumn) == QHeaderView::Interactive)
            fitColumns();
    });
    const auto refitSoon = [refit] { refit->start(); };
    connect(m_model, &QAbstractItemModel::modelReset, refit, refitSoon);
    connect(m_model, &QAbstractItemModel::rowsInserted, refit, refitSoon);
    connect(m_model, &QAbstractItemModel::rowsRemoved, refit, refitSoon);
    connect(m_model, &QAbstractItemModel::dataChanged, refit, [refit](const QModelIndex &from, const QModelIndex &to) {
        if (to.column() > NameColumn || !from.isValid())
            refit->start();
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
    m_placesMenu->setHost([this](const QByteArray &path) { displayLocationFromHistory(path); });


    m_names = new PanelNames(*this, m_nameDelegate);

    // Observed for the panel's whole life.
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    nc.addObserver(this, keys::PanefluxVisualisationChanged, [this](const Notification &n) {
        m_list.setVisu(n.object.isValid() ? n.object.toBool()
                                                 : UserDefaults::standard().boolForKey(keys::PanefluxVisualisationMode, false));
        if (m_mode == LocalFolder && !getRawPath().isEmpty())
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
    VolumeWatcher::startSoon();
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { echo(); });
    echo();
}

// ---- Locations ---------------------------------------------------------

QString MyTableView::getDisplayPath() const
{
    return m_mode == DrivesList ? kDrivesPath : fileNames::displayText(m_list.currentPath());
}

QByteArray MyTableView::getRawPath() const
{
    return m_mode == DrivesList ? kDrivesPath.toUtf8() : m_list.currentPath();
}

QString MyTableView::locationText() const
{
    if (m_mode == LocalFolder)
        return textPaths::forOpening(m_list.currentPath());
    return m_mode == DrivesList ? kDrivesPath : getFileSystemPath();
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

void MyTableView::showListingError(const QString &text)
{
    m_statusLine->setListingError(text);
}

void MyTableView::updateLocation(const QString &path)
{
    updateLocation(QFile::encodeName(path));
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

void MyTableView::followRenames(const QList<std::pair<QByteArray, QByteArray>> &renames)
{
    m_names->followRenames(renames);
}

void MyTableView::Recompile()
{
    if (m_mode == DrivesList)
        return;
    sortWithFlag(m_sortFlag);
}

// ---- Notifications -------------------------------------------------------

// ---- Status line -----------------------------------------------------------

void MyTableView::echo()
{
    PanelStatus::Selection sel;
    sel.marks = !m_nativeSelection;
    sel.selected = amountOfSelectedRows();
    if ((m_nativeSelection && sel.selected > 1) || (!m_nativeSelection && sel.selected > 0)) {
        sel.bytes = getSelectedSizes();
        sel.approximate = m_selection->selectedSizesApproximate();
        const FSItemPtr first = rowCount() > 0 ? itemAtRow(0) : FSItemPtr();
        sel.rows = rowCount();
        sel.upRow = first && first->isLevelUp();
        sel.upSelected = sel.upRow && isSelectedRow(0);
    } else if (FSItemPtr r = itemAtRow(selectedRow())) {
        sel.hasCursor = true;
        sel.cursorName = r->displayName();
    }
    m_statusLine->update(sel, m_mode == LocalFolder ? getRawPath() : QByteArray());
}

// ---- Opening ---------------------------------------------------------------

void MyTableView::updateSpinner()
{
    setSpinner(isListing() || isComputingSizes() || isOpeningArchive());
}

// ---- History and subscriptions ---------------------------------------------

// ---- Folder sizes ------------------------------------------------------------

bool MyTableView::isComputingSizes() const
{
    return m_statusLine->isComputingSizes();
}

void MyTableView::computeSizes(const QList<FSItemPtr> &rows)
{
    cancelSizes();
    if (m_statusLine->computeSizes(rows))
        setSpinner(true);
    else
        echo();
}

void MyTableView::cancelSizes()
{
    // Esc: the rows already done keep their sizes; the one being computed
    // and those after it show what they showed before.
    if (!m_statusLine->cancelSizes())
        return;
    setSpinner(false);
    echo();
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
            const quint64 total = sizer->sizeOfPath(row->fsPath());
            if (total == KSSizeOfPath::Unknown) {
                // Says what an unknown size says everywhere: no figure.
                row->dictionary().setSize(keys::SizeFolder);
                row->dictionary().setRealSize(0);
            } else {
                row->dictionary().setSize(PanelStatus::sizeText(double(total)));
                row->dictionary().setRealSize(total);
            }
            m_model->rowChanged(itemAtRow(cursor).get());
        }
        return;
    }
    computeSizes(getSelectedRows());
}

// ---- Selection ---------------------------------------------------------------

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
    return indexOfPath(m_currentArchive ? fileNames::bytesOfEditableText(path) : QFile::encodeName(path));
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

void MyTableView::resetFlags()
{
    m_shift = m_alt = m_ctrl = m_cmd = false;
}

void MyTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (FreshRows::settingFor(this) && !QAccessible::isActive()) {
        // What the view's own handler does, less finding the rows' places
        // (no editor is open and nothing edits on a cursor change).
        viewport()->update();
        setAttribute(Qt::WA_InputMethodEnabled, current.isValid() && (current.flags() & Qt::ItemIsEditable));
    } else {
        QTreeView::currentChanged(current, previous);
    }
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

// ---- Clipboard and commands ----------------------------------------------------

void MyTableView::copy()
{
    if (m_mode != LocalFolder && m_mode != DrivesList)
        return;
    // Other file managers paste these too (GNOME and KDE forms).
    const QList<QByteArray> paths = getSelectedRawPaths();
    QMimeData *data = FileMimeData::forRawPaths(paths, false);
    data->setText(FileMimeData::namesText(paths));
    QApplication::clipboard()->setMimeData(data);
}

void MyTableView::copyPathToClipboard()
{
    // Text that stands for the items: a path that is not UTF-8 goes as a
    // shell word that gives its bytes back, never as its display text
    // (which names another file).
    const QList<QByteArray> paths = getSelectedRawPaths();
    KSFileSystemProtocol *fs = m_mode == MountedFileSystem ? m_currentArchive.get() : nullptr;
    QString text;
    if (auto *full = asked<KSFullPathProvider>(fs); full && !paths.isEmpty()) {
        if (isReflectionOfNativeFileSystem(fs)) {
            // Found items are local: the full path is the item's own.
            text = fileNames::textNaming(paths.first());
        } else {
            // A name that is not UTF-8 goes into the address percent-encoded.
            const QByteArray &first = paths.first();
            text = full->getFullPathToFile(QString::fromUtf8(first).toUtf8() == first
                                               ? QString::fromUtf8(first)
                                               : QString::fromLatin1(first.toPercentEncoding("/")));
        }
    } else if (!full) {
        QStringList lines;
        for (const QByteArray &p : paths)
            lines << fileNames::textNaming(p);
        text = lines.join(QLatin1Char('\n'));
    }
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
    // Counted, not gathered: menus ask this for every action on each change
    // of the focus, with any number of rows selected.
    const int n = m_selection->selectedPathCount();
    const bool canWrite = m_mode == LocalFolder && writable(getRawPath());
    // A file system makes folders through the create dialog, where its
    // folder takes them; the panel's own New Folder makes none there (the
    // key says why: performKeyEquivalent).
    if (action == QLatin1String("create:") && m_mode == MountedFileSystem)
        return m_currentArchive && m_currentArchive->isWritablePath(getFileSystemPath());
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
        if (m_locations->stopReading())
            return;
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
    if (!m_shift && m_names->typeAhead(event->text()))
        return;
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
        const int row = selectedRow();
        const FSItemPtr item = itemAtRow(row);
        // Asked for by its key, a rename that cannot be is said, not
        // silently dropped (a click on the name stays quiet).
        if (editName(row) || !item || item->isLevelUp())
            return true;
        if (m_names->renamesOnFileSystem() && !m_currentArchive->isWritablePath(getFileSystemPath()))
            readOnlyAlert(m_currentArchive, tr("Cannot rename"), tr("\u201c%1\u201d is read-only: items cannot be renamed in it."));
        else if (m_mode == MountedFileSystem && m_names->showsLocalItems()) {
            // A found item that is gone, or whose folder is not writable.
            beep();
            if (PanelWindow *w = PanelServices::window())
                w->showAlert(tr("Cannot rename"),
                             tr("\u201c%1\u201d cannot be renamed: it is no longer there, or its folder is not writable.")
                                 .arg(item->displayName()),
                             tr("Close"));
        }
        return true;
    }
    // Move (F6) out of a read-only file system is a greyed command, so its
    // key reaches the panel: said here, as Rename is.
    const bool readOnlyFs = m_mode == MountedFileSystem && m_currentArchive && !m_currentArchive->isWritablePath(getFileSystemPath());
    if (firstResponder && mods == Qt::NoModifier && key == Qt::Key_F6 && readOnlyFs && m_selection->hasSelectedPath()) {
        readOnlyAlert(m_currentArchive, tr("Cannot move"), tr("\u201c%1\u201d is read-only: items cannot be moved out of it."));
        return true;
    }
    // So are Duplicate, New…, New Folder, New File and Multi-Rename there;
    // Duplicate and New Folder, which make nothing in any file system of
    // this kind, stay the beep they were in a writable one.
    const QKeyCombination combo(mods, Qt::Key(key));
    const bool duplicate = combo == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_D);
    const bool create = combo == QKeyCombination(Qt::NoModifier, Qt::Key_F7);
    const bool newItem = combo == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_N)
        || combo == QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_N);
    const bool multiRename = combo == QKeyCombination(Qt::ControlModifier, Qt::Key_M);
    if (firstResponder && m_mode == MountedFileSystem && m_currentArchive && !isReflectionOfNativeFileSystem(m_currentArchive.get())
        && (duplicate || create || newItem || multiRename)) {
        const bool readOnly = readOnlyFs;
        const bool selected = m_selection->hasSelectedPath();
        if (readOnly && (create || newItem))
            readOnlyAlert(m_currentArchive, tr("Cannot create"), tr("\u201c%1\u201d is read-only: items cannot be created in it."));
        else if (readOnly && duplicate && selected)
            readOnlyAlert(m_currentArchive, tr("Cannot duplicate"), tr("\u201c%1\u201d is read-only: items cannot be duplicated in it."));
        else if (readOnly && multiRename && selected)
            readOnlyAlert(m_currentArchive, tr("Cannot rename"), tr("\u201c%1\u201d is read-only: items cannot be renamed in it."));
        else if (duplicate || newItem)
            beep();
        else
            return false;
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
        // The key opens the look-up and types into its field, which moves
        // the cursor to the row found: no step with Shift, so no row's mark
        // flips on the way (a look-up never marks).
        m_eventModifiers = {};
        m_names->popUpLookUp(event);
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
    m_names->disarmRename();
    m_eventKind = CursorMoveEvent::MouseDown;
    m_eventModifiers = event->modifiers();
    // A slow second click on the cursor row's name renames it.
    const bool arm = m_names->pressArmsRename(event, indexAt(event->position().toPoint()));
    if (!m_nativeSelection && (event->modifiers() & Qt::ShiftModifier) && event->button() == Qt::LeftButton) {
        // In the marked selection a Shift click acts when the button comes up.
        m_eventKind = CursorMoveEvent::Other;
        return;
    }
    QTreeView::mousePressEvent(event);
    m_eventKind = CursorMoveEvent::Other;
    if (arm)
        m_names->armRename();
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
        m_names->disarmRename();
        m_eventKind = CursorMoveEvent::LeftMouseDragged;
        m_eventModifiers = event->modifiers();
    }
    QTreeView::mouseMoveEvent(event);
    m_eventKind = CursorMoveEvent::Other;
}

void MyTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_names->disarmRename();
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
    m_names->panelFocused();
    if (PanelWindow *w = PanelServices::window())
        w->setCurrentPanel(this);
    NotificationCenter::defaultCenter().post(keys::PanefluxChangesCurrentLocation, locationText());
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

int MyTableView::renamePath(const QString &from, const QString &to, bool checkExist)
{
    return pf::renamePath(from, to, checkExist);
}

} // namespace pf
