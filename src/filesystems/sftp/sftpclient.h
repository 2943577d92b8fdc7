#pragma once
// SftpClient: the SFTP version 3 client over two file descriptors, one it
// writes requests to and one it reads replies from. It knows nothing of
// ssh: the session hands it the pipes of its ssh child, and the tests the
// pipes of a sftp-server they run directly.
//
// Replies are matched to requests by id. Transfers keep several requests
// in flight; downloads write each DATA reply at the offset its request
// asked for, re-request what a short reply left out and fail when the file
// ends before its size. Every wait is bounded by the time-out; the stop
// flag ends the wait of the login and ends transfers between replies.
//
// Threads: one call at a time, on the caller's thread. The stop flag and
// the transfer counter are read and written across threads (atomics).
#include "base/requeststop.h"
#include "sshcommand.h"
#include "panels/ksfilesystemprotocol.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

namespace pf::sftp {

// Writes every byte to fd. Each wait for the descriptor to become writable
// is bounded by timeoutMs; stop, when given, ends it early. Never raises
// SIGPIPE. Answers the bytes written (the full length), 0 when the peer is
// gone, -1 on an error or time-out.
qint64 ssh_send(int fd, const char *bytes, size_t length, int timeoutMs = 30000,
                const std::atomic<bool> *stop = nullptr);
// Reads exactly length bytes (retrying short reads). The length, 0 at end
// of file, -1 on an error or time-out.
qint64 ssh_recv(int fd, char *buffer, size_t length, int timeoutMs = 30000,
                const std::atomic<bool> *stop = nullptr);

class SftpClient {
public:
    // writeFd gets requests, readFd gives replies. The client does not own
    // them.
    SftpClient(int writeFd, int readFd);

    // Protocol log lines (packet names, progress texts). Called on the
    // caller's thread.
    void setLogger(std::function<void(const QString &)> log) { m_log = std::move(log); }
    void setTimeout(int ms) { m_timeoutMs = ms; }
    // The caller's abort flag: ends the login's wait, and transfers between
    // replies. May stay null.
    void setStopFlag(const std::atomic<bool> *stop) { m_stop = stop; }
    // The text encoding of names (a platform encoding number).
    void setEncoding(quint32 encoding) { m_encoding = encoding; }
    quint32 encoding() const { return m_encoding; }
    // Requests kept in flight and the size of each READ and WRITE. Without
    // it, READs are 32768 bytes (fewer if the server's stated limits,
    // limits@openssh.com, say so) and WRITEs the largest the server states,
    // else 32768 bytes.
    void setWindow(int requests, quint32 readChunk, quint32 writeChunk);
    int windowRequests() const { return m_window; }
    quint32 readChunk() const { return m_readChunk; }
    quint32 writeChunk() const { return m_writeChunk; }

    // The stream is unusable after a broken pipe, a time-out, a refused
    // packet or a reply out of step; every request then fails at once.
    bool isBroken() const { return m_broken; }
    // Why the last request failed.
    QString lastError() const { return m_lastError; }
    // The next request id (the counter starts at 0).
    quint32 processID() const { return m_processID; }

    // Framing and packets. sshCommand logs the packet's name unless quiet
    // or READ/INIT; sshResponse logs the reply's name unless quiet.
    bool sshCommand(const SSHCommand &packet, bool quiet = false);
    bool sshResponse(SSHCommand &packet, bool quiet = false);
    // Receives the reply to request id; replies to earlier requests that
    // were given up on are passed over. On success the cursor is past the
    // type and id; *type is the reply's type.
    bool responseFor(quint32 id, SSHCommand &packet, quint8 *type, bool quiet = false);

