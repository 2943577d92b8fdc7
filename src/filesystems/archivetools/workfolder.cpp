#include "workfolder.h"

#include "base/posix.h"
#include "toolrun.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

constexpr char kPrefix[] = ".paneflux-";
constexpr char kSuffix[] = ".work";
constexpr char kMarkName[] = ".paneflux-owner";
// Beyond this depth a tree is left as it is (each level holds a descriptor).
constexpr int kMaxDepth = 1000;

// The mark's text: ours, from this machine (a folder on a shared file
// system may belong to a run on another machine, whose lock we cannot see).
// The machine is named by a hash of its id made for this use alone, so the
// file says nothing about the machine that a user's folder would carry.
QByteArray markText()
{
    static const QByteArray text = [] {
        QByteArray id;
        for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QFile f(QString::fromLatin1(path));
            if (f.open(QIODevice::ReadOnly))
                id = f.read(256).trimmed();
            if (!id.isEmpty())
                break;
        }
        if (id.isEmpty()) {
            char host[256] = {};
            ::gethostname(host, sizeof host - 1);
            id = host;
        }
        const QByteArray machine =
            QCryptographicHash::hash("Paneflux work folder mark\n" + id, QCryptographicHash::Sha256).toHex().left(32);
        return QByteArray("Paneflux work folder\nmachine ") + machine + '\n';
    }();
    return text;
}

// The mark earlier versions wrote, which named the host: their leftovers
// are still found.
QByteArray olderMarkText()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QByteArray("Paneflux work folder\nhost ") + host + '\n';
}

bool removeTree(int dirFd, const char *name, int depth)
{
    if (::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    if (depth >= kMaxDepth)
        return false;
    const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0)
        return false;
    // A tool may have made a folder without write permission (as an
    // archive stored it): it is ours to empty.
    ::fchmod(sub, 0700);
    DIR *dir = ::fdopendir(sub);
    if (!dir) {
        ::close(sub);
        return false;
    }
    bool ok = true;
    for (const std::string &n : posix::readEntryNames(dir))
        ok = removeTree(::dirfd(dir), n.c_str(), depth + 1) && ok;
    ::closedir(dir);
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && ok;
}

