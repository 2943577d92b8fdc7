#pragma once
// The synchronous copy engine that the operation workers run: file data
// through copy_file_range in large chunks (read/write where the kernel
// refuses), holes of sparse files kept (found by reading where the source's
// file system does not say where they are), then mode, times and extended
// attributes. Paths are raw file-name bytes, never decoded.
//
// Nothing incomplete is ever seen under a file's final name, whatever ends
// the copy (an error, Stop, a crash, kill -9). A small file is written as an
// unnamed file in its destination folder (O_TMPFILE) and linked in under its
// name once complete: the link refuses a taken name, so the target needs no
// look-up first, and a copy that dies leaves nothing behind. A big file, a
// replacement, and any file where the file system has no unnamed files, is
// written under a hidden partial name (".paneflux-<random><check>.part",
// or ".pf<random><check>" on FAT through FUSE, whose driver mangles a folder
// where longer hidden names are renamed; the check digits proving it the
// engine's own), synced,
// and only then renamed to its name, never over anything (see
// placePartialFile for file systems without such a rename). A partial file
// is noted with its device, inode and owner in the copy's private folder
// (base/temporaries.h) before any data goes in, and its writer holds a lock
// on it; what the note of a copy that died names is cleared by
// removeLeftovers: at the next start, and at the next copy into its folder.
//
// Thread: the caller's (an operation worker). The byte counter is added to
// after every chunk and may be read from any thread; the keep-going flag is
// read before every chunk.
#include "base/temporaries.h"
#include "base/xattrs.h"

#include <QByteArray>
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>
#include <sys/stat.h>

namespace pf {

class CopyEngine {
public:
    // What went wrong, and where. err is an errno value (ECANCELED after a
    // stop); nothing was left at the target unless stage is Metadata.
    // Changed: the source's length or modification time changed while it
    // was read (err is ESTALE); nothing was left at the target.
    // Name: the complete file could not take its name although a file could
    // be made in the same folder: the target's file system refuses the name
    // itself (a character or length FAT cannot hold); nothing was left.
    // Declined: the caller would not have the file without the extended
    // attributes its target refused (err is ECANCELED); nothing was left.
    // TooLarge: the file is larger than the target's file system keeps (err
    // is EFBIG); refused before anything was written.
    // Unsupported: the target's file system cannot hold this kind of item
    // (a symbolic link, a FIFO, a device); err is the system's answer, and
    // whatever the failed call made in its place was removed.
    struct Status {
        enum Stage { None, Source, Target, Data, Metadata, Changed, Name, Declined, TooLarge, Unsupported };
        int err = 0;
        Stage stage = None;
        bool ok() const { return err == 0; }
    };

    struct Control {
        std::atomic<quint64> *bytes = nullptr;        // bytes copied, added per chunk
        const std::atomic<bool> *keepGoing = nullptr;  // cleared by Stop
        size_t chunkSize = 8u << 20;
        std::function<void()> afterChunk;              // tests: a hook between chunks
        // Files of at least this many bytes are on the disk before they take
        // their name. Smaller ones are not: a sync costs a journal commit
        // (milliseconds) per file, which would make a tree of small files
        // copy many times slower, and their rename already keeps a crashed
        // copy from leaving a short file under the final name.
        quint64 syncFrom = 1u << 20;
        // Called when the target refused some of the file's extended
        // attributes (each is also logged), before the complete file takes
        // its name: false leaves nothing at the target (stage Declined).
        // Without it the file goes without them, as cp -a lets them go.
        std::function<bool(const std::vector<xattrs::Refused> &)> attributesRefused;
        bool stopped() const { return keepGoing && !keepGoing->load(std::memory_order_relaxed); }
    };

    // Puts the complete partial file at written in its place; called with the
    // partial file still locked. 0 or an errno.
    using Commit = std::function<int(const QByteArray &written)>;

    // Copies the file at src to a new file at dst: written under a partial
    // name beside dst, then renamed to dst without replacing anything (EEXIST
    // at stage Target means something is at dst and was not touched). With
    // commit, commit puts the partial file in place instead (a replacement).
    // followLink: a symbolic link at src is followed; otherwise src must not
    // be a link. A failed or stopped copy removes its partial file.
    static Status copyFile(const QByteArray &src, const QByteArray &dst, bool followLink, const Control &ctl,
                           const Commit &commit = {});
    // The same with both files looked up by name in folders held open
    // (posix::HeldFolder): srcName in srcDir, dst's last component in dstDir. dst
    // stays the target's whole path, for a replacement's commit and for
    // messages. A tree of files is copied without walking every file's
    // whole path again and again.
    static Status copyFileAt(int srcDir, const char *srcName, int dstDir, const QByteArray &dst, bool followLink,
                             const Control &ctl, const Commit &commit = {});

