#include "temporaries.h"

#include "instancerecords.h"
#include "paths.h"
#include "posix.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcTemporaries, "pf.temporaries")

namespace pf::temporaries {

namespace {

// The notes' folder in an instance folder.
constexpr char kNotesFolder[] = "temporaries";
// A note is four short lines; anything longer is not one of ours.
constexpr off_t kMaxNoteBytes = 64 * 1024;

std::mutex g_mutex;
QHash<QByteArray, Cleaner> g_cleaners; // guarded by g_mutex
std::atomic<quint64> g_counter{0};

QByteArray encodeNote(const Note &n)
{
    QByteArray out;
    for (const QByteArray *field : {&n.kind, &n.folder, &n.name, &n.finalName})
        out += field->toBase64() + '\n';
    if (n.item.known) {
        const Identity &i = n.item;
        out += "id " + QByteArray::number(i.dev) + ' ' + QByteArray::number(i.ino) + ' ' + QByteArray::number(i.uid)
            + ' ' + QByteArray::number(i.type) + ' ' + QByteArray::number(i.mtimeSec) + ' '
            + QByteArray::number(i.mtimeNsec);
        if (i.btimeKnown)
            out += " btime " + QByteArray::number(i.btimeSec) + ' ' + QByteArray::number(i.btimeNsec);
        if (i.laterUidKnown)
            out += " owner " + QByteArray::number(i.laterUid);
        out += '\n' + n.volume.toBase64() + '\n';
        if (!n.extra.isEmpty())
            out += n.extra.toBase64() + '\n';
    }
    return out;
}

bool decodeIdentity(const QByteArray &line, Identity *i)
{
    const QList<QByteArray> f = line.split(' ');
    if (f.size() < 7 || f[0] != "id")
        return false;
    bool ok[6];
    i->dev = f[1].toULongLong(&ok[0]);
    i->ino = f[2].toULongLong(&ok[1]);
    i->uid = f[3].toUInt(&ok[2]);
    i->type = f[4].toUInt(&ok[3]);
    i->mtimeSec = f[5].toLongLong(&ok[4]);
    i->mtimeNsec = f[6].toUInt(&ok[5]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }))
        return false;
    // Then the fields of the newer form, each by its key.
    for (qsizetype k = 7; k < f.size();) {
        bool a = false, b = true;
        if (f[k] == "btime" && k + 2 < f.size()) {
            i->btimeSec = f[k + 1].toLongLong(&a);
            i->btimeNsec = f[k + 2].toUInt(&b);
            i->btimeKnown = true;
            k += 3;
        } else if (f[k] == "owner" && k + 1 < f.size()) {
            i->laterUid = f[k + 1].toUInt(&a);
            i->laterUidKnown = true;
            k += 2;
        }
        if (!a || !b)
            return false;
    }
    i->known = true;
    return true;
}

