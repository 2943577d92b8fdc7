#include "openwith.h"

#include "base/paths.h"
#include "base/posix.h"
#include "panels/textpaths.h"

#include <QFile>
#include <QLoggingCategory>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <sys/stat.h>
#include <unistd.h>

namespace pf::OpenWith {

Q_LOGGING_CATEGORY(lcOpenWith, "pf.app.openwith")

namespace {

QString fromUtf8(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}


Application describe(GAppInfo *info)
{
    Application a;
    a.id = fromUtf8(g_app_info_get_id(info));
    a.name = fromUtf8(g_app_info_get_display_name(info));
    if (G_IS_DESKTOP_APP_INFO(info))
        a.path = QByteArray(g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info)));
    // Without an id the desktop file stands for the application, as a text
    // that reaches it (its alias when its name is not text).
    if (a.id.isEmpty())
        a.id = textPaths::forOpening(a.path);
    if (GIcon *icon = g_app_info_get_icon(info)) {
        if (G_IS_THEMED_ICON(icon)) {
            const gchar *const *names = g_themed_icon_get_names(G_THEMED_ICON(icon));
            if (names && names[0])
                a.iconName = QString::fromUtf8(names[0]);
        } else if (G_IS_FILE_ICON(icon)) {
            if (char *p = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
                a.iconFile = QFile::decodeName(p);
                g_free(p);
            }
        }
    }
    return a;
}

// The file's content type as GIO sees it (by name and content); empty
// when the file cannot be read.
QString contentTypeOf(const QByteArray &path)
{
    GFile *f = g_file_new_for_path(path.constData());
    GFileInfo *info = g_file_query_info(f, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    g_object_unref(f);
    QString type;
    if (info) {
        type = fromUtf8(g_file_info_get_content_type(info));
        g_object_unref(info);
    }
    return type;
}

// The files by their exact bytes (GIO hands a path that is not UTF-8 on
// as a file URI of its bytes, or as the path itself).
GList *fileList(const QList<QByteArray> &files)
{
    GList *list = nullptr;
    for (const QByteArray &p : files)
        // Never against the process's current folder, which follows the panels.
        if (p.startsWith('/'))
            list = g_list_append(list, g_file_new_for_path(p.constData()));
    return list;
}

bool launch(GAppInfo *info, const QList<QByteArray> &files)
{
    GList *list = fileList(files);
    GError *err = nullptr;
    const bool ok = g_app_info_launch(info, list, nullptr, &err);
    if (!ok) {
        qCWarning(lcOpenWith) << "cannot launch" << g_app_info_get_id(info) << (err ? err->message : "");
        g_clear_error(&err);
    }
    g_list_free_full(list, g_object_unref);
    return ok;
}

} // namespace

std::optional<Application> defaultApplication(const QByteArray &path)
{
    const QString type = contentTypeOf(path);
    if (type.isEmpty())
        return std::nullopt;
    GAppInfo *info = g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE);
    if (!info)
        return std::nullopt;
    Application a = describe(info);
    g_object_unref(info);
    return a;
}

QList<Application> applicationsForPaths(const QList<QByteArray> &paths)
{
    if (paths.isEmpty())
        return {};
    const std::optional<Application> fallback = defaultApplication(paths.first());
    QList<Application> list;
    QStringList seenTypes;
    for (const QByteArray &p : paths) {
        const QString type = contentTypeOf(p);
        // Many files of one kind ask GIO once.
        if (type.isEmpty() || seenTypes.contains(type))
            continue;
        seenTypes << type;
        GList *all = g_app_info_get_all_for_type(type.toUtf8().constData());
        for (GList *l = all; l; l = l->next) {
            const Application a = describe(G_APP_INFO(l->data));
            if (!a.id.isEmpty() && !list.contains(a))
                list << a;
        }
        g_list_free_full(all, g_object_unref);
    }
    if (list.isEmpty())
        return fallback ? QList<Application>{*fallback} : QList<Application>{};
    if (fallback) {
        const qsizetype at = list.indexOf(*fallback);
        if (at > 0)
            list.move(at, 0);
    }
    return list;
}

bool openWith(const QString &desktopId, const QList<QByteArray> &files)
{
    GDesktopAppInfo *info = g_desktop_app_info_new(desktopId.toUtf8().constData());
    if (!info)
        return false;
    const bool ok = launch(G_APP_INFO(info), files);
    g_object_unref(info);
    return ok;
}

bool openWithApplicationPath(const QString &appPath, const QList<QByteArray> &files)
{
    if (appPath.endsWith(QLatin1String(".desktop"))) {
        // An alias made for a desktop file (an id above) answers its bytes.
        GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(textPaths::bytesOf(appPath).constData());
        if (!info)
            return false;
        const bool ok = launch(G_APP_INFO(info), files);
        g_object_unref(info);
        return ok;
    }
    // Absolute paths only: the process's current folder follows the panels.
    const QByteArray program = QFile::encodeName(appPath);
    struct stat st;
    if (!program.startsWith('/') || ::stat(program.constData(), &st) != 0 || !S_ISREG(st.st_mode)
        || ::access(program.constData(), X_OK) != 0)
        return false;
    bool any = false;
    for (const QByteArray &f : files) {
        // Absolute paths: a name can never be read as an option.
        if (!f.startsWith('/'))
            continue;
        if (const Result<void> r = posix::spawnDetached(program, {f}))
            any = true;
        else
            qCWarning(lcOpenWith) << "cannot start" << appPath << r.error().message;
    }
    return any;
}

} // namespace pf::OpenWith
