/*
 * Opens, secures and drives one non-blocking IPv4 stream socket. It comes from connecting, from
 * adoption, or from listening and then accepting; handShakeSSL may lay TLS over it, and readSome
 * and writeSome pick TLS or plain calls by whether m_ssl is set. Both answer -2 instead of
 * blocking, and the caller then waits through waitFor in the direction wantsWrite names.
 * Certificate faults are gathered during the handshake and judged in checkPeer, with TlsContext
 * remembering an accepted certificate for later handshakes.
 */
#include "ftphost.h"

#include "certtrust.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcFtpHost, "pf.ftp", QtInfoMsg)

namespace pf::ftp {

namespace {

QString sysError(const char *what, int err)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(err)));
}

// Empties the calling thread's OpenSSL error queue, oldest entry first. An empty text means
// nothing was queued, which writeSome relies on.
QString openSslErrors()
{
    QString text;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.isEmpty())
            text += QLatin1String("; ");
        text += QString::fromLatin1(buf);
    }
    return text;
}

bool setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Time left of a limit that several waits share. A negative limit stays -1, no limit, while a
// spent one is held at 0: with 5000 ms allowed and 5200 gone, the difference of -200 would
// otherwise read as no limit.
int remaining(const QElapsedTimer &t, int timeoutMs)
{
    if (timeoutMs < 0)
        return -1;
    return std::max<qint64>(0, timeoutMs - t.elapsed());
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the
// peer has gone; the signal is held back for the calling thread while TLS
// writes and dropped afterwards, so a closed connection is an error code.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already pending here was not raised under the guard, so the destructor must
        // leave it in place.
        m_pendingBefore = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~SigpipeGuard()
    {
        if (!m_pendingBefore) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                const timespec zero{0, 0};
                // Takes the signal off the queue without waiting, as the timeout is zero. This has
                // to happen before the old mask returns, or the signal would be delivered the
                // moment it is unblocked.
                sigtimedwait(&pipe, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_old;
    bool m_pendingBefore = false;
};

// The per-connection list the verification callback fills.
int faultsIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Every fault of the chain is noted and the handshake goes on; the
// handshake's caller decides afterwards (checkPeer), before a byte of its
// own is sent. A connection without a list fails as OpenSSL would.
int collectFaults(int ok, X509_STORE_CTX *store)
{
    if (ok)
        return 1;
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *faults = ssl ? static_cast<QList<int> *>(SSL_get_ex_data(ssl, faultsIndex())) : nullptr;
    if (!faults)
        return 0;
    if (faults->size() < 64)
        faults->append(X509_STORE_CTX_get_error(store));
    return 1;
}

} // namespace

// Each round looks at the stop flag first, then polls for the smaller of 100 ms and the time left,
// so a limit of 250 ms is spent in slices of about 100, 100 and 50. A limit of 0 polls once. A
// poll cut short by a signal is not an error.
WaitResult select_fd(int fd, bool forWrite, const std::atomic<bool> *stop, int timeoutMs)
{
    if (fd < 0)
        return WaitResult::Error;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return WaitResult::Stopped;
        int slice = 100;
        if (timeoutMs >= 0) {
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0 && timeoutMs > 0)
                return WaitResult::Timeout;
            slice = int(std::min<qint64>(slice, std::max<qint64>(left, 0)));
        }
        pollfd p{fd, short(forWrite ? POLLOUT : POLLIN), 0};
        const int n = ::poll(&p, 1, slice);
        if (n > 0)
            return WaitResult::Ready; // errors and hang-ups show in the read or write
        if (n < 0 && errno != EINTR)
            return WaitResult::Error;
        if (timeoutMs == 0)
            return WaitResult::Timeout;
    }
}

// ---- TLS context ----------------------------------------------------------

