/*
 * Speaks the SFTP protocol over a pair of descriptors joined to a running ssh. Small operations
 * follow one path: begin numbers a request, exchange sends it through sshCommand, and responseFor
 * reads packets until the matching id arrives. Transfers instead keep a window of requests in
 * flight and match replies by id, in whatever order they come. sshInit must succeed before other
 * requests, since it settles the version and the chunk sizes. Errors collect in m_lastError; those
 * that leave the byte stream unusable also set m_broken, after which sshCommand and sshResponse
 * refuse to work and transfers return Fatal.
 */
#include "sftpclient.h"
#include "base/posix.h"

#include "base/encodings.h"
#include "base/filenames.h"
#include "filesystems/ftp/ftplines.h"

#include <QFile>
#include <QLoggingCategory>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

Q_DECLARE_LOGGING_CATEGORY(lcSftp)

namespace pf::sftp {

namespace {

// A stop request is noticed at most about this long after it is made, even in a wait that has no
// time-out.
constexpr int kSlice = 100; // ms between looks at the stop flag
constexpr size_t kMaxEntries = 4'000'000; // a listing that never ends is an error
constexpr size_t kReadSize = 256 * 1024;  // bytes asked of each read of the replies
// Below this size a payload goes through the FrameReader's buffer with its neighbours, which saves
// system calls; above it the saved copying counts for more.
constexpr quint32 kDirectRead = 65536;    // payloads this large are read in place

// Waits for fd to be ready; true when it is, false on time-out or stop.
bool waitFor(int fd, short events, int timeoutMs, const std::atomic<bool> *stop)
{
    // A negative timeoutMs waits until ready or stopped. With 250 the polls last 100, 100 and 50
    // ms, then the result is false; with 0 there is a single poll that does not wait. Readiness is
    // looked at before the stop flag, so a descriptor that is ready wins over a stop.
    int waited = 0;
    for (;;) {
        pollfd p{fd, events, 0};
        const int slice = timeoutMs < 0 ? kSlice : std::min(kSlice, timeoutMs - waited);
        const int rc = ::poll(&p, 1, std::max(slice, 0));
        // Hang-ups and errors on the descriptor count as ready too, so the caller's next read or
        // write is what finds out about them.
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return true; // let the read or write report the error
        if (stop && stop->load())
            return false;
        waited += slice;
        if (timeoutMs >= 0 && waited >= timeoutMs)
            return false;
    }
}

// A write to a pipe whose reader has gone raises SIGPIPE: held back on this
// thread for the write, and a signal it caused is consumed.
ssize_t writeNoSignal(int fd, iovec *iov, int count)
{
    // Sockets take the short way, where MSG_NOSIGNAL suppresses the signal for this call alone.
    // Only ENOTSOCK leads on to the pipe path below; other errors go back to the caller in errno.
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = size_t(count);
    const ssize_t s = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (s >= 0 || errno != ENOTSOCK)
        return s;
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending belongs to somebody else. Remembering it here keeps the
    // clean-up below from swallowing it.
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t w = ::writev(fd, iov, count);
    // The signal calls that follow may change errno, and the caller decides from it whether to
    // retry, wait or give up, so it is kept and restored.
    const int err = errno;
    if (!pendingBefore) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            // The zero time-out makes this take the pending signal without waiting. It must happen
            // before the old mask returns, or SIGPIPE would be delivered at that moment and by
            // default end the process.
            const timespec zero{0, 0};
            sigtimedwait(&pipeSet, nullptr, &zero);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return w;
}

// Writes every byte of the pieces, in one write where the descriptor takes
// them all: a frame's length and payload leave together. As ssh_send.
qint64 sendPieces(int fd, iovec *iov, int count, int timeoutMs, const std::atomic<bool> *stop)
{
    // Returns the full length on success, 0 when the other end is closed, and -1 on a time-out, a
    // stop or another error. The caller's iovec array is used up on the way: its pointers and
    // lengths are moved forward as bytes leave, so it cannot be sent again.
    size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += iov[i].iov_len;
    size_t done = 0;
    while (done < length) {
        // Empty pieces are skipped so that iov[0] has something to send; a write of nothing but
        // empty pieces would return 0 and be taken for a closed connection.
        while (count > 0 && iov[0].iov_len == 0) {
            ++iov;
            --count;
        }
        const ssize_t w = writeNoSignal(fd, iov, count);
        if (w > 0) {
            done += size_t(w);
            size_t left = size_t(w);
            // A write may stop in the middle of a piece. With a 4-byte header and a 100-byte
            // payload, a write of 50 uses up the header, moves the payload forward by 46 and
            // leaves 54 for the next turn.
            while (left > 0) {
                const size_t take = std::min(left, iov[0].iov_len);
                iov[0].iov_base = static_cast<char *>(iov[0].iov_base) + take;
                iov[0].iov_len -= take;
                left -= take;
                if (iov[0].iov_len == 0 && left > 0) {
                    ++iov;
                    --count;
                }
            }
            continue;
        }
        if (w == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The time-out starts afresh at each wait, so it limits how long the peer may take
            // nothing, not how long the whole send may last.
            if (!waitFor(fd, POLLOUT, timeoutMs, stop)) {
                qCWarning(lcSftp, "Write timeout!");
                return -1;
            }
            continue;
        }
        if (errno == EPIPE || errno == ECONNRESET)
            return 0;
        return -1;
    }
    return qint64(length);
}

const QString kNoReply = QStringLiteral("The server does not answer.");
const QString kGone = QStringLiteral("The connection to the server is closed.");

} // namespace

qint64 ssh_send(int fd, const char *bytes, size_t length, int timeoutMs, const std::atomic<bool> *stop)
{
    // The const_cast only satisfies iovec, which has no const form; the bytes are read and not
    // changed.
    iovec piece{const_cast<char *>(bytes), length};
    return sendPieces(fd, &piece, 1, timeoutMs, stop);
}

qint64 ssh_recv(int fd, char *buffer, size_t length, int timeoutMs, const std::atomic<bool> *stop)
{
    // Fills the buffer completely or fails: the length on success, 0 when the stream ends first,
    // even after part of the bytes arrived, and -1 on a time-out, a stop or a read error. As in
    // sending, each wait gets the whole time-out again.
    size_t done = 0;
    while (done < length) {
        if (!waitFor(fd, POLLIN, timeoutMs, stop))
            return -1;
        const ssize_t r = ::read(fd, buffer + done, length - done);
        if (r > 0) {
            done += size_t(r);
            continue;
        }
        if (r == 0)
            return 0;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        return -1;
    }
    return qint64(length);
}

// Only the write side is made non-blocking. Reads come after a successful poll, and a read then
// returns what is there instead of waiting for the full size asked.
SftpClient::SftpClient(int writeFd, int readFd) : m_writeFd(writeFd), m_readFd(readFd)
{
    // Writes wait in poll, never in write: a full pipe must not block Stop.
    ::fcntl(writeFd, F_SETFL, ::fcntl(writeFd, F_GETFL) | O_NONBLOCK);
}

void SftpClient::setWindow(int requests, quint32 readChunk, quint32 writeChunk)
{
    // Marks the sizes as the caller's choice, which keeps sshInit from replacing them with the
    // server's limits. To have that effect it must be called before sshInit.
    m_windowChosen = true;
    m_window = std::max(1, requests);
    // A reply must fit in one packet with its header.
    const quint32 most = kMaxPacket - 1024;
    m_readChunk = std::clamp<quint32>(readChunk, 1, most);
    m_writeChunk = std::clamp<quint32>(writeChunk, 1, most);
}

void SftpClient::log(const QString &text) const
{
    if (m_log)
        m_log(text);
}

void SftpClient::logAndFail(const QString &text)
{
    log(text + QStringLiteral("\r\n"));
    fail(text);
}

void SftpClient::fail(const QString &text, bool broken)
{
    // With broken set, the stream can no longer be trusted to stand at a packet boundary or is
    // gone altogether. No method here clears m_broken again, so the client is finished from then
    // on; without it the next request may still succeed.
    m_lastError = text;
    if (broken)
        m_broken = true;
}

QByteArray SftpClient::encodePath(const QString &path) const
{
    // Uses the same encoding as decodeName, so a name taken from a listing turns back into the
    // bytes the server sent.
    return ftp::serverBytes(path, m_encoding);
}

QString SftpClient::decodeName(const QByteArray &name) const
{
    // Lossless: a name that is not valid text keeps its bytes, so it goes
    // back to the server as it came and never reads as another name.
    return ftp::serverText(name, m_encoding);
}

// ---- Packets ------------------------------------------------------------------

bool SftpClient::sshCommand(const SSHCommand &packet, bool quiet)
{
    if (m_broken)
        return false;
    // The first payload byte is the packet type. READ and INIT are left out of the log even when
    // quiet is false.
    const quint8 type = packet.length() > 0 ? quint8(packet.data().at(0)) : 0;
    if (!quiet && type != FXP_READ && type != FXP_INIT)
        log(packet.commandToText() + QStringLiteral("\r\n"));
    QByteArray header = frameHeader(quint32(packet.length()));
    // The array holds pointers into header and the packet, so both must outlive the send. The
    // length in front counts the payload only, which is why success below means 4 bytes more than
    // packet.length().
    iovec frame[2] = {{header.data(), 4}, {const_cast<char *>(packet.data().constData()), size_t(packet.length())}};
    // No stop flag is passed: giving up inside a frame would leave the server waiting for its
    // remainder, and the connection would be lost for a mere cancel. Any incomplete send is
    // therefore fatal.
    const qint64 sent = sendPieces(m_writeFd, frame, 2, m_timeoutMs, nullptr);
    if (sent != 4 + packet.length()) {
        log(QStringLiteral("Could not send packet. \r\n"));
        fail(sent == 0 ? kGone : QStringLiteral("Could not send packet."), true);
        return false;
    }
    return true;
}

bool SftpClient::fillReadBuffer()
{
    for (;;) {
        if (!waitFor(m_readFd, POLLIN, m_timeoutMs, nullptr)) {
            fail(kNoReply, true);
            return false;
        }
        // Asks for far more than one small reply, so a burst of replies is fetched in one call.
        // The read lands directly in space lent by m_frames, and commit then tells it how many of
        // those bytes are real, 0 after a failure.
        const ssize_t r = ::read(m_readFd, m_frames.reserve(kReadSize), kReadSize);
        // Taken before commit, which might change errno.
        const int err = errno;
        m_frames.commit(r > 0 ? size_t(r) : 0);
        if (r > 0)
            return true;
        if (r == 0) {
            fail(kGone, true);
            return false;
        }
        if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK)
            continue;
        fail(QStringLiteral("Cannot read from the connection: %1").arg(QString::fromLocal8Bit(strerror(err))), true);
        return false;
    }
}

