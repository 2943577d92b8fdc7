#pragma once
// One child program of a terminal session on a pseudo-terminal: creates the
// pair and the child in one step (with the terminal settings, window size,
// environment and folder prepared before the fork), reads the child's
// output on one reader thread and hands it to the thread that launched the
// task (the main thread) in order, in slices within a time budget, writes input to the child without
// ever dropping it, resizes, signals and reaps the child, and copies the
// output into a session log on request.
//
// Threads: launch, stop, the delegate calls and the log run on the main
// thread. writeTask() may be called from any thread. The reader thread
// owns nothing but its loop; the master descriptor is closed only after it
// has left.
#include "base/result.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pf {

// The session. Every call is optional and comes on the main thread.
class PTYTaskDelegate {
public:
    virtual ~PTYTaskDelegate() = default;
    virtual void readTask(const QByteArray &data) {}
    virtual void brokenPipe() {}
    virtual void doIdleTasks() {}
};

class PTYTask : public QObject {
    Q_OBJECT
public:
    static constexpr int kChunkSize = 64 * 1024; // bytes of output per read at most
    // Output read and not yet handed to the main thread: the reader waits
    // while this much waits already, so a fast child is slowed to the pace
    // of the main thread. What waits is taken over in one piece.
    static constexpr qsizetype kMaxPendingOutput = 512 * 1024;
    // The main thread hands output to the delegate a slice at a time and
    // returns to its event loop once a delivery has run this long, so a
    // due frame, a timer or a key goes first; the rest follows on the next
    // turn of the loop.
    static constexpr qsizetype kSliceSize = 16 * 1024;
    static constexpr int kDeliveryBudgetMs = 5;

    explicit PTYTask(QObject *parent = nullptr);
    ~PTYTask() override;

    // Starts the child at columns x rows. Environment entries whose key or
    // value is missing are not set; "PWD" names the folder the child starts
    // in. A program name without a slash is searched in the PATH the child
    // gets ("/usr/bin:/bin:/usr/sbin:/sbin" unless the environment brings
    // its own). A child still running from an earlier launch is ended first.
    Result<void> launchWithPath(const QString &path, const QStringList &arguments,
                                const QMap<QString, QString> &environment, int width, int height);

    // Any thread. Bytes the child does not take at once are queued in order
    // and written as it becomes writable; nothing is dropped while it runs.
    void writeTask(const QByteArray &bytes);
    // Any thread. An answer the terminal owes the child (a cursor position,
    // device attributes). A child that asks and never reads would make the
    // queue grow without end: replies are dropped while kReplyQueueLimit
    // bytes wait already. Typed and pasted input goes through writeTask and
    // is never dropped.
    static constexpr std::size_t kReplyQueueLimit = 64 * 1024;
    void writeReply(const QByteArray &bytes);
    std::size_t pendingWriteBytes() const;
    quint64 droppedReplies() const { return m_droppedReplies.load(); }

    void setWidth(int width, int height);
    void sendSignal(int signo);
    void stop();
    void stopNoWait();
    int wait();
    bool exist() const { return (m_status & 0x7f) == 0; }
    // The child has been reaped: status() is final and pid() no longer names it.
    bool reaped() const { return m_reaped; }

    // The child runs a program of its own in the foreground: the
    // pseudo-terminal's foreground process group is not the child's (a
    // shell with job control running vim), or a child of the child is in
    // that group (a shell without job control running a command).
    // Background jobs do not count.
    bool hasForegroundJob() const;

    int pid() const { return m_pid; }
    int status() const { return m_status; }
    QString tty() const { return m_tty; }
    QString path() const { return m_path; }
    int fildes() const { return m_fd; }

    PTYTaskDelegate *delegate() const { return m_delegate; }
    void setDelegate(PTYTaskDelegate *delegate) { m_delegate = delegate; }

    bool hasOutput() const { return m_hasOutput.load(); }
    void setHasOutput(bool flag);
    bool firstOutput() const { return m_firstOutput.load(); }
    void setFirstOutput(bool flag) { m_firstOutput.store(flag); }

    bool loggingStartWithPath(const QString &path);
    void loggingStop();
    bool logging() const { return m_logHandle != nullptr; }

    // Output collected while there is no delegate; empties the buffer.
    QByteArray readData();
    void doIdleTasks();
    QString description() const;

    // The main-thread entries of the reader thread.
    void readTask(const QByteArray &data);
    void brokenPipe();

private:
    void readerLoop(int fd, int wakeFd, quint64 generation);
    void handOver(quint64 generation, const char *data, qsizetype size);
    void deliverChunk(quint64 generation);
    // Hands what waits to the delegate, within the budget unless whole.
    void deliver(bool whole);
    void deliverEnd(quint64 generation);
    void flushQueueLocked();
    void queueLocked(const QByteArray &bytes);
    void wake();
    void shutdownReader();
    void reap();

    int m_pid = -1;
    // Both set and closed on the main thread under m_writeMutex; writers
    // read them under it.
    int m_fd = -1;
    int m_wakeFd = -1; // eventfd that wakes the reader's poll
    int m_status = 0;
    bool m_reaped = false;
    PTYTaskDelegate *m_delegate = nullptr;
    QByteArray m_recvData;
    QString m_tty;
    QString m_path;
    QString m_logPath;
    std::unique_ptr<QFile> m_logHandle;
    std::atomic<bool> m_hasOutput{false};
    std::atomic<bool> m_firstOutput{false};

    std::thread m_reader;
    std::atomic<bool> m_stopping{false};
    quint64 m_generation = 0; // main thread: reports of older launches are dropped
    bool m_endReported = false;
    std::mutex m_handMutex;
    std::condition_variable m_handCv;
    QByteArray m_pendingOutput;   // guarded by m_handMutex
    bool m_deliveryPosted = false; // guarded by m_handMutex: a deliverChunk is on its way
    // Main thread: the output taken from the reader, handed over up to
    // m_deliveredUpTo; when all of it is, it goes back to the reader empty
    // with its room. m_slice is the piece the delegate sees.
    QByteArray m_delivering;
    qsizetype m_deliveredUpTo = 0;
    QByteArray m_slice;

    mutable std::mutex m_writeMutex;
    std::string m_writeQueue; // guarded by m_writeMutex
    std::atomic<quint64> m_droppedReplies{0};
};

} // namespace pf
