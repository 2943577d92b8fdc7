/*
 * Starts real FTP server processes for a test and makes the certificates and byte data they work
 * with. A server object does its start-up in the constructor, which blocks until the child answers
 * or a time limit passes; failure throws nothing and shows as port 0, so a test checks port()
 * before it logs in. The destructor kills the child, so a server can be restarted by destroying
 * and rebuilding its object. Certificates runs openssl through run() in a temporary folder of its
 * own, and its paths can be handed to a server for as long as that object lives.
 */
#pragma once
// Real FTP servers for the tests, each on a free loopback port with a
// throw-away root folder, started by the test and stopped when the object
// goes: pyftpdlib (through ftpserver.py, with scripted behaviours) and
// vsftpd. Certificates come from a test CA that the tests make with the
// openssl program.
#include "peerprocess.h"
#include "pftest.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace ftptest {

inline QString scriptPath()
{
    return pftest::sourceDir() + QStringLiteral("/tests/filesystems/ftp/ftpserver.py");
}

// A server process that prints "PORT <n>" when it listens.
class PyServer {
public:
    explicit PyServer(const QStringList &args)
    {
        // Standard output is parsed for the port line, so only the error channel goes through to
        // the test's own output.
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pftest::endWithTest(m_proc);
        m_proc.start(QStringLiteral("/usr/bin/python3"), QStringList{scriptPath()} + args);
        if (!m_proc.waitForStarted(10000))
            return;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // The line may come in pieces, so output is gathered up to a newline. A failed wait means
        // either that 500 ms passed, and the loop goes on, or that the process has ended, and it
        // gives up.
        while (!out.contains('\n') && t.elapsed() < 15000) {
            if (!m_proc.waitForReadyRead(500) && m_proc.state() != QProcess::Running)
                break;
            out += m_proc.readAllStandardOutput();
        }
        // "PORT 2121\n" gives 2121: five characters are skipped and the newline trimmed. Other
        // output leaves the port at 0.
        if (out.startsWith("PORT "))
            m_port = out.mid(5).trimmed().toInt();
    }
    ~PyServer()
    {
        // A kill also ends a process held by SIGSTOP, which would not act on a polite request.
        // Waiting for the end lets a test start the next server on the same port.
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    int port() const { return m_port; }
    // For holding the server still (SIGSTOP) while a client waits on it.
    qint64 pid() const { return m_proc.processId(); }

private:
    QProcess m_proc;
    int m_port = 0;
};

// Port 0 lets the system pick. The listener closes on return so that a server can bind the number;
// nothing reserves it in between.
inline int freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

inline bool run(const QString &program, const QStringList &args, const QString &dir = QString())
{
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A program that cannot be started also makes the wait fail, so it returns false like a
    // time-out or a non-zero exit.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << p.readAll();
        return false;
    }
    return true;
}

