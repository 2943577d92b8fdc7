#include "filessource.h"

#include "panels/textpaths.h"
#include "extensions.h"
#include "folderlister.h"
#include "fmextensions.h"
#include "hdelegate.h"

#include "filemimedata.h"

#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "base/paths.h"
#include "base/pendingcount.h"
#include "base/places.h"
#include "base/posix.h"
#include "base/slices.h"
#include "base/userdefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QMutex>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <malloc.h>

namespace pf {

namespace {

// Lets go of the rows of a list that no longer shows them. Freeing a big
// folder's rows takes tens of milliseconds, so it happens on a worker; the
// rows that must go on the main thread (child lists, watches, file
// systems) are handed back to it once the worker has let go of its own
// references, so their last reference is always dropped there.
// One thread of its own, so rows waiting for a listing to end never hold up
// other users of the shared pool; it is waited for at exit.
QThreadPool *releasePool()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

// Release tasks queued or running.
PendingCount &pendingReleases()
{
    static PendingCount p;
    return p;
}

void releaseRows(std::vector<FSItemPtr> compiled, std::vector<FSItemPtr> folders, std::vector<FSItemPtr> files)
{
    constexpr size_t kWorthAWorker = 4096;
    if (folders.size() + files.size() < kWorthAWorker || !QCoreApplication::instance())
        return;
    // The lists go to the worker as they are: even a pass over a million
    // rows to sort them out (each row a fetch from anywhere in the heap,
    // and a new list for them) held the window up for a tenth of a second.
    pendingReleases().add();
    releasePool()->start([compiled = std::move(compiled), folders = std::move(folders),
                          files = std::move(files)]() mutable {
        // Freeing while a folder is listed slows the listing down a lot
        // (both work the same heap), so the rows go between listings, a
        // slice at a time; a listing that never ends holds them up 2 s.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        auto quiet = [&] {
            const auto left = until - std::chrono::steady_clock::now();
            if (left > left.zero())
                FolderLister::waitForNoJobs(std::chrono::duration_cast<std::chrono::milliseconds>(left));
        };
        quiet();
        // The one compiled row outside folders and files, a leading "..",
        // is judged with the others.
        FSItemPtr first = compiled.empty() ? nullptr : std::move(compiled.front());
        std::vector<FSItemPtr>().swap(compiled);
        // A row is freed here when this is its last reference and it holds
        // nothing of the main thread's; any other goes back there. Nothing
        // else reaches a row whose only reference is here: the panel stopped
        // its icon and thumbnail loads for these rows before letting go.
        std::vector<FSItemPtr> mainThread;
        size_t freed = 0;
        const auto release = [&](FSItemPtr &r) {
            if (!r)
                return;
            if (r.use_count() == 1 && r->freesOnAnyThread()) {
                r.reset();
                ++freed;
            } else {
                mainThread.push_back(std::move(r));
            }
        };
        release(first);
        for (auto *list : {&folders, &files}) {
            const size_t n = list->size();
            for (size_t i = 0; i < n; ++i) {
                if (i % 2048 == 0)
                    quiet();
                // The rows lie all over the heap: each is fetched a few rows ahead.
                if (i + 8 < n && (*list)[i + 8])
                    (*list)[i + 8]->prefetchForRelease();
                release((*list)[i]);
            }
            std::vector<FSItemPtr>().swap(*list);
        }
        // Giving the heap back costs the next listing fresh page faults (a
        // third more time for 100,000 rows): worth it only after a huge
        // folder. The heap keeps what its rows held (hundreds of MB for a
        // million rows) unless asked to give it back; no listing runs now.
        constexpr size_t kWorthATrim = 250000;
        if (freed >= kWorthATrim && FolderLister::waitForNoJobs(std::chrono::milliseconds(0)))
            ::malloc_trim(0);
        if (!mainThread.empty()) {
            auto back = std::make_shared<std::vector<FSItemPtr>>(std::move(mainThread));
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [back] { back->clear(); }, Qt::QueuedConnection);
        }
        pendingReleases().done();
    });
}

QMutex g_hiddenFileMutex;
QString g_rootHiddenFile = QStringLiteral("/.hidden"); // guarded by g_hiddenFileMutex

QString rootHiddenFile()
{
    QMutexLocker lock(&g_hiddenFileMutex);
    return g_rootHiddenFile;
}

bool isLevelUpRow(const FSItem &row)
{
    return row.isLevelUp() || row.displayName() == keys::LevelUpName;
}

// How a sort key is read from a row.
enum class KeyKind { Name, Number, Date, Text, Other };

