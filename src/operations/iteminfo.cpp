/*
 * Reads and changes what an item's info panel works with: its status, mode, immutable flag, name,
 * owner, group, size and a short text preview. InfoItem pins one item by an open descriptor, so
 * its methods keep acting on that item after a rename or move; the free functions take a path and
 * act on whatever is there now. Ownership changes are tried directly first and go through an
 * administrator command only after a permission refusal. The recursive mode change builds on them:
 * it takes ownership, walks the tree setting modes, then hands ownership over last. The only
 * shared state is the replaceable runner for the administrator command.
 */
#include "iteminfo.h"

#include "base/editedname.h"
#include "base/paths.h"
#include "base/posix.h"
#include "panels/extensions.h"
#include "treewalk_p.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn below, so the spawned command runs with this process's environment.
extern char **environ;

Q_LOGGING_CATEGORY(lcInfo, "pf.ops.info")

namespace pf {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Rename", text); }

// Whole milliseconds; the rest is cut off. 5 s and 1500000 ns give 5 * 1000 + 1 = 5001.
QDateTime fromStatx(const struct statx_timestamp &t)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

} // namespace

// ---- InfoItem -----------------------------------------------------------------

bool InfoItem::Status::isFolder() const { return S_ISDIR(mode); }
bool InfoItem::Status::isLink() const { return S_ISLNK(mode); }

// O_PATH needs no read permission on the item and, with O_NOFOLLOW, pins a link itself instead of
// its target. Such a descriptor cannot be read or given to the flag ioctls, which is why other
// methods reopen the item through procPath().
Result<InfoItem> InfoItem::open(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errnoError(errno, QString::fromLocal8Bit(path));
    return InfoItem(fd);
}

