#pragma once
// FTPStream: the buffered byte stream over one PFFTPHost. On the control
// connection it reads reply lines and writes command lines; on a data
// connection it moves raw bytes. TLS or not is the host's business.
//
// Every wait has a time-out and looks at the stop flag; abort() (any
// thread) sets the flag and shuts the socket down so that a blocked read
// returns at once. Only the owning thread closes the descriptor.
#include "base/requeststop.h"
#include "ftphost.h"
#include "ftplines.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace pf::ftp {

class FTPStream {
public:
    // Takes over the host. encoding: the text-encoding number of lines.
    explicit FTPStream(std::unique_ptr<PFFTPHost> host, quint32 encoding = 4, int timeoutMs = 30000);
    ~FTPStream();

    PFFTPHost *host() const { return m_host.get(); }
    void setTimeout(int ms) { m_timeoutMs = ms; }
    int timeout() const { return m_timeoutMs; }
    void setMaxLine(qsizetype bytes) { m_lines = LineSplitter(bytes); }
    quint32 encoding() const { return m_encoding; }

    // Writes the text in the stream's encoding (UTF-8 when it cannot be
    // represented); true when every byte went out.
    bool writeString(const QString &text);
    bool writeData(const char *data, qint64 size);
    bool writeData(const QByteArray &bytes) { return writeData(bytes.constData(), bytes.size()); }

    // The next line without its end, decoded (UTF-8 when the encoding
    // fails). Nothing on end of data, time-out, stop or an overlong line;
    // error() says which.
    std::optional<QString> readLine();
    std::optional<QByteArray> readRawLine();
    // Receives once (up to max bytes) into buffer; 0 at the end of the
    // data; -1 on error, time-out or stop (error()).
    qint64 receive(char *buffer, qint64 max);
    // Whether data waits now (without blocking).
    bool isReadable() const;
    // Reads what waits now without blocking and adds the complete lines to
    // *lines; false when the peer ended the connection or it failed.
    bool takeWaitingLines(QList<QByteArray> *lines);

    // The end of an upload: TLS close_notify, then FIN, then whatever the
    // server still sends is read and dropped until it closes, so that
    // closing never resets a connection whose last bytes the server has not
    // read yet. False when the server did not close within the time-out.
    bool finishSending();
    // Active mode: accepts the server's connection (5 s).
    int activate(quint32 expectedPeer);
    // Any thread: stop every wait; the socket is shut down, not closed.
    void abort();
    void idle(); // clears the stop flag
    // A second stop flag (the session's), looked at by every wait too;
    // nullptr for none. Owner thread only.
    void setExternalStop(const std::atomic<bool> *flag) { m_externalStop = flag; }
    const std::atomic<bool> *externalStop() const { return m_externalStop; }
    // Stop: the stream's own flag, the session's, or the stop flag of the
    // request the reading thread serves (requestStop).
    bool isStopped() const
    {
        return m_stop.load() || (m_externalStop && m_externalStop->load()) || requestStop::stopped();
    }
    const std::atomic<bool> *stopFlag() const { return &m_stop; }
    void close();
    bool isClosed() const { return m_closed; }
    void clearReadBuffer() { m_lines.clear(); }

    QString error() const { return m_error; }
    // True when the last failure was the peer ending the connection.
    bool peerClosed() const { return m_peerClosed; }

private:
    bool fill();
    WaitResult wait(bool forWrite, int timeoutMs);

    std::unique_ptr<PFFTPHost> m_host;
    LineSplitter m_lines;
    quint32 m_encoding;
    int m_timeoutMs;
    std::atomic<bool> m_stop{false};
    const std::atomic<bool> *m_externalStop = nullptr;
    bool m_closed = false;
    bool m_peerClosed = false;
    QString m_error;
};

} // namespace pf::ftp
