/*
 * Moves bytes between a caller and the host with time-outs and stop checks, and cuts received
 * bytes into lines. Reads and writes try the host first and wait only when it returns -2, then try
 * again. Line reading takes from a shared splitter and refills it through the same receive call
 * that raw data uses. Failures leave their text in one error field, which a later success does not
 * clear.
 */
#include "ftpstream.h"

#include "base/encodings.h"

#include <QElapsedTimer>

namespace pf::ftp {

FTPStream::FTPStream(std::unique_ptr<PFFTPHost> host, quint32 encoding, int timeoutMs)
    : m_host(std::move(host)), m_encoding(encoding), m_timeoutMs(timeoutMs)
{
}

FTPStream::~FTPStream() = default;

bool FTPStream::writeString(const QString &text)
{
    return writeData(serverBytes(text, m_encoding));
}

bool FTPStream::writeData(const char *data, qint64 size)
{
    if (m_closed) {
        m_error = QStringLiteral("The connection is closed");
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    qint64 done = 0;
    while (done < size) {
        if (isStopped()) {
            m_error = QStringLiteral("Stopped");
            return false;
        }
        const qint64 n = m_host->writeSome(data + done, size - done);
        if (n > 0) {
            done += n;
            // Progress restarts the clock, so the time-out limits silence and not the whole write:
            // with 30000 ms, a long upload goes on as long as some bytes leave within each 30 s.
            timer.restart();
            continue;
        }
        if (n == -2) {
            // At least 1 ms, as the clock may have run past the limit: 30000 - 30010 would
            // otherwise hand a negative time to the wait.
            const int left = int(std::max<qint64>(1, m_timeoutMs - timer.elapsed()));
            const WaitResult w = wait(m_host->wantsWrite(), left);
            if (w == WaitResult::Ready)
                continue;
            m_error = w == WaitResult::Stopped ? QStringLiteral("Stopped") : QStringLiteral("The server does not take data (timed out)");
            return false;
        }
        m_error = m_host->error();
        return false;
    }
    return true;
}

qint64 FTPStream::receive(char *buffer, qint64 max)
{
    if (m_closed) {
        m_error = QStringLiteral("The connection is closed");
        return -1;
    }
    // Started once per call and never restarted: rounds that yield no bytes share one budget, so
    // after 12000 of 30000 ms the next wait gets 18000.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (isStopped()) {
            m_error = QStringLiteral("Stopped");
            return -1;
        }
        const qint64 n = m_host->readSome(buffer, max);
        if (n > 0)
            return n;
        if (n == 0) {
            m_peerClosed = true;
            return 0;
        }
        if (n == -1) {
            m_error = m_host->error();
            return -1;
        }
        const qint64 left = m_timeoutMs - timer.elapsed();
        if (left <= 0) {
            m_error = QStringLiteral("The server does not answer (timed out)");
            return -1;
        }
        // The host picks the direction even for a read, because TLS may have to send before it can
        // deliver data.
        const WaitResult w = wait(m_host->wantsWrite(), int(left));
        if (w == WaitResult::Stopped) {
            m_error = QStringLiteral("Stopped");
            return -1;
        }
        if (w == WaitResult::Timeout) {
            m_error = QStringLiteral("The server does not answer (timed out)");
            return -1;
        }
        if (w == WaitResult::Error) {
            m_error = QStringLiteral("The connection failed");
            return -1;
        }
    }
}

bool FTPStream::fill()
{
    char buf[16384];
    const qint64 n = receive(buf, sizeof buf);
    if (n <= 0)
        return false;
    m_lines.append(buf, n);
    return true;
}

WaitResult FTPStream::wait(bool forWrite, int timeoutMs)
{
    // With the stream's own flag as the only one, a single full-length wait is enough, since the
    // host watches that flag itself.
    if (!m_externalStop && !requestStop::current())
        return m_host->waitFor(forWrite, &m_stop, timeoutMs);
    // More flags: wait in short steps, looking at the others between them.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if ((m_externalStop && m_externalStop->load()) || requestStop::stopped())
            return WaitResult::Stopped;
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return WaitResult::Timeout;
        // Another flag is noticed after about 100 ms at most. A wait of 250 ms runs as 100, 100
        // and 50; a slice that times out only leads to the next check.
        const WaitResult w = m_host->waitFor(forWrite, &m_stop, int(std::min<qint64>(left, 100)));
        if (w != WaitResult::Timeout)
            return w;
    }
}

std::optional<QByteArray> FTPStream::readRawLine()
{
    // Cleared so that a time-out in this call is not reported as a close seen by an earlier one.
    m_peerClosed = false;
    for (;;) {
        // Buffered lines go out before the network is touched, as one receive may bring several.
        if (auto line = m_lines.takeLine())
            return line;
        if (m_lines.overlong()) {
            m_error = QStringLiteral("The server sent a line that is too long");
            m_lines.clear();
            return std::nullopt;
        }
        // A line end that needs one more byte to be told apart, and
        // nothing more waits: decide it now rather than wait for a server
        // that waits for us.
        if (!m_lines.isEmpty() && !isReadable()) {
            if (auto line = m_lines.takeLineIdle())
                return line;
        }
        if (!fill()) {
            if (m_peerClosed) {
                // An unfinished last line still counts when the peer closes; the error comes only
                // once nothing is left.
                if (auto line = m_lines.takeLineAtEnd())
                    return line;
                m_error = QStringLiteral("The server closed the connection");
            }
            return std::nullopt;
        }
    }
}

std::optional<QString> FTPStream::readLine()
{
    auto raw = readRawLine();
    if (!raw)
        return std::nullopt;
    return serverText(*raw, m_encoding);
}

bool FTPStream::isReadable() const
{
    if (m_closed)
        return false;
    // Bytes the host already holds do not show on the descriptor, so select alone would miss them.
    if (m_host->hasBufferedData())
        return true;
    return select_fd(m_host->fileDescriptor(), false, nullptr, 0) == WaitResult::Ready;
}

bool FTPStream::takeWaitingLines(QList<QByteArray> *lines)
{
    if (m_closed)
        return false;
    for (;;) {
        char buf[4096];
        const qint64 n = m_host->readSome(buf, sizeof buf);
        if (n == -2)
            break;
        // Lines that arrived before the end stay in the splitter and are not added to *lines;
        // readRawLine can still return them.
        if (n <= 0) {
            m_peerClosed = n == 0;
            if (n < 0)
                m_error = m_host->error();
            return false;
        }
        m_lines.append(buf, n);
        // Checked after each block, so a peer that never pauses cannot keep this loop running or
        // grow the buffer without limit.
        if (m_lines.pending() > 1024 * 1024)
            return false;
    }
    while (auto line = m_lines.takeLine())
        lines->append(*line);
    if (auto line = m_lines.takeLineIdle())
        lines->append(*line);
    return !m_lines.overlong();
}

bool FTPStream::finishSending()
{
    if (m_closed)
        return false;
    // Must come before the write side is shut, after which close_notify could no longer be sent.
    m_host->tlsShutdown();
    m_host->shutdownWrite();
    char buf[4096];
    for (;;) {
        const qint64 n = receive(buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
    }
}

int FTPStream::activate(quint32 expectedPeer)
{
    return m_host->acceptConnection(expectedPeer, &m_stop, 5000);
}

void FTPStream::abort()
{
    // Set before the shutdown, so that a thread woken by it finds the flag already up. The flag
    // stays set until idle().
    m_stop.store(true);
    m_host->shutdownSocket();
}

void FTPStream::idle()
{
    m_stop.store(false);
}

void FTPStream::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_host->close();
}

} // namespace pf::ftp
