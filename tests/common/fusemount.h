#pragma once
// A real FUSE file system mounted for one test: a FAT image through
// fusefat, or a folder through bindfs. Tests that need one skip when this
// machine has no /dev/fuse (a container without it) or lacks the program
// (scripts/deps installs them).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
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
    // Runs program with args; it mounts at where and goes to the background.
    FuseMount(const QString &where, const QString &program, const QStringList &args) : m_where(where)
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
        QDir().mkpath(where);
        struct stat before;
        if (::stat(QFile::encodeName(where).constData(), &before) != 0) {
            m_error = QStringLiteral("cannot make ") + where;
            return;
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(exe, args);
        if (!p.waitForFinished(15000) || p.exitCode() != 0) {
            m_error = program + QStringLiteral(" did not mount: ") + QString::fromLocal8Bit(p.readAll());
            p.kill();
            p.waitForFinished(2000);
            return;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            struct stat now;
            if (::stat(QFile::encodeName(where).constData(), &now) == 0 && now.st_dev != before.st_dev) {
                m_mounted = true;
                return;
            }
            QThread::msleep(20);
        }
        m_error = program + QStringLiteral(" did not mount in time");
    }
    ~FuseMount()
    {
        if (!m_mounted)
            return;
        // Lazily, so that a test that failed with a file still open cannot
        // keep the mount (and its daemon) after the run.
        QProcess::execute(m_unmounter, {QStringLiteral("-u"), QStringLiteral("-z"), m_where});
    }
    FuseMount(const FuseMount &) = delete;
    FuseMount &operator=(const FuseMount &) = delete;

    bool ok() const { return m_mounted; }
    QString error() const { return m_error; }

    // A FAT file system of mib MiB in a new image file at image, mounted
    // writable at where.
    static std::unique_ptr<FuseMount> fat(const QString &image, const QString &where, int mib = 32)
    {
        QFile f(image);
        const QString mkfs = findProgram(QStringLiteral("mkfs.fat"));
        if (mkfs.isEmpty() || !f.open(QIODevice::WriteOnly) || !f.resize(qint64(mib) << 20))
            return failed(QStringLiteral("mkfs.fat is missing or the image cannot be made"));
        f.close();
        // No volume label: fusefat lists one as a file.
        if (QProcess::execute(mkfs, {image}) != 0)
            return failed(QStringLiteral("mkfs.fat failed"));
        return std::make_unique<FuseMount>(where, QStringLiteral("fusefat"),
                                           QStringList{QStringLiteral("-o"), QStringLiteral("rw+"), image, where});
    }

    // The folder from shown again at where, as a FUSE file system.
    static std::unique_ptr<FuseMount> bind(const QString &from, const QString &where)
    {
        return std::make_unique<FuseMount>(where, QStringLiteral("bindfs"), QStringList{from, where});
    }

private:
    FuseMount() = default;
    static std::unique_ptr<FuseMount> failed(const QString &why)
    {
        std::unique_ptr<FuseMount> m(new FuseMount);
        m->m_error = why;
        return m;
    }

    QString m_where, m_unmounter, m_error;
    bool m_mounted = false;
};

} // namespace fusetest

#define FUSETEST_REQUIRE(m)                                                                         \
    if (!(m) || !(m)->ok())                                                                         \
        QSKIP(qPrintable((m) ? (m)->error() : QStringLiteral("no mount")));
