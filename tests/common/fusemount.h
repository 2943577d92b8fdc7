#pragma once
// A real FUSE file system mounted for one test: a FAT image through
// fusefat, an exFAT image through exfat-fuse, a folder through bindfs, or
// a folder of a loopback sshd through sshfs. Tests that need one skip when
// this machine has no /dev/fuse (a container without it) or lacks the
// program (scripts/deps installs them).
#include "sshpeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fusetest {

inline QString findProgram(const QString &name)
{
    QString p = QStandardPaths::findExecutable(name);
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return p;
}

class FuseMount {
public:
    // Runs program with args (input on its standard input); it mounts at
    // where and goes to the background.
    FuseMount(const QString &where, const QString &program, const QStringList &args,
              const QByteArray &input = QByteArray())
        : m_where(where)
    {
        start(QFile::encodeName(where), program, args, input);
    }
    // The same with where given as its exact bytes (a name that is not
    // UTF-8), passed to program as its last argument.
    FuseMount(const QByteArray &where, const QString &program, const QStringList &args)
        : m_rawWhere(where)
    {
        start(where, program, args, QByteArray());
    }
    ~FuseMount()
    {
        // Lazily, so that a test that failed with a file still open cannot
        // keep the mount (and its daemon) after the run.
        if (m_mounted && m_rawWhere.isEmpty())
            QProcess::execute(m_unmounter, {QStringLiteral("-u"), QStringLiteral("-z"), m_where});
        else if (m_mounted) {
            QProcess p;
            p.setWorkingDirectory(QStringLiteral("/"));
            p.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" -u -z \"$(printf %b \"$1\")\""),
                                             m_unmounter, escaped(m_rawWhere)});
            p.waitForFinished(15000);
        }
        // Detached now, or (still busy) as soon as the driver lets go.
        if (!m_loop.isEmpty())
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
    }
    FuseMount(const FuseMount &) = delete;
    FuseMount &operator=(const FuseMount &) = delete;

    bool ok() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    // Mounts at where (its bytes); ok() says whether it did.
    void start(const QByteArray &where, const QString &program, const QStringList &args, const QByteArray &input)
    {
        const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            m_error = QStringLiteral("no FUSE here (/dev/fuse: %1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        ::close(fd);
        const QString exe = findProgram(program);
        m_unmounter = findProgram(QStringLiteral("fusermount3"));
        if (m_unmounter.isEmpty())
            m_unmounter = findProgram(QStringLiteral("fusermount"));
        if (exe.isEmpty() || m_unmounter.isEmpty()) {
            m_error = program + QStringLiteral(" or fusermount is missing (scripts/deps installs them)");
            return;
        }
        if (m_rawWhere.isEmpty())
            QDir().mkpath(m_where);
        else
            ::mkdir(where.constData(), 0755);
        struct stat before;
        if (::stat(where.constData(), &before) != 0) {
            m_error = QStringLiteral("cannot make ") + QString::fromUtf8(where);
            return;
        }
        // Its output goes to a file, not a pipe: what it leaves running
        // (sshfs's ssh) must not die writing to a pipe nobody reads.
        QTemporaryFile log;
        log.open();
        QProcess p;
        p.setStandardOutputFile(log.fileName());
        p.setStandardErrorFile(log.fileName(), QIODevice::Append);
        // Not the test's current folder: a panel may have left it a folder
        // that is gone.
        p.setWorkingDirectory(QStringLiteral("/"));
        if (m_rawWhere.isEmpty())
            p.start(exe, args);
        else // the shell makes the bytes that no argument text can carry
            p.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), QStringLiteral("w=$(printf %b \"$1\"); shift; exec \"$@\" \"$w\""),
                                                        QStringLiteral("bash"), escaped(where), exe} + args);
        if (!input.isEmpty()) {
            p.write(input);
            p.waitForBytesWritten(5000);
        }
        p.closeWriteChannel();
        if (!p.waitForFinished(15000) || p.exitCode() != 0) {
            m_error = program + QStringLiteral(" did not mount: ") + QString::fromLocal8Bit(log.readAll());
            p.kill();
            p.waitForFinished(2000);
            return;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            struct stat now;
            if (::stat(where.constData(), &now) == 0 && now.st_dev != before.st_dev) {
                m_mounted = true;
                return;
            }
            QThread::msleep(20);
        }
        m_error = program + QStringLiteral(" did not mount in time");
    }

