#include "posix.h"
#include "filenames.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <string>
#include <unistd.h>

namespace pf::posix {

bool writeAllAt(int fd, const char *data, size_t len, off_t offset)
{
    while (len > 0) {
        const ssize_t n = ::pwrite(fd, data, len, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        len -= size_t(n);
        offset += n;
    }
    return true;
}

namespace {

void fillFromStatx(DirEntry &e, const struct statx &sx)
{
    e.mode = sx.stx_mode;
    e.size = sx.stx_size;
    e.mtimeSec = sx.stx_mtime.tv_sec;
    e.mtimeNsec = sx.stx_mtime.tv_nsec;
    e.btimeSec = (sx.stx_mask & STATX_BTIME) ? qint64(sx.stx_btime.tv_sec) : -1;
    e.inode = sx.stx_ino;
    e.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    e.nlink = sx.stx_nlink;
    e.uid = sx.stx_uid;
    e.gid = sx.stx_gid;
}

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO
    | STATX_NLINK | STATX_UID | STATX_GID | STATX_BTIME;

} // namespace

bool DirEntry::isDir() const { return S_ISDIR(mode); }
bool DirEntry::isLink() const { return S_ISLNK(mode); }
bool DirEntry::isRegular() const { return S_ISREG(mode); }

namespace {

bool sameIdentity(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the folder placeholder made at to, and only while the name is
// still that placeholder, empty: whatever took its place meanwhile stays.
void removePlaceholder(int toDir, const char *to, const struct stat &placeholder)
{
    struct stat now;
    if (::fstatat(toDir, to, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameIdentity(now, placeholder) && S_ISDIR(now.st_mode))
        ::unlinkat(toDir, to, AT_REMOVEDIR); // refused unless still empty
}

// For file systems that can neither rename without replacing nor link (FAT,
// exFAT, MTP and most other FUSE file systems): the new name is first taken
// by an empty folder made exclusively, which tries the name itself (the
// FUSE FAT driver loses a file whose rename it refuses, a name FAT cannot
// hold, so the item is never renamed to a name the file system has not
// taken). A folder is renamed over that empty placeholder, never over
// anything else; a failed rename takes the placeholder away again.
// A file cannot be renamed over a folder: its placeholder goes (refused
// when something was put into it meanwhile) just before the rename, and the
// name is looked at once more. A file another program makes there in the
// moment between that look and the rename is still replaced: such file
// systems have no step that gives a file a name only while it is free
// (RENAME_NOREPLACE and RENAME_EXCHANGE answer EINVAL through the FUSE FAT
// driver, links EPERM, a file is not renamed over a folder, and a file held
// open across the rename cannot be read back there once it is replaced). A file placeholder would show an
// empty file under the name, which another program could open and write
// into; the rename would then replace what it wrote (the driver keeps it
// only under a hidden ".fuse_hidden" name until it is closed).
// A folder the file system will not rename over an empty one (FAT through
// FUSE) is refused too: such file systems are not trusted with a folder's
// rename at all (the FUSE FAT driver shows the renamed folder empty, also
// after the next mount), and a move then recreates the folder and moves its
// files.
int renameOverPlaceholder(int fromDir, const char *from, int toDir, const char *to)
{
    struct stat source;
    if (::fstatat(fromDir, from, &source, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const bool folder = S_ISDIR(source.st_mode);
    struct stat placeholder;
    if (::mkdirat(toDir, to, 0700) != 0)
        return errno;
    if (::fstatat(toDir, to, &placeholder, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        ::unlinkat(toDir, to, AT_REMOVEDIR);
        return err;
    }
    if (!folder) {
        if (::unlinkat(toDir, to, AT_REMOVEDIR) != 0)
            return errno == ENOTEMPTY ? EEXIST : errno;
        struct stat now;
        if (::fstatat(toDir, to, &now, AT_SYMLINK_NOFOLLOW) == 0)
            return EEXIST;
    }
    if (::renameat(fromDir, from, toDir, to) == 0)
        return 0;
    const int err = errno;
    if (folder)
        removePlaceholder(toDir, to, placeholder);
    return err;
}

// renameat2(RENAME_NOREPLACE), then link + unlink; the answer, or -1 when
// the file system has neither (the caller's fallback is due).
int renameOrLinkNoReplace(int fromDir, const char *from, int toDir, const char *to)
{
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
    // File systems without RENAME_NOREPLACE: link + unlink keeps the
    // no-replace promise for files (link fails with EEXIST).
    if (::linkat(fromDir, from, toDir, to, 0) == 0) {
        ::unlinkat(fromDir, from, 0);
        return 0;
    }
    const int linkErr = errno;
    // EPERM: no hard links here, or a folder (a folder moved into itself
    // also gives the rename's EINVAL: the placeholder's rename says so too).
    if (linkErr != EPERM && linkErr != EOPNOTSUPP && linkErr != ENOSYS && linkErr != EMLINK)
        return linkErr;
    return -1;
}

} // namespace

int renameNoReplaceAt(int fromDir, const char *from, int toDir, const char *to)
{
    const int err = renameOrLinkNoReplace(fromDir, from, toDir, to);
    return err >= 0 ? err : renameOverPlaceholder(fromDir, from, toDir, to);
}

int renameNoReplaceWithoutPlaceholderAt(int fromDir, const char *from, int toDir, const char *to)
{
    return renameOrLinkNoReplace(fromDir, from, toDir, to);
}

int renameOverPlaceholderAt(int fromDir, const char *from, int toDir, const char *to)
{
    return renameOverPlaceholder(fromDir, from, toDir, to);
}

namespace {

// The file-system type of the mount with device dev ("vfat", "fuse.fusefat"),
// from the mount table.
QByteArray mountType(dev_t dev)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QByteArray want = QByteArray::number(major(dev)) + ':' + QByteArray::number(minor(dev));
    // id parent major:minor root mount-point options [optional...] - type source super-options
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields[2] != want)
            continue;
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        if (dash > 0 && dash + 1 < fields.size())
            return fields[dash + 1];
    }
    return {};
}

} // namespace

quint64 largestFileSize(int dirFd)
{
    constexpr quint64 kNone = ~quint64(0);
    struct statfs fs;
    if (::fstatfs(dirFd, &fs) != 0)
        return kNone;
    if (fs.f_type == MSDOS_SUPER_MAGIC)
        return 0xFFFFFFFFull;
    if (fs.f_type != FUSE_SUPER_MAGIC)
        return kNone;
    struct stat st;
    if (::fstat(dirFd, &st) != 0)
        return kNone;
    QByteArray type = mountType(st.st_dev);
    for (const char *fuse : {"fuse.", "fuseblk."})
        if (type.startsWith(fuse))
            type = type.mid(qsizetype(std::strlen(fuse)));
    if (type == "fusefat")
        return 1ull << 31;
    if (type == "vfat" || type == "msdos" || type == "fat")
        return 0xFFFFFFFFull;
    return kNone;
}

bool isFuseFat(int dirFd)
{
    struct statfs fs;
    if (::fstatfs(dirFd, &fs) != 0 || fs.f_type != FUSE_SUPER_MAGIC)
        return false;
    struct stat st;
    if (::fstat(dirFd, &st) != 0)
        return false;
    // One look at the mount table per file system in a row: a copy asks
    // for every file.
    thread_local dev_t lastDev = 0;
    thread_local bool lastAnswer = false;
    if (st.st_dev == lastDev && lastDev != 0)
        return lastAnswer;
    const QByteArray type = mountType(st.st_dev);
    lastDev = st.st_dev;
    lastAnswer = type == "fuse.fusefat" || type == "fuseblk.fusefat" || type == "fusefat";
    return lastAnswer;
}

Result<void> renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (const int err = renameNoReplaceAt(AT_FDCWD, from.constData(), AT_FDCWD, to.constData()))
        return errnoError(err, QStringLiteral("Cannot rename %1").arg(fileNames::displayText(from)));
    return success();
}

Result<QByteArray> getXattr(const QByteArray &p, const char *name)
{
    const QString path = fileNames::displayText(p);
    QByteArray buf(256, Qt::Uninitialized);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t n = ::lgetxattr(p.constData(), name, buf.data(), size_t(buf.size()));
        if (n >= 0) {
            buf.truncate(int(n));
            return buf;
        }
        if (errno != ERANGE)
            return errnoError(errno, QStringLiteral("Cannot read attribute of %1").arg(path));
        ssize_t need = ::lgetxattr(p.constData(), name, nullptr, 0);
        if (need < 0)
            return errnoError(errno, QStringLiteral("Cannot read attribute of %1").arg(path));
        if (need > 64 * 1024 * 1024)
            return makeError(E2BIG, QStringLiteral("Attribute of %1 is too large").arg(path));
        buf.resize(int(need));
    }
    return makeError(ERANGE, QStringLiteral("Cannot read attribute of %1").arg(path));
}

Result<void> setXattr(const QByteArray &path, const char *name, const QByteArray &value)
{
    if (::lsetxattr(path.constData(), name, value.constData(), size_t(value.size()), 0) == 0)
        return success();
    return errnoError(errno, QStringLiteral("Cannot set attribute of %1").arg(fileNames::displayText(path)));
}

Result<void> removeXattr(const QByteArray &path, const char *name)
{
    if (::lremovexattr(path.constData(), name) == 0 || errno == ENODATA)
        return success();
    return errnoError(errno, QStringLiteral("Cannot remove attribute of %1").arg(fileNames::displayText(path)));
}

Result<std::vector<QByteArray>> listXattrs(const QByteArray &p)
{
    const QString path = fileNames::displayText(p);
    ssize_t need = ::llistxattr(p.constData(), nullptr, 0);
    if (need < 0)
        return errnoError(errno, QStringLiteral("Cannot list attributes of %1").arg(path));
    QByteArray buf(int(need), Qt::Uninitialized);
    ssize_t n = need ? ::llistxattr(p.constData(), buf.data(), size_t(buf.size())) : 0;
    if (n < 0)
        return errnoError(errno, QStringLiteral("Cannot list attributes of %1").arg(path));
    std::vector<QByteArray> names;
    for (const QByteArray &part : buf.left(int(n)).split('\0'))
        if (!part.isEmpty())
            names.push_back(part);
    return names;
}

Result<void> scanDirectory(const QByteArray &p, const std::function<void(const char *, size_t, const DirEntry &)> &fn,
                           const std::function<void()> &namesRead)
{
    const QString path = fileNames::displayText(p);
    int dfd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return errnoError(errno, QStringLiteral("Cannot open %1").arg(path));
    DIR *dir = ::fdopendir(dfd);
    if (!dir) {
        int err = errno;
        ::close(dfd);
        return errnoError(err, QStringLiteral("Cannot open %1").arg(path));
    }
    auto look = [&](const char *n, size_t length) {
        DirEntry e;
        struct statx sx;
        if (::statx(dfd, n, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &sx) == 0)
            fillFromStatx(e, sx);
        else
            e.statFailed = true;
        fn(n, length, e);
    };
    std::string names; // with namesRead: every name, each ending in a NUL
    while (true) {
        errno = 0;
        struct dirent *d = ::readdir(dir);
        if (!d) {
            if (errno != 0) {
                int err = errno;
                ::closedir(dir);
                return errnoError(err, QStringLiteral("Cannot read %1").arg(path));
            }
            break;
        }
        const char *n = d->d_name;
        if (isDotOrDotDot(n))
            continue;
        if (namesRead)
            names.append(n, std::strlen(n) + 1);
        else
            look(n, std::strlen(n));
    }
    if (namesRead) {
        namesRead();
        for (size_t at = 0; at < names.size();) {
            const size_t length = std::strlen(names.data() + at);
            look(names.data() + at, length);
            at += length + 1;
        }
    }
    ::closedir(dir);
    return success();
}

Result<std::vector<DirEntry>> listDirectory(const QByteArray &path)
{
    std::vector<DirEntry> out;
    auto r = scanDirectory(path, [&](const char *name, size_t len, const DirEntry &info) {
        out.push_back(info);
        out.back().name = QByteArray(name, qsizetype(len));
    });
    if (!r)
        return r.error();
    return out;
}

Result<DirEntry> statPath(const QByteArray &p, bool followLinks)
{
    struct statx sx;
    int flags = AT_NO_AUTOMOUNT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(AT_FDCWD, p.constData(), flags, kStatxMask, &sx) != 0)
        return errnoError(errno, QStringLiteral("Cannot read %1").arg(fileNames::displayText(p)));
    DirEntry e;
    int slash = p.lastIndexOf('/');
    e.name = slash >= 0 ? p.mid(slash + 1) : p;
    fillFromStatx(e, sx);
    return e;
}

std::optional<ItemIdentity> identityAt(int dirFd, const char *name)
{
    struct statx sx;
    if (::statx(dirFd, name, AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    ItemIdentity id;
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.inode = sx.stx_ino;
    id.type = sx.stx_mode & S_IFMT;
    id.btimeKnown = (sx.stx_mask & STATX_BTIME) != 0;
    if (id.btimeKnown) {
        id.btimeSec = sx.stx_btime.tv_sec;
        id.btimeNsec = sx.stx_btime.tv_nsec;
    }
    return id;
}

std::vector<std::string> readEntryNames(DIR *dir)
{
    std::vector<std::string> names;
    while (struct dirent *d = ::readdir(dir)) {
        if (!isDotOrDotDot(d->d_name))
            names.emplace_back(d->d_name);
    }
    return names;
}

int openFolderWithNames(const QByteArray &path, std::vector<std::string> &names, int extraFlags)
{
    names.clear();
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    if (dirFd < 0)
        return -1;
    if (!readNamesAt(dirFd, names)) {
        ::close(dirFd);
        return -1;
    }
    return dirFd;
}

bool readNamesAt(int folderFd, std::vector<std::string> &names)
{
    names.clear();
    // The stream reads through a copy: the descriptor stays the caller's.
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return false;
    }
    names = readEntryNames(dir);
    ::closedir(dir);
    return true;
}

namespace {

// One folder on the way down: what it is (checked again when the walk
// comes back up through ".."), its name in the folder above, and the names
// in it still to be removed. Names, not descriptors: a tree of any depth
// costs one descriptor at a time (two while a folder is left).
struct WalkLevel {
    dev_t device = 0;
    ino_t inode = 0;
    quint64 mount = 0;       // the mount's id where the kernel tells it
    bool mountKnown = false;
    std::string name;
    std::vector<std::string> names;
    size_t next = 0;
    mode_t oldMode = 0;      // its mode before the walk opened it to us
    bool modeChanged = false;
    bool searchable = true;  // its names can be acted on
    bool whole = true;       // nothing in it stayed
};

class TreeWalk {
public:
    TreeWalk(int dirFd, bool openFolders, const std::function<bool(const FolderOpened &)> *beforeOpening = nullptr)
        : m_dirFd(dirFd)
        , m_openFolders(openFolders)
        , m_beforeOpening(beforeOpening)
    {
    }
    TreeRemoval run(const char *name);

private:
    // Whether the folder name (in the folder the walk is in; the top when
    // isTop) may be opened to its owner: the caller notes its mode first.
    bool mayOpen(const char *name, bool isTop, quint64 device, quint64 inode, mode_t mode, bool opened = false) const;
    int open(int parentFd, const char *name, bool isTop, WalkLevel &level, int *err);
    bool finish(int parentFd, const WalkLevel &level, int fd, WalkLevel *container);
    void removeUnopened(int parentFd, const char *name, int openErr, WalkLevel *container);
    void refuse(int err, WalkLevel *container);
    void stayed(WalkLevel *container);
    void giveModesBackAbove();

    int m_dirFd;
    bool m_openFolders;
    std::vector<WalkLevel> m_levels;
    TreeRemoval m_r;
    const std::function<bool(const FolderOpened &)> *m_beforeOpening;
};

bool TreeWalk::mayOpen(const char *name, bool isTop, quint64 device, quint64 inode, mode_t mode, bool opened) const
{
    if (!m_beforeOpening || !*m_beforeOpening)
        return true;
    FolderOpened f{device, inode, mode, ".", opened};
    if (!isTop) {
        f.path.clear();
        for (size_t i = 1; i < m_levels.size(); ++i)
            f.path += QByteArray::fromStdString(m_levels[i].name) + '/';
        f.path += name;
    }
    return (*m_beforeOpening)(f);
}

// The mode a folder had before the walk opened it to us, given back
// when it stays. Should that be refused, the folder stays open to its
// owner alone (0700): nothing in it is lost or shown to anyone else.
void giveModeBack(int fd, const WalkLevel &level)
{
    if (level.modeChanged)
        (void)::fchmod(fd, level.oldMode);
}

// An item stayed for err. container: the folder it is in (none for the
// tree's top, which is not counted among what stayed in it).
void TreeWalk::refuse(int err, WalkLevel *container)
{
    if (!m_r.error)
        m_r.error = err ? err : EIO;
    stayed(container);
}

void TreeWalk::stayed(WalkLevel *container)
{
    if (container) {
        ++m_r.stayed;
        container->whole = false;
    }
}

// The folder name in parentFd opened without following a link; -1 with
// *err set when it cannot be opened or read, or it is on another mount
// than the tree's top (a file system mounted inside is not emptied: its
// folder could not be removed anyway, and what it holds is not the
// tree's). With m_openFolders a folder without read, write or search
// permission for its owner is opened to it (0700) and noted so, to get
// its mode back should it stay.
int TreeWalk::open(int parentFd, const char *name, bool isTop, WalkLevel &level, int *err)
{
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int openErr = fd < 0 ? errno : 0;
    if (openErr == EACCES && m_openFolders) {
        // A folder of ours stored without read or search permission: made
        // readable through a descriptor that names the folder itself (no
        // link is followed), then opened.
        const int pathFd = ::openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (pathFd >= 0 && ::fstat(pathFd, &st) == 0) {
            char proc[64];
            ::snprintf(proc, sizeof proc, "/proc/self/fd/%d", pathFd);
            if (mayOpen(name, isTop, quint64(st.st_dev), quint64(st.st_ino), st.st_mode & 07777)
                && ::chmod(proc, 0700) == 0) {
                mayOpen(name, isTop, quint64(st.st_dev), quint64(st.st_ino), st.st_mode & 07777, true);
                fd = ::openat(pathFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd >= 0) {
                    level.oldMode = st.st_mode & 07777;
                    level.modeChanged = true;
                } else {
                    (void)::chmod(proc, st.st_mode & 07777); // as giveModeBack
                }
            }
        }
        if (pathFd >= 0)
            ::close(pathFd);
    }
    if (fd < 0) {
        *err = openErr;
        return -1;
    }
    struct statx sx {};
    unsigned mask = STATX_TYPE | STATX_MODE | STATX_INO;
#ifdef STATX_MNT_ID
    mask |= STATX_MNT_ID;
#endif
    int failed = ::statx(fd, "", AT_EMPTY_PATH, mask, &sx) == 0 ? 0 : errno;
    if (!failed) {
        level.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        level.inode = sx.stx_ino;
#ifdef STATX_MNT_ID
        level.mountKnown = (sx.stx_mask & STATX_MNT_ID) != 0;
        level.mount = sx.stx_mnt_id;
#endif
        if (!isTop) {
            const WalkLevel &top = m_levels.front();
            if (level.device != top.device || (level.mountKnown && top.mountKnown && level.mount != top.mount))
                failed = EXDEV;
        }
    }
    // A folder without write or search permission (as an archive stored
    // it) is emptied all the same where the caller allows it; a refusal
    // shows at the removal.
    if (!failed && m_openFolders && !level.modeChanged && (sx.stx_mode & 0700) != 0700) {
        if (mayOpen(name, isTop, level.device, level.inode, sx.stx_mode & 07777) && ::fchmod(fd, 0700) == 0) {
            mayOpen(name, isTop, level.device, level.inode, sx.stx_mode & 07777, true);
            level.oldMode = sx.stx_mode & 07777;
            level.modeChanged = true;
        }
    }
    if (!failed && !readNamesAt(fd, level.names))
        failed = errno ? errno : EIO;
    if (failed) {
        *err = failed;
        giveModeBack(fd, level);
        ::close(fd);
        return -1;
    }
    // Its names are read; acting on them needs search permission, which
    // reading did not: without it the walk does not go in (it could not
    // come back up through "..").
    const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    level.searchable = up >= 0;
    if (up >= 0)
        ::close(up);
    level.name = name;
    level.next = 0;
    return fd;
}

// Removes name in parentFd, a folder that could not be opened (openErr):
// it goes when it is empty; otherwise it stays for the reason it could not
// be opened.
void TreeWalk::removeUnopened(int parentFd, const char *name, int openErr, WalkLevel *container)
{
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) {
        ++m_r.removed;
        return;
    }
    const int err = errno;
    refuse((err == ENOTEMPTY || err == EEXIST) ? openErr : err, container);
}

// Removes the folder level (open at fd) from parentFd once the walk is
// done with what it holds. A folder that stays because something in it
// stayed is counted, its own refusal is not the reason.
bool TreeWalk::finish(int parentFd, const WalkLevel &level, int fd, WalkLevel *container)
{
    if (::unlinkat(parentFd, level.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
        ++m_r.removed;
        return true;
    }
    const int err = errno;
    giveModeBack(fd, level);
    if (!level.whole && (err == ENOTEMPTY || err == EEXIST))
        stayed(container);
    else
        refuse(err, container);
    return false;
}

// The walk stopped below folders it opened to us: they get their modes
// back, found again from the top by their names and identities (each
// one's mode is given back only once the next is open: its old mode may
// not let the walk through).
void TreeWalk::giveModesBackAbove()
{
    int fd = m_dirFd;
    bool owned = false;
    const WalkLevel *previous = nullptr;
    for (const WalkLevel &level : m_levels) {
        const int sub = ::openat(fd, level.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        const bool same = sub >= 0 && ::fstat(sub, &st) == 0 && st.st_dev == level.device && st.st_ino == level.inode;
        if (previous)
            giveModeBack(fd, *previous);
        if (owned)
            ::close(fd);
        if (!same) {
            if (sub >= 0)
                ::close(sub);
            return; // moved away: out of the walk's reach
        }
        fd = sub;
        owned = true;
        previous = &level;
    }
    if (previous)
        giveModeBack(fd, *previous);
    if (owned)
        ::close(fd);
}

TreeRemoval TreeWalk::run(const char *name)
{
    if (::unlinkat(m_dirFd, name, 0) == 0) {
        m_r.gone = true;
        m_r.removed = 1;
        return m_r;
    }
    if (errno == ENOENT) {
        m_r.gone = true;
        return m_r;
    }
    const int unlinkErr = errno;
    struct stat st {};
    if (::fstatat(m_dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        m_r.gone = errno == ENOENT;
        if (!m_r.gone)
            m_r.error = errno;
        return m_r;
    }
    if (!S_ISDIR(st.st_mode)) {
        m_r.error = unlinkErr;
        return m_r;
    }
    m_levels.emplace_back();
    int openErr = 0;
    int fd = open(m_dirFd, name, true, m_levels.back(), &openErr);
    if (fd < 0) {
        m_levels.clear();
        removeUnopened(m_dirFd, name, openErr, nullptr);
        m_r.gone = m_r.stayed == 0 && m_r.error == 0;
        return m_r;
    }
    for (;;) {
        WalkLevel &level = m_levels.back();
        if (!level.searchable) {
            // The top, and nothing in it can be reached: all of it stays.
            for (size_t i = level.next; i < level.names.size(); ++i)
                refuse(EACCES, &level);
            level.next = level.names.size();
        }
        if (level.next < level.names.size()) {
            const std::string &n = level.names[level.next++];
            if (::unlinkat(fd, n.c_str(), 0) == 0) {
                ++m_r.removed;
                continue;
            }
            const int err = errno;
            if (err == ENOENT)
                continue;
            if (err != EISDIR) {
                // The refusal may be the folder's (no write permission) and
                // the item a folder that can still be emptied.
                struct stat sub {};
                if (::fstatat(fd, n.c_str(), &sub, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT)
                        refuse(errno, &level);
                    continue;
                }
                if (!S_ISDIR(sub.st_mode)) {
                    refuse(err, &level);
                    continue;
                }
            }
            WalkLevel below;
            const int sub = open(fd, n.c_str(), false, below, &openErr);
            if (sub < 0) {
                removeUnopened(fd, n.c_str(), openErr, &level);
                continue;
            }
            if (!below.searchable) {
                // Nothing in it can be reached (the walk could not come
                // back up from it either): all of it stays.
                for (size_t i = 0; i < below.names.size(); ++i)
                    refuse(EACCES, &below);
                finish(fd, below, sub, &level);
                ::close(sub);
                continue;
            }
            ::close(fd);
            fd = sub;
            m_levels.push_back(std::move(below));
            continue;
        }
        // This folder is done.
        if (m_levels.size() == 1) {
            m_r.gone = finish(m_dirFd, level, fd, nullptr);
            ::close(fd);
            m_levels.clear();
            return m_r;
        }
        // Back up to the folder above, which must still be the one the
        // walk came down through (a folder moved away meanwhile would lead
        // elsewhere).
        WalkLevel &above = m_levels[m_levels.size() - 2];
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int upErr = up < 0 ? errno : 0;
        struct stat upSt {};
        if (up < 0 || ::fstat(up, &upSt) != 0 || upSt.st_dev != above.device || upSt.st_ino != above.inode) {
            if (up >= 0)
                ::close(up);
            giveModeBack(fd, level);
            ::close(fd);
            m_levels.pop_back();
            giveModesBackAbove();
            m_levels.clear();
            m_r.error = up < 0 ? upErr : ESTALE;
            return m_r;
        }
        finish(up, level, fd, &above);
        ::close(fd);
        fd = up;
        m_levels.pop_back();
    }
}

} // namespace

TreeRemoval removeTree(int dirFd, const char *name, bool openFolders)
{
    return TreeWalk(dirFd, openFolders).run(name);
}

TreeRemoval removeTree(int dirFd, const char *name, const std::function<bool(const FolderOpened &)> &beforeOpening)
{
    return TreeWalk(dirFd, true, &beforeOpening).run(name);
}

bool removeTreeAt(int dirFd, const char *name)
{
    const TreeRemoval r = removeTree(dirFd, name, true);
    if (!r.gone)
        errno = r.error ? r.error : EIO;
    return r.gone;
}

Result<QByteArray> readLinkBytes(const QByteArray &p)
{
    QByteArray buf(4096, Qt::Uninitialized);
    ssize_t n = ::readlink(p.constData(), buf.data(), size_t(buf.size()));
    if (n < 0)
        return errnoError(errno, QStringLiteral("Cannot read link %1").arg(fileNames::displayText(p)));
    buf.truncate(int(n));
    return buf;
}

Result<void> spawnDetached(const QByteArray &program, const QList<QByteArray> &arguments,
                           const QByteArray &workingDirectory, const std::optional<QList<QByteArray>> &environment)
{
    // Everything the child uses is made before the fork: after it, only
    // calls that are safe in the child of a threaded process.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.constData()));
    for (const QByteArray &a : arguments)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    if (environment) {
        for (const QByteArray &e : *environment)
            envp.push_back(const_cast<char *>(e.constData()));
        envp.push_back(nullptr);
    }
    char *const *env = environment ? envp.data() : environ;
    const char *dir = workingDirectory.isEmpty() ? nullptr : workingDirectory.constData();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errnoError(errno, QStringLiteral("Cannot start the program"));
    const pid_t child = ::fork();
    if (child < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return errnoError(err, QStringLiteral("Cannot start the program"));
    }
    if (child == 0) {
        // The middle child ends at once, so the program is nobody's child
        // to reap; the program tells a failure through the pipe, which its
        // exec closes otherwise.
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild < 0) {
                const int err = errno;
                // The report: a few bytes into a pipe whose reader waits
                // for them go whole; a write that fails means the reader
                // is gone, and nobody is left to tell (here and below).
                (void)!::write(report[1], &err, sizeof err);
            }
            ::_exit(0);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (dir && ::chdir(dir) != 0) {
            const int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::execve(argv[0], argv.data(), env);
        const int err = errno;
        (void)!::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    int err = 0;
    ssize_t n;
    do
        n = ::read(report[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (n == ssize_t(sizeof err))
        return errnoError(err, QStringLiteral("Cannot start the program"));
    return {};
}

mode_t processUmask()
{
    static const mode_t value = [] {
        QFile f(QStringLiteral("/proc/self/status"));
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : f.readAll().split('\n'))
                if (line.startsWith("Umask:"))
                    return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
        }
        return mode_t(022);
    }();
    return value;
}

} // namespace pf::posix

namespace pf::posix {

bool isOtherSpellingOfSameEntry(const QByteArray &from, const QByteArray &to)
{
    const qsizetype slash = from.lastIndexOf('/');
    if (from == to || to.lastIndexOf('/') != slash || from.left(slash + 1) != to.left(slash + 1))
        return false;
    const QByteArray toName = to.mid(slash + 1);
    if (QString::compare(QFile::decodeName(from.mid(slash + 1)), QFile::decodeName(toName), Qt::CaseInsensitive) != 0)
        return false;
    struct stat a, b;
    if (::lstat(from.constData(), &a) != 0 || ::lstat(to.constData(), &b) != 0 || !sameIdentity(a, b))
        return false;
    // One name for the item: only the folder's folding can have found it.
    if (a.st_nlink <= 1 || S_ISDIR(a.st_mode))
        return true;
    // Links: to is another entry when the folder lists it by exactly that
    // name (a folding folder lists the entry by its own spelling only).
    const QByteArray folder = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : from.left(slash);
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    bool listed = false;
    while (const struct dirent *d = ::readdir(dir)) {
        if (toName == d->d_name) {
            listed = true;
            break;
        }
    }
    ::closedir(dir);
    return !listed;
}

} // namespace pf::posix
