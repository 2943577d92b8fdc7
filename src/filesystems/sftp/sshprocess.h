#pragma once
// SshProcess: the ssh child of an SFTP session. Started from an argument
// vector (no shell), in a session of its own (no terminal to ask on), with
// its standard input and output on two pipes and its standard error
// read by a small thread that keeps the last lines for error texts.
//
// Threads: start, wait and close on the owner's thread; terminate may come
// from any thread (it only sends a signal while the child is not reaped).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace pf::sftp {

class SshProcess {
public:
    SshProcess() = default;
    ~SshProcess();
    SshProcess(const SshProcess &) = delete;
    SshProcess &operator=(const SshProcess &) = delete;

    // Starts program with args (argv[0] is the program) and the current
    // environment plus extraEnv ("NAME=value"). False with error() set when
    // it cannot start.
    bool start(const QString &program, const QStringList &args, const QList<QByteArray> &extraEnv);
    pid_t pid() const;
    // The descriptor requests go to (the child's standard input) and the
    // one replies come from (its standard output); -1 when not running.
    int writeFd() const { return m_in; }
    int readFd() const { return m_out; }
    bool isRunning();
    // Any thread: SIGTERM to the child while it has not been reaped.
    void terminate();
    // Closes our ends, ends the child (SIGTERM, then SIGKILL after 2 s) and
    // reaps it.
    void close();
    QString error() const { return m_error; }
    // The last lines the child wrote on its standard error.
    QStringList lastErrorLines() const;

private:
    void readErrors(int fd);
    mutable std::mutex m_mutex; // guards m_pid's reaping, m_errors
    pid_t m_pid = -1;
    bool m_reaped = true;
    int m_in = -1;
    int m_out = -1;
    std::thread m_errorReader;
    QStringList m_errors;
    QString m_error;
};

} // namespace pf::sftp
