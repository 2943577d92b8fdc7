#pragma once
// A record of the temporaries this instance makes in the user's folders
// (a copy's partial file or staging folder, a folder a replacement set
// aside, an editor's new text before it takes the file's name, an
// archiver's work folder). Each is noted here, in a small file of its own
// in this instance's records folder (instancerecords.h), with its folder, its
// name and, for the kinds that carry it, its identity (device, inode,
// owner, type), and the note is forgotten once the temporary has its final
// name or is gone. When the instance dies (a kill, a crash, a log-out),
// the next start finds the notes in the folder of an instance nobody holds
// any longer and hands each to the cleaner of its kind, which finishes,
// restores or removes exactly the item the note names; so does the next
// operation that writes into one of those folders (cleanUpIn). No cleaner
// acts on an item because of its name's shape: the name only says where to
// look, the identity which item it is. A note whose folder lies on a
// volume that is not mounted stays until the volume is back.
//
// The note lies in the user's state folder (never in the user's folders):
// the next start cannot search every folder of the user's, and a note
// beside the temporary would be one more thing to leave behind. It is on
// disk, so a start after a power cut finds it too.
//
// Threads: any (guarded). Cleaners run on the thread that clears the
// instance folders (off the main thread at start).
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <functional>

struct stat;

namespace pf::temporaries {

// The check digits of a temporary's mark: digits base-36 digits of a keyed
// hash of what the name is for (kind) and its random part. A name whose
// digits check out is ours; a name the user made alike is not.
QByteArray markDigits(QByteArrayView random, QByteArrayView kind, int digits);
// n as digits base-36 digits, zeros in front.
QByteArray base36(quint64 n, int digits);

// Kinds of temporaries.
inline constexpr char kCopy[] = "copy";       // a copy's partial file
inline constexpr char kSave[] = "save";       // an editor's new text
inline constexpr char kWork[] = "work";       // an archiver's work folder
inline constexpr char kAside[] = "aside";     // a user's folder a replacement is taking the place of
inline constexpr char kStage[] = "stage";     // a staging folder of a copy out of an archive

// Which item a note is about, beyond its name: a cleaner acts on an item
// only when these agree, never because of its name's shape. An inode
// number is given to the next new item as soon as its item is gone (and a
// copy keeps the times), so the birth time, which no program can set, is
// part of it where the file system keeps one; where it keeps none, only
// the time the contents last changed, as noted, tells the item apart, and
// an item whose time moved on since cannot be proved to be the one noted.
// The time of last change also stands in for the inode where the volume
// was mounted again (a FUSE file system, a removable disk), which numbers
// its items anew.
struct Identity {
    quint64 dev = 0;
    quint64 ino = 0;
    quint32 uid = 0;
    quint32 type = 0; // the S_IFMT bits
    qint64 mtimeSec = 0;
    quint32 mtimeNsec = 0;
    qint64 btimeSec = 0;
    quint32 btimeNsec = 0;
    bool btimeKnown = false; // the file system keeps birth times
    // The owner the item is about to be given (a save of another user's
    // file made by root), when it has one: either owner is the item's.
    quint32 laterUid = 0;
    bool laterUidKnown = false;
    bool known = false; // false in notes of the older form

