#include "privatedir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstring>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {
Result<QString> ensurePrivate(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errnoError(errno, QStringLiteral("Cannot create %1").arg(QString::fromLocal8Bit(path)));
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errnoError(errno, QStringLiteral("Cannot read %1").arg(QString::fromLocal8Bit(path)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return makeError(EPERM, QStringLiteral("%1 is not a private folder of this user").arg(QString::fromLocal8Bit(path)));
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return errnoError(errno, QStringLiteral("Cannot protect %1").arg(QString::fromLocal8Bit(path)));
    return QString::fromLocal8Bit(path);
}
} // namespace

Error errnoError(int err, const QString &what)
{
    return Error{err, what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err))};
}

Result<QString> privateTempDir()
{
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st;
        if (::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            return ensurePrivate(runtime + "/paneflux");
    }
    return ensurePrivate("/tmp/paneflux-" + QByteArray::number(::getuid()));
}

Result<QString> makePrivateSubdir(const QString &prefix)
{
    auto base = privateTempDir();
    if (!base)
        return base.error();
    QByteArray tmpl = QFile::encodeName(base.value() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(tmpl.data()))
        return errnoError(errno, QStringLiteral("Cannot create a temporary folder"));
    return QFile::decodeName(tmpl);
}

} // namespace pf
