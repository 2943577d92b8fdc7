/*
 * Works out the path an item gets from a typed name and, for local items, renames it. Both
 * in-place variants leave early when the name is empty, unchanged or cannot be a file name, then
 * join it to the parent folder and call one shared helper, whose error code decides the outcome.
 * The text variant encodes its paths only for the system call, while the byte variant keeps the
 * folder's bytes as they were given. For an item of a mounted file system only the target path is
 * computed.
 */
#include "inlinerename.h"

#include "base/editedname.h"
#include "base/filenames.h"
#include "base/filesystempath.h"
#include "base/paths.h"
#include "base/posix.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

// renameat2 no-replace; on a file system that folds letter case, a new
// spelling of the same item is taken for a taken name, so that one case is
// done with a plain rename (which then cannot replace anything else).
Result<void> renameSafely(const QByteArray &from, const QByteArray &to)
{
    Result<void> r = posix::renameNoReplace(from, to);
    if (!r && r.error().code == EEXIST && posix::isOtherSpellingOfSameEntry(from, to)) {
        if (::rename(from.constData(), to.constData()) == 0)
            return success();
        return errnoError(errno, QStringLiteral("Cannot rename %1").arg(fileNames::displayText(from)));
    }
    return r;
}

Result<void> renameSafely(const QString &from, const QString &to)
{
    return renameSafely(QFile::encodeName(from), QFile::encodeName(to));
}

} // namespace

bool mayRenameInPlace(const QByteArray &rawPath)
{
    struct stat st;
    if (rawPath.isEmpty() || ::lstat(rawPath.constData(), &st) != 0)
        return false;
    // A rename changes the folder's entries and not the item itself, so the write permission asked
    // for is the folder's.
    return ::access(paths::parent(rawPath).constData(), W_OK) == 0;
}

QString fileSystemRenameTarget(const QString &from, const QString &typedName)
{
    if (typedName.isEmpty() || typedName.contains(QLatin1Char('/')))
        return {};
    // The field showed the name's bytes as the list does; the bytes it
    // left whole stay the name's own.
    const QByteArray oldBytes = fileNames::bytesOfEditableText(paths::lastComponent(from));
    const QByteArray newBytes = fileNames::bytesOfEditedText(oldBytes, typedName);
    // Checked again on the converted bytes, since these and not the typed text become the name.
    if (newBytes.isEmpty() || newBytes.contains('/') || newBytes.contains('\0'))
        return {};
    const QString to = paths::join(paths::parent(from), fileNames::fileSystemPath(newBytes));
    return to == from ? QString() : to;
}

QString renamedPath(const QString &oldPath, const QString &newName)
{
    int slash = oldPath.lastIndexOf(QLatin1Char('/'));
    // For "/a/b" the slash is at 2 and the parent is "/a"; for "/a" it is at 0, where left(0)
    // would be empty, so "/" stands in.
    QString parent = slash <= 0 ? QStringLiteral("/") : oldPath.left(slash);
    return parent == QLatin1String("/") ? parent + newName : parent + QLatin1Char('/') + newName;
}

InlineRenameResult renameInPlace(const QString &oldPath, const QString &newName)
{
    InlineRenameResult res;
    if (newName.isEmpty())
        return res;
    if (newName.contains(QLatin1Char('/')) || newName.contains(QChar(0)) || newName == QLatin1String(".")
        || newName == QLatin1String("..")) {
        res.outcome = InlineRenameResult::KeepEditing;
        return res;
    }
    const QString to = renamedPath(oldPath, newName);
    if (to == oldPath)
        return res;
    Result<void> r = renameSafely(oldPath, to);
    if (r) {
        res.outcome = InlineRenameResult::Renamed;
        res.newPath = to;
        res.newRawPath = QFile::encodeName(to);
    } else {
        res.outcome = r.error().code == EEXIST ? InlineRenameResult::ItemExists : InlineRenameResult::Failed;
        res.message = r.error().message;
    }
    return res;
}

InlineRenameResult renameInPlace(const QByteArray &oldPath, const QString &typedName)
{
    InlineRenameResult res;
    const qsizetype slash = oldPath.lastIndexOf('/');
    const QByteArray oldName = oldPath.mid(slash + 1);
    const QByteArray newName = fileNames::bytesOfEditedText(oldName, typedName);
    // Compared as bytes; the result keeps its default outcome, Unchanged.
    if (newName.isEmpty() || newName == oldName)
        return res;
    if (newName.contains('/') || newName.contains('\0') || newName == "." || newName == "..") {
        res.outcome = InlineRenameResult::KeepEditing;
        return res;
    }
    // left(slash + 1) keeps the slash, so "/a/b" renamed to "c" becomes "/a/" + "c".
    const QByteArray to = (slash <= 0 ? QByteArray("/") : oldPath.left(slash + 1)) + newName;
    Result<void> r = renameSafely(oldPath, to);
    if (r) {
        res.outcome = InlineRenameResult::Renamed;
        res.newRawPath = to;
        // Decoding can lose bytes that are not valid text, so newRawPath is the form that names
        // the item exactly.
        res.newPath = QFile::decodeName(to);
    } else {
        res.outcome = r.error().code == EEXIST ? InlineRenameResult::ItemExists : InlineRenameResult::Failed;
        res.message = r.error().message;
    }
    return res;
}

int renamePath(const QString &from, const QString &to, bool checkExist)
{
    Result<void> r = renameSafely(from, to);
    if (r)
        return 0;
    // 255 needs both EEXIST and checkExist; without the flag a taken destination gives -1 like any
    // other failure.
    return (checkExist && r.error().code == EEXIST) ? 255 : -1;
}

} // namespace pf
