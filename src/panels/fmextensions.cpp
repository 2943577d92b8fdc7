/*
 * Keeps a file's colour label and comment in extended attributes, mounts and ejects volumes
 * through GIO, finds unused file names and adds up folder sizes. GIO's mount and eject calls are
 * asynchronous, so SyncGio runs them in a private main context and blocks the calling thread until
 * the result is there. The forms that take a done callback run the blocking form on a detached
 * thread and pass its result to runOnMain. While mounting, GIO's request for credentials reaches
 * the caller's callback through onAskPassword, and AskState carries a refusal back to mountURL.
 */
#include "fmextensions.h"
#include "base/paths.h"
#include "servermount.h"
#include "panelslog.h"

#include "base/filenames.h"
#include "base/mainthread.h"
#include "base/places.h"
#include "base/posix.h"

#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include <gio/gio.h>

namespace pf {

Q_LOGGING_CATEGORY(lcPanels, "pf.panels")

// ---- Label colour ---------------------------------------------------------

int colorOfPath(const QByteArray &path)
{
    auto value = posix::getXattr(path, kLabelAttribute);
    if (!value) {
        const int code = value.error().code;
        // A missing attribute, a file system without attributes and a refused read all count as
        // "no label"; other errors come back as a negative errno, which no colour can equal.
        if (code == ENODATA || code == ENOTSUP || code == EOPNOTSUPP || code == EPERM)
            return 0;
        return -(code > 0 ? code : EIO);
    }
    bool ok = false;
    const int n = value->trimmed().toInt(&ok);
    if (!ok || n <= 0 || n > 7)
        return 0;
    // The label number sits in bits 1 to 3 with bit 0 set: label 3 gives 7, and setColor turns 7
    // back into 3. Results for real labels are therefore odd, from 3 to 15.
    return (n << 1) | 1;
}

Result<void> setColor(int value, const QByteArray &path)
{
    // Bit 0 is ignored and higher bits are masked off, so 0 and 1 both mean no label and remove
    // the attribute instead of storing a zero.
    const int n = (value >> 1) & 7;
    if (n == 0)
        return posix::removeXattr(path, kLabelAttribute);
    return posix::setXattr(path, kLabelAttribute, QByteArray::number(n));
}

// ---- Comments -------------------------------------------------------------

QString getFinderCommentForPath(const QByteArray &path)
{
    // A failed read and a missing comment look the same to the caller: both give an empty string.
    auto value = posix::getXattr(path, kCommentAttribute);
    if (!value)
        return {};
    return QString::fromUtf8(*value);
}

Result<void> setFinderCommentForPath(const QByteArray &path, const QString &comment)
{
    // Read and write access are asked for first, so a missing or read-only file ends here even
    // when an empty comment would only remove the attribute.
    if (::access(path.constData(), R_OK | W_OK) != 0) {
        Error e = errnoError(errno, fileNames::displayText(path));
        qCWarning(lcPanels) << "Cannot set the comment:" << e.message;
        return e;
    }
    // The limit counts code points, not QString's UTF-16 units: an emoji stored as a surrogate
    // pair counts once here but twice in size().
    if (comment.toUcs4().size() > kMaxCommentLength) {
        qCWarning(lcPanels) << "Comment longer than" << kMaxCommentLength << "characters refused for"
                            << fileNames::displayText(path);
        return makeError(1, QStringLiteral("The comment is longer than %1 characters.").arg(kMaxCommentLength));
    }
    // An empty comment is kept as no attribute at all; getFinderCommentForPath reads that back as
    // empty.
    if (comment.isEmpty())
        return posix::removeXattr(path, kCommentAttribute);
    auto r = posix::setXattr(path, kCommentAttribute, comment.toUtf8());
    if (!r)
        qCWarning(lcPanels) << "Cannot set the comment:" << r.error().message;
    return r;
}

// ---- Volumes (GIO) ---------------------------------------------------------

namespace {

// Runs GIO's asynchronous calls to completion on the calling thread, in a
// main context of its own, cancelling them after timeoutMs.
class SyncGio {
public:
    explicit SyncGio(int timeoutMs)
        : m_context(g_main_context_new()), m_cancellable(g_cancellable_new())
    {
        // GIO delivers an asynchronous result to the context that was the thread's default when
        // the call began. The object must therefore exist before the call starts, and be destroyed
        // on the thread that made it.
        g_main_context_push_thread_default(m_context);
        // Zero or less sets no time limit, and wait() then lasts as long as the operation does.
        if (timeoutMs > 0) {
            m_timeout = g_timeout_source_new(guint(timeoutMs));
            g_source_set_callback(m_timeout, &SyncGio::onTimeout, m_cancellable, nullptr);
            g_source_attach(m_timeout, m_context);
        }
    }
    ~SyncGio()
    {
        // The timeout source holds a plain pointer to the cancellable, so it is destroyed before
        // the cancellable is released.
        if (m_timeout) {
            g_source_destroy(m_timeout);
            g_source_unref(m_timeout);
        }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
        g_object_unref(m_cancellable);
    }
    GCancellable *cancellable() const { return m_cancellable; }
    GAsyncReadyCallback callback() const { return &SyncGio::onReady; }
    gpointer data() { return this; }
    // Waits for the callback; answers its result for the finish call.
    GAsyncResult *wait()
    {
        // The timeout does not end this loop itself. It cancels the operation, GIO then calls
        // onReady with a cancelled result, and the finish call reports that as its error.
        while (!m_result)
            g_main_context_iteration(m_context, TRUE);
        return m_result;
    }
    SyncGio(const SyncGio &) = delete;
    SyncGio &operator=(const SyncGio &) = delete;

private:
    static void onReady(GObject *, GAsyncResult *res, gpointer self)
    {
        // GIO drops its own reference once the callback returns; this one keeps the result valid
        // for the finish call until releaseResult().
        static_cast<SyncGio *>(self)->m_result = G_ASYNC_RESULT(g_object_ref(res));
    }
    static gboolean onTimeout(gpointer cancellable)
    {
        g_cancellable_cancel(G_CANCELLABLE(cancellable));
        return G_SOURCE_REMOVE;
    }

public:
    void releaseResult()
    {
        // Call this after the finish function has read the result; the destructor does not release
        // it.
        if (m_result)
            g_object_unref(m_result);
        m_result = nullptr;
    }

private:
    GMainContext *m_context;
    GCancellable *m_cancellable;
    GSource *m_timeout = nullptr;
    GAsyncResult *m_result = nullptr;
};

// Takes ownership of err, so callers must not free or read it afterwards. A null err gives code -1
// and the text of what alone.
Error gioError(GError *err, const QString &what)
{
    Error e = makeError(err ? err->code : -1, what + (err ? QStringLiteral(": ") + QString::fromUtf8(err->message) : QString()));
    if (err)
        g_error_free(err);
    return e;
}

// The mount holding path (a new reference), or nullptr.
GMount *enclosingMount(const QByteArray &path)
{
    if (path.isEmpty())
        return nullptr;
    GFile *file = g_file_new_for_path(path.constData());
    GError *err = nullptr;
    // Finding no mount is an ordinary answer here, so the error is freed and callers see only
    // nullptr.
    GMount *m = g_file_find_enclosing_mount(file, nullptr, &err);
    if (err)
        g_error_free(err);
    g_object_unref(file);
    return m;
}

QString mountRootUri(GMount *m)
{
    GFile *root = g_mount_get_root(m);
    char *uri = g_file_get_uri(root);
    QString out = QString::fromUtf8(uri);
    g_free(uri);
    g_object_unref(root);
    return out;
}

} // namespace

QByteArray localPathForURL(const QString &url)
{
    GFile *file = g_file_new_for_uri(url.toUtf8().constData());
    QByteArray out;
    // The location itself, when the mount maps it to a local path; else
    // the root of the mount that holds it.
    if (char *p = g_file_get_path(file)) {
        out = p;
        g_free(p);
    } else if (GMount *m = g_file_find_enclosing_mount(file, nullptr, nullptr)) {
        // In this fallback the part of the address below the mount is lost: the answer is the
        // mount's root folder. It stays empty when the root has no local path either.
        GFile *root = g_mount_get_root(m);
        if (char *p = g_file_get_path(root)) {
            out = p;
            g_free(p);
        }
        g_object_unref(root);
        g_object_unref(m);
    }
    g_object_unref(file);
    return out;
}

QString nameOfServerAtPath(const QByteArray &path)
{
    GMount *m = enclosingMount(path);
    if (!m)
        return {};
    const QString uri = mountRootUri(m);
    g_object_unref(m);
    QUrl url(uri);
    // A mount whose root is a file: address is a local disk and yields an empty name, which is
    // what isServerVolume relies on.
    if (!url.isValid() || url.isLocalFile() || url.scheme().isEmpty() || url.scheme() == QLatin1String("file"))
        return {};
    url.setPassword(QString());
    return url.toString();
}

bool isServerVolume(const QByteArray &path)
{
    return !nameOfServerAtPath(path).isEmpty();
}

bool isEjectable(const QByteArray &path)
{
    GMount *m = enclosingMount(path);
    if (!m)
        return false;
    bool answer = false;
    GFile *root = g_mount_get_root(m);
    char *rootPath = g_file_get_path(root);
    // A mount without a local path has a null rootPath and is not taken for the system root; only
    // "/" itself is ruled out.
    const bool isSystemRoot = rootPath && QByteArray(rootPath) == "/";
    g_free(rootPath);
    g_object_unref(root);
    if (!isSystemRoot)
        answer = g_mount_can_eject(m) || g_mount_can_unmount(m);
    g_object_unref(m);
    return answer;
}

namespace {
// Lives on mountURL's stack and is handed to the signal handler by pointer, which works because
// mountURL waits for the operation and disconnects the handler before returning.
struct AskState {
    MountCredentialsAsk ask;
    QString user; // from the URL
    bool cancelled = false;
    int asked = 0;
};

// GIO's question for credentials, on the mounting thread's context.
void onAskPassword(GMountOperation *op, const char *message, const char *defaultUser, const char *,
                   GAskPasswordFlags flags, gpointer data)
{
    // Runs inside SyncGio::wait() on the mounting thread, so the ask callback is called there and
    // holds up the mount until it answers. GIO may emit the signal again after a refused login.
    auto *state = static_cast<AskState *>(data);
    MountQuestion q;
    q.message = QString::fromUtf8(message ? message : "");
    q.user = state->user;
    if (q.user.isEmpty() && defaultUser)
        q.user = QString::fromUtf8(defaultUser);
    q.needUser = flags & G_ASK_PASSWORD_NEED_USERNAME;
    q.needPassword = flags & G_ASK_PASSWORD_NEED_PASSWORD;
    q.anonymousAllowed = flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED;
    // The first question sees 0 and gives false; the second sees 1 and gives true.
    q.again = state->asked++ > 0;
    // Anonymous first where the address names no user; after a refusal the
    // user name the server proposes is the likelier wish.
    q.suggestAnonymous = q.anonymousAllowed && state->user.isEmpty() && !q.again;
    std::optional<MountCredentials> answer = state->ask ? state->ask(q) : std::nullopt;
    if (!answer) {
        // Lets mountURL report ECANCELED instead of whatever error GIO gives for an aborted
        // operation.
        state->cancelled = true;
        g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    // An anonymous answer counts only where the server offers it; otherwise the user name and
    // password are passed on as far as GIO asked for them.
    if (answer->anonymous && q.anonymousAllowed) {
        g_mount_operation_set_anonymous(op, TRUE);
    } else {
        g_mount_operation_set_anonymous(op, FALSE);
        if (q.needUser)
            g_mount_operation_set_username(op, answer->user.toUtf8().constData());
        if (q.needPassword) {
            QByteArray secret = answer->password.toUtf8();
            g_mount_operation_set_password(op, secret.constData());
            // GIO has made its own copy of the password by now, so this buffer can be overwritten.
            secret.fill('\0');
        }
    }
    g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
}
} // namespace

Result<void> mountURL(const QString &url, int timeoutMs)
{
    return ServerMount::mountURL(url, timeoutMs, {});
}

Result<void> ServerMount::mountURL(const QString &url, int timeoutMs, MountCredentialsAsk ask)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return makeError(EINVAL, QStringLiteral("Not a server address: %1").arg(url));
    // While the user answers a prompt the clock does not run.
    SyncGio sync(ask ? 0 : timeoutMs);
    GFile *file = g_file_new_for_uri(url.toUtf8().constData());
    // Moves ask away, so the time limit above has to be chosen before this line; from here on only
    // state.ask may be tested.
    AskState state{std::move(ask), parsed.userName(), false};
    GMountOperation *op = nullptr;
    // Without a callback op stays null, and GIO has no way to ask for credentials.
    if (state.ask) {
        op = g_mount_operation_new();
        g_signal_connect(op, "ask-password", G_CALLBACK(onAskPassword), &state);
    }
    g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, op, sync.cancellable(), sync.callback(), sync.data());
    GError *err = nullptr;
    const gboolean ok = g_file_mount_enclosing_volume_finish(file, sync.wait(), &err);
    sync.releaseResult();
    g_object_unref(file);
    if (op) {
        // The handler points at state, which dies with this function, while op may outlive it if
        // something else holds a reference.
        g_signal_handlers_disconnect_by_data(op, &state);
        g_object_unref(op);
    }
    if (!ok && state.cancelled) {
        if (err)
            g_error_free(err);
        return makeError(ECANCELED, QStringLiteral("Cancelled"));
    }
    if (!ok) {
        // Already mounted counts as mounted.
        if (err && err->domain == G_IO_ERROR && err->code == G_IO_ERROR_ALREADY_MOUNTED) {
            g_error_free(err);
            return success();
        }
        // The address may carry a password, which must not appear in the error text.
        QUrl shown = parsed;
        shown.setPassword(QString());
        return gioError(err, QStringLiteral("Cannot mount %1").arg(shown.toString()));
    }
    return success();
}