public:
    // A FAT file system of mib MiB in a new image file at image, mounted
    // writable at where.
    static std::unique_ptr<FuseMount> fat(const QString &image, const QString &where, int mib = 32)
    {
        // No volume label: fusefat lists one as a file.
        if (const QString why = makeImage(QStringLiteral("mkfs.fat"), image, mib); !why.isEmpty())
            return failed(why);
        return std::make_unique<FuseMount>(where, QStringLiteral("fusefat"),
                                           QStringList{QStringLiteral("-o"), QStringLiteral("rw+"), image, where});
    }

    // An exFAT file system of mib MiB in a new image file at image, mounted
    // writable at where.
    static std::unique_ptr<FuseMount> exfat(const QString &image, const QString &where, int mib = 32)
    {
        if (const QString why = makeImage(QStringLiteral("mkfs.exfat"), image, mib); !why.isEmpty())
            return failed(why);
        // As root the driver mounts a block device only: the image goes
        // through a loop device, which it lets go of when it is unmounted.
        QString device = image;
        if (::geteuid() == 0) {
            QProcess loop;
            loop.start(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image});
            if (!loop.waitForFinished(15000) || loop.exitCode() != 0)
                return failed(QStringLiteral("no loop device for the exFAT image: ")
                              + QString::fromLocal8Bit(loop.readAllStandardError()));
            device = QString::fromLocal8Bit(loop.readAllStandardOutput()).trimmed();
        }
        auto m = std::make_unique<FuseMount>(where, QStringLiteral("mount.exfat-fuse"), QStringList{device, where});
        if (device != image)
            m->m_loop = device;
        return m;
    }

    // The home folder of a new loopback sshd (sshpeer.h), mounted at where
    // through sshfs as a desktop mounts a server: its files belong to the
    // server's user, and it keeps no extended attributes.
    static std::unique_ptr<FuseMount> sshfs(const QString &where)
    {
        if (findProgram(QStringLiteral("sshfs")).isEmpty())
            return failed(QStringLiteral("sshfs is missing (scripts/deps installs it)"));
        auto server = std::make_shared<sshtest::Sshd>();
        if (!server->ready())
            return failed(server->why());
        auto m = std::make_unique<FuseMount>(
            where, QStringLiteral("sshfs"),
            QStringList{sshtest::kUser + QStringLiteral("@127.0.0.1:") + server->home(), where,
                        QStringLiteral("-p"), QString::number(server->port()),
                        QStringLiteral("-o"),
                        QStringLiteral("password_stdin,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                                       "PubkeyAuthentication=no,PreferredAuthentications=password,LogLevel=ERROR")},
            sshtest::kPassword.toUtf8() + '\n');
        m->m_peer = std::move(server);
        return m;
    }

    // A loopback sshd whose folders (its user's home among them) lie on a
    // 1 MiB tmpfs made at folder/server, mounted through sshfs at
    // folder/mnt: a server whose disk fills up (fillUp). folder is opened
    // for the server's user to pass; the tmpfs goes with the mount.
    static std::unique_ptr<FuseMount> sshfsOnSmallServer(const QString &folder)
    {
        if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ExeGroup | QFileDevice::ExeOther))
            return failed(QStringLiteral("cannot open the test's folder to the server's user"));
        const QByteArray server = QFile::encodeName(folder + QStringLiteral("/server"));
        if ((::mkdir(server.constData(), 0755) != 0 && errno != EEXIST)
            || ::mount("tmpfs", server.constData(), "tmpfs", 0, "size=1m") != 0)
            return failed(QStringLiteral("no small tmpfs can be mounted here: ")
                          + QString::fromLocal8Bit(std::strerror(errno)));
        std::shared_ptr<void> disk(nullptr, [server](void *) { ::umount2(server.constData(), MNT_DETACH); });
        const QByteArray tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", server);
        auto m = sshfs(folder + QStringLiteral("/mnt"));
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
        m->m_disk = std::move(disk);
        return m;
    }

    // The folder from shown again at where, as a FUSE file system (mounted
    // read-only when asked: every change is refused with EROFS).
    static std::unique_ptr<FuseMount> bind(const QString &from, const QString &where, bool readOnly = false)
    {
        QStringList args{from, where};
        if (readOnly)
            args.prepend(QStringLiteral("-r"));
        return std::make_unique<FuseMount>(where, QStringLiteral("bindfs"), args);
    }
    // The same at a mount point given as its bytes.
    static std::unique_ptr<FuseMount> bindAt(const QString &from, const QByteArray &where)
    {
        return std::make_unique<FuseMount>(where, QStringLiteral("bindfs"), QStringList{from});
    }

private:
    FuseMount() = default;
    // A new image file of mib MiB at image, made into a file system by the
    // program mkfs: what went wrong, or nothing.
    static QString makeImage(const QString &mkfs, const QString &image, int mib)
    {
        const QString program = findProgram(mkfs);
        QFile f(image);
        if (program.isEmpty() || !f.open(QIODevice::WriteOnly) || !f.resize(qint64(mib) << 20))
            return mkfs + QStringLiteral(" is missing or the image cannot be made");
        f.close();
        QProcess mk;
        mk.setProcessChannelMode(QProcess::MergedChannels);
        mk.start(program, {image});
        if (!mk.waitForFinished(30000) || mk.exitStatus() != QProcess::NormalExit || mk.exitCode() != 0)
            return mkfs + QStringLiteral(" failed: ") + QString::fromLocal8Bit(mk.readAll());
        return {};
    }
    static std::unique_ptr<FuseMount> failed(const QString &why)
    {
        std::unique_ptr<FuseMount> m(new FuseMount);
        m->m_error = why;
        return m;
    }

    // Bytes for printf's %b: every byte that is not a plain letter, digit
    // or "/._-" as \0ooo.
    static QString escaped(const QByteArray &bytes)
    {
        QString out;
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if ((b < 0x80 && std::isalnum(b)) || b == '/' || b == '.' || b == '_' || b == '-')
                out += QLatin1Char(char(b));
            else
                out += QStringLiteral("\\0%1").arg(b, 3, 8, QLatin1Char('0'));
        }
        return out;
    }

    QString m_where, m_unmounter, m_error, m_loop;
    QByteArray m_rawWhere; // set when the mount point was given as bytes
    bool m_mounted = false;
    // What serves the mount (an sshd): it goes after the unmount.
    std::shared_ptr<void> m_disk; // goes after the peer, whose folders lie on it
    std::shared_ptr<void> m_peer;
};

// Writes a new file at path until its file system has not one byte left;
// false when it could not.
inline bool fillUp(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    int err = 0;
    for (qsizetype size = block.size(); size > 0;) {
        if (::write(fd, block.constData(), size_t(size)) >= 0)
            continue;
        err = errno;
        size = err == ENOSPC ? size / 2 : 0;
    }
    ::close(fd);
    return err == ENOSPC;
}

} // namespace fusetest

#define FUSETEST_REQUIRE(m)                                                                         \
    if (!(m) || !(m)->ok())                                                                         \
        QSKIP(qPrintable((m) ? (m)->error() : QStringLiteral("no mount")));
