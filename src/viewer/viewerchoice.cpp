/*
 * Picks a viewer class for a path and answers questions about what kind of file it is.
 * chooseViewer tries a folder, then the forced mode, then the records, and returns at the first
 * that decides. It does not look at the content itself: a class number left at -1 tells the caller
 * to, and sniffIsText gives that answer.
 */
#include "viewerchoice.h"

#include "keys.h"
#include "viewertable.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

// stat follows links, so a link counts as its target and a dangling link fails like a missing
// path.
bool statFollowing(const QString &path, struct stat &st)
{
    const QByteArray p = QFile::encodeName(path);
    return !p.isEmpty() && ::stat(p.constData(), &st) == 0;
}

} // namespace

bool isRegularFile(const QString &path)
{
    struct stat st;
    return statFollowing(path, st) && S_ISREG(st.st_mode);
}

bool isReadableRegularFile(const QString &path)
{
    return isRegularFile(path) && ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

QStringList viewablePaths(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        if (isRegularFile(p))
            out.append(p);
    return out;
}

bool sniffIsText(const QString &path)
{
    // O_NONBLOCK: a path that turned into a FIFO since it was listed must
    // not block; it is then refused by the regular-file check.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return true;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return true;
    }
    unsigned char buf[65536];
    size_t have = 0;
    // A read may return fewer bytes than asked for, so it repeats until the buffer is full, the
    // file ends or an error comes. After an error the bytes already read are still judged.
    while (have < sizeof buf) {
        const ssize_t n = ::read(fd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += size_t(n);
    }
    ::close(fd);
    // Up to two bytes count as text whatever they are; this also ensures that both mark bytes
    // below were read.
    if (have <= 2)
        return true;
    // A UTF-16 byte order mark, in either order, must be accepted before the loop, which would
    // refuse its 0xFF byte.
    if ((buf[0] == 0xFF && buf[1] == 0xFE) || (buf[0] == 0xFE && buf[1] == 0xFF))
        return true;
    // A single byte outside printable ASCII, tab, line feed and carriage return decides against
    // text: "é" in UTF-8 starts with 0xC3 and is enough.
    for (size_t i = 0; i < have; ++i) {
        const unsigned char c = buf[i];
        if ((c >= 0x20 && c <= 0x7E) || c == 0x09 || c == 0x0A || c == 0x0D)
            continue;
        return false;
    }
    return true;
}

ViewerChoice chooseViewer(const QString &path, const QList<QVariantMap> &records, const QVariant &viewerMode)
{
    ViewerChoice choice;
    const QFileInfo info(path);
    if (info.isDir()) {
        choice.classNumber = viewerclass::Folder;
        return choice;
    }
    switch (viewerMode.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        const qint64 mode = viewerMode.toLongLong();
        if (mode == 1)
            choice.classNumber = viewerclass::PlainText;
        else if (mode == 2)
            choice.classNumber = viewerclass::Binary;
        else if (mode == 3)
            choice.classNumber = viewerclass::Hex;
        // Another number, such as 0 or 4, forces nothing and the extension is tried next.
        if (choice.classNumber >= 0)
            return choice;
        break;
    }
    default:
        break;
    }
    // The extension after the last dot of the name; a leading dot (a hidden
    // file's name) is no extension.
    const QString name = info.fileName();
    // "a.tar.gz" gives "gz"; ".profile" has its dot at 0 and gives no extension.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    // The first match wins, so the order of the records is their priority. The extension is in
    // lower case and the comparison is exact, so a record listing "PNG" would not match.
    for (const QVariantMap &r : records) {
        if (!r.value(viewerkeys::FileTypes).toStringList().contains(ext))
            continue;
        choice.record = r;
        // This may be -1, for a plug-in no longer registered, say. The search still ends here, and
        // later records are not tried.
        choice.classNumber = KSViewerTableSource::classForRecord(r);
        return choice;
    }
    return choice;
}

} // namespace pf
