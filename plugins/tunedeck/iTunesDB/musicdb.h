#pragma once
// The player's music database (iTunesDB), read whole into memory and
// parsed from that buffer in one pass, front to back. Each record becomes a
// node holding its fixed part; data object bodies stay undecoded in the
// buffer until a string is asked for. One Mhit is made per track record.
//
// Every length taken from the file is checked against its own record and
// against the bytes left: a header shorter than its record's fixed part, a
// total length below the header length, or a length that runs past the end
// fails that record as a short read would. The reader never moves
// backwards, so every loop ends when the bytes do.
//
// Threads: made on the thread that creates it; read-only afterwards (the
// main thread and a download's worker only read it).
#include "iTunesDB/mhit.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcTunedeckDB)

namespace pf::tunedeck {

class TheiPod;

// Fixed parts of the records.
constexpr quint32 kMhbdFixed = 36;
constexpr quint32 kMhsdFixed = 16;
constexpr quint32 kMhltFixed = 12;
constexpr quint32 kMhitFixed = 244;
constexpr quint32 kMhodFixed = 16;
constexpr quint32 kMhlpFixed = 12;
constexpr quint32 kMhypFixed = 48;
constexpr quint32 kMhipFixed = 36;

// The largest database file read into memory.
constexpr qint64 kMaxDatabaseBytes = qint64(512) << 20;

// A data object: its fixed part and where its body lies in the buffer.
struct MhodNode {
    quint32 header_length = 0;
    quint32 total_length = 0;
    quint32 type = 0;
    quint32 bodyOffset = 0; // in the buffer; the body is bytes 16..total_length of the record
    quint32 bodyLength = 0;
};

struct MhitNode {
    quint32 offset = 0; // of the record in the buffer (the fixed part is read from there)
    quint32 header_length = 0;
    quint32 total_length = 0;
    quint32 mhod_count = 0;
    quint32 track_id = 0;
    quint32 size = 0;
    quint32 media_type = 0;
    std::vector<MhodNode> mhods;
};

struct MhltNode {
    quint32 header_length = 0;
    quint32 track_count = 0;
    std::vector<MhitNode> tracks;
};

struct MhipNode {
    quint32 header_length = 0;
    quint32 total_length = 0;
    quint32 mhod_count = 0;
    quint32 track_id = 0;
    quint32 index = 0; // within its playlist, from 0
    std::vector<MhodNode> mhods;
};

struct MhypNode {
    quint32 header_length = 0;
    quint32 total_length = 0;
    quint32 mhod_count = 0;
    quint32 item_count = 0;
    quint32 master = 0; // non-zero marks the master playlist
    quint32 playlist_id = 0;
    std::vector<MhodNode> mhods;
    std::vector<MhipNode> items;
};

struct MhlpNode {
    quint32 header_length = 0;
    quint32 playlist_count = 0;
    std::vector<MhypNode> playlists;
};

struct MhsdNode {
    quint32 header_length = 0;
    quint32 total_length = 0;
    quint32 type = 0;
    std::unique_ptr<MhltNode> mhlt; // types 1 and 6
    std::unique_ptr<MhlpNode> mhlp; // types 2, 3 and 5
};

struct MhbdNode {
    quint32 header_length = 0;
    quint32 total_length = 0;
    quint32 unknown1 = 0;
    quint32 version_number = 0;
    quint32 children_num = 0;
    quint64 itunes_id = 0;
    quint32 unknown2 = 0;
    quint32 unknown3 = 0; // not in the file
    std::vector<std::unique_ptr<MhsdNode>> sets;
};

// The set of (title, artist, album) triples of every track read.
class HashTable {
public:
    static constexpr quint32 kBuckets = 29989;
    HashTable();
    static quint32 hash(const QByteArray &utf8);
    void addName(const QString &name, const QString &artist, const QString &album);
    bool containsName(const QString &name, const QString &artist, const QString &album) const;

private:
    struct Entry {
        QByteArray name, artist, album;
    };
    // Only the buckets in use: a database of a few tracks (and every
    // reader made for one) costs no table of kBuckets chains.
    std::unordered_map<quint32, std::vector<Entry>> m_table;
};

// Playlists by name and by id (the id entry keeps the playlist of the
// library's data set and the one of a further playlist data set).
class MhypHash {
public:
    static constexpr quint32 kBuckets = 255;
    MhypHash();
    static quint32 hash(const QByteArray &utf8);
    static quint32 hashID(quint32 id) { return id % kBuckets; }
    void addID(quint32 id, const MhypNode *mhyp);
    void addID1(quint32 id, const MhypNode *mhyp);
    const MhypNode *mhypOfPlistID(quint32 id) const;
    const MhypNode *mhyp1OfPlistID(quint32 id) const;
    int countOfID(quint32 id) const;
    void addName(const QString &name, const MhypNode *mhyp);
    const MhypNode *mhypOfPlistName(const QString &name) const;

private:
    struct IdEntry {
        quint32 id;
        const MhypNode *mhyp;  // from the type-2 data set
        const MhypNode *mhyp1; // from a type-3 or type-5 data set
        int count;
    };
    struct NameEntry {
        QByteArray name;
        const MhypNode *first;
        const MhypNode *last;
        int count;
    };
    IdEntry *findID(quint32 id);
    const IdEntry *findID(quint32 id) const;
    std::vector<std::vector<IdEntry>> m_ids;
    std::vector<std::vector<NameEntry>> m_names;
};

class MusicDB {
public:
    // Load answers: 0 read, -1 bad database record, -2 bad data set.
    static constexpr int LoadOK = 0;
    static constexpr int BadMhbd = -1;
    static constexpr int BadMhsd = -2;