KeyKind kindOfKey(const QString &key)
{
    if (key == keys::Fdisplayname)
        return KeyKind::Name;
    if (key == keys::Frealsize)
        return KeyKind::Number;
    if (key == keys::Fdate || key == keys::Fdisplaydate)
        return KeyKind::Date;
    if (key == keys::Fkind || key == keys::Fname || key == keys::Ftype || key == keys::Fpath)
        return KeyKind::Text;
    return KeyKind::Other;
}

// Generic comparison of two present values of any other key: strings by the
// name comparison, numbers by value, dates by time, else their text.
int compareVariants(const QVariant &a, const QVariant &b)
{
    const int ta = a.typeId(), tb = b.typeId();
    auto isNumber = [](int t) {
        return t == QMetaType::Int || t == QMetaType::UInt || t == QMetaType::LongLong || t == QMetaType::ULongLong
            || t == QMetaType::Double || t == QMetaType::Float || t == QMetaType::Long || t == QMetaType::ULong;
    };
    if (isNumber(ta) && isNumber(tb)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ta == QMetaType::QDateTime && tb == QMetaType::QDateTime) {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return compareNames(a.toString(), b.toString());
}

} // namespace

void filesSource::setRootHiddenFileForTesting(const QString &file)
{
    QMutexLocker lock(&g_hiddenFileMutex);
    g_rootHiddenFile = file;
}

filesSource::filesSource(NoObservers, QObject *parent)
    : QObject(parent)
{
}

filesSource::filesSource(QObject *parent)
    : QObject(parent)
{
    const UserDefaults &defaults = UserDefaults::standard();
    m_sortingMode = int(defaults.integerForKey(keys::PanefluxSortingMode, 0));
    if (m_sortingMode < 0 || m_sortingMode > 2)
        m_sortingMode = 0;
    m_ignoreHiddens = defaults.boolForKey(keys::PanefluxVisualisationMode, false);

    NotificationCenter &nc = NotificationCenter::defaultCenter();
    nc.addObserver(this, keys::PanefluxVisualisationChanged, [this](const Notification &n) { setVisu(n.object.toBool()); });
    nc.addObserver(this, keys::PanefluxSortingModeChanged, [this](const Notification &n) { setSortingMode(n.object.toInt()); });
    nc.addObserver(this, keys::PanefluxUpdatedLocation, [this](const Notification &n) { onUpdatedLocation(fileNames::pathOf(n.object)); });
    nc.addObserver(this, keys::PanefluxReloadItem, [this](const Notification &n) { onReloadItem(fileNames::pathOf(n.object)); });
}

filesSource::~filesSource() = default;

void filesSource::start()
{
    m_records.clear();
    m_folders.clear();
    m_files.clear();
    m_currentPath.clear();
    // The built-in list of root folders to hide is empty on Linux: desktop
    // users browse /etc, /tmp and the rest. "/.hidden" still names more.
    m_hidden.clear();
    m_hiddenSet.clear();
    QFile f(rootHiddenFile());
    if (f.open(QIODevice::ReadOnly)) {
        // A hidden list is a few lines; never read more than 1 MiB of it.
        const QByteArray data = f.read(1024 * 1024);
        for (const QByteArray &line : data.split('\n'))
            m_hidden << QStringLiteral("/") + QString::fromUtf8(line);
        for (const QByteArray &line : data.split('\n'))
            m_hiddenSet.insert('/' + line);
    }
    invalidateIndex();
}

void filesSource::setSortingMode(int mode)
{
    if (mode >= 0 && mode <= 2)
        m_sortingMode = mode;
}

void filesSource::setVisu(bool showHidden)
{
    m_ignoreHiddens = showHidden;
}

void filesSource::addLine(FSItemPtr row)
{
    m_records.push_back(std::move(row));
    invalidateIndex();
}

void filesSource::addFolder(FSItemPtr row)
{
    m_folders.push_back(std::move(row));
    invalidateIndex();
}

void filesSource::addFile(FSItemPtr row)
{
    m_files.push_back(std::move(row));
    invalidateIndex();
}

bool filesSource::addLink(const QByteArray &path)
{
    auto st = posix::statPath(path);
    if (!st || !st->isLink())
        return false;
    return hDelegate::sharedInstance().addLink(path, *st, *this) != nullptr;
}

void filesSource::waitForReleasedRows()
{
    // Not the pool's waitForDone: that also ends its thread, which a
    // panel never does while it runs.
    pendingReleases().waitForNone();
}

void filesSource::clear()
{
    releaseRows(std::move(m_records), std::move(m_folders), std::move(m_files));
    m_records.clear();
    m_folders.clear();
    m_files.clear();
    invalidateIndex();
}

