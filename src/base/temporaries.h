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
// only when these agree, never because of its name's shape. An inode is
// given again once its item is gone, so the owner and type are checked too,
// and the time the item's contents last changed stands in for the inode
// where the volume was mounted again (a FUSE file system, a removable
// disk), which numbers its items anew.
struct Identity {
    quint64 dev = 0;
    quint64 ino = 0;
    quint32 uid = 0;
    quint32 type = 0; // the S_IFMT bits
    qint64 mtimeSec = 0;
    quint32 mtimeNsec = 0;
    bool known = false; // false in notes of the older form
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
};

// The identity of name in the folder open on dirFd, and of a stat answer.
Identity identityAt(int dirFd, const char *name);
Identity identityOf(const struct stat &st);

// How the item at name in dirFd is the one n names:
//   Exact: the same device, inode, owner and type;
//   Remounted: n's volume mounted again (another device number), or a file
//     system that numbers its items anew (FAT, exFAT, FUSE) gave it
//     another inode number; the same owner, type and time of last change:
//     the same item as far as can be told, enough to give it a name in
//     sight, never to remove it.
enum class Match { None, Exact, Remounted };
Match matchAt(const Note &n, int dirFd, const char *name);

// A note held for as long as its temporary may exist: made with note(),
// removed by forget() or when it is destroyed. Move-only.
class Noted {
public:
    Noted() = default;
    ~Noted() { forget(); }
    Noted(Noted &&other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    Noted &operator=(Noted &&other) noexcept;
    Noted(const Noted &) = delete;
    Noted &operator=(const Noted &) = delete;

    // The temporary needs no clean-up any more (it has its final name or
    // it is gone).
    void forget();
    bool isNoted() const { return !m_path.isEmpty(); }

private:
    friend Noted note(const Note &);
    QByteArray m_path; // the note's file in the instance folder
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