bool decodeNote(const QByteArray &text, Note *n)
{
    const QList<QByteArray> lines = text.split('\n');
    // Four fields (the older form), or four, the identity and the volume,
    // and what the kind notes besides.
    if ((lines.size() != 5 && lines.size() != 7 && lines.size() != 8) || !lines.last().isEmpty())
        return false;
    QByteArray *fields[] = {&n->kind, &n->folder, &n->name, &n->finalName};
    for (int i = 0; i < 4; ++i) {
        const auto decoded = QByteArray::fromBase64Encoding(lines[i], QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        *fields[i] = *decoded;
    }
    if (lines.size() >= 7) {
        const auto volume = QByteArray::fromBase64Encoding(lines[5], QByteArray::AbortOnBase64DecodingErrors);
        if (!decodeIdentity(lines[4], &n->item) || !volume)
            return false;
        n->volume = *volume;
    }
    if (lines.size() == 8) {
        const auto extra = QByteArray::fromBase64Encoding(lines[6], QByteArray::AbortOnBase64DecodingErrors);
        if (!extra)
            return false;
        n->extra = *extra;
    }
    // A folder is a whole path; a name has no slash and no NUL.
    return !n->kind.isEmpty() && n->folder.startsWith('/') && !n->folder.contains('\0') && !n->name.isEmpty()
        && !n->name.contains('/') && !n->name.contains('\0') && !n->finalName.contains('/')
        && !n->finalName.contains('\0');
}

// Undoes the octal escapes of a mount table field ("\040" for a space).
QByteArray unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && c >= 0 && c < 256) {
                out += char(c);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// What names a block device's file system whatever device name it gets
// (a USB disk back as sdc1 instead of sdb1, an image attached to another
// loop device): its UUID as udev lists it, else the file-system id the
// kernel derives from the UUID (ext4, btrfs) together with the birth time
// of its root folder (the time it was made). Empty when neither is known.
QByteArray lastingIdOf(const QByteArray &source, const QByteArray &mountPoint)
{
    struct stat dev;
    if (::stat(source.constData(), &dev) == 0 && S_ISBLK(dev.st_mode)) {
        std::vector<std::string> names;
        const int byUuid = posix::openFolderWithNames("/dev/disk/by-uuid", names);
        if (byUuid >= 0) {
            for (const std::string &name : names) {
                struct stat st;
                if (::fstatat(byUuid, name.c_str(), &st, 0) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev.st_rdev) {
                    ::close(byUuid);
                    return "uuid:" + QByteArray::fromStdString(name);
                }
            }
            ::close(byUuid);
        }
    }
    struct statfs fs;
    struct statx sx;
    if (mountPoint.isEmpty() || ::statfs(mountPoint.constData(), &fs) != 0
        || ::statx(AT_FDCWD, mountPoint.constData(), AT_NO_AUTOMOUNT, STATX_BTIME | STATX_INO, &sx) != 0
        || !(sx.stx_mask & STATX_BTIME))
        return {};
    int fsid[2];
    static_assert(sizeof fsid == sizeof fs.f_fsid);
    std::memcpy(fsid, &fs.f_fsid, sizeof fsid);
    if (fsid[0] == 0 && fsid[1] == 0)
        return {};
    return "fs:" + QByteArray::number(quint32(fsid[0]), 16) + '-' + QByteArray::number(quint32(fsid[1]), 16) + '-'
        + QByteArray::number(qint64(sx.stx_btime.tv_sec)) + '.' + QByteArray::number(sx.stx_btime.tv_nsec);
}

// The volume of the device dev: "type id root" of its mount, read from
// the mount table, where id is what survives a new device name for a
// block device (lastingIdOf) and the mount's source otherwise (a server's
// path, a FUSE file system's name); empty when none is found. The line of
// the device's root is taken, never a bind mount of a folder in it. The
// table read is kept while the kernel reports no mount or unmount since (a
// poll on the table marks each change): a device number a new mount took
// over is never answered with the volume that held it before. Without that
// watch the table is read for each question.
QByteArray volumeOf(quint64 dev)
{
    struct Line {
        QByteArray type, source, root, mountPoint;
    };
    static std::mutex mutex;
    static QHash<quint64, Line> lines;    // guarded by mutex
    static QHash<quint64, QByteArray> known; // guarded by mutex: the keys made so far
    static bool read = false;                // guarded by mutex
    static int watch = -1;                   // guarded by mutex
    std::unique_lock lock(mutex);
    if (watch < 0)
        watch = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    bool current = read && watch >= 0;
    if (current) {
        struct pollfd p{watch, POLLPRI, 0};
        // A change is reported once; the table is read again after it.
        if (::poll(&p, 1, 0) != 0)
            current = false;
    }
    if (!current) {
        lines.clear();
        known.clear();
        read = true;
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (table.open(QIODevice::ReadOnly)) {
            // Bounded: a mount table of thousands of mounts stays far below.
            for (const QByteArray &line : table.read(16 << 20).split('\n')) {
                // id parent major:minor root mountpoint options [tags] - type source super
                const QList<QByteArray> f = line.split(' ');
                const qsizetype dash = f.indexOf("-");
                if (f.size() < 5 || dash < 6 || dash + 2 >= f.size())
                    continue;
                const QList<QByteArray> mm = f[2].split(':');
                if (mm.size() != 2)
                    continue;
                const quint64 d = quint64(::makedev(mm[0].toUInt(), mm[1].toUInt()));
                // The root's line wins over a bind mount of a folder in it.
                const auto it = lines.constFind(d);
                if (it != lines.cend() && it->root == "/" && f[3] != "/")
                    continue;
                lines.insert(d, {f[dash + 1], f[dash + 2], f[3], unescapeMountField(f[4])});
            }
        } else {
            read = false;
        }
    }
    if (const auto k = known.constFind(dev); k != known.cend())
        return *k;
    // A device the table does not name (a btrfs subvolume's) has no volume
    // known here.
    const auto it = lines.constFind(dev);
    if (it == lines.cend())
        return {};
    const Line line = *it;
    QByteArray id = line.source;
    // Only a block device is looked at (never a network volume, which may
    // not answer).
    if (line.source.startsWith("/dev/")) {
        lock.unlock();
        // The mount point shows the device's root only where its line is
        // the root's.
        const QByteArray lasting = lastingIdOf(line.source, line.root == "/" ? line.mountPoint : QByteArray());
        lock.lock();
        if (!lasting.isEmpty())
            id = lasting;
    }
    const QByteArray key = line.type + ' ' + id + ' ' + line.root;
    known.insert(dev, key);
    return key;
}

// Whether the file system of the folder dirFd gives an item another inode
// number once the kernel has let go of it (FAT and exFAT number items by
// where they lie, FUSE file systems mostly by their look-ups).
bool numbersItemsAnew(int dirFd)
{
    struct statfs fs;
    if (::fstatfs(dirFd, &fs) != 0)
        return false;
    constexpr unsigned long kFuse = 0x65735546, kMsdos = 0x4d44, kExfat = 0x2011BAB0;
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == kFuse || type == kMsdos || type == kExfat;
}


Reach reachOf(const Note &n)
{
    if (!n.item.known)
        return Reach::Here; // the older form: its cleaner decides
    auto onItsVolume = [&n](const struct stat &st) {
        return quint64(st.st_dev) == n.item.dev || (!n.volume.isEmpty() && volumeOf(quint64(st.st_dev)) == n.volume);
    };
    // Only an answer that says there is nothing by that name proves the
    // folder gone; any other (no right to search a folder on the way, a
    // network volume's stale handle, a loop of links) leaves it where it
    // may still be, out of reach for now.
    auto absent = [] { return errno == ENOENT || errno == ENOTDIR; };
    struct stat st;
    if (::stat(n.folder.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) && onItsVolume(st) ? Reach::Here : Reach::Away;
    if (!absent())
        return Reach::Away;
    for (QByteArray up = n.folder; up.size() > 1;) {
        const qsizetype slash = up.lastIndexOf('/');
        up = slash > 0 ? up.left(slash) : QByteArray("/");
        if (::stat(up.constData(), &st) == 0)
            return onItsVolume(st) ? Reach::Gone : Reach::Away;
        if (!absent())
            return Reach::Away;
    }
    return Reach::Away;
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

} // namespace

QByteArray volumeKeyOf(quint64 dev)
{
    return volumeOf(dev);
}

Reach reachOfFolder(const Note &n)
{
    return reachOf(n);
}

QByteArray base36(quint64 n, int digits)
{
    QByteArray text = QByteArray::number(n, 36);
    return QByteArray(qMax(0, digits - int(text.size())), '0') + text;
}

QByteArray markDigits(QByteArrayView random, QByteArrayView kind, int digits)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("paneflux "));
    hash.addData(kind);
    hash.addData(QByteArrayView("\n"));
    hash.addData(random);
    const QByteArray h = hash.result();
    // 40 bits: 8 digits; fewer digits take the rest of a division.
    quint64 n = 0;
    for (int i = 0; i < 5; ++i)
        n = (n << 8) | quint8(h[i]);
    if (digits < 8) {
        quint64 range = 1;
        for (int i = 0; i < digits; ++i)
            range *= 36;
        n %= range;
    }
    return base36(n, digits);
}

