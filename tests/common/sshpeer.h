/*
 * Runs a throw-away SSH server for as long as one object lives. The constructor does the whole
 * set-up in order: folder and home, host key and password hash, account files, configuration,
 * server process, and then a wait for its greeting. Any step that fails ends the constructor
 * early, so callers check ready() first and can report why() when it is false. After that the
 * port, the home and the known-hosts line describe the running server to a client, and files can
 * be put into the home. The destructor stops the server before the folder goes.
 */
#pragma once
// A real OpenSSH server for the tests: sshd on a free loopback port with a
// throw-away host key and one password user, "pftest" (uid 4242), whose
// home is a throw-away folder. The user exists only inside a mount
// namespace the server runs in, where private copies of /etc/passwd,
// /etc/group and /etc/shadow are bound over the system's; nothing of the
// machine changes. Needs root (mount namespaces); the tests skip without.
#include "peerprocess.h"
#include "pftest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

namespace sshtest {

inline const QString kUser = QStringLiteral("pftest");
inline const QString kPassword = QStringLiteral("s3cret pass");
constexpr uint kUid = 4242;

// Succeeds only on a normal exit with code 0 within 60 seconds. On failure the program's error
// output is logged and out is left as it was.
inline bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

inline int freePort()
{
    // Port 0 lets the system choose a port. The socket closes on return, which leaves the number
    // for sshd to bind.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

class Sshd {
public:
    // sftpServerArgs: options for the server's sftp-server ("-P name"
    // refuses a request).
    explicit Sshd(const QByteArray &sftpServerArgs = QByteArray())
    {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("sshd with a password user needs root (a mount namespace)");
            return;
        }
        m_dir.setAutoRemove(true);
        const QString d = m_dir.path();
        // QTemporaryDir makes its folder for the owner alone. Root owns it here, so uid 4242 could
        // not reach its home inside without read and search rights for others.
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                     | QFileDevice::ExeGroup);
        QDir(d).mkdir(QStringLiteral("home"));
        m_home = d + QStringLiteral("/home");
        if (::chown(QFile::encodeName(m_home).constData(), kUid, kUid) != 0)
            return;
        QByteArray hash;
        if (!run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", d + "/hostkey"})
            || !run(QStringLiteral("openssl"), {"passwd", "-6", "-salt", "pfsalt42", kPassword}, &hash))
            return;
        auto append = [&](const char *system, const QString &name, const QByteArray &line) {
            QFile in{QString::fromLatin1(system)};
            QFile out(d + QLatin1Char('/') + name);
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
                return false;
            // Copies the system's file and adds one entry. The newline check keeps that entry from
            // being joined to an unterminated last line.
            QByteArray all = in.readAll();
            if (!all.endsWith('\n'))
                all += '\n';
            out.write(all + line + '\n');
            return true;
        };
        // The "x" in the passwd entry sends the password check to the shadow entry. The hash is
        // trimmed because openssl ends it with a newline, which would break the shadow line in
        // two.
        if (!append("/etc/passwd", QStringLiteral("passwd"),
                    "pftest:x:4242:4242:Paneflux test:" + QFile::encodeName(m_home) + ":/bin/sh")
            || !append("/etc/group", QStringLiteral("group"), "pftest:x:4242:")
            || !append("/etc/shadow", QStringLiteral("shadow"), "pftest:" + hash.trimmed() + ":19000:0:99999:7:::"))
            return;
        m_port = freePort();
        QFile conf(d + QStringLiteral("/sshd_config"));
        conf.open(QIODevice::WriteOnly);
        conf.write("Port " + QByteArray::number(m_port) + "\nListenAddress 127.0.0.1\n"
                   "HostKey " + QFile::encodeName(d) + "/hostkey\nPidFile none\nUsePAM no\n"
                   "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                   "PermitRootLogin no\nStrictModes no\nUseDNS no\nAuthorizedKeysFile none\nMaxStartups 50\n"
                   "LogLevel ERROR\nSubsystem sftp /usr/lib/openssh/sftp-server " + sftpServerArgs + "\n");
        conf.close();
        // The binds must come before sshd starts, and the && chain stops at the first failure, so
        // sshd never runs with the machine's own accounts. The exec, together with -D, keeps sshd
        // in the process that m_proc started, so its process id is the listener's.
        const QString script = QStringLiteral(
            "mount --bind '%1/passwd' /etc/passwd && mount --bind '%1/group' /etc/group && "
            "mount --bind '%1/shadow' /etc/shadow && mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && "
            "exec /usr/sbin/sshd -D -e -f '%1/sshd_config'").arg(d);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Has to come before start(), since the modifier runs in the child between fork and exec.
        pftest::endWithTest(m_proc);
        m_proc.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
        m_proc.waitForStarted(5000);
        QElapsedTimer t;
        t.start();
        // Being started says nothing about the mounts or the port, so this polls until the server
        // sends its SSH greeting. It gives up after about 10 seconds, or sooner if the process has
        // ended.
        while (t.elapsed() < 10000 && m_proc.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (probe.waitForConnected(300) && probe.waitForReadyRead(2000)
                && probe.readAll().startsWith("SSH-2.0")) {
                m_ready = true;
                break;
            }
            QThread::msleep(100);
        }
        if (!m_ready)
            m_why = QStringLiteral("sshd did not start");
    }
    ~Sshd()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000))
            m_proc.kill();
        m_proc.waitForFinished(3000);
        killConnections();
    }
    bool ready() const { return m_ready; }
    QString why() const { return m_why; }
    int port() const { return m_port; }
    // The user's home on the server: the test's folder for files.
    QString home() const { return m_home; }
    QString dir() const { return m_dir.path(); }
    // A file in the home, owned by the test user.
    QString put(const QString &name, const QByteArray &bytes) const
    {
        const QString p = m_home + QLatin1Char('/') + name;
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        // The test runs as root, so without this the file would belong to root and the test user
        // could not write to it.
        [[maybe_unused]] int rc = ::chown(QFile::encodeName(p).constData(), kUid, kUid);
        return p;
    }
    // The host key line for a known-hosts file.
    QByteArray knownHostsLine() const
    {
        QFile pub(m_dir.path() + QStringLiteral("/hostkey.pub"));
        pub.open(QIODevice::ReadOnly);
        const QList<QByteArray> parts = pub.readAll().trimmed().split(' ');
        return "[127.0.0.1]:" + QByteArray::number(m_port) + ' ' + parts.value(0) + ' ' + parts.value(1) + '\n';
    }
    // Ends every connection's server process (sshd's children), as if the
    // server went away mid-session; the listener stays.
    void killConnections()
    {
        const qint64 root = m_proc.processId();
        if (root <= 0)
            return;
        QDir proc(QStringLiteral("/proc"));
        for (const QString &entry : proc.entryList(QDir::Dirs)) {
            bool ok = false;
            const int pid = entry.toInt(&ok);
            // Only numeric names in /proc are processes.
            if (!ok)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // A process may end between the listing and this open; it is then skipped.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray s = stat.readAll();
            // The program name stands in parentheses and may itself hold spaces or ")", so fields
            // are counted from after the last one. "77 (sshd) S 50 ..." becomes "S 50 ...", where
            // field 1 is the parent's id, 50.
            const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
            if (f.value(1).toLongLong() == root)
                ::kill(pid, SIGKILL);
        }
    }

private:
    // Declared before m_proc and so destroyed after it: the folder outlasts the process that uses
    // it.
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/pf-sshd-XXXXXX")};
    QString m_home;
    QProcess m_proc;
    int m_port = 0;
    bool m_ready = false;
    // The reason given for every early return that sets none of its own. It is not cleared on
    // success, so it means something only while ready() is false.
    QString m_why = QStringLiteral("sshd could not be prepared");
};

} // namespace sshtest
