/*
 * Lists, installs and removes plug-ins, which are the .bundle and .script entries of the plug-in
 * folders. install() has copyTree() build a complete copy in a hidden folder beside the
 * destination and then renames it into place, so a failed copy leaves the installed bundle as it
 * was. remove() goes the other way for a folder: it renames the bundle to a hidden name and then
 * deletes it. The hidden names end in random letters, so listPlugins() passes over a leftover.
 */
#include "pluginbundles.h"

#include "services/keys.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/posix.h"
#include "panels/textpaths.h"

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

fs::path toPath(const QByteArray &p)
{
    return fs::path(p.toStdString());
}

// A path in a message.
QString shownPath(const fs::path &p)
{
    return fileNames::displayText(QByteArray::fromStdString(p.native()));
}

Error fsError(const std::error_code &ec, const QString &what)
{
    // An error code of 0 becomes EIO, so a failure is not reported with the number for success.
    return errnoError(ec.value() ? ec.value() : EIO, what);
}

// Copies what `from` holds into the folder `to`, which exists.
Result<void> copyContents(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec)
        return fsError(ec, QStringLiteral("Cannot read %1").arg(shownPath(from)));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return fsError(ec, QStringLiteral("Cannot read %1").arg(shownPath(from)));
        const fs::path src = it->path();
        const fs::path dst = to / src.filename();
        // Looks at the entry itself, not at what a link points to: a link is copied as a link, and
        // one that leads back to a parent folder cannot make the recursion endless.
        const fs::file_status st = fs::symlink_status(src, ec);
        if (ec)
            return fsError(ec, QStringLiteral("Cannot read %1").arg(shownPath(src)));
        switch (st.type()) {
        case fs::file_type::symlink:
            fs::copy_symlink(src, dst, ec);
            break;
        case fs::file_type::regular:
            // Contents and permission bits; never replaces anything.
            fs::copy_file(src, dst, fs::copy_options::none, ec);
            break;
        case fs::file_type::directory: {
            // create_directory() answers false with no error when the folder is there already.
            // That is turned into an error, so two trees are not merged.
            if (!fs::create_directory(dst, ec) && !ec)
                ec = std::make_error_code(std::errc::file_exists);
            if (ec)
                break;
            if (auto sub = copyContents(src, dst); !sub)
                return sub;
            // The mode is set after the contents are in: a folder with mode 0555 would refuse the
            // new entries if it had its mode from the start.
            fs::permissions(dst, st.permissions(), ec);
            break;
        }
        default:
            // Pipes, sockets and devices end up here and fail the whole copy.
            return makeError(ENOTSUP, QStringLiteral("Cannot copy %1: it is not a file, folder or link").arg(shownPath(src)));
        }
        if (ec)
            return fsError(ec, QStringLiteral("Cannot copy %1").arg(shownPath(src)));
    }
    return success();
}

void removeQuietly(const fs::path &p)
{
    // Clean-up is best effort: a failure is logged and the caller's own result stands.
    std::error_code ec;
    fs::remove_all(p, ec);
    if (ec)
        qCWarning(lcPluginBundles) << "could not remove" << shownPath(p) << QString::fromStdString(ec.message());
}

// An empty, uniquely named hidden folder beside `name` in `dir`.
Result<QByteArray> makeScratchFolder(const QByteArray &dir, const QByteArray &name, const char *purpose)
{
    // For "Foo.bundle" in "/p" this gives "/p/.Foo.bundle.installing-XXXXXX", and mkdtemp() writes
    // the unique letters over the X's in place. Being in the same folder as the bundle lets a
    // plain rename() move things between the two.
    QByteArray templ = dir + "/." + name + '.' + purpose + "-XXXXXX";
    if (!::mkdtemp(templ.data()))
        return errnoError(errno, QStringLiteral("Cannot create a folder in %1").arg(fileNames::displayText(dir)));
    return templ;
}

} // namespace