Identity identityOf(const struct stat &st)
{
    Identity i;
    i.dev = quint64(st.st_dev);
    i.ino = quint64(st.st_ino);
    i.uid = quint32(st.st_uid);
    i.type = quint32(st.st_mode & S_IFMT);
    i.mtimeSec = qint64(st.st_mtim.tv_sec);
    i.mtimeNsec = quint32(st.st_mtim.tv_nsec);
    i.known = true;
    return i;
}

namespace {

Identity identityOfStatx(const struct statx &sx)
{
    Identity i;
    i.dev = quint64(::makedev(sx.stx_dev_major, sx.stx_dev_minor));
    i.ino = quint64(sx.stx_ino);
    i.uid = quint32(sx.stx_uid);
    i.type = quint32(sx.stx_mode & S_IFMT);
    i.mtimeSec = qint64(sx.stx_mtime.tv_sec);
    i.mtimeNsec = quint32(sx.stx_mtime.tv_nsec);
    i.btimeKnown = (sx.stx_mask & STATX_BTIME) != 0;
    if (i.btimeKnown) {
        i.btimeSec = qint64(sx.stx_btime.tv_sec);
        i.btimeNsec = quint32(sx.stx_btime.tv_nsec);
    }
    i.known = true;
    return i;
}

constexpr unsigned kIdentityFields = STATX_TYPE | STATX_INO | STATX_UID | STATX_MTIME | STATX_BTIME;

} // namespace