namespace {

// The bytes after the last "/".
QByteArrayView lastPart(QByteArrayView path)
{
    return path.sliced(path.lastIndexOf('/') + 1);
}

// Whether a row's path is exactly path, without joining the row's path.
bool hasPath(const FSItem &row, QByteArrayView path)
{
    const RowRecord &r = row.dictionary();
    return path.size() == r.folder.size() + r.leaf.size() && path.startsWith(r.folder) && path.endsWith(r.leaf);
}

// A set of paths looked up by a row: the rows of a big folder are told
// apart by their names first, so no row's path is joined (an allocation
// per row) unless its name is among the paths' last parts.
class PathSet {
public:
    explicit PathSet(const QSet<QByteArray> &paths) : m_paths(paths)
    {
        m_lastParts.reserve(paths.size());
        for (const QByteArray &p : paths)
            m_lastParts.insert(lastPart(p));
    }
    bool contains(const FSItem &row) const
    {
        const RowRecord &r = row.dictionary();
        // The row's last part is its name when the folder part ends at a "/".
        const bool nameIsLast = !r.leaf.isEmpty() && !r.leaf.contains('/') && (r.folder.isEmpty() || r.folder.endsWith('/'));
        if (nameIsLast && !m_lastParts.contains(QByteArrayView(r.leaf)))
            return false;
        return m_paths.contains(row.rawPath());
    }

private:
    const QSet<QByteArray> &m_paths;
    QSet<QByteArrayView> m_lastParts;
};

// Removes the rows drop says go, keeping the order of the others. A big
// folder's rows lie all over the heap: each row and its name's bytes are
// asked for a few rows ahead.
template <typename Drop>
void removeRowsIf(std::vector<FSItemPtr> &rows, Drop drop)
{
    const size_t n = rows.size();
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + 16 < n && rows[i + 16])
            __builtin_prefetch(rows[i + 16].get());
        if (i + 8 < n && rows[i + 8])
            __builtin_prefetch(rows[i + 8]->dictionary().leaf.constData());
        if (drop(rows[i]))
            continue;
        if (kept != i)
            rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.erase(rows.begin() + qsizetype(kept), rows.end());
}

} // namespace

bool filesSource::removeItem(const QByteArray &path)
{
    bool removed = false;
    for (auto *list : {&m_records, &m_files, &m_folders}) {
        auto it = std::find_if(list->begin(), list->end(), [&](const FSItemPtr &r) { return hasPath(*r, path); });
        if (it != list->end()) {
            list->erase(it);
            removed = true;
        }
    }
    if (removed)
        invalidateIndex();
    return removed;
}

int filesSource::removeItems(const QSet<QByteArray> &paths)
{
    if (paths.isEmpty())
        return 0;
    const PathSet wanted(paths);
    QSet<FSItem *> gone;
    for (auto *list : {&m_files, &m_folders}) {
        removeRowsIf(*list, [&](const FSItemPtr &r) {
            if (!wanted.contains(*r))
                return false;
            gone.insert(r.get());
            return true;
        });
    }
    removeRowsIf(m_records, [&](const FSItemPtr &r) {
        if (gone.contains(r.get()))
            return true;
        // A compiled row that is not among folders and files (the ".." row)
        // goes only when asked for by path.
        if (wanted.contains(*r) && !isLevelUpRow(*r)) {
            gone.insert(r.get());
            return true;
        }
        return false;
    });
    if (!gone.isEmpty())
        invalidateIndex();
    return int(gone.size());
}

bool filesSource::takeRows(filesSource &other)
{
    // compile() keeps a leading ".." row.
    FSItemPtr up = leadingRows() ? m_records.front() : nullptr;
    releaseRows(std::move(m_records), std::move(m_folders), std::move(m_files));
    m_records.clear();
    const int leading = up ? 1 : 0;
    const bool compiled = other.m_compiledFrom == leading && other.m_rowBits.size() == other.m_records.size();
    std::vector<FSItemPtr> rows;
    std::vector<quint8> bits;
    if (compiled) {
        rows = std::move(other.m_records);
        bits = std::move(other.m_rowBits);
    }
    if (up)
        m_records.push_back(std::move(up));
    m_folders = std::move(other.m_folders);
    m_files = std::move(other.m_files);
    m_sortKey = other.m_sortKey;
    m_sortDirection = other.m_sortDirection;
    other.clear();
    invalidateIndex();
    if (!compiled)
        return false;
    if (m_records.empty()) {
        m_records = std::move(rows);
        m_rowBits = std::move(bits);
    } else {
        // The listing left room for the leading row: its rows move up in place.
        rows.insert(rows.begin(), std::move(m_records.front()));
        m_records = std::move(rows);
        m_records.front()->setParent(nullptr);
        m_records.front()->setRow(0);
        bits.insert(bits.begin(), rowBitsOf(*m_records.front()));
        m_rowBits = std::move(bits);
    }
    return true;
}