bool SftpClient::sshResponse(SSHCommand &packet, bool quiet)
{
    if (m_broken)
        return false;
    for (;;) {
        // Takes a complete packet if one is already buffered and goes to the descriptor only when
        // more bytes are needed. One read may bring several packets, and the later ones stay in
        // m_frames for the next calls.
        switch (m_frames.next(&m_payload)) {
        case FrameReader::Status::Packet:
            if (m_payload.isEmpty()) {
                fail(QStringLiteral("The server sent an empty packet."), true);
                return false;
            }
            packet.setPayload(std::move(m_payload));
            // The moved-from array is replaced by a fresh one, so the next packet starts from a
            // known empty state.
            m_payload = QByteArray();
            if (!quiet) {
                const auto name = packet.replyToText();
                if (name && !name->isEmpty())
                    log(*name + QStringLiteral("\r\n"));
            }
            return true;
        case FrameReader::Status::TooLong:
            // The oversized payload is not skipped, so the start of the following packet is not
            // reached and the connection counts as broken.
            log(QStringLiteral("Received message too long \r\n"));
            fail(QStringLiteral("Received message too long %1").arg(m_frames.refusedLength()), true);
            return false;
        case FrameReader::Status::NeedMore:
            if (readLargePayload())
                break; // the payload is in m_payload: the next turn takes it
            // A false from readLargePayload means either that the payload is not of that kind or
            // that reading it failed. m_broken tells the two apart, and only the first goes on to
            // an ordinary read.
            if (m_broken || !fillReadBuffer())
                return false;
            break;
        }
    }
}

