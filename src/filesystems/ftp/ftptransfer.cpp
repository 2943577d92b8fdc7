#include "ftptransfer.h"

#include "base/posix.h"
#include "filesystems/ftp/ftpstream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace pf::ftp {

namespace {

constexpr qint64 kBlock = 64 * 1024;

QString errnoText()
{
    return QString::fromLocal8Bit(strerror(errno));
}

TransferEnd ended(TransferEnd::Kind kind, const QString &why = QString())
{
    TransferEnd e;
    e.kind = kind;
    e.why = why;
    return e;
}

// A failed receive: the stop flag decides whether it was a Stop.
TransferEnd receiveFailed(const FTPStream &stream, const std::atomic<bool> &stop)
{
    return stop.load() ? ended(TransferEnd::Stopped) : ended(TransferEnd::PeerFailed, stream.error());
}

} // namespace

TransferEnd receiveToMemory(FTPStream &stream, QByteArray *out, qint64 limit, std::optional<qint64> length,
                            QByteArray first, const std::atomic<bool> &stop)
{
    *out = std::move(first);
    if (out->size() > limit)
        return ended(TransferEnd::TooMuch);
    char buffer[65536];
    for (;;) {
        if (length && out->size() >= *length)
            break;
        if (stop.load())
            return ended(TransferEnd::Stopped);
        const qint64 n = stream.receive(buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0)
            return receiveFailed(stream, stop);
        out->append(buffer, n);
        if (out->size() > limit)
            return ended(TransferEnd::TooMuch);
    }
    TransferEnd e;
    e.received = quint64(out->size());
    return e;
}

TransferEnd receiveToFile(FTPStream &stream, int fd, quint64 offset, QByteArray first, std::optional<quint64> bound,
                          bool stopAtBound, TransferCounter *counter, const std::atomic<bool> &stop, LineEnds ends)
{
    const bool text = ends == LineEnds::Network;
    std::vector<char> buffer(static_cast<size_t>(kBlock));
    // Text arrives here first and reaches the buffer converted.
    std::vector<char> wire(text ? static_cast<size_t>(kBlock) : 0);
    size_t filled = 0;
    // A CR that ended what came so far: the LF that makes it a line end
    // may start what comes next.
    bool heldCR = false;
    TransferEnd e;
    e.position = offset;
    auto flush = [&]() -> bool {
        if (!posix::writeAllAt(fd, buffer.data(), filled, off_t(e.position)))
            return false;
        e.position += filled;
        filled = 0;
        return true;
    };
    auto put = [&](const char *p, size_t n) -> bool {
        while (n > 0) {
            const size_t k = std::min(n, buffer.size() - filled);
            memcpy(buffer.data() + filled, p, k);
            filled += k;
            p += k;
            n -= k;
            if (filled == buffer.size() && !flush())
                return false;
        }
        return true;
    };
    auto putText = [&](const char *p, size_t n) -> bool {
        const char *const end = p + n;
        // An LF with no CR before it: this peer does not send text in its
        // network form. Looked for only until one is seen.
        const char *const pieceStart = p;
        const bool afterCR = heldCR;
        if (!e.bareLF)
            for (const char *q = static_cast<const char *>(memchr(p, '\n', n)); q;
                 q = static_cast<const char *>(memchr(q + 1, '\n', size_t(end - q - 1)))) {
                if (q > pieceStart ? q[-1] != '\r' : !afterCR) {
                    e.bareLF = true;
                    break;
                }
                if (q + 1 >= end)
                    break;
            }
        if (heldCR && p < end) {
            heldCR = false;
            const bool pair = *p == '\n';
            if (!put(pair ? "\n" : "\r", 1))
                return false;
            if (pair) {
                ++e.converted;
                ++p;
            }
        }
        while (p < end) {
            const char *cr = static_cast<const char *>(memchr(p, '\r', size_t(end - p)));
            if (!cr)
                return put(p, size_t(end - p));
            if (!put(p, size_t(cr - p)))
                return false;
            if (cr + 1 == end) {
                heldCR = true;
                return true;
            }
            const bool pair = cr[1] == '\n';
            if (!put(pair ? "\n" : "\r", 1))
                return false;
            if (pair)
                ++e.converted;
            p = cr + (pair ? 2 : 1);
        }
        return true;
    };
    auto fail = [&](TransferEnd::Kind kind, const QString &why = QString()) {
        e.kind = kind;
        e.why = why;
        return e;
    };
    // The bytes that came already first, then the rest as it comes.
    qsizetype firstUsed = 0;
    for (;;) {
        if (stop.load())
            return fail(TransferEnd::Stopped);
        const char *piece = nullptr;
        qint64 n = 0;
        if (firstUsed < first.size()) {
            n = std::min<qint64>(first.size() - firstUsed, kBlock);
            piece = first.constData() + firstUsed;
            firstUsed += n;
        } else {
            char *into = text ? wire.data() : buffer.data() + filled;
            n = stream.receive(into, text ? qint64(wire.size()) : qint64(buffer.size() - filled));
            if (n == 0)
                break;
            if (n < 0) {
                const TransferEnd why = receiveFailed(stream, stop);
                return fail(why.kind, why.why);
            }
            piece = into;
        }
        e.received += quint64(n);
        if (bound && e.received > *bound)
            return fail(TransferEnd::TooMuch);
        const quint64 before = e.position + filled;
        bool written;
        if (text) {
            // The wire's last bytes, for a check against the stored file.
            constexpr qsizetype kTail = 64;
            if (n >= kTail) {
                e.tail = QByteArray(piece + n - kTail, kTail);
            } else {
                e.tail.append(piece, qsizetype(n));
                if (e.tail.size() > kTail)
                    e.tail.remove(0, e.tail.size() - kTail);
            }
            written = putText(piece, size_t(n));
        } else if (piece == buffer.data() + filled) {
            filled += size_t(n);
            written = filled < buffer.size() || flush();
        } else {
            written = put(piece, size_t(n));
        }
        if (!written)
            return fail(TransferEnd::WriteFailed, errnoText());
        if (counter)
            counter->fetch_add(e.position + filled - before);
        if (stopAtBound && bound && e.received == *bound && firstUsed >= first.size())
            break;
    }
    // A CR at the very end ends no line: kept as it is, and the caller
    // learns that the data may have been cut inside a line end.
    e.loneCR = heldCR;
    if ((heldCR && !put("\r", 1)) || !flush()) {
        e.peerFinished = true;
        return fail(TransferEnd::WriteFailed, errnoText());
    }
    if (heldCR && counter)
        counter->fetch_add(1);
    return e;
}

