/*
 * Presents a filesSource as a Qt item model, with the listed children of expanded rows beneath
 * their parents. Changes to the rows run between Qt's begin and end calls, and the end helpers
 * raise m_notifying so that code called back by observers does not wait for a child listing. A
 * large listing can be revealed gradually: m_shownTop limits the top-level rows the view may see,
 * and a timer moves it up slice by slice. Children come from one FolderLister per row, kept in
 * m_childListers until its result is applied or a reset cancels it.
 */
#include "panelmodel.h"
#include "extensions.h"

#include "base/notificationcenter.h"
#include "keys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QScopeGuard>
#include <QLocale>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace pf {

// m_nameColumn must stay in step with m_columns; here the name is the first column.
PanelModel::PanelModel(QObject *parent)
    : QAbstractItemModel(parent),
      m_columns{keys::Fdisplayname, keys::Fsize, keys::Fdisplaydate, keys::Fkind},
      m_nameColumn(0)
{
    // Listings of children whose rows a reset replaces are dropped (the
    // rows may be gone; an expanded row asks again).
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, &PanelModel::cancelChildListings);
}

// The old source is still in place when modelAboutToBeReset goes out, so child listings are
// cancelled before the pointers change.
void PanelModel::setSource(filesSource *source, std::shared_ptr<ChildListHost> host)
{
    beginResetModel();
    m_source = source;
    m_host = std::move(host);
    endReset();
}

// Without a name column m_nameColumn becomes -1, and flags then marks no cell as editable. The
// reset also ends slicing: a pending timer finds no rows left to show and calls done.
void PanelModel::setColumns(const QStringList &recordKeys)
{
    beginResetModel();
    m_columns = recordKeys;
    m_nameColumn = int(m_columns.indexOf(keys::Fdisplayname));
    endReset();
}

// The slice callbacks and timer are dropped before the reset, so a slice scheduled for the old
// rows cannot report on the new ones.
void PanelModel::clearRows(FSItemPtr first)
{
    m_sliceShown = nullptr;
    m_slicesDone = nullptr;
    if (m_sliceTimer)
        m_sliceTimer->stop();
    beginResetModel();
    if (m_source) {
        m_source->clear();
        if (first)
            m_source->addLine(std::move(first));
    }
    endReset();
}

void PanelModel::takeRows(filesSource &listing, int firstRows)
{
    m_sliceShown = nullptr;
    m_slicesDone = nullptr;
    if (m_sliceTimer)
        m_sliceTimer->stop();
    beginResetModel();
    if (m_source) {
        // The list is compiled here only when its takeRows answers false.
        if (!m_source->takeRows(listing))
            m_source->compile(nullptr);
    }
    // With 50000 rows and firstRows 1000, m_shownTop becomes 1000; with 800 rows it becomes -1 and
    // the view sees the whole list at once.
    endReset(m_source && m_source->count() > firstRows ? qMax(0, firstRows) : -1);
}

int PanelModel::showMoreRows(int n)
{
    if (m_shownTop < 0 || !m_source || n <= 0)
        return 0;
    const int total = m_source->count();
    const int first = m_shownTop;
    // Comparing n with the remaining rows avoids overflow in first + n - 1 when showAllRows passes
    // the largest int. With 10 rows, 4 shown and n 3, last is 6 and m_shownTop becomes 7; with n
    // 100, last is 9 and m_shownTop becomes -1.
    const int last = n >= total - first ? total - 1 : first + n - 1;
    // The list holds no more rows than the view already knows, so there is nothing to insert and
    // slicing just ends.
    if (last < first) {
        m_shownTop = -1;
        return 0;
    }
    beginInsertRows({}, first, last);
    // Moved between the two halves of the insertion, so rowCount still gives the old count when
    // the insertion is announced and the new one when it ends.
    m_shownTop = last + 1 >= total ? -1 : last + 1;
    endInsert();
    return last - first + 1;
}

namespace {
// The first slice comes with the reset that takes the rows; the next one is
// at least this many rows.
constexpr int kFewestSliceRows = 8192;
} // namespace

