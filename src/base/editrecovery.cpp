/*
 * Keeps a small JSON record beside each edited copy of a server file and rescues the copies that
 * were changed but not sent. noteFetched() writes the record with the copy's size and modification
 * time, noteSent() refreshes both, and a copy whose present values differ counts as unsent.
 * rescueFrom() moves such copies into new folders under the recovery folder and marks them as not
 * yet told; unannounced() lists them until markTold() sets that mark. All state lies on disk, and
 * names are handled as bytes because a file name need not be UTF-8.
 */
#include "editrecovery.h"
#include "filenames.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pf::editrecovery {

namespace {

// readRecord() refuses a larger file, which bounds what it loads into memory.
constexpr qint64 kMaxRecord = 64 * 1024;
constexpr char kEditPrefix[] = "edit-";

// Tells an edited copy from an untouched one. No regular file has size -1, so a default stamp
// differs from every stamp that stampOf() returns.
struct Stamp {
    qint64 size = -1;
    qint64 mtimeNs = -1;
    bool operator==(const Stamp &o) const { return size == o.size && mtimeNs == o.mtimeNs; }
};

// The stamp of a regular file, not following a last link.
std::optional<Stamp> stampOf(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Seconds and nanoseconds joined in one number: 5 s and 20 ns give 5000000020. Two saves
    // within the same second can thus still differ.
    return Stamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// "/tmp/edit-1/a" gives "/tmp/edit-1"; "/a" has its only slash at 0 and gives "/", as does a path
// without a slash.
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// A name read from a record is joined to a folder path, so it must be one single component: a
// slash or ".." would lead out of that folder.
bool plainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// The real path of a copy the editor may know by an alias (a link made for
// a name that is not UTF-8).
QByteArray realCopy(const QByteArray &path)
{
    char *real = ::realpath(path.constData(), nullptr);
    if (!real)
        return path;
    QByteArray out(real);
    std::free(real);
    return out;
}

// Gives nothing for a record that is absent, is a link, is too large or does not hold a JSON
// object; callers treat all of these alike.
std::optional<QJsonObject> readRecord(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile f;
    // The QFile closes the descriptor only once this open has succeeded, so the failure path
    // closes it by hand.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    if (f.size() > kMaxRecord)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(kMaxRecord));
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Written whole under a temporary name, then renamed over the record.
bool writeRecord(const QByteArray &path, const QJsonObject &record)
{
    const QByteArray data = QJsonDocument(record).toJson(QJsonDocument::Compact);
    // In the same folder as the record, so that rename() can replace it in one step. A leftover of
    // an interrupted write is removed first, or O_EXCL would make the open fail.
    const QByteArray temp = path + ".new";
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete record. The call stands before "&& ok" so that it runs, as close() does, even
    // after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.constData(), path.constData()) == 0)
        return true;
    ::unlink(temp.constData());
    return false;
}

// Stored as strings because a JSON number is commonly read as a double, exact only up to
// 9007199254740992 (2^53); a present-day time in nanoseconds is far above that.
void setStamp(QJsonObject &record, const Stamp &s)
{
    record[QStringLiteral("size")] = QString::number(s.size);
    record[QStringLiteral("mtime")] = QString::number(s.mtimeNs);
}

// If either number is missing or unreadable the whole stamp falls back to -1, so the copy counts
// as changed and is kept rather than lost.
Stamp recordedStamp(const QJsonObject &record)
{
    bool a = false, b = false;
    Stamp s;
    s.size = record.value(QStringLiteral("size")).toString().toLongLong(&a);
    s.mtimeNs = record.value(QStringLiteral("mtime")).toString().toLongLong(&b);
    if (!a || !b)
        return Stamp{};
    return s;
}

// Base64 carries name bytes that JSON text could not. A missing name comes out empty, which
// plainName() refuses.
QByteArray recordedName(const QJsonObject &record)
{
    return QByteArray::fromBase64(record.value(QStringLiteral("name")).toString().toLatin1());
}

// A whole copy of a file under a new name that must not exist yet.
bool copyFile(const QByteArray &from, const QByteArray &to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes the copy fail rather than overwrite a file already there.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // write() may take less than it was given: if 4096 of 65536 bytes go out, the next round
        // starts at offset 4096 with 61440 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    // A partial copy is removed, so a failed call does not leave something that looks like the
    // whole file.
    if (!ok)
        ::unlink(to.constData());
    return ok;
}

// An empty prefix matches every subfolder. lstat() leaves out links to folders, and a folder that
// cannot be opened gives an empty list.
QList<QByteArray> subfolders(const QByteArray &folder, const char *prefix)
{
    QList<QByteArray> out;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return out;
    const size_t prefixLength = std::strlen(prefix);
    while (const struct dirent *d = ::readdir(dir)) {
        if (std::strncmp(d->d_name, prefix, prefixLength) != 0 || !std::strcmp(d->d_name, ".")
            || !std::strcmp(d->d_name, ".."))
            continue;
        const QByteArray path = folder + '/' + d->d_name;
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            out << path;
    }
    ::closedir(dir);
    return out;
}

// The folder and the folders above it, made by their own bytes.
bool ensureFolder(const QByteArray &path)
{
    // For "/a/b/c" the loop makes "/a" and "/a/b", and the last folder follows below. The search
    // starts at 1 to pass over the root's slash.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        if (::mkdir(path.left(slash).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    struct stat st {};
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // EEXIST may also mean a plain file, hence the check. An existing folder keeps its old mode
    // through mkdir(), hence the chmod().
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::chmod(path.constData(), 0700) == 0;
}

} // namespace

bool noteFetched(const QByteArray &localCopy, const QString &origin)
{
    // Resolved first, so that the record lies beside the real file and holds its real name;
    // noteSent() and isUnsent() resolve the same way and find it again through an alias.
    const QByteArray copy = realCopy(localCopy);
    const auto stamp = stampOf(copy);
    if (!stamp)
        return false;
    QJsonObject record;
    record[QStringLiteral("name")] = QString::fromLatin1(nameOf(copy).toBase64());
    // Kept only to be shown: as the panel shows the name (a byte that is
    // not UTF-8 as "\xE9"), never with a kept byte, which JSON would write
    // as U+FFFD, the name of another item.
    record[QStringLiteral("origin")] = fileNames::displayTextOfEditable(origin);
    setStamp(record, *stamp);
    return writeRecord(folderOf(copy) + '/' + kRecordName, record);
}

bool noteSent(const QByteArray &localCopy)
{
    const QByteArray copy = realCopy(localCopy);
    const QByteArray recordPath = folderOf(copy) + '/' + kRecordName;
    auto record = readRecord(recordPath);
    const auto stamp = stampOf(copy);
    // The record speaks for one file name only; a different file in the same folder must not
    // refresh its stamp.
    if (!record || !stamp || recordedName(*record) != nameOf(copy))
        return false;
    setStamp(*record, *stamp);
    return writeRecord(recordPath, *record);
}

bool isUnsent(const QByteArray &localCopy)
{
    const QByteArray copy = realCopy(localCopy);
    const auto record = readRecord(folderOf(copy) + '/' + kRecordName);
    const auto stamp = stampOf(copy);
    return record && stamp && recordedName(*record) == nameOf(copy) && !(*stamp == recordedStamp(*record));
}

QString recoveryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/paneflux/Recovered Edits");
}

// Each copy is handled by itself: a failure sets *failed and the loop goes on, so the other copies
// still get their chance. *failed is never reset here, so the caller sets it to false beforehand.
QList<Kept> rescueFrom(const QByteArray &instanceFolder, bool *failed)
{
    QList<Kept> kept;
    for (const QByteArray &folder : subfolders(instanceFolder, kEditPrefix)) {
        const auto record = readRecord(folder + '/' + kRecordName);
        if (!record)
            continue; // nothing was ever opened for editing here
        const QByteArray name = recordedName(*record);
        if (!plainName(name))
            continue;
        const QByteArray copy = folder + '/' + name;
        const auto stamp = stampOf(copy);
        if (!stamp || *stamp == recordedStamp(*record))
            continue; // gone, or what its server holds
        const QByteArray root = QFile::encodeName(recoveryFolder());
        const QDateTime now = QDateTime::currentDateTime();
        // mkdtemp() replaces the six X's in place with a unique ending, so two copies kept in the
        // same second get separate folders.
        QByteArray made = root + '/' + now.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")).toUtf8() + " XXXXXX";
        if (!ensureFolder(root) || !::mkdtemp(made.data())) {
            if (failed)
                *failed = true;
            continue;
        }
        const QByteArray target = made + '/' + name;
        // rename() cannot cross file systems, for instance from a temporary one to the user's data
        // folder; the bytes are then copied and the original stays in the instance folder.
        const bool moved = ::rename(copy.constData(), target.constData()) == 0 || copyFile(copy, target);
        QJsonObject keptRecord = *record;
        keptRecord[QStringLiteral("kept")] = now.toString(Qt::ISODate);
        // unannounced() offers only records where this is present and false.
        keptRecord[QStringLiteral("told")] = false;
        if (!moved || !writeRecord(made + '/' + kRecordName, keptRecord)) {
            ::unlink(target.constData());
            ::rmdir(made.constData());
            if (failed)
                *failed = true;
            continue;
        }
        kept << Kept{target, record->value(QStringLiteral("origin")).toString(), now};
    }
    return kept;
}

QList<Kept> unannounced()
{
    QList<Kept> out;
    for (const QByteArray &folder : subfolders(QFile::encodeName(recoveryFolder()), "")) {
        const auto record = readRecord(folder + '/' + kRecordName);
        // The default of true means that a record without the mark is not offered.
        if (!record || record->value(QStringLiteral("told")).toBool(true))
            continue;
        const QByteArray name = recordedName(*record);
        // A kept copy that has since been removed or renamed is passed over.
        if (!plainName(name) || !stampOf(folder + '/' + name))
            continue;
        out << Kept{folder + '/' + name, record->value(QStringLiteral("origin")).toString(),
                    QDateTime::fromString(record->value(QStringLiteral("kept")).toString(), Qt::ISODate)};
    }
    return out;
}

// Expects the path as Kept carries it; links are not resolved here. Only the mark changes, so the
// origin and the time of keeping survive.
bool markTold(const QByteArray &keptPath)
{
    const QByteArray recordPath = folderOf(keptPath) + '/' + kRecordName;
    auto record = readRecord(recordPath);
    if (!record || recordedName(*record) != nameOf(keptPath))
        return false;
    record->insert(QStringLiteral("told"), true);
    return writeRecord(recordPath, *record);
}

} // namespace pf::editrecovery
