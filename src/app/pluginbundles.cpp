#include "pluginbundles.h"

#include "services/keys.h"

#include "base/posix.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPluginBundles, "pf.app.plugins")

namespace fs = std::filesystem;

namespace pf::PluginBundles {

namespace {

fs::path toPath(const QString &p)
{
    return fs::path(QFile::encodeName(p).toStdString());
}

QString fromPath(const fs::path &p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

Error fsError(const std::error_code &ec, const QString &what)
{
    return errnoError(ec.value() ? ec.value() : EIO, what);
}

// Copies what `from` holds into the folder `to`, which exists.
Result<void> copyContents(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec)
        return fsError(ec, QStringLiteral("Cannot read %1").arg(fromPath(from)));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return fsError(ec, QStringLiteral("Cannot read %1").arg(fromPath(from)));
        const fs::path src = it->path();
        const fs::path dst = to / src.filename();
        const fs::file_status st = fs::symlink_status(src, ec);
        if (ec)
            return fsError(ec, QStringLiteral("Cannot read %1").arg(fromPath(src)));
        switch (st.type()) {
        case fs::file_type::symlink:
            fs::copy_symlink(src, dst, ec);
            break;
        case fs::file_type::regular:
            // Contents and permission bits; never replaces anything.
            fs::copy_file(src, dst, fs::copy_options::none, ec);
            break;
        case fs::file_type::directory: {
            if (!fs::create_directory(dst, ec) && !ec)
                ec = std::make_error_code(std::errc::file_exists);
            if (ec)
                break;
            if (auto sub = copyContents(src, dst); !sub)
                return sub;
            fs::permissions(dst, st.permissions(), ec);
            break;
        }
        default:
            return makeError(ENOTSUP, QStringLiteral("Cannot copy %1: it is not a file, folder or link").arg(fromPath(src)));
        }
        if (ec)
            return fsError(ec, QStringLiteral("Cannot copy %1").arg(fromPath(src)));
    }
    return success();
}

void removeQuietly(const fs::path &p)
{
    std::error_code ec;
    fs::remove_all(p, ec);
    if (ec)
        qCWarning(lcPluginBundles) << "could not remove" << fromPath(p) << QString::fromStdString(ec.message());
}

// An empty, uniquely named hidden folder beside `name` in `dir`.
Result<QString> makeScratchFolder(const QString &dir, const QString &name, const char *purpose)
{
    QByteArray templ = QFile::encodeName(dir + QStringLiteral("/.") + name) + '.' + purpose + "-XXXXXX";
    if (!::mkdtemp(templ.data()))
        return errnoError(errno, QStringLiteral("Cannot create a folder in %1").arg(dir));
    return QFile::decodeName(templ);
}

} // namespace

QList<QVariantMap> listPlugins(const QStringList &directories)
{
    QList<QVariantMap> records;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    for (const QString &dir : directories) {
        auto listing = posix::listDirectory(QFile::encodeName(dir));
        if (!listing)
            continue;
        QStringList names;
        for (const posix::DirEntry &e : *listing) {
            const QString name = QFile::decodeName(e.name);
            const QString suffix = QFileInfo(name).suffix();
            if (suffix == QLatin1String("bundle") || suffix == QLatin1String("script"))
                names << name;
        }
        std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
        for (const QString &name : names) {
            records.append({{appkeys::PINPath, dir + QLatin1Char('/') + name},
                            {appkeys::PINName, QFileInfo(name).completeBaseName()},
                            {appkeys::BoolStatus, true},
                            {appkeys::PINStatus, QObject::tr("Active")}});
        }
    }
    return records;
}

Result<void> copyTree(const QString &from, const QString &to)
{
    const fs::path src = toPath(from);
    const fs::path dst = toPath(to);
    std::error_code ec;
    const fs::file_status st = fs::status(src, ec);
    if (ec || st.type() != fs::file_type::directory)
        return ec ? fsError(ec, QStringLiteral("Cannot read %1").arg(from))
                  : makeError(ENOTDIR, QStringLiteral("%1 is not a folder").arg(from));
    if (!fs::create_directory(dst, ec)) {
        return ec ? fsError(ec, QStringLiteral("Cannot create %1").arg(to))
                  : makeError(EEXIST, QStringLiteral("%1 exists already").arg(to));
    }
    auto copied = copyContents(src, dst);
    if (copied)
        fs::permissions(dst, st.permissions(), ec);
    if (!copied || ec) {
        removeQuietly(dst);
        return copied ? fsError(ec, QStringLiteral("Cannot copy %1").arg(from)) : copied;
    }
    return success();
}

