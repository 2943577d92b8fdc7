#include "ptytask.h"

#include "terminallog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace pf {

namespace {

constexpr const char *kDefaultPath = "/usr/bin:/bin:/usr/sbin:/sbin";

QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString standardizedPath(const QString &path)
{
    const QString expanded = expandTilde(path);
    QString clean = QDir::cleanPath(expanded);
    // "./prog" must stay a path, never become a name searched in PATH.
    if (expanded.contains(u'/') && !clean.contains(u'/'))
        clean.prepend(QLatin1String("./"));
    return clean;
}

termios childTermios()
{
    termios t;
    std::memset(&t, 0, sizeof t);
    t.c_iflag = BRKINT | ICRNL | IXON | IXANY | IMAXBEL;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | HUPCL;
    t.c_lflag = ECHOKE | ECHOE | ECHO | ECHOCTL | ISIG | ICANON | IEXTEN;
    t.c_cc[VEOF] = 4;
    t.c_cc[VERASE] = 127;
    t.c_cc[VWERASE] = 23;
    t.c_cc[VKILL] = 21;
    t.c_cc[VREPRINT] = 18;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VSUSP] = 26;
    t.c_cc[VSTART] = 17;
    t.c_cc[VSTOP] = 19;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // Linux has no VDSUSP or VSTATUS; a disabled character is
    // _POSIX_VDISABLE here (0), never 255, which is a real byte.
    t.c_cc[VEOL] = _POSIX_VDISABLE;
    t.c_cc[VEOL2] = _POSIX_VDISABLE;
    t.c_cc[VLNEXT] = _POSIX_VDISABLE;
    t.c_cc[VDISCARD] = _POSIX_VDISABLE;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    return t;
}

unsigned short windowDimension(int v)
{
    return static_cast<unsigned short>(std::clamp(v, 1, 0xffff));
}

bool isExecutableFile(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0;
}

void writeAll(int fd, const char *s)
{
    std::size_t n = std::strlen(s);
    while (n > 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        s += w;
        n -= std::size_t(w);
    }
}

// Everything the child needs, made before the fork: after it the child only
// changes folder, executes, writes and exits.
struct ChildPlan {
    QByteArray execPath;    // what execve gets
    bool notFound = false;  // no such program in PATH: report ENOENT
    QByteArray shownPath;   // the path in the failure text
    QByteArray folder;      // empty: stay in the inherited folder
    std::vector<QByteArray> argStorage, envStorage;
    std::vector<char *> argv, envp;
};

ChildPlan makePlan(const QString &standardized, const QStringList &arguments, const QMap<QString, QString> &environment)
{
    ChildPlan plan;
    plan.shownPath = QFile::encodeName(standardized);
    plan.argStorage.push_back(plan.shownPath);
    for (const QString &a : arguments)
        plan.argStorage.push_back(QFile::encodeName(a));

    // The application's environment, PATH replaced, then the dictionary.
    std::vector<QByteArray> env;
    auto setVar = [&env](const QByteArray &key, const QByteArray &value) {
        const QByteArray prefix = key + '=';
        for (auto &e : env)
            if (e.startsWith(prefix)) {
                e = prefix + value;
                return;
            }
        env.push_back(prefix + value);
    };
    for (char **e = environ; e && *e; ++e)
        env.emplace_back(*e);
    setVar("PATH", kDefaultPath);
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        const QByteArray key = it.key().toLocal8Bit();
        if (key.isEmpty() || it.value().isNull() || key.contains('=') || key.contains('\0'))
            continue;
        const QByteArray value = it.value().toLocal8Bit();
        if (value.contains('\0'))
            continue;
        setVar(key, value);
    }
    plan.envStorage = std::move(env);

    const QString pwd = environment.value(QStringLiteral("PWD"));
    if (!pwd.isEmpty())
        plan.folder = QFile::encodeName(expandTilde(pwd));

    if (plan.shownPath.contains('/')) {
        plan.execPath = plan.shownPath;
    } else {
        QByteArray searchPath = kDefaultPath;
        for (const auto &e : plan.envStorage)
            if (e.startsWith("PATH="))
                searchPath = e.mid(5);
        plan.notFound = true;
        for (const QByteArray &dir : searchPath.split(':')) {
            const QByteArray candidate = (dir.isEmpty() ? QByteArray(".") : dir) + '/' + plan.shownPath;
            QByteArray probe = candidate;
            if (!candidate.startsWith('/') && !plan.folder.isEmpty())
                probe = plan.folder + '/' + candidate;
            if (isExecutableFile(probe)) {
                plan.execPath = candidate;
                plan.notFound = false;
                break;
            }
        }
    }

    for (auto &a : plan.argStorage)
        plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    for (auto &e : plan.envStorage)
        plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);
    return plan;
}

} // namespace

