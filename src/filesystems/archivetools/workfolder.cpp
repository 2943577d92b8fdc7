#include "workfolder.h"

#include "base/posix.h"
#include "base/temporaries.h"
#include "toolrun.h"

#include <QRandomGenerator>

#include <functional>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

constexpr char kPrefix[] = ".paneflux-";
constexpr char kSuffix[] = ".work";
// Written before the items of a folder are moved out one by one: the name
// of the item in the work folder and its final name, NUL between them. A
// run cut short on the way is finished by the next clean-up.
constexpr char kFillingName[] = ".paneflux-filling";

std::function<void()> g_movedHook; // tests: after each item moved one by one
std::function<void()> g_notedHook; // tests: once a work folder is noted
// Beyond this depth a tree is left as it is (each level holds a descriptor).
constexpr int kMaxDepth = 1000;

// Moves everything in folder `from` into the new, empty folder `to`, item
// by item, folders made anew. 0 or the errno value. resume: `to` was made
// by a run cut short; an item whose name is taken there stays behind and
// the rest move on (EEXIST at the end).
int moveContents(int from, int to, int depth, bool resume)
{
    int taken = 0;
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
        // The dates go on the way (the FUSE FAT driver gives a renamed
        // file the time of the rename): set again once it is in place.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (!S_ISDIR(st.st_mode)) {
            // Resumed, the folder may have been the user's for a while (or
            // be one of the user's that took its name before the run made
            // it): what is there is never replaced, and the item stays in
            // the work folder, whose note keeps it for the next try.
            if (resume) {
                if (const int err = posix::renameNoReplaceAt(from, n.c_str(), to, n.c_str())) {
                    if (err != EEXIST)
                        return err;
                    taken = EEXIST;
                    continue;
                }
            } else if (::renameat(from, n.c_str(), to, n.c_str()) != 0) {
                return errno;
            }
            struct stat now {};
            if (::fstatat(to, n.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
                && (now.st_mtim.tv_sec != st.st_mtim.tv_sec || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec))
                ::utimensat(to, n.c_str(), times, AT_SYMLINK_NOFOLLOW);
            if (g_movedHook)
                g_movedHook();
            continue;
        }
        // Made before by a run cut short in it (resume): filled on.
        if (::mkdirat(to, n.c_str(), st.st_mode & 07777) != 0 && !(resume && errno == EEXIST))
            return errno;
        Fd a(::openat(from, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        Fd b(::openat(to, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!a.valid() || !b.valid())
            return errno;
        if (const int err = moveContents(a.get(), b.get(), depth + 1, resume)) {
            if (err != EEXIST)
                return err;
            taken = EEXIST;
        }
        ::futimens(b.get(), times);
    }
    return taken;
}

// Moves what the folder inner in the work folder work holds into the
// folder finalName in dirFd, and gives that folder inner's dates; resume:
// a run cut short began it. 0 or the errno value.
int fill(int work, const char *inner, int dirFd, const char *finalName, bool resume)
{
    struct stat is {};
    if (::fstatat(work, inner, &is, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    Fd from(::openat(work, inner, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Fd to(::openat(dirFd, finalName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from.valid() || !to.valid())
        return errno;
    if (const int err = moveContents(from.get(), to.get(), 0, resume))
        return err;
    const struct timespec times[2] = {is.st_atim, is.st_mtim};
    ::futimens(to.get(), times);
    return 0;
}

// The folder dirFd's whole path, for a note (empty when unknown).
QByteArray pathOf(int dirFd)
{
    char link[64], buf[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
    const ssize_t n = ::readlink(link, buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf || buf[0] != '/')
        return {};
    return QByteArray(buf, n);
}

} // namespace

bool removeTreeAt(int dirFd, const char *name)
{
    return posix::removeTreeAt(dirFd, name);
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
    // Noted with its identity for the next start, should this run die
    // (temporaries.h), before anything goes in: a kill before the note
    // leaves this empty folder, which no note names and nothing removes.
    struct stat st {};
    if (::fstatat(dirFd, w->m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail();
    if (const QByteArray where = pathOf(dirFd); !where.isEmpty())
        w->m_noted = temporaries::note({temporaries::kWork, where, w->m_name, {}, temporaries::identityOf(st)});
    if (g_notedHook)
        g_notedHook();
    w->m_fd = ::openat(dirFd, w->m_name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (w->m_fd < 0)
        return fail();
    return w;
}

WorkFolder::~WorkFolder()
{
    if (!m_name.isEmpty() && !removeNow())
        qCWarning(lcArchiveTools, "Cannot remove the work folder %s: %s", m_name.constData(), std::strerror(errno));
}

bool WorkFolder::removeNow()
{
    // Closed first: a FUSE file system may refuse to remove an open file,
    // or hide it under another name until it is closed.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    const QByteArray name = std::exchange(m_name, QByteArray());
    return name.isEmpty() || removeTreeAt(m_dirFd, name.constData());
}

void WorkFolder::setMovedHookForTesting(std::function<void()> hook) { g_movedHook = std::move(hook); }

void WorkFolder::setNotedHookForTesting(std::function<void()> hook) { g_notedHook = std::move(hook); }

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
        if (targetDirFd == m_dirFd) {
            // What is to be filled is written down first: a run cut short
            // while the folder is half full is finished by the next clean-up,
            // never left looking whole.
            const QByteArray filling = inner + '\0' + finalName;
            Fd note(::openat(m_fd, kFillingName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!note.valid() || !posix::writeAllAt(note.get(), filling.constData(), size_t(filling.size()), 0)
                || ::fsync(note.get()) != 0) {
                const int err = errno;
                note = Fd();
                ::unlinkat(m_fd, kFillingName, 0);
                return err;
            }
            note = Fd();
            if (::mkdirat(m_dirFd, finalName.constData(), is.st_mode & 07777) != 0) {
                const int err = errno;
                ::unlinkat(m_fd, kFillingName, 0);
                return err;
            }
            return fill(m_fd, inner.constData(), m_dirFd, finalName.constData(), false);
        }
        if (::mkdirat(targetDirFd, finalName.constData(), is.st_mode & 07777) != 0)
            return errno;
        return fill(m_fd, inner.constData(), targetDirFd, finalName.constData(), false);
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

namespace {

// Finishes the move a run cut short began (kFillingName in the work folder
// work, named name in dirFd). False when it could not be finished.
bool finishFilling(int work, int dirFd, const char *name)
{
    Fd note(::openat(work, kFillingName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!note.valid())
        return errno == ENOENT;
    char buf[1024];
    const ssize_t n = ::pread(note.get(), buf, sizeof buf, 0);
    const QByteArray text = n > 0 ? QByteArray(buf, n) : QByteArray();
    const qsizetype nul = text.indexOf('\0');
    const QByteArray inner = text.left(nul), finalName = text.mid(nul + 1);
    // Only names, each one component.
    auto isName = [](const QByteArray &s) {
        return !s.isEmpty() && s != "." && s != ".." && !s.contains('/') && !s.contains('\0');
    };
    if (n <= 0 || size_t(n) >= sizeof buf || nul < 0 || !isName(inner) || !isName(finalName))
        return true; // not ours to follow: the folder goes as it is
    struct stat there {};
    if (::fstatat(dirFd, finalName.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(there.st_mode))
        return true; // never made, or no longer there: nothing to finish
    if (const int err = fill(work, inner.constData(), dirFd, finalName.constData(), true)) {
        qCWarning(lcArchiveTools, "Cannot finish filling %s: %s", finalName.constData(), std::strerror(err));
        return false;
    }
    qCInfo(lcArchiveTools, "Finished filling %s, left half full by a run that did not end", finalName.constData());
    return true;
}


// What the clean-ups on this thread removed.
thread_local int t_removed = 0;

// The clean-up of a work folder's note: the very folder it names is filled
// up where its run was moving items out one by one, then removed; another
// item that took its name, or a copy of it the user made, stays, and so
// does one that may be it on a volume mounted again (as the staging
// folders' clean-up leaves it). Again while the very folder is still there:
// the note is what finishes it at the next start.
temporaries::Cleaned removeNoted(const temporaries::Note &n)
{
    Fd dir(::open(n.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return temporaries::Cleaned::Done;
    const char *name = n.name.constData();
    if (temporaries::matchAt(n, dir.get(), name) != temporaries::Match::Exact) {
        qCInfo(lcArchiveTools, "Left %s: not the work folder its note names", name);
        return temporaries::Cleaned::Done;
    }
    {
        Fd work(::openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // One that cannot be filled up stays for the next time.
        if (!work.valid() || !finishFilling(work.get(), dir.get(), name))
            return temporaries::Cleaned::Again;
    }
    // Closed before its removal (see removeNow).
    if (!removeTreeAt(dir.get(), name)) {
        const int err = errno;
        qCWarning(lcArchiveTools, "Cannot remove %s, left by an archiver run that did not end: %s", name,
                  std::strerror(err));
        return temporaries::Cleaned::Again;
    }
    ++t_removed;
    qCInfo(lcArchiveTools, "Removed %s, left by an archiver run that did not end", name);
    return temporaries::Cleaned::Done;
}

} // namespace

void WorkFolder::installCleaner() { temporaries::setCleaner(temporaries::kWork, &removeNoted); }

int WorkFolder::removeLeftovers(int dirFd)
{
    const QByteArray where = pathOf(dirFd);
    if (where.isEmpty())
        return 0;
    installCleaner();
    t_removed = 0;
    temporaries::cleanUpIn(where, {temporaries::kWork});
    return t_removed;
}

} // namespace pf
