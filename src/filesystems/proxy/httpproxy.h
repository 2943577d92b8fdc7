#pragma once
// The HTTP side of FTP through an HTTP proxy: the requests for ftp:// URLs
// that the proxy turns into FTP, and a bounded reader of its response head.
// Pure functions and value types: any thread.
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace pf::proxy {

// RFC 3986: every byte but the unreserved ones (ALPHA DIGIT - . _ ~) as
// %XX; keepSlash leaves "/" as it is (paths).
QByteArray percentEncode(const QByteArray &bytes, bool keepSlash);

enum class ProxyRequestKind { Listing, Download, Upload, Delete };

struct ProxyRequestParams {
    ProxyRequestKind kind = ProxyRequestKind::Listing;
    QString user;
    QString password;
    QString host;             // the FTP server, not the proxy
    int port = 21;            // the FTP server's
    QByteArray path;          // the remote path's bytes, from "/"
    // The path is the server's own (from its root, sent as "/%2F..."), not
    // one below the login folder, where a URL's path starts.
    bool fromRoot = false;
    bool noCache = false;     // listings: "Pragma: no-cache"
    bool textContent = false; // uploads: "text/html" instead of "application/octet-stream"
    qint64 contentLength = 0; // uploads
};

struct ProxyRequest {
    QByteArray wire;  // what the proxy gets, header block and its end included
    QString shown;    // the same with the password as "*****", for the logs
};

// Refuses CR, LF or NUL anywhere (they would end a header line) and a host
// that is not a plain name or address.
Result<ProxyRequest> buildProxyRequest(const ProxyRequestParams &params);

// The proxy's response head, read as it arrives: the status line and the
// header lines up to the empty line, at most kMaxHead bytes. The bytes that
// came after the head are the body's first bytes.
class HttpHeadReader {
public:
    static constexpr qsizetype kMaxHead = 64 * 1024;
    enum class State { NeedMore, Done, Failed };

    State feed(const char *data, qsizetype size);
    State state() const { return m_state; }
    QString error() const { return m_error; }

    QString statusLine() const { return m_statusLine; }
    int status() const { return m_status; }
    std::optional<qint64> contentLength() const { return m_contentLength; }
    bool chunked() const { return m_chunked; }
    QByteArray takeBodyStart() { return std::exchange(m_rest, {}); }

private:
    State fail(const QString &why);
    State parse(qsizetype headEnd, qsizetype bodyStart);

    State m_state = State::NeedMore;
    QByteArray m_buffer;
    QByteArray m_rest;
    QString m_statusLine;
    int m_status = -1;
    std::optional<qint64> m_contentLength;
    bool m_chunked = false;
    QString m_error;
};

} // namespace pf::proxy
