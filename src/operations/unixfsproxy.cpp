#include "unixfsproxy.h"

#include "base/mainthread.h"
#include "panels/ksfilesystemprotocol.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The same item under two names that differ only in letter case (a
// case-insensitive volume answers EEXIST for its own item).
bool sameItemOtherCase(const QByteArray &from, const QByteArray &to)
{
    if (folderOf(from) != folderOf(to))
        return false;
    if (QString::compare(QFile::decodeName(nameOf(from)), QFile::decodeName(nameOf(to)), Qt::CaseInsensitive) != 0)
        return false;
    struct stat a, b;
    if (::lstat(from.constData(), &a) != 0 || ::lstat(to.constData(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

UnixFSProxy *UnixFSProxy::sharedInstance()
{
    static UnixFSProxy proxy;
    return &proxy;
}

int UnixFSProxy::renameLocal(const QByteArray &from, const QByteArray &to, bool mayReplace)
{
    if (from.isEmpty() || to.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    if (from == to)
        return 0;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int e = errno;
    if (e == EINVAL || e == ENOSYS || e == ENOTSUP) {
        // A file system without the no-replace flag: look first, then rename.
        struct stat st;
        if (::lstat(to.constData(), &st) == 0) {
            e = EEXIST;
        } else {
            if (::rename(from.constData(), to.constData()) == 0)
                return 0;
            return -1;
        }
    }
    if (e != EEXIST) {
        errno = e;
        return -1;
    }
    if (sameItemOtherCase(from, to) || mayReplace)
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : -1;
    errno = EEXIST;
    return MaskRenameAgent::Exists;
}

int UnixFSProxy::rename(const QByteArray &from, const QByteArray &to)
{
    const int r = renameLocal(from, to, false);
    return r == 0 ? 0 : -1;
}

int UnixFSProxy::renamePath(const QByteArray &from, const QByteArray &to, bool checkExist)
{
    return renameLocal(from, to, !checkExist);
}

FileSystemRenameAgent::FileSystemRenameAgent(std::shared_ptr<KSFileSystemProtocol> fs)
    : m_fs(std::move(fs))
{
}

int FileSystemRenameAgent::rename(const QByteArray &from, const QByteArray &to)
{
    if (!m_fs)
        return -1;
    bool ok = false;
    runOnMainAndWait([&] { ok = m_fs->renamePath(QString::fromUtf8(from), QString::fromUtf8(to)); });
    return ok ? 0 : -1;
}

} // namespace pf
