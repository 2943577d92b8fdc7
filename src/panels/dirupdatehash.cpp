/*
 * Compares the rows a panel already holds with a fresh listing and sorts the difference into rows
 * gone, paths new and rows changed. The add methods only collect entries and mark the result
 * stale; the first getter called afterwards runs resolve(), which hashes the rows into a table and
 * looks up each listed path in it. The getters then read the flags and indexes it left. Adding
 * more later is allowed and makes the next getter match everything again.
 */
#include "dirupdatehash.h"
#include "fsitem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace pf {

namespace {
// Stands for an invalid date on both sides, so two undated items compare equal while a dated and
// an undated one differ.
constexpr qint64 kNoDate = std::numeric_limits<qint64>::min();
// How far ahead the passes fetch table slots and entries.
constexpr size_t kAhead = 16;
constexpr uint32_t kIndexBits = 21;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;

qint64 msecsOf(const posix::DirEntry &e)
{
    // Cut to milliseconds because the rows' dates are compared in them: 5 s and 123456789 ns give
    // 5123.
    return e.mtimeSec * 1000 + e.mtimeNsec / 1000000;
}
quint8 kindBits(ItemKind k)
{
    // resolve() takes the kind back out with KindMask and KindShift, so this shift has to agree
    // with them.
    return quint8(quint8(k) << 4);
}
} // namespace

// Archive types share the kinds of their local counterparts. Any other type is Unknown, which
// resolve() lets match every kind.
ItemKind itemKindOfType(const QString &type)
{
    if (type == keys::TypeDirectory || type == keys::TypeArchiveFolder)
        return ItemKind::Folder;
    if (type == keys::TypeSymbolicLink)
        return ItemKind::Link;
    if (type == keys::TypeRegular || type == keys::TypeArchiveFile)
        return ItemKind::File;
    return ItemKind::Unknown;
}

ItemKind itemKindOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return ItemKind::Folder;
    if (S_ISLNK(mode))
        return ItemKind::Link;
    // Devices, sockets and pipes count as files too, so a mode never gives Unknown.
    return ItemKind::File;
}

void DirUpdateHash::reserve(qsizetype existing, qsizetype listed)
{
    // Blocks need no room made ahead; kept for callers that know the sizes.
    Q_UNUSED(existing);
    Q_UNUSED(listed);
}

namespace {
// A path's hash: its last component's, seeded with its folder's. The rows
// of one refresh mostly share their folder, whose hash is then taken once;
// a list of search results holds the same few names in many folders, which
// a hash of the name alone would pile into one chain.
uint32_t hashOfPath(size_t folderHash, QByteArrayView leaf)
{
    return uint32_t(qHash(leaf, folderHash));
}
uint32_t hashOfPath(QByteArrayView path)
{
    // The folder part keeps its slash: "/a/b.txt" splits into "/a/" and "b.txt". Without a slash
    // the cut is 0 and the folder is empty.
    const qsizetype cut = path.lastIndexOf('/') + 1;
    return hashOfPath(qHash(path.first(cut)), path.sliced(cut));
}
} // namespace

void DirUpdateHash::addExistingPath(const QByteArray &path, FSItem *row)
{
    // The entry only points into the path's characters, so m_ownPaths keeps them alive after the
    // caller's argument is gone.
    m_ownPaths.push_back(path);
    const QByteArray &own = m_ownPaths.back();
    const qsizetype cut = own.lastIndexOf('/') + 1;
    Entry e;
    e.folder = own.constData();
    e.folderLength = cut;
    e.leaf = own.constData() + cut;
    e.leafLength = own.size() - cut;
    e.row = row;
    e.hash = hashOfPath(QByteArrayView(own));
    m_entries.push_back(std::move(e));
    m_resolved = false;
}

