/*
 * Makes an empty file or a new folder from a typed name. The name is checked first, then looked
 * up, then made by a call that itself refuses an existing entry. The lookup only gives an early
 * answer: the exclusive open or mkdir decides, so an item that appears in between still ends as
 * Exists.
 */
#include "createitem.h"

#include "multirename.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf::CreateItem {

QString join(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QByteArray join(const QByteArray &folder, const QString &name)
{
    // Only the typed name is encoded; the folder's bytes pass through untouched, so a folder whose
    // name is not valid text is still reached.
    const QByteArray bytes = QFile::encodeName(name);
    return folder.endsWith('/') ? folder + bytes : folder + '/' + bytes;
}

namespace {
bool exists(const QByteArray &path)
{
    struct stat st;
    // Following links, as the dialog asks; a dangling link is caught by
    // the exclusive create itself.
    return ::stat(path.constData(), &st) == 0;
}
} // namespace

Outcome createFile(const QByteArray &folder, const QString &name)
{
    if (!MultiRename::isAcceptableName(name))
        return Outcome::BadName;
    const QByteArray path = join(folder, name);
    if (exists(path))
        return Outcome::Exists;
    // The process's umask narrows 0666 to the usual permissions of a new file.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? Outcome::Exists : Outcome::Failed;
    ::close(fd); // nothing was written that its close could lose
    return Outcome::Created;
}

Outcome createFolder(const QByteArray &folder, const QString &name)
{
    if (!MultiRename::isAcceptableName(name))
        return Outcome::BadName;
    const QByteArray path = join(folder, name);
    if (exists(path))
        return Outcome::Exists;
    if (::mkdir(path.constData(), 0777) != 0)
        return errno == EEXIST ? Outcome::Exists : Outcome::Failed;
    return Outcome::Created;
}

} // namespace pf::CreateItem
