#include "rartool.h"

#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pf::extricor {

namespace {

constexpr qsizetype kKeptOutput = 16 * 1024;

struct Pipe {
    int r = -1, w = -1;
    ~Pipe()
    {
        if (r >= 0)
            ::close(r);
        if (w >= 0)
            ::close(w);
    }
};

// The environment of the child: ours, with a UTF-8 locale so the tool
// reports Unicode names as UTF-8 whatever the session's locale.
std::vector<QByteArray> childEnvironment()
{
    std::vector<QByteArray> env;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (entry.startsWith("LC_ALL=") || entry.startsWith("LANG=") || entry.startsWith("LC_CTYPE="))
            continue;
        env.push_back(entry);
    }
    env.push_back("LC_ALL=C.UTF-8");
    return env;
}

// The tool's message: its last lines without the "bsdtar: " prefix and the
// closing "Error exit delayed" line.
QString messageOf(const QByteArray &output)
{
    QStringList lines;
    for (const QByteArray &raw : output.split('\n')) {
        QByteArray line = raw.trimmed();
        if (line.startsWith("bsdtar: "))
            line = line.mid(8);
        if (line.isEmpty() || line.startsWith("Error exit delayed"))
            continue;
        lines.append(QString::fromUtf8(line));
    }
    while (lines.size() > 4)
        lines.removeFirst();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QByteArray RarTool::toolPath()
{
    static const QByteArray path = [] {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
        // The program's own search of PATH: text it made, encoded as file
        // names are.
        return found.isEmpty() ? QByteArray("/usr/bin/bsdtar") : QFile::encodeName(found);
    }();
    return path;
}

QByteArray RarTool::escapedPattern(const QByteArray &name)
{
    QByteArray out;
    out.reserve(name.size() + 8);
    for (char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

Result<void> RarTool::run(const std::vector<QByteArray> &args, int outFd, const std::function<void()> &tick)
{
    return start(args, outFd, nullptr, tick);
}

Result<void> RarTool::runReading(const std::vector<QByteArray> &args, const DataSink &onData,
                                 const std::function<void()> &tick)
{
    return start(args, -1, &onData, tick);
}

Result<void> RarTool::start(const std::vector<QByteArray> &args, int outFd, const DataSink *onData,
                            const std::function<void()> &tick)
{
    const QByteArray program = toolPath();
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.constData()));
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    const std::vector<QByteArray> env = childEnvironment();
    std::vector<char *> envp;
    for (const QByteArray &e : env)
        envp.push_back(const_cast<char *>(e.constData()));
    envp.push_back(nullptr);

    Pipe messages;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errnoError(errno, QStringLiteral("Cannot start bsdtar"));
    messages.r = fds[0];
    messages.w = fds[1];
    Pipe data;
    if (onData) {
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return errnoError(errno, QStringLiteral("Cannot start bsdtar"));
        data.r = fds[0];
        data.w = fds[1];
        outFd = data.w;
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return errnoError(errno, QStringLiteral("Cannot start bsdtar"));

    // Started by hand rather than with posix_spawn, which cannot ask for
    // the parent-death signal: the tool ends with the program (killed with
    // it, however the program ends), so it never goes on writing alone. The
    // signal follows the thread that starts the child, which waits for the
    // child's end below. Between fork and exec only async-signal-safe calls.
    const int outTarget = outFd >= 0 ? outFd : devNull;
    const pid_t parent = ::getpid();
    sigset_t none;
    sigemptyset(&none);
    pid_t pid = 0;
    int spawned = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_aborted) {
            spawned = ECANCELED;
        } else {
            // A pipe that closes on exec tells the parent whether exec worked.
            int report[2];
            if (::pipe2(report, O_CLOEXEC) != 0) {
                spawned = errno;
            } else {
                pid = ::fork();
                if (pid == 0) {
                    int err = 0;
                    if (::setsid() < 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
                        err = ECHILD;
                    struct sigaction dfl {};
                    dfl.sa_handler = SIG_DFL;
                    for (int sig = 1; sig < NSIG && !err; ++sig)
                        ::sigaction(sig, &dfl, nullptr); // fails harmlessly for SIGKILL, SIGSTOP
                    ::sigprocmask(SIG_SETMASK, &none, nullptr);
                    if (!err && (::dup2(devNull, 0) < 0 || ::dup2(outTarget, 1) < 0 || ::dup2(messages.w, 2) < 0))
                        err = errno;
                    if (!err) {
                        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
                        ::fcntl(report[1], F_SETFD, FD_CLOEXEC);
                        ::execve(program.constData(), argv.data(), envp.data());
                        err = errno;
                    }
                    // A few bytes into a pipe whose reader waits for them go
                    // whole; a failure means the reader is gone.
                    (void)!::write(report[1], &err, sizeof err);
                    ::_exit(127);
                }
                if (pid < 0) {
                    spawned = errno;
                    pid = 0;
                }
                ::close(report[1]);
                if (pid > 0) {
                    int childErr = 0;
                    ssize_t n;
                    while ((n = ::read(report[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
                    }
                    if (n == sizeof childErr) {
                        spawned = childErr ? childErr : ECHILD;
                        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                        }
                        pid = 0;
                    } else {
                        m_pid = pid;
                    }
                }
                ::close(report[0]);
            }
        }
    }
    ::close(devNull);
    ::close(messages.w);
    messages.w = -1;
    if (data.w >= 0) {
        ::close(data.w);
        data.w = -1;
    }
    if (spawned == ECANCELED)
        return makeError(ECANCELED, QStringLiteral("Stopped"));
    if (spawned != 0)
        return errnoError(spawned, QStringLiteral("Cannot start bsdtar"));

    // Read its messages (and its output, when asked for) until it has
    // ended, keeping the last messages. The child stays unreaped (WNOWAIT)
    // until it is forgotten under the lock, so abort() never signals a
    // process id that was handed out again.
    QByteArray output;
    std::vector<char> buffer(64 * 1024);
    bool open = true;
    bool dataOpen = data.r >= 0;
    bool refused = false; // onData said no: the child is ended
    auto readData = [&] {
        const ssize_t n = ::read(data.r, buffer.data(), buffer.size());
        if (n > 0) {
            if (!refused && !(*onData)(buffer.data(), qsizetype(n))) {
                refused = true;
                std::lock_guard lock(m_mutex);
                ::kill(pid, SIGKILL);
            }
        } else if (n == 0 || errno != EINTR) {
            dataOpen = false;
        }
    };
    auto readMessages = [&] {
        const ssize_t n = ::read(messages.r, buffer.data(), buffer.size());
        if (n > 0) {
            output.append(buffer.data(), n);
            if (output.size() > 2 * kKeptOutput)
                output = output.right(kKeptOutput);
        } else if (n == 0 || errno != EINTR) {
            open = false;
        }
    };
    siginfo_t info{};
    for (;;) {
        if (open || dataOpen) {
            pollfd p[2];
            int count = 0;
            int messagesAt = -1, dataAt = -1;
            if (open) {
                messagesAt = count;
                p[count++] = {messages.r, POLLIN, 0};
            }
            if (dataOpen) {
                dataAt = count;
                p[count++] = {data.r, POLLIN, 0};
            }
            if (::poll(p, nfds_t(count), 100) > 0) {
                if (messagesAt >= 0 && p[messagesAt].revents)
                    readMessages();
                if (dataAt >= 0 && p[dataAt].revents)
                    readData();
            }
        } else {
            ::usleep(20 * 1000);
        }
        // While the output flows the child may have ended with bytes still
        // in the pipe: those are read below.
        info.si_pid = 0;
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
        if (tick)
            tick();
    }
    while (dataOpen)
        readData();
    while (open)
        readMessages();
    bool aborted;
    {
        std::lock_guard lock(m_mutex);
        m_pid = 0;
        aborted = m_aborted;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (aborted)
        return makeError(ECANCELED, QStringLiteral("Stopped"));
    if (refused)
        return makeError(EIO, QStringLiteral("The extracted data could not be taken"));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return success();
    QString message = messageOf(output.right(kKeptOutput));
    if (message.isEmpty())
        message = WIFSIGNALED(status) ? QStringLiteral("bsdtar ended with signal %1").arg(WTERMSIG(status))
                                      : QStringLiteral("bsdtar failed with exit status %1").arg(WEXITSTATUS(status));
    return makeError(EIO, message);
}

void RarTool::abort()
{
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    if (m_pid > 0) {
        // The child itself (it may not have made its session yet), and its
        // group, should it have started anything.
        ::kill(m_pid, SIGKILL);
        ::kill(-m_pid, SIGKILL);
    }
}

void RarTool::reset()
{
    std::lock_guard lock(m_mutex);
    m_aborted = false;
}

bool RarTool::isAborted() const
{
    std::lock_guard lock(m_mutex);
    return m_aborted;
}

bool RarTool::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_pid > 0;
}

} // namespace pf::extricor
