#include "volumewatcher.h"

#include "base/notificationcenter.h"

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

void mountAdded(GVolumeMonitor *, GMount *m, gpointer)
{
    NotificationCenter::workspaceCenter().post(VolumeWatcher::DidMount, {},
                                               {{VolumeWatcher::DevicePath, mountPath(m)}});
}

void mountRemoved(GVolumeMonitor *, GMount *m, gpointer)
{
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
}

} // namespace pf