bool SftpClient::readLargePayload()
{
    // A large payload (a DATA reply) is read straight into its own buffer:
    // one copy instead of three.
    const auto length = m_frames.nextLength();
    // No length yet, a small payload or one above the limit is left to the ordinary path; the last
    // of these is then reported there as too long.
    if (!length || *length < kDirectRead || *length > kMaxPacket)
        return false;
    QByteArray payload(qsizetype(*length), Qt::Uninitialized);
    // The start of the payload may have come in with an earlier read. Of 100000 bytes with 30000
    // buffered, those are moved over first and exactly 70000 are read behind them, so nothing of
    // the following packet is taken.
    const size_t have = m_frames.takeHead(payload.data(), *length);
    const size_t rest = *length - have;
    const qint64 r = rest ? ssh_recv(m_readFd, payload.data() + have, rest, m_timeoutMs, nullptr) : 0;
    if (r != qint64(rest)) {
        fail(r == 0 ? kGone : kNoReply, true);
        return false;
    }
    m_frames.putBack(std::move(payload));
    return true;
}

bool SftpClient::responseFor(quint32 id, SSHCommand &packet, quint8 *type, bool quiet)
{
    // Meant for times when this request is the only one whose answer matters, since replies with
    // lower ids are thrown away. With id 10 awaited, a reply for 8 is skipped and one for 12
    // breaks the connection. On success the packet stands just after type and id, ready for its
    // body to be read.
    for (;;) {
        if (!sshResponse(packet, quiet))
            return false;
        const auto t = packet.getChar();
        const auto rid = packet.getInt();
        if (!t || !rid) {
            fail(QStringLiteral("The server sent a packet too short for its type."), true);
            return false;
        }
        if (*rid == id) {
            *type = *t;
            return true;
        }
        // A late reply to a request given up on earlier is dropped; a reply
        // to a request never sent means the stream is out of step.
        if (*rid < id && id - *rid < 0x10000)
            continue;
        qCWarning(lcSftp, "ID mismatch");
        fail(QStringLiteral("The server answered a request that was not sent (id %1).").arg(*rid), true);
        return false;
    }
}

