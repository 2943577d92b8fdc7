/*
 * Reads a music database from one byte buffer into a tree of records and answers lookups on it.
 * Each record reader calls the readers of the records nested in it; strings stay in the buffer,
 * and nodes keep offsets that stringOfMhod decodes on demand. Once a list of tracks or playlists
 * is complete, track objects and lookup tables are built that point into it, so tree and buffer
 * must not change afterwards. A fault in the top header or a data set's frame gives up the whole
 * database, while a damaged track or playlist ends its own list and keeps those before it.
 */
#include "iTunesDB/musicdb.h"
#include "iTunesDB/boundedreader.h"
#include "theipod.h"

#include <QFile>

Q_LOGGING_CATEGORY(lcTunedeckDB, "pf.tunedeck.db")

namespace pf::tunedeck {

namespace {

// Multiplies by 31 and adds each byte, wrapping at 32 bits: "ab" gives 97 * 31 + 98 = 3105. Bytes
// from 0x80 up count as negative numbers (0xC3 adds -61), whatever the platform's char is.
quint32 stringHash(const QByteArray &utf8)
{
    quint32 h = 0;
    for (char c : utf8)
        h = h * 31u + quint32(qint32(qint8(c)));
    return h;
}

// A missing text is filed as one blank, so a track without an album matches a lookup with an empty
// album. Adding and looking up must both go through here.
QByteArray orBlank(const QString &s)
{
    return s.isEmpty() ? QByteArrayLiteral(" ") : s.toUtf8();
}

} // namespace

// ---- HashTable -------------------------------------------------------------

HashTable::HashTable() = default;

quint32 HashTable::hash(const QByteArray &utf8)
{
    return stringHash(utf8) % kBuckets;
}

void HashTable::addName(const QString &name, const QString &artist, const QString &album)
{
    Entry e{orBlank(name), orBlank(artist), orBlank(album)};
    auto &bucket = m_table[hash(e.name + e.artist + e.album)];
    // New entries go first in the chain: the vector's end is its head.
    bucket.push_back(std::move(e));
}

// The hash runs over the three texts joined, so "ab" + "c" and "a" + "bc" share a bucket;
// comparing field by field keeps them apart.
bool HashTable::containsName(const QString &name, const QString &artist, const QString &album) const
{
    const QByteArray n = orBlank(name), ar = orBlank(artist), al = orBlank(album);
    const auto bucket = m_table.find(hash(n + ar + al));
    if (bucket == m_table.end())
        return false;
    for (const Entry &e : bucket->second)
        if (e.name == n && e.artist == ar && e.album == al)
            return true;
    return false;
}

// ---- MhypHash --------------------------------------------------------------

MhypHash::MhypHash() : m_ids(kBuckets), m_names(kBuckets) {}

quint32 MhypHash::hash(const QByteArray &utf8)
{
    return stringHash(utf8) % kBuckets;
}

MhypHash::IdEntry *MhypHash::findID(quint32 id)
{
    for (IdEntry &e : m_ids[hashID(id)])
        if (e.id == id)
            return &e;
    return nullptr;
}

const MhypHash::IdEntry *MhypHash::findID(quint32 id) const
{
    return const_cast<MhypHash *>(this)->findID(id);
}

// One entry serves both kinds of list: an id added once here and once through addID1 holds both
// pointers and a count of 2. A repeat of the same kind replaces the pointer, so the later playlist
// wins.
void MhypHash::addID(quint32 id, const MhypNode *mhyp)
{
    if (IdEntry *e = findID(id)) {
        e->mhyp = mhyp;
        ++e->count;
    } else {
        m_ids[hashID(id)].push_back({id, mhyp, nullptr, 1});
    }
}

void MhypHash::addID1(quint32 id, const MhypNode *mhyp)
{
    if (IdEntry *e = findID(id)) {
        e->mhyp1 = mhyp;
        ++e->count;
    } else {
        m_ids[hashID(id)].push_back({id, nullptr, mhyp, 1});
    }
}

const MhypNode *MhypHash::mhypOfPlistID(quint32 id) const
{
    const IdEntry *e = findID(id);
    return e ? e->mhyp : nullptr;
}

const MhypNode *MhypHash::mhyp1OfPlistID(quint32 id) const
{
    const IdEntry *e = findID(id);
    return e ? e->mhyp1 : nullptr;
}

int MhypHash::countOfID(quint32 id) const
{
    const IdEntry *e = findID(id);
    return e ? e->count : 0;
}

// Unlike the ids, a repeated name leaves the first playlist in place and notes the newcomer as
// last; mhypOfPlistName goes on answering the first.
void MhypHash::addName(const QString &name, const MhypNode *mhyp)
{
    const QByteArray key = name.toUtf8();
    auto &bucket = m_names[hash(key)];
    for (NameEntry &e : bucket)
        if (e.name == key) {
            e.last = mhyp;
            ++e.count;
            return;
        }
    bucket.push_back({key, mhyp, nullptr, 1});
}

const MhypNode *MhypHash::mhypOfPlistName(const QString &name) const
{
    const QByteArray key = name.toUtf8();
    for (const NameEntry &e : m_names[hash(key)])
        if (e.name == key)
            return e.first;
    return nullptr;
}

// ---- Loading ---------------------------------------------------------------

// The record readers. Each reads its fixed part at the current position,
// checks the header length against the fixed part and the bytes left, and
// answers false (position unchanged where the header itself was short)
// when the record cannot be read.
class MusicDB::Loader {
public:
    // The reader keeps a bare pointer into the database's buffer, so the buffer must be in place
    // before loading and stay untouched during it.
    Loader(MusicDB &db) : m_db(db), m_in(db.m_data) {}

