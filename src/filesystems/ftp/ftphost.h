#pragma once
// PFFTPHost: one TCP endpoint of an FTP session (the control connection or
// one data connection), optionally wrapped in TLS (OpenSSL). IPv4 stream
// sockets, non-blocking; every wait polls in short slices and looks at the
// caller's stop flag, so a Stop ends any wait.
//
// Threads: an endpoint belongs to one thread (its owner), which reads,
// writes and finally closes it. Another thread may only call
// shutdownSocket(), which makes a blocked wait of the owner return without
// closing the descriptor under it.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

namespace pf::ftp {

struct CertificateInfo;

// What a wait ended with.
enum class WaitResult { Ready, Timeout, Stopped, Error };

// The TLS settings of one session: the client context (system trust store,
// TLS 1.2 or later) and the host name every certificate must be issued for.
class TlsContext {
public:
    TlsContext();
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;
    bool isValid() const { return m_ctx != nullptr; }
    SSL_CTX *ctx() const { return m_ctx; }
    QString error() const { return m_error; }

    // Decides about a server certificate whose only fault is that no
    // trusted root vouches for it: true accepts it (why: the refusal).
    // Unset: such certificates are refused. Runs on the handshaking thread.
    using UntrustedHandler = std::function<bool(const CertificateInfo &cert, QString *why)>;
    void setUntrustedHandler(UntrustedHandler handler) { m_untrusted = std::move(handler); }
    // The certificate accepted on this context passes later handshakes
    // (data connections) without asking again.
    bool acceptUntrusted(const CertificateInfo &cert, QString *why);

private:
    SSL_CTX *m_ctx = nullptr;
    QString m_error;
    UntrustedHandler m_untrusted;
    QByteArray m_accepted; // SHA-256 of the certificate accepted here
};

class PFFTPHost {
public:
    PFFTPHost();
    virtual ~PFFTPHost(); // closes the descriptor and frees the TLS session
    PFFTPHost(const PFFTPHost &) = delete;
    PFFTPHost &operator=(const PFFTPHost &) = delete;

    // Connects to host (a dotted IPv4 address, used without a look-up, or a
    // name resolved to IPv4). Answers the descriptor or -1 with error().
    int connectToHost(const QString &host, int port, bool isSecure, const std::atomic<bool> *stop, int timeoutMs);
    // Connects to an IPv4 address (network order).
    int connectToAddress(quint32 address, int port, const std::atomic<bool> *stop, int timeoutMs);
    // Takes over an already connected socket (made non-blocking).
    void adoptConnected(int fd);
    // Active mode: a listening socket on the given local address.
    bool listenOn(quint32 localAddress);
    quint16 listeningPort() const { return m_listenPort; }
    // Waits up to timeoutMs for the server's data connection and accepts it
    // when it comes from expectedPeer (network order; 0: any). -1 on time-out
    // ("timed out") or failure.
    virtual int acceptConnection(quint32 expectedPeer, const std::atomic<bool> *stop, int timeoutMs = 5000);

    // Client TLS handshake over the connected socket; the certificate must
    // chain to a trusted root (or be accepted by the context's handler) and
    // be issued for hostName, and be valid now. reuse: the session of the
    // control connection, which data connections resume.
    bool handShakeSSL(TlsContext &tls, const QString &hostName, SSL_SESSION *reuse,
                      const std::atomic<bool> *stop, int timeoutMs);
    bool usesTLS() const { return m_ssl != nullptr; }
    // The TLS session to resume on data connections (owned by the caller,
    // free with SSL_SESSION_free), or nullptr.
    SSL_SESSION *copyTlsSession() const;
    bool tlsSessionReused() const;

    int fileDescriptor() const { return m_fd; }
    quint32 address() const { return m_localAddress; }  // local IPv4, network order
    quint32 peerAddress() const { return m_peerAddress; } // peer IPv4, network order
    QString error() const { return m_error; }
    bool uses(int fd) const { return m_fd == fd; }

    // One read: >0 bytes, 0 the peer ended the connection, -1 an error
    // (error()), -2 nothing to read now.
    qint64 readSome(char *buffer, qint64 max);
    // One write: bytes written, -1 an error, -2 the socket is full now.
    qint64 writeSome(const char *data, qint64 size);
    // Bytes TLS has decrypted and not handed out yet.
    bool hasBufferedData() const;
    // What the last -2 waits for: readable (false) or writable (true).
    bool wantsWrite() const { return m_wantWrite; }
    WaitResult waitFor(bool forWrite, const std::atomic<bool> *stop, int timeoutMs) const;
    // Ends TLS politely (close_notify) before closing, so the peer can tell
    // a complete upload from a cut one.
    void tlsShutdown();
    // Sends the end of the data (FIN) and keeps reading possible.
    void shutdownWrite();
    // Any thread: makes the owner's waits and reads return at once.
    void shutdownSocket();
    void close();

protected:
    void setError(const QString &text) { m_error = text; }

private:
    bool checkPeer(TlsContext &tls, const QString &hostName);

private:
    int m_fd = -1;
    int m_listenFd = -1;
    quint16 m_listenPort = 0;
    quint32 m_localAddress = 0;
    quint32 m_peerAddress = 0;
    SSL *m_ssl = nullptr;
    QList<int> m_verifyFaults; // the chain's faults the handshake met
    bool m_wantWrite = false;
    std::atomic<int> m_shutdownFd{-1};
    QString m_error;
};

// Waits until fd is readable (or writable), in slices of at most 100 ms,
// giving up when *stop is set or timeoutMs has passed (timeoutMs < 0: no
// limit). Works for any descriptor number (poll, not select).
WaitResult select_fd(int fd, bool forWrite, const std::atomic<bool> *stop, int timeoutMs);

} // namespace pf::ftp