PTYTask::PTYTask(QObject *parent)
    : QObject(parent)
{
}

PTYTask::~PTYTask()
{
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, SIGKILL);
    shutdownReader();
    if (m_pid > 0 && !m_reaped)
        reap();
    loggingStop();
}

Result<void> PTYTask::launchWithPath(const QString &path, const QStringList &arguments,
                                     const QMap<QString, QString> &environment, int width, int height)
{
    if (m_pid > 0 || m_fd >= 0)
        stop(); // one child at a time

    m_path = path;
    const QString standardized = standardizedPath(path);
    ChildPlan plan = makePlan(standardized, arguments, environment);
    termios term = childTermios();
    winsize size;
    std::memset(&size, 0, sizeof size);
    size.ws_row = windowDimension(height);
    size.ws_col = windowDimension(width);
    sigset_t emptySet, allSignals, callerMask;
    sigemptyset(&emptySet);
    sigfillset(&allSignals);
    struct sigaction defaultAction;
    std::memset(&defaultAction, 0, sizeof defaultAction);
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);

    // Signals stay blocked across the fork until the child has put every
    // handler back to the default, so no handler of this process ever runs
    // in the child.
    pthread_sigmask(SIG_SETMASK, &allSignals, &callerMask);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &term, &size);
    if (pid == 0) {
        // The child: nothing here allocates or takes a lock.
        for (int sig = 1; sig < NSIG; ++sig)
            sigaction(sig, &defaultAction, nullptr);
        sigprocmask(SIG_SETMASK, &emptySet, nullptr);
        // A shell that could not enter its folder starts in the inherited
        // one: the user reads so before typing a command meant for the
        // other.
        if (!plan.folder.isEmpty() && ::chdir(plan.folder.constData()) != 0) {
            const char *text = strerrordesc_np(errno);
            writeAll(STDERR_FILENO, "## cannot enter ");
            writeAll(STDERR_FILENO, plan.folder.constData());
            writeAll(STDERR_FILENO, " ");
            writeAll(STDERR_FILENO, text ? text : "Unknown error");
            writeAll(STDERR_FILENO, " ##\n");
        }
        int err = ENOENT;
        if (!plan.notFound) {
            ::execve(plan.execPath.constData(), plan.argv.data(), plan.envp.data());
            err = errno;
        }
        writeAll(STDERR_FILENO, "## exec failed ##\n");
        writeAll(STDERR_FILENO, plan.shownPath.constData());
        writeAll(STDERR_FILENO, " ");
        const char *text = strerrordesc_np(err);
        writeAll(STDERR_FILENO, text ? text : "Unknown error");
        writeAll(STDERR_FILENO, "\n");
        struct timespec second = {1, 0};
        while (nanosleep(&second, &second) < 0 && errno == EINTR) {
        }
        _exit(255);
    }
    const int forkErrno = errno;
    pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
    if (pid < 0) {
        const int err = forkErrno;
        qCWarning(lcTerminal).noquote() << path << strerror(err);
        return errnoError(err, QStringLiteral("Cannot start %1 on a pseudo-terminal").arg(path));
    }

    // Not inherited by later children of this process.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    int one = 1;
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (::ioctl(master, TIOCPKT, &one) < 0 || wakeFd < 0) {
        const int err = errno;
        ::kill(pid, SIGKILL);
        if (wakeFd >= 0)
            ::close(wakeFd);
        ::close(master);
        m_pid = pid;
        m_reaped = false;
        reap();
        m_pid = -1;
        return errnoError(err, QStringLiteral("Cannot set up the pseudo-terminal of %1").arg(path));
    }
    char name[128];
    m_tty = ::ptsname_r(master, name, sizeof name) == 0 ? QString::fromLocal8Bit(name) : QString();

    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_fd = master;
        m_wakeFd = wakeFd;
        m_writeQueue.clear();
    }
    m_pid = pid;
    m_reaped = false;
    m_status = 0;
    m_endReported = false;
    m_stopping = false;
    const quint64 generation = ++m_generation;
    m_reader = std::thread([this, master, wakeFd, generation] { readerLoop(master, wakeFd, generation); });
    return success();
}

