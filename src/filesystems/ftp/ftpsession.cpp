#include "ftpsession.h"
#include "base/posix.h"

#include "base/encodings.h"
#include "base/paths.h"
#include "base/userdefaults.h"
#include "filesystems/ftp/ftpcacher.h"
#include "filesystems/ftp/ftphost.h"
#include "filesystems/ftp/ftprows.h"
#include "filesystems/ftp/ftpstream.h"
#include "filesystems/ftp/logcontroller.h"
#include "panels/folderlister.h"
#include "panels/keys.h"
#include "panels/panelservices.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcFtpHost)

namespace pf {

using namespace ftp;

namespace {

const QString kControlGone = QStringLiteral("Control connection does not respond. Session is closed.");
const QString kNoData = QStringLiteral("Couldn't create decent data connection");

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool hasForbiddenBytes(const QString &text)
{
    for (QChar c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return true;
    return false;
}

QString parentFolder(const QString &path)
{
    return paths::parent(path);
}

QString lastComponent(const QString &path)
{
    return paths::lastComponent(path);
}

const QStringList &textExtensions()
{
    static const QStringList list{QStringLiteral("htm"), QStringLiteral("html"), QStringLiteral("xml"),
                                  QStringLiteral("shtml"), QStringLiteral("txt"), QStringLiteral("php"),
                                  QStringLiteral("c"), QStringLiteral("cpp"), QStringLiteral("h"),
                                  QStringLiteral("plist"), QStringLiteral("rtf"), QStringLiteral("pas")};
    return list;
}

constexpr qint64 kMaxListing = 256ll * 1024 * 1024;
constexpr qint64 kBlock = 64 * 1024;

} // namespace

const char *FTPSession::stateName(SessionState s)
{
    switch (s) {
    case SessionState::Disconnected: return "Disconnected";
    case SessionState::Connecting: return "Connecting";
    case SessionState::Greeting: return "Greeting";
    case SessionState::SecuringControl: return "SecuringControl";
    case SessionState::LoggingIn: return "LoggingIn";
    case SessionState::Preparing: return "Preparing";
    case SessionState::Ready: return "Ready";
    case SessionState::Command: return "Command";
    case SessionState::Listing: return "Listing";
    case SessionState::Downloading: return "Downloading";
    case SessionState::Uploading: return "Uploading";
    case SessionState::Closed: return "Closed";
    }
    return "?";
}

FTPSession::FTPSession() = default;

FTPSession::~FTPSession()
{
    // The strip lives on the main thread; the last reference to a session
    // may go on any thread.
    if (QObject *strip = m_strip.exchange(nullptr))
        strip->deleteLater();
    dropDataStream();
    if (m_control)
        m_control->close();
    keepTlsSession(nullptr);
}

void FTPSession::keepTlsSession(SSL_SESSION *session)
{
    if (m_tlsSession)
        SSL_SESSION_free(m_tlsSession);
    m_tlsSession = session;
}

void FTPSession::setState(SessionState s)
{
    const SessionState old = m_state.exchange(s);
    if (old != s)
        qCDebug(lcFtpHost, "[%s] -> [%s]", stateName(old), stateName(s));
}

void FTPSession::plog(const QString &text) const
{
    LogController::sharedInstance().log(text);
    // The strip is deleted only after the session, so it outlives this post.
    if (QObject *strip = m_strip.load())
        QMetaObject::invokeMethod(strip, "addLine", Qt::QueuedConnection, Q_ARG(QString, text));
}

QObject *FTPSession::panelController()
{
    if (!m_strip.load())
        m_strip.store(makeFTPStrip(shared_from_this()));
    return m_strip.load();
}

void FTPSession::displayInfoWindowForPath(const QString &path)
{
    openFTPItemInfo(shared_from_this(), path);
}

TlsContext &FTPSession::tls()
{
    if (!m_tls)
        m_tls = std::make_unique<TlsContext>();
    return *m_tls;
}

quint32 FTPSession::fileEncoding() const
{
    const qint64 e = ftpkeys::FTPEncoding.value();
    return isKnownEncoding(quint32(e)) ? quint32(e) : Encoding::UTF8;
}

bool FTPSession::isAlive() const
{
    return m_control && !m_control->isClosed();
}

bool FTPSession::isBusy() const
{
    if (m_processing.load())
        return true;
    QMutexLocker lock(&m_dataMutex);
    return m_data != nullptr;
}

// ---- Control connection ----------------------------------------------------------

std::unique_ptr<PFFTPHost> FTPSession::connectControlHost()
{
    auto host = std::make_unique<PFFTPHost>();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (m_shouldStop.load())
            break;
        if (host->connectToHost(m_host, m_port, m_usesSSL, &m_shouldStop, m_timeoutMs) >= 1)
            return host;
        plog(host->error() + QLatin1Char('\n'));
        qCWarning(lcFtpHost).noquote() << host->error();
    }
    return nullptr;
}

bool FTPSession::openControl()
{
    setState(SessionState::Connecting);
    closeControl();
    auto host = connectControlHost();
    if (!host) {
        m_lastReply = QStringLiteral("Sorry, but FTP session cannot initialize. Failed connect to %1").arg(m_host);
        qCWarning(lcFtpHost).noquote() << m_lastReply;
        setState(SessionState::Disconnected);
        return false;
    }
    m_control = std::make_unique<FTPStream>(std::move(host), m_encoding, m_timeoutMs);
    // Stop ends a wait for a reply too.
    m_control->setExternalStop(&m_shouldStop);
    return true;
}

void FTPSession::closeControl()
{
    if (m_control) {
        m_control->close();
        m_control.reset();
    }
}

// Before a command: a connection the server ended while we were idle (or
// that it announced ending with 421) is noticed here, and replies nobody
// waited for are dropped.
bool FTPSession::controlUsable()
{
    if (!m_control || m_control->isClosed())
        return false;
    if (!m_control->isReadable())
        return true;
    QList<QByteArray> stale;
    const bool alive = m_control->takeWaitingLines(&stale);
    bool goodbye = false;
    for (const QByteArray &line : stale) {
        const QString text = QString::fromUtf8(line);
        plog(text + QLatin1Char('\n'));
        goodbye = goodbye || replyCode(text) == 421;
    }
    if (!alive || goodbye) {
        closeControl();
        return false;
    }
    return true;
}

bool FTPSession::relogin()
{
    const int mode = m_transferMode;
    const bool trySSL = m_shouldTrySSL;
    const QString folder = m_currentFolder;
    const QString name = m_sessionName; // the mount name outlives a new login
    const int rc = loginToHost(m_host, m_port, folder, m_user, m_pass, m_conType);
    m_sessionName = name;
    if (rc != 0)
        return false;
    m_transferMode = mode;
    m_shouldTrySSL = trySSL;
    return true;
}

bool FTPSession::readResponse()
{
    m_replyComplete = false;
    if (!m_control)
        return false;
    ReplyAssembler assembler;
    for (;;) {
        auto line = m_control->readLine();
        if (!line) {
            m_lastReply = m_control->error();
            m_lastReplyIntValue = -1;
            return false;
        }
        switch (assembler.addLine(*line)) {
        case ReplyAssembler::Status::NeedMore:
            continue;
        case ReplyAssembler::Status::Invalid:
            plog(*line + QLatin1Char('\n'));
            m_lastReply = QStringLiteral("The server's reply is not valid: %1").arg(line->left(200));
            m_lastReplyIntValue = -1;
            return false;
        case ReplyAssembler::Status::Done:
            break;
        }
        break;
    }
    const FtpReply &r = assembler.reply();
    m_lastReply = r.lastLine;
    m_lastReplyIntValue = r.code;
    m_lastMessage = r.message;
    m_replyComplete = true;
    plog(r.message);
    return r.code < 400;
}

bool FTPSession::silentSendCommand(const QString &command)
{
    return m_control && m_control->writeString(command + QStringLiteral("\r\n"));
}

bool FTPSession::sendCommand(const QString &command, const std::optional<QString> &argument)
{
    ProcessingGuard busy(m_processing);
    if (argument && hasForbiddenBytes(*argument)) {
        m_lastReply = QStringLiteral("The name \"%1\" holds a line break and cannot be sent to the server.")
                          .arg(QString(*argument).replace(QLatin1Char('\r'), QLatin1Char(' '))
                                   .replace(QLatin1Char('\n'), QLatin1Char(' '))
                                   .remove(QChar(0)));
        m_lastReplyIntValue = -1;
        return false;
    }
    const bool isQuit = command == QLatin1String("QUIT");
    bool reconnected = false;
    for (;;) {
        if (!controlUsable()) {
            if (isQuit) {
                plog(QStringLiteral("- Connection is actually dead. Simply disconnecting -\n"));
                return true;
            }
            if (m_inLogin || reconnected || m_host.isEmpty()) {
                m_lastReply = QStringLiteral("Connection is broken. Cannot continue.");
                return false;
            }
            reconnected = true;
            if (!relogin())
                return false;
        }
        QString shown;
        QString wire;
        if (argument) {
            const bool secret = command == QLatin1String("PASS");
            shown = command + QLatin1Char(' ') + (secret ? QStringLiteral("*****") : *argument);
            wire = command + QLatin1Char(' ') + *argument + QStringLiteral("\r\n");
        } else {
            shown = command;
            wire = command + QStringLiteral("\r\n");
        }
        plog(QStringLiteral("> ") + shown + QLatin1Char('\n'));
        if (!m_control->writeString(wire)) {
            m_lastReply = QStringLiteral("Connection is broken. Cannot continue.");
            closeControl();
            if (!reconnected && !isQuit && !m_inLogin && !m_control && !m_shouldStop.load())
                continue; // the server went away while we were idle: one new login
            return false;
        }
        if (isQuit) {
            // The goodbye is read only when it is there already.
            if (m_control->isReadable())
                readResponse();
            return true;
        }
        if (readResponse())
            return true;
        if (!m_replyComplete) {
            // No whole reply (time-out, Stop, a dropped or garbled
            // connection): whatever comes later could be taken for the
            // answer to the next command, so the connection is ended and
            // the next command logs in again.
            closeControl();
            return false;
        }
        if (m_lastReplyIntValue == 421 && !reconnected && !m_inLogin) {
            plog(QStringLiteral("-- Session timed out. Trying to reconnect... --\n"));
            closeControl();
            continue;
        }
        return false;
    }
}

// ---- Login ----------------------------------------------------------------------

int FTPSession::loginToHost(const QString &host, int port, const QString &startDir, const QString &user,
                            const QString &pass, int conType)
{
    ProcessingGuard busy(m_processing);
    struct LoginFlag {
        bool &f;
        explicit LoginFlag(bool &b) : f(b) { f = true; }
        ~LoginFlag() { f = false; }
    } inLogin(m_inLogin);

    plog(QStringLiteral("Trying to connect...\n"));
    m_sessionName.clear();
    m_host = host;
    m_port = port;
    m_startDir = startDir;
    m_user = user;
    m_pass = pass;
    m_conType = conType;
    m_transferMode = 0;
    m_shouldTrySSL = true;
    m_connectionType = conType;
    m_lastReplyIntValue = -1;
    m_encoding = fileEncoding();
    if (!m_cache)
        m_cache = std::make_unique<FTPCacher>(host);

    keepTlsSession(nullptr);
    if (!openControl())
        return -1;
    setState(SessionState::Greeting);
    if (!readResponse()) {
        if (m_lastReplyIntValue >= 400)
            plog(QStringLiteral("The server refused the connection.\n"));
        closeControl();
        setState(SessionState::Disconnected);
        return m_lastReplyIntValue >= 400 ? m_lastReplyIntValue : -1;
    }

    if (m_usesSSL) {
        setState(SessionState::SecuringControl);
        if (!sendCommand(QStringLiteral("AUTH"), QStringLiteral("TLS"))) {
            closeControl();
            setState(SessionState::Disconnected);
            return -1;
        }
        if (!m_control->host()->handShakeSSL(tls(), m_host, nullptr, &m_shouldStop, m_timeoutMs)) {
            m_lastReply = m_control->host()->error();
            plog(m_lastReply + QLatin1Char('\n'));
            closeControl();
            setState(SessionState::Disconnected);
            return -1;
        }
        // Data connections go in TLS as well; a server that refuses is an
        // error, never a silent fall back to clear text.
        if (!sendCommand(QStringLiteral("PBSZ"), QStringLiteral("0"))
            || !sendCommand(QStringLiteral("PROT"), QStringLiteral("P"))) {
            closeControl();
            setState(SessionState::Disconnected);
            return -1;
        }
    }

    setState(SessionState::LoggingIn);
    if (!sendCommand(QStringLiteral("USER"), user)) {
        const int code = m_lastReplyIntValue > 0 ? m_lastReplyIntValue : -1;
        closeControl();
        setState(SessionState::Disconnected);
        return code;
    }
    // 230 to USER: logged in already, no password goes out.
    if (m_lastReplyIntValue != 230)
        sendCommand(QStringLiteral("PASS"), pass);
    if (m_lastReplyIntValue != 230) {
        const int code = m_lastReplyIntValue > 0 ? m_lastReplyIntValue : -1;
        closeControl();
        setState(SessionState::Disconnected);
        return code;
    }
    plog(QStringLiteral("Ok!\n"));

    setState(SessionState::Preparing);
    if (sendCommand(QStringLiteral("SYST"))) {
        if (m_lastReply.contains(QLatin1String("unix"), Qt::CaseInsensitive))
            m_systemType = SystemUnix;
        if (m_lastReply.contains(QLatin1String("windows"), Qt::CaseInsensitive))
            m_systemType = SystemWindows;
    }
    if (!startDir.isEmpty() && !CWD(startDir)) {
        const int code = m_lastReplyIntValue > 0 ? m_lastReplyIntValue : -1;
        setState(SessionState::Ready);
        return code;
    }
    PWD();
    setState(SessionState::Ready);
    return 0;
}

QVariantMap FTPSession::dictionary() const
{
    QVariantMap d;
    d.insert(ftpkeys::HostName, m_host);
    d.insert(ftpkeys::Port, m_port);
    d.insert(ftpkeys::User, m_user);
    d.insert(ftpkeys::Pass, m_pass); // in memory only: a second connection logs in with it
    d.insert(ftpkeys::ConType, m_conType);
    if (!m_startDir.isEmpty())
        d.insert(ftpkeys::StartDir, m_startDir);
    d.insert(ftpkeys::CurrentDir, m_currentFolder);
    d.insert(ftpkeys::UsesSSL, m_usesSSL ? 1 : 0);
    d.insert(ftpkeys::TransferMode, m_transferMode);
    d.insert(ftpkeys::ShouldTrySSL, m_shouldTrySSL ? 1 : 0);
    return d;
}

std::shared_ptr<KSFileSystemProtocol> FTPSession::newSession() const
{
    auto s = std::make_shared<FTPSession>();
    s->setTimeout(m_timeoutMs);
    return s;
}

int FTPSession::loginFromDictionary(const QVariantMap &d)
{
    m_usesSSL = d.value(ftpkeys::UsesSSL).toInt() != 0;
    const QString current = d.value(ftpkeys::CurrentDir).toString();
    const int rc = loginToHost(d.value(ftpkeys::HostName).toString(), d.value(ftpkeys::Port, 21).toInt(), current,
                               d.value(ftpkeys::User).toString(), d.value(ftpkeys::Pass).toString(),
                               d.value(ftpkeys::ConType, int(Passive)).toInt());
    m_transferMode = d.value(ftpkeys::TransferMode).toInt();
    m_shouldTrySSL = d.value(ftpkeys::ShouldTrySSL, 1).toInt() != 0;
    if (rc != 0)
        return rc;
    if (!current.isEmpty() && !CWD(current))
        return -1;
    return 0;
}

void FTPSession::terminateSession()
{
    plog(QStringLiteral("Closing active FTP session.\n\n"));
    if (m_control)
        sendCommand(QStringLiteral("QUIT"));
    closeControl();
    if (m_cache)
        m_cache->destroy();
    setState(SessionState::Closed);
}

void FTPSession::reloadSession()
{
    if (m_cache)
        m_cache->destroy();
    m_cache = std::make_unique<FTPCacher>(m_host);
}

// ---- Small commands ---------------------------------------------------------------

bool FTPSession::CWD(const QString &folder)
{
    if (!sendCommand(QStringLiteral("CWD"), folder))
        return false;
    m_currentFolder = folder;
    return true;
}

bool FTPSession::PWD()
{
    if (!sendCommand(QStringLiteral("PWD")))
        return false;
    auto path = FTPParser::parsePathFromPWDResponse(m_lastReply);
    if (!path)
        return false;
    m_currentFolder = *path;
    return true;
}

bool FTPSession::makeDir(const QString &path) { return sendCommand(QStringLiteral("MKD"), path); }
bool FTPSession::RNFR(const QString &path) { return sendCommand(QStringLiteral("RNFR"), path); }
bool FTPSession::RNTO(const QString &path) { return sendCommand(QStringLiteral("RNTO"), path); }
bool FTPSession::CHMOD(const QString &modeAndPath) { return sendCommand(QStringLiteral("SITE CHMOD"), modeAndPath); }
bool FTPSession::DELE(const QString &path) { return sendCommand(QStringLiteral("DELE"), path); }
bool FTPSession::RMD(const QString &path) { return sendCommand(QStringLiteral("RMD"), path); }

int FTPSession::rename(const QString &from, const QString &to)
{
    return RNFR(from) && RNTO(to) ? 0 : -1;
}

int FTPSession::renamePathCheck(const QString &from, const QString &to)
{
    return RNFR(from) && RNTO(to) ? 0 : -2;
}

bool FTPSession::shouldUseTextMode(const QString &path) const
{
    return textExtensions().contains(QFileInfo(path).suffix().toLower());
}

// ---- Data connections ---------------------------------------------------------

std::unique_ptr<PFFTPHost> FTPSession::activeDataHost()
{
    auto host = std::make_unique<PFFTPHost>();
    if (!host->listenOn(m_control->host()->address())) {
        m_dataError = QStringLiteral("%1: %2").arg(kNoData, host->error());
        return nullptr;
    }
    const quint32 a = ntohl(m_control->host()->address());
    const quint16 p = host->listeningPort();
    const QString arg = QStringLiteral("%1,%2,%3,%4,%5,%6")
                            .arg((a >> 24) & 255).arg((a >> 16) & 255).arg((a >> 8) & 255).arg(a & 255)
                            .arg(p / 256).arg(p % 256);
    if (!sendCommand(QStringLiteral("PORT"), arg))
        return nullptr;
    return host;
}

std::optional<quint16> FTPSession::passivePort()
{
    if (!sendCommand(QStringLiteral("PASV")))
        return std::nullopt;
    if (m_lastReplyIntValue != 227)
        return std::nullopt;
    // Six numbers after the code, each found by skipping to the next digit.
    const QString &r = m_lastReply;
    qsizetype i = 3;
    int numbers[6];
    for (int &n : numbers) {
        while (i < r.size() && !r.at(i).isDigit())
            ++i;
        if (i >= r.size()) {
            m_dataError = QStringLiteral("The server's passive reply is not valid: %1").arg(r);
            return std::nullopt;
        }
        qint64 v = 0;
        while (i < r.size() && r.at(i).isDigit() && v <= 255)
            v = v * 10 + r.at(i++).digitValue();
        if (v > 255) {
            m_dataError = QStringLiteral("The server's passive reply is not valid: %1").arg(r);
            return std::nullopt;
        }
        n = int(v);
    }
    const int port = numbers[4] * 256 + numbers[5];
    if (port == 0) {
        m_dataError = QStringLiteral("The server's passive reply is not valid: %1").arg(r);
        return std::nullopt;
    }
    return quint16(port);
}

std::unique_ptr<PFFTPHost> FTPSession::passiveDataHost()
{
    const auto port = passivePort();
    if (!port)
        return nullptr;
    // The address in the reply is not used: data goes to the server the
    // control connection reached.
    auto host = std::make_unique<PFFTPHost>();
    if (host->connectToAddress(m_control->host()->peerAddress(), *port, &m_shouldStop, m_timeoutMs) < 0) {
        m_dataError = QStringLiteral("%1: %2").arg(kNoData, host->error());
        return nullptr;
    }
    return host;
}

void FTPSession::publishDataStream(std::unique_ptr<FTPStream> stream)
{
    QMutexLocker lock(&m_dataMutex);
    m_data = std::move(stream);
}

void FTPSession::dropDataStream()
{
    std::unique_ptr<FTPStream> old;
    {
        QMutexLocker lock(&m_dataMutex);
        old = std::move(m_data);
    }
    if (!old)
        return;
    if (old->host()->usesTLS()) {
        SSL_SESSION *next = old->host()->copyTlsSession();
        if (next && SSL_SESSION_is_resumable(next))
            keepTlsSession(next);
        else if (next)
            SSL_SESSION_free(next);
    }
    old->close();
}

void FTPSession::readReplyAfterFailure()
{
    // The server's answer to the cut transfer, if it comes soon; when it
    // does not, the connection is ended so nothing stale is read later.
    if (!m_control)
        return;
    const QString reason = m_lastReply;
    const int saved = m_control->timeout();
    const std::atomic<bool> *external = m_control->externalStop();
    m_control->setExternalStop(nullptr);
    FTPStream *control = m_control.get();
    auto restore = qScopeGuard([&] {
        if (m_control.get() == control)
            control->setExternalStop(external);
    });
    m_control->setTimeout(std::min(saved, 5000));
    if (!readResponse() && !m_replyComplete)
        closeControl();
    if (m_control)
        m_control->setTimeout(saved);
    m_lastReply = reason;
    m_lastReplyIntValue = -1;
}

void FTPSession::abortTransfer()
{
    dropDataStream();
    if (!m_control)
        return;
    // The ABOR exchange itself must not be cut short by the Stop that asked for it.
    const std::atomic<bool> *external = m_control->externalStop();
    m_control->setExternalStop(nullptr);
    FTPStream *control = m_control.get();
    auto restore = qScopeGuard([&] {
        if (m_control.get() == control)
            control->setExternalStop(external);
    });
    silentSendCommand(QStringLiteral("ABOR"));
    const int saved = m_control->timeout();
    m_control->setTimeout(std::min(saved, 5000));
    readResponse();
    if (!m_replyComplete) {
        closeControl();
        return;
    }
    // ABOR during a transfer: the transfer's own reply (426, or 226 when it
    // had ended), then ABOR's (226 or 225). The second is read when it comes
    // soon; one that comes later is dropped before the next command.
    if (m_lastReplyIntValue == 426 || m_lastReplyIntValue == 451 || m_lastReplyIntValue == 226) {
        m_control->setTimeout(1000);
        readResponse();
        if (!m_replyComplete && m_control && !m_control->peerClosed() && m_control->error().contains(QLatin1String("timed out")))
            m_replyComplete = true; // nothing more came: fine
        else if (!m_replyComplete)
            closeControl();
    }
    if (m_control)
        m_control->setTimeout(saved);
}

bool FTPSession::openDataStream(const QString &type, const QString &command, const QString &argument, int *code,
                                const std::function<void()> &beforeTransfer)
{
    *code = -1;
    m_dataError.clear();
    std::unique_ptr<PFFTPHost> host;
    if (m_connectionType == Active)
        host = activeDataHost();
    else if (m_connectionType == Passive)
        host = passiveDataHost();
    if (!host) {
        if (!m_dataError.isEmpty())
            m_lastReply = m_dataError;
        else if (m_lastReplyIntValue < 400)
            m_lastReply = kNoData;
        return false;
    }
    auto stream = std::make_unique<FTPStream>(std::move(host), m_encoding, m_timeoutMs);
    FTPStream *data = stream.get();
    publishDataStream(std::move(stream));
    if (!sendCommand(QStringLiteral("TYPE"), type)) {
        *code = m_lastReplyIntValue > 0 ? m_lastReplyIntValue : -1;
        dropDataStream();
        return false;
    }
    if (beforeTransfer)
        beforeTransfer();
    const bool sent = argument.isNull() ? sendCommand(command) : sendCommand(command, argument);
    if (!sent) {
        *code = m_lastReplyIntValue > 0 ? m_lastReplyIntValue : -1;
        dropDataStream();
        return false;
    }
    if (m_connectionType == Active) {
        if (data->activate(m_control->host()->peerAddress()) < 0) {
            m_lastReply = QStringLiteral("Could not activate connection. Consider using passive mode.");
            plog(m_lastReply + QLatin1Char('\n'));
            abortTransfer();
            m_lastReply = QStringLiteral("Could not activate connection. Consider using passive mode.");
            *code = -1;
            return false;
        }
    }
    if (m_usesSSL) {
        if (!m_tlsSession)
            keepTlsSession(m_control->host()->copyTlsSession());
        const bool ok = data->host()->handShakeSSL(tls(), m_host, m_tlsSession, &m_shouldStop, m_timeoutMs);
        if (!ok) {
            const QString why = QStringLiteral("TLS on the data connection failed: %1").arg(data->host()->error());
            plog(why + QLatin1Char('\n'));
            dropDataStream();
            readReplyAfterFailure();
            m_lastReply = why;
            *code = -1;
            return false;
        }
    }
    *code = 0;
    return true;
}

std::optional<QString> FTPSession::getDirectory(const QString &folder)
{
    ProcessingGuard busy(m_processing);
    const QString f = folder.isEmpty() ? m_currentFolder : folder;
    if (!CWD(f))
        return std::nullopt;
    if (m_cache && m_cache->isCachedPath(f)) {
        if (auto text = m_cache->getCacheForPath(f)) {
            m_lastReply = QStringLiteral(" Transfer OK.");
            m_lastReplyIntValue = 226;
            return text;
        }
    }
    setState(SessionState::Listing);
    struct Back {
        FTPSession *s;
        ~Back() { s->setState(SessionState::Ready); }
    } back{this};
    int code = 0;
    if (!openDataStream(QStringLiteral("A"), QStringLiteral("LIST"), QString(), &code))
        return std::nullopt;
    FTPStream *data = m_data.get();
    QByteArray bytes;
    char buf[65536];
    for (;;) {
        if (m_shouldStop.load()) {
            abortTransfer();
            m_lastReply = QStringLiteral("Stopped");
            return std::nullopt;
        }
        const qint64 n = data->receive(buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (m_shouldStop.load()) {
                abortTransfer();
                m_lastReply = QStringLiteral("Stopped");
                return std::nullopt;
            }
            const QString why = data->error();
            abortTransfer();
            m_lastReply = why;
            return std::nullopt;
        }
        bytes.append(buf, n);
        if (bytes.size() > kMaxListing) {
            abortTransfer();
            m_lastReply = QStringLiteral("The folder's listing is too long.");
            return std::nullopt;
        }
    }
    auto decoded = decodeText(bytes, m_encoding);
    QString text = decoded ? *decoded : decodeTextLenient(bytes, Encoding::MacRoman);
    dropDataStream();
    plog(QStringLiteral("Downloaded %1 bytes\n").arg(text.size()));
    if (!readResponse()) {
        if (m_lastReplyIntValue >= 400 && m_control && !m_control->peerClosed())
            return std::nullopt;
        closeControl();
        if (m_cache)
            m_cache->destroy();
        m_lastReply = kControlGone;
        return std::nullopt;
    }
    if (m_lastReplyIntValue != 226 && m_lastReplyIntValue != 250)
        return std::nullopt;
    if (m_cache)
        m_cache->cachePath(f, text);
    return text;
}

int FTPSession::getFileFromServer(const QString &remote, const QString &local, quint64 rest, TransferCounter *counter)
{
    ProcessingGuard busy(m_processing);
    if (!m_control || m_control->isClosed()) {
        m_lastReply = kControlGone;
        return TransferResult::Fatal;
    }
    QString type;
    switch (m_transferMode) {
    case 1: type = QStringLiteral("I"); break;
    case 2: type = QStringLiteral("A"); break;
    default: type = shouldUseTextMode(remote) ? QStringLiteral("A") : QStringLiteral("I"); break;
    }
    m_lastReplyIntValue = -1;
    const int fd = ::open(QFile::encodeName(local).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        m_lastReply = QStringLiteral("Cannot open %1 for writing.").arg(local);
        return TransferResult::Failed;
    }
    FdCloser closer{fd};
    setState(SessionState::Downloading);
    struct Back {
        FTPSession *s;
        ~Back() { s->setState(SessionState::Ready); }
    } back{this};

    // The size the server announces bounds what may arrive (binary only:
    // text transfers change line ends on the way).
    std::optional<quint64> announced;
    quint64 offset = 0;
    auto before = [&] {
        if (type == QLatin1String("I") && sendCommand(QStringLiteral("SIZE"), remote) && m_lastReplyIntValue == 213) {
            bool ok = false;
            const quint64 v = m_lastReply.mid(4).trimmed().toULongLong(&ok);
            if (ok)
                announced = v;
        }
        if (sendCommand(QStringLiteral("REST"), QString::number(rest))) {
            offset = rest;
            if (counter)
                counter->fetch_add(rest);
        }
    };
    int code = 0;
    if (!openDataStream(type, QStringLiteral("RETR"), remote, &code, before))
        return code;
    if (!announced && type == QLatin1String("I")) {
        static const QRegularExpression bytesRe(QStringLiteral("\\((\\d+) bytes\\)"));
        const auto m = bytesRe.match(m_lastMessage);
        if (m.hasMatch())
            announced = m.captured(1).toULongLong();
    }
    FTPStream *data = m_data.get();
    // The local file is written in 64 KiB pieces: larger writes cost far
    // more in the kernel than they save in calls.
    auto buffer = std::vector<char>(size_t(kBlock));
    size_t filled = 0;
    quint64 position = offset;
    quint64 received = 0;
    auto flush = [&]() -> bool {
        if (!posix::writeAllAt(fd, buffer.data(), filled, off_t(position)))
            return false;
        position += filled;
        filled = 0;
        return true;
    };
    for (;;) {
        if (m_shouldStop.load()) {
            abortTransfer();
            m_lastReply = QStringLiteral("Stopped");
            return TransferResult::Failed;
        }
        const qint64 n = data->receive(buffer.data() + filled, qint64(buffer.size() - filled));
        if (n == 0)
            break;
        if (n < 0) {
            const bool stopped = m_shouldStop.load();
            const QString why = data->error();
            abortTransfer();
            m_lastReply = stopped ? QStringLiteral("Stopped") : QStringLiteral("The download failed: %1").arg(why);
            return TransferResult::Failed;
        }
        filled += size_t(n);
        received += quint64(n);
        if (counter)
            counter->fetch_add(quint64(n));
        if (announced && received > *announced) {
            abortTransfer();
            m_lastReply = QStringLiteral("The server sent more than the file's %1 bytes.").arg(*announced);
            return TransferResult::Failed;
        }
        if (filled == buffer.size() && !flush()) {
            const QString why = QString::fromLocal8Bit(strerror(errno));
            abortTransfer();
            m_lastReply = QStringLiteral("Cannot write %1: %2").arg(local, why);
            return TransferResult::Failed;
        }
    }
    if (!flush()) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        dropDataStream();
        readReplyAfterFailure();
        m_lastReply = QStringLiteral("Cannot write %1: %2").arg(local, why);
        return TransferResult::Failed;
    }
    dropDataStream();
    if (!readResponse()) {
        if (m_lastReplyIntValue >= 400 && m_control && !m_control->peerClosed())
            return m_lastReplyIntValue;
        closeControl();
        m_lastReply = kControlGone;
        return TransferResult::Fatal;
    }
    if (m_shouldStop.load())
        return TransferResult::Failed;
    if (m_lastReplyIntValue != 226 && m_lastReplyIntValue != 250)
        return m_lastReplyIntValue;
    if (announced && received != *announced && position != *announced) {
        m_lastReply = QStringLiteral("The download is incomplete: %1 of %2 bytes arrived.").arg(position).arg(*announced);
        return TransferResult::Failed;
    }
    // A resume the server refused started again at 0: nothing of the old
    // contents may stay behind the new end.
    if (::ftruncate(fd, off_t(position)) != 0) {
        m_lastReply = QStringLiteral("Cannot write %1: %2").arg(local, QString::fromLocal8Bit(strerror(errno)));
        return TransferResult::Failed;
    }
    return TransferResult::Done;
}

