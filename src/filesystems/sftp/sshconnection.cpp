/*
 * Runs a small question-and-answer server: one background thread takes socket connections in turn,
 * reads a counted prompt and sends back the reply of the responder registered for the peer's
 * parent process. Control enters through sharedInstance, which creates the service and starts the
 * thread by way of listen; from there serve calls answer, and answer calls respond. Callers on
 * other threads share just the m_logins map with it. Two mutexes keep order: m_mutex covers the
 * map, m_answering covers a running responder, and where both are held m_answering is taken first.
 */
#include "sshconnection.h"

#include "base/privatedir.h"
#include "base/programfolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcSftp)

namespace pf::sftp {

namespace {

std::mutex g_instanceMutex;
std::unique_ptr<SSHConnection> g_instance; // guarded by g_instanceMutex
QString g_askpass;                         // guarded by g_instanceMutex

// In bytes; answer checks the announced count against it before it allocates the prompt's buffer.
constexpr quint32 kMaxPrompt = 4096;
constexpr int kPeerTimeoutMs = 5000;

// Reads exactly n bytes from a connected peer within the time-out.
bool readExactly(int fd, char *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, kPeerTimeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return false;
        const ssize_t r = ::read(fd, buf + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += size_t(r);
    }
    return true;
}

// Gives up silently on an error, since the peer is then gone and nobody is left to tell.
// MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would by default end
// the whole program.
void writeAll(int fd, const char *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::send(fd, buf + done, n - done, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        done += size_t(w);
    }
}

} // namespace

pid_t parentOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.read(4096);
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const qsizetype close = s.lastIndexOf(')');
    if (close < 0)
        return -1;
    // Skipping ") " makes the state field 0 and the parent field 1: "42 (a) b) S 7 42" leaves "S 7
    // 42", so the answer is 7.
    const QList<QByteArray> fields = s.mid(close + 2).split(' ');
    if (fields.size() < 2)
        return -1;
    bool ok = false;
    const int ppid = fields.at(1).toInt(&ok);
    return ok ? pid_t(ppid) : -1;
}

SSHConnection *SSHConnection::sharedInstance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance) {
        // Held locally until listen succeeds. On failure its destructor removes what was made and
        // g_instance stays empty, which is what lets a later call try again.
        std::unique_ptr<SSHConnection> c(new SSHConnection);
        if (!c->listen()) {
            qCWarning(lcSftp, "can't start additional service");
            return nullptr;
        }
        g_instance = std::move(c);
    }
    return g_instance.get();
}

void SSHConnection::setAskpassProgram(const QString &path)
{
    std::lock_guard lock(g_instanceMutex);
    g_askpass = path;
}

QString SSHConnection::askpassProgram()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_askpass.isEmpty())
        return g_askpass;
    const QString found = programfolders::findHelper(QStringLiteral("PassGetter"));
    return found.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/PassGetter") : found;
}

bool SSHConnection::listen()
{
    auto folder = makePrivateSubdir(QStringLiteral("askpass"));
    if (!folder)
        return false;
    m_folder = folder.value();
    m_socketPath = m_folder + QStringLiteral("/socket");
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as the array is refused too, because one byte must remain for the closing
    // zero, which the zeroed addr supplies.
    if (size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    // The pipe is made last, so when any of the three steps fails the listening socket is the one
    // descriptor to close here.
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 8) != 0
        || ::pipe2(m_wakeFd, O_CLOEXEC) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    // Started last: the thread reads m_listenFd and m_wakeFd without a lock, so both must be set
    // before it runs and stay unchanged until it is joined.
    m_thread = std::thread([this] { serve(); });
    return true;
}

// The order matters: wake the thread, join it, then close the descriptors. Closing them first
// would leave serve polling numbers that may already belong to something else. After a failed
// listen there is no thread, and the steps that do not apply are skipped.
SSHConnection::~SSHConnection()
{
    if (m_wakeFd[1] >= 0) {
        const char c = 0;
        // Fails only with the pipe full of wake bytes: the thread wakes.
        [[maybe_unused]] auto n = ::write(m_wakeFd[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listenFd, m_wakeFd[0], m_wakeFd[1]})
        if (fd >= 0)
            ::close(fd);
    if (!m_socketPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_socketPath).constData());
        ::rmdir(QFile::encodeName(m_folder).constData());
    }
}

// m_mutex is held across spawn, so a child that asks at once finds respond waiting for the map
// until its pid is in it. For the same reason spawn must not call addLogin or removeLogin, which
// would lock the mutex twice. A failed spawn registers nothing.
pid_t SSHConnection::addLogin(const std::function<pid_t()> &spawn, Responder responder)
{
    std::lock_guard lock(m_mutex);
    const pid_t pid = spawn();
    if (pid > 0)
        m_logins[pid] = std::move(responder);
    return pid;
}

// Must not be called from a responder: m_answering is held by that same thread, and the wait below
// would not end.
void SSHConnection::removeLogin(pid_t sshChild)
{
    {
        // Released before m_answering is taken. respond locks them the other way round, so holding
        // both here could deadlock.
        std::lock_guard lock(m_mutex);
        m_logins.erase(sshChild);
    }
    // Waits for a responder of this login that is running now.
    std::lock_guard wait(m_answering);
}

void SSHConnection::serve()
{
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd[0], POLLIN, 0}};
        const int rc = ::poll(p, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        // The wake byte is never read; any event on that pipe ends the thread, even if a
        // connection is waiting as well.
        if (rc < 0 || p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        answer(fd);
        ::close(fd);
    }
}

void SSHConnection::answer(int fd)
{
    // The kernel records these credentials for the connection, so they do not depend on anything
    // the peer writes.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return;
    char countBytes[4];
    if (!readExactly(fd, countBytes, 4))
        return;
    const quint32 count = qFromBigEndian<quint32>(countBytes);
    if (count > kMaxPrompt)
        return;
    QByteArray prompt(qsizetype(count), Qt::Uninitialized);
    if (count && !readExactly(fd, prompt.data(), count))
        return;
    // Counts each prompt read in full, refused ones included.
    ++m_served;
    std::optional<QByteArray> reply = respond(cred.pid, cred.uid, QString::fromUtf8(prompt));
    // A reply "ab" becomes the bytes 1, 0 0 0 2, a, b; a refusal is five zero bytes. An empty
    // answer still starts with 1, which tells it from a refusal.
    QByteArray out;
    out.append(char(reply ? 1 : 0));
    char b[4];
    qToBigEndian(quint32(reply ? reply->size() : 0), b);
    out.append(b, 4);
    if (reply)
        out.append(*reply);
    writeAll(fd, out.constData(), size_t(out.size()));
    // The answer may be a password: overwritten before it is released.
    out.fill('\0');
    if (reply)
        reply->fill('\0');
}

std::optional<QByteArray> SSHConnection::respond(pid_t peer, uid_t uid, const QString &prompt)
{
    qCInfo(lcSftp, "asking pass");
    if (uid != ::geteuid())
        return std::nullopt;
    const pid_t parent = parentOf(peer);
    // Taken before the lookup and held until the responder returns. removeLogin therefore either
    // erases the entry before it is found here or waits for the call to finish.
    std::lock_guard answering(m_answering);
    Responder responder;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_logins.find(parent);
        if (parent <= 0 || it == m_logins.end())
            return std::nullopt;
        // Copied so that m_mutex is free while the responder runs; other logins can be added
        // however long the answer takes.
        responder = it->second;
    }
    return responder(prompt);
}

} // namespace pf::sftp
