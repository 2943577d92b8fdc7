/*
 * Keeps one global pointer for each service the panels use and supplies a default for the desktop
 * one, built on GIO. Callers reach the services through the static getters of PanelServices, which
 * give null until the matching setter has run, except workspace(), which falls back on the
 * default. The pointers are not owned: nothing here deletes them, so an installed object must
 * outlive its use. The PanelWindow bodies at the end only log that no controller took the request.
 */
#include "panelservices.h"

#include <QFile>
#include <QLoggingCategory>
#include <QUrl>

#include <gio/gio.h>

namespace pf {

Q_LOGGING_CATEGORY(lcServices, "pf.panels")

namespace {

// Hands the caller a reference to release with g_object_unref. Creating a GFile does no I/O, so it
// works for a path that does not exist.
GFile *fileFor(const QByteArray &path)
{
    return g_file_new_for_path(path.constData());
}

GMount *mountAt(const QByteArray &path)
{
    GFile *f = fileFor(path);
    // Finds the mount that contains the path, so the path may lie anywhere below the mount point.
    // The caller owns the result; null stands for any failure, as the error is not asked for.
    GMount *m = g_file_find_enclosing_mount(f, nullptr, nullptr);
    g_object_unref(f);
    return m;
}

// The desktop through GIO: default applications and mounts.
class GioWorkspace final : public PanelWorkspace {
public:
    bool openPath(const QByteArray &path) override
    {
        // The exact bytes: GIO makes the URI from them.
        GFile *f = g_file_new_for_path(path.constData());
        char *uri = g_file_get_uri(f);
        g_object_unref(f);
        GError *err = nullptr;
        const bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &err);
        if (!ok) {
            qCWarning(lcServices) << "cannot open" << path << (err ? err->message : "");
            // Frees the error, so its message has to be logged first.
            g_clear_error(&err);
        }
        g_free(uri);
        return ok;
    }

    void ejectVolume(const QByteArray &path) override
    {
        GMount *m = mountAt(path);
        if (!m) {
            qCWarning(lcServices) << "no mount at" << path;
            return;
        }
        // Asynchronous: GIO finishes on the main loop; the workspace's mount
        // notices then rebuild the drives lists.
        if (g_mount_can_eject(m))
            g_mount_eject_with_operation(m, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, &GioWorkspace::ejected, nullptr);
        else
            g_mount_unmount_with_operation(m, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, &GioWorkspace::unmounted, nullptr);
        // Our reference can go at once, because GIO holds its own on the mount until the callback
        // has run.
        g_object_unref(m);
    }

    bool isEjectable(const QByteArray &mountPoint) override
    {
        // The root is refused before GIO is asked.
        if (mountPoint == "/")
            return false;
        GMount *m = mountAt(mountPoint);
        if (!m)
            return false;
        // Either ability is enough, as ejectVolume() unmounts what cannot be ejected.
        const bool can = g_mount_can_eject(m) || g_mount_can_unmount(m);
        g_object_unref(m);
        return can;
    }

private:
    // Static because GIO calls it as a plain C function, with no object passed along. The finish
    // call collects the outcome, and a failure ends in the log, since ejectVolume() returned long
    // before.
    static void ejected(GObject *src, GAsyncResult *res, gpointer)
    {
        GError *err = nullptr;
        if (!g_mount_eject_with_operation_finish(G_MOUNT(src), res, &err)) {
            qCWarning(lcServices) << "eject failed:" << (err ? err->message : "");
            g_clear_error(&err);
        }
    }
    static void unmounted(GObject *src, GAsyncResult *res, gpointer)
    {
        GError *err = nullptr;
        if (!g_mount_unmount_with_operation_finish(G_MOUNT(src), res, &err)) {
            qCWarning(lcServices) << "unmount failed:" << (err ? err->message : "");
            g_clear_error(&err);
        }
    }
};

PanelPluginHost *g_pluginHost = nullptr;
PanelOperations *g_operations = nullptr;
PanelMountRegistry *g_mountRegistry = nullptr;
PanelWorkspace *g_workspace = nullptr;
PanelWindow *g_window = nullptr;

} // namespace

PanelPluginHost *PanelServices::pluginHost() { return g_pluginHost; }
PanelOperations *PanelServices::operations() { return g_operations; }
PanelMountRegistry *PanelServices::mountRegistry() { return g_mountRegistry; }
PanelWindow *PanelServices::window() { return g_window; }
PanelWorkspace *PanelServices::workspace()
{
    // Created on the first call, even when another workspace is installed. Setting null later
    // brings this default back.
    static GioWorkspace gio;
    return g_workspace ? g_workspace : &gio;
}

void PanelServices::setPluginHost(PanelPluginHost *p) { g_pluginHost = p; }
void PanelServices::setOperations(PanelOperations *p) { g_operations = p; }
void PanelServices::setMountRegistry(PanelMountRegistry *p) { g_mountRegistry = p; }
void PanelServices::setWorkspace(PanelWorkspace *p) { g_workspace = p; }
void PanelServices::setWindow(PanelWindow *p) { g_window = p; }

// Moves nothing; the two unnamed objects are ignored.
void PanelWindow::moveFromOutside(const QList<QByteArray> &paths, QObject *, QObject *, const QByteArray &destination)
{
    qCWarning(lcServices) << "no application controller to move" << paths << "to" << destination;
}

void PanelWindow::linkFromOutside(const QList<QByteArray> &paths, QObject *, QObject *, const QByteArray &destination)
{
    qCWarning(lcServices) << "no application controller to link" << paths << "in" << destination;
}

void PanelWindow::duplicateFromOutside(const QList<QByteArray> &paths, QObject *, QObject *, const QByteArray &destination)
{
    qCWarning(lcServices) << "no application controller to duplicate" << paths << "in" << destination;
}

int PanelWindow::addFavourites(const QList<QByteArray> &paths, QObject *)
{
    qCWarning(lcServices) << "no application controller to pin" << paths;
    // Tells the caller that nothing was pinned.
    return 0;
}

} // namespace pf
