#pragma once
// Runs the extraction tool, bsdtar, as a child process: started from an
// argument list of bytes (no shell, no re-encoding of names), in a session
// of its own (no controlling terminal, so it can never ask for a password),
// standard input /dev/null, its messages captured. It is killed when the
// program ends, however that happens. The tool's exit status is the run's
// result.
//
// Threads: run() blocks the calling thread (an operation's worker, or a
// helper thread while the main thread waits); abort() may come from any
// thread at any time: it kills the running child, or, before a child is
// started, keeps the next run from starting until reset().
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <vector>

namespace pf::extricor {

class RarTool {
public:
    // The tool's path ("bsdtar" found on PATH, /usr/bin/bsdtar otherwise).
    static QByteArray toolPath();
    // A name as a pattern that matches only itself: "*", "?", "[", "]" and
    // "\" escaped with "\".
    static QByteArray escapedPattern(const QByteArray &name);

    // Runs the tool with args (args[0] is not the program: it is added).
    // outFd receives the tool's standard output (-1: /dev/null). tick, when
    // given, is called about every 100 ms while the tool runs. An error
    // carries the tool's last message; after abort() the error code is
    // ECANCELED.
    Result<void> run(const std::vector<QByteArray> &args, int outFd = -1,
                     const std::function<void()> &tick = {});
    // The same with the tool's standard output handed to onData as it
    // arrives (any thread: the calling one). onData answering false ends
    // the tool; the run then fails with the error onData gave last, or
    // with EIO.
    using DataSink = std::function<bool(const char *data, qsizetype length)>;
    Result<void> runReading(const std::vector<QByteArray> &args, const DataSink &onData,
                            const std::function<void()> &tick = {});
    void abort();
    void reset();
    bool isAborted() const;
    // Whether a child runs now.
    bool isRunning() const;

private:
    Result<void> start(const std::vector<QByteArray> &args, int outFd, const DataSink *onData,
                       const std::function<void()> &tick);

    mutable std::mutex m_mutex;
    pid_t m_pid = 0;        // guarded by m_mutex; 0 when no child runs
    bool m_aborted = false; // guarded by m_mutex
};

} // namespace pf::extricor