// Moves everything in folder `from` into the new, empty folder `to`, item
// by item, folders made anew. 0 or the errno value.
int moveContents(int from, int to, int depth)
{
    if (depth >= kMaxDepth)
        return ELOOP;
    const int dup = ::fcntl(from, F_DUPFD_CLOEXEC, 0);
    DIR *dir = dup >= 0 ? ::fdopendir(dup) : nullptr;
    if (!dir) {
        const int err = errno;
        if (dup >= 0)
            ::close(dup);
        return err;
    }
    const std::vector<std::string> names = posix::readEntryNames(dir);
    ::closedir(dir);
    for (const std::string &n : names) {
        struct stat st {};
        if (::fstatat(from, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (!S_ISDIR(st.st_mode)) {
            if (::renameat(from, n.c_str(), to, n.c_str()) != 0)
                return errno;
            continue;
        }
        if (::mkdirat(to, n.c_str(), st.st_mode & 07777) != 0)
            return errno;
        Fd a(::openat(from, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        Fd b(::openat(to, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!a.valid() || !b.valid())
            return errno;
        if (const int err = moveContents(a.get(), b.get(), depth + 1))
            return err;
    }
    return 0;
}

} // namespace

bool removeTreeAt(int dirFd, const char *name)
{
    return removeTree(dirFd, name, 0);
}

bool WorkFolder::hasWorkName(const char *name)
{
    const size_t len = std::strlen(name);
    const size_t fixed = sizeof kPrefix - 1 + sizeof kSuffix - 1;
    if (len <= fixed || len > fixed + 13 || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0
        || std::strcmp(name + len - (sizeof kSuffix - 1), kSuffix) != 0)
        return false;
    for (size_t i = sizeof kPrefix - 1; i < len - (sizeof kSuffix - 1); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

std::unique_ptr<WorkFolder> WorkFolder::create(int dirFd)
{
    std::unique_ptr<WorkFolder> w(new WorkFolder);
    w->m_dirFd = dirFd;
    for (int tries = 0;; ++tries) {
        w->m_name = kPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + kSuffix;
        if (::mkdirat(dirFd, w->m_name.constData(), 0700) == 0)
            break;
        if (errno != EEXIST || tries > 100) {
            w->m_name.clear();
            return nullptr;
        }
    }
    const auto fail = [&w] {
        const int err = errno;
        w.reset(); // removes what was made
        errno = err;
        return nullptr;
    };
    w->m_fd = ::openat(dirFd, w->m_name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (w->m_fd < 0)
        return fail();
    // Locked before it holds the text: a folder being set up is never
    // taken for a leftover.
    w->m_markFd = ::openat(w->m_fd, kMarkName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (w->m_markFd < 0)
        return fail();
    // Where the file system has no locks the folder is never taken for a
    // leftover (no lock can be taken there either).
    if (::flock(w->m_markFd, LOCK_EX | LOCK_NB) != 0)
        qCInfo(lcArchiveTools, "No lock on the work folder's mark: %s", std::strerror(errno));
    const QByteArray text = markText();
    if (!posix::writeAllAt(w->m_markFd, text.constData(), size_t(text.size()), 0))
        return fail();
    return w;
}

WorkFolder::~WorkFolder()
{
    // Closed first: a FUSE file system may refuse to remove an open file,
    // or hide it under another name until it is closed.
    if (m_markFd >= 0)
        ::close(m_markFd);
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_name.isEmpty() && !removeTreeAt(m_dirFd, m_name.constData()))
        qCWarning(lcArchiveTools, "Cannot remove the work folder %s: %s", m_name.constData(), std::strerror(errno));
}

bool WorkFolder::folderRenamesKeepContent()
{
    if (m_renamesKeepContent < 0) {
        // Some FUSE file systems (fusefat) drop what a folder holds when the
        // folder is renamed: tried once on a folder of our own.
        bool kept = false;
        if (::mkdirat(m_fd, "probe-a", 0700) == 0) {
            const int f = ::openat(m_fd, "probe-a/f", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (f >= 0)
                ::close(f);
            // Read as a listing: a lookup may be answered from the
            // kernel's cache, which still knows the old content.
            if (f >= 0 && ::renameat(m_fd, "probe-a", m_fd, "probe-b") == 0) {
                const int b = ::openat(m_fd, "probe-b", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (DIR *dir = b >= 0 ? ::fdopendir(b) : nullptr) {
                    kept = posix::readEntryNames(dir) == std::vector<std::string>{"f"};
                    ::closedir(dir);
                } else if (b >= 0) {
                    ::close(b);
                }
            }
        }
        removeTreeAt(m_fd, "probe-a");
        removeTreeAt(m_fd, "probe-b");
        m_renamesKeepContent = kept ? 1 : 0;
        if (!kept)
            qCInfo(lcArchiveTools, "A folder renamed here loses its content: its items are moved one by one");
    }
    return m_renamesKeepContent == 1;
}

int WorkFolder::moveOut(const QByteArray &inner, const QByteArray &finalName, bool replace)
{
    return moveOut(inner, m_dirFd, finalName, replace);
}

int WorkFolder::moveOut(const QByteArray &inner, int targetDirFd, const QByteArray &finalName, bool replace)
{
    struct stat is {};
    if (!replace && ::fstatat(m_fd, inner.constData(), &is, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(is.st_mode)
        && !folderRenamesKeepContent()) {
        // The final folder is made (never replacing anything) and filled.
        if (::mkdirat(targetDirFd, finalName.constData(), is.st_mode & 07777) != 0)
            return errno;
        Fd from(::openat(m_fd, inner.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        Fd to(::openat(targetDirFd, finalName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!from.valid() || !to.valid())
            return errno;
        return moveContents(from.get(), to.get(), 0);
    }
    if (replace)
        return ::renameat(m_fd, inner.constData(), targetDirFd, finalName.constData()) == 0 ? 0 : errno;
    if (::renameat2(m_fd, inner.constData(), targetDirFd, finalName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // No such flag here (FAT and most FUSE file systems). A folder renamed
    // over an existing item can only replace an empty folder (a file or a
    // folder with anything in it refuses), so a check first is safe.
    struct stat st {}, there {};
    if (::fstatat(m_fd, inner.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (::fstatat(targetDirFd, finalName.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (!S_ISDIR(st.st_mode))
        return EINVAL;
    if (::renameat(m_fd, inner.constData(), targetDirFd, finalName.constData()) == 0)
        return 0;
    return (errno == ENOTEMPTY || errno == ENOTDIR) ? EEXIST : errno;
}

int WorkFolder::removeLeftovers(int dirFd)
{
    const int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
        return 0;
    DIR *dir = ::fdopendir(dup);
    if (!dir) {
        ::close(dup);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(dir)) {
        if (hasWorkName(e->d_name))
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);

    const QByteArray expected = markText();
    const QByteArray older = olderMarkText();
    int removed = 0;
    for (const std::string &name : names) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        Fd work(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!work.valid())
            continue;
        Fd mark(::openat(work.get(), kMarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat ms {};
        if (!mark.valid() || ::fstat(mark.get(), &ms) != 0 || !S_ISREG(ms.st_mode)
            || (ms.st_size != expected.size() && ms.st_size != older.size()))
            continue;
        QByteArray text(qsizetype(ms.st_size), '\0');
        if (::pread(mark.get(), text.data(), size_t(text.size()), 0) != text.size() || (text != expected && text != older))
            continue;
        // A live run holds the lock; it ends with its process. Once it is
        // free the folder is dead for good (nobody else uses its random
        // name), and it is closed before its removal (see the destructor).
        if (::flock(mark.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        mark = Fd();
        work = Fd();
        if (removeTreeAt(dirFd, name.c_str())) {
            ++removed;
            qCInfo(lcArchiveTools, "Removed %s, left by an archiver run that did not end", name.c_str());
        }
    }
    return removed;
}

} // namespace pf
