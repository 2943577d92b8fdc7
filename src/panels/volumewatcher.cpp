#include "volumewatcher.h"

#include "base/mainthread.h"
#include "base/notificationcenter.h"
#include "base/places.h"

#include <QFile>

#include <gio/gio.h>

#include <atomic>
#include <thread>
#include <utility>

namespace pf {

namespace {

// The mount's root as its bytes (empty when it has no local path).
QByteArray mountPath(GMount *m)
{
    GFile *root = g_mount_get_root(m);
    char *p = g_file_get_path(root);
    QByteArray s = p ? QByteArray(p) : QByteArray();
    g_free(p);
    g_object_unref(root);
    return s;
}

// The monitor's mounts with a local root that the Unix mount table does
// not list as volumes (a server mounted through GIO has its FUSE path).
// True when there is any.
bool updateDesktopMounts(GVolumeMonitor *monitor)
{
    QList<Places::DesktopMount> out;
    GList *mounts = g_volume_monitor_get_mounts(monitor);
    for (GList *l = mounts; l; l = l->next) {
        auto *m = static_cast<GMount *>(l->data);
        if (g_mount_is_shadowed(m))
            continue;
        const QByteArray path = mountPath(m);
        if (path.isEmpty() || path == "/")
            continue;
        char *name = g_mount_get_name(m);
        out << Places::DesktopMount{path, name ? QString::fromUtf8(name) : QString()};
        g_free(name);
    }
    g_list_free_full(mounts, g_object_unref);
    Places::setDesktopMounts(out);
    return !out.isEmpty();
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

namespace {
// Main thread only: whether the monitor's signals are connected.
bool g_connected = false;

// Main thread only. lateStart: drive lists made before the monitor answered
// learn of the desktop's own mounts now.
void watch(GVolumeMonitor *monitor, bool lateStart)
{
    if (g_connected)
        return;
    g_connected = true;
    g_signal_connect(monitor, "mount-added", G_CALLBACK(mountAdded), nullptr);
    g_signal_connect(monitor, "mount-removed", G_CALLBACK(mountRemoved), nullptr);
    g_signal_connect(monitor, "mount-changed", G_CALLBACK(+[](GVolumeMonitor *mon, GMount *, gpointer) {
                         updateDesktopMounts(mon);
                     }), nullptr);
    if (updateDesktopMounts(monitor) && lateStart)
        NotificationCenter::workspaceCenter().post(VolumeWatcher::DidMount, {}, {{VolumeWatcher::DevicePath, QByteArray()}});
}
} // namespace

void VolumeWatcher::start()
{
    if (!g_connected)
        watch(g_volume_monitor_get(), false); // the monitor lives as long as the process
}

namespace {
// Main thread only.
bool g_held = false;
bool g_wantedWhileHeld = false;
} // namespace

void VolumeWatcher::holdStart()
{
    g_held = true;
}

void VolumeWatcher::releaseStart()
{
    if (!g_held)
        return;
    g_held = false;
    if (std::exchange(g_wantedWhileHeld, false))
        startSoon();
}

void VolumeWatcher::startSoon()
{
    if (g_held) {
        g_wantedWhileHeld = true;
        return;
    }
    static std::atomic_bool started{false};
    if (g_connected || started.exchange(true))
        return;
    // GIO makes its volume monitor with blocking calls on the session bus
    // (one per remote monitor, each of which may have to be started first):
    // a few hundred milliseconds that would otherwise hold up the first
    // window. The monitor is made on a thread of its own with no main
    // context of its own, so what it watches is dispatched on GLib's
    // default context, which the main thread's event loop runs; its signals
    // are connected on the main thread once it exists.
    std::thread([] {
        GVolumeMonitor *monitor = g_volume_monitor_get(); // lives as long as the process
        runOnMain([monitor] { watch(monitor, true); });
    }).detach();
}

} // namespace pf