void PTYTask::readerLoop(int fd, int wakeFd, quint64 generation)
{
    char buf[kChunkSize + 1]; // the packet-mode status byte, then data
    while (!m_stopping.load()) {
        bool wantWrite;
        {
            std::lock_guard<std::mutex> lock(m_writeMutex);
            wantWrite = !m_writeQueue.empty();
        }
        pollfd fds[2] = {{fd, short(POLLIN | POLLPRI | (wantWrite ? POLLOUT : 0)), 0}, {wakeFd, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            // Only empties the wake counter: a failed read leaves it set,
            // and the next poll wakes again. Nothing is lost.
            (void)!::read(wakeFd, &v, sizeof v);
        }
        if (m_stopping.load())
            break;
        if (fds[0].revents & POLLNVAL)
            break;
        if (fds[0].revents & POLLOUT) {
            std::lock_guard<std::mutex> lock(m_writeMutex);
            flushQueueLocked();
        }
        if (!(fds[0].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)))
            continue;
        // Everything that is there, without a poll between reads: a poll of
        // a pseudo-terminal waits for the kernel's buffer work, and the child
        // stalls whenever the small buffer between us is full. Each read
        // brings the packet-mode status byte first; the data is moved over it.
        qsizetype have = 0;
        bool ended = false;
        while (!m_stopping.load() && qsizetype(sizeof buf) - have >= 2) {
            const ssize_t n = ::read(fd, buf + have, sizeof buf - std::size_t(have));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ended = errno != EAGAIN; // EIO: the slave side has closed; the end of the stream
                break;
            }
            if (n == 0) {
                ended = true;
                break;
            }
            if (n > 1) { // n == 1: a status byte without data
                std::memmove(buf + have, buf + have + 1, std::size_t(n - 1));
                have += n - 1;
            }
        }
        if (have > 0)
            setHasOutput(true);
        if (ended || have == 0)
            setHasOutput(false); // the end of the stream, or a status byte alone
        if (have > 0)
            handOver(generation, buf, have);
        if (ended)
            break;
    }
    QMetaObject::invokeMethod(this, [this, generation] { deliverEnd(generation); }, Qt::QueuedConnection);
}

void PTYTask::handOver(quint64 generation, const char *data, qsizetype size)
{
    // The reader goes on reading while the main thread handles what came
    // before; the main thread takes all that waits at once. The output
    // stays in order: one queue, one delivery on its way at a time.
    std::unique_lock<std::mutex> lock(m_handMutex);
    m_handCv.wait(lock, [this] { return m_pendingOutput.size() < kMaxPendingOutput || m_stopping.load(); });
    if (m_stopping.load())
        return;
    m_pendingOutput.append(data, size);
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    lock.unlock();
    QMetaObject::invokeMethod(this, [this, generation] { deliverChunk(generation); }, Qt::QueuedConnection);
}

void PTYTask::deliverChunk(quint64 generation)
{
    if (generation != m_generation)
        return; // an ended child's reader waits for nothing any more
    {
        std::lock_guard<std::mutex> lock(m_handMutex);
        m_deliveryPosted = false; // this is the one that was on its way
    }
    deliver(false);
    if (m_deliveredUpTo >= m_delivering.size() || generation != m_generation)
        return;
    // The rest on the next turn of the event loop, behind what waits there
    // now; one delivery on its way at a time.
    std::lock_guard<std::mutex> lock(m_handMutex);
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(this, [this, generation] { deliverChunk(generation); }, Qt::QueuedConnection);
}

