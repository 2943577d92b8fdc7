#include "httpproxy.h"

#include <QHostAddress>
#include <QUrl>
#include <utility>

namespace pf::proxy {

namespace {

const char kUserAgent[] = "User-Agent: Safari/1.1 (compatible; Paneflux; Linux)\r\n";

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

bool hasLineBreak(const QByteArray &b)
{
    return b.contains('\r') || b.contains('\n') || b.contains('\0');
}

// A host as it stands in a URL: a name or IPv4 address as it is, an IPv6
// address in brackets. Nothing else (no "@", "/", blanks ...).
std::optional<QByteArray> urlHost(const QString &host)
{
    QHostAddress address;
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol)
        return "[" + host.toLatin1() + "]";
    // A name with letters beyond ASCII travels in its ASCII (IDNA) form.
    const QByteArray bytes = QUrl::toAce(host);
    if (bytes.isEmpty())
        return std::nullopt;
    for (char c : bytes)
        if (!isUnreserved(c))
            return std::nullopt;
    return bytes;
}

bool isDigits(QByteArrayView v)
{
    if (v.isEmpty())
        return false;
    for (char c : v)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

QByteArray percentEncode(const QByteArray &bytes, bool keepSlash)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            out.append(c);
        } else {
            const auto u = quint8(c);
            out.append('%');
            out.append(hex[u >> 4]);
            out.append(hex[u & 15]);
        }
    }
    return out;
}

Result<ProxyRequest> buildProxyRequest(const ProxyRequestParams &p)
{
    const QByteArray user = p.user.toUtf8();
    const QByteArray password = p.password.toUtf8();
    if (hasLineBreak(user) || hasLineBreak(password) || hasLineBreak(p.path) || hasLineBreak(p.host.toUtf8()))
        return makeError(-1, QStringLiteral("A line break in a name, a password or the server cannot be sent to the "
                                            "proxy."));
    const auto host = urlHost(p.host);
    if (!host)
        return makeError(-1, QStringLiteral("\"%1\" is not a server name that can be sent to the proxy.").arg(p.host));
    if (p.port <= 0 || p.port > 65535)
        return makeError(-1, QStringLiteral("Invalid port %1").arg(p.port));
    // The server's port is part of the address: without it the proxy
    // would connect to port 21 whatever the user chose.
    const QByteArray authority = p.port == 21 ? *host : *host + ':' + QByteArray::number(p.port);
    QByteArray path = p.path.startsWith('/') ? p.path : '/' + p.path;
    path = percentEncode(path, true);
    // A URL's path starts in the login folder; "%2F" is the first step to
    // the server's root (RFC 1738).
    if (p.fromRoot)
        path.insert(1, "%2F");

    const char *method = "GET";
    switch (p.kind) {
    case ProxyRequestKind::Listing:
    case ProxyRequestKind::Download: method = "GET"; break;
    case ProxyRequestKind::Upload: method = "PUT"; break;
    case ProxyRequestKind::Delete: method = "DELETE"; break;
    }
    // HTTP/1.0 throughout: the body ends where the connection ends and is
    // never sent in chunks. The user stands in the URL; the password goes
    // in the Authorization header only: proxies write requested URLs to
    // their access logs, never that header.
    QByteArray url = "ftp://";
    if (!user.isEmpty())
        url += percentEncode(user, false) + '@';
    const QByteArray requestLine = QByteArray(method) + ' ' + url + authority + path + " HTTP/1.0\r\n";
    auto headers = [&](const QByteArray &credentials) {
        QByteArray h = "Host: " + authority + "\r\n" + kUserAgent;
        if (!user.isEmpty())
            h += "Authorization: Basic " + credentials + "\r\n";
        if (p.kind == ProxyRequestKind::Listing && p.noCache)
            h += "Pragma: no-cache\r\n";
        if (p.kind == ProxyRequestKind::Upload) {
            h += p.textContent ? "Content-Type: text/html\r\n" : "Content-Type: application/octet-stream\r\n";
            h += "Content-Length: " + QByteArray::number(std::max<qint64>(0, p.contentLength)) + "\r\n";
        }
        return h + "Connection: close\r\n\r\n";
    };
    ProxyRequest r;
    r.wire = requestLine + headers((user + ':' + password).toBase64());
    r.shown = QString::fromUtf8(requestLine + headers("*****"));
    return r;
}

HttpHeadReader::State HttpHeadReader::fail(const QString &why)
{
    m_state = State::Failed;
    m_error = why;
    m_buffer.clear();
    return m_state;
}

HttpHeadReader::State HttpHeadReader::feed(const char *data, qsizetype size)
{
    if (m_state == State::Done) {
        m_rest.append(data, size);
        return m_state;
    }
    if (m_state == State::Failed)
        return m_state;
    // Only the new bytes (and the three before them) can complete the end
    // of the head.
    const qsizetype from = std::max<qsizetype>(0, m_buffer.size() - 3);
    m_buffer.append(data, size);
    const qsizetype crlf = m_buffer.indexOf("\r\n\r\n", from);
    const qsizetype lf = m_buffer.indexOf("\n\n", from);
    qsizetype end = -1, body = -1;
    if (crlf >= 0 && (lf < 0 || crlf < lf)) {
        end = crlf;
        body = crlf + 4;
    } else if (lf >= 0) {
        end = lf;
        body = lf + 2;
    }
    if (end < 0) {
        if (m_buffer.size() > kMaxHead)
            return fail(QStringLiteral("The proxy's response head is too long."));
        return m_state;
    }
    if (end > kMaxHead)
        return fail(QStringLiteral("The proxy's response head is too long."));
    return parse(end, body);
}

HttpHeadReader::State HttpHeadReader::parse(qsizetype headEnd, qsizetype bodyStart)
{
    const QByteArray head = m_buffer.left(headEnd);
    m_rest = m_buffer.mid(bodyStart);
    m_buffer.clear();
    const QList<QByteArray> lines = head.split('\n');
    QByteArray status = lines.first();
    if (status.endsWith('\r'))
        status.chop(1);
    // "HTTP/1.0 200 OK": the code is the three characters after the first blank.
    const qsizetype blank = status.indexOf(' ');
    if (!status.startsWith("HTTP/") || blank < 0 || status.size() < blank + 4
        || !isDigits(QByteArrayView(status).sliced(blank + 1, 3))
        || (status.size() > blank + 4 && status.at(blank + 4) != ' '))
        return fail(QStringLiteral("The proxy's response is not HTTP: %1")
                        .arg(QString::fromLatin1(status.left(200))));
    m_statusLine = QString::fromLatin1(status.left(1000));
    m_status = status.mid(blank + 1, 3).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray l = lines.at(i);
        if (l.endsWith('\r'))
            l.chop(1);
        const qsizetype colon = l.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = l.left(colon).trimmed().toLower();
        const QByteArray value = l.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Digits only, at most 18 of them; two different lengths make
            // the end of the body unknowable.
            if (!isDigits(value) || value.size() > 18)
                return fail(QStringLiteral("The proxy's Content-Length is not valid."));
            const qint64 n = value.toLongLong();
            if (m_contentLength && *m_contentLength != n)
                return fail(QStringLiteral("The proxy sent two different Content-Length values."));
            m_contentLength = n;
        } else if (name == "transfer-encoding") {
            if (value.toLower() != "identity")
                m_chunked = true;
        }
    }
    m_state = State::Done;
    return m_state;
}

} // namespace pf::proxy
