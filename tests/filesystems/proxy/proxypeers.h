#pragma once
// Real proxies for the tests, each on a free loopback port with throw-away
// configuration, started by the test and stopped when the object goes:
// squid (ftp:// URLs through HTTP, with a cache folder of its own), dante
// (SOCKS5 with CONNECT and BIND) and microsocks (SOCKS5, CONNECT only),
// plus scripted misbehaving proxies (proxyfakes.py).
#include "../ftp/ftpservers.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace proxytest {

using ftptest::freePort;

inline bool waitListening(int port, const QProcess &proc, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && proc.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (probe.waitForConnected(300))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// A proxy program run in the foreground with a configuration it is given.
class Peer {
public:
    ~Peer() { stop(); }
    int port() const { return m_ready ? m_port : 0; }
    QString dir() const { return m_dir.path(); }
    void stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(5000))
                m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

protected:
    void start(const QString &program, const QStringList &args)
    {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pftest::endWithTest(m_proc);
        m_proc.setStandardOutputFile(QProcess::nullDevice());
        m_proc.start(program, args);
        m_ready = m_proc.waitForStarted(5000) && waitListening(m_port, m_proc);
    }
    bool write(const QString &name, const QByteArray &text)
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }
    QTemporaryDir m_dir;
    QProcess m_proc;
    int m_port = freePort();
    bool m_ready = false;
};

class Squid : public Peer {
public:
    Squid()
    {
        // squid drops its rights to the "proxy" user: its folder must be
        // open to that user.
        QFile::setPermissions(dir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        const QByteArray d = QFile::encodeName(dir());
        QDir(dir()).mkdir(QStringLiteral("cache"));
        QFile::setPermissions(dir() + QStringLiteral("/cache"), QFile::Permissions(0x7777));
        const QByteArray conf = "http_port 127.0.0.1:" + QByteArray::number(m_port) + "\n"
                                "pid_filename " + d + "/squid.pid\ncache_log " + d + "/cache.log\n"
                                "access_log " + d + "/access.log\ncache_store_log none\ncoredump_dir " + d + "\n"
                                "cache_dir ufs " + d + "/cache 16 4 4\n"
                                "acl lo src 127.0.0.1/32\nhttp_access allow lo\nhttp_access deny all\n"
                                "shutdown_lifetime 0 seconds\npinger_enable off\n";
        if (!write(QStringLiteral("squid.conf"), conf))
            return;
        const QString c = dir() + QStringLiteral("/squid.conf");
        if (!ftptest::run(QStringLiteral("/usr/sbin/squid"), {"-z", "-N", "-f", c}))
            return;
        start(QStringLiteral("/usr/sbin/squid"), {"-N", "-f", c});
    }
    // The requests squid logged (their URLs), as far as written yet.
    QByteArray accessLog() const { return ftptest::readFile(dir() + QStringLiteral("/access.log")); }
};

class Dante : public Peer {
public:
    // socksMethod "username": only logins with a user name and password.
    explicit Dante(const QByteArray &socksMethod = QByteArrayLiteral("none"))
    {
        const QByteArray conf = "logoutput: " + QFile::encodeName(dir()) + "/sockd.log\n"
                                "internal: 127.0.0.1 port = " + QByteArray::number(m_port) + "\n"
                                "external: 127.0.0.1\nsocksmethod: " + socksMethod + "\nclientmethod: none\n"
                                "user.privileged: root\nuser.unprivileged: nobody\n"
                                "client pass {\n from: 127.0.0.1/32 to: 0.0.0.0/0\n}\n"
                                "socks pass {\n from: 127.0.0.1/32 to: 0.0.0.0/0\n command: bind connect bindreply\n}\n"
                                "socks pass {\n from: 0.0.0.0/0 to: 127.0.0.1/32\n command: bindreply\n}\n";
        if (!write(QStringLiteral("sockd.conf"), conf))
            return;
        start(QStringLiteral("/usr/sbin/danted"),
              {"-f", dir() + QStringLiteral("/sockd.conf"), "-N", "1", "-p", dir() + QStringLiteral("/sockd.pid")});
    }
};

class Microsocks : public Peer {
public:
    // With a user and password it offers only username/password logins.
    explicit Microsocks(const QString &user = QString(), const QString &password = QString())
    {
        QStringList args{"-i", "127.0.0.1", "-p", QString::number(m_port)};
        if (!user.isEmpty())
            args << "-u" << user << "-P" << password;
        start(QStringLiteral("/usr/bin/microsocks"), args);
    }
};

// proxyfakes.py: a misbehaving proxy that prints "PORT <n>" and writes
// every request it gets to <dir>/requests.
class Fake {
public:
    explicit Fake(const QStringList &args)
    {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pftest::endWithTest(m_proc);
        m_proc.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{pftest::sourceDir() + QStringLiteral("/tests/filesystems/proxy/proxyfakes.py"),
                                 "--log", m_dir.filePath(QStringLiteral("requests"))} + args);
        if (!m_proc.waitForStarted(10000))
            return;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains('\n') && t.elapsed() < 15000) {
            if (!m_proc.waitForReadyRead(500) && m_proc.state() != QProcess::Running)
                break;
            out += m_proc.readAllStandardOutput();
        }
        if (out.startsWith("PORT "))
            m_port = out.mid(5).trimmed().toInt();
    }
    ~Fake()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    int port() const { return m_port; }
    QByteArray requests() const { return ftptest::readFile(m_dir.filePath(QStringLiteral("requests"))); }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    int m_port = 0;
};

} // namespace proxytest