Identity identityAt(int dirFd, const char *name)
{
    struct statx sx;
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kIdentityFields, &sx) != 0)
        return {};
    return identityOfStatx(sx);
}

Identity identityOfFd(int fd)
{
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kIdentityFields, &sx) != 0)
        return {};
    return identityOfStatx(sx);
}

Match matchAt(const Note &n, int dirFd, const char *name)
{
    if (!n.item.known)
        return Match::None;
    const Identity now = identityAt(dirFd, name);
    if (!now.known || !n.item.ownedBy(now.uid) || now.type != n.item.type)
        return Match::None;
    const bool sameDevice = now.dev == n.item.dev;
    // The note's volume mounted again under another device number.
    if (!sameDevice && (n.volume.isEmpty() || volumeOf(now.dev) != n.volume))
        return Match::None;
    // A birth time tells the item from another that took its number, on
    // its volume under any device number.
    if (n.item.btimeKnown && now.btimeKnown)
        return now.ino == n.item.ino && now.btimeSec == n.item.btimeSec && now.btimeNsec == n.item.btimeNsec
            ? Match::Exact
            : Match::None;
    const bool sameTime = now.mtimeSec == n.item.mtimeSec && now.mtimeNsec == n.item.mtimeNsec;
    if (sameDevice) {
        // Without a birth time, only the noted time proves a file. A
        // folder's time moves with every name the program puts in or takes
        // out of it, so its inode (with owner and type) is all there is.
        if (now.ino == n.item.ino)
            return sameTime || now.type == S_IFDIR ? Match::Exact : Match::Unproven;
        // FAT, exFAT and most FUSE file systems number an item anew once
        // the kernel has let go of it; the time tells no more than that it
        // may be the one noted when the contents changed after the note.
        if (!numbersItemsAnew(dirFd))
            return Match::None;
    }
    return sameTime ? Match::Remounted : Match::Unproven;
}

namespace {
std::mutex g_toldMutex;
QList<Told> g_told; // guarded by g_toldMutex
} // namespace

void tell(const Told &what)
{
    std::lock_guard lock(g_toldMutex);
    g_told.push_back(what);
}

QList<Told> takeTold()
{
    std::lock_guard lock(g_toldMutex);
    return std::exchange(g_told, {});
}