void DirUpdateHash::addExistingRow(FSItem *row)
{
    // No characters are copied: the row's folder and leaf must stay alive and unchanged until the
    // last result is read. The folder has to end with its slash, or its hash would differ from
    // that of the same path split by hashOfPath().
    const RowRecord &r = row->dictionary();
    Entry e;
    e.folder = r.folder.constData();
    e.folderLength = r.folder.size();
    e.leaf = r.leaf.constData();
    e.leafLength = r.leaf.size();
    e.row = row;
    // Compared by address, not by content; an equal folder stored elsewhere is just hashed again.
    if (r.folder.constData() != m_lastFolder || r.folder.size() != m_lastFolderLength) {
        m_lastFolder = r.folder.constData(); // siblings share their folder's bytes
        m_lastFolderLength = r.folder.size();
        m_lastFolderHash = qHash(QByteArrayView(r.folder));
    }
    e.hash = hashOfPath(m_lastFolderHash, r.leaf);
    e.date = r.date.isValid() ? r.date.toMSecsSinceEpoch() : kNoDate;
    e.size = r.realSize;
    e.flags = quint8(HasStamp | kindBits(itemKindOfType(r.type)));
    m_entries.push_back(std::move(e));
    m_resolved = false;
}

void DirUpdateHash::addExistingPath(const QByteArray &path, const QDateTime &date, quint64 size, FSItem *row,
                                    ItemKind kind)
{
    addExistingPath(path, row);
    Entry &e = m_entries.back();
    e.date = date.isValid() ? date.toMSecsSinceEpoch() : kNoDate;
    e.size = size;
    e.flags |= HasStamp | kindBits(kind);
}

void DirUpdateHash::addExistingPath(const QByteArray &path, ItemKind kind, FSItem *row)
{
    // Without HasStamp the row can be matched, or replaced by another kind, but is never reported
    // as changed.
    addExistingPath(path, row);
    m_entries.back().flags |= kindBits(kind);
}

DirUpdateHash::Listed &DirUpdateHash::addListed(QByteArray path)
{
    Listed l;
    // Hashed before the move below empties path.
    l.hash = hashOfPath(path);
    l.path = std::move(path);
    m_listed.push_back(std::move(l));
    m_resolved = false;
    return m_listed.back();
}

void DirUpdateHash::addNewPath(const QByteArray &path)
{
    addListed(path);
}

void DirUpdateHash::addNewPath(const QByteArray &path, const RowRecord &record)
{
    Listed &l = addListed(path);
    // The index the record gets from the push_back at the end; a negative one means the item has
    // no record.
    l.record = qint32(m_records.size());
    if (record.has(RowRecord::HasType))
        l.kind = itemKindOfType(record.type);
    l.hasStamp = true;
    l.size = record.has(RowRecord::HasRealSize) ? record.realSize : 0;
    l.dateKnown = record.has(RowRecord::HasDate);
    l.date = l.dateKnown && record.date.isValid() ? record.date.toMSecsSinceEpoch() : kNoDate;
    m_records.push_back(record);
}

void DirUpdateHash::addNewPath(QByteArray path, const posix::DirEntry &info)
{
    Listed &l = addListed(std::move(path));
    l.date = msecsOf(info);
    // Rows of folders need size 0 as well, or they would count as changed at every refresh.
    // rawSize keeps the listed value for newInfos().
    l.size = info.isDir() ? 0 : info.size;
    l.rawSize = info.size;
    l.mtimeSec = info.mtimeSec;
    l.mtimeNsec = info.mtimeNsec;
    l.mode = info.mode;
    l.kind = itemKindOfMode(info.mode);
    l.hasStamp = true;
}