// The zero-interval single-shot timer returns to the event loop between slices, so input can be
// handled. Neither callback runs inside this call, even when no rows are waiting.
void PanelModel::showRowsInSlices(int sliceMs, std::function<void()> sliceShown, std::function<void()> done)
{
    m_sliceMs = qMax(1, sliceMs);
    m_sliceRows = qMax(m_shownTop, kFewestSliceRows);
    m_sliceShown = std::move(sliceShown);
    m_slicesDone = std::move(done);
    if (!m_sliceTimer) {
        m_sliceTimer = new QTimer(this);
        m_sliceTimer->setSingleShot(true);
        m_sliceTimer->setInterval(0);
        connect(m_sliceTimer, &QTimer::timeout, this, &PanelModel::showSlice);
    }
    m_sliceTimer->start();
}

namespace {

// Page faults the calling thread has taken so far.
long threadPageFaults()
{
    // ru_minflt counts faults served without disk access. If the call fails both samples may be 0,
    // and showSlice then takes the slice as one that needed no fresh memory.
    rusage u {};
    return ::getrusage(RUSAGE_THREAD, &u) == 0 ? u.ru_minflt : 0;
}

} // namespace

// Shows one slice, measures its time and page faults including the view's layout in sliceShown,
// and sizes the next slice from them.
void PanelModel::showSlice()
{
    if (hasRowsToShow()) {
        QElapsedTimer took;
        took.start();
        const long faults0 = threadPageFaults();
        const int added = showMoreRows(m_sliceRows);
        if (m_sliceShown)
            m_sliceShown();
        // At least 1 ns, because the time is a divisor below.
        const double ns = double(qMax<qint64>(1, took.nsecsElapsed()));
        const long faults = threadPageFaults() - faults0;
        // The view lays out every row it holds at each slice, and keeps a
        // record of tens of bytes per row: the records of the rows new to
        // it go into memory it never touched, each page a fault, which here
        // costs many times the layout of the rows the page holds. A slice
        // that took fresh memory is followed by one of as many new rows as
        // its time says fit in the slice's time, but at least an eighth of
        // the rows shown (a million rows are laid out a dozen times, not a
        // hundred) and at most as many; one that took none doubles the rows
        // (smaller ones would hold the window as long, only more often).
        // The rest comes at once when it is no more than that.
        const int shown = m_shownTop >= 0 ? m_shownTop : rowCount();
        const qint64 total = m_source ? qint64(m_source->count()) : shown;
        // Adding as many rows as are shown doubles the total, which is the upper limit for a slice
        // short of the whole rest.
        const double most = double(qMax(shown, kFewestSliceRows));
        double next = most;
        // Fresh memory is assumed from 8 bytes per added row upwards: with 4096-byte pages, 8192
        // rows reach that at 16 faults.
        if (double(faults) * double(::sysconf(_SC_PAGESIZE)) >= double(added) * 8) {
            // Scales the rows by target time over time taken: 40000 rows in 20 ms with a 10 ms
            // target give 20000. With 80000 rows shown the limits are 10000 and 80000, so 20000
            // stands.
            const double fits = double(added) * double(m_sliceMs) * 1e6 / ns;
            next = std::clamp(fits, double(qMax(shown / 8, kFewestSliceRows)), most);
        }
        m_sliceRows = double(total - shown) <= next ? std::numeric_limits<int>::max() : int(next);
    }
    // Asked again because the slice above, or the layout it set off, may have shown the last rows.
    if (hasRowsToShow()) {
        m_sliceTimer->start();
        return;
    }
    m_sliceShown = nullptr;
    // done is taken out of the member before it runs, so it may start a new slicing run without
    // its callbacks being overwritten here.
    if (auto done = std::exchange(m_slicesDone, nullptr))
        done();
}

// The limit counts removed and added rows together; without a source the answer is false.
bool PanelModel::changesGoRowByRow(qsizetype rows, int rowByRowLimit) const
{
    return rows <= rowByRowLimit && m_source && m_source->sortingMode() != filesSource::Mixed;
}

void PanelModel::applyChanges(const QSet<QByteArray> &removed, std::vector<FSItemPtr> added, int rowByRowLimit)
{
    if (m_source)
        applyListChanges(nullptr, *m_source, removed, std::move(added), rowByRowLimit);
}