bool SftpClient::sshInit()
{
    // INIT and VERSION carry no request id, so this exchange uses sshCommand and sshResponse
    // directly instead of begin and responseFor.
    SSHCommand p;
    p.addChar(FXP_INIT);
    p.addInt(3);
    if (!sshCommand(p))
        return false;
    // ssh authenticates meanwhile, possibly asking the user: no time-out
    // here, only the child's end or the caller's stop ends the wait.
    SSHCommand reply;
    // Four bytes are the length field of the first frame, proof that the server has begun to
    // speak. The rest of that packet is then awaited by sshResponse under the normal time-out.
    while (m_frames.pending() < 4) {
        if (!waitFor(m_readFd, POLLIN, -1, m_stop)) {
            // A cancel here breaks the connection on purpose: INIT has been sent and its answer
            // may still come, so no other request could be matched properly.
            fail(QStringLiteral("Cancelled."), true);
            return false;
        }
        const ssize_t r = ::read(m_readFd, m_frames.reserve(kReadSize), kReadSize);
        const int err = errno;
        m_frames.commit(r > 0 ? size_t(r) : 0);
        if (r == 0) {
            fail(kGone, true);
            return false;
        }
        if (r < 0) {
            if (err == EINTR || err == EAGAIN)
                continue;
            fail(kGone, true);
            return false;
        }
    }
    if (!sshResponse(reply))
        return false;
    const auto t = reply.getChar();
    if (!t || *t != FXP_VERSION) {
        fail(QStringLiteral("The server does not speak SFTP."), true);
        return false;
    }
    // The version is not examined; the extensions named after it are.
    reply.getInt();
    bool limits = false;
    while (reply.remaining() > 0) {
        // Extensions come as name and data pairs. The data must be read even though it is unused,
        // or it would be taken for the next name. A pair cut short ends the list without failing
        // the login.
        const auto name = reply.getBuffer();
        const auto data = reply.getBuffer();
        if (!name || !data)
            break;
        limits = limits || *name == "limits@openssh.com";
        m_posixRename = m_posixRename || *name == "posix-rename@openssh.com";
    }
    if (limits && !m_windowChosen)
        takeServerLimits();
    // A server that refuses or garbles the limits request leaves the default sizes in place and
    // the login still succeeds; only a connection lost during that request makes it fail.
    return !m_broken;
}

void SftpClient::takeServerLimits()
{
    SSHCommand p;
    const quint32 id = begin(p, FXP_EXTENDED);
    p.addBytes(QByteArrayLiteral("limits@openssh.com"));
    quint8 type = 0;
    if (!sshCommand(p, true) || !responseFor(id, p, &type, true) || type != FXP_EXTENDED_REPLY)
        return;
    // The three values must be read in this order, and all before any is used, so a reply cut
    // short changes nothing.
    const auto packet = p.getInt64();
    const auto read = p.getInt64();
    const auto write = p.getInt64();
    if (!packet || !read || !write)
        return;
    // 0 means the server names no limit. A READ's reply and a WRITE keep
    // room for their headers inside a packet.
    quint64 most = kMaxPacket - 1024;
    // A packet limit of 1024 or less leaves no room after the header reserve and is ignored, which
    // also keeps the subtraction from wrapping below zero.
    if (*packet > 1024)
        most = std::min<quint64>(most, *packet - 1024);
    // READs stay at 32 KiB even when the server allows more: over ssh,
    // larger replies made downloads slower (at 256 KiB about a fifth
    // slower than at 32 KiB on loopback, no faster with delay).
    if (*read > 0)
        m_readChunk = quint32(std::clamp<quint64>(*read, 1, std::min<quint64>(most, 32768)));
    if (*write > 0)
        m_writeChunk = quint32(std::clamp<quint64>(*write, 1, most));
}

// ---- Small requests -------------------------------------------------------------

quint32 SftpClient::begin(SSHCommand &p, quint8 type)
{
    // Starts a request by writing type and id, the part common to all requests that have an id.
    // The caller adds the remaining fields in wire order. Since the packet is cleared first, one
    // SSHCommand can serve many requests.
    const quint32 id = takeId();
    p.clear();
    p.addChar(type);
    p.addInt(id);
    return id;
}

std::optional<quint8> SftpClient::exchange(SSHCommand &p, quint32 id)
{
    // The reply replaces the request in p. Nothing is returned when sending or receiving failed,
    // which sets the connection to broken; a refusal by the server is an ordinary reply of type
    // STATUS.
    if (!sshCommand(p))
        return std::nullopt;
    quint8 type = 0;
    if (!responseFor(id, p, &type))
        return std::nullopt;
    return type;
}

std::optional<quint8> SftpClient::request(SSHCommand &p, quint8 type, const QByteArray &argument)
{
    const quint32 id = begin(p, type);
    p.addBytes(argument);
    return exchange(p, id);
}

std::optional<QByteArray> SftpClient::realPath(const QByteArray &path)
{
    SSHCommand p;
    const auto reply = request(p, FXP_REALPATH, path);
    if (!reply)
        return std::nullopt;
    const quint8 type = *reply;
    if (type == FXP_STATUS) {
        qCWarning(lcSftp, "Can't canonicalise");
        fail(QStringLiteral("Can't canonicalise %1").arg(fileNames::displayText(path)));
        return std::nullopt;
    }
    if (type != FXP_NAME) {
        qCWarning(lcSftp, "Expected SSH2_FXP_NAME(%d) packet, got (%d)", FXP_NAME, type);
        fail(QStringLiteral("Unexpected reply to REALPATH."));
        return std::nullopt;
    }
    // REALPATH answers with the same packet as a listing, but exactly one name is acceptable, so
    // an empty or longer list counts as an error.
    auto names = parseNameReply(p);
    if (!names || names->size() != 1) {
        qCWarning(lcSftp, "Got many names (%d) from SSH_FXP_REALPATH", names ? int(names->size()) : -1);
        fail(QStringLiteral("Unexpected reply to REALPATH."));
        return std::nullopt;
    }
    return names->front().name;
}