    int load_mhbd();

private:
    // The fixed part of a record with the tag; header length checked to be
    // at least `fixed` and to lie inside the buffer. Moves past the header.
    const char *readHeader(const char (&tag)[5], quint32 fixed, const char *shortMsg, const char *tagMsg);
    std::unique_ptr<MhsdNode> load_mhsd();
    std::unique_ptr<MhltNode> load_mhlt();
    bool load_mhit(MhitNode &out);
    bool load_mhod(MhodNode &out);
    std::unique_ptr<MhlpNode> load_mhlp();
    bool load_mhyp(MhypNode &out);
    bool load_mhip(MhipNode &out);
    void makeTracks(const MhltNode &mhlt);

    MusicDB &m_db;
    BoundedReader m_in;
    // Overwritten by every readHeader call, nested ones included; a reader that needs its own
    // start later must copy it before it reads a child.
    quint64 m_recordStart = 0;
};

// The answer points at the record's first byte, not behind its header, so field offsets count from
// the tag. A header longer than the fixed part is accepted and its extra bytes are skipped. On
// each failure the position stays at the record's start. A null message makes that failure silent.
const char *MusicDB::Loader::readHeader(const char (&tag)[5], quint32 fixed, const char *shortMsg, const char *tagMsg)
{
    m_recordStart = m_in.pos();
    const char *h = m_in.peek(fixed);
    if (!h) {
        if (shortMsg)
            qCWarning(lcTunedeckDB, "%s", shortMsg);
        return nullptr;
    }
    if (!BoundedReader::tagIs(h, tag)) {
        if (tagMsg)
            qCWarning(lcTunedeckDB, "%s", tagMsg);
        return nullptr;
    }
    const quint32 headerLength = BoundedReader::u32(h, 4);
    if (headerLength < fixed || !m_in.skip(headerLength)) {
        qCWarning(lcTunedeckDB, "%s header length %u does not fit its record", tag, headerLength);
        return nullptr;
    }
    return h;
}

int MusicDB::Loader::load_mhbd()
{
    const char *h = readHeader("mhbd", kMhbdFixed, nullptr, nullptr);
    if (!h)
        return BadMhbd;
    auto mhbd = std::make_unique<MhbdNode>();
    mhbd->header_length = BoundedReader::u32(h, 4);
    mhbd->total_length = BoundedReader::u32(h, 8);
    mhbd->unknown1 = BoundedReader::u32(h, 12);
    mhbd->version_number = BoundedReader::u32(h, 16);
    mhbd->children_num = BoundedReader::u32(h, 20);
    mhbd->itunes_id = BoundedReader::u64(h, 24);
    mhbd->unknown2 = BoundedReader::u32(h, 32);
    m_db.m_mhbd = std::move(mhbd);
    for (quint32 i = 0; i < m_db.m_mhbd->children_num; ++i) {
        auto mhsd = load_mhsd();
        if (!mhsd) {
            qCWarning(lcTunedeckDB, "Could not read mhsd record... breaking loop");
            // One unreadable set fails the load; fromBytes then drops the sets already read along
            // with the database.
            return BadMhsd;
        }
        // The sets are held by pointer, so growing this list does not move the nodes that tracks
        // and lookup tables already point to.
        m_db.m_mhbd->sets.push_back(std::move(mhsd));
    }
    return LoadOK;
}

// Reads one data set and leaves the position where the next one begins: a set starting at 100 with
// a total length of 500 is followed at 600. For the types read here a total length that does not
// fit is passed over and reading goes on behind the last record read; for other types it is the
// sole guide to the next set, so there it is an error.
std::unique_ptr<MhsdNode> MusicDB::Loader::load_mhsd()
{
    const char *h = readHeader("mhsd", kMhsdFixed, "!!!! could not read mhsd...", "wrong mhsd signature...");
    if (!h)
        return nullptr;
    const quint64 start = m_recordStart;
    auto mhsd = std::make_unique<MhsdNode>();
    mhsd->header_length = BoundedReader::u32(h, 4);
    mhsd->total_length = BoundedReader::u32(h, 8);
    mhsd->type = BoundedReader::u32(h, 12);
    switch (mhsd->type) {
    case 1:
    case 6:
        mhsd->mhlt = load_mhlt();
        if (!mhsd->mhlt)
            return nullptr;
        // Has to wait until the list is complete: each track keeps the address of its node, and a
        // list still growing could move its nodes.
        makeTracks(*mhsd->mhlt);
        break;
    case 2:
    case 3:
    case 5:
        mhsd->mhlp = load_mhlp();
        if (!mhsd->mhlp)
            return nullptr;
        // Types 3 and 5 share the second slot of the id table. As with tracks, the addresses are
        // taken after the list has stopped growing.
        m_db.addMhypsToHashWithType(mhsd->type == 2 ? 2 : 3, *mhsd);
        break;
    default:
        // Passed over whole; its total length must cover its header and lie
        // inside the file.
        if (mhsd->total_length < mhsd->header_length || !m_in.seek(start + mhsd->total_length)) {
            qCWarning(lcTunedeckDB, "mhsd of type %u: total length %u does not fit", mhsd->type, mhsd->total_length);
            return nullptr;
        }
        return mhsd;
    }
    // A list that ended early (a playlist cut short) leaves the position
    // inside its data set: go on where the data set says it ends, when that
    // lies ahead and inside the file. Never backwards.
    if (mhsd->total_length >= mhsd->header_length && start + mhsd->total_length > m_in.pos())
        m_in.seek(start + mhsd->total_length);
    return mhsd;
}

// A track that cannot be read ends the list without failing it, so the result may hold fewer
// tracks than track_count, even none. The space reserved follows the bytes left: with 1000 bytes
// remaining, 1000 / 244 makes room for 4 tracks, however many the file claims.
std::unique_ptr<MhltNode> MusicDB::Loader::load_mhlt()
{
    const char *h = readHeader("mhlt", kMhltFixed, "could not read mhlt...", "wrong mhlt signature...");
    if (!h)
        return nullptr;
    auto mhlt = std::make_unique<MhltNode>();
    mhlt->header_length = BoundedReader::u32(h, 4);
    mhlt->track_count = BoundedReader::u32(h, 8);
    // Never trust the count for an allocation: a track takes 244 bytes at least.
    mhlt->tracks.reserve(std::min<quint64>(mhlt->track_count, m_in.remaining() / kMhitFixed));
    for (quint32 i = 0; i < mhlt->track_count; ++i) {
        MhitNode mhit;
        if (!load_mhit(mhit)) {
            qCWarning(lcTunedeckDB, "Could not read mhit record... breaking loop");
            break;
        }
        mhlt->tracks.push_back(std::move(mhit));
    }
    return mhlt;
}

bool MusicDB::Loader::load_mhit(MhitNode &out)
{
    const char *h = readHeader("mhit", kMhitFixed, nullptr, "wrong mhit signature...");
    if (!h)
        return false;
    // Taken before the data objects are read, since they move m_recordStart; fixedPartOfMhit uses
    // it to find the record again.
    out.offset = quint32(m_recordStart);
    out.header_length = BoundedReader::u32(h, 4);
    out.total_length = BoundedReader::u32(h, 8);
    out.mhod_count = BoundedReader::u32(h, 12);
    out.track_id = BoundedReader::u32(h, 16);
    out.size = BoundedReader::u32(h, 36);
    // The last field read here ends at byte 212, inside the 244 that readHeader has checked.
    out.media_type = BoundedReader::u32(h, 208);
    for (quint32 i = 0; i < out.mhod_count; ++i) {
        MhodNode mhod;
        if (!load_mhod(mhod)) {
            qCWarning(lcTunedeckDB, "Could not read mhod record... breaking loop");
            // The track is kept with the strings read so far.
            break;
        }
        out.mhods.push_back(mhod);
    }
    // Data objects that ended early leave the position inside the track:
    // go on where the track says it ends, when that lies ahead.
    if (out.total_length >= out.header_length && quint64(out.offset) + out.total_length > m_in.pos())
        m_in.seek(quint64(out.offset) + out.total_length);
    return true;
}

// Reads the frame of a data object and steps over its body without decoding it. On failure the
// position returns to the object's start, because readHeader may already have moved past the
// header.
bool MusicDB::Loader::load_mhod(MhodNode &out)
{
    const char *h = readHeader("mhod", kMhodFixed, "could not read mhod...", "wrong mhod signature...");
    if (!h)
        return false;
    const quint64 start = m_recordStart;
    out.header_length = BoundedReader::u32(h, 4);
    out.total_length = BoundedReader::u32(h, 8);
    out.type = BoundedReader::u32(h, 12);
    // The body is what follows the 16 fixed bytes up to the total length,
    // whatever the header length says; the total must cover the header.
    if (out.total_length < out.header_length || !m_in.seek(start + out.total_length)) {
        qCWarning(lcTunedeckDB, "mhod total length %u does not fit", out.total_length);
        m_in.seek(start);
        return false;
    }
    out.bodyOffset = quint32(start + kMhodFixed);
    // Cannot wrap below zero: the total covers the header length, which readHeader holds to at
    // least the fixed part. An object at 1000 with a total of 80 has its body at 1016, 64 bytes
    // long, and the next record at 1080.
    out.bodyLength = out.total_length - kMhodFixed;
    return true;
}

std::unique_ptr<MhlpNode> MusicDB::Loader::load_mhlp()
{
    const char *h = readHeader("mhlp", kMhlpFixed, "could not read mhlp...", "wrong mhlp signature...");
    if (!h)
        return nullptr;
    auto mhlp = std::make_unique<MhlpNode>();
    mhlp->header_length = BoundedReader::u32(h, 4);
    mhlp->playlist_count = BoundedReader::u32(h, 8);
    for (quint32 i = 0; i < mhlp->playlist_count; ++i) {
        MhypNode mhyp;
        if (!load_mhyp(mhyp)) {
            qCWarning(lcTunedeckDB, "Could not read mhyp record... breaking loop");
            // The playlist that failed is dropped and those before it stay; load_mhsd then moves
            // on to the end of the set.
            break;
        }
        mhlp->playlists.push_back(std::move(mhyp));
    }
    return mhlp;
}

// Stricter than load_mhit: one unreadable data object or item fails the whole playlist. The total
// length is stored but does not steer the reading, so the two counts alone decide where the
// playlist ends.
bool MusicDB::Loader::load_mhyp(MhypNode &out)
{
    const char *h = readHeader("mhyp", kMhypFixed, "could not read mhyp...", "wrong mhyp signature...");
    if (!h)
        return false;
    out.header_length = BoundedReader::u32(h, 4);
    out.total_length = BoundedReader::u32(h, 8);
    out.mhod_count = BoundedReader::u32(h, 12);
    out.item_count = BoundedReader::u32(h, 16);
    out.master = BoundedReader::u32(h, 20);
    out.playlist_id = BoundedReader::u32(h, 28);
    for (quint32 i = 0; i < out.mhod_count; ++i) {
        MhodNode mhod;
        if (!load_mhod(mhod)) {
            qCWarning(lcTunedeckDB, "Could not read mhyp mhod record... breaking loop");
            return false;
        }
        out.mhods.push_back(mhod);
    }
    for (quint32 i = 0; i < out.item_count; ++i) {
        MhipNode mhip;
        if (!load_mhip(mhip)) {
            qCWarning(lcTunedeckDB, "Could not read mhyp mhip record... breaking loop");
            return false;
        }
        // The item's place in its playlist, counted from 0; the file's own record is not consulted
        // for it.
        mhip.index = i;
        out.items.push_back(std::move(mhip));
    }
    return true;
}

// The item's data objects are read as its children right behind its header, and they must be
// consumed here for the next item to be found.
bool MusicDB::Loader::load_mhip(MhipNode &out)
{
    const char *h = readHeader("mhip", kMhipFixed, "could not read mhip...", "wrong mhip signature...");
    if (!h)
        return false;
    out.header_length = BoundedReader::u32(h, 4);
    out.total_length = BoundedReader::u32(h, 8);
    out.mhod_count = BoundedReader::u32(h, 12);
    out.track_id = BoundedReader::u32(h, 24);
    for (quint32 i = 0; i < out.mhod_count; ++i) {
        MhodNode mhod;
        if (!load_mhod(mhod)) {
            qCWarning(lcTunedeckDB, "Could not read mhip mhod record... breaking loop");
            return false;
        }
        out.mhods.push_back(mhod);
    }
    return true;
}

// Runs once for each track set, so the tracks of several sets gather in the same tables. m_tracks
// owns the objects; the array and the id table borrow them.
void MusicDB::Loader::makeTracks(const MhltNode &mhlt)
{
    for (const MhitNode &node : mhlt.tracks) {
        auto track = std::make_unique<Mhit>(&m_db, &node);
        Mhit *t = track.get();
        m_db.m_tracks.push_back(std::move(track));
        m_db.m_tracksArray.append(t);
        m_db.m_trackIds.insert(node.track_id, t); // a later track of the same id takes over
        // Files the cleaned texts: a title "Live/Studio" is found as "Live-Studio". The table
        // keeps copies, so a later setName does not change what it finds.
        m_db.m_hashTable.addName(t->name(), t->artist(), t->album());
    }
}

// ---- MusicDB ---------------------------------------------------------------

MusicDB::MusicDB(QByteArray data) : m_data(std::move(data)) {}

int MusicDB::loadTree()
{
    Loader loader(*this);
    return loader.load_mhbd();
}

// Answers a whole database or null; a partly read one is not handed out when the load reports an
// error.
std::unique_ptr<MusicDB> MusicDB::fromBytes(QByteArray data)
{
    if (data.size() > kMaxDatabaseBytes) {
        qCWarning(lcTunedeckDB, "Error: iTunesDB is not loaded. Exiting...");
        return nullptr;
    }
    std::unique_ptr<MusicDB> db(new MusicDB(std::move(data)));
    if (db->loadTree() != LoadOK) {
        qCWarning(lcTunedeckDB, "Error: iTunesDB is not loaded. Exiting...");
        return nullptr;
    }
    return db;
}

std::unique_ptr<MusicDB> MusicDB::initWithiPod(TheiPod &ipod)
{
    const QString path = ipod.exportiTunesDB();
    QFile file(path);
    // The size is checked before readAll, so an oversized file is not pulled into memory first.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxDatabaseBytes) {
        qCWarning(lcTunedeckDB, "Error: iTunesDB is not loaded. Exiting...");
        return nullptr;
    }
    QByteArray data = file.readAll();
    file.close();
    return fromBytes(std::move(data));
}

