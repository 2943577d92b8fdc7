#include "savebackup.h"

#include "filenames.h"
#include "paths.h"
#include "posix.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcSaveBackup, "pf.savebackup")

namespace pf::savebackup {

namespace {

constexpr char kFolderPrefix[] = "save-";
constexpr char kNote[] = "note";
constexpr char kNoteWriting[] = "note.new";
constexpr char kKept[] = "kept";
constexpr char kPages[] = "pages";
constexpr char kProgress[] = "progress";
constexpr char kFirstLine[] = "paneflux in-place save";
// The copy's name when the file's own does not fit the data folder's
// file system.
constexpr char kFallbackName[] = "old text";
// A note is a few short lines; anything longer is not one of ours.
constexpr off_t kMaxNoteBytes = 64 * 1024;
// The new text is hashed by pages of this size, as the kernel writes them:
// a write a kill stops midway has written whole pages from its start.
constexpr qint64 kPageBytes = 4096;
constexpr int kPageHashBytes = 8;
// The progress of a save: two short lines for each part written.
constexpr off_t kMaxProgressBytes = 16 << 20;

// The names a save's folder holds besides the copy: a file of one of these
// names is copied under the fallback name.
bool isReservedName(const QByteArray &name)
{
    for (const char *n : {kNote, kNoteWriting, kKept, kPages, kProgress})
        if (name == n)
            return true;
    return false;
}

QByteArray pageHash(const char *data, qint64 size)
{
    return QCryptographicHash::hash(QByteArrayView(data, size), QCryptographicHash::Sha256).left(kPageHashBytes);
}

QByteArray pageHashes(const QByteArray &text)
{
    QByteArray out;
    out.reserve(qsizetype((text.size() + kPageBytes - 1) / kPageBytes * kPageHashBytes));
    for (qint64 at = 0; at < text.size(); at += kPageBytes)
        out += pageHash(text.constData() + at, qMin<qint64>(kPageBytes, text.size() - at));
    return out;
}

QByteArray stateLine(qint64 written, const struct stat &st)
{
    return "state " + QByteArray::number(written) + ' ' + QByteArray::number(qint64(st.st_size)) + ' '
        + QByteArray::number(qint64(st.st_mtim.tv_sec)) + ' ' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' '
        + QByteArray::number(qint64(st.st_ctim.tv_sec)) + ' ' + QByteArray::number(qint64(st.st_ctim.tv_nsec)) + '\n';
}

struct Note {
    QByteArray file, copyName, newHash;
    quint64 device = 0, inode = 0;
    qint64 owner = -1, oldSize = -1, newSize = -1;
};

// The owner our new files get: the file-system user id (setfsuid with an
// invalid id changes nothing and answers the present one).
uid_t ownUid()
{
    return uid_t(::setfsuid(uid_t(-1)));
}

QByteArray hashOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray encode(const Note &n)
{
    QByteArray out = QByteArray(kFirstLine) + '\n';
    out += "path " + n.file.toBase64() + '\n';
    out += "name " + n.copyName.toBase64() + '\n';
    out += "device " + QByteArray::number(n.device) + '\n';
    out += "inode " + QByteArray::number(n.inode) + '\n';
    out += "owner " + QByteArray::number(n.owner) + '\n';
    out += "old-size " + QByteArray::number(n.oldSize) + '\n';
    out += "new-size " + QByteArray::number(n.newSize) + '\n';
    out += "new-sha256 " + n.newHash + '\n';
    return out;
}

bool decode(const QByteArray &text, Note *n)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() != 10 || lines[0] != kFirstLine || !lines[9].isEmpty())
        return false;
    auto field = [&](int i, const char *key) -> std::optional<QByteArray> {
        const QByteArray prefix = QByteArray(key) + ' ';
        if (!lines[i].startsWith(prefix))
            return std::nullopt;
        return lines[i].mid(prefix.size());
    };
    bool ok[6] = {};
    const auto path = field(1, "path"), name = field(2, "name"), device = field(3, "device"),
               inode = field(4, "inode"), owner = field(5, "owner"), oldSize = field(6, "old-size"),
               newSize = field(7, "new-size"), hash = field(8, "new-sha256");
    if (!path || !name || !device || !inode || !owner || !oldSize || !newSize || !hash)
        return false;
    const auto file = QByteArray::fromBase64Encoding(*path, QByteArray::AbortOnBase64DecodingErrors);
    const auto copy = QByteArray::fromBase64Encoding(*name, QByteArray::AbortOnBase64DecodingErrors);
    if (!file || !copy)
        return false;
    n->file = *file;
    n->copyName = *copy;
    n->device = device->toULongLong(&ok[0]);
    n->inode = inode->toULongLong(&ok[1]);
    n->owner = owner->toLongLong(&ok[2]);
    n->oldSize = oldSize->toLongLong(&ok[3]);
    n->newSize = newSize->toLongLong(&ok[4]);
    n->newHash = *hash;
    ok[5] = hash->size() == 64;
    for (bool b : ok)
        if (!b)
            return false;
    return n->file.startsWith('/') && !n->file.contains('\0') && !n->copyName.isEmpty() && !n->copyName.contains('/')
        && !n->copyName.contains('\0') && n->copyName != "." && n->copyName != ".." && !isReservedName(n->copyName)
        && n->oldSize >= 0 && n->newSize >= 0;
}

