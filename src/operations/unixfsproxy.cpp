#include "unixfsproxy.h"

#include "base/filenames.h"
#include "base/filesystempath.h"
#include "base/mainthread.h"
#include "base/heldfolder.h"
#include "base/posix.h"
#include "panels/ksfilesystemprotocol.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {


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
    if (posix::isOtherSpellingOfSameEntry(from, to))
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : -1;
    if (mayReplace) {
        struct stat a, b;
        const bool links = ::lstat(from.constData(), &a) == 0 && ::lstat(to.constData(), &b) == 0
            && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
        if (::rename(from.constData(), to.constData()) != 0)
            return -1;
        // Two links of one file: the rename did nothing, and the old name
        // goes as a replacing rename's would.
        if (links && ::unlink(from.constData()) != 0 && errno != ENOENT)
            return -1;
        return 0;
    }
    errno = EEXIST;
    return MaskRenameAgent::Exists;
}

int UnixFSProxy::exchangeLocal(const QByteArray &a, const QByteArray &b, int folderFd)
{
    if (a.isEmpty() || b.isEmpty() || a == b)
        return -1;
    const int dir = folderFd >= 0 ? folderFd : AT_FDCWD;
    const char *aName = folderFd >= 0 ? a.constData() + a.lastIndexOf('/') + 1 : a.constData();
    const char *bName = folderFd >= 0 ? b.constData() + b.lastIndexOf('/') + 1 : b.constData();
    if (::renameat2(dir, aName, dir, bName, RENAME_EXCHANGE) == 0)
        return 0;
    return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? CannotExchange : -1;
}

int UnixFSProxy::exchange(const QByteArray &a, const QByteArray &b)
{
    return exchangeLocal(a, b);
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
        const int fd = sameFolder(from, to) ? m_folder.open(from.left(from.lastIndexOf('/'))) : -1;
        return UnixFSProxy::renameLocal(from, to, false, fd) == 0 ? 0 : -1;
    }
    int exchange(const QByteArray &a, const QByteArray &b) override
    {
        return UnixFSProxy::exchangeLocal(a, b, sameFolder(a, b) ? m_folder.open(a.left(a.lastIndexOf('/'))) : -1);
    }
    bool renamesLocalPaths() const override { return true; }

private:
    // Only within one folder, and never for "." or "..", which a name in a
    // folder would resolve differently from the whole path.
    static bool sameFolder(const QByteArray &from, const QByteArray &to)
    {
        const qsizetype slash = from.lastIndexOf('/');
        return slash > 0 && to.size() > slash && to.at(slash) == '/' && to.lastIndexOf('/') == slash
            && std::memcmp(from.constData(), to.constData(), size_t(slash)) == 0 && plainName(from, slash)
            && plainName(to, slash);
    }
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
    auto rename = [&] {
        ok = m_fs->renamePath(fileNames::fileSystemPath(from), fileNames::fileSystemPath(to));
        if (!ok)
            why = m_fs->lastError().trimmed();
    };
    // A server session takes its requests from any thread but the window's,
    // one at a time: the rename runs here, and the window never waits for
    // the server. Other file systems are renamed in on the main thread.
    if (dynamic_cast<KSRequestStopper *>(m_fs.get()))
        rename();
    else
        runOnMainAndWait(rename);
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