// The source is left with -1, so exactly one object closes the descriptor.
InfoItem::InfoItem(InfoItem &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

InfoItem &InfoItem::operator=(InfoItem &&other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its dead number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

InfoItem::~InfoItem()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Opening or chmod-ing this path follows the kernel's entry to the pinned item itself, whatever
// its name is now. It means something only in this process and while m_fd is open.
QByteArray InfoItem::procPath() const { return "/proc/self/fd/" + QByteArray::number(m_fd); }

Result<InfoItem::Status> InfoItem::status() const
{
    struct statx sx;
    if (m_fd < 0)
        return makeError(EBADF, tr("Item is not available anymore"));
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so no name is looked up
    // and a rename cannot misdirect the answer.
    if (::statx(m_fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return errnoError(errno, QString());
    if (sx.stx_nlink == 0) // deleted: the descriptor is the last thing holding it
        return makeError(ENOENT, tr("Item is not available anymore"));
    Status s;
    s.mode = sx.stx_mode;
    s.uid = sx.stx_uid;
    s.gid = sx.stx_gid;
    s.size = sx.stx_size;
    s.modified = fromStatx(sx.stx_mtime);
    // Not every file system records a creation time. The mask tells whether it was filled in;
    // otherwise created keeps its initial value.
    if (sx.stx_mask & STATX_BTIME)
        s.created = fromStatx(sx.stx_btime);
    return s;
}

std::optional<QByteArray> InfoItem::currentPath() const
{
    // Called for its deleted check: for a deleted item the link text read below would be the old
    // path with " (deleted)" appended.
    const auto st = status();
    if (!st)
        return std::nullopt;
    QByteArray buf(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(procPath().constData(), buf.data(), size_t(buf.size()));
    // readlink adds no terminator and cuts silently, so a result that fills all 4096 bytes may be
    // incomplete and is refused.
    if (n <= 0 || n >= buf.size())
        return std::nullopt;
    buf.truncate(n);
    if (!buf.startsWith('/'))
        return std::nullopt; // not reachable by a path from here
    // The kernel's path may be stale or not ours to trust: it must lead to
    // this very item.
    struct stat a, b;
    // Device and inode together identify an item. If another one has taken the name since, the
    // numbers differ and no path is returned.
    if (::lstat(buf.constData(), &a) != 0 || ::fstat(m_fd, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        return std::nullopt;
    return buf;
}

// Only the nine permission bits are passed on: 04755 is applied as 0755, so set-user-ID,
// set-group-ID and sticky bits given here are dropped.
Result<void> InfoItem::setMode(mode_t nineBits) const
{
    const auto st = status();
    if (!st)
        return st.error();
    if (st.value().isLink()) // Linux keeps no mode on a link; chmod would reach its target
        return makeError(EOPNOTSUPP, QString());
    // chmod through the descriptor's own entry: it is this item, wherever it is now.
    if (::chmod(procPath().constData(), nineBits & 0777) != 0)
        return errnoError(errno, QString());
    return success();
}

namespace {
// A descriptor the flag ioctls accept; only files and folders have the flag.
int openForFlags(const QByteArray &proc, const InfoItem::Status &st)
{
    // Decided before opening, since merely opening a device or a pipe can have effects. errno is
    // set by hand so that callers treat this like a failed open.
    if (!S_ISREG(st.mode) && !S_ISDIR(st.mode)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(proc.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
} // namespace

// Needs read permission on the item, as the flags are read from a real open. A file system without
// such flags yields an error, not false.
Result<bool> InfoItem::isLocked() const
{
    const auto st = status();
    if (!st)
        return st.error();
    const int fd = openForFlags(procPath(), st.value());
    if (fd < 0)
        return errnoError(errno, QString());
    int flags = 0;
    const int r = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (r != 0)
        return errnoError(err, QString());
    return (flags & FS_IMMUTABLE_FL) != 0;
}

// Reads the flags, changes the one bit and writes all of them back, so the item's other flags
// survive. Linux lets only a process with the CAP_LINUX_IMMUTABLE capability change this bit;
// others get the error back.
Result<void> InfoItem::setLocked(bool locked) const
{
    const auto st = status();
    if (!st)
        return st.error();
    const int fd = openForFlags(procPath(), st.value());
    if (fd < 0)
        return errnoError(errno, QString());
    int flags = 0;
    int r = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    if (r == 0) {
        flags = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        r = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    const int err = errno;
    ::close(fd);
    if (r != 0)
        return errnoError(err, QString());
    return success();
}

// ---- Renaming -------------------------------------------------------------------

QByteArray siblingPath(const QByteArray &path, const QByteArray &name)
{
    // Trailing slashes go first, or the last slash would be the end of the path: "/home/a/" with
    // "b" becomes "/home/a", then "/home", then "/home/b". For "/a" the slash is at 0, so the
    // folder is "/" and the result "/b".
    QByteArray folder = path;
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    const qsizetype slash = folder.lastIndexOf('/');
    folder = slash <= 0 ? QByteArray("/") : folder.left(slash);
    return folder == "/" ? "/" + name : folder + '/' + name;
}

Result<QByteArray> renameItem(const QByteArray &oldPath, const QString &newName)
{
    // The field showed the name's display text: bytes that are not UTF-8
    // and were left as they were stay those bytes.
    const QByteArray name = fileNames::bytesOfEditedText(paths::lastComponent(oldPath), newName);
    // A slash would move the item to another folder, and a NUL would cut the name short in the
    // system call.
    if (name.isEmpty() || name.contains('/') || name.contains('\0') || name == "." || name == "..")
        return makeError(EINVAL, renameErrorText(EINVAL, false));
    const QByteArray to = siblingPath(oldPath, name);
    // An unchanged name is a success. Passed on, the no-replace rename would find the item itself
    // in the way.
    if (to == oldPath)
        return to;
    if (const auto r = posix::renameNoReplace(oldPath, to); !r)
        return makeError(r.error().code, renameErrorText(r.error().code, false));
    return to;
}

// Maps an errno to the text the user sees. For a link the code is ignored and the general text is
// used.
QString renameErrorText(int code, bool isLink)
{
    if (isLink)
        return tr("Couldn't change this item.");
    switch (code) {
    case EACCES:
    case EPERM:
    case EROFS:
        return tr("Can't rename. Permission denied.");
    case EBUSY:
    case ETXTBSY:
        return tr("Can't rename. File already open for writing.");
    case EEXIST:
    case ENOTEMPTY:
        return tr("Can't rename. Such item already exists.");
    case EINVAL:
    case ENAMETOOLONG:
    case EILSEQ:
        return tr("Invalid name. Choose another one.");
    default:
        return tr("Couldn't change this item.");
    }
}

// ---- Label menu ----------------------------------------------------------------------

int labelMenuIndex(int value)
{
    // Values pair up, so the lower one does not survive a round trip: 14 gives index 2, and
    // labelValueAt(2) gives 15. Index 1 is never returned here.
    switch (value) {
    case 14: case 15: return 2;
    case 12: case 13: return 3;
    case 10: case 11: return 4;
    case 8: case 9: return 5;
    case 6: case 7: return 6;
    case 4: case 5: return 7;
    case 2: case 3: return 8;
    default: return 0;
    }
}

int labelValueAt(int index)
{
    static constexpr int values[] = {0, -1, 15, 13, 11, 9, 7, 5, 3};
    // -1 answers both index 1 and an index outside the table, so callers cannot tell these apart.
    return index >= 0 && index < int(std::size(values)) ? values[index] : -1;
}

// ---- Owners and groups -----------------------------------------------------------------

QStringList getUsers()
{
    // getpwent walks one position shared by the whole process, so two threads must not list users
    // at once; getGroups() has the same limit with getgrent. Names starting with an underscore are
    // left out.
    QStringList names;
    ::setpwent();
    while (struct passwd *pw = ::getpwent())
        if (pw->pw_name && pw->pw_name[0] != '_')
            names << QString::fromLocal8Bit(pw->pw_name);
    ::endpwent();
    return names;
}

QStringList getGroups()
{
    QStringList names;
    ::setgrent();
    while (struct group *gr = ::getgrent())
        if (gr->gr_name && gr->gr_name[0] != '_')
            names << QString::fromLocal8Bit(gr->gr_name);
    ::endgrent();
    return names;
}

QString userName(uid_t uid)
{
    struct passwd pw, *res = nullptr;
    char buf[4096];
    // A zero return with a null res means no such user, so both are tested. Without an entry the
    // number itself is shown.
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res)
        return QString::fromLocal8Bit(res->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid)
{
    struct group gr, *res = nullptr;
    char buf[8192];
    if (::getgrgid_r(gid, &gr, buf, sizeof buf, &res) == 0 && res)
        return QString::fromLocal8Bit(res->gr_name);
    return QString::number(gid);
}

QString loginName() { return userName(::geteuid()); }

// The name depends on the folder being writable, the rest on the item and its volume. On a
// read-only volume others stays unset, which differs from a set value with everything disabled. A
// link gets neither lock nor modes, a folder gets modes but no lock.
EditingRules editingRules(const EditingFacts &f)
{
    EditingRules r;
    r.nameEnabled = f.folderWritable;
    if (!f.volumeWritable)
        return r;
    EditingRules::Others o;
    if (f.exists && (f.owner == f.login || f.login == QLatin1String("root"))) {
        o.padlock = false;
        o.lockEnabled = !f.isFolder && !f.isLink;
        o.modesEnabled = !f.isLink;
    }
    // Choosing an owner or a group asks for administrator rights when needed.
    o.ownerGroupEnabled = f.exists;
    r.others = o;
    return r;
}

// ---- Privileged ownership changes ------------------------------------------------------

namespace {

// Blocks until the command ends. Answers its exit code, or -1 when it could not be started or
// waited for, or was killed by a signal. argv[0] must be a path, since posix_spawn does not search
// PATH.
int spawnAndWait(const std::vector<QByteArray> &argv)
{
    if (argv.empty())
        return -1;
    std::vector<char *> args;
    // The pointers refer into argv's own buffers, so argv must outlive the spawn.
    for (const QByteArray &a : argv)
        args.push_back(const_cast<char *>(a.constData()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PrivilegedRunner &runnerSlot()
{
    static PrivilegedRunner runner;
    return runner;
}

// An empty name yields -1, which chown takes as "leave unchanged". An unknown name fails the whole
// lookup, before anything has been changed.
bool lookUpIds(const QString &owner, const QString &group, uid_t *uid, gid_t *gid)
{
    *uid = uid_t(-1);
    *gid = gid_t(-1);
    if (!owner.isEmpty()) {
        const QByteArray n = owner.toLocal8Bit();
        struct passwd pw, *res = nullptr;
        char buf[4096];
        if (::getpwnam_r(n.constData(), &pw, buf, sizeof buf, &res) != 0 || !res)
            return false;
        *uid = res->pw_uid;
    }
    if (!group.isEmpty()) {
        const QByteArray n = group.toLocal8Bit();
        struct group gr, *res = nullptr;
        char buf[8192];
        if (::getgrnam_r(n.constData(), &gr, buf, sizeof buf, &res) != 0 || !res)
            return false;
        *gid = res->gr_gid;
    }
    return true;
}

// lchown of the item and, when recursive, of everything below it. Stops at
// the first refusal and answers its errno (0: all done).
int plainChown(const QByteArray &path, uid_t uid, gid_t gid, bool recursive)
{
    if (::lchown(path.constData(), uid, gid) != 0)
        return errno;
    if (!recursive)
        return 0;
    int failure = 0;
    std::atomic<int> stop{0};
    auto one = [&](const WalkRecord &r) {
        // ENOENT means the item vanished during the walk, which is no refusal. Links are changed
        // themselves, not followed.
        if (::fchownat(r.dirFd, r.name, uid, gid, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT) {
            failure = errno;
            stop = 1;
        }
    };
    detail::WalkVisitor v;
    bool top = true;
    v.enterFolder = [&](const WalkRecord &r) {
        if (top) // done above
            top = false;
        else
            one(r);
        return failure == 0;
    };
    v.file = one;
    detail::walkTree(path, &stop, v);
    return failure;
}

} // namespace

void setPrivilegedRunner(PrivilegedRunner runner) { runnerSlot() = std::move(runner); }

// The arguments go to the command as they are, with no shell, so names need no quoting. "--" keeps
// a path starting with "-" from being read as an option. Owner "root" and group "users" give
// "root:users"; a group alone gives ":users".
std::vector<QByteArray> chownArguments(const QString &owner, const QString &group, const QByteArray &path,
                                       bool recursive, bool noDereference)
{
    std::vector<QByteArray> argv{"/usr/bin/pkexec", "/usr/bin/chown"};
    if (recursive)
        argv.emplace_back("-R");
    if (noDereference)
        argv.emplace_back("-h");
    argv.emplace_back("--");
    QByteArray spec = owner.toLocal8Bit();
    if (!group.isEmpty())
        spec += ':' + group.toLocal8Bit();
    argv.push_back(spec);
    argv.push_back(path);
    return argv;
}

Result<void> changeOwnership(const QByteArray &path, const QString &owner, const QString &group, bool recursive)
{
    if (owner.isEmpty() && group.isEmpty())
        return success();
    uid_t uid;
    gid_t gid;
    if (!lookUpIds(owner, group, &uid, &gid))
        return makeError(EINVAL, tr("Couldn't change this item."));
    // A refusal midway leaves the earlier items changed. The administrator command then covers the
    // whole path again, which does no harm, as it sets the same owner and group.
    const int err = plainChown(path, uid, gid, recursive);
    if (err == 0)
        return success();
    if (err != EPERM && err != EACCES)
        return errnoError(err, QString());
    struct stat st;
    const bool isLink = ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    const auto argv = chownArguments(owner, group, path, recursive, isLink);
    const int status = runnerSlot() ? runnerSlot()(argv) : spawnAndWait(argv);
    if (status != 0) {
        // 126: the user dismissed the authentication; 127: not authorised
        // or no authentication agent.
        qCInfo(lcInfo) << "privileged chown ended with" << status;
        return makeError(EPERM, tr("Couldn't change this item."));
    }
    return success();
}

// ---- Applying to enclosed items -----------------------------------------------------------

bool applyToEnclosed(const QByteArray &path, mode_t nineBits, const QString &owner, const QString &group,
                     const std::atomic<int> *cancel)
{
    const mode_t mode = nineBits & 0777;
    // Root passes the permission checks anyway, so for it neither taking ownership nor widening
    // folders is needed.
    const bool root = ::geteuid() == 0;
    // Without ownership the modes cannot be written.
    if (!root && !changeOwnership(path, loginName(), QString(), true))
        qCInfo(lcInfo) << "could not take ownership of" << path;

    struct Opened {
        QByteArray path;
        mode_t before;
    };
    std::vector<Opened> opened; // folders given u+rwx and not yet their final mode
    std::vector<bool> widened;  // per open folder on the walk's stack
    detail::WalkVisitor v;
    v.enterFolder = [&](const WalkRecord &r) {
        struct stat st;
        bool widen = false;
        // A folder without u+rwx could not be listed or its entries changed. One with 0500 becomes
        // 0700 for the walk and gets its final mode on leaving; setting that mode on entry could
        // lock the walk out.
        if (!root && ::fstatat(r.dirFd, r.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && (st.st_mode & 0700) != 0700) {
            widen = ::fchmodat(r.dirFd, r.name, (st.st_mode & 07777) | 0700, 0) == 0;
            if (widen)
                opened.push_back({r.path(), mode_t(st.st_mode & 07777)});
        }
        widened.push_back(widen);
        return true;
    };
    v.leaveFolder = [&](const WalkRecord &r) {
        ::fchmodat(r.dirFd, r.name, mode, 0);
        // Folders are left in the reverse order of entering, so the last elements of both stacks
        // belong to this folder.
        if (widened.back())
            opened.pop_back();
        widened.pop_back();
    };
    v.file = [&](const WalkRecord &r) {
        if (!S_ISLNK(r.mode)) // chmod would change the link's target
            ::fchmodat(r.dirFd, r.name, mode, 0);
    };
    const bool done = detail::walkTree(path, cancel, v);
    if (!done) {
        // Stopped: folders opened for the walk close again, innermost first.
        for (auto it = opened.rbegin(); it != opened.rend(); ++it)
            ::chmod(it->path.constData(), it->before);
        return false;
    }
    // Comes last: once the item belongs to someone else, its modes could no longer be set. A
    // failure is only logged, so true means the walk was completed.
    if (!changeOwnership(path, owner, group, true))
        qCInfo(lcInfo) << "could not give back the owner and group of" << path;
    return true;
}

// ---- Size and preview ------------------------------------------------------------------------

quint64 calculateSizeForPath(const QByteArray &path, const std::atomic<int> *cancel)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return quint64(st.st_size);
    quint64 total = 0;
    detail::WalkVisitor v;
    v.file = [&total](const WalkRecord &r) { total += r.FileSize; };
    // The walk's result is not checked: after a cancel the sum so far is returned, and the caller
    // has to look at its own flag. Folders add nothing of their own.
    detail::walkTree(path, cancel, v);
    return total;
}

QString sizeText(quint64 size)
{
    return tr("%1 (%2 bytes)").arg(convertedSize(double(size)), formattedSize(size));
}

bool isTextPreviewExtension(const QString &extension)
{
    static const QStringList table{QStringLiteral("c"),   QStringLiteral("cp"), QStringLiteral("h"),
                                   QStringLiteral("m"),   QStringLiteral("cpp"), QStringLiteral("r"),
                                   QStringLiteral("txt")};
    // Case matters: "txt" matches, "TXT" does not.
    return table.contains(extension, Qt::CaseSensitive);
}

QString textPreview(const QByteArray &path)
{
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer. The type is then
    // checked on the open descriptor, so it is that of the very item read.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    QByteArray bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(256);
        ssize_t n;
        do
            n = ::read(fd, bytes.data(), 256);
        while (n < 0 && errno == EINTR);
        bytes.resize(n > 0 ? n : 0);
    }
    ::close(fd);
    // One byte above 127 in the first 256 empties the preview, so UTF-8 text with an accented
    // letter there shows nothing. What remains is ASCII, which Latin-1 converts unchanged.
    for (char c : std::as_const(bytes))
        if (static_cast<unsigned char>(c) > 127)
            return QString();
    return QString::fromLatin1(bytes);
}

} // namespace pf
