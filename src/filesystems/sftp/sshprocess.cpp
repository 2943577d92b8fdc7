/*
 * Starts a child process with posix_spawn, hands its input and output pipes to the caller and
 * collects its error output on a separate thread. start first closes any earlier child, so one
 * object can be used again; close shuts the pipes, reaps the child and then joins the reader.
 * m_mutex guards the pid, the reaped flag and the error lines. While m_reaped is false the pid
 * still belongs to our child, and the methods that signal or wait rely on that.
 */
#include "sshprocess.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

Q_DECLARE_LOGGING_CATEGORY(lcSftp)

namespace pf::sftp {

namespace {
// Enough for ssh's whole warning about a changed host key.
constexpr qsizetype kKeptErrorLines = 32;
} // namespace

SshProcess::~SshProcess()
{
    close();
}

// Answers -1 once the child is reaped, because the system may then give its number to another
// process.
pid_t SshProcess::pid() const
{
    std::lock_guard lock(m_mutex);
    return m_reaped ? -1 : m_pid;
}

bool SshProcess::start(const QString &program, const QStringList &args, const QList<QByteArray> &extraEnv)
{
    // Also joins the previous reader thread; assigning a new thread to m_errorReader while it is
    // joinable would end the program.
    close();
    // Pipes, as ssh's own clients use: large replies pass through them
    // with less work than through a socket pair. in: the child reads in[0],
    // we write in[1]; out: the child writes out[1], we read out[0].
    int in[2], out[2], err[2];
    // Close-on-exec keeps these ends out of children started elsewhere in the program. A stray
    // copy of in[1] would keep this child from seeing the end of its input.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        return false;
    }
    // Room for several large packets each way (best effort: the system may
    // cap it).
    for (int fd : {in[1], out[0]})
        ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);

    const QByteArray prog = QFile::encodeName(program);
    std::vector<QByteArray> argBytes;
    argBytes.push_back(prog);
    for (const QString &a : args)
        argBytes.push_back(a.toUtf8());
    // These pointers lead into argBytes, which must stay alive and unchanged until posix_spawn
    // returns; envp depends on envBytes in the same way.
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envBytes;
    for (char **e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        // The name keeps its "=", so that only whole names match: an inherited "SSH=1" is dropped
        // for an extra "SSH=2" but not for "SSH_ASKPASS=x".
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        bool replaced = false;
        for (const QByteArray &x : extraEnv)
            replaced = replaced || x.startsWith(name);
        if (!replaced)
            envBytes.push_back(entry);
    }
    for (const QByteArray &x : extraEnv)
        envBytes.push_back(x);
    std::vector<char *> envp;
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Comes after the three dup2 actions, which still need the pipe descriptors it closes.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: no controlling terminal, so ssh asks only
    // through the askpass program. Default signal handling in the child.
    sigset_t none, all;
    // Blocked and ignored signals outlive an exec. Without these sets a SIGTERM blocked in the
    // calling thread would stay blocked in the child, and terminate would have no effect.
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // Takes program as a path, with no search of PATH. The error comes back as the result, not in
    // errno, hence strerror(rc) below.
    const int rc = ::posix_spawn(&pid, prog.constData(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Our copies of the child's ends are closed by now in either case; a kept out[1] or err[1]
    // would stop readers from ever seeing the end of the stream.
    if (rc != 0) {
        m_error = QStringLiteral("Cannot start %1: %2").arg(program, QString::fromLocal8Bit(strerror(rc)));
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_pid = pid;
        m_reaped = false;
        m_errors.clear();
    }
    m_in = in[1];
    m_out = out[0];
    // Passed by value: the reader thread owns this descriptor and closes it.
    const int errFd = err[0];
    m_errorReader = std::thread([this, errFd] { readErrors(errFd); });
    return true;
}

// Runs on m_errorReader until the write end of the pipe is closed everywhere. Text after the last
// newline stays in pending, so reads of "Host k" and "ey bad\n" give the one line "Host key bad".
void SshProcess::readErrors(int fd)
{
    QByteArray pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            if (line.isEmpty())
                continue;
            qCInfo(lcSftp).noquote() << "ssh:" << line;
            std::lock_guard lock(m_mutex);
            m_errors.append(line);
            while (m_errors.size() > kKeptErrorLines)
                m_errors.removeFirst();
        }
        // Bounds the memory used by output that has no newline.
        if (pending.size() > 65536)
            pending.clear();
    }
    const QString rest = QString::fromUtf8(pending).trimmed();
    if (!rest.isEmpty()) {
        std::lock_guard lock(m_mutex);
        m_errors.append(rest);
    }
    ::close(fd);
}

// Complete only after close, which joins the reader; the lines stay until the next successful
// start.
QStringList SshProcess::lastErrorLines() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}

bool SshProcess::isRunning()
{
    std::lock_guard lock(m_mutex);
    // Also covers an object never started: m_pid is then -1, which waitpid would take as any child
    // of this program.
    if (m_reaped)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_reaped = true;
        return false;
    }
    return true;
}

// The lock spans the check and the signal, so the child cannot be reaped between them and its
// number reused.
void SshProcess::terminate()
{
    std::lock_guard lock(m_mutex);
    if (!m_reaped && m_pid > 0)
        ::kill(m_pid, SIGTERM);
}

void SshProcess::close()
{
    if (m_in >= 0)
        ::close(m_in);
    if (m_out >= 0)
        ::close(m_out);
    // Makes a second close harmless, such as the destructor's after an explicit one.
    m_in = m_out = -1;
    {
        std::unique_lock lock(m_mutex);
        if (!m_reaped && m_pid > 0) {
            // ssh ends by itself once its input closes; give it a moment,
            // looking often, then ask it to end (after 0.1 s) and at last
            // end it (after 2 s).
            int status = 0;
            bool done = false;
            for (int waited = 0; waited < 2000 && !done;) {
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    done = true;
                    break;
                }
                // waited grows in steps of 2, so this holds in one round, at 100, and SIGTERM is
                // sent once.
                if (waited >= 100 && waited < 102)
                    ::kill(m_pid, SIGTERM);
                // Unlocked while sleeping, so that terminate, pid and the error reader are not
                // held up for the whole wait.
                lock.unlock();
                ::usleep(2000);
                lock.lock();
                waited += 2;
            }
            if (!done) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
            m_reaped = true;
        }
    }
    // Outside the lock, because readErrors needs m_mutex to store its last lines; joining while
    // holding it could deadlock.
    if (m_errorReader.joinable())
        m_errorReader.join();
}

} // namespace pf::sftp