    // A hidden partial-file name in target's folder, unused as far as chance
    // goes; shortForm: the short form, for FAT through FUSE.
    static QByteArray partialNameBeside(const QByteArray &target, bool shortForm = false);
    // The name a complete partial file takes just before it is renamed
    // over a placeholder at its final name (finalName: no folder), in the
    // same folder as partial: the proof, for the next clean-up, of which
    // name it was meant for. Empty when partial is not a partial file's name.
    static QByteArray boundName(const QByteArray &partial, const char *finalName);
    // Creates a partial file beside target for a writer of its own (one
    // that opens the file by its name, such as a file system's download):
    // the descriptor answered holds the file's lock, so no cleaner takes it
    // for a leftover while it is open; close it only after the file has
    // taken its name or been removed. partial gets its whole path; the file
    // is empty and private (0600). -1 and *err (an errno) on failure.
    // With noted, the file is noted (temporaries.h) until noted forgets it:
    // keep it for as long as the file may lie under its partial or bound
    // name.
    static int createPartialFile(const QByteArray &target, QByteArray *partial, int *err,
                                 temporaries::Noted *noted = nullptr);
    // Gives the complete partial file at partial (relative to the folder
    // dir, or a path with AT_FDCWD) the name target in the same folder,
    // never replacing anything; partial follows the file where it was
    // renamed on the way (its name while it is bound to target). 0 or an
    // errno (EEXIST: the name is taken).
    static int placePartialFile(int dir, QByteArray &partial, const char *target);
    // Whether a file name (no folder) is a partial file's name as
    // partialNameBeside makes them, check digits included.
    static bool isPartialName(const char *name);
    // Called once a partial file is made and before it is noted; for the
    // tests that stop a run there. Any thread.
    static void setMadeHookForTesting(std::function<void()> hook);
    // Removes the partial files in folder that notes of copies of instances
    // that are gone name (temporaries.h: name, device, inode and owner)
    // and that no running copy holds; a complete one under its bound name
    // (boundName) is never removed: it is renamed over the empty
    // placeholder its copy left at its final name, or put there when the
    // name is free, or left alone. A file no note names stays, whatever its
    // name looks like. Reads no folder listing. The number removed or put
    // in place.
    static int removeLeftovers(const QByteArray &folder);
    // Everything copies that died left in folder, before a copy writes
    // there, as their notes name it: their partial files (removeLeftovers),
    // the staging folders of copies out of archives, and the folders a
    // replacement moved aside (put back, or removed once replaced). How
    // many notes were handled.
    static int clearLeftoversIn(const QByteArray &folder);
    // Installs the clean-up of the partial files that copies of instances
    // that died noted (temporaries.h): their folders' leftovers go, and a
    // complete file takes its name. The application's composition calls it.
    static void installCleaner();

    // The largest file the target's folder keeps (dstDir, or the folder of
    // the path dst with AT_FDCWD), when a file of size bytes is larger
    // than that; 0 when it fits or the file system sets no limit known here.
    // Every copy onto a local folder asks before it makes anything there.
    static quint64 sizeLimitExceeded(quint64 size, int dstDir, const QByteArray &dst);

    // Recreates a symbolic link, FIFO or device node (st: the source's lstat)
    // at dst, with its times. A target that cannot hold such an item is
    // stage Unsupported, and a regular file that the refused call left at
    // the name it found free is removed.
    static Status copySpecial(const QByteArray &src, const QByteArray &dst, const struct stat &st);

    // Folder metadata: times always; mode when setMode (a folder the copy
    // created); extended attributes when xattrs, those the target refused
    // logged and added to refused when given. Never follows a link at dst.
    static Status copyFolderAttributes(const QByteArray &src, const struct stat &st, const QByteArray &dst,
                                       bool setMode, bool xattrs, std::vector<xattrs::Refused> *refused = nullptr);
    // Logs the attributes of item that its copy's target refused.
    static void logRefused(const QByteArray &item, const std::vector<xattrs::Refused> &refused);

    // Removes a file, link or whole folder tree without ever following a
    // symbolic link (the tree is walked by descriptors). 0 or an errno.
    static int removeTree(const QByteArray &path);

    // The stored mode bits a new file gets from the process umask.
    static mode_t umaskValue();
};

} // namespace pf
