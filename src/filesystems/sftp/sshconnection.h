#pragma once
// SSHConnection: the password service of SFTP logins. ssh starts the
// askpass program "PassGetter" (beside the executable) whenever it needs a
// password or a yes/no about an unknown host key; the program passes the
// prompt to this service over a Unix socket in a private 0700 folder and
// prints the answer for ssh.
//
// A question is answered only while a login is waiting for it, and only
// for a peer of our own user whose parent process is that login's ssh
// child; every other question gets the empty, refusing answer. Secrets
// travel only over the socket: never in arguments, the environment or a
// log.
//
// Wire form (both ways big-endian): the program sends a uint32 count and
// the prompt's UTF-8 bytes (at most 4096); the service answers one byte (1
// answered, 0 refused), a uint32 count and the answer's bytes.
//
// Threads: one serving thread of its own; addLogin/removeLogin from any
// thread. A responder runs on the serving thread.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>

namespace pf::sftp {

class SSHConnection {
public:
    // The answer to one prompt; nothing refuses it.
    using Responder = std::function<std::optional<QByteArray>(const QString &prompt)>;

    // The shared service, created on first use; nothing when its socket
    // cannot be made ("can't start additional service" in the log; the
    // next call tries again).
    static SSHConnection *sharedInstance();
    ~SSHConnection();

    // The askpass program ssh is told to run. Default: "PassGetter" beside
    // the executable. Tests point it at the build's copy.
    static void setAskpassProgram(const QString &path);
    static QString askpassProgram();
    QString socketPath() const { return m_socketPath; }

    // Starts a login's ssh child with spawn (which answers its pid, or -1)
    // and registers the responder for questions from that child's askpass
    // programs. Registration happens before any question can be served.
    pid_t addLogin(const std::function<pid_t()> &spawn, Responder responder);
    // The login's questions are answered no more: when this returns, no
    // responder of that login runs or will run.
    void removeLogin(pid_t sshChild);

    // Questions served so far (tests).
    int servedCount() const { return m_served.load(); }

private:
    SSHConnection() = default;
    bool listen();
    void serve();
    void answer(int fd);
    std::optional<QByteArray> respond(pid_t peer, uid_t uid, const QString &prompt);

    QString m_folder;
    QString m_socketPath;
    int m_listenFd = -1;
    int m_wakeFd[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex; // guards m_logins
    std::mutex m_answering; // held while a responder runs
    std::map<pid_t, Responder> m_logins;
    std::atomic<int> m_served{0};
};

// The parent process of pid (from /proc), or -1.
pid_t parentOf(pid_t pid);

} // namespace pf::sftp
