/*
 * Builds the sentences the operation windows show and turns byte counts into the lines of a
 * running operation. The text builders keep no state: a caller passes in the errno value it saw,
 * and the builder picks a fixed sentence or appends the system's text. descrForPath and noRoomText
 * also ask the file system, so their answers depend on the moment of the call.
 * ProgressTick::compute works only from its own fields.
 */
#include "operationtexts.h"

#include <cstring>

#include "asidefolder.h"

#include "base/filenames.h"
#include "base/instancerecords.h"
#include "base/paths.h"
#include "base/places.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace pf {

namespace OperationTexts {

QString displayPath(const QString &path)
{
    // An ordinary path: a volume's name in front of it ("vm/tmp/") reads
    // as a relative path here.
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

QString dateDescription(qint64 secs)
{
    // The local time, as the user reads clocks; no raw zone offset.
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString descrForPath(const QByteArray &path)
{
    QString out = QLatin1Char('"') + paths::lastComponent(fileNames::displayText(path)) + QLatin1Char('"');
    struct stat st;
    // A failed lstat, for instance because the item has gone, is no error here: the line is then
    // the quoted name alone.
    if (::lstat(path.constData(), &st) != 0)
        return out;
    if (!S_ISDIR(st.st_mode))
        out += QStringLiteral(", ") + sizeText(qint64(st.st_size));
    out += QStringLiteral(", ") + dateDescription(qint64(st.st_mtim.tv_sec));
    return out;
}

// The items sentence needs every condition: with f_files 1000000, f_favail 0 and f_bavail 5000, an
// ENOSPC means the inodes ran out. EDQUOT, or a failed statvfs, falls through to the free space
// sentence.
QString noRoomText(int err, const QByteArray &folder)
{
    struct statvfs fs;
    // f_files is 0 where the file system sets no limit on items.
    if (err == ENOSPC && ::statvfs(folder.constData(), &fs) == 0 && fs.f_files > 0 && fs.f_favail == 0
        && fs.f_bavail > 0)
        return QStringLiteral("The file system has no room for more items, although it has free space. ");
    return QStringLiteral("There's not enough free space to fit this file. ");
}

QString missingFolderText(const QByteArray &folder)
{
    // Slashes at the end go first, so a folder given as "/a/photos/" is still named "photos".
    return QStringLiteral("The folder \"%1\" is no longer there.")
        .arg(fileNames::displayText(paths::lastComponent(paths::withoutTrailingSlashes(folder))));
}

QString unknownError(int err)
{
    QString text = QStringLiteral("An unknown error happened. ");
    // A zero or negative err carries no system text, so the sentence stands alone, without
    // parentheses.
    if (err > 0)
        text += QLatin1Char('(') + QString::fromLocal8Bit(std::strerror(err)) + QLatin1Char(')');
    return text;
}

QString nameRefusedText(int err)
{
    QString text = QStringLiteral("The file system at the destination does not allow this name. ");
    if (err > 0)
        text += QLatin1Char('(') + QString::fromLocal8Bit(std::strerror(err)) + QLatin1Char(')');
    return text;
}

QString replacedFolderText(quint64 items, bool more)
{
    // The order of the tests matters: a count that stopped early is caught before the singular, so
    // the singular is used only for a complete count of 1. An items of 1000 with more set reads
    // "more than" 1000, its digits grouped by locale through %L1.
    if (items == 0 && !more)
        return QStringLiteral("The item at the destination is an empty folder.");
    if (more)
        return QStringLiteral("The item at the destination is a folder holding more than %L1 items.").arg(items);
    if (items == 1)
        return QStringLiteral("The item at the destination is a folder holding 1 item.");
    return QStringLiteral("The item at the destination is a folder holding %L1 items.").arg(items);
}

QString folderNotCreatedText(int err)
{
    const QString text = QStringLiteral("Cannot create a folder at the destination.");
    switch (err) {
    case EEXIST:
    case ENOTDIR:
        return text + QStringLiteral(" A file of that name is in the way.");
    case EROFS:
        return text + QStringLiteral(" The destination is on a read-only file system.");
    case EACCES:
    case EPERM:
        return text + QStringLiteral(" You do not have permission to write in the destination folder.");
    case ENOSPC:
    case EDQUOT:
        return text + QStringLiteral(" There is no room left at the destination.");
    default:
        if (err > 0)
            return text + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(err)) + QLatin1Char(')');
        return text;
    }
}

QString replaceRefusedText(int err, bool folder)
{
    const QString text = folder ? QStringLiteral("Unable to remove folder from destination")
                                : QStringLiteral("Unable to remove file from destination");
    switch (err) {
    case EACCES:
    case EPERM:
        return text + (folder ? QStringLiteral(": you do not have permission to move it or to change the folder that "
                                               "holds it, or it is locked.")
                              : QStringLiteral(": you do not have permission to change the folder that holds it, or "
                                               "it is locked."));
    case EBUSY:
        return text + QStringLiteral(": it is in use (another file system is mounted there).");
    case EROFS:
        return text + QStringLiteral(": the destination is on a read-only file system.");
    case ENOSPC:
    case EDQUOT:
        return text + QStringLiteral(": there is no room left at the destination.");
    case ENOENT:
        return text + QStringLiteral(": it is no longer there.");
    // A code of AsideFolder itself travels in err beside the errno values; it must differ from the
    // other cases here, since a switch takes no duplicate labels.
    case AsideFolder::kNotNoted:
        return text + QStringLiteral(": Paneflux cannot write its records in its state folder (%1), and without them "
                                     "the folder could be left hidden if Paneflux stopped while replacing it.")
                          .arg(fileNames::displayText(instancerecords::stateFolder()));
    default:
        if (err > 0)
            return text + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(err)) + QLatin1Char(')');
        return text;
    }
}

QString cannotHoldText(unsigned kind)
{
    if (kind == S_IFLNK)
        return QStringLiteral("The file system at the destination cannot hold symbolic links. ");
    return QStringLiteral("The file system at the destination cannot hold special files (FIFOs, devices, sockets). ");
}

} // namespace OperationTexts

