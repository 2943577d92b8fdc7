#include "places.h"

#include <QDir>
#include <QSysInfo>
#include <QMutex>

#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>

namespace pf::Places {

namespace {
QMutex g_overrideMutex;
std::optional<QStringList> g_override; // guarded by g_overrideMutex
QList<DesktopMount> g_desktopMounts;    // guarded by g_overrideMutex

// The mount points GIO would show, read again only when the mount table
// has changed: panels ask at every folder they show, and the table was read
// and parsed some twenty times before the first window was up.
struct ShownMounts {
    std::mutex mutex;
    int fd = -2;        // the table, watched; -1: cannot be watched
    bool valid = false; // paths hold the table as it is
    QStringList paths;  // guarded by mutex; "/" left out
};

QStringList shownUnixMounts()
{
    static ShownMounts t; // lives as long as the process
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.fd == -2)
        t.fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (t.fd < 0) {
        t.valid = false;
    } else {
        // The kernel marks the open table when a mount or unmount changes
        // it; asking clears the mark. Asked before the table is read, so
        // a change during the read is seen next time.
        pollfd p{t.fd, POLLPRI, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)))
            t.valid = false;
    }
    if (!t.valid) {
        t.paths.clear();
        GList *mounts = g_unix_mounts_get(nullptr);
        for (GList *l = mounts; l; l = l->next) {
            auto *m = static_cast<GUnixMountEntry *>(l->data);
            if (g_unix_mount_guess_should_display(m)) {
                QString p = QString::fromLocal8Bit(g_unix_mount_get_mount_path(m));
                if (p != QLatin1String("/") && !t.paths.contains(p))
                    t.paths << p;
            }
        }
        g_list_free_full(mounts, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));
        t.valid = t.fd >= 0;
    }
    return t.paths;
}

bool isUnder(const QString &path, const QString &root)
{
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'));
}
} // namespace

void setDesktopMounts(const QList<DesktopMount> &mounts)
{
    QMutexLocker lock(&g_overrideMutex);
    g_desktopMounts = mounts;
}

void setMountListOverrideForTesting(const QStringList *mounts)
{
    QMutexLocker lock(&g_overrideMutex);
    if (mounts)
        g_override = *mounts;
    else
        g_override.reset();
}

QStringList mountedLocalVolumePaths()
{
    {
        QMutexLocker lock(&g_overrideMutex);
        if (g_override) {
            QStringList l{QStringLiteral("/")};
            for (const QString &m : *g_override)
                if (m != QLatin1String("/"))
                    l << m;
            return l;
        }
    }
    QList<DesktopMount> desktop;
    {
        QMutexLocker lock(&g_overrideMutex);
        desktop = g_desktopMounts;
    }
    QStringList result{QStringLiteral("/")};
    result << shownUnixMounts();
    for (const DesktopMount &m : desktop)
        if (m.path != QLatin1String("/") && !m.path.isEmpty() && !result.contains(m.path))
            result << m.path;
    return result;
}

bool isVolumeRoot(const QString &path)
{
    QString p = QDir::cleanPath(path);
    if (p == QLatin1String("/") || p.isEmpty())
        return false;
    return mountedLocalVolumePaths().contains(p);
}

QString volumeRootOf(const QString &path)
{
    QString p = QDir::cleanPath(path);
    QString best = QStringLiteral("/");
    for (const QString &root : mountedLocalVolumePaths())
        if (root.size() > best.size() && isUnder(p, root))
            best = root;
    return best;
}

QString volumeDisplayName(const QString &root)
{
    if (root == QLatin1String("/"))
        return QSysInfo::machineHostName();
    {
        QMutexLocker lock(&g_overrideMutex);
        for (const DesktopMount &m : std::as_const(g_desktopMounts))
            if (m.path == root && !m.name.isEmpty())
                return m.name;
    }
    QString name;
    GUnixMountEntry *m = g_unix_mount_at(QFile::encodeName(root).constData(), nullptr);
    if (m) {
        char *n = g_unix_mount_guess_name(m);
        if (n) {
            name = QString::fromUtf8(n);
            g_free(n);
        }
        g_unix_mount_free(m);
    }
    return name.isEmpty() ? QDir(root).dirName() : name;
}

} // namespace pf::Places