void MusicDB::addMhypsToHashWithType(int kind, const MhsdNode &mhsd)
{
    for (const MhypNode &mhyp : mhsd.mhlp->playlists) {
        // A playlist without a name object is filed under the empty name, where the first such
        // list is the one found.
        m_mhypHash.addName(nameOfMhyp(&mhyp).value_or(QString()), &mhyp);
        if (kind == 2)
            m_mhypHash.addID(mhyp.playlist_id, &mhyp);
        else
            m_mhypHash.addID1(mhyp.playlist_id, &mhyp);
    }
}

const MhsdNode *MusicDB::listContainerOfType(quint32 type) const
{
    if (!m_mhbd)
        return nullptr;
    for (const auto &set : m_mhbd->sets)
        if (set->type == type)
            return set.get();
    return nullptr;
}

// Library order first, then the ids that the set of type 3 adds: 1, 5 and 5, 9 give 1, 5, 9.
// Without a set of type 2 the answer is empty, whatever else there is.
QList<quint32> MusicDB::playlistsIDs() const
{
    QList<quint32> ids;
    const MhsdNode *library = listContainerOfType(2);
    if (!library || !library->mhlp)
        return ids;
    for (const MhypNode &p : library->mhlp->playlists)
        ids.append(p.playlist_id);
    if (const MhsdNode *more = listContainerOfType(3); more && more->mhlp)
        for (const MhypNode &p : more->mhlp->playlists)
            if (!ids.contains(p.playlist_id))
                ids.append(p.playlist_id);
    return ids;
}