ProgressTick::Lines ProgressTick::compute() const
{
    Lines out;
    const quint64 P = done;
    const quint64 S = total;
    if (P != 0)
        out.barValue = double(P);
    // Two ticks make a second; the floor of 1 keeps the first tick from dividing by zero. The rate
    // has the same floor, for when P / seconds truncates to 0.
    const quint64 seconds = std::max<quint64>(ticks / 2, 1);
    const quint64 rate = std::max<quint64>(P / seconds, 1);
    // Unsigned subtraction would wrap once more is done than the size pass found, so nothing is
    // left then. With ticks 20, done 50000000 and total 200000000, the rate is 5000000 and
    // 150000000 / 5000000 gives 30 seconds.
    const quint64 left = S > P ? (S - P) / rate : 0;
    out.item = QLatin1Char('"') + currentName + QLatin1Char('"');
    if (P != 0) {
        // No estimate before the ninth tick, nor from an hour upwards: timeLeft then stays unset.
        // Minutes are truncated, so 150 seconds left reads as 2 minutes.
        if (ticks >= 9 && left < 3600) {
            if (left / 60 != 0)
                out.timeLeft = QStringLiteral("about %1 minute(s)").arg(left / 60);
            else
                out.timeLeft = QStringLiteral("about %1 seconds").arg(left);
        }
        // Single precision, truncated; a total that grew past the size pass
        // (files written meanwhile) never shows more than 100.
        int percent = 100;
        // A total of 0 with bytes already done keeps the 100 set above and skips the division.
        if (S != 0)
            percent = int(std::min(float(P) / float(S) * 100.0f, 100.0f));
        out.remains = QStringLiteral("%1 of %2 (%3%)")
                          .arg(OperationTexts::sizeText(qint64(P)), OperationTexts::sizeText(qint64(S)))
                          .arg(percent);
    } else {
        out.remains = OperationTexts::sizeText(qint64(S));
    }
    return out;
}

} // namespace pf