QList<QVariantMap> listPlugins(const QStringList &directories)
{
    QList<QVariantMap> records;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers, so "Tool 2" comes before "Tool 10".
    collator.setNumericMode(true);
    for (const QString &dirText : directories) {
        const QByteArray dir = QFile::encodeName(dirText); // a plug-ins folder the program names
        auto listing = posix::listDirectory(dir);
        if (!listing)
            continue;
        QList<QByteArray> names;
        for (const posix::DirEntry &e : *listing) {
            if (e.name.endsWith(".bundle") || e.name.endsWith(".script"))
                names << e.name;
        }
        // Sorting happens within one folder, so the records keep the order of the directories
        // passed in.
        std::sort(names.begin(), names.end(), [&](const QByteArray &a, const QByteArray &b) {
            return collator.compare(fileNames::displayText(a), fileNames::displayText(b)) < 0;
        });
        for (const QByteArray &name : names) {
            const QByteArray path = paths::join(dir, name);
            // A bundle whose path is not exact text is still listed, but as invalid. The name
            // drops only the last suffix: "Foo.1.bundle" shows as "Foo.1".
            const bool text = !textPaths::exactText(path).isNull();
            records.append({{appkeys::PINPath, path},
                            {appkeys::PINName, fileNames::displayText(name.left(name.lastIndexOf('.')))},
                            {appkeys::BoolStatus, text},
                            {appkeys::PINStatus, text ? QObject::tr("Active") : QObject::tr("Invalid plug-in")}});
        }
    }
    return records;
}

Result<void> copyTree(const QByteArray &from, const QByteArray &to)
{
    const fs::path src = toPath(from);
    const fs::path dst = toPath(to);
    std::error_code ec;
    // Follows links, unlike the walk below it: a source that is itself a link to a folder is
    // copied as a real folder.
    const fs::file_status st = fs::status(src, ec);
    if (ec || st.type() != fs::file_type::directory)
        return ec ? fsError(ec, QStringLiteral("Cannot read %1").arg(fileNames::displayText(from)))
                  : makeError(ENOTDIR, QStringLiteral("%1 is not a folder").arg(fileNames::displayText(from)));
    // The destination must not exist yet. Since this call creates it, the clean-up further down
    // deletes nothing that was there before.
    if (!fs::create_directory(dst, ec)) {
        return ec ? fsError(ec, QStringLiteral("Cannot create %1").arg(fileNames::displayText(to)))
                  : makeError(EEXIST, QStringLiteral("%1 exists already").arg(fileNames::displayText(to)));
    }
    auto copied = copyContents(src, dst);
    if (copied)
        fs::permissions(dst, st.permissions(), ec);
    // With the contents copied, ec holds the result of setting the top folder's mode; either
    // failure takes the partial copy away.
    if (!copied || ec) {
        removeQuietly(dst);
        return copied ? fsError(ec, QStringLiteral("Cannot copy %1").arg(fileNames::displayText(from))) : copied;
    }
    return success();
}

QByteArray destinationFor(const QByteArray &source, const QString &installDirectory)
{
    return paths::join(QFile::encodeName(installDirectory), paths::lastComponent(source));
}