// A test CA, a server certificate for localhost and 127.0.0.1 issued by it,
// one for another host name, two that name their host only in the CN (no
// subjectAltName) and an expired one issued by it, and two self-signed ones.
struct Certificates {
    QTemporaryDir dir;
    bool ok = false;
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    Certificates()
    {
        const QString o = QStringLiteral("openssl");
        // Makes a key and a request, then has the CA sign it. The host names go in through the
        // .ext file because x509 -req does not by default take extensions from the request. An
        // empty san leaves the name in the CN alone.
        auto issue = [&](const char *name, const QString &cn, const QString &san) {
            const QString key = path(name) + QStringLiteral(".key"), csr = path(name) + QStringLiteral(".csr");
            QFile ext(path(name) + QStringLiteral(".ext"));
            ext.open(QIODevice::WriteOnly);
            ext.write((san.isEmpty() ? QByteArray() : "subjectAltName=" + san.toUtf8() + "\n")
                      + "basicConstraints=CA:FALSE\n");
            ext.close();
            return run(o, {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
                           "/CN=" + cn})
                   && run(o, {"x509", "-req", "-in", csr, "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                              "-CAcreateserial", "-days", "2", "-out", path(name) + QStringLiteral(".pem"), "-extfile",
                              ext.fileName()});
        };
        // The CA comes first, since the issued certificates are signed with its files. The chain
        // stops at the first failure, so with ok false later files may not exist.
        ok = run(o, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"), "-out",
                     path("ca.pem"), "-days", "2", "-subj", "/CN=Paneflux Test CA"})
             && issue("localhost", QStringLiteral("localhost"), QStringLiteral("DNS:localhost,IP:127.0.0.1"))
             && issue("other", QStringLiteral("otherhost.example"), QStringLiteral("DNS:otherhost.example"))
             && issue("cnaddress", QStringLiteral("127.0.0.1"), QString())
             && issue("cnhost", QStringLiteral("localhost"), QString())
             && selfSigned("self") && selfSigned("self2") && expired();
    }
    // A self-signed certificate for localhost (each call a new key).
    bool selfSigned(const char *name)
    {
        return run(QStringLiteral("openssl"),
                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path(name) + QStringLiteral(".key"),
                    "-out", path(name) + QStringLiteral(".pem"), "-days", "2", "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    }
    // "expired": issued by the test CA for localhost, valid only on 1 January 2020.
    bool expired()
    {
        // Uses "openssl ca", which takes explicit start and end dates but needs a configuration, a
        // database and a serial file. copy_extensions brings the subjectAltName over from the
        // request.
        QFile conf(path("ca.cnf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write("[ca]\ndefault_ca=d\n[d]\ndatabase=" + QFile::encodeName(path("index.txt")) + "\nnew_certs_dir="
                   + QFile::encodeName(dir.path()) + "\nserial=" + QFile::encodeName(path("serial"))
                   + "\ndefault_md=sha256\npolicy=p\ncopy_extensions=copy\n[p]\ncommonName=supplied\n");
        conf.close();
        // Opening for writing creates the empty database that must exist before the first
        // certificate is issued.
        QFile(path("index.txt")).open(QIODevice::WriteOnly);
        QFile serial(path("serial"));
        serial.open(QIODevice::WriteOnly);
        serial.write("1000\n");
        serial.close();
        const QString o = QStringLiteral("openssl");
        return run(o, {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", path("expired.key"), "-out",
                       path("expired.csr"), "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"})
               && run(o, {"ca", "-batch", "-config", path("ca.cnf"), "-cert", path("ca.pem"), "-keyfile", path("ca.key"),
                          "-in", path("expired.csr"), "-startdate", "20200101000000Z", "-enddate", "20200102000000Z",
                          "-out", path("expired.pem")});
    }
};

// vsftpd with anonymous users writing into root, optionally with TLS
// required everywhere and session reuse demanded on data connections, and
// with more settings (lines of vsftpd.conf) in extra.
class Vsftpd {
public:
    Vsftpd(const QString &root, const QString &cert = QString(), const QString &key = QString(),
           const QByteArray &extra = QByteArray())
    {
        // Chosen beforehand, because the port is given to vsftpd in its configuration and not read
        // back from its output.
        m_port = freePort();
        QFile conf(m_dir.filePath(QStringLiteral("vsftpd.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return;
        QByteArray c;
        // background=NO keeps the server in the process started here, the one the destructor
        // kills.
        c += "listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\n";
        c += "listen_port=" + QByteArray::number(m_port) + "\n";
        c += "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n";
        c += "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\nno_anon_password=YES\n";
        c += "anon_root=" + QFile::encodeName(root) + "\nallow_writeable_chroot=YES\n";
        c += "run_as_launching_user=YES\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n";
        c += "pasv_enable=YES\nport_enable=YES\npasv_address=127.0.0.1\nconnect_from_port_20=NO\n";
        c += "xferlog_enable=NO\nsyslog_enable=NO\nuse_localtime=YES\nhide_ids=NO\n";
        c += "secure_chroot_dir=" + QFile::encodeName(m_dir.path()) + "\n";
        if (!cert.isEmpty()) {
            c += "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n";
            c += "require_ssl_reuse=YES\nssl_ciphers=HIGH\n";
            c += "rsa_cert_file=" + QFile::encodeName(cert) + "\nrsa_private_key_file=" + QFile::encodeName(key) + "\n";
        }
        // Comes last so that it can override a setting above, as "anon_other_write_enable=NO"
        // does.
        c += extra;
        conf.write(c);
        conf.close();
        m_proc.setProcessChannelMode(QProcess::ForwardedChannels);
        pftest::endWithTest(m_proc);
        m_proc.start(QStringLiteral("/usr/sbin/vsftpd"), {conf.fileName()});
        if (!m_proc.waitForStarted(5000))
            return;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            // A connection alone is not enough: the server counts as ready once its greeting
            // starts with 220. A refused connection is tried again after 100 ms, for up to 10
            // seconds, while the process runs.
            if (probe.waitForConnected(500) && probe.waitForReadyRead(2000)) {
                m_ready = probe.readAll().startsWith("220");
                break;
            }
            if (m_proc.state() != QProcess::Running)
                break;
            QThread::msleep(100);
        }
    }
    ~Vsftpd()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    int port() const { return m_ready ? m_port : 0; }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    int m_port = 0;
    bool m_ready = false;
};

inline QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    // The generator would stay at zero forever from a zero state, so the lowest bit is set. Seeds
    // that differ only in that bit, such as 22 and 23, therefore give the same bytes; data meant
    // to differ needs other seeds.
    quint32 x = seed | 1;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

// Replaces existing content, but does not create a missing folder: that returns false.
inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A file that cannot be opened reads as empty, just like an empty one.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace ftptest