void PTYTask::deliver(bool whole)
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        if (m_deliveredUpTo >= m_delivering.size()) {
            // All handed over: take what the reader has gathered meanwhile,
            // and give it this buffer, empty with its room, in exchange.
            m_delivering.resize(0); // keeps the room unless a delegate kept a copy
            m_deliveredUpTo = 0;
            {
                std::lock_guard<std::mutex> lock(m_handMutex);
                m_delivering.swap(m_pendingOutput);
            }
            m_handCv.notify_all();
            if (m_delivering.isEmpty())
                return;
        }
        // Checked with output in hand, never with the reader's waiting
        // untaken: the caller sees what is left and comes back for it.
        if (!whole && clock.elapsed() >= kDeliveryBudgetMs)
            return;
        const qsizetype n = std::min(kSliceSize, m_delivering.size() - m_deliveredUpTo);
        m_slice.resize(n);
        std::memcpy(m_slice.data(), m_delivering.constData() + m_deliveredUpTo, std::size_t(n));
        m_deliveredUpTo += n;
        readTask(m_slice); // may stop the task: then nothing is left to deliver
    }
}

void PTYTask::deliverEnd(quint64 generation)
{
    if (generation != m_generation || m_endReported)
        return;
    m_endReported = true;
    deliver(true); // all the output comes before its end
    if (m_pid > 0 && !m_reaped)
        wait();
    brokenPipe();
}

void PTYTask::readTask(const QByteArray &data)
{
    if (m_logHandle)
        m_logHandle->write(data);
    if (m_delegate)
        m_delegate->readTask(data);
    else
        m_recvData.append(data);
}

void PTYTask::brokenPipe()
{
    if (m_delegate)
        m_delegate->brokenPipe();
}

void PTYTask::doIdleTasks()
{
    if (m_delegate)
        m_delegate->doIdleTasks();
}

namespace {
// The process group of a process (the fifth field of its stat line), -1
// when it is gone.
pid_t processGroupOf(const QByteArray &pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.read(4096);
    // After the name in parentheses (which may hold anything): state, ppid, pgrp.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 2 ? pid_t(fields.at(2).toInt()) : -1;
}
} // namespace

bool PTYTask::hasForegroundJob() const
{
    if (m_pid <= 0 || m_reaped)
        return false;
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        fd = m_fd;
    }
    const pid_t foreground = fd >= 0 ? ::tcgetpgrp(fd) : -1;
    if (foreground > 0 && foreground != m_pid)
        return true;
    if (foreground <= 0)
        return false;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(m_pid));
    if (!children.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> list = children.read(65536).simplified().split(' ');
    for (const QByteArray &child : list)
        if (!child.isEmpty() && processGroupOf(child) == foreground)
            return true;
    return false;
}

void PTYTask::setHasOutput(bool flag)
{
    m_hasOutput.store(flag);
    if (!m_firstOutput.load())
        m_firstOutput.store(flag);
}

QByteArray PTYTask::readData()
{
    QByteArray out;
    out.swap(m_recvData);
    return out;
}

void PTYTask::flushQueueLocked()
{
    std::size_t off = 0;
    while (off < m_writeQueue.size() && m_fd >= 0) {
        const ssize_t w = ::write(m_fd, m_writeQueue.data() + off, m_writeQueue.size() - off);
        if (w > 0) {
            off += std::size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w == 0 || errno == EAGAIN)
            break;
        qCWarning(lcTerminal, "%s(%d): writep() %s", "PTYTask", 516, strerror(errno));
        m_writeQueue.clear(); // the child is gone
        return;
    }
    m_writeQueue.erase(0, off);
}

