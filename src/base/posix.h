#pragma once
// Thin POSIX/Linux helpers with Result answers. Paths are their exact
// bytes: no call here takes a path as text.
#include "result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>
#include <dirent.h>
#include <sys/types.h>

namespace pf::posix {

// Writes all of data at offset, retrying short and interrupted writes.
// False with errno set when a write fails (EIO when the file takes nothing).
bool writeAllAt(int fd, const char *data, size_t len, off_t offset);

// renameat2(RENAME_NOREPLACE): never replaces an existing item. Error code
// EEXIST when the new name is taken. A rename that differs only in letter
// case is an ordinary rename on Linux.
// The error code is the errno value.
Result<void> renameNoReplace(const QByteArray &from, const QByteArray &to);
// renameat2(RENAME_NOREPLACE) for names relative to folder descriptors
// (AT_FDCWD: paths); never replaces. 0 or the errno value (EEXIST: the new
// name is taken). No text is built: for loops over many items. Where the
// file system has neither the flag nor hard links (FAT, exFAT, most FUSE
// file systems) the new name is first tried and taken by an exclusively
// made empty folder: a folder is renamed over it only while it is still
// that empty placeholder, and a file takes the name as soon as the
// placeholder is gone again (no empty file that another program could
// write into ever stands under the name); a failed rename removes it.
// A name that differs only in letter case on a file system that folds case
// is taken (EEXIST) there, as with the flag.
int renameNoReplaceAt(int fromDir, const char *from, int toDir, const char *to);
// Its two steps apart, for a caller that marks its file between them:
// the rename that never replaces (the flag, else link and unlink), which
// answers -1 where the file system has neither; and the rename over an
// exclusively made placeholder.
int renameNoReplaceWithoutPlaceholderAt(int fromDir, const char *from, int toDir, const char *to);
int renameOverPlaceholderAt(int fromDir, const char *from, int toDir, const char *to);

// The largest file, in bytes, that the file system holding the folder dirFd
// keeps: FAT's 4 GiB - 1, 2 GiB through the FUSE FAT driver (its writes
// stop there); UINT64_MAX where no limit is known. pathconf's
// _PC_FILESIZEBITS is not asked: the C library answers 32 bits for every
// file system type it does not know (tmpfs and FUSE among them).
quint64 largestFileSize(int dirFd);
// Whether dirFd is a folder on FAT through FUSE (fusefat): its driver
// mangles a folder when files with names longer than one long-name entry
// (13 characters) are renamed in it, so names made there to be renamed
// again are kept short.
bool isFuseFat(int dirFd);

// Extended attributes, not following a final symbolic link. A missing
// attribute is an error with code ENODATA; a file system without user
// attributes gives ENOTSUP.
Result<QByteArray> getXattr(const QByteArray &path, const char *name);
Result<void> setXattr(const QByteArray &path, const char *name, const QByteArray &value);
// Removing an attribute the item does not have succeeds.
Result<void> removeXattr(const QByteArray &path, const char *name);
Result<std::vector<QByteArray>> listXattrs(const QByteArray &path);

// One entry of a folder listing, read with statx on the folder's descriptor
// without following links.
struct DirEntry {
    QByteArray name;         // raw file name bytes
    mode_t mode = 0;
    quint64 size = 0;
    qint64 mtimeSec = 0;
    quint32 mtimeNsec = 0;
    qint64 btimeSec = -1;    // -1 when the file system keeps no birth time
    quint64 inode = 0;
    quint64 device = 0;      // st_dev of the entry (statx dev major/minor)
    quint32 nlink = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    bool statFailed = false; // the entry vanished between readdir and statx

    bool isDir() const;
    bool isLink() const;
    bool isRegular() const;
};

// Lists a folder ("." and ".." left out). Fails when the folder cannot be
// opened or read.
Result<std::vector<DirEntry>> listDirectory(const QByteArray &path);
// The same without keeping the listing: fn gets each entry's raw name and
// its attributes (info.name is left empty), in listing order. For folders
// of 100,000 entries that are turned into something else at once. With
// namesRead, every name is read first; namesRead runs once then, before
// any entry is looked at (a caller can start watching the entries' changes
// meanwhile).
Result<void> scanDirectory(const QByteArray &path, const std::function<void(const char *name, size_t length, const DirEntry &info)> &fn,
                           const std::function<void()> &namesRead = {});
// statx of one path without following a final link.
Result<DirEntry> statPath(const QByteArray &path, bool followLinks = false);

// What tells one item from another beyond its name: device, inode, type
// and birth time. An inode number is given to a new item as soon as the
// old one is deleted, so only the birth time (to the nanosecond) tells a
// renamed item from a new one that took its number; where the file system
// keeps none, two identities never prove the same item.
struct ItemIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    quint32 type = 0;        // the S_IFMT bits of the mode
    qint64 btimeSec = 0;
    quint32 btimeNsec = 0;
    bool btimeKnown = false;

