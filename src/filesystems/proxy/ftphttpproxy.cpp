#include "ftphttpproxy.h"
#include "base/posix.h"

#include "base/encodings.h"
#include "filesystems/ftp/ftpcacher.h"
#include "filesystems/ftp/ftphost.h"
#include "filesystems/ftp/ftpparser.h"
#include "filesystems/ftp/ftpstream.h"
#include "filesystems/proxy/httpproxy.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

using namespace ftp;
using namespace proxy;

namespace {

constexpr qint64 kMaxPage = 64ll * 1024 * 1024;
constexpr qint64 kBlock = 64 * 1024;

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// ---- Session -----------------------------------------------------------------

int FTPHTTPProxy::loginToHost(const QString &host, int port, const QString &startDir, const QString &user,
                              const QString &pass, int conType)
{
    ProcessingGuard busy(m_processing);
    m_host = host;
    m_port = port;
    m_startDir = startDir;
    m_user = user;
    m_pass = pass;
    m_conType = conType;
    m_connectionType = conType;
    m_noCache = false;
    m_transferMode = 0;
    m_currentFolder = startDir.isEmpty() ? QStringLiteral("/") : startDir;
    m_systemType = SystemHTML;
    m_encoding = fileEncoding();
    m_lastReply.clear();
    m_lastReplyIntValue = 0;
    if (!m_cache)
        m_cache = std::make_unique<FTPCacher>(host);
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
    return FTPSession::loginFromDictionary(d);
}

void FTPHTTPProxy::terminateSession()
{
    plog(QStringLiteral("Closing active FTP session.\n\n"));
    dropDataStream();
    if (m_cache)
        m_cache->destroy();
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
    m_currentFolder = folder;
    return true;
}

bool FTPHTTPProxy::RNFR(const QString &)
{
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
    m_lastReply = QStringLiteral("Sorry, can't change permissions through HTTP proxy.");
    m_lastReplyIntValue = -1;
    return false;
}

bool FTPHTTPProxy::makeDir(const QString &)
{
    m_lastReply = QStringLiteral("Sorry, can't make directory through HTTP proxy.");
    m_lastReplyIntValue = -1;
    return false;
}

// ---- Requests ------------------------------------------------------------------

QByteArray FTPHTTPProxy::remoteBytes(const QString &path) const
{
    auto bytes = encodeText(path, m_encoding);
    return bytes ? *bytes : path.toUtf8();
}

ProxyRequestParams FTPHTTPProxy::requestFor(int kind, const QString &path) const
{
    ProxyRequestParams p;
    p.kind = ProxyRequestKind(kind);
    p.user = m_user;
    p.password = m_pass;
    p.host = m_host;
    p.port = m_port;
    p.path = remoteBytes(path);
    p.noCache = m_noCache;
    return p;
}

bool FTPHTTPProxy::sendUpload(FTPStream *stream, int fd, qint64 size, TransferCounter *counter)
{
    std::vector<char> buffer(static_cast<size_t>(kBlock));
    qint64 sent = 0;
    while (sent < size) {
        if (m_shouldStop.load()) {
            m_lastReply = QStringLiteral("Stopped");
            return false;
        }
        // A proxy that answers before the end refuses the upload: its
        // answer is read instead of sending the rest.
        if (stream->isReadable())
            return true;
        const ssize_t n = ::read(fd, buffer.data(), size_t(std::min<qint64>(kBlock, size - sent)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The proxy was promised the file's size: a file that shrank
            // cannot be sent whole.
            m_lastReply = n < 0 ? QStringLiteral("Cannot read the file: %1").arg(QString::fromLocal8Bit(strerror(errno)))
                                : QStringLiteral("The file became shorter while it was sent.");
            return false;
        }
        if (!stream->writeData(buffer.data(), n)) {
            m_lastReply = m_shouldStop.load() ? QStringLiteral("Stopped")
                                              : QStringLiteral("The upload was cut off: %1").arg(stream->error());
            return false;
        }
        sent += n;
        if (counter)
            counter->fetch_add(quint64(n));
    }
    return true;
}

bool FTPHTTPProxy::exchange(const ProxyRequestParams &params, HttpHeadReader *head, int uploadFd, qint64 uploadSize,
                            TransferCounter *counter)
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
    if (uploadFd >= 0 && !sendUpload(stream, uploadFd, uploadSize, counter)) {
        dropDataStream();
        return false;
    }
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

std::optional<QString> FTPHTTPProxy::getDirectory(const QString &folder)
{
    ProcessingGuard busy(m_processing);
    QString f = folder.isEmpty() ? m_currentFolder : folder;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    if (m_cache && m_cache->isCachedPath(f)) {
        if (auto text = m_cache->getCacheForPath(f)) {
            m_lastReply = QStringLiteral("HTTP 200 Ok!");
            m_lastReplyIntValue = 200;
            return text;
        }
    }
    setState(SessionState::Listing);
    struct Back {
        FTPHTTPProxy *s;
        ~Back() { s->setState(SessionState::Ready); }
    } back{this};
    HttpHeadReader head;
    if (!exchange(requestFor(int(ProxyRequestKind::Listing), f), &head))
        return std::nullopt;
    const std::optional<qint64> length = head.contentLength();
    if (length && *length > kMaxPage) {
        dropDataStream();
        m_lastReply = QStringLiteral("The folder's listing is too long.");
        return std::nullopt;
    }
    QByteArray page = head.takeBodyStart();
    FTPStream *stream = nullptr;
    {
        QMutexLocker lock(&m_dataMutex);
        stream = m_data.get();
    }
    char buffer[65536];
    for (;;) {
        if (length && page.size() >= *length)
            break;
        const qint64 n = stream->receive(buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            m_lastReply = m_shouldStop.load() ? QStringLiteral("Stopped")
                                              : QStringLiteral("The listing was cut off: %1").arg(stream->error());
            dropDataStream();
            return std::nullopt;
        }
        page.append(buffer, n);
        if (page.size() > kMaxPage) {
            dropDataStream();
            m_lastReply = QStringLiteral("The folder's listing is too long.");
            return std::nullopt;
        }
    }
    dropDataStream();
    if (length && page.size() != *length) {
        m_lastReply = QStringLiteral("The listing is incomplete: %1 of %2 bytes arrived.").arg(page.size()).arg(*length);
        return std::nullopt;
    }
    auto decoded = decodeText(page, m_encoding);
    QString text = decoded ? *decoded : decodeTextLenient(page, Encoding::MacRoman);
    // Proxies repeat the requested URL in the page, password included; the
    // page is kept in the listing cache on disk, so the user part goes.
    static const QRegularExpression userinfo(QStringLiteral("ftp://[^/@\\s\"<>]*@"));
    text.replace(userinfo, QStringLiteral("ftp://"));
    plog(QStringLiteral("Downloaded %1 bytes\n").arg(page.size()));
    if (m_cache)
        m_cache->cachePath(f, text);
    m_noCache = false;
    return text;
}

int FTPHTTPProxy::getFileFromServer(const QString &remote, const QString &local, quint64, TransferCounter *counter)
{
    // A download always starts at the beginning: the proxy cannot resume.
    ProcessingGuard busy(m_processing);
    m_lastReplyIntValue = -1;
    const int fd = ::open(QFile::encodeName(local).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        m_lastReply = QStringLiteral("Cannot open %1 for writing.").arg(local);
        return TransferResult::Failed;
    }
    FdCloser closer{fd};
    setState(SessionState::Downloading);
    struct Back {
        FTPHTTPProxy *s;
        ~Back() { s->setState(SessionState::Ready); }
    } back{this};
    HttpHeadReader head;
    if (!exchange(requestFor(int(ProxyRequestKind::Download), remote), &head))
        return TransferResult::Failed;
    FTPStream *stream = nullptr;
    {
        QMutexLocker lock(&m_dataMutex);
        stream = m_data.get();
    }
    const std::optional<qint64> length = head.contentLength();
    std::vector<char> buffer(static_cast<size_t>(kBlock));
    QByteArray first = head.takeBodyStart();
    size_t filled = 0;
    quint64 position = 0;
    quint64 received = 0;
    auto flush = [&]() -> bool {
        if (!posix::writeAllAt(fd, buffer.data(), filled, off_t(position)))
            return false;
        position += filled;
        filled = 0;
        return true;
    };
    auto failWith = [&](const QString &why) {
        dropDataStream();
        m_lastReply = why;
        m_lastReplyIntValue = -1;
        return TransferResult::Failed;
    };
    // The bytes that came with the head first, then the rest as it comes.
    qsizetype firstUsed = 0;
    for (;;) {
        if (m_shouldStop.load())
            return failWith(QStringLiteral("Stopped"));
        qint64 n = 0;
        if (firstUsed < first.size()) {
            n = std::min<qint64>(first.size() - firstUsed, qint64(buffer.size() - filled));
            memcpy(buffer.data() + filled, first.constData() + firstUsed, size_t(n));
            firstUsed += n;
        } else {
            n = stream->receive(buffer.data() + filled, qint64(buffer.size() - filled));
            if (n == 0)
                break;
            if (n < 0)
                return failWith(m_shouldStop.load() ? QStringLiteral("Stopped")
                                                    : QStringLiteral("The download failed: %1").arg(stream->error()));
        }
        filled += size_t(n);
        received += quint64(n);
        if (counter)
            counter->fetch_add(quint64(n));
        if (length && received > quint64(*length))
            return failWith(QStringLiteral("The proxy sent more than the file's %1 bytes.").arg(*length));
        if (filled == buffer.size() && !flush())
            return failWith(QStringLiteral("Cannot write %1: %2").arg(local, QString::fromLocal8Bit(strerror(errno))));
        if (length && received == quint64(*length) && firstUsed >= first.size())
            break;
    }
    dropDataStream();
    if (!flush()) {
        m_lastReply = QStringLiteral("Cannot write %1: %2").arg(local, QString::fromLocal8Bit(strerror(errno)));
        return TransferResult::Failed;
    }
    // A connection that ended before the announced length is a cut
    // transfer, not a short file.
    if (length && received != quint64(*length)) {
        m_lastReply = QStringLiteral("The download is incomplete: %1 of %2 bytes arrived.").arg(received).arg(*length);
        return TransferResult::Failed;
    }
    if (::ftruncate(fd, off_t(position)) != 0) {
        m_lastReply = QStringLiteral("Cannot write %1: %2").arg(local, QString::fromLocal8Bit(strerror(errno)));
        return TransferResult::Failed;
    }
    return TransferResult::Done;
}

int FTPHTTPProxy::putFileToServer(const QString &remote, const QString &local, TransferCounter *counter)
{
    ProcessingGuard busy(m_processing);
    m_lastReplyIntValue = -1;
    const int fd = ::open(QFile::encodeName(local).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_lastReply = QStringLiteral("Cannot open %1 for reading.").arg(local);
        return TransferResult::Fatal;
    }
    FdCloser closer{fd};
    struct stat st{};
    const qint64 size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    setState(SessionState::Uploading);
    struct Back {
        FTPHTTPProxy *s;
        ~Back() { s->setState(SessionState::Ready); }
    } back{this};
    ProxyRequestParams params = requestFor(int(ProxyRequestKind::Upload), remote);
    params.textContent = m_transferMode == 2 || (m_transferMode == 0 && shouldUseTextMode(local));
    params.contentLength = size;
    HttpHeadReader head;
    const bool ok = exchange(params, &head, fd, size, counter);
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

bool FTPHTTPProxy::deleteRequest(const QString &path)
{
    ProcessingGuard busy(m_processing);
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