namespace {

// The one order of a list's rows, used by whole sorts and by sorted
// insertion alike: rows missing the key first, then the key, then the
// shown name as compareNames orders names, then the exact name, then the
// path, so rows that look the same still keep one order. Keys are prepared
// once per row (add); compare() is the only comparison.
class RowOrder {
public:
    RowOrder(const QString &key, bool ascending) : m_key(key), m_kind(kindOfKey(key)), m_ascending(ascending) {}

    void reserve(size_t rows)
    {
        m_names.reserve(rows);
        m_entries.reserve(rows);
    }
    // Prepares a row's keys; the row must outlive the order.
    uint32_t add(const FSItem &row)
    {
        const RowRecord &r = row.dictionary();
        Entry e;
        e.row = &row;
        e.nameKey = m_names.addStable(r.displayName());
        switch (m_kind) {
        case KeyKind::Name:
            break;
        case KeyKind::Number:
            e.missing = !r.has(RowRecord::HasRealSize);
            e.number = r.realSize;
            break;
        case KeyKind::Date: {
            const QDateTime d = m_key == keys::Fdate ? r.date : r.displayDate();
            e.missing = !(m_key == keys::Fdate ? r.has(RowRecord::HasDate) : r.has(RowRecord::HasDisplayDate)) || !d.isValid();
            e.number = e.missing ? 0 : quint64(d.toMSecsSinceEpoch()) ^ (quint64(1) << 63);
            break;
        }
        case KeyKind::Text: {
            const QVariant v = r.value(m_key);
            e.missing = !v.isValid();
            if (!e.missing)
                e.textKey = m_texts.add(v.toString());
            break;
        }
        case KeyKind::Other: {
            QVariant v = r.value(m_key);
            e.missing = !v.isValid();
            e.other = int(m_others.size());
            m_others.push_back(std::move(v));
            break;
        }
        }
        m_entries.push_back(e);
        m_frozen = false;
        return uint32_t(m_entries.size() - 1);
    }
    // Key bytes move while keys are added: their addresses are taken once
    // the keys are all there (again after a later add).
    void freeze()
    {
        for (Entry &e : m_entries) {
            e.name = m_names.keyData(e.nameKey);
            e.nameLength = m_names.keyLength(e.nameKey);
            quint64 prefix = 0;
            for (uint32_t b = 0; b < 8; ++b)
                prefix = (prefix << 8) | (b < e.nameLength ? e.name[b] : 0);
            e.prefix = prefix;
            if (e.textKey >= 0) {
                e.text = m_texts.keyData(e.textKey);
                e.textLength = m_texts.keyLength(e.textKey);
            }
        }
        m_frozen = true;
    }
    // True when entry a goes before entry b in the list (frozen keys).
    bool before(uint32_t a, uint32_t b) const
    {
        const int c = compare(m_entries[a], m_entries[b]);
        return m_ascending ? c < 0 : c > 0;
    }
    size_t size() const { return m_entries.size(); }
    // Sorting by name only: the first thing compare() looks at is the
    // name key's prefix, so a sort can keep it next to the position.
    bool byNameOnly() const { return m_kind == KeyKind::Name; }
    quint64 prefixOf(uint32_t i) const { return m_entries[i].prefix; }
    bool ascending() const { return m_ascending; }

private:
    struct Entry {
        quint64 prefix = 0; // the name key's first eight bytes: most comparisons end here
        const uint8_t *name = nullptr;
        uint32_t nameLength = 0;
        const uint8_t *text = nullptr;
        uint32_t textLength = 0;
        quint64 number = 0; // size, or date as offset milliseconds
        const FSItem *row = nullptr;
        int nameKey = -1;
        int textKey = -1;
        int other = -1; // index into m_others
        bool missing = false;
    };
    int compare(const Entry &a, const Entry &b) const
    {
        if (a.missing != b.missing)
            return a.missing ? -1 : 1;
        int c = 0;
        if (!a.missing) {
            switch (m_kind) {
            case KeyKind::Name:
                break;
            case KeyKind::Number:
            case KeyKind::Date:
                c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
                break;
            case KeyKind::Text:
                c = NameSortKeys::compareBytes(a.text, a.textLength, b.text, b.textLength);
                break;
            case KeyKind::Other:
                c = compareVariants(m_others[size_t(a.other)], m_others[size_t(b.other)]);
                break;
            }
            if (c != 0)
                return c;
        }
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix ? -1 : 1;
        c = NameSortKeys::compareBytes(a.name, a.nameLength, b.name, b.nameLength);
        if (c != 0)
            return c;
        const RowRecord &x = a.row->dictionary(), &y = b.row->dictionary();
        c = QString::compare(x.displayName(), y.displayName());
        if (c != 0)
            return c;
        c = x.folder.compare(y.folder);
        return c != 0 ? c : x.leaf.compare(y.leaf);
    }