int bringIntoSight(int dirFd, const QByteArray &name, const QByteArray &base, const QByteArray &mark,
                   QByteArray *given)
{
    // A name never begins with a dot here, and leaves room for the mark.
    QByteArray stem = base;
    while (stem.startsWith('.'))
        stem.remove(0, 1);
    if (stem.isEmpty())
        stem = "Item";
    stem.truncate(200);
    for (int n = 1; n < 1000; ++n) {
        const QByteArray candidate = stem + " (" + mark + (n == 1 ? QByteArray() : ' ' + QByteArray::number(n)) + ')';
        const int err = posix::renameNoReplaceAt(dirFd, name.constData(), dirFd, candidate.constData());
        if (err == 0) {
            *given = candidate;
            return 0;
        }
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

Cleaned keepInSight(const Note &n, int dirFd, const char *name, const QByteArray &mark)
{
    QByteArray given;
    const int err = bringIntoSight(dirFd, name, n.finalName.isEmpty() ? QByteArray("Item") : n.finalName, mark, &given);
    const QByteArray was = n.folder + '/' + name;
    if (err != 0) {
        qCWarning(lcTemporaries) << "cannot give" << was << "a name in sight:" << std::strerror(err);
        tell({Told::Hidden, was, {}});
        return Cleaned::Again;
    }
    qCWarning(lcTemporaries) << "kept" << was << "as" << n.folder + '/' + given
                             << ": it cannot be proved to be the item its note names";
    tell({Told::InSight, n.folder + '/' + given, was});
    return Cleaned::Done;
}

Noted &Noted::operator=(Noted &&other) noexcept
{
    if (this != &other) {
        forget();
        m_path = std::move(other.m_path);
        m_note = std::move(other.m_note);
        other.m_path.clear();
    }
    return *this;
}

void Noted::forget()
{
    if (m_path.isEmpty())
        return;
    ::unlink(m_path.constData());
    m_path.clear();
}

bool Noted::rewrite(const Note &changed)
{
    // Whole under its name, as the first was, and synced where it was.
    const QByteArray writing = paths::parent(m_path) + "/.new-" + paths::lastComponent(m_path);
    const int fd = ::open(writing.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = writeAll(fd, encodeNote(changed));
    if (written && changed.kind == kAside)
        written = ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(writing.constData(), m_path.constData()) != 0) {
        ::unlink(writing.constData());
        return false;
    }
    m_note = changed;
    return true;
}

bool Noted::willBeOwnedBy(quint32 uid)
{
    if (m_path.isEmpty() || !m_note.item.known)
        return false;
    if (m_note.item.ownedBy(uid))
        return true;
    Note changed = m_note;
    changed.item.laterUid = uid;
    changed.item.laterUidKnown = true;
    return rewrite(changed);
}

bool Noted::addExtra(const QByteArray &line)
{
    if (m_path.isEmpty() || !m_note.item.known || line.contains('\n'))
        return false;
    Note changed = m_note;
    changed.extra += line + '\n';
    // A note stays one a start reads.
    if (encodeNote(changed).size() > kMaxNoteBytes / 2)
        return false;
    return rewrite(changed);
}

Noted note(const Note &what)
{
    Noted noted;
    const Result<QByteArray> instance = instancerecords::ownFolder();
    if (!instance) {
        qCWarning(lcTemporaries) << "cannot note a temporary:" << instance.error().message;
        return noted;
    }
    const QByteArray folder = instance.value() + '/' + kNotesFolder;
    if (::mkdir(folder.constData(), 0700) == 0)
        instancerecords::syncFolder(instance.value()); // found after a power cut too
    else if (errno != EEXIST) {
        qCWarning(lcTemporaries) << "cannot note a temporary:" << folder << std::strerror(errno);
        return noted;
    }
    Note full = what;
    if (full.item.known && full.volume.isEmpty())
        full.volume = volumeOf(full.item.dev);
    if (full.item.known && !full.item.btimeKnown) {
        // Made from a stat answer: the birth time of the very item, found
        // where it is (its name, or the name it is about to leave).
        for (const QByteArray *at : {&full.name, &full.finalName}) {
            if (at->isEmpty())
                continue;
            const Identity found = identityAt(AT_FDCWD, (full.folder + '/' + *at).constData());
            if (found.known && found.dev == full.item.dev && found.ino == full.item.ino && found.type == full.item.type) {
                full.item.btimeKnown = found.btimeKnown;
                full.item.btimeSec = found.btimeSec;
                full.item.btimeNsec = found.btimeNsec;
                break;
            }
        }
    }
    // Complete before it takes its name: a note is never read half written.
    const QByteArray number = QByteArray::number(::getpid()) + '-' + QByteArray::number(++g_counter);
    const QByteArray writing = folder + "/.new-" + number;
    const QByteArray path = folder + '/' + number;
    const int fd = ::open(writing.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcTemporaries) << "cannot note a temporary:" << writing << std::strerror(errno);
        return noted;
    }
    bool written = writeAll(fd, encodeNote(full));
    // A folder set aside is the user's own under a hidden name: its note
    // must outlive a power cut too. The other kinds hold nothing but what
    // the program made (a part file, a new text beside the old, a work
    // folder), where a note lost leaves a temporary behind, never a user's
    // item under a name not its own; a sync for each of them would make
    // every small copy wait for the disk.
    if (written && full.kind == kAside)
        written = ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(writing.constData(), path.constData()) != 0
        || (full.kind == kAside && !instancerecords::syncFolder(folder))) {
        qCWarning(lcTemporaries) << "cannot note a temporary:" << path << std::strerror(errno);
        ::unlink(writing.constData());
        ::unlink(path.constData());
        return noted;
    }
    noted.m_path = path;
    noted.m_note = full;
    return noted;
}

