#pragma once
// The listing diff: a panel (or an expanded row) registers its rows as
// existing and the entries of a fresh listing as new, and learns which
// paths are gone (retired), which are new and which kept rows changed.
// Paths are compared exactly (Linux names are case-sensitive: "a" and "A"
// are two items); the work is linear in the number of paths. One thread;
// used for one refresh.
#include "base/posix.h"
#include "rowrecord.h"

#include <QDateTime>
#include <QHash>
#include <QByteArray>
#include <QList>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace pf {

class FSItem;

// What an item is, as far as a refresh cares: a row whose item became
// another kind (a file replaced by a folder of the same name) is removed
// and a new row added.
enum class ItemKind : quint8 { Unknown = 0, Folder = 1, Link = 2, File = 3 };
ItemKind itemKindOfType(const QString &type); // a row record's "Ftype"
ItemKind itemKindOfMode(mode_t mode);

class DirUpdateHash {
public:
    // Room for that many existing and listed paths (saves rehashing).
    void reserve(qsizetype existing, qsizetype listed);

    // Rows of the current list. Each call makes an entry of its own. Without
    // a date and size the row is never reported as changed.
    void addExistingPath(const QByteArray &path, FSItem *row = nullptr);
    // size: the row's "Frealsize"; date: its "Fdate" (an invalid date never
    // matches a listed one).
    // Dates are compared to the millisecond.
    void addExistingPath(const QByteArray &path, const QDateTime &date, quint64 size, FSItem *row,
                         ItemKind kind = ItemKind::Unknown);
    // A row known only by path and kind (listings that carry no stamps).
    void addExistingPath(const QByteArray &path, ItemKind kind, FSItem *row);
    // A row with its path, "Fdate" and "Frealsize", read from the row. The
    // row's path is not copied: the row must stay as it is until the
    // results have been read (a refresh reads them all before it changes
    // any row).
    void addExistingRow(FSItem *row);

    // Items of the fresh listing.
    void addNewPath(const QByteArray &path);
    // A listing record of a mounted file system. Its "Frealsize" (0 when
    // missing, as its row gets) and its "Fdate" (when it has one: a row
    // made from a record without a date is dated when it was made) are
    // compared with a row registered with its date and size.
    void addNewPath(const QByteArray &path, const RowRecord &record);
    // A local entry with its catalog data (size counts 0 for folders).
    void addNewPath(QByteArray path, const posix::DirEntry &info);

    // Existing paths not in the fresh listing, in the order they were added.
    QList<QByteArray> retiredPaths() const;
    // New paths not among the existing ones, in listing order.
    QList<QByteArray> newPaths() const;
    // Their catalog data (local listings), in the same order as newPaths:
    // type and mode, size and modification time (the rest of the entry is
    // not kept).
    std::vector<posix::DirEntry> newInfos() const;
    // Their listing records (mounted file systems), in the same order.
    std::vector<RowRecord> newObjects() const;
    // Kept rows whose size or date differ from the fresh listing.
    std::vector<FSItem *> changedObjects() const;
    // The same rows of a listing of records, each with the record listed
    // for it now, in listing order.
    std::vector<std::pair<FSItem *, RowRecord>> changedRecords() const;

    int existingCount() const { return int(m_entries.size()); }

private:
    enum : quint8 { Matched = 1, HasStamp = 2, Changed = 4, KindShift = 4, KindMask = 3 << KindShift };
    // A row of the current list.
    // Kept small: a refresh of a big folder walks these at random.
    // Paths are compared as bytes; a row's path is its folder part and its
    // last component, both read in place (they never move).
    struct Entry {
        const char *folder = nullptr;
        const char *leaf = nullptr;
        qsizetype folderLength = 0;
        qsizetype leafLength = 0;
        FSItem *row = nullptr;
        qint64 date = 0; // msecs since the epoch
        quint64 size = 0;
        uint32_t hash = 0; // qHash of the last component
        quint8 flags = 0;
    };
    // An item of the fresh listing.
    struct Listed {
        QByteArray path;
        qint64 date = 0;  // msecs since the epoch
        quint64 size = 0; // "Frealsize" terms: 0 for folders
        quint64 rawSize = 0;
        qint64 mtimeSec = 0;
        quint32 mtimeNsec = 0;
        qint32 record = -1; // index into m_records
        uint32_t hash = 0;
        mode_t mode = 0;
        bool hasStamp = false;
        bool dateKnown = true; // with hasStamp: the date is compared too
        bool added = false; // matched no row (set when resolved)
        ItemKind kind = ItemKind::Unknown;
    };
    Listed &addListed(QByteArray path);
    static QByteArray pathOf(const Entry &e);
    // Matches listed items to rows. Deferred to the first question, so the
    // table is built once and both passes can fetch memory ahead.
    void resolve() const;

    // An array kept in blocks of 1024: one array for 200,000 rows would be
    // mapped afresh by the allocator on every refresh, page by page.
    template <typename T>
    class Blocks {
    public:
        T &operator[](size_t i) { return m_blocks[i >> 10][i & 1023]; }
        const T &operator[](size_t i) const { return m_blocks[i >> 10][i & 1023]; }
        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        T &back() { return (*this)[m_size - 1]; }
        void push_back(T &&v)
        {
            if ((m_size & 1023) == 0)
                m_blocks.push_back(std::make_unique<T[]>(1024));
            (*this)[m_size++] = std::move(v);
        }

    private:
        std::vector<std::unique_ptr<T[]>> m_blocks;
        size_t m_size = 0;
    };
    Blocks<Entry> m_entries;
    std::deque<QByteArray> m_ownPaths; // paths given by the caller (addresses stay put)
    Blocks<Listed> m_listed;
    std::vector<RowRecord> m_records;
    // Changed rows of a listing of records: the row and its record's index.
    mutable std::vector<std::pair<FSItem *, qint32>> m_changedRecords;
    mutable bool m_resolved = false;
    // The folder of the last row added, and its hash (siblings share the bytes).
    const char *m_lastFolder = nullptr;
    qsizetype m_lastFolderLength = -1;
    size_t m_lastFolderHash = 0;
};

} // namespace pf