    QString m_key;
    KeyKind m_kind;
    bool m_ascending;
    bool m_frozen = false;
    NameSortKeys m_names;
    NameSortKeys m_texts;
    std::vector<QVariant> m_others;
    std::vector<Entry> m_entries;
};

// Sorts a large list in parts on a few threads, then merges the parts.
// The comparison only reads (the rows do not change while they are sorted).
template <typename T, typename Less>
void sortInParts(std::vector<T> &v, Less less)
{
    const size_t n = v.size();
    const size_t parts = inSlices(n, 16384, 4, [&](size_t from, size_t to) {
        std::sort(v.begin() + qsizetype(from), v.begin() + qsizetype(to), less);
    });
    for (size_t p = 2; p <= parts; ++p)
        std::inplace_merge(v.begin(), v.begin() + qsizetype(n * (p - 1) / parts), v.begin() + qsizetype(n * p / parts),
                           less);
}

} // namespace

namespace {

// Where a new row goes among sorted rows: after every row that does not
// come after it (the same place a stable sort would give it).
size_t sortedPosition(const std::vector<FSItemPtr> &rows, const FSItem &row, const QString &key, bool ascending)
{
    // Keys of the new row and of each row looked at on the way.
    RowOrder order(key, ascending);
    const uint32_t mine = order.add(row);
    size_t lo = 0, hi = rows.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const uint32_t other = order.add(*rows[mid]);
        order.freeze();
        if (order.before(mine, other))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Merges new rows into sorted rows: each goes where sortedPosition puts
// it, new rows at one place in their own order.
void mergeSorted(std::vector<FSItemPtr> &rows, std::vector<FSItemPtr> added, const QString &key, bool ascending)
{
    if (added.empty())
        return;
    RowOrder among(key, ascending);
    among.reserve(added.size());
    struct New {
        size_t at;
        uint32_t id;
    };
    std::vector<New> news;
    news.reserve(added.size());
    for (const FSItemPtr &r : added)
        news.push_back({sortedPosition(rows, *r, key, ascending), among.add(*r)});
    among.freeze();
    std::stable_sort(news.begin(), news.end(),
                     [&](const New &a, const New &b) { return a.at != b.at ? a.at < b.at : among.before(a.id, b.id); });
    std::vector<FSItemPtr> merged;
    merged.reserve(rows.size() + added.size());
    size_t next = 0;
    for (const New &n : news) {
        for (; next < n.at; ++next)
            merged.push_back(std::move(rows[next]));
        merged.push_back(std::move(added[n.id]));
    }
    for (; next < rows.size(); ++next)
        merged.push_back(std::move(rows[next]));
    rows = std::move(merged);
}

} // namespace

int filesSource::insertSorted(FSItemPtr row)
{
    const bool folder = row->isFolderType();
    std::vector<FSItemPtr> &rows = folder ? m_folders : m_files;
    const int up = (!m_records.empty() && m_records.front()->displayName() == keys::LevelUpName) ? 1 : 0;
    invalidateIndex();
    if (m_sortingMode == Mixed) {
        rows.push_back(std::move(row));
        return -1;
    }
    if (m_sortDirection == 0) {
        rows.push_back(std::move(row));
        return up + int(folder ? m_folders.size() - 1 : m_folders.size() + m_files.size() - 1);
    }
    QString key = m_sortKey;
    bool ascending = m_sortDirection == 1;
    if (folder && m_sortingMode != FoldersFirstByKey) {
        key = keys::Fdisplayname;
        ascending = true;
    }
    const size_t lo = sortedPosition(rows, *row, key, ascending);
    rows.insert(rows.begin() + qsizetype(lo), std::move(row));
    return up + (folder ? int(lo) : int(m_folders.size() + lo));
}

void filesSource::insertSortedRows(std::vector<FSItemPtr> added)
{
    if (added.empty())
        return;
    if (added.size() == 1) {
        insertSorted(std::move(added.front()));
        return;
    }
    invalidateIndex();
    std::vector<FSItemPtr> folders, files;
    for (FSItemPtr &r : added)
        (r->isFolderType() ? folders : files).push_back(std::move(r));
    if (m_sortingMode == Mixed || m_sortDirection == 0) {
        std::move(folders.begin(), folders.end(), std::back_inserter(m_folders));
        std::move(files.begin(), files.end(), std::back_inserter(m_files));
        return;
    }
    const bool ascending = m_sortDirection == 1;
    if (m_sortingMode != FoldersFirstByKey)
        mergeSorted(m_folders, std::move(folders), keys::Fdisplayname, true);
    else
        mergeSorted(m_folders, std::move(folders), m_sortKey, ascending);
    mergeSorted(m_files, std::move(files), m_sortKey, ascending);
}

void filesSource::insertCompiled(int index, FSItemPtr row, FSItem *parent)
{
    index = qBound(0, index, int(m_records.size()));
    row->setParent(parent);
    m_records.insert(m_records.begin() + index, std::move(row));
    for (size_t i = size_t(index); i < m_records.size(); ++i)
        m_records[i]->setRow(int(i));
    invalidateIndex();
}

void filesSource::sortUp(const QString &key)
{
    m_sortDirection = 1;
    m_sortKey = key;
    sortRows(m_files, key, true);
    if (m_sortingMode == FoldersFirstByKey)
        sortRows(m_folders, key, true);
    else
        sortRows(m_folders, keys::Fdisplayname, true);
}

void filesSource::sortDown(const QString &key)
{
    m_sortDirection = 2;
    m_sortKey = key;
    if (m_sortingMode == Mixed)
        return; // compiling sorts the merged list
    sortRows(m_files, key, false);
    if (m_sortingMode == FoldersFirstByKey)
        sortRows(m_folders, key, false);
    else
        sortRows(m_folders, keys::Fdisplayname, true);
}

void filesSource::sortRows(std::vector<FSItemPtr> &rows, const QString &key, bool ascending) const
{
    if (rows.size() < 2)
        return;
    RowOrder order(key, ascending);
    order.reserve(rows.size());
    // Rows lie all over the heap: fetch the rows and their names ahead.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i + 16 < rows.size())
            __builtin_prefetch(rows[i + 16].get());
        if (i + 8 < rows.size())
            __builtin_prefetch(rows[i + 8]->dictionary().displayName().constData());
        order.add(*rows[i]);
    }
    order.freeze();
    std::vector<FSItemPtr> sorted;
    sorted.reserve(rows.size());
    if (order.byNameOnly()) {
        // The common sort, kept small: 16-byte slots whose name prefix
        // decides most comparisons without leaving the slot.
        struct Slot {
            quint64 prefix;
            uint32_t index;
        };
        std::vector<Slot> slots(rows.size());
        for (size_t i = 0; i < slots.size(); ++i)
            slots[i] = Slot{order.prefixOf(uint32_t(i)), uint32_t(i)};
        const bool up = order.ascending();
        sortInParts(slots, [&order, up](const Slot &a, const Slot &b) {
            if (a.prefix != b.prefix)
                return up ? a.prefix < b.prefix : a.prefix > b.prefix;
            return order.before(a.index, b.index);
        });
        for (const Slot &slot : slots)
            sorted.push_back(std::move(rows[slot.index]));
    } else {
        std::vector<uint32_t> positions(rows.size());
        for (size_t i = 0; i < positions.size(); ++i)
            positions[i] = uint32_t(i);
        sortInParts(positions, [&order](uint32_t a, uint32_t b) { return order.before(a, b); });
        for (uint32_t i : positions)
            sorted.push_back(std::move(rows[i]));
    }
    rows.swap(sorted);
}

