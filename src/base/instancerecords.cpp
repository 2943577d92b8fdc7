#include "instancerecords.h"

#include "filenames.h"
#include "paths.h"
#include "posix.h"
#include "privatedir.h"

#include <QCoreApplication>
#include <QList>
#include <QLoggingCategory>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcRecords, "pf.instancerecords")

namespace pf::instancerecords {

namespace {

constexpr char kInstancePrefix[] = "instance-";
// A folder while it is made, before it is locked: no start looks at it
// until it is old.
constexpr char kNewPrefix[] = ".instance-";
constexpr int kNewGraceSeconds = 60;

std::mutex g_mutex;
QByteArray g_own;  // guarded by g_mutex
dev_t g_ownDev = 0;
ino_t g_ownIno = 0;
int g_ownLock = -1; // held open (and locked) while the process runs

QByteArray recordsRoot()
{
    const QByteArray state = stateFolder();
    return state.isEmpty() ? QByteArray() : state + "/instances";
}

} // namespace

bool syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

namespace {

void removeAtEnd()
{
    static std::atomic<bool> added = false;
    if (QCoreApplication::instance() && !added.exchange(true))
        qAddPostRoutine(removeOwn);
}

// Removes the folder at path, whatever is in it; its records are ours.
void removeFolder(const QByteArray &path)
{
    const int parentFd = ::open(paths::parent(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return;
    if (!posix::removeTreeAt(parentFd, paths::lastComponent(path).constData()))
        // Its records were handed on; what stays is no record of a live
        // item, only a folder the next start tries again.
        qCWarning(lcRecords) << "cannot remove the records folder" << path << std::strerror(errno);
    ::close(parentFd);
}

} // namespace

bool makeStateFolders(const QByteArray &path)
{
    for (qsizetype at = path.indexOf('/', 1);; at = path.indexOf('/', at + 1)) {
        const QByteArray part = at < 0 ? path : path.left(at);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (at < 0)
            return true;
    }
}

QByteArray stateFolder()
{
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/'))
            return {};
        state = home + "/.local/state";
    }
    return state + "/paneflux";
}

Result<QByteArray> makeLockedInstanceFolder(const QByteArray &root, const QString &what, int *lockFd,
                                            struct stat *st)
{
    QByteArray made = root + '/' + kNewPrefix + "XXXXXX";
    if (!::mkdtemp(made.data()))
        return errnoError(errno, QStringLiteral("Cannot make %1 in %2").arg(what, fileNames::displayText(root)));
    const int fd = ::open(made.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, st) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        ::rmdir(made.constData());
        return errnoError(err, QStringLiteral("Cannot lock %1 in %2").arg(what, fileNames::displayText(root)));
    }
    // Locked before it takes the name a start looks at.
    const QByteArray named = root + '/' + kInstancePrefix + made.mid(made.size() - 6);
    if (::rename(made.constData(), named.constData()) != 0) {
        const int err = errno;
        ::close(fd);
        ::rmdir(made.constData());
        return errnoError(err, QStringLiteral("Cannot make %1 in %2").arg(what, fileNames::displayText(root)));
    }
    *lockFd = fd;
    return named;
}

Result<QByteArray> ownFolder()
{
    std::lock_guard lock(g_mutex);
    if (!g_own.isEmpty()) {
        struct stat st;
        const bool seen = ::lstat(g_own.constData(), &st) == 0;
        if (seen && S_ISDIR(st.st_mode) && st.st_dev == g_ownDev && st.st_ino == g_ownIno)
            return g_own;
        // Not reachable now (no right to search the way there): it is kept,
        // locked, for when it is again.
        if (!seen && errno != ENOENT && errno != ENOTDIR)
            return errnoError(errno, QStringLiteral("Cannot reach the records folder %1").arg(fileNames::displayText(g_own)));
        // Removed from under us: a new one.
        ::close(g_ownLock);
        g_ownLock = -1;
        g_own.clear();
    }
    const QByteArray root = recordsRoot();
    if (root.isEmpty())
        return makeError(ENOENT, QStringLiteral("There is no state folder to keep records in: HOME is not set"));
    if (!makeStateFolders(root))
        return errnoError(errno, QStringLiteral("Cannot make the records folder %1").arg(fileNames::displayText(root)));
    int fd = -1;
    struct stat st {};
    const Result<QByteArray> made = makeLockedInstanceFolder(root, QStringLiteral("the records folder"), &fd, &st);
    if (!made)
        return made.error();
    const QByteArray named = made.value();
    // Found again after a power cut: its name is on disk before any record
    // in it matters.
    if (!syncFolder(root))
        qCWarning(lcRecords) << "cannot write the records folder's name to disk:" << root << std::strerror(errno);
    g_own = named;
    g_ownDev = st.st_dev;
    g_ownIno = st.st_ino;
    g_ownLock = fd;
    removeAtEnd();
    return g_own;
}

void forEachGoneIn(const QByteArray &root, const std::function<void(const QByteArray &folder)> &visit,
                   bool unfinishedToo)
{
    std::vector<std::string> names;
    const int rootFd = posix::openFolderWithNames(root, names, O_NOFOLLOW);
    if (rootFd < 0)
        return;
    for (const std::string &name : names) {
        const bool named = name.starts_with(kInstancePrefix);
        const bool unfinished = unfinishedToo && name.starts_with(kNewPrefix);
        if (!named && !unfinished)
            continue;
        const int fd = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        // A running instance holds its folder locked (this one too, through
        // another open of it).
        if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid()
            && (!unfinished || ::time(nullptr) - st.st_mtim.tv_sec > kNewGraceSeconds)
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            visit(root + '/' + name.c_str());
        ::close(fd);
    }
    ::close(rootFd);
}

void forEachGone(const std::function<void(const QByteArray &folder)> &visit, Also also)
{
    const QByteArray root = recordsRoot();
    if (!root.isEmpty())
        forEachGoneIn(root, visit, true);
    if (also == Also::PrivateFolders)
        for (const QByteArray &privateRoot : privateFolderRoots())
            forEachGoneIn(privateRoot, visit, false);
}

void removeGone(const QByteArray &folder)
{
    removeFolder(folder);
}

void removeOwn()
{
    std::lock_guard lock(g_mutex);
    if (g_own.isEmpty())
        return;
    removeFolder(g_own);
    ::close(g_ownLock);
    g_ownLock = -1;
    g_own.clear();
}

} // namespace pf::instancerecords