int FTPSession::putFileToServer(const QString &remote, const QString &local, TransferCounter *counter)
{
    ProcessingGuard busy(m_processing);
    m_lastReplyIntValue = -1;
    if (!m_control || m_control->isClosed()) {
        m_lastReply = kControlGone;
        return TransferResult::Fatal;
    }
    QString type;
    switch (m_transferMode) {
    case 1: type = QStringLiteral("I"); break;
    case 2: type = QStringLiteral("A"); break;
    default: type = shouldUseTextMode(local) ? QStringLiteral("A") : QStringLiteral("I"); break;
    }
    const int fd = ::open(QFile::encodeName(local).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_lastReply = QStringLiteral("Cannot open %1 for reading.").arg(local);
        return TransferResult::Fatal;
    }
    FdCloser closer{fd};
    setState(SessionState::Uploading);
    struct Back {
        FTPSession *s;
        ~Back() { s->setState(SessionState::Ready); }
    } back{this};
    int code = 0;
    if (!openDataStream(type, QStringLiteral("STOR"), remote, &code))
        return code;
    FTPStream *data = m_data.get();
    auto buffer = std::vector<char>(size_t(kBlock));
    for (;;) {
        if (m_shouldStop.load()) {
            abortTransfer();
            m_lastReply = QStringLiteral("Stopped");
            return TransferResult::Failed;
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            abortTransfer();
            m_lastReply = QStringLiteral("Error readinf %1.").arg(local);
            return TransferResult::Fatal;
        }
        if (n == 0)
            break;
        if (!data->writeData(buffer.data(), n)) {
            // Whatever the server says next, the file did not arrive whole.
            const bool stopped = m_shouldStop.load();
            const QString why = data->error();
            abortTransfer();
            m_lastReply = stopped ? QStringLiteral("Stopped") : QStringLiteral("The upload was cut off: %1").arg(why);
            return TransferResult::Failed;
        }
        if (counter)
            counter->fetch_add(quint64(n));
    }
    data->finishSending();
    dropDataStream();
    if (!readResponse()) {
        if (m_lastReplyIntValue >= 400 && m_control && !m_control->peerClosed())
            return m_lastReplyIntValue;
        closeControl();
        m_lastReply = kControlGone;
        return TransferResult::Fatal;
    }
    if (m_lastReplyIntValue == 226 || m_lastReplyIntValue == 250)
        return TransferResult::Done;
    return m_lastReplyIntValue;
}

