/*
 * Adds up the logical sizes below a path with a recursive walk, and runs such walks for a list of
 * paths on a worker thread. computeFolderSize settles a single file itself and hands a folder to
 * Walker, which keeps one running total and looks at the caller's cancel flag before each entry.
 * Calculator owns the thread and that flag. Its worker reports through signals, and the closing
 * step, which clears m_running and emits finished, is queued to the owner's thread.
 */
#include "foldersize.h"
#include "base/posix.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pf {

namespace {

struct Walker {
    const std::atomic<bool> &cancel;
    const std::function<void(const FolderSizeTotal &)> &progress;
    FolderSizeTotal total;

    // dirFd is owned by the caller. Names are read first and the stream is
    // closed before descending, so only one descriptor per level stays open.
    void walk(int dirFd)
    {
        if (progress)
            progress(total);
        // closedir() also closes the descriptor that fdopendir() took over, so the stream gets a
        // duplicate and dirFd stays usable for the lookups below.
        int dupFd = ::dup(dirFd);
        if (dupFd < 0)
            return;
        DIR *dir = ::fdopendir(dupFd);
        if (!dir) {
            ::close(dupFd);
            return;
        }
        const std::vector<std::string> names = posix::readEntryNames(dir);
        ::closedir(dir);
        for (const std::string &entry : names) {
            const char *name = entry.c_str();
            if (cancel.load(std::memory_order_relaxed)) {
                total.cancelled = true;
                return;
            }
            struct stat st;
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                // If the name has become a link or a file since fstatat, this open fails and the
                // entry is passed over.
                int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0)
                    continue;
                walk(child);
                ::close(child);
                if (total.cancelled)
                    return;
            } else {
                // Every name counts: two hard links to a 10-byte file add 20 bytes and 2 items.
                total.bytes += quint64(st.st_size);
                total.items += 1;
            }
        }
    }
};

} // namespace

FolderSizeTotal computeFolderSize(const QString &path, const std::atomic<bool> &cancel,
                                  const std::function<void(const FolderSizeTotal &)> &progress)
{
    return computeFolderSize(QFile::encodeName(path), cancel, progress);
}

FolderSizeTotal computeFolderSize(const QByteArray &p, const std::atomic<bool> &cancel,
                                  const std::function<void(const FolderSizeTotal &)> &progress)
{
    Walker w{cancel, progress, {}};
    struct stat st;
    if (::lstat(p.constData(), &st) != 0)
        return w.total;
    if (!S_ISDIR(st.st_mode)) {
        w.total.bytes = quint64(st.st_size);
        w.total.items = 1;
        return w.total;
    }
    int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return w.total;
    w.walk(fd);
    ::close(fd);
    // Catches a cancel that came after the last entry was looked at, or in an empty folder.
    if (cancel.load())
        w.total.cancelled = true;
    return w.total;
}

Calculator::Calculator(QObject *parent) : QObject(parent) {}

Calculator::~Calculator()
{
    m_cancel = true;
    join();
}

void Calculator::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool Calculator::startCalculationForPaths(const QStringList &paths)
{
    QList<QByteArray> bytes;
    for (const QString &p : paths)
        bytes << QFile::encodeName(p);
    return startCalculationForPaths(bytes);
}

bool Calculator::startCalculationForPaths(const QList<QByteArray> &paths)
{
    if (m_running)
        return false;
    // The previous thread has to be joined even after finished was delivered: assigning to a
    // std::thread that is still joinable terminates the program.
    join();
    m_cancel = false;
    m_running = true;
    m_thread = std::thread([this, paths] {
        // Signals are queued to the owner's thread. The destructor cancels
        // and joins, so `this` outlives the thread.
        int cancelledAt = -1;
        for (int i = 0; i < paths.size(); ++i) {
            QElapsedTimer clock;
            clock.start();
            // Lets the first report of each path through at once: 0 - (-1000) is over 100. After a
            // report at 0 ms, one at 99 ms is dropped and one at 100 ms is sent.
            qint64 lastReport = -1000;
            auto report = [&](const FolderSizeTotal &t) {
                if (clock.elapsed() - lastReport < 100)
                    return;
                lastReport = clock.elapsed();
                Q_EMIT progress(i, t.bytes);
            };
            FolderSizeTotal t = computeFolderSize(paths.at(i), m_cancel, report);
            if (t.cancelled || m_cancel) {
                cancelledAt = i;
                break;
            }
            Q_EMIT itemFinished(i, t.bytes);
        }
        QMetaObject::invokeMethod(this, [this, cancelledAt] {
            // Cleared before the signal, so a slot connected to finished can start the next walk.
            m_running = false;
            Q_EMIT finished(cancelledAt);
        }, Qt::QueuedConnection);
    });
    return true;
}

void Calculator::cancel()
{
    // Returns without waiting; isRunning() stays true, and a new start is refused, until the
    // queued closing step has run.
    m_cancel = true;
}

} // namespace pf