// Small changes are announced row by row; larger ones, or any in the mixed mode, reset the whole
// model. A null parentRow means the top level.
void PanelModel::applyListChanges(FSItem *parentRow, filesSource &list, const QSet<QByteArray> &removed,
                                  std::vector<FSItemPtr> added, int rowByRowLimit)
{
    if (removed.isEmpty() && added.empty())
        return;
    // Changes are made to the whole list: the view is told of all its rows first.
    if (!parentRow)
        showAllRows();
    if (!changesGoRowByRow(removed.size() + qsizetype(added.size()), rowByRowLimit)) {
        // A reset for one row's children disturbs the selection of the whole panel, so the host
        // saves it before and restores it after.
        const bool child = parentRow && m_host;
        if (child)
            m_host->rememberSelection();
        beginResetModel();
        list.removeItems(removed);
        list.insertSortedRows(std::move(added));
        list.compile(parentRow);
        endReset();
        if (child)
            m_host->restoreSelection();
        return;
    }
    const QModelIndex parent = parentRow ? indexOf(parentRow, 0) : QModelIndex();
    std::vector<int> gone;
    for (const QByteArray &path : removed) {
        const int i = list.indexOfPath(path);
        if (i >= 0)
            gone.push_back(i);
    }
    // Removing from the highest index down keeps the remaining ones valid: for 2, 5 and 7 the
    // order is 7, 5, 2.
    std::sort(gone.begin(), gone.end(), std::greater<int>());
    for (int i : gone) {
        beginRemoveRows(parent, i, i);
        list.removeItem(list.pathAtIndex(i));
        endRemove();
    }
    // One compile after the last removal serves them all, and comes before the insertions look for
    // their places.
    if (!gone.empty())
        list.compile(parentRow);
    for (FSItemPtr &row : added) {
        // insertSorted is handed the row's own pointer, so a second one is kept for
        // insertCompiled.
        FSItemPtr keep = row;
        const int at = list.insertSorted(std::move(row));
        beginInsertRows(parent, at, at);
        list.insertCompiled(at, std::move(keep), parentRow);
        endInsert();
    }
}

// A flag outside 1 to 8 sorts nothing, but the list is still compiled and the view reset.
void PanelModel::sortRows(int flag, bool sortTop)
{
    if (!m_source)
        return;
    beginResetModel();
    if (flag >= 1 && flag <= 8) {
        if (sortTop)
            FSItem::sortWithFlag(flag, m_source);
        // Listed children follow the panel's order too (a row sorts them
        // again when the flag or the sorting mode changed).
        const auto walk = [this](const auto &self, const std::vector<FSItemPtr> &rows) -> void {
            for (const FSItemPtr &r : rows)
                if (r->hasChildList())
                    self(self, r->childrenForTable(m_host));
        };
        // Calling childrenForTable is what puts a child list in order; the walk goes down through
        // each row that has one, at any depth.
        walk(walk, m_source->rec());
    }
    m_source->compile(nullptr);
    endReset();
}

void PanelModel::resetRows(const std::function<void()> &edit)
{
    beginResetModel();
    edit();
    endReset();
}

void PanelModel::reloadData()
{
    beginResetModel();
    endReset();
}

void PanelModel::rowChanged(FSItem *row)
{
    // The list hears of the change before the view does, because flags asks the list for a row's
    // bits when the view repaints.
    if (m_source && row)
        m_source->rowChanged(*row);
    const QModelIndex first = indexOf(row, 0);
    if (first.isValid())
        Q_EMIT dataChanged(first, first.siblingAtColumn(int(m_columns.size()) - 1));
}

// The pointer was stored by createIndex and is not owned, so an index must not be used once its
// row is gone.
FSItem *PanelModel::itemOf(const QModelIndex &index)
{
    return index.isValid() ? static_cast<FSItem *>(index.internalPointer()) : nullptr;
}

// A row's own number is trusted only if the list really holds that row there. Rows that have left
// the list, and top-level rows not yet shown, get an invalid index.
QModelIndex PanelModel::indexOf(FSItem *row, int column) const
{
    if (!row || row->row() < 0)
        return {};
    const std::vector<FSItemPtr> *rows = nullptr;
    if (FSItem *p = row->parent())
        rows = p->dataSource() ? &p->dataSource()->rec() : nullptr;
    else if (m_source) {
        rows = &m_source->rec();
        if (m_shownTop >= 0 && row->row() >= m_shownTop)
            return {};
    }
    if (!rows || size_t(row->row()) >= rows->size() || (*rows)[size_t(row->row())].get() != row)
        return {};
    return createIndex(row->row(), column, row);
}