void filesSource::compile(FSItem *parent)
{
    compileRows(parent, leadingRows() ? m_records.front() : nullptr, 0);
}

int filesSource::leadingRows() const
{
    return !m_records.empty() && isLevelUpRow(*m_records.front()) ? 1 : 0;
}

void filesSource::compileListing(int firstRow, const std::function<void(const FSItemPtr &)> &eachRow)
{
    compileRows(nullptr, nullptr, firstRow, eachRow);
    m_compiledFrom = firstRow;
}

void filesSource::compileRows(FSItem *parent, FSItemPtr first, int firstRow,
                              const std::function<void(const FSItemPtr &)> &eachRow)
{
    m_records.clear();
    // A listing numbered after leading rows leaves room for them: the list
    // that takes its rows puts them in front in place, not in a fresh block.
    const size_t room = first ? 1 : size_t(qMax(0, firstRow));
    m_records.reserve(m_folders.size() + m_files.size() + room);
    if (first)
        m_records.push_back(first);
    if (m_sortingMode == Mixed) {
        std::vector<FSItemPtr> merged;
        merged.reserve(m_files.size() + m_folders.size());
        merged.insert(merged.end(), m_files.begin(), m_files.end());
        merged.insert(merged.end(), m_folders.begin(), m_folders.end());
        if (m_sortDirection == 1)
            sortRows(merged, m_sortKey, true);
        else if (m_sortDirection == 2)
            sortRows(merged, m_sortKey, false);
        m_records.insert(m_records.end(), merged.begin(), merged.end());
    } else {
        m_records.insert(m_records.end(), m_folders.begin(), m_folders.end());
        m_records.insert(m_records.end(), m_files.begin(), m_files.end());
    }
    invalidateIndex();
    m_rowBits.reserve(m_records.size() + (first ? 0 : room));
    m_rowBits.resize(m_records.size());
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (i + 8 < m_records.size())
            __builtin_prefetch(m_records[i + 8].get(), 1);
        // A visitor takes the rows' names too: each name's bytes lie apart.
        if (eachRow && i + 4 < m_records.size())
            __builtin_prefetch(m_records[i + 4]->dictionary().leaf.constData(), 1);
        m_records[i]->setParent(parent);
        m_records[i]->setRow(firstRow + int(i));
        m_rowBits[i] = rowBitsOf(*m_records[i]);
        if (eachRow)
            eachRow(m_records[i]);
    }
}

