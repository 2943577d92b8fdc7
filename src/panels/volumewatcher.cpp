#include "volumewatcher.h"

#include "base/notificationcenter.h"
#include "base/places.h"

#include <QFile>

#include <gio/gio.h>

namespace pf {

namespace {

QString mountPath(GMount *m)
{
    GFile *root = g_mount_get_root(m);
    char *p = g_file_get_path(root);
    QString s = p ? QFile::decodeName(p) : QString();
    g_free(p);
    g_object_unref(root);
    return s;
}

// The monitor's mounts with a local root that the Unix mount table does
// not list as volumes (a server mounted through GIO has its FUSE path).
void updateDesktopMounts(GVolumeMonitor *monitor)
{
    QList<Places::DesktopMount> out;
    GList *mounts = g_volume_monitor_get_mounts(monitor);
    for (GList *l = mounts; l; l = l->next) {
        auto *m = static_cast<GMount *>(l->data);
        if (g_mount_is_shadowed(m))
            continue;
        const QString path = mountPath(m);
        if (path.isEmpty() || path == QLatin1String("/"))
            continue;
        char *name = g_mount_get_name(m);
        out << Places::DesktopMount{path, name ? QString::fromUtf8(name) : QString()};
        g_free(name);
    }
    g_list_free_full(mounts, g_object_unref);
    Places::setDesktopMounts(out);
}

void mountAdded(GVolumeMonitor *monitor, GMount *m, gpointer)
{
    updateDesktopMounts(monitor);
    NotificationCenter::workspaceCenter().post(VolumeWatcher::DidMount, {},
                                               {{VolumeWatcher::DevicePath, mountPath(m)}});
}

void mountRemoved(GVolumeMonitor *monitor, GMount *m, gpointer)
{
    updateDesktopMounts(monitor);
    NotificationCenter::workspaceCenter().post(VolumeWatcher::DidUnmount, {},
                                               {{VolumeWatcher::DevicePath, mountPath(m)}});
}

} // namespace

void VolumeWatcher::start()
{
    static GVolumeMonitor *monitor = nullptr; // lives as long as the process
    if (monitor)
        return;
    monitor = g_volume_monitor_get();
    g_signal_connect(monitor, "mount-added", G_CALLBACK(mountAdded), nullptr);
    g_signal_connect(monitor, "mount-removed", G_CALLBACK(mountRemoved), nullptr);
    g_signal_connect(monitor, "mount-changed", G_CALLBACK(+[](GVolumeMonitor *mon, GMount *, gpointer) {
                         updateDesktopMounts(mon);
                     }), nullptr);
    updateDesktopMounts(monitor);
}

} // namespace pf
