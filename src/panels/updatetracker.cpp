#include "updatetracker.h"
#include <QCoreApplication>
#include <QThreadPool>
#include "panelslog.h"

#include "base/mainthread.h"

#include <QFile>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace pf {

namespace {

// The folder's own changes (entries made, removed, renamed; the folder
// itself gone), and its entries' changes. Watching the entries' changes
// makes the kernel mark every entry of the folder it holds, about 10 ms for
// 100,000 entries; the folder's own changes take no time to watch. Masks are
// added to what the folder's watch has (paths that name one folder share
// one watch), never put in its place.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
    | IN_ONLYDIR | IN_MASK_ADD;
constexpr uint32_t kEntriesMask = IN_ATTRIB | IN_CLOSE_WRITE | IN_ONLYDIR | IN_MASK_ADD;
// A suspended watch: only the folder's own end.
constexpr uint32_t kSuspendedMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// File systems whose changes happen elsewhere: inotify does not see them,
// and a watch only keeps the mount busy.
bool isRemoteFileSystem(const QByteArray &path)
{
    struct statfs sfs;
    if (::statfs(path.constData(), &sfs) != 0)
        return true;
    switch (static_cast<unsigned long>(sfs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x73757245UL: // Coda
    case 0x5346414FUL: // AFS
    case 0x564CUL:     // NCP
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
        return true;
    default:
        return false;
    }
}

} // namespace

UpdateTracker &UpdateTracker::sharedInstance()
{
    static UpdateTracker *tracker = new UpdateTracker; // lives as long as the process
    return *tracker;
}

UpdateTracker::UpdateTracker()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UpdateTracker::startTimerTick);
    m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_fd < 0 || m_wakeFd < 0) {
        qCWarning(lcPanels) << "The directory watcher cannot start:" << strerror(errno);
        return;
    }
    m_thread = std::thread([this] { run(); });
}

UpdateTracker::~UpdateTracker()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // Fails only with the counter at its top: the thread wakes anyway.
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void UpdateTracker::setTarget(QObject *context, Target target)
{
    m_targetContext = context;
    m_hasContext = context != nullptr;
    m_target = std::move(target);
    m_targetSet = bool(m_target);
}

void UpdateTracker::setDelays(int quietMs, int maxMs)
{
    m_quietMs = quietMs;
    m_maxMs = std::max(maxMs, quietMs);
}

bool UpdateTracker::addPollPath(const QByteArray &path, bool entriesLater)
{
    if (m_fd < 0 || path.isEmpty())
        return false;
    const QByteArray &p = path;
    if (::access(p.constData(), W_OK) != 0 || isRemoteFileSystem(p))
        return false;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_watches.find(path);
        if (it != m_watches.end()) {
            ++it->count;
        } else {
            const int wd = ::inotify_add_watch(m_fd, p.constData(), kFolderMask);
            if (wd < 0) {
                qCDebug(lcPanels) << "Cannot watch" << QFile::decodeName(path) << strerror(errno);
                return false;
            }
            m_watches.insert(path, Watch{wd, 1, false});
            QList<QByteArray> &paths = m_paths[wd];
            if (!paths.contains(path))
                paths << path;
        }
    }
    if (!entriesLater)
        watchEntries(path); // nothing to do when they are watched already
    return true;
}

void UpdateTracker::watchEntries(const QByteArray &path)
{
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_watches.find(path);
        if (it == m_watches.end() || it->entries)
            return;
    }
    // Outside the lock: the kernel takes its time over a big folder, and the
    // watcher thread reports meanwhile. The path is held (counted) by the
    // caller, so its watch stays.
    if (::inotify_add_watch(m_fd, path.constData(), kEntriesMask) < 0) {
        qCDebug(lcPanels) << "Cannot watch the entries of" << QFile::decodeName(path) << strerror(errno);
        return;
    }
    QMutexLocker lock(&m_mutex);
    auto it = m_watches.find(path);
    if (it != m_watches.end())
        it->entries = true;
}

bool UpdateTracker::watchesEntries(const QByteArray &path) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_watches.constFind(path);
    return it != m_watches.constEnd() && it->entries;
}

std::unique_ptr<FolderWatch> FolderWatch::take(const QByteArray &path, bool entriesLater)
{
    if (!UpdateTracker::sharedInstance().addPollPath(path, entriesLater))
        return nullptr;
    return std::unique_ptr<FolderWatch>(new FolderWatch(path));
}

