#include "ftpsession.h"

#include "base/requeststop.h"
#include "base/posix.h"

#include "base/encodings.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "base/userdefaults.h"
#include "filesystems/ftp/certtrust.h"
#include "filesystems/ftp/ftpcacher.h"
#include "filesystems/ftp/ftphost.h"
#include "filesystems/ftp/ftprows.h"
#include "filesystems/ftp/ftpstream.h"
#include "filesystems/ftp/logcontroller.h"
#include "panels/folderlister.h"
#include "panels/keys.h"
#include "panels/panelservices.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// The most text one folder's listing may be (its entries are bounded by
// kMaxListingEntries).
constexpr qint64 kMaxListing = 128ll * 1024 * 1024;
// A listing is decoded and read this much at a time.
constexpr qsizetype kListingBlock = 1 << 20;
const QString kListingUnreadable = QStringLiteral("The folder's listing could not be read back from the cache.");

// The end of the whole lines from at in about block bytes: after the last
// line end in that stretch, or after the next one when the stretch holds
// none (a line longer than a block), or the end of bytes.
qsizetype wholeLinesEnd(const QByteArray &bytes, qsizetype at, qsizetype block)
{
    if (bytes.size() - at <= block)
        return bytes.size();
    const char *const data = bytes.constData();
    for (qsizetype i = at + block; i > at; --i)
        if (data[i - 1] == '\n' || data[i - 1] == '\r')
            return i;
    for (qsizetype i = at + block; i < bytes.size(); ++i)
        if (data[i] == '\n' || data[i] == '\r')
            return i + 1;
    return bytes.size();
}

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

FTPSession::FTPSession() : ServerSession(21) { m_conType = Passive; }

FTPSession::~FTPSession()
{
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
    logLine(text);
}

QObject *FTPSession::panelController()
{
    return stripFor(shared_from_this());
}

void FTPSession::displayInfoWindowForPath(const QString &path)
{
    openFTPItemInfo(shared_from_this(), path);
}

TlsContext &FTPSession::tls()
{
    if (!m_tls) {
        m_tls = std::make_unique<TlsContext>();
        // A certificate no trusted root vouches for: known for this server,
        // or asked about (on this thread, which waits for the answer).
        m_tls->setUntrustedHandler([this](const CertificateInfo &cert, QString *why) {
            return trustUnknownCertificate(m_host, m_port, cert, why);
        });
    }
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
        m_connectError = host->error();
        plog(host->error() + QLatin1Char('\n'));
        qCWarning(lcFtpHost).noquote() << host->error();
    }
    return nullptr;
}