    // INIT and VERSION (the server's version is not examined), then the
    // server's limits when it offers them.
    bool sshInit();
    // Canonical path; nothing on failure.
    std::optional<QByteArray> realPath(const QByteArray &path);
    // quiet: a missing file is no error worth logging (lastError is kept).
    std::optional<SftpAttrs> stat(const QByteArray &path, bool quiet = false);
    // Whether anything (a link too, followed or not) has the path: LSTAT
    // answered with attributes, or "no such file". Missing when the server
    // answers otherwise (lastError says why).
    std::optional<bool> exists(const QByteArray &path);
    // A request answered by a status; the status code, or -1 when none came.
    int statusRequest(quint8 type, const QByteArray &path, const QByteArray *second = nullptr,
                      const SftpAttrs *attrs = nullptr);
    // Folder listing: every entry, or nothing (lastError says why).
    std::optional<std::vector<NameEntry>> readDirectory(const QByteArray &path);

    // Transfers. Answers 0, -1 (failed or stopped; lastError) or -255 (the
    // stream is gone). The local file of a download is opened for writing
    // and truncated; textMode asks the server's text form on OPEN.
    int download(const QByteArray &remote, const QString &local, TransferCounter *counter, bool textMode);
    // newFile: remote is made and must not exist yet (a partial upload's
    // name); otherwise an existing file there is truncated.
    int upload(const QByteArray &remote, const QString &local, TransferCounter *counter, bool newFile = false);

    // Whether the server offered posix-rename@openssh.com (a rename that
    // replaces an existing target in one step).
    bool offersPosixRename() const { return m_posixRename; }
    // posix-rename@openssh.com: the status code, or -1 when none came.
    int posixRename(const QByteArray &from, const QByteArray &to);

    // Encodes a path in the client's name encoding.
    QByteArray encodePath(const QString &path) const;
    QString decodeName(const QByteArray &name) const;

private:
    quint32 takeId() { return m_processID++; }
    // Empties p and starts a request of type with the next id (answered).
    quint32 begin(SSHCommand &p, quint8 type);
    // Sends p and receives the reply to id: the reply's type, the cursor
    // past type and id; nothing when either failed (lastError says why).
    std::optional<quint8> exchange(SSHCommand &p, quint32 id);
    // A request of type whose one field is argument (a path or a handle),
    // sent and answered: exchange's answer.
    std::optional<quint8> request(SSHCommand &p, quint8 type, const QByteArray &argument);
    // Sends p and reads its status reply: the code, or -1 when none came.
    int statusOf(SSHCommand &p, quint32 id);
    void log(const QString &text) const;
    void fail(const QString &text, bool broken = false);
    // The text on the protocol log and as the reason.
    void logAndFail(const QString &text);
    std::optional<QByteArray> openHandle(quint8 type, const QByteArray &path, quint32 pflags, quint32 attrFlags);
    bool closeHandle(const QByteArray &handle);
    // Between requests, the session's stop or the stop of the request the
    // calling thread serves (requestStop): a reply is never cut in half, so
    // the connection stays usable after either.
    bool stopRequested() const { return (m_stop && m_stop->load()) || requestStop::stopped(); }
    // Reads and drops the replies to the requests still in flight.
    bool drain(int outstanding);
    bool fillReadBuffer();
    // Reads the rest of a large packet whose length has arrived straight
    // into its payload; false when the next packet is not such a one, or
    // the read failed (the stream is then broken).
    bool readLargePayload();
    void takeServerLimits();
    // Reads the next reply of a transfer and takes its request out of the
    // in-flight table: the reply's type and what the request carried.
    // Nothing when the read failed or the reply answers no request sent
    // (the stream is then broken).
    template <class Table>
    std::optional<std::pair<quint8, typename Table::mapped_type>> takeReply(SSHCommand &packet, Table &inflight);

    int m_writeFd;
    int m_readFd;
    int m_timeoutMs = 30000;
    const std::atomic<bool> *m_stop = nullptr;
    quint32 m_encoding = 4;
    int m_window = 64;
    quint32 m_readChunk = 32768;
    quint32 m_writeChunk = 32768;
    bool m_windowChosen = false;
    quint32 m_processID = 0;
    bool m_broken = false;
    bool m_posixRename = false;
    QString m_lastError;
    std::function<void(const QString &)> m_log;
    FrameReader m_frames;
    QByteArray m_payload;
};

} // namespace pf::sftp