// The source must be a folder or a link to one, since copyTree() refuses anything else. Answers
// the path the bundle is installed under.
Result<QByteArray> install(const QByteArray &source, const QString &installDirectoryText, bool replace)
{
    const QByteArray installDirectory = QFile::encodeName(installDirectoryText); // the program's own folder
    const QByteArray dest = destinationFor(source, installDirectoryText);
    const QByteArray nameBytes = paths::lastComponent(source);
    const QString name = fileNames::displayText(nameBytes);
    // The host loads bundles by their names as text: one whose name is not
    // text would never load (and its decoded name names a look-alike).
    if (textPaths::exactText(nameBytes).isNull())
        return makeError(EILSEQ, QStringLiteral("The name of %1 is not text, so it cannot be loaded; rename it first").arg(name));
    if (!QDir().mkpath(installDirectoryText))
        return makeError(EACCES, QStringLiteral("Cannot create %1").arg(installDirectoryText));
    struct stat existing {};
    // lstat() also finds a dangling link under that name, which counts as installed.
    const bool exists = ::lstat(dest.constData(), &existing) == 0;
    if (exists && !replace)
        return makeError(EEXIST, QStringLiteral("%1 is installed already").arg(name));

    auto scratch = makeScratchFolder(installDirectory, nameBytes, "installing");
    if (!scratch)
        return scratch.error();
    // The scratch folder only reserves a unique name: the copy makes it anew.
    const QByteArray temp = *scratch;
    ::rmdir(temp.constData());
    // No clean-up is needed here, as copyTree() removes what it made when it fails.
    if (auto copied = copyTree(source, temp); !copied)
        return copied.error();

    const QByteArray &tempBytes = temp;
    const QByteArray &destBytes = dest;
    if (!exists) {
        // The name may have been taken since the lstat() above, so the move must not replace
        // anything.
        if (auto moved = posix::renameNoReplace(tempBytes, destBytes); !moved) {
            removeQuietly(toPath(temp));
            return moved.error();
        }
        return dest;
    }
    // The complete copy and the installed bundle change places in one step;
    // the old bundle then sits under the temporary name.
    if (::renameat2(AT_FDCWD, tempBytes.constData(), AT_FDCWD, destBytes.constData(), RENAME_EXCHANGE) != 0) {
        // Saved first, because the clean-up calls may change errno.
        const int err = errno;
        // EINVAL means the file system does not know the exchange flag and ENOSYS that the kernel
        // lacks the call. Any other error, such as EACCES, would hit the plain renames too, so it
        // ends the install.
        if (err != EINVAL && err != ENOSYS) {
            removeQuietly(toPath(temp));
            return errnoError(err, QStringLiteral("Cannot replace %1").arg(name));
        }
        // No exchange on this file system: move the old bundle aside, put the
        // new one in, and bring the old one back if that fails.
        auto aside = makeScratchFolder(installDirectory, nameBytes, "replaced");
        if (!aside) {
            removeQuietly(toPath(temp));
            return aside.error();
        }
        const QByteArray asideBytes = *aside;
        // rename() lets a folder take the place of an empty one, so the scratch folder can stay
        // until the old bundle lands on it.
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
    // After the exchange the temporary name holds the old bundle, so this deletes the previous
    // version. If that fails it is only logged: the new bundle is already in place.
    removeQuietly(toPath(temp));
    return dest;
}

Result<void> remove(const QByteArray &bundlePath)
{
    const QByteArray name = paths::lastComponent(bundlePath);
    const QString shown = fileNames::displayText(name);
    struct stat st {};
    if (::lstat(bundlePath.constData(), &st) != 0)
        return errnoError(errno, QStringLiteral("Cannot remove %1").arg(shown));
    // lstat() does not follow links, so a link to a folder is not a folder here: the link goes and
    // its target stays.
    if (!S_ISDIR(st.st_mode)) {
        // A script plug-in or a link: one unlink takes it away.
        if (::unlink(bundlePath.constData()) != 0)
            return errnoError(errno, QStringLiteral("Cannot remove %1").arg(shown));
        return success();
    }
    // Made in the bundle's own parent folder, so the rename below stays within one folder.
    auto scratch = makeScratchFolder(paths::parent(bundlePath), name, "removing");
    if (!scratch)
        return scratch.error();
    // Renaming onto the empty scratch folder replaces it: the bundle leaves
    // the list at once, even when deleting its contents fails later.
    if (::rename(bundlePath.constData(), scratch->constData()) != 0) {
        const int err = errno;
        ::rmdir(scratch->constData());
        return errnoError(err, QStringLiteral("Cannot remove %1").arg(shown));
    }
    // The bundle is already gone from its name, so a failed deletion still counts as removed and
    // leaves a hidden folder behind.
    removeQuietly(toPath(*scratch));
    return success();
}

} // namespace pf::PluginBundles
