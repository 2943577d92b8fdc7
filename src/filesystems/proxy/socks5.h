#pragma once
// SOCKS version 5 (RFC 1928) for FTP: the messages, a bounded reader of the
// proxy's replies, and Socks5FTPHost, an FTP endpoint whose socket reaches
// its destination through the proxy (CONNECT) or receives the server's
// data connection there (BIND). Once an exchange has succeeded the socket
// carries FTP bytes unchanged; TLS and the FTP streams work on it as on a
// direct connection.
//
// Only "no authentication" (method 0) is offered.
#include "base/result.h"
#include "filesystems/ftp/ftphost.h"

#include <QByteArray>
#include <QString>

namespace pf::proxy {

enum class SocksCommand : quint8 { Connect = 1, Bind = 2 };

// 05 01 00: version 5, one method, no authentication.
QByteArray socksGreeting();
// The request naming host (IPv4 form for a dotted address, otherwise the
// name's UTF-8 bytes) and port. A name that is empty or longer than 255
// bytes cannot be expressed and is refused.
Result<QByteArray> socksRequest(SocksCommand command, const QString &host, quint16 port);

// The proxy's answer to the greeting: the method it chose. Anything but 0
// is refused.
Result<void> checkMethodSelection(const QByteArray &twoBytes);

// One reply, read exactly: the caller asks needed() bytes, reads them and
// hands them to feed(), until done() or failed(). Nothing past the reply is
// ever asked for, so the bytes that follow belong to FTP.
class SocksReplyReader {
public:
    enum class State { NeedMore, Done, Failed };

    int needed() const;
    State feed(const QByteArray &bytes);
    State state() const { return m_state; }
    QString error() const { return m_error; }

    quint8 replyCode() const { return m_code; }
    quint8 addressType() const { return m_type; }
    // Type 1: the bound IPv4 address in network order; otherwise 0.
    quint32 ipv4() const { return m_ipv4; }
    QByteArray address() const { return m_address; } // raw address bytes (name for type 3)
    quint16 port() const { return m_port; }

    // The text for a reply code other than 0.
    static QString replyText(quint8 code);

private:
    enum class Step { Header, NameLength, Address, Port };
    State fail(const QString &why);

    Step m_step = Step::Header;
    State m_state = State::NeedMore;
    int m_addressLength = 0;
    quint8 m_code = 0;
    quint8 m_type = 0;
    quint32 m_ipv4 = 0;
    QByteArray m_address;
    quint16 m_port = 0;
    QString m_error;
};

class Socks5FTPHost : public ftp::PFFTPHost {
public:
    // CONNECT: reaches host:port through the proxy. The descriptor, or -1
    // with error().
    int connectToHost(const QString &host, int port, const QString &proxyHost, int proxyPort,
                      const std::atomic<bool> *stop, int timeoutMs);
    // BIND, first half: asks the proxy to listen for a connection from
    // serverHost. *boundAddress (network order) and *boundPort: where it
    // listens (the proxy's own address when it answers 0.0.0.0). The
    // descriptor, or -1.
    int bindHost(quint32 *boundAddress, quint16 *boundPort, const QString &proxyHost, int proxyPort,
                 const QString &serverHost, const std::atomic<bool> *stop, int timeoutMs);
    // BIND, second half: waits for the proxy's second reply (the server has
    // connected); from then on the socket carries the data connection.
    int acceptConnection(quint32 expectedPeer, const std::atomic<bool> *stop, int timeoutMs = 5000) override;

private:
    bool reachProxy(const QString &proxyHost, int proxyPort, const std::atomic<bool> *stop, int timeoutMs);
    bool sendAll(const QByteArray &bytes, const std::atomic<bool> *stop, int timeoutMs);
    bool readExact(int count, QByteArray *out, const std::atomic<bool> *stop, int timeoutMs);
    bool readReply(SocksReplyReader *reply, const std::atomic<bool> *stop, int timeoutMs);
    bool greet(const std::atomic<bool> *stop, int timeoutMs);
    int fail(const QString &why);

    QString m_proxyHost;
};

} // namespace pf::proxy
