/*
 * Opens files dropped on a toolbar button through GIO. Entering drags go to draggingEntered(),
 * which tests the first file with applicationAccepts() and shows the button pushed; a drop goes to
 * performDrop(), which passes the whole list to openWithApplication() and releases the button.
 * m_pushed is shared by mouse presses and drags, and paintEvent() draws from it.
 */
#include "toolbarbutton.h"

#include "app/ui/glasscells.h"
#include "panels/filemimedata.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

namespace pf {

Q_LOGGING_CATEGORY(lcToolbarButton, "pf.app.toolbar")

namespace {
// The application behind an identifier; nothing when there is none.
GAppInfo *appInfoFor(const QString &application)
{
    // An absolute path is loaded as a desktop file, anything else is looked up as a desktop ID.
    // The caller owns the returned reference and must unref it.
    GDesktopAppInfo *info = nullptr;
    if (application.startsWith(QLatin1Char('/')))
        info = g_desktop_app_info_new_from_filename(QFile::encodeName(application).constData());
    else
        info = g_desktop_app_info_new(application.toUtf8().constData());
    return info ? G_APP_INFO(info) : nullptr;
}

// The dropped files' exact bytes: a URL's decoded text would name a
// look-alike (U+FFFD for a byte that is not UTF-8), or nothing.
QList<QByteArray> localFiles(const QMimeData *data)
{
    return FileMimeData::rawLocalPaths(data);
}
} // namespace

ToolbarButton::ToolbarButton(QWidget *parent) : QAbstractButton(parent)
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::pressed, this, [this] { m_pushed = true; update(); });
    connect(this, &QAbstractButton::released, this, [this] { m_pushed = false; update(); });
}

void ToolbarButton::setBackImage(const QImage &image)
{
    m_back = image;
    update();
}

void ToolbarButton::setSmallSize(bool small)
{
    m_small = small;
    // Makes the layout ask sizeHint() again, which depends on m_small.
    updateGeometry();
    update();
}

QSize ToolbarButton::sizeHint() const
{
    return m_small ? QSize(28, 28) : QSize(36, 36);
}

bool ToolbarButton::applicationAccepts(const QString &application, const QByteArray &filePath)
{
    GAppInfo *app = appInfoFor(application);
    if (!app)
        return false;
    bool accepts = false;
    GFile *file = g_file_new_for_path(filePath.constData());
    GFileInfo *info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    // The string belongs to info, so info is released only after the comparisons.
    const char *type = info ? g_file_info_get_content_type(info) : nullptr;
    if (type) {
        // Null when the application lists no types, which leaves the answer false. The array is
        // null-terminated and owned by the application object, so it is not freed here.
        if (const char **supported = g_app_info_get_supported_types(app)) {
            // Subtypes match as well: a text/x-csrc file is accepted by an application that lists
            // text/plain.
            for (const char **t = supported; *t && !accepts; ++t)
                accepts = g_content_type_is_a(type, *t);
        }
    }
    if (info)
        g_object_unref(info);
    g_object_unref(file);
    g_object_unref(app);
    return accepts;
}

bool ToolbarButton::openWithApplication(const QString &application, const QList<QByteArray> &files)
{
    GAppInfo *app = appInfoFor(application);
    if (!app)
        return false;
    GList *list = nullptr;
    // Appending keeps the order of the drop. The launch does not take over the list, so it and its
    // GFile references are freed below whether or not the launch worked.
    for (const QByteArray &f : files)
        list = g_list_append(list, g_file_new_for_path(f.constData()));
    GError *error = nullptr;
    const bool ok = g_app_info_launch(app, list, nullptr, &error);
    if (!ok)
        qCWarning(lcToolbarButton) << "cannot open the dropped files:" << (error ? error->message : "");
    g_clear_error(&error);
    g_list_free_full(list, g_object_unref);
    g_object_unref(app);
    return ok;
}

void ToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintToolbarCell(p, rect(), m_back, m_small, m_pushed);
}

bool ToolbarButton::draggingEntered(const QMimeData *data)
{
    const QList<QByteArray> files = localFiles(data);
    struct stat st {};
    // The order matters: first() needs a non-empty list, and st is meaningful only after stat()
    // succeeds. stat() follows links, so a link to a folder is turned down too.
    if (files.isEmpty() || ::stat(files.first().constData(), &st) != 0 || S_ISDIR(st.st_mode)
        || !applicationAccepts(m_identifier, files.first()))
        return false;
    m_pushed = true;
    update();
    return true;
}

void ToolbarButton::performDrop(const QMimeData *data)
{
    openWithApplication(m_identifier, localFiles(data));
    // A drop brings no leave event, so the pushed look is cleared here.
    draggingExited();
}

void ToolbarButton::draggingExited()
{
    m_pushed = false;
    update();
}

void ToolbarButton::dragEnterEvent(QDragEnterEvent *event)
{
    if (!draggingEntered(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ToolbarButton::dragLeaveEvent(QDragLeaveEvent *)
{
    draggingExited();
}

void ToolbarButton::dropEvent(QDropEvent *event)
{
    performDrop(event->mimeData());
    event->acceptProposedAction();
}

} // namespace pf