// Nothing means there is no name object; a name object with no text in it answers an empty string
// instead.
std::optional<QString> MusicDB::nameOfMhyp(const MhypNode *mhyp) const
{
    if (!mhyp)
        return std::nullopt;
    for (const MhodNode &mhod : mhyp->mhods)
        if (mhod.type == 1)
            return stringOfMhod(mhod);
    return std::nullopt;
}

std::optional<QString> MusicDB::stringOfType(quint32 type, const MhitNode &mhit) const
{
    for (const MhodNode &mhod : mhit.mhods)
        if (mhod.type == type)
            return stringOfMhod(mhod);
    return std::nullopt;
}

// Decodes a string of little-endian 16-bit units. The length word sits at 12 in the body and the
// text starts at 24, so a body under 16 bytes cannot even hold the length, and one of 16 to 24
// bytes yields an empty string.
QString MusicDB::stringOfMhod(const MhodNode &mhod) const
{
    // Offsets 28 and 40 of the data object are 12 and 24 of its body.
    if (mhod.bodyLength < 16)
        return {};
    const char *body = m_data.constData() + mhod.bodyOffset;
    const quint32 length = BoundedReader::u32(body, 12);
    const quint32 available = mhod.bodyLength > 24 ? mhod.bodyLength - 24 : 0;
    // The stated length is cut to what the body holds, and an odd last byte is dropped: a body of
    // 35 bytes leaves 11 for text, so a stated 20 becomes 10 bytes, or 5 characters.
    const quint32 bytes = std::min(length, available) & ~1u;
    QString text(qsizetype(bytes / 2), Qt::Uninitialized);
    QChar *out = text.data();
    for (quint32 i = 0; i < bytes / 2; ++i)
        out[i] = QChar(qFromLittleEndian<quint16>(body + 24 + 2 * i));
    return text;
}

// A copy of the record's fixed bytes as they stand in the file; it comes out full length because
// readHeader found them all present.
QByteArray MusicDB::fixedPartOfMhit(const MhitNode &m) const
{
    return m_data.mid(m.offset, kMhitFixed);
}

} // namespace pf::tunedeck