    bool ownedBy(quint32 u) const { return uid == u || (laterUidKnown && laterUid == u); }
};

struct Note {
    QByteArray kind;
    QByteArray folder; // where the temporary lies
    QByteArray name;   // the temporary's name in folder (may change: see finalName)
    QByteArray finalName; // the name it is made for in folder, when known
    Identity item = {}; // the temporary itself (or the user's item set aside)
    // The volume folder lies on ("type source root" of its mount), to know
    // it again under another device number.
    QByteArray volume = {};
    // What the kind notes besides, line by line, as the item's clean-up
    // goes on (a folder set aside: the modes of the folders in it its
    // removal opened to the owner).
    QByteArray extra = {};
};

// The identity of name in the folder open on dirFd, of an open item, and
// of a stat answer (which holds no birth time: note() looks it up when the
// item is where the note says).
Identity identityAt(int dirFd, const char *name);
Identity identityOfFd(int fd);
Identity identityOf(const struct stat &st);

// How the item at name in dirFd is the one n names:
//   Exact: the same device, inode, owner and type;
//   Exact: the same device, inode, owner, type and birth time (where
//     the file system keeps none: the same time of last change);
//   Remounted: n's volume mounted again (another device number), or a file
//     system that numbers its items anew (FAT, exFAT, FUSE) gave it
//     another inode number; the same owner, type and time of last change:
//     the same item as far as can be told, enough to give it a name in
//     sight, never to remove it;
//   Unproven: it may be the item and may be another: the same inode where
//     the file system keeps no birth time but the contents changed since
//     (a copy went on writing, or another program wrote an item that took
//     the number), or an item of the note's owner and type under its name
//     on a file system that numbers its items anew. Given a name in sight
//     and told, never removed.
// None: another item (a birth time that differs proves it), or nothing.
enum class Match { None, Exact, Remounted, Unproven };
Match matchAt(const Note &n, int dirFd, const char *name);

// The volume a device holds, by what survives a new device name (see
// Note::volume); empty when it is not known.
QByteArray volumeKeyOf(quint64 dev);
// Whether a note's folder can be reached now: Away when it, or where it
// would be, lies on another volume than the note's (its own is not
// mounted, its mount point is empty) or cannot be looked at now; Gone when
// its volume is there and the folder is not.
enum class Reach { Here, Away, Gone };
Reach reachOfFolder(const Note &n);

// What a start did with the items of instances that died, for the user to
// be told once in the window (cleaners report here; the start takes them).
struct Told {
    enum Kind {
        PutBack,  // a user's item is back under its own name (or a name in sight)
        Removed,  // the program's own leftover went
        InSight,  // kept under a name in sight: it could not be proved to be the program's
        Hidden,   // still under its hidden name, out of reach now: tried again later
    };
    Kind kind = Removed;
    QByteArray path; // where the item is now (its bytes); where it was, when Removed
    QByteArray was;  // InSight, PutBack: where it was hidden
};
void tell(const Told &what);
QList<Told> takeTold();

// Gives the item name in the folder dirFd a name in sight, "base (mark)"
// or "base (mark N)", never over another item; 0 and *given, or an errno.
int bringIntoSight(int dirFd, const QByteArray &name, const QByteArray &base, const QByteArray &mark,
                   QByteArray *given);
// The clean-up of an item noted that is not proved to be the one noted
// (Remounted, Unproven): given a name in sight from finalName (else "Item")
// and mark, and told. Again when it could not be renamed.
enum class Cleaned;
Cleaned keepInSight(const Note &n, int dirFd, const char *name, const QByteArray &mark);

// A note held for as long as its temporary may exist: made with note(),
// removed by forget() or when it is destroyed. Move-only.
class Noted {
public:
    Noted() = default;
    ~Noted() { forget(); }
    Noted(Noted &&other) noexcept : m_path(std::move(other.m_path)), m_note(std::move(other.m_note)) { other.m_path.clear(); }
    Noted &operator=(Noted &&other) noexcept;
    Noted(const Noted &) = delete;
    Noted &operator=(const Noted &) = delete;

    // The temporary needs no clean-up any more (it has its final name or
    // it is gone).
    void forget();
    bool isNoted() const { return !m_path.isEmpty(); }
    // The item is about to be given the owner uid: the note says so first,
    // so that it names the item under either owner. False when the note
    // could not be written (the item must keep its owner then).
    bool willBeOwnedBy(quint32 uid);
    // Adds a line to what the note says besides (Note::extra), synced as
    // the note was. False when it could not be written.
    bool addExtra(const QByteArray &line);

private:
    bool rewrite(const Note &changed);
    friend Noted note(const Note &);
    QByteArray m_path; // the note's file in the instance folder
    Note m_note;       // what it says
};

// Notes a temporary. A note that cannot be written (no state folder)
// is logged. A note with its item's identity is made once the item exists
// and before anything of value goes into it or it takes a name of the
// user's: a kill in between leaves an empty temporary, which no sweep
// removes, as nothing names it.
Noted note(const Note &what);

// What a cleaner made of a note. Done: nothing is left for it to do (its
// item was finished, restored or removed, is gone, or is not the one the
// note names). Again: its item is still there and what was to be done with
// it was refused for now (a rename or a removal the file system would not
// do): the note stays, with the instance folder it is in, and is handed on
// again by the next start and the next operation in that folder. A note is
// never dropped while it is all that says where a user's item lies.
enum class Cleaned { Done, Again };
// The cleaner of a kind: finishes, restores or removes the temporary
// noted, when it is still the one the note was made for.
using Cleaner = std::function<Cleaned(const Note &)>;
// Installed by the application's composition (and by tests); replaces the
// cleaner of that kind.
void setCleaner(const QByteArray &kind, Cleaner cleaner);

// Hands the notes left in the folder of an instance that no longer runs
// to their cleaners, and removes each note handed on; the folder itself is
// removed by the caller unless *kept is set: a note whose folder cannot be
// reached now (its volume is not mounted), or whose cleaner answered
// Again, stays for a later start, or for the next operation in that folder
// (cleanUpIn). A note of a kind without
// cleaner is logged and dropped. The number handed on.
int cleanUpAfter(const QByteArray &instanceFolder, bool *kept = nullptr);

// Hands on the notes of instances that no longer run that name folder (a
// whole path) and are of one of kinds: what an operation about to write
// there clears first. Reads no folder of the user's; the instance folders
// another thread is clearing are left to it. The number handed on.
int cleanUpIn(const QByteArray &folder, const QList<QByteArray> &kinds);

} // namespace pf::temporaries