// Null means no list, which differs from an empty one. The top-level list includes rows the view
// has not been told of, so callers must apply m_shownTop themselves.
const std::vector<FSItemPtr> *PanelModel::rowsOf(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_source ? &m_source->rec() : nullptr;
    FSItem *item = itemOf(parent);
    if (!item || !item->hasChildList())
        return nullptr;
    return &item->dataSource()->rec();
}

QModelIndex PanelModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    const auto *rows = rowsOf(parent);
    if (!rows || row < 0 || size_t(row) >= rows->size() || (m_shownTop >= 0 && !parent.isValid() && row >= m_shownTop))
        return {};
    return createIndex(row, column, (*rows)[size_t(row)].get());
}

QModelIndex PanelModel::parent(const QModelIndex &child) const
{
    FSItem *item = itemOf(child);
    if (!item || !item->parent())
        return {};
    return indexOf(item->parent(), 0);
}

int PanelModel::rowCount(const QModelIndex &parent) const
{
    // Children hang under column 0 only, which matches the column parent() answers.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid() && m_shownTop >= 0)
        return m_shownTop;
    const auto *rows = rowsOf(parent);
    return rows ? int(rows->size()) : 0;
}

int PanelModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size());
}

// An expandable row answers true before its children are listed, so the view can offer to expand
// it; rowCount stays 0 until they arrive.
bool PanelModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_source && !m_source->rec().empty() && m_shownTop != 0;
    FSItem *item = itemOf(parent);
    return item && item->expandable() && parent.column() == 0;
}

bool PanelModel::canFetchMore(const QModelIndex &parent) const
{
    FSItem *item = itemOf(parent);
    // A row already being listed answers false, so the view does not ask for it twice.
    return item && item->expandable() && !item->hasChildList() && !m_childListers.contains(item);
}

void PanelModel::fetchMore(const QModelIndex &parent)
{
    FSItem *item = itemOf(parent);
    if (!item || item->hasChildList() || m_childListers.contains(item) || !m_source)
        return;
    FolderLister *lister = childLister(item);
    // A persistent index follows the row if others are inserted or removed while the worker runs.
    m_childListers[item].index = QPersistentModelIndex(parent.siblingAtColumn(0));
    lister->list(childLocation(item), *m_source, m_host ? m_host->sortFlag() : 1);
    // A quick folder's children come at once, unless observers are still
    // hearing of another change: then they come from the event loop.
    if (m_notifying == 0)
        lister->waitForResult(kQuickListingMs);
}

void PanelModel::endReset(int shownTop)
{
    // Set before endResetModel, since views ask for rowCount as soon as they hear of the reset.
    m_shownTop = shownTop;
    ++m_notifying;
    endResetModel();
    --m_notifying;
}

void PanelModel::endInsert()
{
    // A counter rather than a flag, because an observer may make a further change while it hears
    // of this one.
    ++m_notifying;
    endInsertRows();
    --m_notifying;
}

void PanelModel::endRemove()
{
    ++m_notifying;
    endRemoveRows();
    --m_notifying;
}

FolderLister *PanelModel::childLister(FSItem *row)
{
    // Looking the row up creates its entry, and from then on isListingChildren answers true for
    // it.
    ChildListing &c = m_childListers[row];
    if (!c.lister) {
        c.lister = new FolderLister(this);
        connect(c.lister, &FolderLister::listed, this,
                [this, row](std::shared_ptr<FolderLister::Listing> l) { childrenListed(row, *l); });
        connect(c.lister, &FolderLister::refreshed, this,
                [this, row](std::shared_ptr<FolderLister::Changes> c) { childrenRefreshed(row, *c); });
    }
    return c.lister;
}

FolderLister::Location PanelModel::childLocation(FSItem *row) const
{
    if (row->listsThroughFileSystem())
        return {row->rawPath(), m_host ? m_host->currentFileSystemRef() : nullptr};
    return {row->rawPath(), nullptr};
}

