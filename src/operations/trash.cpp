#include "trash.h"

#include "base/paths.h"
#include "base/posix.h"
#include "base/temporaries.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTrash, "pf.ops.trash")

namespace pf {

namespace {

// The kind of the notes of records being written (base/temporaries.h).
constexpr char kTrashRecord[] = "trash";

QMutex g_testMutex;
QStringList g_testServerRoots; // guarded by g_testMutex
std::function<void(const char *)> g_recordedHook; // tests only: set before any item goes

Error sysError(int err, const QByteArray &what)
{
    return errnoError(err, QString::fromUtf8(what));
}

// Creates a private folder, or accepts an existing one that is a real
// folder (not a link) owned by us.
int ensurePrivateFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (st.st_uid != ::geteuid())
        return EPERM;
    return 0;
}

int ensureTrashFolders(const QByteArray &trash)
{
    if (int err = ensurePrivateFolder(trash))
        return err;
    if (int err = ensurePrivateFolder(trash + "/files"))
        return err;
    return ensurePrivateFolder(trash + "/info");
}

int mkpath(const QByteArray &path)
{
    QByteArray partial;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty())
            continue;
        partial += '/' + part;
        if (::mkdir(partial.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

QByteArray realPath(const QByteArray &path)
{
    char buf[PATH_MAX];
    return ::realpath(path.constData(), buf) ? QByteArray(buf) : QByteArray();
}

QByteArray decodeMountField(const QByteArray &field)
{
    // mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// A name that leaves room for ".trashinfo" and a counter inside NAME_MAX,
// cut at a character boundary.
QByteArray trashName(const QByteArray &base, int counter)
{
    QByteArray suffix = counter > 1 ? "." + QByteArray::number(counter) : QByteArray();
    const int room = 255 - 10 - suffix.size();
    QByteArray name = base;
    if (name.size() > room) {
        int cut = room;
        while (cut > 0 && (uchar(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return name + suffix;
}

bool underAny(const QByteArray &path, const QStringList &roots)
{
    for (const QString &r : roots) {
        const QByteArray root = QFile::encodeName(r);
        if (path == root || (path.startsWith(root) && path.size() > root.size() && path[root.size()] == '/'))
            return true;
    }
    return false;
}

// The volume's top folder a record's relative Path starts from: the
// folder holding .Trash-$UID, or the one holding .Trash (whose $UID
// folder the Trash is).
QByteArray volumeTopOf(const QByteArray &trash)
{
    const QByteArray up = paths::parent(trash);
    return paths::lastComponent(trash).startsWith(".Trash-") ? up : paths::parent(up);
}

// The item a record's Path names (a whole path), empty when the record is
// not one this program writes.
QByteArray recordedItem(const QByteArray &record, const QByteArray &trash)
{
    const QList<QByteArray> lines = record.split('\n');
    if (lines.size() != 4 || lines[0] != "[Trash Info]" || !lines[1].startsWith("Path=")
        || !lines[2].startsWith("DeletionDate=") || !lines[3].isEmpty())
        return {};
    const QByteArray path = QByteArray::fromPercentEncoding(lines[1].mid(5));
    if (path.isEmpty() || path.contains('\0'))
        return {};
    if (path.startsWith('/'))
        return path;
    const QByteArray top = volumeTopOf(trash);
    return (top == "/" ? QByteArray() : top) + '/' + path;
}

} // namespace

void Trash::clearRecord(const temporaries::Note &n)
{
    if (n.kind != kTrashRecord || n.finalName.isEmpty() || n.name != n.finalName + ".trashinfo")
        return;
    const QByteArray info = n.folder + "/info";
    const int infoFd = ::open(info.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (infoFd < 0)
        return;
    const int fd = ::openat(infoFd, n.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat held, now, moved;
    QByteArray record;
    bool ours = false;
    if (fd >= 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid()
        && held.st_nlink == 1 && held.st_size <= 64 * 1024) {
        record.resize(qsizetype(held.st_size));
        ours = ::pread(fd, record.data(), size_t(record.size()), 0) == record.size();
    }
    if (fd >= 0)
        ::close(fd);
    // The item took its place in the Trash after all: the record is its.
    const bool itemMoved = ::lstat((n.folder + "/files/" + n.finalName).constData(), &moved) == 0 || errno != ENOENT;
    // Written whole, its Path must still hold the item; empty, the program
    // died before it was written (and before anything moved).
    const QByteArray item = recordedItem(record, n.folder);
    const bool itemInPlace = record.isEmpty() || (!item.isEmpty() && ::lstat(item.constData(), &moved) == 0);
    // Removed only while the name still is the record read above.
    if (ours && !itemMoved && itemInPlace && ::fstatat(infoFd, n.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
        if (::unlinkat(infoFd, n.name.constData(), 0) == 0)
            qCInfo(lcTrash) << "removed the record of an item that never moved to the Trash:" << info + '/' + n.name;
        else
            qCWarning(lcTrash) << "cannot remove the record of an item that never moved to the Trash:"
                               << info + '/' + n.name << std::strerror(errno);
    }
    ::close(infoFd);
}

void Trash::setRecordedHookForTesting(std::function<void(const char *)> hook)
{
    g_recordedHook = std::move(hook);
}

void Trash::installCleaner()
{
    temporaries::setCleaner(kTrashRecord, [](const temporaries::Note &n) {
        // A record left in place hides nothing of the user's: the item it
        // was written for never moved.
        clearRecord(n);
        return temporaries::Cleaned::Done;
    });
}

QByteArray Trash::homeTrashPath()
{
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (data.isEmpty() || !data.startsWith('/'))
        data = qgetenv("HOME") + "/.local/share";
    return data + "/Trash";
}

QByteArray Trash::mountPointOf(const QByteArray &path, QByteArray *fsType)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    QByteArray best = "/";
    QByteArray bestType;
    if (!f.open(QIODevice::ReadOnly))
        return best;
    const QByteArray p = path;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // id parent dev root mountpoint options [optional…] - type source super
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 7)
            continue;
        const QByteArray mp = decodeMountField(fields[4]);
        int dash = fields.indexOf("-");
        if (dash < 0 || dash + 1 >= fields.size())
            continue;
        const bool inside = mp == "/" || p == mp || (p.startsWith(mp) && p.size() > mp.size() && p[mp.size()] == '/');
        // Later lines mount over earlier ones: the last longest match wins.
        if (inside && mp.size() >= best.size()) {
            best = mp;
            bestType = fields[dash + 1];
        }
    }
    if (fsType)
        *fsType = bestType;
    return best;
}

void Trash::setServerVolumesForTesting(const QStringList &roots)
{
    QMutexLocker lock(&g_testMutex);
    g_testServerRoots = roots;
}

bool Trash::isServerVolume(const QByteArray &path)
{
    QByteArray p = realPath(path);
    if (p.isEmpty())
        p = path;
    {
        QMutexLocker lock(&g_testMutex);
        if (underAny(p, g_testServerRoots))
            return true;
    }
    QByteArray type;
    mountPointOf(p, &type);
    static const QByteArray network[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "9p",
                                         "glusterfs", "lustre", "davfs", "fuse.sshfs", "fuse.gvfsd-fuse",
                                         "fuse.rclone", "fuse.davfs2", "fuse.glusterfs", "fuse.s3fs", "fuse.curlftpfs"};
    for (const QByteArray &n : network)
        if (type == n)
            return true;
    return false;
}

Result<QByteArray> Trash::moveToTrash(const QByteArray &rawPath, bool *noTrash)
{
    if (noTrash)
        *noTrash = false;
    const QByteArray path = paths::withoutTrailingSlashes(rawPath);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return sysError(errno, "Cannot move " + path + " to the Trash");
    const int slash = path.lastIndexOf('/');
    if (slash < 0 || path == "/")
        return sysError(EINVAL, "Cannot move " + path + " to the Trash");
    const QByteArray name = path.mid(slash + 1);
    // The folder holding the item, with links resolved (the item itself is
    // never followed).
    QByteArray folder = realPath(slash == 0 ? QByteArray("/") : path.left(slash));
    if (folder.isEmpty())
        return sysError(errno, "Cannot move " + path + " to the Trash");
    const QByteArray absolute = (folder == "/" ? QByteArray() : folder) + "/" + name;
    struct stat folderSt;
    if (::stat(folder.constData(), &folderSt) != 0)
        return sysError(errno, "Cannot move " + path + " to the Trash");
    // A volume's own top folder cannot go into any Trash.
    if (folderSt.st_dev != st.st_dev)
        return sysError(EBUSY, "Cannot move the mount point " + path + " to the Trash");

    QByteArray trash = homeTrashPath();
    QByteArray recordedPath = absolute;
    struct stat homeSt;
    bool useHome = false;
    if (int err = mkpath(trash); err == 0 && ::stat(trash.constData(), &homeSt) == 0)
        useHome = homeSt.st_dev == st.st_dev;
    if (useHome) {
        if (int err = ensureTrashFolders(trash)) {
            if (noTrash)
                *noTrash = true;
            return sysError(err, "Cannot use the Trash " + trash);
        }
    } else {
        QByteArray top = mountPointOf(folder);
        struct stat topSt;
        if (::stat(top.constData(), &topSt) != 0 || topSt.st_dev != st.st_dev)
            return sysError(EXDEV, "Cannot find the top folder of the volume holding " + path);
        const QByteArray uid = QByteArray::number(::geteuid());
        const QByteArray base = top == "/" ? QByteArray() : top;
        QByteArray chosen;
        struct stat ts;
        int why = 0;
        // An administrator-made .Trash counts only as a real sticky folder.
        if (::lstat((base + "/.Trash").constData(), &ts) == 0 && S_ISDIR(ts.st_mode) && (ts.st_mode & S_ISVTX)
            && ensureTrashFolders(base + "/.Trash/" + uid) == 0)
            chosen = base + "/.Trash/" + uid;
        else if ((why = ensureTrashFolders(base + "/.Trash-" + uid)) == 0)
            chosen = base + "/.Trash-" + uid;
        if (chosen.isEmpty()) {
            if (noTrash)
                *noTrash = true;
            return sysError(why, "No Trash can be made on the volume " + top);
        }
        trash = chosen;
        // Paths in a volume's Trash are relative to the volume's top folder.
        recordedPath = base.isEmpty() ? absolute.mid(1) : absolute.mid(base.size() + 1);
    }

    const QByteArray info = "[Trash Info]\nPath=" + recordedPath.toPercentEncoding("/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
        + "\n";
    for (int counter = 1; counter < 100000; ++counter) {
        const QByteArray trashed = trashName(name, counter);
        const QByteArray infoPath = trash + "/info/" + trashed + ".trashinfo";
        // The record comes first (it reserves the name, and a Trash never
        // holds an item without one), and its note before it: when the
        // program dies at any moment before the item has moved, the next
        // start removes this record and no other (clearRecord); a note
        // whose record was never made, or is another's, leaves it be.
        temporaries::Noted noted = temporaries::note({kTrashRecord, trash, trashed + ".trashinfo", trashed});
        int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return sysError(errno, "Cannot write " + infoPath);
        }
        if (g_recordedHook)
            g_recordedHook("created");
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        const int writeErr = errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(infoPath.constData());
            return sysError(written ? errno : writeErr, "Cannot write " + infoPath);
        }
        if (g_recordedHook)
            g_recordedHook("recorded");
        const QByteArray dest = trash + "/files/" + trashed;
        auto moved = posix::renameNoReplace(path, dest);
        if (moved.ok())
            return dest;
        const int err = moved.error().code;
        ::unlink(infoPath.constData());
        if (err == EEXIST || err == ENOTEMPTY)
            continue; // a stray item without a record holds the name
        return sysError(err, "Cannot move " + path + " to the Trash");
    }
    return sysError(EEXIST, "Cannot move " + path + " to the Trash");
}

} // namespace pf
