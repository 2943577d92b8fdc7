/*
 * Walks a folder tree depth first and hands its items to callbacks; the iterators differ only in
 * which callback they fill. Below the start, items are examined and opened relative to their
 * parent's descriptor. One descriptor stays open per level, and a record borrows that level's
 * descriptor, name and path, so it must not be kept after the callback. All levels of one walk
 * share the ancestor stack and the cancel state.
 */
#include "kspathiterator.h"
#include "base/paths.h"
#include "base/posix.h"
#include "ksfolderiterator.h"
#include "treewalk_p.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pf {

QByteArray WalkRecord::path() const
{
    return parentPath ? paths::join(*parentPath, QByteArray(name)) : QByteArray(name);
}

namespace detail {

namespace {

struct Walker {
    const std::atomic<int> *cancel;
    const WalkVisitor &visitor;
    std::vector<std::pair<dev_t, ino_t>> ancestors;
    bool cancelled = false;

    bool stop()
    {
        // Once seen, the stop is remembered, so the outer levels unwind too even if the flag is
        // cleared again.
        if (!cancelled && cancel && cancel->load(std::memory_order_relaxed) != 0)
            cancelled = true;
        return cancelled;
    }

    // The folder open on fd, reached as path; its (dev, ino) is on the stack.
    void children(int fd, const QByteArray &path)
    {
        // On success the stream owns fd and closedir() closes it; only a failure leaves it to be
        // closed here.
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        // Listing first, then the walk: the folder is read once, in listing order.
        const std::vector<std::string> names = posix::readEntryNames(dir);
        const int dfd = ::dirfd(dir);
        for (const std::string &n : names) {
            if (stop())
                break;
            struct stat st;
            if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // vanished meanwhile
            WalkRecord r;
            r.mode = st.st_mode;
            r.device = st.st_dev;
            r.inode = st.st_ino;
            r.dirFd = dfd;
            r.name = n.c_str();
            r.parentPath = &path;
            if (S_ISDIR(st.st_mode))
                folder(r, st);
            else {
                r.FileSize = quint64(st.st_size);
                if (visitor.file)
                    visitor.file(r);
            }
        }
        ::closedir(dir);
    }

    void folder(const WalkRecord &r, const struct stat &st)
    {
        // Only folders on the current branch count: if /a/b is /a mounted again, b is passed over
        // without any callback, while one folder mounted at two sibling places is walked twice.
        for (const auto &a : ancestors)
            if (a.first == st.st_dev && a.second == st.st_ino)
                return; // the same folder again further down: a mount loop
        if (visitor.enterFolder && !visitor.enterFolder(r))
            return;
        // Opened after enterFolder, so that callback can still change the mode first. O_NOFOLLOW
        // makes the open fail if a link has replaced the folder since it was examined.
        int fd = ::openat(r.dirFd, r.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ancestors.emplace_back(st.st_dev, st.st_ino);
            children(fd, r.path());
            ancestors.pop_back();
        }
        // Also runs for a folder that could not be opened, but not for those being unwound after a
        // stop.
        if (visitor.leaveFolder && !cancelled)
            visitor.leaveFolder(r);
    }
};

} // namespace

// False only when a stop was noticed before some child; a missing start counts as a finished walk.
bool walkTree(const QByteArray &path, const std::atomic<int> *cancel, const WalkVisitor &visitor)
{
    Walker w{cancel, visitor, {}};
    struct stat st;
    if (::fstatat(AT_FDCWD, path.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    static const QByteArray none;
    WalkRecord r;
    r.mode = st.st_mode;
    r.device = st.st_dev;
    r.inode = st.st_ino;
    r.dirFd = AT_FDCWD;
    r.name = path.constData();
    r.parentPath = &none;
    if (S_ISDIR(st.st_mode))
        w.folder(r, st);
    else {
        r.FileSize = quint64(st.st_size);
        if (visitor.file)
            visitor.file(r);
    }
    return !w.cancelled;
}

} // namespace detail

void KSPathIterator::iteratePath(const QByteArray &path, const std::atomic<int> *cancel)
{
    detail::WalkVisitor v;
    v.file = [this](const WalkRecord &r) { report(r); };
    detail::walkTree(path, cancel, v);
}

// For /a holding folder b, foldersFirst reports /a then /a/b, otherwise /a/b then /a. The walk's
// result is dropped, so callers must check their own flag.
void KSFolderIterator::walk(const QByteArray &path, const std::atomic<int> *cancel, bool foldersFirst)
{
    detail::WalkVisitor v;
    if (foldersFirst)
        v.enterFolder = [this](const WalkRecord &r) {
            report(r);
            return true;
        };
    else
        v.leaveFolder = [this](const WalkRecord &r) { report(r); };
    detail::walkTree(path, cancel, v);
}

void KSFolderIterator::iteratePath(const QByteArray &path, const std::atomic<int> *cancel)
{
    walk(path, cancel, true);
}

void KSFolderIterator::deiteratePath(const QByteArray &path, const std::atomic<int> *cancel)
{
    walk(path, cancel, false);
}

} // namespace pf
