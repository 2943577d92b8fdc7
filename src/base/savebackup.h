#pragma once
// The old text of a file the editor writes in place (a file with other
// hard links, in a folder we may not write, of another owner, or whose
// attributes a new file cannot get): such a save overwrites the only copy
// of the old text, so a kill, a crash or a power loss in the middle would
// leave a new head on an old tail under every name of the file. Before the
// first byte is overwritten the old text is copied, synced and noted; the
// copy goes once the new text is synced.
//
// The copies lie in $XDG_DATA_HOME/paneflux/Unfinished Saves, one private
// folder "save-XXXXXX" each, never in the runtime folder: that one is
// emptied at every boot, and a power loss (a boot later) is exactly when
// the copy is needed. The data folder lies in the home, where the user's
// texts are kept and room is expected. The folder holds the copy (under
// the file's own name) and, once the copy is whole and synced, its note
// ("note": the file's path bytes, device, inode, owner, old and new size,
// and a hash of the new text). The save holds a lock (flock) on the folder
// while it writes: a folder nobody holds belongs to a save that died.
//
// The note also holds a short hash of each page of the new text ("pages"),
// and the save appends to "progress" what the file looks like as it writes:
// before each part the range it is about to write, after it the file's
// size and times. So the next start can prove that a torn file is still
// exactly as the save left it: the pages written so far hold the new
// text, the rest the old one, and, unless a write was under way, its size
// and times are the noted ones.
//
// The next start (recoverUnfinished) looks at each such folder: a file
// that still is the noted one (device, inode, owner) and holds the new
// text or the old one needs nothing; one that is still as the save left
// it gets the old text back, in place (its inode, links and owner stay);
// a file that is gone, is another one, or was written since (another
// program wrote into it after the kill) is left as it is, the copy stays
// where it is, for the user, and its note becomes "kept" (never looked at
// again). Each is told.
//
// Threads: any.
#include "result.h"

#include <QByteArray>
#include <QList>
#include <sys/stat.h>

namespace pf::savebackup {

// $XDG_DATA_HOME/paneflux/Unfinished Saves (its bytes).
QByteArray folder();

// The kept copy of one save in progress. Move-only; destroying it without
// drop() leaves the copy and its note for the next start.
class Kept {
public:
    Kept() = default;
    ~Kept();
    Kept(Kept &&other) noexcept;
    Kept &operator=(Kept &&other) noexcept;
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;

    // Copies old (the whole content of file, st its state) into a new
    // folder, syncs it and notes it with a hash of newText. An error when
    // the copy cannot be made whole (no room, no data folder): the save must
    // not overwrite the file then.
    static Result<Kept> make(const QByteArray &file, const struct stat &st, const QByteArray &old,
                             const QByteArray &newText);
    // The file holds a whole text again (the new one, or the old one put
    // back) and is synced: the copy and its note go. A copy that cannot be
    // removed stays noted, and the next start removes it once it sees the
    // file whole: nothing is lost either way.
    void drop();
    // Where the copy is (its bytes).
    const QByteArray &copyPath() const { return m_copy; }

    // What the save is doing to the file, for the next start to prove what
    // it finds: the bytes [from, to) of the new text are about to be
    // written; then, all of the new text before `written` is in the file fd
    // (its size and times are noted as fstat gives them now). Not synced:
    // a note a power cut lost leaves the file kept as it is, and told.
    void writing(qint64 from, qint64 to);
    void wrote(int fd, qint64 written);

private:
    QByteArray m_folder;
    QByteArray m_copy;
    int m_lock = -1;     // the folder, flock-ed while the save runs
    int m_progress = -1; // "progress" in the folder, appended to
};

struct Outcome {
    enum Kind {
        Restored, // the file was torn as the save left it: the old text is back
        KeptCopy, // the file is gone or another one, or could not be written: copy is where the old text is
        Changed,  // the file was written since the save ended: left as it is, copy is where the old text is
    };
    Kind kind = Restored;
    QByteArray file; // the user's file (its bytes)
    QByteArray copy; // KeptCopy: the old text's copy (its bytes)
};

// Looks at the copies of saves that died (folders nobody holds) and does
// as the header says. What the user must be told. Reads whole files: run
// it off the main thread.
QList<Outcome> recoverUnfinished();

} // namespace pf::savebackup
