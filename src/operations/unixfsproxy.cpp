#include "unixfsproxy.h"

#include "base/mainthread.h"
#include "base/heldfolder.h"
#include "panels/ksfilesystemprotocol.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

int UnixFSProxy::renameLocal(const QByteArray &from, const QByteArray &to, bool mayReplace, int folderFd)
{
    if (from.isEmpty() || to.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    if (from == to)
        return 0;
    const int dir = folderFd >= 0 ? folderFd : AT_FDCWD;
    const char *fromName = folderFd >= 0 ? from.constData() + from.lastIndexOf('/') + 1 : from.constData();
    const char *toName = folderFd >= 0 ? to.constData() + to.lastIndexOf('/') + 1 : to.constData();
    if (::renameat2(dir, fromName, dir, toName, RENAME_NOREPLACE) == 0)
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

namespace {

// The local agent of one run: the folder of the last rename stays open.
class LocalRunAgent final : public RenameAgent {
public:
    int rename(const QByteArray &from, const QByteArray &to) override
    {
        const qsizetype slash = from.lastIndexOf('/');
        int fd = -1;
        // Only within one folder, and never for "." or "..", which a name
        // in a folder would resolve differently from the whole path.
        if (slash > 0 && to.size() > slash && to.at(slash) == '/' && to.lastIndexOf('/') == slash
            && std::memcmp(from.constData(), to.constData(), size_t(slash)) == 0 && plainName(from, slash)
            && plainName(to, slash))
            fd = m_folder.open(from.left(slash));
        return UnixFSProxy::renameLocal(from, to, false, fd) == 0 ? 0 : -1;
    }

private:
    static bool plainName(const QByteArray &path, qsizetype slash)
    {
        const QByteArray name = QByteArray::fromRawData(path.constData() + slash + 1, path.size() - slash - 1);
        return !name.isEmpty() && name != "." && name != "..";
    }
    posix::HeldFolder m_folder;
};

} // namespace

std::unique_ptr<RenameAgent> UnixFSProxy::forRun()
{
    return std::make_unique<LocalRunAgent>();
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
    QString why;
    runOnMainAndWait([&] {
        ok = m_fs->renamePath(QString::fromUtf8(from), QString::fromUtf8(to));
        if (!ok)
            why = m_fs->lastError().trimmed();
    });
    std::lock_guard lock(m_mutex);
    m_failure = why;
    return ok ? 0 : -1;
}

QString FileSystemRenameAgent::failureText() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

} // namespace pf