void mountURLAsync(const QString &url, std::function<void(Result<void>)> done)
{
    ServerMount::mountURLAsync(url, {}, std::move(done));
}

void ServerMount::mountURLAsync(const QString &url, MountCredentialsAsk ask, std::function<void(Result<void>)> done)
{
    // Everything is captured by value because the caller's arguments may be gone before the thread
    // runs.
    std::thread([url, done = std::move(done), ask = std::move(ask)]() mutable {
        // The 60 seconds apply only without an ask callback, since mountURL drops the limit when
        // it can prompt. The callback itself is called on this worker thread.
        Result<void> r = ServerMount::mountURL(url, 60000, std::move(ask));
        if (done)
            runOnMain([done = std::move(done), r]() { done(r); });
    }).detach();
}

// Blocks until the volume is gone or the attempt fails, despite its name; asyncEjectVolumeAtPath
// is the form that returns at once. A path inside a volume selects the mount holding it, so the
// whole volume is ejected.
Result<void> asyncEjectPath(const QByteArray &volumePath)
{
    const QByteArray volume = paths::cleanPath(volumePath);
    const QString shown = fileNames::displayText(volumePath);
    if (char *here = ::getcwd(nullptr, 0)) {
        // The trailing slash in the prefix test keeps neighbours apart: for /media/usb, a working
        // folder /media/usb/photos matches but /media/usb2 does not.
        const QByteArray cwd(here);
        std::free(here);
        // Our own working folder would keep the volume busy. Should "/"
        // refuse us, the eject finds the volume busy and says so.
        if (cwd == volume || cwd.startsWith(paths::withTrailingSlash(volume)))
            (void)::chdir("/");
    }
    GMount *m = enclosingMount(volume);
    if (!m)
        return makeError(ENOENT, QStringLiteral("%1 is not a mounted volume.").arg(shown));
    // Server mounts skip the volume root check below, as they need not have a local path that
    // Places knows.
    const bool server = isServerVolume(volume);
    if (!server) {
        // Only user-visible volumes are ejected: never "/" or a system mount.
        GFile *root = g_mount_get_root(m);
        char *rootPath = g_file_get_path(root);
        const QByteArray rootOfMount = rootPath ? QByteArray(rootPath) : QByteArray();
        g_free(rootPath);
        g_object_unref(root);
        if (rootOfMount.isEmpty() || !Places::isVolumeRoot(rootOfMount)) {
            g_object_unref(m);
            return makeError(EINVAL, QStringLiteral("%1 is not a volume that can be ejected.").arg(shown));
        }
    }
    // Servers are only ever unmounted, and so are local volumes that cannot be ejected.
    const bool eject = !server && g_mount_can_eject(m);
    SyncGio sync(120000);
    GError *err = nullptr;
    gboolean ok;
    if (eject) {
        // No force flag is given, so a volume still in use makes the call fail rather than losing
        // open files.
        g_mount_eject_with_operation(m, G_MOUNT_UNMOUNT_NONE, nullptr, sync.cancellable(), sync.callback(), sync.data());
        ok = g_mount_eject_with_operation_finish(m, sync.wait(), &err);
    } else {
        g_mount_unmount_with_operation(m, G_MOUNT_UNMOUNT_NONE, nullptr, sync.cancellable(), sync.callback(), sync.data());
        ok = g_mount_unmount_with_operation_finish(m, sync.wait(), &err);
    }
    sync.releaseResult();
    g_object_unref(m);
    if (!ok)
        return gioError(err, QStringLiteral("Cannot eject %1").arg(shown));
    return success();
}