std::optional<SftpAttrs> SftpClient::stat(const QByteArray &path, bool quiet)
{
    SSHCommand p;
    const auto type = request(p, FXP_STAT, path);
    if (!type)
        return std::nullopt;
    // With quiet, a refusal leaves m_lastError and the log line below untouched, for callers that
    // only want to know whether attributes can be had.
    if (quiet && *type == FXP_STATUS)
        return std::nullopt;
    if (*type != FXP_ATTRS) {
        log(QStringLiteral("CAN'T STAT REMOTE FILE.\r\n"));
        qCDebug(lcSftp, "type :%d", *type);
        fail(QStringLiteral("CAN'T STAT REMOTE FILE."));
        return std::nullopt;
    }
    auto attrs = p.decodeAttrs();
    if (!attrs)
        fail(QStringLiteral("CAN'T STAT REMOTE FILE."));
    return attrs;
}

std::optional<bool> SftpClient::exists(const QByteArray &path)
{
    // Three outcomes: true, false, and no value when the question stays open. Only "no such file"
    // counts as absent, so a refusal for lack of permission is not mistaken for a free name. LSTAT
    // looks at a link itself, so a link whose target is missing still exists.
    SSHCommand p;
    const auto type = request(p, FXP_LSTAT, path);
    if (!type)
        return std::nullopt;
    if (*type == FXP_ATTRS)
        return true;
    if (*type == FXP_STATUS) {
        const auto status = parseStatusReply(p);
        if (status && status->code == FX_NO_SUCH_FILE)
            return false;
        fail(status && !status->message.isEmpty()
                 ? QString::fromUtf8(status->message)
                 : QStringLiteral("The server could not tell whether %1 exists.").arg(fileNames::displayText(path)));
        return std::nullopt;
    }
    fail(QStringLiteral("CAN'T STAT REMOTE FILE."));
    return std::nullopt;
}

int SftpClient::statusRequest(quint8 type, const QByteArray &path, const QByteArray *second, const SftpAttrs *attrs)
{
    // The optional parts follow the path in the order the wire needs: the second path, then the
    // attributes.
    SSHCommand p;
    const quint32 id = begin(p, type);
    p.addBytes(path);
    if (second)
        p.addBytes(*second);
    if (attrs)
        p.encodeAttrs(*attrs);
    return statusOf(p, id);
}

int SftpClient::statusOf(SSHCommand &p, quint32 id)
{
    // Returns the server's status code, with 0 for success, or -1 when no usable status came back.
    const auto rtype = exchange(p, id);
    if (!rtype || *rtype != FXP_STATUS)
        return -1;
    const auto status = parseStatusReply(p);
    if (!status)
        return -1;
    if (status->code != FX_OK)
        m_lastError = QString::fromUtf8(status->message); // the server's own words, if any
    // The cap keeps a large code from turning negative: 0xffffffff would otherwise become -1 and
    // look like a missing reply.
    return int(std::min<quint32>(status->code, 0x7fffffff));
}

int SftpClient::posixRename(const QByteArray &from, const QByteArray &to)
{
    SSHCommand p;
    const quint32 id = begin(p, FXP_EXTENDED);
    p.addBytes(QByteArrayLiteral("posix-rename@openssh.com"));
    p.addBytes(from);
    p.addBytes(to);
    return statusOf(p, id);
}

std::optional<QByteArray> SftpClient::openHandle(quint8 type, const QByteArray &path, quint32 pflags, quint32 attrFlags)
{
    SSHCommand p;
    const quint32 id = begin(p, type);
    p.addBytes(path);
    // OPENDIR takes the path alone, so the flags are added only for OPEN and are ignored for a
    // directory.
    if (type == FXP_OPEN) {
        p.addInt(pflags);
        p.addInt(attrFlags);
    }
    const auto reply = exchange(p, id);
    if (!reply)
        return std::nullopt;
    const quint8 rtype = *reply;
    if (rtype == FXP_STATUS) {
        // Steps over the status code, since the message text follows it.
        p.getInt();
        auto message = p.getBuffer();
        fail(message && !message->isEmpty() ? QString::fromUtf8(*message) : QStringLiteral("The server refused to open %1.").arg(fileNames::displayText(path)));
        return std::nullopt;
    }
    if (rtype != FXP_HANDLE) {
        qCWarning(lcSftp, "Expected SSH2_FXP_HANDLE packet but got something else.");
        fail(QStringLiteral("Expected SSH2_FXP_HANDLE packet but got something else."));
        return std::nullopt;
    }
    auto handle = p.getBuffer();
    if (!handle)
        fail(QStringLiteral("Expected SSH2_FXP_HANDLE packet but got something else."));
    return handle;
}