quint8 filesSource::rowBitsOf(const FSItem &row)
{
    return quint8((row.expandable() ? RowExpandable : 0) | (row.isLevelUp() ? RowLevelUp : 0)
                  | (row.dictionary().acceptDrop ? RowAcceptsDrop : 0));
}

FSItem *filesSource::recordAtIndex(int index) const
{
    return index >= 0 && size_t(index) < m_records.size() ? m_records[size_t(index)].get() : nullptr;
}

FSItemPtr filesSource::itemAtIndex(int index) const
{
    return index >= 0 && size_t(index) < m_records.size() ? m_records[size_t(index)] : nullptr;
}

QByteArray filesSource::pathAtIndex(int index) const
{
    FSItem *r = recordAtIndex(index);
    return r ? r->rawPath() : QByteArray();
}

int filesSource::indexOfPath(const QByteArray &path) const
{
    if (path.isEmpty())
        return -1;
    FSItem *row = itemForPath(path);
    if (row && row->row() >= 0 && size_t(row->row()) < m_records.size() && m_records[size_t(row->row())].get() == row)
        return row->row();
    for (size_t i = 0; i < m_records.size(); ++i)
        if (hasPath(*m_records[i], path))
            return int(i);
    return -1;
}

FSItem *filesSource::itemForPath(const QByteArray &path) const
{
    if (!m_indexValid) {
        m_pathIndex.clear();
        m_pathIndex.reserve(qsizetype(m_records.size() + m_folders.size() + m_files.size()));
        for (const auto *list : {&m_records, &m_folders, &m_files})
            for (const FSItemPtr &r : *list)
                m_pathIndex.insert(r->rawPath(), r.get()); // a later duplicate wins; there are none in a listing
        m_indexValid = true;
    }
    FSItem *row = m_pathIndex.value(path);
    // A row renamed in place keeps its old key until rows change again.
    return row && row->rawPath() == path ? row : nullptr;
}

FSItem *filesSource::rowForNotice(const QByteArray &path, bool holdingChildren) const
{
    if (m_indexValid)
        return itemForPath(path);
    // Rows came or went since the index was built (anything copied into a
    // shown folder adds one), and building it again for one notice would
    // cost the main thread a hash of every row: tenths of a second at the
    // end of every copy into a folder of 100,000 names. A look at each row
    // allocates nothing and ends at the first match.
    for (const auto *list : {&m_records, &m_folders, &m_files})
        for (const FSItemPtr &r : *list)
            if ((!holdingChildren || r->hasChildList()) && r->dictionary().hasRawPath(path))
                return r.get();
    return nullptr;
}

void filesSource::onUpdatedLocation(const QByteArray &path)
{
    if (path.isEmpty())
        return;
    // Only a row holding its children's list has anything to update.
    if (FSItem *row = rowForNotice(path, true))
        if (row->hasChildList())
            row->UpdateChildren(path);
}

void filesSource::onReloadItem(const QByteArray &path)
{
    if (path.isEmpty())
        return;
    if (FSItem *row = rowForNotice(path, false))
        row->ReloadItem(path);
}

