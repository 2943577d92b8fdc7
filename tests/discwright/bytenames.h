#pragma once
// Test helpers for files named by bytes that are not UTF-8: Qt's own
// folder helpers decode names and would miss them.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

namespace dwtest {

// A temporary folder removed by its bytes.
class RawTempDir {
public:
    RawTempDir() { m_dir.setAutoRemove(false); }
    ~RawTempDir() { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), m_dir.path()}); }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// A file of `size` bytes of `fill`; false when it cannot be written.
inline bool writeBytes(const QByteArray &path, qint64 size, char fill = 'x')
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(int(qBound(qint64(1), size, qint64(65536))), fill);
    bool ok = true;
    for (qint64 left = size; ok && left > 0; left -= block.size())
        ok = ::write(fd, block.constData(), size_t(qMin<qint64>(left, block.size()))) > 0;
    ::close(fd);
    return ok;
}

inline QByteArray readRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    QByteArray all;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        all.append(buf, int(n));
    ::close(fd);
    return all;
}

// The names in a folder, sorted by their bytes.
inline QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *d = ::opendir(folder.constData())) {
        while (const dirent *e = ::readdir(d))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Extracts an image with bsdtar into `into`; true when bsdtar succeeded.
inline bool extract(const QString &image, const QString &into)
{
    QProcess x;
    x.setWorkingDirectory(into);
    x.start(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), image});
    return x.waitForFinished(60000) && x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
}

} // namespace dwtest