    // initWithiPod: the player's database copy read whole; nothing when the
    // load fails (logged "Error: iTunesDB is not loaded. Exiting...").
    static std::unique_ptr<MusicDB> initWithiPod(TheiPod &ipod);
    // The same from bytes already in memory.
    static std::unique_ptr<MusicDB> fromBytes(QByteArray data);
    // Parses without the failure log; the answer of load_mhbd.
    int loadTree();

    const QList<Mhit *> &tracksArray() const { return m_tracksArray; }
    Mhit *trackWithId(quint32 id) const { return m_trackIds.value(id, nullptr); }
    QList<quint32> playlistsIDs() const;
    const MhypHash &MhypTable() const { return m_mhypHash; }
    const HashTable &hashTable() const { return m_hashTable; }
    const MhbdNode *mhbd_tree() const { return m_mhbd.get(); }
    // The playlist's name (its first title data object), or nothing.
    std::optional<QString> nameOfMhyp(const MhypNode *mhyp) const;
    quint32 IDOfMhyp(const MhypNode *mhyp) const { return mhyp ? mhyp->playlist_id : 0; }
    const MhsdNode *listContainerOfType(quint32 type) const;

    // The first string of that type among a track's data objects.
    std::optional<QString> stringOfType(quint32 type, const MhitNode &mhit) const;
    std::optional<QString> nameOfMhit(const MhitNode &m) const { return stringOfType(1, m); }
    std::optional<QString> pathOfMhit(const MhitNode &m) const { return stringOfType(2, m); }
    std::optional<QString> albumOfMhit(const MhitNode &m) const { return stringOfType(3, m); }
    std::optional<QString> artistOfMhit(const MhitNode &m) const { return stringOfType(4, m); }
    std::optional<QString> genreOfMhit(const MhitNode &m) const { return stringOfType(5, m); }
    std::optional<QString> composerOfMhit(const MhitNode &m) const { return stringOfType(12, m); }
    quint32 sizeOfMhit(const MhitNode &m) const { return m.size; }
    // A string data object's text: the byte length at 28 from the start of
    // the data object, the UTF-16LE text at 40. A length past the body's end
    // takes the bytes the body has; an odd last byte is dropped.
    QString stringOfMhod(const MhodNode &mhod) const;
    // The fixed part of a track record as it was read.
    QByteArray fixedPartOfMhit(const MhitNode &m) const;

private:
    explicit MusicDB(QByteArray data);
    class Loader;
    friend class Loader;
    void addMhypsToHashWithType(int kind, const MhsdNode &mhsd);

    QByteArray m_data;
    std::unique_ptr<MhbdNode> m_mhbd;
    HashTable m_hashTable;
    MhypHash m_mhypHash;
    QHash<quint32, Mhit *> m_trackIds;
    QList<Mhit *> m_tracksArray;
    std::vector<std::unique_ptr<Mhit>> m_tracks; // owns what m_tracksArray lists
};

} // namespace pf::tunedeck
