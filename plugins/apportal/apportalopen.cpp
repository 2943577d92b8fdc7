/*
 * Opens paths one by one with either a desktop entry or a plain executable, told apart by the
 * ".desktop" suffix alone. Both branches stop at the first path that fails and return its error;
 * what was started for earlier paths keeps running. With no paths, the application is still
 * checked but nothing starts.
 */
#include "apportalopen.h"

#include "base/filenames.h"
#include "base/posix.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace pf::apportal {

namespace {

QString takeMessage(GError *error, const QString &fallback)
{
    // Copied before the free below, since the message belongs to the error.
    const QString text = error ? QString::fromUtf8(error->message) : fallback;
    if (error)
        g_error_free(error);
    return text;
}

} // namespace

Result<void> openWithApplication(const QByteArray &app, const QList<QByteArray> &paths)
{
    const QString application = fileNames::displayText(app); // for messages only
    if (app.endsWith(".desktop")) {
        GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(app.constData());
        if (!info)
            return makeError(EINVAL, QStringLiteral("%1 is not an application").arg(application));
        Result<void> result = success();
        for (const QByteArray &p : paths) {
            GFile *file = g_file_new_for_path(p.constData());
            // A one-element list on the stack: GIO gets one path per launch and there is no list
            // to free.
            GList list{file, nullptr, nullptr};
            GError *error = nullptr;
            const bool ok = g_app_info_launch(G_APP_INFO(info), &list, nullptr, &error);
            g_object_unref(file);
            if (!ok) {
                result = makeError(EIO, takeMessage(error, QStringLiteral("Cannot open %1").arg(fileNames::displayText(p))));
                // Leaves only the loop, so the reference to info is still dropped below.
                break;
            }
        }
        g_object_unref(info);
        return result;
    }
    const auto st = posix::statPath(app, true);
    // The regular file test matters because directories usually pass X_OK too.
    if (!st || !st->isRegular() || ::access(app.constData(), X_OK) != 0)
        return makeError(EACCES, QStringLiteral("%1 is not an application or an executable").arg(application));
    for (const QByteArray &path : paths) {
        char *argv[] = {const_cast<char *>(app.constData()), const_cast<char *>(path.constData()), nullptr};
        GError *error = nullptr;
        // Not kept: GLib lets a helper reap it, so no child is left behind.
        if (!g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_STDIN_FROM_DEV_NULL), nullptr, nullptr,
                           nullptr, &error))
            return makeError(EIO, takeMessage(error, QStringLiteral("Cannot start %1").arg(application)));
    }
    return success();
}

} // namespace pf::apportal