bool SftpClient::closeHandle(const QByteArray &handle)
{
    SSHCommand p;
    const auto type = request(p, FXP_CLOSE, handle);
    if (!type)
        return false;
    // A reply that is not a STATUS gives no code and is treated like a refusal. Failure overwrites
    // m_lastError, so callers that close after an earlier error save its text first.
    const auto code = *type == FXP_STATUS ? p.getInt() : std::nullopt;
    if (!code || *code != FX_OK) {
        log(QStringLiteral("Couldn't close the file."));
        qCWarning(lcSftp, "Error code %d", code ? int(*code) : -1);
        fail(QStringLiteral("Couldn't close the file."));
        return false;
    }
    log(QStringLiteral("SSH2_FX_OK\r\n"));
    return true;
}

std::optional<std::vector<NameEntry>> SftpClient::readDirectory(const QByteArray &path)
{
    const auto handle = openHandle(FXP_OPENDIR, path, 0, 0);
    if (!handle)
        return std::nullopt;
    std::vector<NameEntry> entries;
    bool ok = true;
    SSHCommand p;
    for (;;) {
        if (stopRequested()) {
            ok = false;
            fail(QStringLiteral("Cancelled."));
            break;
        }
        // Each READDIR returns the next batch of the same open handle, until the server reports
        // end of file. An empty batch also ends the loop, because repeating the request could go
        // on forever.
        const auto reply = request(p, FXP_READDIR, *handle);
        if (!reply) {
            ok = false;
            break;
        }
        const quint8 type = *reply;
        if (type == FXP_STATUS) {
            const auto code = p.getInt();
            if (code && *code == FX_EOF) {
                log(QStringLiteral("SSH2_FX_EOF\r\n"));
                break;
            }
            logAndFail(QStringLiteral("Error reading directory. Stopping reading..."));
            ok = false;
            break;
        }
        if (type != FXP_NAME) {
            fail(QStringLiteral("Error reading directory. Stopping reading..."));
            ok = false;
            break;
        }
        auto batch = parseNameReply(p);
        if (!batch) {
            fail(QStringLiteral("The server sent a broken folder listing."));
            ok = false;
            break;
        }
        if (batch->empty())
            break;
        for (NameEntry &e : *batch)
            entries.push_back(std::move(e));
        if (entries.size() > kMaxEntries) {
            fail(QStringLiteral("The folder holds more than %1 items.").arg(kMaxEntries));
            ok = false;
            break;
        }
    }
    // The handle is given back after a failure or a cancel too, unless the connection is gone. The
    // earlier error text is put back after the close; when the listing is complete, a failed close
    // does not discard it.
    if (!m_broken) {
        const QString kept = m_lastError;
        closeHandle(*handle);
        if (!ok)
            m_lastError = kept;
    }
    if (!ok)
        return std::nullopt;
    return entries;
}

// ---- Transfers ---------------------------------------------------------------

template <class Table>
std::optional<std::pair<quint8, typename Table::mapped_type>> SftpClient::takeReply(SSHCommand &p, Table &inflight)
{
    // Replies may arrive in another order than the requests, so the id finds the entry stored at
    // sending. On return p stands after the id, at the body the caller reads next.
    if (!sshResponse(p, true)) {
        qCWarning(lcSftp, "can't read...");
        return std::nullopt;
    }
    const auto type = p.getChar();
    const auto id = p.getInt();
    const auto it = id ? inflight.find(*id) : inflight.end();
    if (!type || it == inflight.end()) {
        fail(QStringLiteral("The server answered a request that was not sent."), true);
        return std::nullopt;
    }
    std::pair<quint8, typename Table::mapped_type> reply{*type, it->second};
    // Erasing makes room in the window and turns a second reply with the same id into an error.
    inflight.erase(it);
    return reply;
}

bool SftpClient::drain(int outstanding)
{
    // Reads and discards the replies still owed after a transfer ended early. Without this they
    // would remain in the stream ahead of the answer to the CLOSE.
    SSHCommand p;
    for (int i = 0; i < outstanding; ++i)
        if (!sshResponse(p, true))
            return false;
    return true;
}