void asyncEjectVolumeAtPath(const QByteArray &volumePath, std::function<void(Result<void>)> done)
{
    std::thread([volumePath, done = std::move(done)]() mutable {
        Result<void> r = asyncEjectPath(volumePath);
        if (done)
            runOnMain([done = std::move(done), r]() { done(r); });
    }).detach();
}

// ---- Names and sizes -------------------------------------------------------

QByteArray findSuitableName(const QByteArray &name, const QByteArray &folder)
{
    auto taken = [&](const QByteArray &candidate) { return posix::statPath(folder + '/' + candidate).ok(); };
    QByteArray candidate = name;
    // A dot in first place is not an extension: ".profile" becomes ".profile 1", while "photo.jpg"
    // becomes "photo 1.jpg" and "a.tar.gz" becomes "a.tar 1.gz".
    const qsizetype dot = name.lastIndexOf('.');
    const bool hasExtension = dot > 0;
    const QByteArray base = hasExtension ? name.left(dot) : name;
    const QByteArray extension = hasExtension ? name.mid(dot + 1) : QByteArray();
    // The unchanged name is tried first, and numbering starts at 1 only when it is taken. The
    // answer is a full path, and nothing is created.
    for (int counter = 1; taken(candidate); ++counter) {
        candidate = base + ' ' + QByteArray::number(counter);
        if (hasExtension)
            candidate += '.' + extension;
    }
    return folder + '/' + candidate;
}

namespace {
// A folder that cannot be listed adds nothing and does not stop the rest of the walk.
void traverseFolder(const QByteArray &folder, quint64 *size, const std::atomic<int> *cancel)
{
    auto entries = posix::listDirectory(folder);
    if (!entries)
        return;
    const QByteArray prefix = paths::withTrailingSlash(folder);
    for (const posix::DirEntry &e : *entries) {
        // Each level of the recursion checks before its next entry, so a cancel unwinds quickly
        // and leaves a partial sum in *size.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        if (e.statFailed)
            continue;
        if (e.isDir())
            traverseFolder(prefix + e.name, size, cancel);
        else
            *size += e.size;
    }
}
} // namespace

// Adds to *size without resetting it, so the caller sets it to zero first and can total several
// paths in turn.
void RecursiveTraverse(const QByteArray &path, quint64 *size, const std::atomic<int> *cancel)
{
    if (!size)
        return;
    auto st = posix::statPath(path);
    if (!st)
        return;
    if (!st->isDir()) {
        *size += st->size;
        return;
    }
    traverseFolder(path, size, cancel);
}

} // namespace pf