QString destinationFor(const QString &source, const QString &installDirectory)
{
    return installDirectory + QLatin1Char('/') + QFileInfo(source).fileName();
}

Result<QString> install(const QString &source, const QString &installDirectory, bool replace)
{
    const QString dest = destinationFor(source, installDirectory);
    const QString name = QFileInfo(source).fileName();
    if (!QDir().mkpath(installDirectory))
        return makeError(EACCES, QStringLiteral("Cannot create %1").arg(installDirectory));
    struct stat existing {};
    const bool exists = ::lstat(QFile::encodeName(dest).constData(), &existing) == 0;
    if (exists && !replace)
        return makeError(EEXIST, QStringLiteral("%1 is installed already").arg(name));

    auto scratch = makeScratchFolder(installDirectory, name, "installing");
    if (!scratch)
        return scratch.error();
    // The scratch folder only reserves a unique name: the copy makes it anew.
    const QString temp = *scratch;
    ::rmdir(QFile::encodeName(temp).constData());
    if (auto copied = copyTree(source, temp); !copied)
        return copied.error();

    const QByteArray tempBytes = QFile::encodeName(temp);
    const QByteArray destBytes = QFile::encodeName(dest);
    if (!exists) {
        if (auto moved = posix::renameNoReplace(tempBytes, destBytes); !moved) {
            removeQuietly(toPath(temp));
            return moved.error();
        }
        return dest;
    }
    // The complete copy and the installed bundle change places in one step;
    // the old bundle then sits under the temporary name.
    if (::renameat2(AT_FDCWD, tempBytes.constData(), AT_FDCWD, destBytes.constData(), RENAME_EXCHANGE) != 0) {
        const int err = errno;
        if (err != EINVAL && err != ENOSYS) {
            removeQuietly(toPath(temp));
            return errnoError(err, QStringLiteral("Cannot replace %1").arg(name));
        }
        // No exchange on this file system: move the old bundle aside, put the
        // new one in, and bring the old one back if that fails.
        auto aside = makeScratchFolder(installDirectory, name, "replaced");
        if (!aside) {
            removeQuietly(toPath(temp));
            return aside.error();
        }
        const QByteArray asideBytes = QFile::encodeName(*aside);
        if (::rename(destBytes.constData(), asideBytes.constData()) != 0) {
            const int e = errno;
            removeQuietly(toPath(temp));
            ::rmdir(asideBytes.constData());
            return errnoError(e, QStringLiteral("Cannot replace %1").arg(name));
        }
        if (::rename(tempBytes.constData(), destBytes.constData()) != 0) {
            const int e = errno;
            ::rename(asideBytes.constData(), destBytes.constData());
            removeQuietly(toPath(temp));
            return errnoError(e, QStringLiteral("Cannot replace %1").arg(name));
        }
        removeQuietly(toPath(*aside));
        return dest;
    }
    removeQuietly(toPath(temp));
    return dest;
}

Result<void> remove(const QString &bundlePath)
{
    const QFileInfo fi(bundlePath);
    struct stat st {};
    if (::lstat(QFile::encodeName(bundlePath).constData(), &st) != 0)
        return errnoError(errno, QStringLiteral("Cannot remove %1").arg(fi.fileName()));
    if (!S_ISDIR(st.st_mode)) {
        // A script plug-in or a link: one unlink takes it away.
        if (::unlink(QFile::encodeName(bundlePath).constData()) != 0)
            return errnoError(errno, QStringLiteral("Cannot remove %1").arg(fi.fileName()));
        return success();
    }
    auto scratch = makeScratchFolder(fi.path(), fi.fileName(), "removing");
    if (!scratch)
        return scratch.error();
    // Renaming onto the empty scratch folder replaces it: the bundle leaves
    // the list at once, even when deleting its contents fails later.
    if (::rename(QFile::encodeName(bundlePath).constData(), QFile::encodeName(*scratch).constData()) != 0) {
        const int err = errno;
        ::rmdir(QFile::encodeName(*scratch).constData());
        return errnoError(err, QStringLiteral("Cannot remove %1").arg(fi.fileName()));
    }
    removeQuietly(toPath(*scratch));
    return success();
}

} // namespace pf::PluginBundles