void PanelModel::waitForChildren(FSItem *row, int ms)
{
    auto it = m_childListers.find(row);
    // The lister is null while childrenListed is putting the children in; there is nothing left to
    // wait for then.
    if (it != m_childListers.end() && it->lister)
        it->lister->waitForResult(ms);
}

void PanelModel::cancelChildListings()
{
    for (const ChildListing &c : std::as_const(m_childListers))
        delete c.lister; // drops its running job
    m_childListers.clear();
}

// Runs inside the lister's own signal, so the lister is released with deleteLater. The map entry
// outlives it until the guard runs; a reset meanwhile may already have cleared the entry, and
// removing it again does no harm.
void PanelModel::childrenListed(FSItem *row, FolderLister::Listing &listing)
{
    auto it = m_childListers.find(row);
    if (it == m_childListers.end())
        return;
    const QPersistentModelIndex index = it->index;
    it->lister->deleteLater();
    it->lister = nullptr;
    // The row stays marked as listing until its children are in: observers
    // that ask for them while hearing of the insertion wait for it.
    const auto done = qScopeGuard([this, row] { m_childListers.remove(row); });
    if (!index.isValid() || itemOf(index) != row || row->hasChildList())
        return; // the row went meanwhile
    // A folder that cannot be listed shows no children (its row stays).
    auto children = std::make_unique<filesSource>();
    children->start();
    children->takeRows(*listing.rows);
    children->compile(nullptr);
    const int n = children->count();
    // Observers hear of the insertion before the children are attached, so waiting is barred here
    // too, not just in endInsert. An empty folder gets an empty child list without any insertion,
    // which stops canFetchMore from asking again.
    ++m_notifying;
    if (n > 0)
        beginInsertRows(index, 0, n - 1);
    --m_notifying;
    row->setChildList(std::move(children), m_host ? m_host->sortFlag() : 1, m_host);
    if (n > 0)
        endInsert();
    Q_EMIT childrenArrived(row);
    if (m_host)
        m_host->childrenChanged(row);
}

// Only rows with a child list and a place in the view are refreshed; the current children go to
// the lister as the base for the comparison.
void PanelModel::refreshChildren(FSItem *row)
{
    if (!row || !row->hasChildList() || !m_source)
        return;
    const QModelIndex index = indexOf(row, 0);
    if (!index.isValid())
        return;
    FolderLister *lister = childLister(row);
    m_childListers[row].index = QPersistentModelIndex(index);
    lister->refresh(childLocation(row), *m_source, row->dataSource()->rec(), 0, row->listsThroughFileSystem());
}

void PanelModel::childrenRefreshed(FSItem *row, FolderLister::Changes &changes)
{
    auto it = m_childListers.find(row);
    if (it == m_childListers.end())
        return;
    const QPersistentModelIndex index = it->index;
    it->lister->deleteLater();
    // Unlike a first listing, the entry goes at once: the row already has children to show while
    // the changes are applied.
    m_childListers.erase(it);
    ++m_notifying; // nothing is waited for while observers hear of these changes
    const auto done = qScopeGuard([this] { --m_notifying; });
    if (!index.isValid() || itemOf(index) != row || !row->hasChildList() || changes.error)
        return; // a folder that cannot be read keeps its rows
    for (const FSItemPtr &added : changes.added)
        added->reloadIcon(0);
    // More than 64 rows coming and going reset the whole model, which may invalidate index; the
    // code below therefore works from row.
    applyListChanges(row, *row->dataSource(), changes.removed, std::move(changes.added), 64);
    changes.applyRecords(row->dataSource()->rec());
    if (!changes.changed.empty()) {
        QSet<const FSItem *> changed(changes.changed.begin(), changes.changed.end());
        for (const FSItemPtr &child : row->dataSource()->rec()) {
            // The set holds bare pointers that are compared but not followed, so a changed row no
            // longer in the list is simply skipped.
            if (changed.remove(child.get())) {
                child->reload();
                rowChanged(child.get());
            }
        }
    }
    NotificationCenter::defaultCenter().post(keys::PanefluxNeedsReloadTables);
    Q_EMIT childrenArrived(row);
    if (m_host)
        m_host->childrenChanged(row);
}