bool FTPSession::openControl()
{
    setState(SessionState::Connecting);
    closeControl();
    m_connectError.clear();
    auto host = connectControlHost();
    if (!host) {
        m_lastReply = QStringLiteral("Sorry, but FTP session cannot initialize. Failed connect to %1").arg(m_host);
        if (!m_connectError.isEmpty())
            m_lastReply += QStringLiteral(": ") + m_connectError;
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
    const QString folder = m_serverFolder;
    const QString name = m_sessionName; // the mount name outlives a new login
    const QString shown = currentFolder(); // and so does the panel's folder
    const int rc = loginToHost(m_host, m_port, folder, m_user, password(), m_conType);
    m_sessionName = name;
    setCurrentFolder(shown);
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
    Exchange exchange(this);
    if (!exchange.held())
        return false;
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
    Exchange exchange(this);
    if (!exchange.held())
        return -1;
    struct LoginFlag {
        bool &f;
        explicit LoginFlag(bool &b) : f(b) { f = true; }
        ~LoginFlag() { f = false; }
    } inLogin(m_inLogin);

    plog(QStringLiteral("Trying to connect...\n"));
    rememberLogin(host, port, startDir, user, pass, conType);
    m_transferMode = 0;
    m_shouldTrySSL = true;
    m_connectionType = conType;
    m_lastReplyIntValue = -1;
    m_encoding = fileEncoding();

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
    setCurrentFolder(m_serverFolder);
    setState(SessionState::Ready);
    return 0;
}

QVariantMap FTPSession::dictionary() const
{
    QVariantMap d = loginDictionary(m_transferMode);
    d.insert(ftpkeys::UsesSSL, m_usesSSL ? 1 : 0);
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
    Exchange exchange(this);
    if (!exchange.held())
        return -1;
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
    setCurrentFolder(m_serverFolder);
    return 0;
}

void FTPSession::terminateSession()
{
    // A request of another thread still waiting for a reply ends first: the
    // session is closing under it.
    if (m_turns.isInUse() && !m_turns.isHeldByThisThread())
        abortAction();
    // Closing is never stopped by the caller's own request flag.
    requestStop::Scope unstoppable(nullptr);
    Exchange exchange(this);
    plog(QStringLiteral("Closing active FTP session.\n\n"));
    if (m_control)
        sendCommand(QStringLiteral("QUIT"));
    closeControl();
    forgetListings();
    setState(SessionState::Closed);
}

void FTPSession::reloadSession()
{
    forgetListings();
    m_cache = std::make_unique<FTPCacher>(m_host);
}

// ---- Small commands ---------------------------------------------------------------

bool FTPSession::CWD(const QString &folder)
{
    Exchange exchange(this);
    if (!sendCommand(QStringLiteral("CWD"), folder))
        return false;
    m_serverFolder = folder;
    return true;
}

bool FTPSession::PWD()
{
    if (!sendCommand(QStringLiteral("PWD")))
        return false;
    auto path = FTPParser::parsePathFromPWDResponse(m_lastReply);
    if (!path)
        return false;
    m_serverFolder = *path;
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
    return renamePathCheck(from, to) == 0 ? 0 : -1;
}

int FTPSession::renamePathCheck(const QString &from, const QString &to)
{
    // Nothing of another request comes between the look and the rename.
    Exchange exchange(this);
    if (!exchange.held())
        return -2;
    // Servers rename over an existing item without a word: the new name is
    // looked up first, and a rename onto a taken one is refused.
    if (!renames())
        return RNFR(from) && RNTO(to) ? 0 : -2;
    if (from != to) {
        const std::optional<bool> taken = itemExistsAt(to, from);
        if (!taken)
            return -2;
        if (*taken) {
            m_lastReply = QStringLiteral("Can't rename. Such item already exists: \"%1\".")
                              .arg(shownName(lastComponent(to)));
            m_lastReplyIntValue = 553;
            return -2;
        }
    }
    return RNFR(from) && RNTO(to) ? 0 : -2;
}

std::optional<bool> FTPSession::itemExistsAt(const QString &path, const QString &renamed)
{
    Exchange exchange(this);
    if (!exchange.held())
        return std::nullopt;
    const QString folder = parentFolder(path);
    const QString name = lastComponent(path);
    if (name.isEmpty() || hasForbiddenBytes(path)) {
        m_lastReply = QStringLiteral("The name \"%1\" cannot be used.").arg(shownName(name));
        return std::nullopt;
    }
    // A name that differs from the renamed item's only in letter case may
    // be that item itself on a server that ignores case: only an entry
    // listed under exactly the new name is another item then.
    const bool otherCaseOfItself = !renamed.isEmpty() && parentFolder(renamed) == folder
                                   && lastComponent(renamed).compare(name, Qt::CaseInsensitive) == 0;
    // The folder's listing as it is now, not as it was cached.
    forgetListing(folder);
    bool found = false;
    const bool listed = forEachListedEntry(folder, [&](FTPListingEntry &e) {
        found = found || e.name == name;
        return true;
    });
    forgetListing(folder); // the panel lists it again after the rename
    if (found)
        return true;
    const QString listingFailure = m_lastReply;
    if (otherCaseOfItself && listed)
        return false;
    // A listing leaves out dot-files on many servers: a file answers SIZE,
    // a folder lets us change into it.
    const QString kept = m_serverFolder;
    if (sendCommand(QStringLiteral("TYPE"), QStringLiteral("I")) && sendCommand(QStringLiteral("SIZE"), path)
        && m_lastReplyIntValue == 213)
        return true;
    if (!isAlive()) {
        m_lastReply = kControlGone;
        return std::nullopt;
    }
    if (sendCommand(QStringLiteral("CWD"), path)) {
        if (!kept.isEmpty())
            sendCommand(QStringLiteral("CWD"), kept);
        return true;
    }
    if (!isAlive()) {
        m_lastReply = kControlGone;
        return std::nullopt;
    }
    if (!listed) {
        m_lastReply = QStringLiteral("Can't rename: whether \"%1\" exists could not be checked (%2).")
                          .arg(shownName(name), listingFailure.trimmed());
        return std::nullopt;
    }
    return false;
}

KSItemLookup::Found FTPSession::lookUpItem(const QString &path, QString *why)
{
    const QString name = lastComponent(path);
    auto unknown = [&](const QString &text) {
        if (why)
            *why = text;
        return Found::Unknown;
    };
    // The commands below go in one turn: nothing of another request comes
    // between them, and the folder entered to look is left again.
    Exchange exchange(this);
    if (!exchange.held())
        return unknown(QStringLiteral("Stopped"));
    if (name.isEmpty() || hasForbiddenBytes(path))
        return unknown(QStringLiteral("The name \"%1\" cannot be used.").arg(shownName(name)));
    // A carrier with no commands of its own (an HTTP proxy) has only its
    // listing, which the caller read already.
    if (!uploadsBesideTarget())
        return Found::Nothing;
    // Only a refusal says the name is free: a command the server does not
    // know, or a lost reply, says nothing.
    bool refused = false;
    if (sendCommand(QStringLiteral("TYPE"), QStringLiteral("I")) && sendCommand(QStringLiteral("SIZE"), path)
        && m_lastReplyIntValue == 213)
        return Found::File;
    if (!isAlive())
        return unknown(kControlGone);
    refused = refused || m_lastReplyIntValue == 550;
    const QString sizeReply = m_lastReply.trimmed();
    const QString kept = m_serverFolder;
    if (sendCommand(QStringLiteral("CWD"), path)) {
        if (!kept.isEmpty())
            sendCommand(QStringLiteral("CWD"), kept);
        return Found::Folder;
    }
    if (!isAlive())
        return unknown(kControlGone);
    if (sendCommand(QStringLiteral("MDTM"), path) && m_lastReplyIntValue == 213)
        return Found::File;
    if (!isAlive())
        return unknown(kControlGone);
    refused = refused || m_lastReplyIntValue == 550;
    if (refused)
        return Found::Nothing;
    return unknown(QStringLiteral("the server answers neither SIZE nor MDTM for it (%1; %2)")
                       .arg(sizeReply, m_lastReply.trimmed()));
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

// ---- Transfers ------------------------------------------------------------------
// One loop per direction (ftptransfer.h) serves every carrier: the hooks
// below open an FTP data connection and read the control connection's
// verdict; FTPHTTPProxy replaces them with one HTTP exchange.

int FTPSession::transferReady()
{
    if (m_control && !m_control->isClosed())
        return TransferResult::Done;
    // A connection that ended under an open session (the server restarted,
    // a time-out, a failed command closed it) is logged into again, as a
    // command does: an editor's save or a copy needs no reload of the panel
    // first. A session ended by its user stays ended.
    if (state() != SessionState::Closed && !m_inLogin && !m_host.isEmpty() && !m_shouldStop.load()) {
        plog(QStringLiteral("-- The connection was closed. Trying to reconnect... --\n"));
        if (relogin())
            return TransferResult::Done;
        closeControl();
        setState(SessionState::Disconnected);
    }
    m_lastReply = kControlGone;
    return TransferResult::Fatal;
}

QString FTPSession::listingFolder(const QString &folder) const
{
    // No folder: the one the connection is in.
    return folder.isEmpty() ? m_serverFolder : folder;
}

bool FTPSession::enterListingFolder(const QString &folder)
{
    return CWD(folder);
}

void FTPSession::noteCachedListing()
{
    m_lastReply = QStringLiteral(" Transfer OK.");
    m_lastReplyIntValue = 226;
}

QString FTPSession::listingText(const QByteArray &bytes) const
{
    // Each name keeps its own bytes: one name that is not UTF-8 does not
    // change how the others read.
    return serverText(bytes, m_encoding);
}

bool FTPSession::openTransfer(Transfer &t, int *code)
{
    switch (t.kind) {
    case Transfer::Listing:
        t.limit = kMaxListing;
        return openDataStream(QStringLiteral("A"), QStringLiteral("LIST"), QString(), code);
    case Transfer::Upload:
        t.text = t.type == QLatin1String("A");
        return openDataStream(t.type, QStringLiteral("STOR"), t.remote, code);
    case Transfer::Download:
        break;
    }
    // The size the server announces bounds what may arrive: its file's
    // bytes in binary, at most twice as many in text (each could be a line
    // end that goes as two). It is the stored size, asked in binary: some
    // servers refuse SIZE in text mode, others count it their own way.
    t.text = t.type == QLatin1String("A");
    if (sendCommand(QStringLiteral("TYPE"), QStringLiteral("I")) && sendCommand(QStringLiteral("SIZE"), t.remote)
        && m_lastReplyIntValue == 213) {
        bool ok = false;
        const quint64 v = m_lastReply.mid(4).trimmed().toULongLong(&ok);
        if (ok)
            t.length = v;
    }
    // A server that tells no size: its listing's size is the check. A
    // session that has not listed the folder (the second connection of a
    // copy) lists it now, before the data connection is open.
    if (!t.length && m_cache && !m_cache->isCachedPath(parentFolder(t.remote))) {
        const QString why = m_lastReply;
        const int whyCode = m_lastReplyIntValue;
        const SessionState was = state();
        const bool listed = prefetchListing(parentFolder(t.remote));
        setState(was);
        if (!listed && !isAlive()) {
            m_lastReply = kControlGone;
            *code = TransferResult::Fatal;
            return false;
        }
        m_lastReply = why;
        m_lastReplyIntValue = whyCode;
    }
    auto before = [&] {
        if (sendCommand(QStringLiteral("REST"), QString::number(t.rest))) {
            t.offset = t.rest;
            if (t.counter)
                t.counter->fetch_add(t.rest);
        }
    };
    if (!openDataStream(t.type, QStringLiteral("RETR"), t.remote, code, before))
        return false;
    if (!t.length) {
        static const QRegularExpression bytesRe(QStringLiteral("\\((\\d+) bytes\\)"));
        const auto m = bytesRe.match(m_lastMessage);
        if (m.hasMatch())
            t.length = m.captured(1).toULongLong();
    }
    return true;
}

void FTPSession::cancelTransfer(bool peerFinished)
{
    if (!peerFinished) {
        abortTransfer();
        return;
    }
    // The data had ended: the server's answer to it comes on its own.
    const QString why = m_lastReply;
    dropDataStream();
    m_lastReply = why;
    readReplyAfterFailure();
}

int FTPSession::finishTransfer(Transfer &t)
{
    if (t.kind == Transfer::Upload) {
        FTPStream *data = currentDataStream();
        if (data)
            data->finishSending();
    }
    dropDataStream();
    if (!readResponse()) {
        if (m_lastReplyIntValue >= 400 && m_control && !m_control->peerClosed())
            return m_lastReplyIntValue;
        if (t.kind == Transfer::Upload && m_shouldStop.load() && m_control && !m_replyComplete
            && !m_control->peerClosed()) {
            // Stopped while the server still took in the data that was
            // sent: ABOR ends the transfer and the session stays, so the
            // partial file can be removed.
            abortTransfer();
            m_lastReply = QStringLiteral("Stopped");
            m_lastReplyIntValue = -1;
            return TransferResult::Failed;
        }
        closeControl();
        if (t.kind == Transfer::Listing)
            forgetListings();
        m_lastReply = kControlGone;
        return TransferResult::Fatal;
    }
    if (t.kind == Transfer::Download && m_shouldStop.load())
        return TransferResult::Failed;
    if (m_lastReplyIntValue != 226 && m_lastReplyIntValue != 250)
        return m_lastReplyIntValue;
    return TransferResult::Done;
}

ftp::FTPStream *FTPSession::currentDataStream() const
{
    QMutexLocker lock(&m_dataMutex);
    return m_data.get();
}

QString FTPSession::transferFailure(const TransferEnd &end, const Transfer &t, const QString &local) const
{
    switch (end.kind) {
    case TransferEnd::Done:
    case TransferEnd::Answered:
        return QString();
    case TransferEnd::Stopped:
        return QStringLiteral("Stopped");
    case TransferEnd::PeerFailed:
        switch (t.kind) {
        case Transfer::Listing: return QStringLiteral("The listing was cut off: %1").arg(end.why);
        case Transfer::Download: return QStringLiteral("The download failed: %1").arg(end.why);
        case Transfer::Upload: return QStringLiteral("The upload was cut off: %1").arg(end.why);
        }
        break;
    case TransferEnd::TooMuch:
        if (t.kind == Transfer::Listing)
            return QStringLiteral("The folder's listing is too long.");
        return QStringLiteral("The %1 sent more than the file's %2 bytes.").arg(t.peer).arg(*t.length);
    case TransferEnd::WriteFailed:
        return QStringLiteral("Cannot write %1: %2").arg(local, end.why);
    case TransferEnd::ReadFailed:
        return QStringLiteral("Error readinf %1.").arg(local);
    case TransferEnd::Shrunk:
        return QStringLiteral("The file became shorter while it was sent.");
    }
    return QString();
}

QString FTPSession::transferType(const QString &path) const
{
    switch (m_transferMode) {
    case 1: return QStringLiteral("I");
    case 2: return QStringLiteral("A");
    default: return shouldUseTextMode(path) ? QStringLiteral("A") : QStringLiteral("I");
    }
}

FTPSession::ListingAt FTPSession::fetchListing(const QString &folder, QString *folderOut, QByteArray *bytes)
{
    Exchange exchange(this);
    if (!exchange.held())
        return ListingAt::Nowhere;
    const QString f = listingFolder(folder);
    *folderOut = f;
    if (!enterListingFolder(f))
        return ListingAt::Nowhere;
    if (m_cache && m_cache->isCachedPath(f)) {
        noteCachedListing();
        return ListingAt::Cache;
    }
    StateScope back(this, SessionState::Listing);
    Transfer t;
    t.kind = Transfer::Listing;
    t.remote = f;
    int code = 0;
    if (!openTransfer(t, &code))
        return ListingAt::Nowhere;
    FTPStream *data = currentDataStream();
    if (t.length && qint64(*t.length) > t.limit) {
        TransferEnd tooMuch;
        tooMuch.kind = TransferEnd::TooMuch;
        cancelTransfer(false);
        m_lastReply = transferFailure(tooMuch, t, QString());
        return ListingAt::Nowhere;
    }
    const TransferEnd end = receiveToMemory(*data, bytes, t.limit,
                                            t.length ? std::optional<qint64>(qint64(*t.length)) : std::nullopt,
                                            std::move(t.first), m_shouldStop);
    if (!end.ok()) {
        *bytes = QByteArray();
        cancelTransfer(false);
        m_lastReply = transferFailure(end, t, QString());
        return ListingAt::Nowhere;
    }
    if (t.exactLength && t.length && quint64(bytes->size()) != *t.length) {
        dropDataStream();
        m_lastReply = QStringLiteral("The listing is incomplete: %1 of %2 bytes arrived.").arg(bytes->size()).arg(*t.length);
        *bytes = QByteArray();
        return ListingAt::Nowhere;
    }
    // Refused before it is decoded: a listing of more lines than a folder
    // may have entries.
    if (size_t(bytes->count('\n')) > kMaxListingEntries + 16) {
        *bytes = QByteArray();
        dropDataStream();
        readReplyAfterFailure();
        m_lastReply = QStringLiteral("The folder's listing is too long.");
        return ListingAt::Nowhere;
    }
    plog(QStringLiteral("Downloaded %1 bytes\n").arg(bytes->size()));
    if (finishTransfer(t) != TransferResult::Done) {
        *bytes = QByteArray();
        return ListingAt::Nowhere;
    }
    if (m_cache) {
        // Kept on disk, not in memory: the entries are read from there a
        // block at a time when rows are made.
        m_cache->cachePath(f, listingToKeep(*bytes));
        if (m_cache->isCachedPath(f)) {
            *bytes = QByteArray();
            return ListingAt::Cache;
        }
    }
    return ListingAt::Memory;
}

std::optional<QString> FTPSession::getDirectory(const QString &folder)
{
    Exchange exchange(this);
    if (!exchange.held())
        return std::nullopt;
    QString f;
    QByteArray bytes;
    switch (fetchListing(folder, &f, &bytes)) {
    case ListingAt::Nowhere:
        return std::nullopt;
    case ListingAt::Memory:
        return listingText(bytes);
    case ListingAt::Cache:
        break;
    }
    if (auto kept = m_cache->getCacheBytesForPath(f))
        return listingText(*kept);
    m_lastReply = kListingUnreadable;
    return std::nullopt;
}

bool FTPSession::prefetchListing(const QString &folder)
{
    QString f;
    QByteArray bytes;
    return fetchListing(folder, &f, &bytes) != ListingAt::Nowhere;
}

bool FTPSession::forEachListedEntry(const QString &folder, const std::function<bool(FTPListingEntry &)> &fn)
{
    Exchange exchange(this);
    if (!exchange.held())
        return false;
    QString f;
    QByteArray bytes;
    switch (fetchListing(folder, &f, &bytes)) {
    case ListingAt::Nowhere:
        return false;
    case ListingAt::Cache:
        if (!forEachCachedEntry(f, fn)) {
            m_lastReply = kListingUnreadable;
            return false;
        }
        return true;
    case ListingAt::Memory:
        break;
    }
    FTPListingReader reader(FTPParser::defaultParser(), m_systemType, fn);
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype end = wholeLinesEnd(bytes, at, kListingBlock);
        const bool going = reader.feed(listingText(bytes.sliced(at, end - at)));
        at = end;
        if (!going)
            return true;
    }
    reader.finish();
    return true;
}

bool FTPSession::forEachCachedEntry(const QString &folder, const std::function<bool(FTPListingEntry &)> &fn) const
{
    if (!m_cache)
        return false;
    FTPListingReader reader(FTPParser::defaultParser(), m_systemType, fn);
    const bool read = m_cache->forEachBlock(folder, kListingBlock, [&](const QByteArray &block) {
        return reader.feed(listingText(block));
    });
    if (read)
        reader.finish();
    return read;
}

std::optional<FTPListingEntry> FTPSession::cachedEntry(const QString &folder, const QString &name) const
{
    std::optional<FTPListingEntry> found;
    forEachCachedEntry(folder, [&](FTPListingEntry &e) {
        if (e.name == name)
            found = std::move(e);
        return true;
    });
    return found;
}

int FTPSession::getFileFromServer(const QString &remote, const QString &local, quint64 rest, TransferCounter *counter)
{
    Exchange exchange(this);
    if (!exchange.held())
        return TransferResult::Failed;
    if (const int ready = transferReady(); ready != TransferResult::Done)
        return ready;
    Transfer t;
    t.kind = Transfer::Download;
    t.remote = remote;
    t.type = isPathExact(remote) ? QStringLiteral("I") : transferType(remote);
    // Where a text download stopped in the file says nothing of where it
    // stopped on the wire: it starts again from the beginning.
    t.rest = t.type == QLatin1String("A") ? 0 : rest;
    t.counter = counter;
    m_lastReplyIntValue = -1;
    m_downloadNote = Note();
    // Local paths come as editable text (fileNames::editableText): their exact bytes.
    const int fd = ::open(fileNames::bytesOfEditableText(local).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        m_lastReply = QStringLiteral("Cannot open %1 for writing.").arg(local);
        return TransferResult::Failed;
    }
    FdCloser closer{fd};
    StateScope back(this, SessionState::Downloading);
    int code = 0;
    if (!openTransfer(t, &code))
        return code;
    // A server that tells no size: the listing's size is what the file
    // held when it was listed, the least that must arrive (a file that
    // grew since may send more).
    if (!t.length)
        if (const auto e = cachedEntry(parentFolder(remote), lastComponent(remote));
            e && e->type == FTPListingEntry::File && e->sizeListed)
            t.listedLength = e->realSize;
    FTPStream *data = currentDataStream();
    std::optional<quint64> bound = t.length;
    if (bound && t.text)
        *bound = *bound > std::numeric_limits<quint64>::max() / 2 ? std::numeric_limits<quint64>::max() : *bound * 2;
    const TransferEnd end = receiveToFile(*data, fd, t.offset, std::move(t.first), bound, t.exactLength, counter,
                                          m_shouldStop, t.text ? LineEnds::Network : LineEnds::AsTheyAre);
    if (!end.ok()) {
        cancelTransfer(end.peerFinished);
        m_lastReply = transferFailure(end, t, local);
        m_lastReplyIntValue = -1;
        return TransferResult::Failed;
    }
    if (const int verdict = finishTransfer(t); verdict != TransferResult::Done)
        return verdict;
    // A connection that ended before the announced length is a cut
    // transfer, not a short file.
    if (t.length && !t.text && end.received != *t.length && end.position != *t.length) {
        m_lastReply = QStringLiteral("The download is incomplete: %1 of %2 bytes arrived.").arg(end.position).arg(*t.length);
        return TransferResult::Failed;
    }
    // Text is judged by its counts, as either kind of server sends it. One
    // that converts sends each stored LF as CR LF, which the local file
    // keeps as LF: the local count is the stored size, and the wire's is
    // that plus the line ends converted. One that sends its bytes as they
    // are has the stored size on the wire, and its CR LF lines are LF here.
    // Where the wire has the stored size only because it was cut there (a
    // converting server that stops at the file's size), the local count
    // falls short as for a whole text sent as it is: the stored file's last
    // bytes, fetched as bytes, tell the two apart. A wire that ends in a CR
    // may have been cut inside a line end: whole only where the stored
    // file ends in that CR.
    const quint64 kept = end.position; // a text download always starts at 0
    auto textWhole = [&](quint64 announced) {
        if (kept == announced && end.received == announced + end.converted)
            return true;
        return end.received == announced && (end.bareLF || sendsTextAsStored());
    };
    // The count to compare: the wire's where it fell short of the size,
    // else the local file's.
    auto textArrived = [&](quint64 announced) { return end.received < announced ? end.received : kept; };
    if (t.text && end.bareLF)
        noteSendsTextAsStored();
    if (t.length && t.text) {
        bool whole = textWhole(*t.length);
        bool tailChecked = false;
        // The wire ends as the stored file does, at its size: this text
        // came as it is stored (which says nothing of how the server
        // sends others: one that converts sends CR LF lines unchanged).
        if (!whole && end.received == *t.length && storedTailIs(remote, *t.length, end.tail))
            whole = tailChecked = true;
        if (whole && end.loneCR && !tailChecked && !storedTailIs(remote, *t.length, QByteArrayLiteral("\r")))
            whole = false;
        if (!whole) {
            m_lastReply = QStringLiteral("The download is incomplete: %1 of %2 bytes arrived.")
                              .arg(textArrived(*t.length))
                              .arg(*t.length);
            if (end.loneCR)
                m_lastReply += QStringLiteral(" The data ended inside a line end (a CR without its LF).");
            else if (end.received == *t.length)
                m_lastReply += QStringLiteral(" In text mode %1 bytes came for %2 stored ones, which the server's "
                                              "file does not bear out.")
                                   .arg(end.received)
                                   .arg(*t.length);
            m_lastReplyIntValue = -1;
            return TransferResult::Failed;
        }
    }
    // Without a size from the server, a CR at the wire's end is whole only
    // where the stored file's last byte (asked as bytes at the listed
    // size) is that CR.
    if (!t.length && t.text && end.loneCR
        && !(t.listedLength && *t.listedLength > 0 && storedTailIs(remote, *t.listedLength, QByteArrayLiteral("\r")))) {
        m_lastReply = QStringLiteral("The download is incomplete: the data ended inside a line end (a CR without "
                                     "its LF).");
        m_lastReplyIntValue = -1;
        return TransferResult::Failed;
    }
    if (!t.length && t.listedLength && (t.text ? end.received : end.position) < *t.listedLength) {
        m_lastReply = QStringLiteral("The download is incomplete: %1 of the %2 bytes the server's listing gives "
                                     "arrived (the server does not tell a file's size).")
                          .arg(t.text ? end.received : end.position)
                          .arg(*t.listedLength);
        return TransferResult::Failed;
    }
    // A resume the server refused started again at 0: nothing of the old
    // contents may stay behind the new end. A file that ends there already
    // is left alone: FAT through FUSE refuses every truncation.
    struct stat written;
    if (::fstat(fd, &written) != 0
        || (quint64(written.st_size) > end.position && ::ftruncate(fd, off_t(end.position)) != 0)) {
        m_lastReply = QStringLiteral("Cannot write %1: %2").arg(local, QString::fromLocal8Bit(strerror(errno)));
        return TransferResult::Failed;
    }
    // A local file system whose writes go out behind the call (sshfs, NFS)
    // tells a write its server refused only when the file is closed.
    if (::close(std::exchange(closer.fd, -1)) != 0) {
        m_lastReply = QStringLiteral("Cannot write %1: %2").arg(local, QString::fromLocal8Bit(strerror(errno)));
        return TransferResult::Failed;
    }
    // A text longer on the wire than the listed size but shorter here: a
    // converting server's cut, or a file that grew since it was listed on
    // one that sends its bytes as they are. Taken, but never as checked.
    if (!t.length && t.listedLength && t.text && !textWhole(*t.listedLength) && kept < *t.listedLength) {
        m_downloadNote = Note{QStringLiteral("Length not checked"),
                              QStringLiteral("The length of \u201c%1\u201d could not be checked against the server: "
                                             "it tells no file's size, and the %2 bytes its listing gives match "
                                             "neither the %3 bytes that arrived in text mode nor the %4 bytes "
                                             "they make here.")
                                  .arg(shownName(lastComponent(remote)))
                                  .arg(*t.listedLength)
                                  .arg(end.received)
                                  .arg(kept)};
    }
    // Whatever arrived is all there is to judge by: taken, but never as
    // checked.
    if (!t.length && !t.listedLength)
        m_downloadNote = Note{QStringLiteral("Length not checked"),
                              QStringLiteral("The length of \u201c%1\u201d could not be checked against the server: "
                                             "it tells no file's size, and its listing gives no exact one. "
                                             "%2 bytes arrived.")
                                  .arg(shownName(lastComponent(remote)))
                                  .arg(t.text ? end.received : end.position)};
    return TransferResult::Done;
}

namespace {
QMutex g_asStoredMutex;
QSet<QString> g_sendsTextAsStored; // guarded by g_asStoredMutex: "host:port"
} // namespace

bool FTPSession::sendsTextAsStored() const
{
    QMutexLocker lock(&g_asStoredMutex);
    return g_sendsTextAsStored.contains(QStringLiteral("%1:%2").arg(m_host).arg(m_port));
}

void FTPSession::noteSendsTextAsStored() const
{
    QMutexLocker lock(&g_asStoredMutex);
    g_sendsTextAsStored.insert(QStringLiteral("%1:%2").arg(m_host).arg(m_port));
}

bool FTPSession::storedTailIs(const QString &remote, quint64 size, const QByteArray &tail)
{
    if (tail.isEmpty() || quint64(tail.size()) > size)
        return false;
    const QString why = m_lastReply;
    const int whyCode = m_lastReplyIntValue;
    auto restore = qScopeGuard([&] {
        m_lastReply = why;
        m_lastReplyIntValue = whyCode;
    });
    Transfer t;
    t.kind = Transfer::Download;
    t.remote = remote;
    t.type = QStringLiteral("I");
    t.rest = size - quint64(tail.size());
    int code = 0;
    if (!openTransfer(t, &code))
        return false;
    FTPStream *data = currentDataStream();
    QByteArray stored;
    const TransferEnd end = receiveToMemory(*data, &stored, tail.size(), std::nullopt, std::move(t.first), m_shouldStop);
    if (!end.ok()) {
        cancelTransfer(false);
        return false;
    }
    if (finishTransfer(t) != TransferResult::Done)
        return false;
    // A carrier that cannot start there sends from the beginning.
    return t.offset == size - quint64(tail.size()) && stored == tail;
}

int FTPSession::putFileToServer(const QString &remote, const QString &local, TransferCounter *counter)
{
    Exchange exchange(this);
    if (!exchange.held())
        return TransferResult::Failed;
    m_lastReplyIntValue = -1;
    m_uploadNote = Note();
    m_uploadExact = isPathExact(remote);
    if (!uploadsBesideTarget()) {
        // The carrier writes the target itself: an existing file there is
        // overwritten as the data goes, and a cut upload leaves it cut.
        const bool replacing = cachedEntry(parentFolder(remote), lastComponent(remote)).has_value();
        bool sent = false;
        const int rc = sendFileToServer(remote, local, counter, &sent);
        if (rc != TransferResult::Done && replacing && sent) {
            const QString why = m_lastReply.trimmed();
            m_lastReply = QStringLiteral("The server's \u201c%1\u201d is now cut: it was overwritten with the part "
                                         "of the new file that arrived, and the old one is gone. (%2)")
                              .arg(shownName(lastComponent(remote)), why);
        }
        return rc;
    }
    // The data goes to a hidden name beside the target and takes the
    // target's name only once it is all there: a Stop, a failure, a lost
    // connection or a killed program never leaves a short file under the
    // name, nor harms the file being replaced.
    if (m_renamesNothing)
        return sendWithoutRename(remote, local, counter, QString());
    const QString partial = partialUploadName(remote);
    // Noted before it is made: killed during the upload, the next start
    // keeps the note, and the next connection listing the folder removes
    // the part file. The most it can hold is the local file's size (a text
    // upload's line ends may add one byte a line: twice is the bound);
    // a pipe tells no size.
    struct stat localSt {};
    const bool sized = ::stat(fileNames::bytesOfEditableText(local).constData(), &localSt) == 0 && S_ISREG(localSt.st_mode);
    const serverParts::Part part
        = uploadPart(QStringLiteral("ftp"), partial, sized ? 2 * quint64(localSt.st_size) + 1 : ~quint64(0) >> 2);
    temporaries::Noted noted = serverParts::note(part);
    bool sent = false;
    const int rc = sendFileToServer(partial, local, counter, &sent);
    if (rc != TransferResult::Done) {
        // One the server could not be asked to remove now (no connection)
        // is removed at the next connection that lists its folder.
        if (sent && !discardPartialUpload(partial))
            serverParts::keep(part);
        return rc;
    }
    return placeUpload(partial, remote, local, counter);
}

int FTPSession::sendFileToServer(const QString &remote, const QString &local, TransferCounter *counter, bool *sent)
{
    if (const int ready = transferReady(); ready != TransferResult::Done)
        return ready;
    Transfer t;
    t.kind = Transfer::Upload;
    t.remote = remote;
    t.type = m_uploadExact ? QStringLiteral("I") : transferType(local);
    t.counter = counter;
    const int fd = ::open(fileNames::bytesOfEditableText(local).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_lastReply = QStringLiteral("Cannot open %1 for reading.").arg(local);
        return TransferResult::Fatal;
    }
    FdCloser closer{fd};
    struct stat st{};
    t.size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    StateScope back(this, SessionState::Uploading);
    int code = 0;
    if (sent)
        *sent = true;
    if (!openTransfer(t, &code))
        return code;
    FTPStream *data = currentDataStream();
    // A server seen to send a text's bytes as they are stores them so too.
    const TransferEnd end = sendFromFile(*data, fd, t.sendsExactly ? std::optional<qint64>(t.size) : std::nullopt,
                                         t.sendsExactly, counter, m_shouldStop,
                                         t.text && !sendsTextAsStored() ? LineEnds::Network : LineEnds::AsTheyAre);
    if (!end.ok() && end.kind != TransferEnd::Answered) {
        cancelTransfer(false);
        m_lastReply = transferFailure(end, t, local);
        m_lastReplyIntValue = -1;
        return end.kind == TransferEnd::ReadFailed ? TransferResult::Fatal : TransferResult::Failed;
    }
    const int verdict = finishTransfer(t);
    if (verdict == TransferResult::Done && m_shouldStop.load()) {
        // A Stop that came as the last bytes went: the file is whole, but
        // what the user asked for was to stop.
        m_lastReply = QStringLiteral("Stopped");
        return TransferResult::Failed;
    }
    return verdict;
}

void FTPSession::withoutStop(const std::function<void()> &fn)
{
    // Short commands that tidy up after a transfer: the Stop that ended
    // the transfer must not cut their replies too.
    FTPStream *control = m_control.get();
    const std::atomic<bool> *external = control ? control->externalStop() : nullptr;
    if (control)
        control->setExternalStop(nullptr);
    auto restore = qScopeGuard([&] {
        if (control && m_control.get() == control)
            control->setExternalStop(external);
    });
    fn();
}

bool FTPSession::discardPartialUpload(const QString &partial)
{
    const QString why = m_lastReply;
    const int code = m_lastReplyIntValue;
    // Without a connection (and after a Stop no new login is made) the
    // partial file stays, hidden; the file it was to replace is unharmed.
    bool removed = false;
    if (isAlive() || !m_shouldStop.load())
        withoutStop([&] { removed = DELE(partial); });
    m_lastReply = why;
    m_lastReplyIntValue = code;
    return removed;
}

namespace {

// The mode of a listed file ("-rwxr-x---"), for the file that replaces it.
std::optional<int> listedFileMode(const QString &perms)
{
    if (perms.size() != 10 || perms[0] != QLatin1Char('-'))
        return std::nullopt;
    int mode = 0;
    for (int i = 0; i < 9; ++i) {
        const QChar c = perms[1 + i];
        const bool set = (i % 3 == 0 && c == QLatin1Char('r')) || (i % 3 == 1 && c == QLatin1Char('w'))
                         || (i % 3 == 2 && (c == QLatin1Char('x') || c == QLatin1Char('s') || c == QLatin1Char('t')));
        if (set)
            mode |= 1 << (8 - i);
    }
    return mode;
}

} // namespace

int FTPSession::placeUpload(const QString &partial, const QString &remote, const QString &local,
                            TransferCounter *counter)
{
    const QString name = shownName(lastComponent(remote));
    int rc = TransferResult::Done;
    bool direct = false;
    // Where the user chose about the name, the name is looked up once more
    // as the new file is about to take it: a listing may not show what is
    // there, and a rename onto a taken name replaces it without a word.
    if (const std::optional<bool> mayReplace = pathReplaceChoice(remote)) {
        QString why;
        KSItemLookup::Found at = KSItemLookup::Found::Nothing;
        withoutStop([&] { at = lookUpItem(remote, &why); });
        QString refusal;
        if (at == KSItemLookup::Found::Folder)
            refusal = QStringLiteral("The server has a folder named \"%1\": the new file was not put in its place, "
                                     "and the folder is unchanged.")
                          .arg(name);
        else if (at == KSItemLookup::Found::File && !*mayReplace)
            refusal = QStringLiteral("The server has a file named \"%1\" that its listing did not show: the new file "
                                     "was not put in its place, and that file is unchanged.")
                          .arg(name);
        else if (at == KSItemLookup::Found::Unknown && !*mayReplace)
            refusal = QStringLiteral("Whether the server has a file named \"%1\" could not be checked (%2): the new "
                                     "file was not put in its place, so that nothing is replaced unasked.")
                          .arg(name, why);
        if (!refusal.isEmpty()) {
            QString leftBehind;
            withoutStop([&] {
                if (!DELE(partial))
                    leftBehind = partial;
            });
            m_lastReply = refusal + leftBehindText(leftBehind);
            m_lastReplyIntValue = -1;
            return TransferResult::Failed;
        }
    }
    // The file replaced keeps its permissions (a script stays executable),
    // as the listing shows them. A server that refuses SITE CHMOD gives the
    // new file its own: the user is told which ones were not kept.
    QString permissionsNote;
    QString leftBehind; // the partial file the server would neither rename nor remove
    if (const auto old = cachedEntry(parentFolder(remote), lastComponent(remote)))
        if (const auto mode = listedFileMode(old->permissions))
            withoutStop([&] {
                if (!CHMOD(QString::number(*mode, 8) + QLatin1Char(' ') + partial) && isAlive())
                    permissionsNote
                        = QStringLiteral("\u201c%1\u201d was replaced, but the server refused to give the new file "
                                         "the old one's permissions, %2 (%3): it has the permissions the server "
                                         "gives new files. (%4)")
                              .arg(name, old->permissions.mid(1), QStringLiteral("0%1").arg(*mode, 3, 8, QLatin1Char('0')),
                                   m_lastReply.trimmed());
            });
    const auto noteKept = qScopeGuard([&] {
        if (rc == TransferResult::Done && !direct && !permissionsNote.isEmpty())
            m_uploadNote = Note{QStringLiteral("Permissions not kept"), permissionsNote};
    });
    // Only a refusal (a 5xx reply on a live connection) says a command was
    // not carried out; after a lost reply the old file is never touched.
    auto refused = [this] { return m_lastReplyIntValue >= 500 && isAlive(); };
    auto fail = [&](const QString &text) {
        m_lastReply = text;
        m_lastReplyIntValue = -1;
        rc = TransferResult::Failed;
    };
    withoutStop([&] {
        if (!RNFR(partial)) {
            const QString why = m_lastReply.trimmed();
            const bool norename = refused();
            if (!DELE(partial))
                leftBehind = partial;
            if (!norename) {
                fail(QStringLiteral("The server refused to rename the uploaded file, so it cannot replace "
                                    "\"%1\"; the file on the server is unchanged. (%2)").arg(name, why)
                     + leftBehindText(leftBehind));
                return;
            }
            // A server that renames nothing (an upload-only folder, where
            // the partial file cannot be removed either): later uploads of
            // this session go to their names directly.
            m_renamesNothing = true;
            direct = true;
            return;
        }
        if (RNTO(remote))
            return;
        const QString why = m_lastReply.trimmed();
        // Some servers rename only onto a free name: the old file goes
        // now that the new one is complete, then the new one takes its name.
        // Never a folder: DELE is for files.
        QString ignored;
        if (!refused() || lookUpItem(remote, &ignored) != KSItemLookup::Found::File || !DELE(remote)) {
            DELE(partial);
            fail(QStringLiteral("The server refused to replace \"%1\"; the file on the server is unchanged. (%2)")
                     .arg(name, why));
            return;
        }
        if (RNFR(partial) && RNTO(remote))
            return;
        fail(QStringLiteral("The old \"%1\" was removed, but the server refused to give the new one its name: "
                            "it is complete on the server as \"%2\". (%3)")
                 .arg(name, shownName(lastComponent(partial)), m_lastReply.trimmed()));
    });
    if (!direct)
        return rc;
    // Sent again, and a Stop now applies to it; the bar counts it again.
    if (counter) {
        struct stat sentSt;
        const quint64 sent = ::stat(fileNames::bytesOfEditableText(local).constData(), &sentSt) == 0 ? quint64(sentSt.st_size) : 0;
        counter->fetch_sub(std::min<quint64>(counter->load(), sent));
    }
    const int sentAgain = sendWithoutRename(remote, local, counter, m_lastReply.trimmed());
    if (!leftBehind.isEmpty()) {
        if (sentAgain == TransferResult::Done)
            m_uploadNote = Note{QStringLiteral("A hidden copy was left on the server"),
                                QStringLiteral("\u201c%1\u201d was sent to its name directly.").arg(name)
                                    + leftBehindText(leftBehind)};
        else
            m_lastReply += leftBehindText(leftBehind);
    }
    return sentAgain;
}

QString FTPSession::leftBehindText(const QString &partial)
{
    if (partial.isEmpty())
        return QString();
    return QStringLiteral(" The whole new file was first sent under the hidden name \u201c%1\u201d in %2, and the "
                          "server refused to remove it: it is still there.")
        .arg(shownName(lastComponent(partial)), shownName(parentFolder(partial)));
}

int FTPSession::sendWithoutRename(const QString &remote, const QString &local, TransferCounter *counter,
                                  const QString &why)
{
    // Sending to the name itself is safe only where no file has it yet: a
    // cut transfer must not cost the user an old file.
    bool absent = false;
    withoutStop([&] { absent = !sendCommand(QStringLiteral("SIZE"), remote) && m_lastReplyIntValue == 550 && isAlive(); });
    if (!absent) {
        m_lastReply = QStringLiteral("The server does not rename files, so the upload cannot replace \"%1\" safely; "
                                     "the file on the server is unchanged.")
                          .arg(shownName(lastComponent(remote)));
        if (!why.isEmpty())
            m_lastReply += QStringLiteral(" (%1)").arg(why);
        m_lastReplyIntValue = -1;
        return TransferResult::Failed;
    }
    plog(QStringLiteral("- The server does not rename: \"%1\" is sent to its name directly -\n").arg(remote));
    bool sent = false;
    const int rc = sendFileToServer(remote, local, counter, &sent);
    // A new file that is not whole goes; one the server kept is named.
    if (rc != TransferResult::Done && sent && !discardPartialUpload(remote))
        m_lastReply += QStringLiteral(" The part of \u201c%1\u201d that arrived is still on the server.")
                           .arg(shownName(lastComponent(remote)));
    return rc;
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
    // Any thread: the control connection is not touched here (the thread
    // whose turn it is may be replacing it); its own stop flag is never set.
    m_shouldStop.store(false);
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
    // The panel's folder, asked on the window's thread: nothing is sent.
    // The listing that follows enters the folder in its turn and says when
    // it is not there.
    setCurrentFolder(path);
}

void FTPSession::stopRequest(const std::atomic<bool> *flag)
{
    // The request's own flag is set: a wait for its turn ends at once, and
    // its reads and writes look at it too. A reply cut in half ends the
    // control connection, and the next request logs in again.
    stopWaitingRequest(flag);
}

void FTPSession::addFTPPath(const FTPListingEntry &entry, const QString &location, bool hidden,
                            std::vector<RowRecord> &rows)
{
    // A link is a folder when the server lets us change into it.
    appendListingRow(entry, location, hidden, [this](const FTPListingEntry &link) {
        const QString kept = m_serverFolder;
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
    Exchange exchange(this);
    if (!exchange.held())
        return std::nullopt;
    const bool hidden = UserDefaults::standard().boolForKey(pf::keys::PanefluxVisualisationMode, false);
    const QString location = path.isEmpty() ? m_serverFolder : path;
    std::vector<RowRecord> rows;
    // Rows are made entry by entry from the listing a block at a time: no
    // text of the whole listing and no list of every entry beside them.
    bool tooLong = false;
    QHash<QString, quint64> parts; // the part files of uploads listed, by name
    const bool listed = forEachListedEntry(path, [&](FTPListingEntry &e) {
        if (rows.size() >= kMaxListingEntries) {
            tooLong = true;
            return false;
        }
        if (e.type == FTPListingEntry::File && e.name.startsWith(QLatin1String(".paneflux-"))
            && e.name.endsWith(QLatin1String(".part")))
            parts.insert(e.name, e.sizeListed ? e.realSize : 0);
        addFTPPath(e, location, hidden, rows);
        return true;
    });
    if (!listed)
        return std::nullopt;
    if (tooLong) {
        m_lastReply = QStringLiteral("The folder's listing is too long.");
        return std::nullopt;
    }
    // Part files that uploads of instances that died left here go now,
    // listed or not (many servers list no dot-files).
    if (uploadsBesideTarget()) {
        const QStringList removed = sweepPartFiles(
            QStringLiteral("ftp"), location,
            [&](const QString &name) -> std::optional<quint64> {
                if (const auto it = parts.constFind(name); it != parts.constEnd())
                    return *it;
                return std::nullopt;
            },
            [&](const QString &p) {
                serverParts::LookedUp found;
                if (sendCommand(QStringLiteral("TYPE"), QStringLiteral("I")) && sendCommand(QStringLiteral("SIZE"), p)
                    && m_lastReplyIntValue == 213) {
                    bool ok = false;
                    found.size = m_lastReply.mid(4).trimmed().toULongLong(&ok);
                    found.state = ok ? serverParts::LookedUp::There : serverParts::LookedUp::Unknown;
                } else if (m_lastReplyIntValue == 550 && isAlive()) {
                    found.state = serverParts::LookedUp::Gone;
                }
                return found;
            },
            [&](const QString &p) { return DELE(p); });
        if (!removed.isEmpty()) {
            std::erase_if(rows, [&](const RowRecord &r) { return removed.contains(r.name); });
            forgetListing(location);
        }
    }
    // Not shrunk: the rows are taken over and freed by the caller, and a
    // shrink is a copy of them all beside the old block.
    return rows;
}

std::optional<RowRecord> FTPSession::listedNameWithSlash(const QString &path) const
{
    // A server may list a name that holds "/" ("/etc/passwd"): its row's
    // path is its folder joined with it, so its parent is not its folder.
    // It is found in the listing of the folder it was shown in, which the
    // panel has listed already; the record names it as the server did.
    if (!m_cache)
        return std::nullopt;
    for (QString folder = parentFolder(path); !folder.isEmpty();) {
        const QString prefix = paths::withTrailingSlash(folder);
        if (path.startsWith(prefix) && path.size() > prefix.size()) {
            if (auto entry = cachedEntry(folder, path.mid(prefix.size())))
                return itemRecord(*entry, path);
        }
        const QString up = parentFolder(folder);
        if (up == folder)
            break;
        folder = up;
    }
    return std::nullopt;
}

std::optional<RowRecord> FTPSession::getAttributesForItemAtPath(const QString &path)
{
    Exchange exchange(this);
    if (!exchange.held())
        return std::nullopt;
    // A doubled "/" is no server folder of ours: it comes from a listed name
    // that starts with "/", which must not be looked up as a path.
    if (path.contains(QLatin1String("//"))) {
        if (auto record = listedNameWithSlash(path))
            return record;
        m_lastReply = QStringLiteral("The server's name cannot be used for a local file.");
        return std::nullopt;
    }
    const QString folder = parentFolder(path);
    const QString name = lastComponent(path);
    std::optional<FTPListingEntry> found;
    const bool listed = forEachListedEntry(folder, [&](FTPListingEntry &e) {
        if (e.name == name)
            found = std::move(e); // a later entry of a name replaces an earlier one
        return true;
    });
    if (!listed)
        return std::nullopt;
    if (!found) {
        if (auto record = listedNameWithSlash(path))
            return record;
        m_lastReply = QStringLiteral("\"%1\" is not in the server's listing of its folder.").arg(shownName(name));
        return std::nullopt;
    }
    return itemRecord(*found, path);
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
    Exchange exchange(this);
    if (!exchange.held())
        return false;
    // A file is removed by DELE, a folder by RMD; which it is shows in its
    // folder's listing when that is at hand. When both are refused the
    // answer to the command that fits the item is the one reported.
    if (!DELE(path)) {
        const QString deleReply = m_lastReply;
        const int deleCode = m_lastReplyIntValue;
        if (!RMD(path)) {
            if (!isListedFolder(path)) {
                m_lastReply = deleReply;
                m_lastReplyIntValue = deleCode;
            }
            return false;
        }
    }
    reloadPath(parentFolder(path));
    return true;
}

bool FTPSession::isListedFolder(const QString &path) const
{
    const auto entry = cachedEntry(parentFolder(path), lastComponent(path));
    return entry && entry->type != FTPListingEntry::File;
}

bool FTPSession::createDirectory(const QString &path)
{
    Exchange exchange(this);
    if (!exchange.held())
        return false;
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
    forgetListing(path);
}

} // namespace pf