int filesSource::isVisible(const QByteArray &path, const QByteArray &root) const
{
    if (path.startsWith("/Network"))
        return 1;
    auto st = posix::statPath(path);
    if (!st)
        return m_ignoreHiddens ? 1 : -(st.error().code > 0 ? st.error().code : ENOENT);
    return isVisibleListed(path.mid(path.lastIndexOf('/') + 1), path, root);
}

int filesSource::isVisibleListed(QByteArrayView name, QByteArrayView path, QByteArrayView root) const
{
    if (m_ignoreHiddens)
        return 1;
    if (name.startsWith('.'))
        return 0;
    if (root == "/" && !m_hiddenSet.isEmpty() && m_hiddenSet.contains(path.toByteArray()))
        return 0;
    return 1;
}

QMimeData *filesSource::writeItems(const std::vector<FSItem *> &rows, int panelMode, bool oneRowSelected) const
{
    QList<QByteArray> paths;
    for (FSItem *row : rows)
        if (row && !isLevelUpRow(*row))
            paths << row->rawPath();
    if (paths.isEmpty())
        return nullptr;
    if (paths.size() == 1 && !rows.empty() && rows.front() && isLevelUpRow(*rows.front()))
        return nullptr;
    // Local paths travel as percent-encoded bytes in text/uri-list.
    QMimeData *data = panelMode < 2 ? FileMimeData::forRawPaths(paths, false) : new QMimeData;
    data->setData(keys::NSToolbarIndividualItemDragType, QByteArray());
    if (panelMode == 4) {
        // The drop side pulls promised files through the file system.
        data->setData(keys::PromisedFilesType, QByteArrayLiteral("txt"));
    }
    if (oneRowSelected) {
        // A server volume's root is text: a path text cannot name exactly is
        // on none.
        const QString first = textPaths::exactText(paths.first());
        const QString server = first.isEmpty() ? QString() : nameOfServerAtPath(paths.first());
        if (!server.isEmpty()) {
            // The rest of the path after its third "/".
            int slashes = 0;
            qsizetype cut = first.size();
            for (qsizetype i = 0; i < first.size(); ++i) {
                if (first.at(i) == QLatin1Char('/') && ++slashes == 3) {
                    cut = i + 1;
                    break;
                }
            }
            const QString text = QStringLiteral("%1::/%2").arg(server, first.mid(cut));
            data->setData(keys::NSToolbarItemIdentifierPboardType, text.toUtf8());
            NotificationCenter::defaultCenter().post(keys::PanefluxAddToolbaritem, text);
        }
    }
    return data;
}

quint64 filesSource::SizeForPath(const QByteArray &path)
{
    auto st = posix::statPath(path);
    if (!st || st->isDir())
        return 0;
    return st->size;
}

bool filesSource::isOnSameVolume(const QByteArray &first, const QByteArray &second)
{
    auto a = posix::statPath(first);
    auto b = posix::statPath(second);
    if (!a || !b)
        return true;
    return a->device == b->device;
}

QString filesSource::getIconForPath(const QByteArray &path, int *color)
{
    return pf::getIconForPath(path, color);
}

void filesSource::getMountedVolumes()
{
    m_volumes = mountedLocalVolumePaths();
}

QByteArray filesSource::resolveLink(const QByteArray &linkPath)
{
    auto target = posix::readLinkBytes(linkPath);
    if (!target || target->isEmpty())
        return {};
    if (target->startsWith('/'))
        return paths::cleanPath(*target);
    // Relative targets are relative to the folder that holds the link.
    return paths::cleanPath(paths::join(paths::parent(linkPath), *target));
}

std::unique_ptr<filesSource> filesSource::copy() const
{
    std::unique_ptr<filesSource> c(new filesSource(NoObservers{}, nullptr));
    c->m_records = m_records;
    c->m_folders = m_folders;
    c->m_files = m_files;
    c->m_hidden = m_hidden;
    c->m_hiddenSet = m_hiddenSet;
    c->m_currentPath = m_currentPath;
    c->m_ignoreHiddens = m_ignoreHiddens;
    c->m_sortingMode = 0;
    return c;
}

std::unique_ptr<filesSource> filesSource::copyRules() const
{
    std::unique_ptr<filesSource> c(new filesSource(NoObservers{}, nullptr));
    c->m_hidden = m_hidden;
    c->m_hiddenSet = m_hiddenSet;
    c->m_currentPath = m_currentPath;
    c->m_ignoreHiddens = m_ignoreHiddens;
    c->m_sortingMode = m_sortingMode;
    return c;
}

} // namespace pf