    // The same inode (it may be another item that took its number).
    bool sameInode(const ItemIdentity &o) const { return device == o.device && inode == o.inode; }
    // Provably the same item: inode, type and a known birth time agree.
    bool provablySame(const ItemIdentity &o) const
    {
        return sameInode(o) && type == o.type && btimeKnown && o.btimeKnown && btimeSec == o.btimeSec
            && btimeNsec == o.btimeNsec;
    }
};
// The identity of name in the folder open on dirFd (AT_FDCWD: name is a
// path), without following a final link; nothing when it cannot be read.
std::optional<ItemIdentity> identityAt(int dirFd, const char *name);

// True for the "." and ".." entries a folder listing carries.
inline bool isDotOrDotDot(const char *n)
{
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// Every name an open folder stream gives ("." and ".." left out), read to
// the end before the caller changes the folder: removing or adding entries
// while reading may skip some. The stream stays open.
std::vector<std::string> readEntryNames(DIR *dir);
// The folder at path opened for the *at calls (a descriptor the caller
// closes), with every name in it read as readEntryNames does; -1 and no
// names when it cannot be opened or read. extraFlags join the open's
// (O_NOFOLLOW).
int openFolderWithNames(const QByteArray &path, std::vector<std::string> &names, int extraFlags = 0);
// Every name in the folder open at folderFd, read as readEntryNames does
// through a copy of the descriptor, which stays the caller's. False, and no
// names, when it cannot be read.
bool readNamesAt(int folderFd, std::vector<std::string> &names);

// The target of a symbolic link as stored, path and target as their exact
// bytes.
Result<QByteArray> readLinkBytes(const QByteArray &path);

// What a tree removal did.
struct TreeRemoval {
    bool gone = false;   // the item named is gone (or was not there)
    quint64 removed = 0; // items removed, the one named among them
    quint64 stayed = 0;  // items inside the one named that stayed
    int error = 0;       // the first refusal that kept an item (a folder
                         // that stayed only because something in it did
                         // adds none); ESTALE when the walk stopped
};
// Removes name in the folder dirFd, and everything in it when it is a
// folder, without following links, counting what went and what stayed.
// Any depth, holding one descriptor at a time: the walk goes back up
// through "..", and stops (error ESTALE) where that is no longer the folder
// it came down through (another program moved a folder of the tree away
// meanwhile). A file system mounted inside the tree (or a folder mounted
// over one of its own, as a bind mount does) is not entered: it stays. A
// folder whose names can be read but not reached (no search permission)
// is not entered: all it holds stays.
// openFolders: a folder without read, write or search permission for its
// owner (as an archive stores it) is opened to the owner (0700) to be
// emptied, and gets its mode back when it stays all the same; for the
// program's own files. Without it every mode stays as it is: what a folder
// does not allow stays (a user's delete).
[[nodiscard]] TreeRemoval removeTree(int dirFd, const char *name, bool openFolders);
// A folder the walk is about to open to its owner: its identity, its mode
// before, and its path from the tree's top ("." for the top itself).
struct FolderOpened {
    quint64 device = 0;
    quint64 inode = 0;
    mode_t mode = 0;
    QByteArray path;
    bool opened = false; // false before the change, true once it is made
};
// The same with openFolders, where beforeOpening notes each folder's mode
// before it changes (so that a later start can give it back should the
// program die meanwhile); a folder it answers false for is not opened. It
// is called again (opened set, its answer unused) once the mode changed.
[[nodiscard]] TreeRemoval removeTree(int dirFd, const char *name,
                                     const std::function<bool(const FolderOpened &)> &beforeOpening);
// The same with openFolders, for the program's own files: false, with
// errno set to the first refusal, when anything stayed.
bool removeTreeAt(int dirFd, const char *name);

// Starts program (a path) in a session of its own, not a child of ours,
// with its arguments, working folder and environment as their exact bytes:
// a path whose bytes are not valid text reaches the program unchanged.
// workingDirectory empty: ours. environment: "NAME=value" entries, or
// nothing to pass ours on. An error when the folder cannot be entered or
// the program cannot be run. Any thread.
Result<void> spawnDetached(const QByteArray &program, const QList<QByteArray> &arguments,
                           const QByteArray &workingDirectory = {},
                           const std::optional<QList<QByteArray>> &environment = std::nullopt);

// The process's file mode creation mask, read without changing it
// (umask() itself would change it for a moment for every thread).
mode_t processUmask();

// Whether to, in from's folder, is only another spelling in letter case of
// the same entry as from: a folder that folds letter case finds from's own
// item under it. Two hard links of one file under two spellings in a folder
// that keeps letter case are two entries: to is then a taken name (a rename
// of one onto the other would do nothing at all).
bool isOtherSpellingOfSameEntry(const QByteArray &from, const QByteArray &to);

} // namespace pf::posix
