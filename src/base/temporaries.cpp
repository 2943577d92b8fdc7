#include "temporaries.h"

#include "instancerecords.h"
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
            + QByteArray::number(i.mtimeNsec) + '\n' + n.volume.toBase64() + '\n';
    }
    return out;
}

bool decodeIdentity(const QByteArray &line, Identity *i)
{
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 7 || f[0] != "id")
        return false;
    bool ok[6];
    i->dev = f[1].toULongLong(&ok[0]);
    i->ino = f[2].toULongLong(&ok[1]);
    i->uid = f[3].toUInt(&ok[2]);
    i->type = f[4].toUInt(&ok[3]);
    i->mtimeSec = f[5].toLongLong(&ok[4]);
    i->mtimeNsec = f[6].toUInt(&ok[5]);
    i->known = std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; });
    return i->known;
}

bool decodeNote(const QByteArray &text, Note *n)
{
    const QList<QByteArray> lines = text.split('\n');
    // Four fields (the older form), or four, the identity and the volume.
    if ((lines.size() != 5 && lines.size() != 7) || !lines.last().isEmpty())
        return false;
    QByteArray *fields[] = {&n->kind, &n->folder, &n->name, &n->finalName};
    for (int i = 0; i < 4; ++i) {
        const auto decoded = QByteArray::fromBase64Encoding(lines[i], QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        *fields[i] = *decoded;
    }
    if (lines.size() == 7) {
        const auto volume = QByteArray::fromBase64Encoding(lines[5], QByteArray::AbortOnBase64DecodingErrors);
        if (!decodeIdentity(lines[4], &n->item) || !volume)
            return false;
        n->volume = *volume;
    }
    // A folder is a whole path; a name has no slash and no NUL.
    return !n->kind.isEmpty() && n->folder.startsWith('/') && !n->folder.contains('\0') && !n->name.isEmpty()
        && !n->name.contains('/') && !n->name.contains('\0') && !n->finalName.contains('/')
        && !n->finalName.contains('\0');
}

// The volume of the device dev: "type source root" of its mount, read from
// the mount table; empty when none is found. The table read is kept while
// the kernel reports no mount or unmount since (a poll on the table marks
// each change): a device number a new mount took over is never answered
// with the volume that held it before. Without that watch the table is
// read for each question.
QByteArray volumeOf(quint64 dev)
{
    static std::mutex mutex;
    static QHash<quint64, QByteArray> known; // guarded by mutex
    static bool read = false;                // guarded by mutex
    static int watch = -1;                   // guarded by mutex
    std::lock_guard lock(mutex);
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
                known.insert(d, f[dash + 1] + ' ' + f[dash + 2] + ' ' + f[3]);
            }
        } else {
            read = false;
        }
    }
    // A device the table does not name (a btrfs subvolume's) has no volume
    // known here.
    return known.value(dev);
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

// Whether a note's folder can be reached now. Away: it, or where it would
// be, lies on another volume than the note's (its own is not mounted), or
// cannot be looked at now; Gone: its volume is there and the folder is not.
enum class Reach { Here, Away, Gone };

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

Identity identityAt(int dirFd, const char *name)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return identityOf(st);
}

Match matchAt(const Note &n, int dirFd, const char *name)
{
    if (!n.item.known)
        return Match::None;
    const Identity now = identityAt(dirFd, name);
    if (!now.known || now.uid != n.item.uid || now.type != n.item.type)
        return Match::None;
    const bool sameTime = now.mtimeSec == n.item.mtimeSec && now.mtimeNsec == n.item.mtimeNsec;
    if (now.dev == n.item.dev) {
        if (now.ino == n.item.ino)
            return Match::Exact;
        // FAT, exFAT and most FUSE file systems number an item anew once
        // the kernel has let go of it.
        return sameTime && numbersItemsAnew(dirFd) ? Match::Remounted : Match::None;
    }
    if (!n.volume.isEmpty() && volumeOf(now.dev) == n.volume && sameTime)
        return Match::Remounted;
    return Match::None;
}

Noted &Noted::operator=(Noted &&other) noexcept
{
    if (this != &other) {
        forget();
        m_path = std::move(other.m_path);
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