// ---- Abort --------------------------------------------------------------------------

void FTPSession::abortAction()
{
    m_shouldStop.store(true);
    QMutexLocker lock(&m_dataMutex);
    if (m_data)
        m_data->abort();
}

void FTPSession::resetAbortFlag()
{
    m_shouldStop.store(false);
    if (m_control)
        m_control->idle();
}

// ---- File system ----------------------------------------------------------------

QString FTPSession::description() const
{
    return QStringLiteral("FTP://%1").arg(m_host);
}

QString FTPSession::realPathToFileSystem() const
{
    return QStringLiteral("FTP:/%1").arg(m_host);
}

QString FTPSession::fileSystemIcon() const
{
    return QStringLiteral("folder-remote");
}

QString FTPSession::getFullPathToFile(const QString &path)
{
    QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    return QStringLiteral("ftp://%1@%2%3").arg(m_user, m_host, p);
}

void FTPSession::setCurrentDirectory(const QString &path)
{
    if (!CWD(path))
        qCWarning(lcFtpHost).noquote() << QStringLiteral("The directory \"%1\" is not found").arg(path);
}

void FTPSession::addFTPPath(const FTPListingEntry &entry, const QString &location, bool hidden,
                            std::vector<RowRecord> &rows)
{
    // A link is a folder when the server lets us change into it.
    appendListingRow(entry, location, hidden, [this](const FTPListingEntry &link) {
        const QString kept = m_currentFolder;
        const QString target = link.linkPath.startsWith(QLatin1Char('/'))
                                   ? link.linkPath
                                   : QStringLiteral("%1/%2").arg(kept == QLatin1String("/") ? QString() : kept,
                                                                 link.linkPath);
        if (hasForbiddenBytes(target) || !CWD(target))
            return false;
        CWD(kept);
        return true;
    }, rows);
}

