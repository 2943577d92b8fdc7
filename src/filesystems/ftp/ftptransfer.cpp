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
                          bool stopAtBound, TransferCounter *counter, const std::atomic<bool> &stop)
{
    std::vector<char> buffer(static_cast<size_t>(kBlock));
    size_t filled = 0;
    TransferEnd e;
    e.position = offset;
    auto flush = [&]() -> bool {
        if (!posix::writeAllAt(fd, buffer.data(), filled, off_t(e.position)))
            return false;
        e.position += filled;
        filled = 0;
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
        qint64 n = 0;
        if (firstUsed < first.size()) {
            n = std::min<qint64>(first.size() - firstUsed, qint64(buffer.size() - filled));
            memcpy(buffer.data() + filled, first.constData() + firstUsed, size_t(n));
            firstUsed += n;
        } else {
            n = stream.receive(buffer.data() + filled, qint64(buffer.size() - filled));
            if (n == 0)
                break;
            if (n < 0) {
                const TransferEnd why = receiveFailed(stream, stop);
                return fail(why.kind, why.why);
            }
        }
        filled += size_t(n);
        e.received += quint64(n);
        if (counter)
            counter->fetch_add(quint64(n));
        if (bound && e.received > *bound)
            return fail(TransferEnd::TooMuch);
        if (filled == buffer.size() && !flush())
            return fail(TransferEnd::WriteFailed, errnoText());
        if (stopAtBound && bound && e.received == *bound && firstUsed >= first.size())
            break;
    }
    if (!flush()) {
        e.peerFinished = true;
        return fail(TransferEnd::WriteFailed, errnoText());
    }
    return e;
}

TransferEnd sendFromFile(FTPStream &stream, int fd, std::optional<qint64> size, bool stopWhenAnswered,
                         TransferCounter *counter, const std::atomic<bool> &stop)
{
    std::vector<char> buffer(static_cast<size_t>(kBlock));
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
        if (!stream.writeData(buffer.data(), n)) {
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