namespace {

// Local text in its network form: every LF becomes CR LF, except one that
// has its CR already (*afterCR: the byte before p was a CR). out holds at
// least twice n bytes; the length of the result.
size_t toNetworkText(const char *p, size_t n, char *out, bool *afterCR)
{
    const char *const start = p;
    const char *const end = p + n;
    char *o = out;
    while (p < end) {
        const char *lf = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        const size_t run = size_t((lf ? lf : end) - p);
        memcpy(o, p, run);
        o += run;
        if (!lf)
            break;
        const bool hasCR = lf > start ? lf[-1] == '\r' : *afterCR;
        if (!hasCR)
            *o++ = '\r';
        *o++ = '\n';
        p = lf + 1;
    }
    if (n > 0)
        *afterCR = end[-1] == '\r';
    return size_t(o - out);
}

} // namespace

TransferEnd sendFromFile(FTPStream &stream, int fd, std::optional<qint64> size, bool stopWhenAnswered,
                         TransferCounter *counter, const std::atomic<bool> &stop, LineEnds ends)
{
    const bool text = ends == LineEnds::Network;
    std::vector<char> buffer(static_cast<size_t>(kBlock));
    std::vector<char> wire(text ? 2 * static_cast<size_t>(kBlock) : 0);
    bool afterCR = false;
    TransferEnd e;
    auto fail = [&](TransferEnd::Kind kind, const QString &why = QString()) {
        e.kind = kind;
        e.why = why;
        return e;
    };
    for (;;) {
        if (size && qint64(e.received) >= *size)
            break;
        if (stop.load())
            return fail(TransferEnd::Stopped);
        // A peer that answers before the end refuses the upload: its answer
        // is read instead of sending the rest.
        if (stopWhenAnswered && stream.isReadable())
            return fail(TransferEnd::Answered);
        const size_t want = size ? size_t(std::min<qint64>(kBlock, *size - qint64(e.received))) : buffer.size();
        const ssize_t n = ::read(fd, buffer.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(TransferEnd::ReadFailed, errnoText());
        if (n == 0) {
            // The peer was promised the file's size: a file that shrank
            // cannot be sent whole.
            if (size)
                return fail(TransferEnd::Shrunk);
            break;
        }
        const bool sent = text ? stream.writeData(wire.data(), qint64(toNetworkText(buffer.data(), size_t(n), wire.data(), &afterCR)))
                               : stream.writeData(buffer.data(), n);
        if (!sent) {
            // Whatever the peer says next, the file did not arrive whole.
            if (stop.load())
                return fail(TransferEnd::Stopped);
            return fail(TransferEnd::PeerFailed, stream.error());
        }
        e.received += quint64(n);
        if (counter)
            counter->fetch_add(quint64(n));
    }
    return e;
}

} // namespace pf::ftp