// Although const, this writes the entries' flags, so getters must not run on two threads at once
// without a lock.
void DirUpdateHash::resolve() const
{
    if (m_resolved)
        return;
    m_resolved = true;
    auto &entries = const_cast<Blocks<Entry> &>(m_entries);
    auto &listed = const_cast<Blocks<Listed> &>(m_listed);
    // Drops Matched and Changed from an earlier run, keeping what the add methods stored.
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].flags &= HasStamp | KindMask;
    m_changedRecords.clear();
    // The leaf is compared first, since siblings have equal folders and differ there.
    auto same = [](const Entry &e, const char *text, qsizetype length) {
        return e.folderLength + e.leafLength == length && std::memcmp(e.leaf, text + e.folderLength, size_t(e.leafLength)) == 0
            && std::memcmp(e.folder, text, size_t(e.folderLength)) == 0;
    };
    auto sameEntries = [](const Entry &a, const Entry &b) {
        return a.folderLength == b.folderLength && a.leafLength == b.leafLength
            && std::memcmp(a.leaf, b.leaf, size_t(a.leafLength)) == 0
            && std::memcmp(a.folder, b.folder, size_t(a.folderLength)) == 0;
    };

    // Open addressing over the rows, four bytes a slot so the table stays
    // in the nearer caches: the row index + 1 in the low 21 bits and the top
    // 11 bits of the path's hash as a tag (0 = free). A folder of more rows
    // than 21 bits hold keeps only the index and checks the row's hash.
    const bool tagged = entries.size() < (size_t(1) << kIndexBits) - 1;
    // For example, row index 4 with hash 0xABCDEF12 becomes 0xABC00005. Storing the index + 1
    // keeps an occupied slot from ever being 0.
    auto encode = [tagged](uint32_t index1, uint32_t hash) {
        return tagged ? ((hash >> kIndexBits) << kIndexBits) | index1 : index1;
    };
    auto indexOf = [tagged](uint32_t slot) { return tagged ? (slot & kIndexMask) - 1 : slot - 1; };
    auto tagMatches = [tagged](uint32_t slot, uint32_t hash) { return !tagged || (slot >> kIndexBits) == (hash >> kIndexBits); };
    // A power of two, so the mask can replace a modulo, and at least twice the rows: 100 rows get
    // 256 slots. Free slots therefore always remain, which is what ends the probing loops.
    size_t capacity = 16;
    while (capacity < entries.size() * 2)
        capacity <<= 1;
    const size_t mask = capacity - 1;
    std::vector<uint32_t> slots(capacity, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + kAhead < entries.size())
            __builtin_prefetch(&slots[entries[i + kAhead].hash & mask], 1);
        const Entry &e = entries[i];
        size_t slot = e.hash & mask;
        while (slots[slot] != 0) {
            // A second row with the same path: the later one is matched.
            if (tagMatches(slots[slot], e.hash)) {
                const Entry &other = entries[indexOf(slots[slot])];
                if (other.hash == e.hash && sameEntries(other, e))
                    break;
            }
            slot = (slot + 1) & mask;
        }
        // For a duplicate path this overwrites the earlier row's index. That row can no longer be
        // found, stays unmatched and comes out of retiredPaths().
        slots[slot] = encode(uint32_t(i + 1), e.hash);
    }

    for (size_t i = 0; i < listed.size(); ++i) {
        // Fetches run in three stages, 32, 16 and 8 items ahead, each reading what the one before
        // brought in. They affect speed only.
        if (i + 2 * kAhead < listed.size())
            __builtin_prefetch(&slots[listed[i + 2 * kAhead].hash & mask]);
        if (i + kAhead < listed.size()) {
            // The slot is cached by now: fetch the row it points at.
            const uint32_t s = slots[listed[i + kAhead].hash & mask];
            if (s != 0)
                __builtin_prefetch(&entries[indexOf(s)]);
        }
        if (i + kAhead / 2 < listed.size()) {
            // And the row's characters, to compare with.
            const uint32_t s = slots[listed[i + kAhead / 2].hash & mask];
            if (s != 0)
                __builtin_prefetch(entries[indexOf(s)].leaf);
        }
        Listed &l = listed[i];
        l.added = true;
        // Cheapest test first: the tag needs only the slot, the full hash needs the row, and the
        // characters are compared last.
        for (size_t slot = l.hash & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
            if (!tagMatches(slots[slot], l.hash))
                continue;
            Entry &e = entries[indexOf(slots[slot])];
            if (e.hash != l.hash || !same(e, l.path.constData(), l.path.size()))
                continue;
            const auto kind = ItemKind((e.flags & KindMask) >> KindShift);
            // The row stays unmatched and the item added, so the same path appears in both
            // retiredPaths() and newPaths().
            if (kind != ItemKind::Unknown && l.kind != ItemKind::Unknown && kind != l.kind)
                break; // another kind of item under the same name: a new row
            // A row answers for one listed item; a second listing of the same path stays added.
            if (!(e.flags & Matched)) {
                e.flags |= Matched;
                l.added = false;
                // Compared only when both sides carry a stamp; an item listed without a date is
                // judged by size alone.
                if ((e.flags & HasStamp) && l.hasStamp && (e.size != l.size || (l.dateKnown && e.date != l.date))) {
                    e.flags |= Changed;
                    if (l.record >= 0)
                        m_changedRecords.emplace_back(e.row, l.record);
                }
            }
            break;
        }
    }
}