void FolderWatch::watchEntries()
{
    UpdateTracker::sharedInstance().watchEntries(m_path);
}

FolderWatch::~FolderWatch()
{
    if (!QCoreApplication::instance()) {
        UpdateTracker::sharedInstance().removePollPath(m_path);
        return;
    }
    QThreadPool::globalInstance()->start([path = m_path] { UpdateTracker::sharedInstance().removePollPath(path); });
}

void UpdateTracker::removePollPath(const QByteArray &path)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_watches.find(path);
    if (it == m_watches.end())
        return;
    if (--it->count > 0)
        return;
    const int wd = it->wd;
    m_watches.erase(it);
    auto pit = m_paths.find(wd);
    if (pit != m_paths.end()) {
        pit->removeAll(path);
        if (pit->isEmpty()) {
            m_paths.erase(pit);
            ::inotify_rm_watch(m_fd, wd);
        }
    }
}

bool UpdateTracker::isWatched(const QByteArray &path) const
{
    QMutexLocker lock(&m_mutex);
    return m_watches.contains(path);
}

void UpdateTracker::suspend(const QByteArray &path)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_watches.find(path);
    if (it == m_watches.end() || it->suspended++ > 0)
        return;
    // Without IN_MASK_ADD the mask replaces the watch's own.
    if (::inotify_add_watch(m_fd, path.constData(), kSuspendedMask) < 0)
        qCDebug(lcPanels) << "Cannot quiet the watch of" << QFile::decodeName(path) << strerror(errno);
}

void UpdateTracker::resume(const QByteArray &path)
{
    uint32_t mask = 0;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_watches.find(path);
        if (it == m_watches.end() || it->suspended == 0 || --it->suspended > 0)
            return;
        mask = kFolderMask | (it->entries ? kEntriesMask : 0);
    }
    // Outside the lock, as in watchEntries: the kernel marks every entry
    // again. A watch let go meanwhile takes the mask as a new watch of a
    // folder nobody holds: take it off again.
    const int wd = ::inotify_add_watch(m_fd, path.constData(), mask);
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_watches.constFind(path);
        if (wd >= 0 && (it == m_watches.constEnd() || it->wd != wd) && !m_paths.contains(wd))
            ::inotify_rm_watch(m_fd, wd);
    }
    if (!m_targetSet)
        return;
    noteChange(path);
    runOnMain([this] { forwadMessage(); });
}

void UpdateTracker::run()
{
    alignas(struct inotify_event) char buf[16384];
    while (true) {
        struct pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        bool changed = false;
        for (ssize_t off = 0; off + ssize_t(sizeof(struct inotify_event)) <= n;) {
            const auto *ev = reinterpret_cast<const struct inotify_event *>(buf + off);
            off += ssize_t(sizeof(struct inotify_event)) + ev->len;
            if (!m_targetSet)
                continue;
            QList<QByteArray> paths;
            {
                QMutexLocker lock(&m_mutex);
                if (ev->mask & IN_Q_OVERFLOW) {
                    paths = m_watches.keys();
                } else {
                    paths = m_paths.value(ev->wd);
                    if (ev->mask & IN_IGNORED) {
                        // The folder went away (deleted or unmounted): its
                        // watch is gone; counts are forgotten with it.
                        for (const QByteArray &p : std::as_const(paths))
                            m_watches.remove(p);
                        m_paths.remove(ev->wd);
                    }
                }
            }
            for (const QByteArray &p : std::as_const(paths)) {
                noteChange(p);
                changed = true;
            }
        }
        if (changed)
            runOnMain([this] { forwadMessage(); });
    }
}

void UpdateTracker::noteChange(const QByteArray &path)
{
    QMutexLocker lock(&m_mutex);
    if (!m_pending.contains(path))
        m_pending << path;
}

void UpdateTracker::forwadMessage()
{
    if (!m_timer.isActive()) {
        m_firstPending.start();
        m_timer.start(m_quietMs);
    } else if (m_firstPending.elapsed() + m_quietMs < m_maxMs) {
        m_timer.start(m_quietMs);
    }
}

void UpdateTracker::startTimerTick()
{
    QList<QByteArray> pending;
    {
        QMutexLocker lock(&m_mutex);
        pending.swap(m_pending);
    }
    if (m_hasContext && m_targetContext.isNull()) {
        m_target = {};
        m_targetSet = false;
    }
    if (!m_target)
        return;
    for (const QByteArray &p : std::as_const(pending)) {
        if (!m_target)
            break;
        m_target(p);
    }
}

} // namespace pf