void PanelModel::dropChildren(FSItem *row)
{
    if (!row || !row->hasChildList())
        return;
    const QModelIndex index = indexOf(row, 0);
    // Counted before the list is dropped, as the removal must be announced with the old rows still
    // there. An empty or unshown list goes without notice, since the view knows no rows of it.
    const int n = row->dataSource()->count();
    if (index.isValid() && n > 0) {
        beginRemoveRows(index, 0, n - 1);
        row->dropChildList();
        endRemove();
    } else {
        row->dropChildList();
    }
}

QString PanelModel::displayText(const FSItem &row, const QString &key)
{
    const RowRecord &r = row.dictionary();
    if (key == keys::Fdisplayname)
        return r.displayName();
    if (key == keys::Fsize)
        return r.sizeText();
    // Both keys share one format, in local time, but only Fdate reads the stored date directly; an
    // invalid date shows as empty text.
    if (key == keys::Fdisplaydate || key == keys::Fdate) {
        const QDateTime d = key == keys::Fdate ? r.date : r.displayDate();
        return d.isValid() ? QLocale().toString(d.toLocalTime(), QLocale::ShortFormat) : QString();
    }
    if (key == keys::Fkind)
        return r.kind;
    return r.value(key).toString();
}

QVariant PanelModel::data(const QModelIndex &index, int role) const
{
    FSItem *item = itemOf(index);
    if (!item || index.column() >= m_columns.size())
        return {};
    const QString &key = m_columns.at(index.column());
    const RowRecord &r = item->dictionary();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return displayText(*item, key);
    case Qt::EditRole:
        // Editing starts from the record's name, not from the display name shown in the cell.
        return key == keys::Fdisplayname ? QVariant(r.name) : r.value(key);
    case Qt::DecorationRole:
        if (key != keys::Fdisplayname)
            return {};
        if (r.has(RowRecord::HasIcon))
            return themeIcon(r.icon);
        return {};
    case Qt::TextAlignmentRole:
        if (key == keys::Fsize || key == keys::Fdisplaydate)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case ItemRole:
        return QVariant::fromValue(quintptr(item));
    case PathRole:
        return r.rawPath();
    case KeyRole:
        return key;
    case IconNameRole:
        return r.has(RowRecord::HasIcon) ? QVariant(r.icon) : QVariant();
    case ImageNameRole:
        return r.has(RowRecord::HasImage) ? QVariant(r.image()) : QVariant();
    case PreviewRole:
        return r.has(RowRecord::HasPreview) ? QVariant(r.preview()) : QVariant();
    case ColorKeyRole:
        return int(r.colorKey);
    case IsLinkRole:
        return r.type == keys::TypeSymbolicLink;
    default:
        return {};
    }
}

QVariant PanelModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    const QString &key = m_columns.at(section);
    if (role == KeyRole)
        return key;
    if (role != Qt::DisplayRole)
        return {};
    if (key == keys::Fdisplayname)
        return QCoreApplication::translate("PanelModel", "Name");
    if (key == keys::Fsize)
        return QCoreApplication::translate("PanelModel", "Size");
    if (key == keys::Fdisplaydate || key == keys::Fdate)
        return QCoreApplication::translate("PanelModel", "Date");
    if (key == keys::Fkind)
        return QCoreApplication::translate("PanelModel", "Kind");
    // A column without a title of its own shows its record key.
    return key;
}

Qt::ItemFlags PanelModel::flags(const QModelIndex &index) const
{
    FSItem *item = itemOf(index);
    if (!item)
        return Qt::NoItemFlags;
    // A top-level row's bits come from the list, without reaching into the
    // row (a view asks this of every row when it lays them out).
    quint8 bits = m_source ? m_source->rowBits(index.row(), item) : quint8(filesSource::NoRowBits);
    // A child's row number counts within its parent, so the item is passed along for the list to
    // tell it from a top-level row. When the list has no bits for it, they are worked out from the
    // row itself.
    if (bits == filesSource::NoRowBits)
        bits = filesSource::rowBitsOf(*item);
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == m_nameColumn && !(bits & filesSource::RowLevelUp))
        f |= Qt::ItemIsEditable;
    if (!(bits & filesSource::RowExpandable))
        f |= Qt::ItemNeverHasChildren;
    if (bits & filesSource::RowAcceptsDrop)
        f |= Qt::ItemIsDropEnabled;
    return f;
}

} // namespace pf
