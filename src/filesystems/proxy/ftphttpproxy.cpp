#include "ftphttpproxy.h"

#include "base/encodings.h"
#include "base/filenames.h"
#include "filesystems/ftp/ftpcacher.h"
#include "filesystems/ftp/ftphost.h"
#include "filesystems/ftp/ftplines.h"
#include "filesystems/ftp/ftpparser.h"
#include "filesystems/ftp/ftpstream.h"
#include "filesystems/proxy/httpproxy.h"

#include <QFile>
#include <QRegularExpression>


namespace pf {

using namespace ftp;
using namespace proxy;

namespace {

constexpr qint64 kMaxPage = 64ll * 1024 * 1024;

} // namespace

// ---- Session -----------------------------------------------------------------

int FTPHTTPProxy::loginToHost(const QString &host, int port, const QString &startDir, const QString &user,
                              const QString &pass, int conType)
{
    Exchange turn(this);
    if (!turn.held())
        return -1;
    rememberLogin(host, port, startDir, user, pass, conType);
    m_connectionType = conType;
    m_noCache = false;
    m_transferMode = 0;
    m_serverFolder = startDir.isEmpty() ? QStringLiteral("/") : startDir;
    setCurrentFolder(m_serverFolder);
    m_fromRoot = startDir.startsWith(QLatin1Char('/'));
    m_systemType = SystemHTML;
    m_encoding = fileEncoding();
    m_lastReply.clear();
    m_lastReplyIntValue = 0;
    setState(SessionState::Ready);
    return 0;
}

QVariantMap FTPHTTPProxy::dictionary() const
{
    QVariantMap d = FTPSession::dictionary();
    d.insert(ftpkeys::ProxyAddress, m_proxyAddress);
    d.insert(ftpkeys::ProxyPort, m_proxyPort);
    return d;
}

std::shared_ptr<KSFileSystemProtocol> FTPHTTPProxy::newSession() const
{
    auto s = std::make_shared<FTPHTTPProxy>();
    s->setTimeout(timeout());
    s->setProxyAddress(m_proxyAddress);
    s->setProxyPort(m_proxyPort);
    return s;
}

int FTPHTTPProxy::loginFromDictionary(const QVariantMap &d)
{
    m_proxyAddress = d.value(ftpkeys::ProxyAddress).toString();
    m_proxyPort = d.value(ftpkeys::ProxyPort, 8080).toInt();
    const int rc = FTPSession::loginFromDictionary(d);
    // The folder it logs in to is the first session's current one; its
    // paths are read as the first session's are.
    m_fromRoot = d.value(ftpkeys::StartDir).toString().startsWith(QLatin1Char('/'));
    return rc;
}

void FTPHTTPProxy::terminateSession()
{
    plog(QStringLiteral("Closing active FTP session.\n\n"));
    dropDataStream();
    forgetListings();
    setState(SessionState::Closed);
}

void FTPHTTPProxy::reloadPath(const QString &path)
{
    m_noCache = true;
    FTPSession::reloadPath(path);
}

// ---- What cannot be asked through the proxy -----------------------------------

bool FTPHTTPProxy::CWD(const QString &folder)
{
    // A folder that does not exist shows when it is listed.
    m_serverFolder = folder;
    return true;
}

bool FTPHTTPProxy::RNFR(const QString &)
{
    // The refusal is this request's reply (taken in its turn).
    Exchange turn(this);
    m_lastReply = QStringLiteral("Sorry, can't rename through HTTP proxy.");
    m_lastReplyIntValue = -1;
    return false;
}

bool FTPHTTPProxy::RNTO(const QString &path)
{
    return RNFR(path);
}

bool FTPHTTPProxy::CHMOD(const QString &)
{
    // The refusal is this request's reply (taken in its turn).
    Exchange turn(this);
    m_lastReply = QStringLiteral("Sorry, can't change permissions through HTTP proxy.");
    m_lastReplyIntValue = -1;
    return false;
}

bool FTPHTTPProxy::makeDir(const QString &)
{
    // The refusal is this request's reply (taken in its turn).
    Exchange turn(this);
    m_lastReply = QStringLiteral("Sorry, can't make directory through HTTP proxy.");
    m_lastReplyIntValue = -1;
    return false;
}

// ---- Requests ------------------------------------------------------------------

QByteArray FTPHTTPProxy::remoteBytes(const QString &path) const
{
    // A name that is not text in the session's encoding goes as its own
    // bytes (kept in the path text), never as a look-alike.
    return ftp::serverBytes(path, m_encoding);
}

ProxyRequestParams FTPHTTPProxy::requestFor(int kind, const QString &path) const
{
    ProxyRequestParams p;
    p.kind = ProxyRequestKind(kind);
    p.user = m_user;
    p.password = password();
    p.host = m_host;
    p.port = m_port;
    p.path = remoteBytes(path);
    p.fromRoot = m_fromRoot;
    p.noCache = m_noCache;
    return p;
}

bool FTPHTTPProxy::sendRequest(const ProxyRequestParams &params)
{
    m_lastReplyIntValue = -1;
    const auto request = buildProxyRequest(params);
    if (!request) {
        m_lastReply = request.error().message;
        return false;
    }
    auto host = std::make_unique<PFFTPHost>();
    if (host->connectToHost(m_proxyAddress, m_proxyPort, false, &m_shouldStop, m_timeoutMs) < 1) {
        plog(host->error() + QLatin1Char('\n'));
        m_lastReply = QStringLiteral("Sorry, but FTP session cannot initialize. Failed connect to %1").arg(m_proxyAddress);
        return false;
    }
    auto owned = std::make_unique<FTPStream>(std::move(host), m_encoding, m_timeoutMs);
    owned->setExternalStop(&m_shouldStop);
    FTPStream *stream = owned.get();
    // Published so that Stop reaches a blocked read and the session counts as busy.
    publishDataStream(std::move(owned));
    plog(QStringLiteral("Sending request to proxy and waiting for response...\n"));
    // The request as sent, its password masked.
    plog(QString(request->shown).remove(QLatin1Char('\r')));
    if (!stream->writeData(request->wire)) {
        m_lastReply = m_shouldStop.load() ? QStringLiteral("Stopped")
                                          : QStringLiteral("The proxy does not take the request: %1").arg(stream->error());
        dropDataStream();
        return false;
    }
    return true;
}

bool FTPHTTPProxy::readAnswer(HttpHeadReader *head)
{
    FTPStream *stream = currentDataStream();
    char buffer[16384];
    while (head->state() == HttpHeadReader::State::NeedMore) {
        const qint64 n = stream->receive(buffer, sizeof buffer);
        if (n <= 0) {
            m_lastReply = m_shouldStop.load() ? QStringLiteral("Stopped")
                          : n == 0        ? QStringLiteral("The proxy closed the connection without an answer.")
                                          : QStringLiteral("The proxy does not answer: %1").arg(stream->error());
            dropDataStream();
            return false;
        }
        head->feed(buffer, n);
    }
    if (head->state() == HttpHeadReader::State::Failed) {
        m_lastReply = head->error();
        plog(m_lastReply + QLatin1Char('\n'));
        dropDataStream();
        return false;
    }
    plog(head->statusLine() + QLatin1Char('\n'));
    m_lastReply = head->statusLine();
    m_lastReplyIntValue = head->status();
    if (head->status() > 202) {
        dropDataStream();
        return false;
    }
    if (head->chunked()) {
        // Every request says HTTP/1.0; a body in chunks is not what was asked for.
        m_lastReply = QStringLiteral("The proxy sent its answer in chunks, which this request does not accept.");
        m_lastReplyIntValue = -1;
        dropDataStream();
        return false;
    }
    return true;
}

bool FTPHTTPProxy::exchange(const ProxyRequestParams &params, HttpHeadReader *head)
{
    return sendRequest(params) && readAnswer(head);
}

// ---- The carrier of transfers: one exchange each ------------------------------------

int FTPHTTPProxy::transferReady()
{
    return TransferResult::Done;
}

QString FTPHTTPProxy::listingFolder(const QString &folder) const
{
    QString f = folder.isEmpty() ? m_serverFolder : folder;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

bool FTPHTTPProxy::enterListingFolder(const QString &)
{
    // A folder that does not exist shows when it is listed.
    return true;
}

void FTPHTTPProxy::noteCachedListing()
{
    m_lastReply = QStringLiteral("HTTP 200 Ok!");
    m_lastReplyIntValue = 200;
}

QString FTPHTTPProxy::listingText(const QByteArray &bytes) const
{
    QString text = FTPSession::listingText(bytes);
    // Proxies repeat the requested URL in the page, password included; the
    // page is kept in the listing cache on disk, so the user part goes.
    static const QRegularExpression userinfo(QStringLiteral("ftp://[^/@\\s\"<>]*@"));
    text.replace(userinfo, QStringLiteral("ftp://"));
    return text;
}

QByteArray FTPHTTPProxy::listingToKeep(const QByteArray &bytes) const
{
    // The page without the password it may repeat.
    return ftp::serverBytes(listingText(bytes), m_encoding);
}

bool FTPHTTPProxy::openTransfer(Transfer &t, int *code)
{
    *code = TransferResult::Failed;
    t.peer = QStringLiteral("proxy");
    if (t.kind == Transfer::Upload) {
        // The answer is read once the file has gone (finishTransfer).
        ProxyRequestParams params = requestFor(int(ProxyRequestKind::Upload), t.remote);
        params.textContent = t.type == QLatin1String("A");
        params.contentLength = t.size;
        t.sendsExactly = true;
        return sendRequest(params);
    }
    // A listing or a download; a download always starts at the beginning:
    // the proxy cannot resume.
    const bool listing = t.kind == Transfer::Listing;
    HttpHeadReader head;
    if (!exchange(requestFor(int(listing ? ProxyRequestKind::Listing : ProxyRequestKind::Download), t.remote), &head)) {
        if (listing && m_lastReplyIntValue == 404)
            m_lastReply = QStringLiteral("The folder \u201c%1\u201d was not found on the server (%2).")
                              .arg(fileNames::displayTextOfEditable(t.remote), m_lastReply);
        return false;
    }
    if (listing)
        t.limit = kMaxPage;
    if (const std::optional<qint64> length = head.contentLength()) {
        t.length = quint64(*length);
        t.exactLength = true;
    }
    t.first = head.takeBodyStart();
    return true;
}

void FTPHTTPProxy::cancelTransfer(bool)
{
    dropDataStream();
}

int FTPHTTPProxy::finishTransfer(Transfer &t)
{
    if (t.kind == Transfer::Upload) {
        HttpHeadReader head;
        const bool ok = readAnswer(&head);
        dropDataStream();
        if (!ok)
            return TransferResult::Failed;
        if (m_shouldStop.load()) {
            m_lastReply = QStringLiteral("Stopped");
            return TransferResult::Failed;
        }
        m_noCache = true;
        return TransferResult::Done;
    }
    dropDataStream();
    if (t.kind == Transfer::Listing)
        m_noCache = false;
    return TransferResult::Done;
}

bool FTPHTTPProxy::deleteRequest(const QString &path)
{
    Exchange turn(this);
    if (!turn.held())
        return false;
    HttpHeadReader head;
    const bool ok = exchange(requestFor(int(ProxyRequestKind::Delete), path), &head);
    // Only the status line decides; the rest of the answer is not read.
    dropDataStream();
    if (ok)
        m_noCache = true;
    return ok;
}

bool FTPHTTPProxy::DELE(const QString &path)
{
    return deleteRequest(path);
}

bool FTPHTTPProxy::RMD(const QString &path)
{
    return deleteRequest(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
}

} // namespace pf