TlsContext::TlsContext()
{
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx) {
        m_error = openSslErrors();
        return;
    }
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    // The callback lets faulty chains through the handshake, so a successful SSL_connect has to be
    // followed by checkPeer; without that step a certificate with faults would pass.
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, collectFaults);
    // The system's trust store (SSL_CERT_FILE / SSL_CERT_DIR override it).
    if (SSL_CTX_set_default_verify_paths(m_ctx) != 1)
        qCWarning(lcFtpHost) << "no system certificate store:" << openSslErrors();
    SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_CLIENT);
    // Partial writes let writeSome answer after part of the data; the moving buffer lets a caller
    // repeat a write from another address, provided the bytes are the same.
    SSL_CTX_set_mode(m_ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

TlsContext::~TlsContext()
{
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

// Only the latest accepted digest is kept: once certificate A and then B are accepted, A is put to
// the handler again. Refusals are not remembered.
bool TlsContext::acceptUntrusted(const CertificateInfo &cert, QString *why)
{
    if (!m_accepted.isEmpty() && m_accepted == cert.sha256)
        return true;
    if (!m_untrusted || !m_untrusted(cert, why))
        return false;
    m_accepted = cert.sha256;
    return true;
}

// ---- Endpoint ---------------------------------------------------------------

PFFTPHost::PFFTPHost() = default;

PFFTPHost::~PFFTPHost()
{
    close();
}

// May be called repeatedly, as each handle is reset after its release. SSL_set_fd does not hand
// the descriptor over to the SSL object, so it is closed separately below.
void PFFTPHost::close()
{
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    // Withdrawn before the descriptors close, because the system may give the same number to an
    // unrelated socket that shutdownSocket would then cut.
    m_shutdownFd.store(-1);
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_listenFd >= 0 && m_listenFd != m_fd)
        ::close(m_listenFd);
    m_fd = m_listenFd = -1;
}

int PFFTPHost::connectToHost(const QString &host, int port, bool isSecure, const std::atomic<bool> *stop,
                             int timeoutMs)
{
    Q_UNUSED(isSecure)
    const QByteArray name = host.toUtf8();
    in_addr addr{};
    if (inet_pton(AF_INET, name.constData(), &addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        const int rc = getaddrinfo(name.constData(), nullptr, &hints, &res);
        if (rc != 0 || !res) {
            m_error = QStringLiteral("Cannot find the server %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(rc)));
            return -1;
        }
        addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }
    return connectToAddress(addr.s_addr, port, stop, timeoutMs);
}

int PFFTPHost::connectToAddress(quint32 address, int port, const std::atomic<bool> *stop, int timeoutMs)
{
    close();
    if (port <= 0 || port > 65535) {
        m_error = QStringLiteral("Invalid port %1").arg(port);
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = sysError("socket", errno);
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(port));
    sa.sin_addr.s_addr = address;
    int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    if (rc < 0 && errno != EINPROGRESS) {
        m_error = sysError("connect", errno);
        ::close(fd);
        return -1;
    }
    if (rc < 0) {
        // The socket turns writable when the attempt ends, well or badly, so a refused connection
        // also arrives as Ready and SO_ERROR has to tell which it was.
        const WaitResult w = select_fd(fd, true, stop, timeoutMs);
        if (w != WaitResult::Ready) {
            m_error = w == WaitResult::Stopped ? QStringLiteral("Cancelled") : QStringLiteral("Connection timed out");
            ::close(fd);
            return -1;
        }
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            m_error = sysError("connect", err);
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) != 0) {
        m_error = sysError("getsockname", errno);
        ::close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd = fd;
    m_shutdownFd.store(fd);
    m_localAddress = local.sin_addr.s_addr;
    m_peerAddress = address;
    return fd;
}

// fd must not be a descriptor this endpoint already holds, since close() runs first. The local and
// peer addresses keep their earlier values.
void PFFTPHost::adoptConnected(int fd)
{
    close();
    setNonBlocking(fd);
    m_fd = fd;
    m_shutdownFd.store(fd);
}

bool PFFTPHost::listenOn(quint32 localAddress)
{
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = sysError("socket", errno);
        return false;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = localAddress;
    // Port 0 lets the system choose a free port; getsockname below reads it back for
    // listeningPort().
    sa.sin_port = 0;
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0 || ::listen(fd, 5) != 0) {
        m_error = sysError("listen", errno);
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_shutdownFd.store(fd);
    m_listenPort = ntohs(sa.sin_port);
    m_localAddress = localAddress;
    return true;
}

int PFFTPHost::acceptConnection(quint32 expectedPeer, const std::atomic<bool> *stop, int timeoutMs)
{
    if (m_listenFd < 0) {
        m_error = QStringLiteral("Not listening");
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int left = remaining(timer, timeoutMs);
        // One timer covers all rounds: when a foreign connection is refused after 2000 of 5000 ms,
        // the next wait gets 3000. A spent limit still waits 1 ms, which catches a connection that
        // is already queued.
        const WaitResult w = select_fd(m_listenFd, false, stop, left == 0 ? 1 : left);
        if (w != WaitResult::Ready) {
            if (w == WaitResult::Timeout)
                qCWarning(lcFtpHost) << "timed out";
            m_error = w == WaitResult::Stopped ? QStringLiteral("Cancelled") : QStringLiteral("timed out");
            return -1;
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
                continue;
            m_error = sysError("accept", errno);
            return -1;
        }
        // Only the server we talk to may deliver our data.
        if (expectedPeer != 0 && peer.sin_addr.s_addr != expectedPeer) {
            qCWarning(lcFtpHost) << "refused a data connection from another address";
            ::close(fd);
            // Needed because of the 1 ms floor above: a run of foreign connections could otherwise
            // keep the loop going past the limit.
            if (timeoutMs >= 0 && timer.elapsed() >= timeoutMs) {
                m_error = QStringLiteral("timed out");
                return -1;
            }
            continue;
        }
        ::close(m_listenFd);
        m_listenFd = -1;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_fd = fd;
        m_shutdownFd.store(fd);
        m_peerAddress = peer.sin_addr.s_addr;
        return fd;
    }
}

// Success leaves m_ssl set, which switches readSome and writeSome to TLS. When the handshake or
// checkPeer fails, m_ssl is freed but the socket stays open, so the caller must close the
// endpoint: those methods would now exchange plain bytes.
bool PFFTPHost::handShakeSSL(TlsContext &tls, const QString &hostName, SSL_SESSION *reuse,
                             const std::atomic<bool> *stop, int timeoutMs)
{
    if (!tls.isValid()) {
        m_error = QStringLiteral("TLS is not available: %1").arg(tls.error());
        return false;
    }
    if (m_fd < 0) {
        m_error = QStringLiteral("Not connected");
        return false;
    }
    ERR_clear_error();
    m_ssl = SSL_new(tls.ctx());
    // The SSL object keeps a pointer to this list, which collectFaults fills during SSL_connect.
    // It is emptied first so that faults of an earlier handshake do not count against this one.
    m_verifyFaults.clear();
    if (!m_ssl || SSL_set_fd(m_ssl, m_fd) != 1 || SSL_set_ex_data(m_ssl, faultsIndex(), &m_verifyFaults) != 1) {
        m_error = QStringLiteral("TLS setup failed: %1").arg(openSslErrors());
        return false;
    }
    const QByteArray name = hostName.toUtf8();
    X509_VERIFY_PARAM *param = SSL_get0_param(m_ssl);
    in_addr probe{};
    if (inet_pton(AF_INET, name.constData(), &probe) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
    } else {
        // A name only in the subject's CN is not a host name (RFC 6125), as
        // for addresses, which OpenSSL never matches against the CN.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS
                                                   | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        X509_VERIFY_PARAM_set1_host(param, name.constData(), 0);
        SSL_set_tlsext_host_name(m_ssl, name.constData());
    }
    // Only an offer: the server may decline it, and a full handshake follows. The caller keeps its
    // own reference to the session.
    if (reuse)
        SSL_set_session(m_ssl, reuse);
    QElapsedTimer timer;
    timer.start();
    SigpipeGuard noSignal;
    for (;;) {
        // SSL_get_error also looks at the thread's error queue, so a leftover entry would turn a
        // plain want-read into a failure.
        ERR_clear_error();
        const int rc = SSL_connect(m_ssl);
        if (rc == 1) {
            if (checkPeer(tls, hostName))
                return true;
            break;
        }
        const int err = SSL_get_error(m_ssl, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            const int left = remaining(timer, timeoutMs);
            const WaitResult w = select_fd(m_fd, err == SSL_ERROR_WANT_WRITE, stop, left == 0 ? 1 : left);
            if (w == WaitResult::Ready)
                continue;
            m_error = w == WaitResult::Stopped ? QStringLiteral("Cancelled")
                                               : QStringLiteral("The TLS handshake timed out");
        } else {
            const QString detail = openSslErrors();
            m_error = QStringLiteral("The TLS handshake failed%1")
                          .arg(detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
        }
        break;
    }
    SSL_free(m_ssl);
    m_ssl = nullptr;
    return false;
}

// Turns the noted faults into one verdict. An empty list accepts the peer, Untrusted goes to the
// context's handler, and every other verdict refuses without asking.
bool PFFTPHost::checkPeer(TlsContext &tls, const QString &hostName)
{
    X509 *leaf = SSL_get0_peer_certificate(m_ssl);
    if (!leaf) {
        m_error = QStringLiteral("The server sent no certificate.");
        return false;
    }
    // A resumed session verified nothing now: its first handshake's result.
    QList<int> faults = m_verifyFaults;
    // On resumption collectFaults has not run and the list is empty. If the first handshake met a
    // self-signed certificate, that result comes back here, so the certificate is judged again and
    // can match the digest acceptUntrusted remembers.
    const long result = SSL_get_verify_result(m_ssl);
    if (result != X509_V_OK && !faults.contains(int(result)))
        faults.append(int(result));
    if (faults.isEmpty())
        return true;
    int decisive = X509_V_OK;
    const CertificateFault fault = classifyFaults(faults, &decisive);
    const CertificateInfo info = CertificateInfo::of(leaf);
    if (fault == CertificateFault::Untrusted) {
        QString why;
        if (tls.acceptUntrusted(info, &why))
            return true;
        m_error = why.isEmpty() ? faultText(fault, decisive, info, hostName) : why;
    } else {
        m_error = faultText(fault, decisive, info, hostName);
    }
    qCInfo(lcFtpHost).noquote() << "refused the certificate of" << hostName << ":" << m_error;
    return false;
}

SSL_SESSION *PFFTPHost::copyTlsSession() const
{
    return m_ssl ? SSL_get1_session(m_ssl) : nullptr;
}

bool PFFTPHost::tlsSessionReused() const
{
    return m_ssl && SSL_session_reused(m_ssl);
}

// Poll sees the socket alone. Bytes TLS has already decrypted do not make it readable, so a reader
// has to ask here before it waits, or it may sleep on data it already has.
bool PFFTPHost::hasBufferedData() const
{
    return m_ssl && SSL_pending(m_ssl) > 0;
}

qint64 PFFTPHost::readSome(char *buffer, qint64 max)
{
    m_wantWrite = false;
    if (m_fd < 0) {
        m_error = QStringLiteral("Not connected");
        return -1;
    }
    if (m_ssl) {
        SigpipeGuard noSignal;
        ERR_clear_error();
        size_t got = 0;
        const int rc = SSL_read_ex(m_ssl, buffer, size_t(std::min<qint64>(max, 1 << 30)), &got);
        if (rc == 1)
            return qint64(got);
        const int err = SSL_get_error(m_ssl, rc);
        if (err == SSL_ERROR_WANT_READ)
            return -2;
        // TLS may have to send something of its own before it can read on; a caller waiting for
        // readable would then wait for the wrong event.
        if (err == SSL_ERROR_WANT_WRITE) {
            m_wantWrite = true;
            return -2;
        }
        if (err == SSL_ERROR_ZERO_RETURN)
            return 0;
        // A peer that closes without close_notify: the end of the data as
        // far as TLS goes; the reply and the size tell whether it was whole.
        if (err == SSL_ERROR_SYSCALL && errno == 0)
            return 0;
        // The same early end as above, reported through the error queue, whose first entry belongs
        // to this call because it was cleared beforehand.
        if (err == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            return 0;
        }
        m_error = QStringLiteral("TLS read failed: %1").arg(openSslErrors());
        return -1;
    }
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, size_t(max), 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -2;
        m_error = sysError("read", errno);
        return -1;
    }
}

// Fewer bytes than size may be taken, and the caller goes on from there. After -2 under TLS the
// next call must bring the same bytes again, since OpenSSL may already hold part of them in a
// record under way.
qint64 PFFTPHost::writeSome(const char *data, qint64 size)
{
    m_wantWrite = true;
    if (m_fd < 0) {
        m_error = QStringLiteral("Not connected");
        return -1;
    }
    if (m_ssl) {
        SigpipeGuard noSignal;
        ERR_clear_error();
        size_t put = 0;
        const int rc = SSL_write_ex(m_ssl, data, size_t(size), &put);
        if (rc == 1)
            return qint64(put);
        const int err = SSL_get_error(m_ssl, rc);
        if (err == SSL_ERROR_WANT_WRITE)
            return -2;
        if (err == SSL_ERROR_WANT_READ) {
            m_wantWrite = false;
            return -2;
        }
        m_error = QStringLiteral("TLS write failed: %1").arg(openSslErrors());
        // With an empty OpenSSL queue the text ends in the bare separator, so the system's error
        // is given instead.
        if (m_error.endsWith(QLatin1String(": ")))
            m_error = sysError("write", errno);
        return -1;
    }
    for (;;) {
        const ssize_t n = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -2;
        m_error = sysError("write", errno);
        return -1;
    }
}

WaitResult PFFTPHost::waitFor(bool forWrite, const std::atomic<bool> *stop, int timeoutMs) const
{
    return select_fd(m_fd, forWrite, stop, timeoutMs);
}

// Belongs before shutdownWrite() and close(): the first ends sending, so close_notify could no
// longer leave, and the second frees m_ssl.
void PFFTPHost::tlsShutdown()
{
    if (!m_ssl)
        return;
    // One close_notify; the peer's answer is not waited for.
    SigpipeGuard noSignal;
    ERR_clear_error();
    SSL_shutdown(m_ssl);
    ERR_clear_error();
}

void PFFTPHost::shutdownWrite()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

// Reads the atomic copy and not m_fd, which belongs to the owner's thread. The descriptor stays
// open, and the owner still has to call close() once its wait has returned.
void PFFTPHost::shutdownSocket()
{
    const int fd = m_shutdownFd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

} // namespace pf::ftp