QList<QByteArray> DirUpdateHash::retiredPaths() const
{
    resolve();
    QList<QByteArray> out;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (!(m_entries[i].flags & Matched))
            out << pathOf(m_entries[i]);
    return out;
}

QByteArray DirUpdateHash::pathOf(const Entry &e)
{
    // The two copies fill the array exactly; no separator is added because the folder part brings
    // its own.
    QByteArray path(e.folderLength + e.leafLength, Qt::Uninitialized);
    std::memcpy(path.data(), e.folder, size_t(e.folderLength));
    std::memcpy(path.data() + e.folderLength, e.leaf, size_t(e.leafLength));
    return path;
}

QList<QByteArray> DirUpdateHash::newPaths() const
{
    resolve();
    QList<QByteArray> out;
    for (size_t i = 0; i < m_listed.size(); ++i)
        if (m_listed[i].added)
            out << m_listed[i].path;
    return out;
}

// Uses the same order and filter as newPaths(), so entry i here describes path i there.
std::vector<posix::DirEntry> DirUpdateHash::newInfos() const
{
    resolve();
    std::vector<posix::DirEntry> out;
    for (size_t i = 0; i < m_listed.size(); ++i) {
        const Listed &l = m_listed[i];
        if (!l.added)
            continue;
        posix::DirEntry e;
        if (l.hasStamp) {
            e.mode = l.mode;
            e.size = l.rawSize;
            e.mtimeSec = l.mtimeSec;
            e.mtimeNsec = l.mtimeNsec;
        } else {
            // Keeps the place of an item added by path alone, marked as having no details.
            e.statFailed = true;
        }
        out.push_back(e);
    }
    return out;
}

std::vector<RowRecord> DirUpdateHash::newObjects() const
{
    resolve();
    std::vector<RowRecord> out;
    // An empty record stands in for an item without one, so positions still line up with
    // newPaths().
    for (size_t i = 0; i < m_listed.size(); ++i)
        if (m_listed[i].added)
            out.push_back(m_listed[i].record >= 0 ? m_records[size_t(m_listed[i].record)] : RowRecord());
    return out;
}

std::vector<FSItem *> DirUpdateHash::changedObjects() const
{
    resolve();
    std::vector<FSItem *> out;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].flags & Changed)
            out.push_back(m_entries[i].row);
    return out;
}

// Holds only changes whose listed item came with a record, in listing order; changedObjects() has
// every changed row, in the order the rows were added.
std::vector<std::pair<FSItem *, RowRecord>> DirUpdateHash::changedRecords() const
{
    resolve();
    std::vector<std::pair<FSItem *, RowRecord>> out;
    out.reserve(m_changedRecords.size());
    for (const auto &[row, record] : m_changedRecords)
        out.emplace_back(row, m_records[size_t(record)]);
    return out;
}

} // namespace pf
