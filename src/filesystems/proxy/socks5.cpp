/*
 * Opens connections through a SOCKS version 5 proxy, either out to a server (CONNECT) or in from
 * it (BIND). The free functions build and check the messages without touching a socket,
 * SocksReplyReader takes a reply apart piece by piece, and Socks5FTPHost moves the bytes. Both
 * exchanges keep one order: reach the proxy, greet it, send the request, read the reply. BIND has
 * a second reply, which acceptConnection reads later from the same socket. A step that fails
 * during an exchange leaves its text in error() and closes the connection.
 */
#include "socks5.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <arpa/inet.h>

// Defined at global scope, where socks5ftpsession.cpp declares the same category again. QtInfoMsg
// keeps debug messages off unless a logging rule enables them.
Q_LOGGING_CATEGORY(lcSocks, "pf.ftp.socks", QtInfoMsg)

namespace pf::proxy {

namespace {

constexpr char kVersion = 5;

// inet_pton takes only the full four-part form, so a short one such as "127.1" is sent as a name.
// The result is in network order, ready to be copied into the request.
bool dottedIPv4(const QString &host, in_addr *out)
{
    const QByteArray text = host.toLatin1();
    return host.size() == text.size() && inet_pton(AF_INET, text.constData(), out) == 1;
}

// What is left of a time budget, in milliseconds. With 5000 allowed and 5200 elapsed the answer is
// 1, not -200: a negative value would look like the -1 that stands for a caller's negative
// timeout.
int remaining(const QElapsedTimer &t, int timeoutMs)
{
    if (timeoutMs < 0)
        return -1;
    return int(std::max<qint64>(1, timeoutMs - t.elapsed()));
}

} // namespace

QByteArray socksGreeting()
{
    // The length is given explicitly because the last byte is NUL, which would otherwise end the
    // string after two bytes.
    return QByteArray("\x05\x01\x00", 3);
}

Result<QByteArray> socksRequest(SocksCommand command, const QString &host, quint16 port)
{
    QByteArray r;
    r.append(kVersion);
    r.append(char(command));
    r.append('\0');
    in_addr a{};
    if (dottedIPv4(host, &a)) {
        r.append('\x01');
        r.append(reinterpret_cast<const char *>(&a.s_addr), 4);
    } else {
        const QByteArray name = host.toUtf8();
        if (name.isEmpty())
            return makeError(-1, QStringLiteral("No server name to give to the SOCKS proxy."));
        // The length goes out in a single byte: 256 would be sent as 0 and the name's bytes would
        // be taken for the port.
        if (name.size() > 255)
            return makeError(-1, QStringLiteral("The server name is longer than 255 bytes and cannot be given to a "
                                                "SOCKS proxy."));
        r.append('\x03');
        r.append(char(quint8(name.size())));
        r.append(name);
    }
    // High byte first: port 2121 (0x0849) goes out as 08 49.
    r.append(char(port >> 8));
    r.append(char(port & 0xff));
    return r;
}

Result<void> checkMethodSelection(const QByteArray &b)
{
    // The size is tested first, so the bytes are not indexed in a short answer.
    if (b.size() != 2 || b.at(0) != kVersion)
        return makeError(-1, QStringLiteral("The proxy does not speak SOCKS version 5."));
    // Only "no authentication" was offered: any other answer (0xFF, none
    // acceptable) means the proxy wants a login.
    if (b.at(1) != 0)
        return makeError(-1, QStringLiteral("The SOCKS proxy requires a user name and password: it accepts no "
                                            "connection without a login, and Paneflux connects to SOCKS proxies "
                                            "without one."));
    return success();
}

// The size the next feed() must have; 0 once the reply is done or has failed. The four header
// bytes are version, reply code, a reserved byte and address type.
int SocksReplyReader::needed() const
{
    if (m_state != State::NeedMore)
        return 0;
    switch (m_step) {
    case Step::Header: return 4;
    case Step::NameLength: return 1;
    case Step::Address: return m_addressLength;
    case Step::Port: return 2;
    }
    return 0;
}

SocksReplyReader::State SocksReplyReader::fail(const QString &why)
{
    m_state = State::Failed;
    m_error = why;
    return m_state;
}

QString SocksReplyReader::replyText(quint8 code)
{
    switch (code) {
    case 1: return QStringLiteral("general SOCKS server failure");
    case 2: return QStringLiteral("connection not allowed by ruleset");
    case 3: return QStringLiteral("network unreachable");
    case 4: return QStringLiteral("host unreachable");
    case 5: return QStringLiteral("connection refused");
    case 6: return QStringLiteral("TTL expired");
    case 7: return QStringLiteral("command not supported");
    case 8: return QStringLiteral("address type not supported");
    }
    return QStringLiteral("reply %1").arg(code);
}

// Takes one piece and moves to the next step. An IPv4 reply comes in pieces of 4, 4 and 2 bytes;
// one with a 9-byte name in pieces of 4, 1, 9 and 2. After Done or Failed the bytes are ignored
// and the state stays.
SocksReplyReader::State SocksReplyReader::feed(const QByteArray &bytes)
{
    if (m_state != State::NeedMore)
        return m_state;
    // This check is what makes the fixed indexes and the 4-byte copy below stay inside the buffer.
    if (bytes.size() != needed())
        return fail(QStringLiteral("The SOCKS proxy's reply ended early."));
    const auto *b = reinterpret_cast<const quint8 *>(bytes.constData());
    switch (m_step) {
    case Step::Header:
        if (b[0] != kVersion)
            return fail(QStringLiteral("The SOCKS proxy's reply is not version 5."));
        m_code = b[1];
        m_type = b[3];
        // A refusal ends here, with the address and port unread, so the connection cannot be used
        // for anything after it.
        if (m_code != 0)
            return fail(QStringLiteral("The SOCKS proxy refused: %1.").arg(replyText(m_code)));
        switch (m_type) {
        case 1: m_addressLength = 4; m_step = Step::Address; break;
        case 3: m_step = Step::NameLength; break;
        case 4: m_addressLength = 16; m_step = Step::Address; break;
        default:
            // The length of what follows is unknown: nothing after it can
            // be told apart from FTP, so the connection is given up.
            return fail(QStringLiteral("The SOCKS proxy's reply has an unknown address type %1.").arg(m_type));
        }
        return m_state;
    case Step::NameLength:
        m_addressLength = b[0];
        // An empty name has no address bytes to wait for, so the port comes next.
        m_step = m_addressLength > 0 ? Step::Address : Step::Port;
        return m_state;
    case Step::Address:
        m_address = bytes;
        if (m_type == 1)
            memcpy(&m_ipv4, b, 4);
        m_step = Step::Port;
        return m_state;
    case Step::Port:
        m_port = quint16((b[0] << 8) | b[1]);
        m_state = State::Done;
        return m_state;
    }
    return m_state;
}

// ---- Endpoint ----------------------------------------------------------------

int Socks5FTPHost::fail(const QString &why)
{
    // Callers build their text from error() before this call replaces it. The -1 lets functions
    // that return a descriptor pass the result straight on.
    setError(why);
    qCWarning(lcSocks).noquote() << why;
    close();
    return -1;
}

bool Socks5FTPHost::reachProxy(const QString &proxyHost, int proxyPort, const std::atomic<bool> *stop, int timeoutMs)
{
    m_proxyHost = proxyHost;
    // The base class's call makes the plain TCP connection to the proxy; this class's own
    // connectToHost would start another SOCKS exchange.
    if (PFFTPHost::connectToHost(proxyHost, proxyPort, false, stop, timeoutMs) < 0) {
        fail(QStringLiteral("Cannot reach the SOCKS proxy %1:%2: %3").arg(proxyHost).arg(proxyPort).arg(error()));
        return false;
    }
    return true;
}

// Repeats partial writes until all bytes are out. One timer covers the whole message, so slow
// progress does not extend the limit. It neither closes nor sets a text itself; callers do that
// through fail().
bool Socks5FTPHost::sendAll(const QByteArray &bytes, const std::atomic<bool> *stop, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = writeSome(bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        // On -2 the socket is waited for and the write tried again; a stop, a timeout or another
        // result ends the attempt.
        if (n == -2 && waitFor(true, stop, remaining(t, timeoutMs)) == ftp::WaitResult::Ready)
            continue;
        return false;
    }
    return true;
}

// Fills out with exactly count bytes, under one time limit for the whole piece. When it returns
// false, out may be partly filled and must not be used; the reason is in error() and the
// connection is still open for the caller to close.
bool Socks5FTPHost::readExact(int count, QByteArray *out, const std::atomic<bool> *stop, int timeoutMs)
{
    out->resize(count);
    QElapsedTimer t;
    t.start();
    int got = 0;
    while (got < count) {
        const qint64 n = readSome(out->data() + got, count - got);
        if (n > 0) {
            got += int(n);
            continue;
        }
        if (n == -2) {
            const ftp::WaitResult w = waitFor(false, stop, remaining(t, timeoutMs));
            if (w == ftp::WaitResult::Ready)
                continue;
            setError(w == ftp::WaitResult::Stopped ? QStringLiteral("Cancelled") : QStringLiteral("timed out"));
            return false;
        }
        // A result of 0 means the peer closed the connection; for other failures the text already
        // in error() is kept.
        setError(n == 0 ? QStringLiteral("The SOCKS proxy closed the connection.") : error());
        return false;
    }
    return true;
}

// Alternates needed() and feed() until the reply is complete. Each piece gets the full timeoutMs
// anew. On false, fail() has already run, so callers just return -1.
bool Socks5FTPHost::readReply(SocksReplyReader *reply, const std::atomic<bool> *stop, int timeoutMs)
{
    QByteArray part;
    while (reply->state() == SocksReplyReader::State::NeedMore) {
        if (!readExact(reply->needed(), &part, stop, timeoutMs)) {
            fail(QStringLiteral("Failed to read the SOCKS proxy's reply: %1").arg(error()));
            return false;
        }
        if (reply->feed(part) == SocksReplyReader::State::Failed) {
            fail(reply->error());
            return false;
        }
    }
    return true;
}

// Must come right after reachProxy and before a request, since the proxy expects the method to be
// settled first.
bool Socks5FTPHost::greet(const std::atomic<bool> *stop, int timeoutMs)
{
    if (!sendAll(socksGreeting(), stop, timeoutMs)) {
        fail(QStringLiteral("Write to socks proxy failed"));
        return false;
    }
    QByteArray choice;
    if (!readExact(2, &choice, stop, timeoutMs)) {
        fail(QStringLiteral("The SOCKS proxy did not answer the greeting: %1").arg(error()));
        return false;
    }
    if (const auto ok = checkMethodSelection(choice); !ok) {
        qCWarning(lcSocks) << "No acceptable methods approved. Can't connect to socks v5 proxy";
        fail(ok.error().message);
        return false;
    }
    return true;
}

int Socks5FTPHost::connectToHost(const QString &host, int port, const QString &proxyHost, int proxyPort,
                                 const std::atomic<bool> *stop, int timeoutMs)
{
    if (port <= 0 || port > 65535)
        return fail(QStringLiteral("Invalid port %1").arg(port));
    // Built before connecting, so a name that cannot be expressed fails without contacting the
    // proxy.
    const auto request = socksRequest(SocksCommand::Connect, host, quint16(port));
    if (!request)
        return fail(request.error().message);
    if (!reachProxy(proxyHost, proxyPort, stop, timeoutMs) || !greet(stop, timeoutMs))
        return -1;
    if (!sendAll(*request, stop, timeoutMs))
        return fail(QStringLiteral("Write to socks proxy failed"));
    SocksReplyReader reply;
    if (!readReply(&reply, stop, timeoutMs))
        return -1;
    // The reply was read to its last byte and no further, so the next byte on the socket is the
    // server's.
    return fileDescriptor();
}

int Socks5FTPHost::bindHost(quint32 *boundAddress, quint16 *boundPort, const QString &proxyHost, int proxyPort,
                            const QString &serverHost, const std::atomic<bool> *stop, int timeoutMs)
{
    // The request names the server's host; its port field is 0.
    const auto request = socksRequest(SocksCommand::Bind, serverHost, 0);
    if (!request)
        return fail(request.error().message);
    if (!reachProxy(proxyHost, proxyPort, stop, timeoutMs) || !greet(stop, timeoutMs))
        return -1;
    if (!sendAll(*request, stop, timeoutMs))
        return fail(QStringLiteral("Write to socks proxy failed"));
    // The first of BIND's two replies: it tells where the proxy listens, not that the server has
    // connected.
    SocksReplyReader reply;
    if (!readReply(&reply, stop, timeoutMs))
        return -1;
    // PORT can name only an IPv4 address.
    if (reply.addressType() != 1)
        return fail(QStringLiteral("The SOCKS proxy listens at an address PORT cannot name (type %1).")
                        .arg(reply.addressType()));
    // A proxy that listens on every address says 0.0.0.0: the server
    // reaches it where we did.
    *boundAddress = reply.ipv4() != 0 ? reply.ipv4() : peerAddress();
    *boundPort = reply.port();
    // Port 0 would give the server nothing to connect to.
    if (*boundPort == 0)
        return fail(QStringLiteral("The SOCKS proxy did not say where it listens."));
    return fileDescriptor();
}

// Needs the socket from a successful bindHost, and the server must have been told the address in
// between. On a failed reply the connection is closed as well.
int Socks5FTPHost::acceptConnection(quint32 expectedPeer, const std::atomic<bool> *stop, int timeoutMs)
{
    // The proxy checks who connects; it was told the server's address.
    Q_UNUSED(expectedPeer)
    if (fileDescriptor() < 0) {
        setError(QStringLiteral("Not connected"));
        return -1;
    }
    // A new reader is needed because one that is Done takes no more bytes.
    SocksReplyReader reply;
    if (!readReply(&reply, stop, timeoutMs)) {
        qCWarning(lcSocks) << "Bind to socks proxy failed";
        return -1;
    }
    return fileDescriptor();
}

} // namespace pf::proxy