std::optional<std::vector<RowRecord>> FTPSession::directoryContentsAtPath(const QString &path)
{
    auto text = getDirectory(path);
    if (!text)
        return std::nullopt;
    const auto entries = FTPParser::defaultParser().simpleParseListFromFTPString(*text, m_systemType);
    const bool hidden = UserDefaults::standard().boolForKey(pf::keys::PanefluxVisualisationMode, false);
    const QString location = path.isEmpty() ? m_currentFolder : path;
    std::vector<RowRecord> rows;
    rows.reserve(entries.size());
    for (const FTPListingEntry &e : entries)
        addFTPPath(e, location, hidden, rows);
    return rows;
}

std::optional<RowRecord> FTPSession::getAttributesForItemAtPath(const QString &path)
{
    const QString folder = parentFolder(path);
    auto text = getDirectory(folder);
    if (!text)
        return std::nullopt;
    const auto entries = FTPParser::defaultParser().dictionaryFromParsedListFromFTPStream(*text, m_systemType);
    const auto it = entries.constFind(lastComponent(path));
    if (it == entries.constEnd())
        return std::nullopt;
    return itemRecord(*it, path);
}

bool FTPSession::renamePath(const QString &from, const QString &to)
{
    if (renamePathCheck(from, to) != 0)
        return false;
    reloadPath(parentFolder(from));
    reloadPath(parentFolder(to));
    return true;
}

bool FTPSession::deletePath(const QString &path)
{
    if (!DELE(path) && !RMD(path))
        return false;
    reloadPath(parentFolder(path));
    return true;
}

bool FTPSession::createDirectory(const QString &path)
{
    if (!makeDir(path))
        return false;
    reloadPath(parentFolder(path));
    return true;
}

int FTPSession::downloadFileFrom(const QString &path, const QString &local, TransferCounter *callBack)
{
    return getFileFromServer(path, local, 0, callBack);
}

int FTPSession::uploadFileTo(const QString &path, const QString &local, TransferCounter *callBack)
{
    const int rc = putFileToServer(path, local, callBack);
    reloadPath(parentFolder(path));
    return rc;
}

void FTPSession::reloadPath(const QString &path)
{
    if (m_cache)
        m_cache->destroyForPath(path);
}

} // namespace pf
