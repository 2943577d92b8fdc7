#include "serversession.h"

#include "filesystems/ftp/ftpcacher.h"
#include "filesystems/ftp/ftpitemsession.h"
#include "filesystems/ftp/logcontroller.h"
#include "filesystems/passwordprompt.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>

namespace pf {

ServerSession::~ServerSession()
{
    // The strip lives on the main thread; the last reference to a session
    // may go on any thread. While the application closes down, the last
    // reference can be a queued delivery the event queue is dropping under
    // its own lock, where a post would never return: the process is ending
    // and the strip goes with it.
    if (QObject *strip = m_strip.exchange(nullptr); strip && !QCoreApplication::closingDown())
        strip->deleteLater();
    std::lock_guard lock(m_passMutex);
    wipe(m_pass);
}

QString ServerSession::currentFolder() const
{
    std::lock_guard lock(m_folderMutex);
    return m_currentFolder;
}

void ServerSession::setCurrentFolder(const QString &folder)
{
    std::lock_guard lock(m_folderMutex);
    m_currentFolder = folder;
}

namespace {
// The reply to the last request of this thread, by session (its serial
// number: another session may take a closed one's address).
struct ThreadReply {
    quint64 session = 0;
    QString text;
};
thread_local ThreadReply t_reply;
std::atomic<quint64> g_sessionSerials{0};
} // namespace

ServerSession::ServerSession(int defaultPort) : m_port(defaultPort), m_serial(++g_sessionSerials) {}

ServerSession::Exchange::Exchange(ServerSession *s)
    : session(s), turn(s->m_turns.take()), busy(s->m_processing, turn.held())
{
}

ServerSession::Exchange::~Exchange()
{
    // The outermost turn of this thread ends: its reply is kept for it.
    if (!turn.held())
        t_reply = {session->m_serial, QStringLiteral("Stopped")};
    else if (session->m_turns.isHeldByThisThreadOnce())
        t_reply = {session->m_serial, session->currentReply()};
}

void ServerSession::noteReplyOfThisThread(const QString &text) const
{
    t_reply = {m_serial, text};
}

bool ServerSession::stopWaitingRequest(const std::atomic<bool> *flag)
{
    m_turns.wake();
    return m_turns.isSpeaking(flag);
}

QString ServerSession::replyOfThisThread(const std::function<QString()> &sessionReply) const
{
    if (t_reply.session == m_serial && !m_turns.isHeldByThisThread())
        return t_reply.text;
    return sessionReply();
}

void ServerSession::rememberLogin(const QString &host, int port, const QString &startDir, const QString &user,
                                  const QString &pass, int conType)
{
    m_sessionName.clear();
    m_host = host;
    m_port = port;
    m_startDir = startDir;
    m_user = user;
    setPassword(pass);
    m_conType = conType;
    if (!m_cache)
        m_cache = std::make_unique<ftp::FTPCacher>(host);
}

void ServerSession::setPassword(const QString &pass)
{
    std::lock_guard lock(m_passMutex);
    if (pass.isSharedWith(m_pass))
        return;
    wipe(m_pass);
    m_pass = pass;
}

QString ServerSession::password() const
{
    std::lock_guard lock(m_passMutex);
    return m_pass;
}

QVariantMap ServerSession::loginDictionary(int transferMode) const
{
    QVariantMap d;
    d.insert(ftpkeys::HostName, m_host);
    d.insert(ftpkeys::Port, m_port);
    d.insert(ftpkeys::User, m_user);
    d.insert(ftpkeys::Pass, password());
    d.insert(ftpkeys::ConType, m_conType);
    if (!m_startDir.isEmpty())
        d.insert(ftpkeys::StartDir, m_startDir);
    d.insert(ftpkeys::CurrentDir, currentFolder());
    d.insert(ftpkeys::TransferMode, transferMode);
    return d;
}

QObject *ServerSession::stripFor(const std::shared_ptr<KSFileSystemProtocol> &self)
{
    if (!m_strip.load())
        m_strip.store(makeFTPStrip(self));
    return m_strip.load();
}

void ServerSession::logLine(const QString &text) const
{
    LogController::sharedInstance().log(text);
    // The strip is deleted only after the session, so it outlives this post.
    if (QObject *strip = m_strip.load())
        QMetaObject::invokeMethod(strip, "addLine", Qt::QueuedConnection, Q_ARG(QString, text));
}

void ServerSession::forgetListing(const QString &path)
{
    if (m_cache)
        m_cache->destroyForPath(path);
}

void ServerSession::forgetListings()
{
    if (m_cache)
        m_cache->destroy();
}

QString ServerSession::partialUploadName(const QString &remote)
{
    const qsizetype slash = remote.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? remote.left(slash + 1) : QString();
    const quint64 r = QRandomGenerator::system()->generate64();
    return folder + QStringLiteral(".paneflux-") + QString::number(r, 36) + QStringLiteral(".part");
}

namespace {
// A folder as notes and listings compare it: absolute, no trailing "/".
QString partFolder(const QString &folder)
{
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    return f.isEmpty() ? QStringLiteral("/") : f;
}
} // namespace

serverParts::Part ServerSession::uploadPart(const QString &protocol, const QString &partial, quint64 size) const
{
    const qsizetype slash = partial.lastIndexOf(QLatin1Char('/'));
    serverParts::Part part;
    part.protocol = protocol;
    part.host = m_host;
    part.port = m_port;
    part.user = m_user;
    part.folder = partFolder(slash > 0 ? partial.left(slash) : QStringLiteral("/"));
    part.name = partial.mid(slash + 1);
    part.size = size;
    return part;
}

void ServerSession::keepPathExact(const QString &path, bool on)
{
    std::lock_guard lock(m_exactMutex);
    int &n = m_exactPaths[path];
    n = std::max(0, n + (on ? 1 : -1));
    if (n == 0)
        m_exactPaths.remove(path);
}

void ServerSession::setPathReplaceChoice(const QString &path, std::optional<bool> mayReplace)
{
    std::lock_guard lock(m_exactMutex);
    if (mayReplace)
        m_replaceChoices.insert(path, *mayReplace);
    else
        m_replaceChoices.remove(path);
}

std::optional<bool> ServerSession::pathReplaceChoice(const QString &path) const
{
    std::lock_guard lock(m_exactMutex);
    const auto it = m_replaceChoices.constFind(path);
    return it == m_replaceChoices.cend() ? std::nullopt : std::optional<bool>(*it);
}

bool ServerSession::isPathExact(const QString &path) const
{
    std::lock_guard lock(m_exactMutex);
    return m_exactPaths.contains(path);
}

QStringList ServerSession::sweepPartFiles(const QString &protocol, const QString &folder,
                                          const std::function<std::optional<quint64>(const QString &)> &listed,
                                          const std::function<serverParts::LookedUp(const QString &)> &lookUp,
                                          const std::function<bool(const QString &)> &remove) const
{
    // What is left where, on the protocol log the user reads.
    return serverParts::sweep(protocol, m_host, m_port, m_user, partFolder(folder), listed, lookUp, remove,
                              [this](const QString &text) { logLine(QStringLiteral("- %1 -\n").arg(text)); });
}

} // namespace pf