void setCleaner(const QByteArray &kind, Cleaner cleaner)
{
    std::lock_guard lock(g_mutex);
    g_cleaners.insert(kind, std::move(cleaner));
}

namespace {

// Hands the notes in the notes' folder of a gone instance to their
// cleaners (only those of folder and kinds, when given); each handed on is
// removed. *kept: a note stays for later.
int handOn(const QByteArray &instanceFolder, const QByteArray &onlyFolder, const QList<QByteArray> &kinds, bool *kept)
{
    const QByteArray folder = instanceFolder + '/' + kNotesFolder;
    std::vector<std::string> names;
    const int dirFd = posix::openFolderWithNames(folder, names, O_NOFOLLOW);
    if (dirFd < 0)
        return 0;
    std::erase_if(names, [](const std::string &n) { return n.front() == '.'; });
    int handed = 0;
    for (const std::string &name : names) {
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        QByteArray text;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxNoteBytes) {
            text.resize(qsizetype(st.st_size));
            if (::pread(fd, text.data(), size_t(text.size()), 0) != text.size())
                text.clear();
        }
        ::close(fd);
        Note n;
        if (!decodeNote(text, &n)) {
            qCWarning(lcTemporaries) << "an unreadable note of a temporary:" << folder + '/' + name.c_str();
            continue;
        }
        if (!onlyFolder.isEmpty() && (n.folder != onlyFolder || !kinds.contains(n.kind)))
            continue;
        const Reach reach = reachOf(n);
        if (reach == Reach::Away) {
            // Its volume is not mounted: kept until it is.
            qCInfo(lcTemporaries) << "kept the note of a temporary in" << n.folder << "until it can be reached";
            if (kept)
                *kept = true;
            continue;
        }
        Cleaner cleaner;
        {
            std::lock_guard lock(g_mutex);
            cleaner = g_cleaners.value(n.kind);
        }
        if (reach == Reach::Gone) {
            qCInfo(lcTemporaries) << "dropped the note of a temporary in" << n.folder << ": the folder is gone";
        } else if (!cleaner) {
            qCWarning(lcTemporaries) << "no clean-up for a temporary of kind" << n.kind << "in" << n.folder;
            if (!onlyFolder.isEmpty())
                continue;
        } else {
            ++handed;
            if (cleaner(n) == Cleaned::Again) {
                // Its item is still where the note says and still needs it:
                // handed on again later, by the same identity.
                qCWarning(lcTemporaries) << "kept the note of a temporary in" << n.folder + '/' + n.name
                                         << ": its clean-up could not be done now";
                if (kept)
                    *kept = true;
                continue;
            }
        }
        ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::close(dirFd);
    return handed;
}

} // namespace

int cleanUpAfter(const QByteArray &instanceFolder, bool *kept)
{
    return handOn(instanceFolder, {}, {}, kept);
}

int cleanUpIn(const QByteArray &folder, const QList<QByteArray> &kinds)
{
    if (folder.isEmpty())
        return 0;
    int handed = 0;
    instancerecords::forEachGone(
        [&](const QByteArray &instanceFolder) { handed += handOn(instanceFolder, folder, kinds, nullptr); });
    return handed;
}

} // namespace pf::temporaries
