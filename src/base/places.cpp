#include "places.h"

#include "filenames.h"
#include "paths.h"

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
std::optional<QList<QByteArray>> g_override; // guarded by g_overrideMutex
QList<DesktopMount> g_desktopMounts;    // guarded by g_overrideMutex

// The mount points GIO would show, read again only when the mount table
// has changed: panels ask at every folder they show, and the table was read
// and parsed some twenty times before the first window was up.
struct ShownMounts {
    std::mutex mutex;
    int fd = -2;        // the table, watched; -1: cannot be watched
    bool valid = false; // paths hold the table as it is
    QList<QByteArray> paths; // guarded by mutex; "/" left out
};

QList<QByteArray> shownUnixMounts()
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
                const QByteArray p(g_unix_mount_get_mount_path(m));
                if (!p.isEmpty() && p != "/" && !t.paths.contains(p))
                    t.paths << p;
            }
        }
        g_list_free_full(mounts, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));
        t.valid = t.fd >= 0;
    }
    return t.paths;
}

bool isUnder(const QByteArray &path, const QByteArray &root)
{
    if (root == "/")
        return path.startsWith('/');
    return path == root || (path.startsWith(root) && path.at(root.size()) == '/');
}
} // namespace

void setDesktopMounts(const QList<DesktopMount> &mounts)
{
    QMutexLocker lock(&g_overrideMutex);
    g_desktopMounts = mounts;
}

void setMountListOverrideForTesting(const QList<QByteArray> *mounts)
{
    QMutexLocker lock(&g_overrideMutex);
    if (mounts)
        g_override = *mounts;
    else
        g_override.reset();
}

QList<QByteArray> mountedLocalVolumePaths()
{
    {
        QMutexLocker lock(&g_overrideMutex);
        if (g_override) {
            QList<QByteArray> l{QByteArrayLiteral("/")};
            for (const QByteArray &m : *g_override)
                if (m != "/")
                    l << m;
            return l;
        }
    }
    QList<DesktopMount> desktop;
    {
        QMutexLocker lock(&g_overrideMutex);
        desktop = g_desktopMounts;
    }
    QList<QByteArray> result{QByteArrayLiteral("/")};
    result << shownUnixMounts();
    for (const DesktopMount &m : desktop)
        if (m.path != "/" && !m.path.isEmpty() && !result.contains(m.path))
            result << m.path;
    return result;
}

bool isVolumeRoot(const QByteArray &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray p = paths::cleanPath(path);
    if (p == "/")
        return false;
    return mountedLocalVolumePaths().contains(p);
}

QByteArray volumeRootOf(const QByteArray &path)
{
    const QByteArray p = paths::cleanPath(path);
    QByteArray best = QByteArrayLiteral("/");
    for (const QByteArray &root : mountedLocalVolumePaths())
        if (root.size() > best.size() && isUnder(p, root))
            best = root;
    return best;
}

QString volumeDisplayName(const QByteArray &root)
{
    if (root == "/")
        return QSysInfo::machineHostName();
    {
        QMutexLocker lock(&g_overrideMutex);
        // A name with U+FFFD is the desktop's decoding of a folder name
        // that is not UTF-8 (see below).
        for (const DesktopMount &m : std::as_const(g_desktopMounts))
            if (m.path == root && !m.name.isEmpty() && !m.name.contains(QChar::ReplacementCharacter))
                return m.name;
    }
    // GIO names a plain mount by its folder's name, made valid UTF-8 by
    // U+FFFD: the name of another folder. A name that is not UTF-8 is
    // shown as every such name is.
    const QByteArray folder = paths::lastComponent(paths::withoutTrailingSlashes(root));
    if (!g_utf8_validate(folder.constData(), folder.size(), nullptr))
        return fileNames::displayText(folder);
    QString name;
    GUnixMountEntry *m = g_unix_mount_at(root.constData(), nullptr);
    if (m) {
        char *n = g_unix_mount_guess_name(m);
        if (n) {
            name = QString::fromUtf8(n);
            g_free(n);
        }
        g_unix_mount_free(m);
    }
    return name.isEmpty() ? fileNames::displayText(paths::lastComponent(paths::withoutTrailingSlashes(root))) : name;
}

} // namespace pf::Places