namespace {
// Closes the local file on each way out of a transfer, including the early returns.
struct FdGuard {
    int fd = -1;
    ~FdGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

int SftpClient::download(const QByteArray &remote, const QString &local, TransferCounter *counter, bool textMode)
{
    if (m_broken) {
        m_lastError = kGone;
        return TransferResult::Fatal;
    }
    const auto attrs = stat(remote);
    if (!attrs)
        return m_broken ? TransferResult::Fatal : TransferResult::Failed;
    quint64 size = attrs->size;
    // The remote file is opened before the local one, because opening the local one empties it: a
    // remote file that cannot be read thus leaves the local contents alone.
    const auto handle = openHandle(FXP_OPEN, remote, FXF_READ, textMode ? 32 : 0);
    if (!handle)
        return m_broken ? TransferResult::Fatal : TransferResult::Failed;
    // There is no O_CREAT, so the local file must already exist when the download starts.
    FdGuard file{::open(fileNames::bytesOfEditableText(local).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
    if (file.fd < 0) {
        // The error text is taken at once, since closing the remote handle does its own system
        // calls and may change errno.
        const QString why = QString::fromLocal8Bit(strerror(errno));
        closeHandle(*handle);
        m_lastError = QStringLiteral("Cannot open %1 for writing: %2").arg(local, why);
        return m_broken ? TransferResult::Fatal : TransferResult::Failed;
    }
    log(QStringLiteral("Downloading data...\r\n"));

    // The part of the file a READ asked for. It is kept until the reply comes, because a DATA
    // packet holds the bytes but not their offset.
    struct Span {
        quint64 offset;
        quint32 length;
    };
    std::unordered_map<quint32, Span> inflight;
    std::deque<Span> gaps; // parts of short replies, asked again
    quint64 next = 0;       // next offset to ask for below size
    bool closingSent = false; // the READ at size that the server answers with end of file
    bool eofSeen = false;
    bool failed = false;
    bool aborted = false;
    SSHCommand p;

    auto sendRead = [&](const Span &span) {
        const quint32 id = begin(p, FXP_READ);
        p.addBytes(*handle);
        p.addInt64(span.offset);
        p.addInt(span.length);
        if (!sshCommand(p, true))
            return false;
        inflight.emplace(id, span);
        return true;
    };

    while (!failed) {
        // Refills the window before each reply is taken. Missing parts go first, then new ranges,
        // then one READ at the end. For 100000 bytes in chunks of 32768, the READs start at 0,
        // 32768, 65536 and 98304, the last for 1696 bytes, and the closing one starts at 100000.
        while (!aborted && int(inflight.size()) < m_window) {
            Span span;
            if (!gaps.empty()) {
                span = gaps.front();
                gaps.pop_front();
            } else if (next < size) {
                span = {next, quint32(std::min<quint64>(m_readChunk, size - next))};
                next += span.length;
            } else if (!closingSent && !eofSeen) {
                span = {size, m_readChunk};
                closingSent = true;
            } else {
                break;
            }
            if (!sendRead(span)) {
                failed = true;
                break;
            }
        }
        if (failed || inflight.empty())
            break;
        const auto reply = takeReply(p, inflight);
        if (!reply) {
            failed = true;
            break;
        }
        const auto type = reply->first;
        const Span span = reply->second;
        if (type == FXP_STATUS) {
            const auto code = p.getInt();
            if (code && *code == FX_EOF) {
                // End of file is expected only for the closing READ. Anywhere below size it means
                // bytes are missing, so the result would be incomplete.
                if (span.offset < size) {
                    // The file ended before the size it had when we began.
                    fail(QStringLiteral("The remote file is shorter than its size (%1 bytes).").arg(size));
                    failed = true;
                    break;
                }
                // Earlier ranges may still be in flight or in gaps, so the loop goes on until both
                // are used up.
                eofSeen = true;
                continue;
            }
            logAndFail(QStringLiteral("Cannot read from the remote file"));
            failed = true;
            break;
        }
        if (type != FXP_DATA) {
            logAndFail(QStringLiteral("Error receiving DATA packets"));
            failed = true;
            break;
        }
        const auto count = p.getInt();
        // The count comes from the server and is checked against both the packet and the request
        // before use. Zero is refused as well, since it would put the same range back into gaps
        // without end.
        if (!count || *count > p.remaining() || *count > span.length || *count == 0) {
            fail(QStringLiteral("The server sent more or fewer bytes than asked."), true);
            failed = true;
            break;
        }
        const char *bytes = p.data().constData() + p.offset();
        // Writing at the span's own offset lets replies be stored in the order they arrive.
        if (!posix::writeAllAt(file.fd, bytes, *count, off_t(span.offset))) {
            log(QStringLiteral("Error writing file\r\n"));
            fail(QStringLiteral("Error writing file %1: %2").arg(local, QString::fromLocal8Bit(strerror(errno))));
            failed = true;
            break;
        }
        if (counter)
            counter->fetch_add(*count);
        if (span.offset >= size) {
            // The file grew after the STAT: read on until the server's end
            // of file.
            size = span.offset + *count;
            // If size was 100 and the closing READ brought 50 bytes, size becomes 150 and a new
            // closing READ goes out at 150. A file whose STAT size is 0 but which has contents is
            // read to its end in the same way.
            next = size;
            closingSent = false;
        } else if (*count < span.length) {
            // A request for 32768 bytes at 65536 answered with 20000 leaves 12768 bytes at 85536
            // to ask for again.
            gaps.push_back({span.offset + *count, span.length - *count});
        }
        if (stopRequested()) {
            aborted = true;
            fail(QStringLiteral("Stopped."));
            break;
        }
    }
    if (!failed && !aborted && !eofSeen) {
        fail(QStringLiteral("The transfer ended before the end of the file."));
        failed = true;
    }
    if (!m_broken) {
        // The drain and the CLOSE may set their own error text; the reason the transfer ended is
        // what the caller should see.
        const QString kept = m_lastError;
        if (drain(int(inflight.size())))
            closeHandle(*handle);
        if (failed || aborted)
            m_lastError = kept;
    }
    if (!failed && !aborted) {
        struct stat st;
        // Compares the file on disk with size, which by now includes growth seen during the
        // transfer.
        if (::fstat(file.fd, &st) != 0 || quint64(st.st_size) != size) {
            fail(QStringLiteral("The downloaded file has %1 bytes instead of %2.").arg(st.st_size).arg(size));
            failed = true;
        }
    }
    if (m_broken)
        return TransferResult::Fatal;
    return failed || aborted ? TransferResult::Failed : TransferResult::Done;
}

int SftpClient::upload(const QByteArray &remote, const QString &local, TransferCounter *counter, bool newFile)
{
    if (m_broken) {
        m_lastError = kGone;
        return TransferResult::Fatal;
    }
    // The local file is opened first, so an unreadable one neither creates nor empties anything on
    // the server.
    FdGuard file{::open(fileNames::bytesOfEditableText(local).constData(), O_RDONLY | O_CLOEXEC)};
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
        m_lastError = QStringLiteral("Cannot open %1 for reading.").arg(local);
        return TransferResult::Failed;
    }
    // Pipes and devices report no useful size, so 0 turns off the check below for a file that got
    // shorter.
    const quint64 localSize = S_ISREG(st.st_mode) ? quint64(st.st_size) : 0;
    // With newFile the server refuses a name that already exists; otherwise existing contents are
    // cut to nothing.
    const auto handle = openHandle(FXP_OPEN, remote, FXF_WRITE | FXF_CREAT | (newFile ? FXF_EXCL : FXF_TRUNC), 0);
    if (!handle)
        return m_broken ? TransferResult::Fatal : TransferResult::Failed;
    log(QStringLiteral("Uploading data...\r\n"));

    std::unordered_map<quint32, quint32> inflight; // id -> bytes
    quint64 offset = 0;
    bool endOfInput = false;
    bool failed = false;
    bool aborted = false;
    SSHCommand p;
    QByteArray chunk(qsizetype(m_writeChunk), Qt::Uninitialized);

    while (!failed) {
        // Reads the file in order and sends until the window is full. Only a read of 0 bytes ends
        // the input, so data added meanwhile is sent too. A short read is harmless, because offset
        // moves by the bytes actually read.
        while (!endOfInput && int(inflight.size()) < m_window) {
            ssize_t n;
            do
                n = ::read(file.fd, chunk.data(), m_writeChunk);
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                fail(QStringLiteral("Error reading %1.").arg(local));
                failed = true;
                break;
            }
            if (n == 0) {
                endOfInput = true;
                break;
            }
            const quint32 id = begin(p, FXP_WRITE);
            p.addBytes(*handle);
            p.addInt64(offset);
            p.addBytes(chunk.constData(), quint32(n));
            if (!sshCommand(p, true)) {
                qCWarning(lcSftp, "Can't write");
                failed = true;
                break;
            }
            inflight.emplace(id, quint32(n));
            offset += quint64(n);
        }
        if (failed)
            break;
        // Input at its end is not enough: the upload is complete only when the server has answered
        // the last WRITE.
        if (endOfInput && inflight.empty())
            break;
        const auto reply = takeReply(p, inflight);
        if (!reply) {
            failed = true;
            break;
        }
        const auto type = reply->first;
        const quint32 bytes = reply->second;
        if (type != FXP_STATUS) {
            logAndFail(QStringLiteral("Error sending packets"));
            failed = true;
            break;
        }
        const auto code = p.getInt();
        if (!code || *code != FX_OK) {
            log(QStringLiteral("Haven't got SSH2_FX_OK reply.\r\n"));
            auto message = p.getBuffer();
            fail(message && !message->isEmpty()
                     ? QStringLiteral("Haven't got SSH2_FX_OK reply: %1").arg(QString::fromUtf8(*message))
                     : QStringLiteral("Haven't got SSH2_FX_OK reply."));
            failed = true;
            break;
        }
        // Progress counts bytes the server has confirmed, not those merely sent.
        if (counter)
            counter->fetch_add(bytes);
        if (stopRequested()) {
            aborted = true;
            fail(QStringLiteral("Stopped."));
            break;
        }
    }
    if (!failed && !aborted && offset < localSize) {
        fail(QStringLiteral("%1 got shorter while it was sent.").arg(local));
        failed = true;
    }
    if (!m_broken) {
        const QString kept = m_lastError;
        // A refused CLOSE of a written file means the data may not be
        // stored: the upload fails.
        const bool closed = drain(int(inflight.size())) && closeHandle(*handle);
        if (failed || aborted)
            m_lastError = kept;
        else if (!closed)
            failed = true;
    }
    if (m_broken)
        return TransferResult::Fatal;
    return failed || aborted ? TransferResult::Failed : TransferResult::Done;
}

} // namespace pf::sftp