bool writeWhole(int fd, const QByteArray &bytes)
{
    return bytes.isEmpty() || posix::writeAllAt(fd, bytes.constData(), size_t(bytes.size()), 0);
}

// Made 0700 where missing; an existing one must be a real folder of ours.
bool ensureFolder(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        if (::mkdir(path.left(slash).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ownUid()) {
        errno = EPERM;
        return false;
    }
    return true;
}

// Reads a regular file whole when its size is exactly size.
bool readExactly(int fd, qint64 size, QByteArray *out)
{
    out->resize(qsizetype(size));
    qint64 at = 0;
    while (at < size) {
        const ssize_t n = ::pread(fd, out->data() + at, size_t(qMin<qint64>(size - at, 1 << 20)), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
    }
    char extra;
    return ::pread(fd, &extra, 1, off_t(size)) == 0;
}

// Removes the folder of a save and what it holds (regular files only: it
// never holds anything else). False when anything stayed.
bool removeSaveFolder(int rootFd, const char *name, int folderFd)
{
    bool whole = true;
    std::vector<std::string> names;
    if (!posix::readNamesAt(folderFd, names))
        return false;
    // The note first: a folder without one is a save's unfinished start
    // or end, whose file is whole.
    std::stable_partition(names.begin(), names.end(), [](const std::string &n) { return n == kNote; });
    for (const std::string &n : names) {
        struct stat st;
        if (::fstatat(folderFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)
            || ::unlinkat(folderFd, n.c_str(), 0) != 0)
            whole = false;
    }
    if (whole && ::unlinkat(rootFd, name, AT_REMOVEDIR) != 0)
        whole = false;
    return whole;
}

} // namespace

QByteArray folder()
{
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (data.isEmpty() || !data.startsWith('/'))
        data = qgetenv("HOME") + "/.local/share";
    return data + "/paneflux/Unfinished Saves";
}

Kept::~Kept()
{
    if (m_progress >= 0)
        ::close(m_progress);
    if (m_lock >= 0)
        ::close(m_lock);
}

Kept::Kept(Kept &&other) noexcept
    : m_folder(std::move(other.m_folder)), m_copy(std::move(other.m_copy)), m_lock(std::exchange(other.m_lock, -1)),
      m_progress(std::exchange(other.m_progress, -1))
{
}

Kept &Kept::operator=(Kept &&other) noexcept
{
    if (this != &other) {
        if (m_progress >= 0)
            ::close(m_progress);
        if (m_lock >= 0)
            ::close(m_lock);
        m_folder = std::move(other.m_folder);
        m_copy = std::move(other.m_copy);
        m_lock = std::exchange(other.m_lock, -1);
        m_progress = std::exchange(other.m_progress, -1);
    }
    return *this;
}

Result<Kept> Kept::make(const QByteArray &file, const struct stat &st, const QByteArray &old, const QByteArray &newText)
{
    const QByteArray root = folder();
    auto fail = [&](int err) {
        return errnoError(err, QStringLiteral("Its old content cannot be kept in \u201c%1\u201d while the new one is "
                                              "written over it")
                                   .arg(fileNames::displayText(root)));
    };
    if (!ensureFolder(root))
        return fail(errno);
    QByteArray made = root + '/' + kFolderPrefix + "XXXXXX";
    if (!::mkdtemp(made.data()))
        return fail(errno);
    Kept kept;
    kept.m_folder = made;
    kept.m_lock = ::open(made.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (kept.m_lock < 0 || ::flock(kept.m_lock, LOCK_EX) != 0) {
        const int err = errno;
        ::rmdir(made.constData());
        return fail(err);
    }
    const int dir = kept.m_lock;
    auto undo = [&](int err) {
        const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (rootFd >= 0) {
            removeSaveFolder(rootFd, made.mid(root.size() + 1).constData(), dir);
            ::close(rootFd);
        }
        return fail(err);
    };
    Note note;
    note.file = file;
    note.copyName = paths::lastComponent(file);
    if (isReservedName(note.copyName))
        note.copyName = kFallbackName;
    int fd = ::openat(dir, note.copyName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENAMETOOLONG) {
        note.copyName = kFallbackName;
        fd = ::openat(dir, note.copyName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return undo(errno);
    const bool copied = writeWhole(fd, old) && ::fsync(fd) == 0;
    const int copyErr = errno;
    if (::close(fd) != 0 || !copied)
        return undo(copied ? errno : copyErr);
    kept.m_copy = made + '/' + note.copyName;
    note.device = quint64(st.st_dev);
    note.inode = quint64(st.st_ino);
    note.owner = qint64(st.st_uid);
    note.oldSize = old.size();
    note.newSize = newText.size();
    note.newHash = hashOf(newText);
    // The pages of the new text and the file as it is now, before the
    // note: a note always comes with them.
    fd = ::openat(dir, kPages, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return undo(errno);
    const bool paged = writeWhole(fd, pageHashes(newText)) && ::fsync(fd) == 0;
    const int pagesErr = errno;
    if (::close(fd) != 0 || !paged)
        return undo(paged ? errno : pagesErr);
    kept.m_progress = ::openat(dir, kProgress, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (kept.m_progress < 0)
        return undo(errno);
    const QByteArray first = stateLine(0, st);
    if (::write(kept.m_progress, first.constData(), size_t(first.size())) != first.size()
        || ::fsync(kept.m_progress) != 0)
        return undo(errno == 0 ? EIO : errno);
    // The note takes its name whole, after the copy is on the disk: a note
    // always names a whole copy.
    fd = ::openat(dir, kNoteWriting, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return undo(errno);
    const bool written = writeWhole(fd, encode(note)) && ::fsync(fd) == 0;
    const int noteErr = errno;
    if (::close(fd) != 0 || !written)
        return undo(written ? errno : noteErr);
    if (::renameat(dir, kNoteWriting, dir, kNote) != 0 || ::fsync(dir) != 0)
        return undo(errno);
    return kept;
}

void Kept::writing(qint64 from, qint64 to)
{
    if (m_progress < 0)
        return;
    const QByteArray line = "writing " + QByteArray::number(from) + ' ' + QByteArray::number(to) + '\n';
    // A line that does not get written leaves the file unproven: kept and
    // told at the next start, never overwritten.
    if (::write(m_progress, line.constData(), size_t(line.size())) != line.size())
        qCWarning(lcSaveBackup) << "the progress of a save could not be noted:" << m_folder;
}

void Kept::wrote(int fd, qint64 written)
{
    struct stat st;
    if (m_progress < 0 || ::fstat(fd, &st) != 0)
        return;
    const QByteArray line = stateLine(written, st);
    if (::write(m_progress, line.constData(), size_t(line.size())) != line.size())
        qCWarning(lcSaveBackup) << "the progress of a save could not be noted:" << m_folder;
}

void Kept::drop()
{
    if (m_progress >= 0) {
        ::close(m_progress);
        m_progress = -1;
    }
    if (m_lock < 0)
        return;
    const QByteArray root = paths::parent(m_folder);
    const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // What stays is still noted (or is a folder without a note): the next
    // start removes it once it finds the file whole.
    if (rootFd < 0 || !removeSaveFolder(rootFd, paths::lastComponent(m_folder).constData(), m_lock))
        qCWarning(lcSaveBackup) << "the old text of a finished save could not be removed:" << m_copy;
    if (rootFd >= 0)
        ::close(rootFd);
    ::close(m_lock);
    m_lock = -1;
    m_copy.clear();
    m_folder.clear();
}

namespace {

enum class FileState {
    Whole, // the new text or the old one
    Torn,  // exactly as the save left it
    Changed, // the noted file, written since (or its state cannot be proved)
    Other, // gone, or another file
};

bool sameTime(const struct timespec &a, qint64 sec, qint64 nsec)
{
    return qint64(a.tv_sec) == sec && qint64(a.tv_nsec) == nsec;
}

// Whether the file (st, holding now) is as the save left it, by its
// pages and progress (see the header).
bool asLeft(const Note &n, const QByteArray &old, const QByteArray &pages, const QByteArray &progress,
            const struct stat &st, const QByteArray &now)
{
    const qint64 pageCount = (n.newSize + kPageBytes - 1) / kPageBytes;
    if (pages.size() != pageCount * kPageHashBytes || old.size() != n.oldSize)
        return false;
    // The last state noted, and the end of a write begun after it.
    qint64 written = -1, size = -1, mSec = 0, mNsec = 0, cSec = 0, cNsec = 0, pending = -1;
    for (const QByteArray &line : progress.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split(' ');
        bool ok = true;
        auto num = [&](int i) {
            bool good = false;
            const qint64 v = f[i].toLongLong(&good);
            ok = ok && good && v >= 0;
            return v;
        };
        if (f[0] == "state" && f.size() == 7) {
            written = num(1), size = num(2), mSec = num(3), mNsec = num(4), cSec = num(5), cNsec = num(6);
            pending = -1;
        } else if (f[0] == "writing" && f.size() == 3) {
            num(1);
            pending = num(2);
        } else {
            ok = false;
        }
        if (!ok)
            return false;
    }
    // A write under way may have taken room for a longer new text.
    if (pending >= 0 && qint64(st.st_size) == qMax(n.oldSize, n.newSize))
        size = qint64(st.st_size);
    if (written < 0 || written > n.newSize || (written % kPageBytes != 0 && written != n.newSize)
        || qint64(st.st_size) != size || now.size() != size || pending > n.newSize)
        return false;
    if (pending < 0) {
        // Nothing was written after the last note: the file is exactly as
        // noted then, or someone wrote into it since.
        if (!sameTime(st.st_mtim, mSec, mNsec) || !sameTime(st.st_ctim, cSec, cNsec))
            return false;
    } else if (st.st_ctim.tv_sec < cSec || (st.st_ctim.tv_sec == cSec && st.st_ctim.tv_nsec < cNsec)) {
        return false;
    }
    auto pageHoldsNew = [&](qint64 at) {
        const qint64 end = qMin(at + kPageBytes, n.newSize);
        return end <= now.size()
            && pageHash(now.constData() + at, end - at) == pages.mid(qsizetype(at / kPageBytes * kPageHashBytes), kPageHashBytes);
    };
    for (qint64 at = 0; at < written; at += kPageBytes)
        if (!pageHoldsNew(at))
            return false;
    // A write under way has written whole pages from its start.
    qint64 to = written;
    while (to < qMax(pending, written) && pageHoldsNew(to))
        to = qMin(to + kPageBytes, n.newSize);
    // The rest still holds the old text (zeros past its end, where room
    // was taken for a longer new one).
    const qint64 oldPart = qBound<qint64>(to, old.size(), size);
    if (to < oldPart && std::memcmp(now.constData() + to, old.constData() + to, size_t(oldPart - to)) != 0)
        return false;
    for (qint64 i = oldPart; i < size; ++i)
        if (now[qsizetype(i)] != '\0')
            return false;
    return true;
}

// Reads a small file of the save's folder whole (empty when it is not
// there or too big).
QByteArray readSmall(int dir, const char *name, off_t limit)
{
    QByteArray out;
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit
        && !readExactly(fd, st.st_size, &out))
        out.clear();
    if (fd >= 0)
        ::close(fd);
    return out;
}

// What the noted file holds now; *seen: its state when Torn.
FileState stateOf(const Note &n, const QByteArray &old, int dir, struct stat *seen)
{
    const int fd = ::open(n.file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return FileState::Other;
    struct stat &st = *seen;
    FileState state = FileState::Other;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && quint64(st.st_dev) == n.device
        && quint64(st.st_ino) == n.inode && qint64(st.st_uid) == n.owner) {
        state = FileState::Changed;
        QByteArray now;
        if (st.st_size == n.newSize && readExactly(fd, n.newSize, &now) && hashOf(now) == n.newHash)
            state = FileState::Whole;
        else if (st.st_size == n.oldSize && readExactly(fd, n.oldSize, &now) && now == old)
            state = FileState::Whole;
        else if (st.st_size <= qMax(n.oldSize, n.newSize) && readExactly(fd, st.st_size, &now)
                 && asLeft(n, old, readSmall(dir, kPages, off_t(kMaxNoteBytes) + n.newSize / kPageBytes * kPageHashBytes),
                           readSmall(dir, kProgress, kMaxProgressBytes), st, now))
            state = FileState::Torn;
    }
    ::close(fd);
    return state;
}

// Writes the old text back into the noted file itself (its inode, links,
// owner and mode stay) and syncs it.
bool putBack(const Note &n, const QByteArray &old, const struct stat &seen)
{
    int fd = ::open(n.file.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd < 0 && errno == EACCES && ::lstat(n.file.constData(), &st) == 0 && st.st_uid == ownUid()
        && qint64(st.st_uid) == n.owner && quint64(st.st_ino) == n.inode && S_ISREG(st.st_mode)) {
        // A read-only file of ours, as the save itself opened it.
        if (::chmod(n.file.constData(), (st.st_mode & 07777) | S_IWUSR) == 0) {
            fd = ::open(n.file.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (::chmod(n.file.constData(), st.st_mode & 07777) != 0)
                qCWarning(lcSaveBackup) << "the mode of a restored file could not be set back:" << n.file;
        }
    }
    if (fd < 0)
        return false;
    // Still as it was proved to be a moment ago.
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && quint64(st.st_dev) == n.device
        && quint64(st.st_ino) == n.inode && qint64(st.st_uid) == n.owner && st.st_size == seen.st_size
        && st.st_ctim.tv_sec == seen.st_ctim.tv_sec && st.st_ctim.tv_nsec == seen.st_ctim.tv_nsec;
    const bool done = same && writeWhole(fd, old) && ::ftruncate(fd, off_t(old.size())) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    return done;
}

} // namespace

QList<Outcome> recoverUnfinished()
{
    QList<Outcome> told;
    const QByteArray root = folder();
    std::vector<std::string> names;
    const int rootFd = posix::openFolderWithNames(root, names, O_NOFOLLOW);
    if (rootFd < 0)
        return told;
    struct stat rootSt;
    if (::fstat(rootFd, &rootSt) != 0 || rootSt.st_uid != ownUid()) {
        ::close(rootFd);
        return told;
    }
    for (const std::string &name : names) {
        if (name.rfind(kFolderPrefix, 0) != 0)
            continue;
        const int dir = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0)
            continue;
        struct stat st;
        // Held: a save in progress (of any instance).
        if (::fstat(dir, &st) != 0 || st.st_uid != ownUid() || ::flock(dir, LOCK_EX | LOCK_NB) != 0) {
            ::close(dir);
            continue;
        }
        const QByteArray where = root + '/' + name.c_str();
        if (::fstatat(dir, kKept, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            ::close(dir); // the user's now
            continue;
        }
        const int noteFd = ::openat(dir, kNote, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (noteFd < 0) {
            // No note: the save died before it began to write, or after it
            // ended; its file is whole either way.
            if (errno == ENOENT && !removeSaveFolder(rootFd, name.c_str(), dir))
                qCWarning(lcSaveBackup) << "an unfinished save's folder could not be removed:" << where;
            ::close(dir);
            continue;
        }
        QByteArray text;
        if (::fstat(noteFd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxNoteBytes)
            readExactly(noteFd, st.st_size, &text);
        ::close(noteFd);
        Note note;
        QByteArray old;
        const int copyFd = decode(text, &note)
            ? ::openat(dir, note.copyName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
            : -1;
        const bool copyWhole = copyFd >= 0 && ::fstat(copyFd, &st) == 0 && S_ISREG(st.st_mode)
            && readExactly(copyFd, note.oldSize, &old);
        if (copyFd >= 0)
            ::close(copyFd);
        if (!copyWhole) {
            // Not a note of ours, or a copy someone changed: left as it is.
            qCWarning(lcSaveBackup) << "an unreadable note of an unfinished save:" << where;
            ::close(dir);
            continue;
        }
        struct stat seen;
        const FileState state = stateOf(note, old, dir, &seen);
        bool restored = false;
        if (state == FileState::Torn)
            restored = putBack(note, old, seen);
        if (state == FileState::Whole || restored) {
            if (restored)
                told.push_back({Outcome::Restored, note.file, {}});
            if (!removeSaveFolder(rootFd, name.c_str(), dir))
                qCWarning(lcSaveBackup) << "the old text of an unfinished save could not be removed:" << where;
            ::close(dir);
            continue;
        }
        // The file is gone, is another one, was written since, or could
        // not be written: the copy stays where it is, the user's to take.
        if (::renameat(dir, kNote, dir, kKept) != 0)
            qCWarning(lcSaveBackup) << "the note of a kept old text could not be ended:" << where;
        told.push_back({state == FileState::Changed ? Outcome::Changed : Outcome::KeptCopy, note.file,
                        where + '/' + note.copyName});
        ::close(dir);
    }
    ::close(rootFd);
    return told;
}

} // namespace pf::savebackup
