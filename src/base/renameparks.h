#pragma once
// Items parked under a temporary name while a cycle of names turns (a swap,
// a rotation) on a file system that cannot exchange two names in one step.
//
// A park's name is ".pf-rename-", 8 random base-36 digits, 6 check digits
// of a keyed hash of those digits and the name of the item it parks, a dash
// and that name (its start, where the whole would be too long): only a name
// whose digits check out for that item is ever taken for a park of ours.
// Before an item is parked, the turn writes a record of its cycle (the
// parked item's device, inode and owner, the park and the cycle's paths in
// order) into this instance's records folder (instancerecords.h), on disk
// before the item is parked, and empties it once the cycle has turned or been put back. A record left by an instance that is gone (a kill, a
// crash) is read by the next start, which puts every item of that cycle
// back under its own name. A park no record names stays where it is,
// whatever its name: the record is what proves it ours.
//
// Threads: a Record belongs to the thread that turns its cycles; putBack
// and putBackFrom run on any thread (the start runs them off the main
// thread).
#include <QByteArray>
#include <QList>

namespace pf::renameparks {

// The name of a record in an instance folder starts with this.
inline constexpr char kRecordPrefix[] = "rename-park-";

// A new park path beside original (in its folder), bound to its name.
QByteArray parkPathFor(const QByteArray &original);
// Whether park (a path or a name) is a park made for original's name.
bool isParkFor(const QByteArray &park, const QByteArray &original);

// The record of the cycle being turned on one thread. names[0] is the path
// of the parked item; the item at names[i] goes to names[i + 1], the last
// one to names[0]. The turn moves the last item first, then the one before
// it, and the parked item last.
class Record {
public:
    Record() = default;
    ~Record();
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // Writes the record, replacing the one before; false when it could not
    // be written (the item must not be parked then).
    bool write(const QByteArray &park, const QList<QByteArray> &names);
    // The cycle has turned or been put back: nothing to do for it any more.
    void clear();

private:
    int m_fd = -1;
    QByteArray m_path;
};

// Puts a cycle back as it was from whatever step its turn stopped at:
// every item that moved goes back to its own name, then the parked item.
// Nothing is replaced. A parked item whose own name has been taken meanwhile
// gets a visible free name beside it ("NAME (restored)"). True when every
// item of the cycle is back (or the park was gone: the turn had finished).
// The parked item as its record names it (records of the older form name
// it by the park's name alone).
struct ParkedItem {
    quint64 dev = 0;
    quint64 ino = 0;
    quint32 uid = 0;
    quint32 type = 0; // the S_IFMT bits
    bool known = false;
    // Records of the newer form: its times and volume, to know it again
    // where its volume was mounted again under another device number or
    // numbers its items anew (a FUSE file system), as the notes of
    // temporaries do (temporaries::matchAt).
    qint64 mtimeSec = 0;
    quint32 mtimeNsec = 0;
    qint64 btimeSec = 0;
    quint32 btimeNsec = 0;
    bool btimeKnown = false;
    bool timesKnown = false;
    QByteArray volume;
};
// item: when known, the item at park must be that one, else it is left
// alone.
// *landed, when given, gets where the parked item lies once put back.
bool putBack(const QByteArray &park, const QList<QByteArray> &names, const ParkedItem &item = {},
             QByteArray *landed = nullptr);

// Puts back the cycles of every record in a gone instance's folder; the
// number of parks put back. *failed is set when a record's folder could not
// be reached (or is not on the record's volume now: an empty mount point),
// or its parked item could not leave the park (its folder refused the
// rename): the instance folder must then stay for the next try. A parked
// item that may be the one recorded and cannot be proved to be (its volume
// numbers its items anew and its time changed) gets a visible name beside
// its own, never its own; each is told (temporaries::tell).
// *where, when given, gets where each parked item lies once put back.
int putBackFrom(const QByteArray &instanceFolder, bool *failed = nullptr, QList<QByteArray> *where = nullptr);
// The same for every gone instance's folder, which stays for the start to
// remove: the next rename run puts back what a killed one left parked. An
// instance folder that another thread or process is clearing is skipped.
int putBackLeftovers(QList<QByteArray> *where = nullptr);

} // namespace pf::renameparks