void PTYTask::queueLocked(const QByteArray &bytes)
{
    const bool wasEmpty = m_writeQueue.empty();
    m_writeQueue.append(bytes.constData(), std::size_t(bytes.size()));
    if (wasEmpty)
        flushQueueLocked();
    // The reader writes the rest as the child takes it. Woken under the
    // lock, so the wake descriptor cannot be closed meanwhile.
    if (!m_writeQueue.empty())
        wake();
}

void PTYTask::writeTask(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (m_fd < 0)
        return; // no child to take it
    queueLocked(bytes);
}

void PTYTask::writeReply(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (m_fd < 0)
        return;
    if (m_writeQueue.size() + std::size_t(bytes.size()) > kReplyQueueLimit) {
        // The child is not reading what it asked for; it will not miss this one.
        if (m_droppedReplies.fetch_add(1) == 0)
            qCInfo(lcTerminal) << "the child does not read its replies; further replies are dropped while it does not";
        return;
    }
    queueLocked(bytes);
}

std::size_t PTYTask::pendingWriteBytes() const
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return m_writeQueue.size();
}

void PTYTask::wake()
{
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        // Fails only when the counter is already at its top (EAGAIN): the
        // reader is woken all the same.
        (void)!::write(m_wakeFd, &one, sizeof one);
    }
}

void PTYTask::setWidth(int width, int height)
{
    if (m_fd < 0)
        return;
    winsize size;
    if (::ioctl(m_fd, TIOCGWINSZ, &size) < 0)
        std::memset(&size, 0, sizeof size);
    size.ws_row = windowDimension(height);
    size.ws_col = windowDimension(width);
    ::ioctl(m_fd, TIOCSWINSZ, &size);
}

void PTYTask::sendSignal(int signo)
{
    // Never pid 0 or a reaped (possibly reused) process id.
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, signo);
}

void PTYTask::stopNoWait()
{
    sendSignal(SIGKILL);
}

void PTYTask::stop()
{
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, SIGKILL);
    shutdownReader();
    if (m_pid > 0 && !m_reaped)
        reap();
}

void PTYTask::shutdownReader()
{
    if (m_reader.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_handMutex);
            m_stopping = true;
        }
        m_handCv.notify_all();
        wake();
        m_reader.join();
    }
    {
        // What the ended child wrote and nobody took is dropped with it.
        std::lock_guard<std::mutex> lock(m_handMutex);
        m_pendingOutput = QByteArray();
        m_deliveryPosted = false;
    }
    m_delivering = QByteArray();
    m_deliveredUpTo = 0;
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_writeQueue.clear();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
}

void PTYTask::reap()
{
    // A killed child ends at once; give it a short while, then leave the
    // wait to a thread of its own rather than block the main thread.
    for (int i = 0; i < 200; ++i) {
        int st = 0;
        const pid_t r = ::waitpid(m_pid, &st, WNOHANG);
        if (r == m_pid) {
            m_status = st;
            m_reaped = true;
            return;
        }
        if (r < 0 && errno != EINTR) {
            m_reaped = true; // not our child any more
            return;
        }
        struct timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
    const pid_t pid = m_pid;
    std::thread([pid] {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    m_reaped = true;
}

int PTYTask::wait()
{
    if (m_pid < 0 || m_reaped)
        return m_status;
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &st, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == m_pid) {
        m_status = st;
        m_reaped = true;
    } else if (r < 0) {
        m_reaped = true;
    }
    return m_status;
}

bool PTYTask::loggingStartWithPath(const QString &path)
{
    loggingStop();
    m_logPath = QDir::cleanPath(expandTilde(path));
    auto file = std::make_unique<QFile>(m_logPath);
    // Append: output goes after what the file already holds.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_logPath.clear();
        return false;
    }
    m_logHandle = std::move(file);
    return true;
}

void PTYTask::loggingStop()
{
    if (m_logHandle)
        m_logHandle->close();
    m_logHandle.reset();
    m_logPath.clear();
}

QString PTYTask::description() const
{
    return QStringLiteral("PTYTask(pid %1, fildes %2)").arg(m_pid).arg(m_fd);
}

} // namespace pf
