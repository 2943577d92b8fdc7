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
constexpr char kFirstLine[] = "paneflux in-place save";
// The copy's name when the file's own does not fit the data folder's
// file system.
constexpr char kFallbackName[] = "old text";
// A note is a few short lines; anything longer is not one of ours.
constexpr off_t kMaxNoteBytes = 64 * 1024;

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
        && !n->copyName.contains('\0') && n->copyName != "." && n->copyName != ".." && n->copyName != kNote
        && n->copyName != kNoteWriting && n->copyName != kKept && n->oldSize >= 0 && n->newSize >= 0;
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
    if (m_lock >= 0)
        ::close(m_lock);
}

Kept::Kept(Kept &&other) noexcept
    : m_folder(std::move(other.m_folder)), m_copy(std::move(other.m_copy)), m_lock(std::exchange(other.m_lock, -1))
{
}

Kept &Kept::operator=(Kept &&other) noexcept
{
    if (this != &other) {
        if (m_lock >= 0)
            ::close(m_lock);
        m_folder = std::move(other.m_folder);
        m_copy = std::move(other.m_copy);
        m_lock = std::exchange(other.m_lock, -1);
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

void Kept::drop()
{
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

enum class FileState { Whole, Torn, Other };

// What the noted file holds now. Other: it is gone or another file.
FileState stateOf(const Note &n, const QByteArray &old)
{
    const int fd = ::open(n.file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return FileState::Other;
    struct stat st;
    FileState state = FileState::Other;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && quint64(st.st_dev) == n.device
        && quint64(st.st_ino) == n.inode && qint64(st.st_uid) == n.owner) {
        state = FileState::Torn;
        QByteArray now;
        if (st.st_size == n.newSize && readExactly(fd, n.newSize, &now) && hashOf(now) == n.newHash)
            state = FileState::Whole;
        else if (st.st_size == n.oldSize && readExactly(fd, n.oldSize, &now) && now == old)
            state = FileState::Whole;
    }
    ::close(fd);
    return state;
}

// Writes the old text back into the noted file itself (its inode, links,
// owner and mode stay) and syncs it.
bool putBack(const Note &n, const QByteArray &old)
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
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && quint64(st.st_dev) == n.device
        && quint64(st.st_ino) == n.inode && qint64(st.st_uid) == n.owner;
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
        const FileState state = stateOf(note, old);
        bool restored = false;
        if (state == FileState::Torn)
            restored = putBack(note, old);
        if (state == FileState::Whole || restored) {
            if (restored)
                told.push_back({Outcome::Restored, note.file, {}});
            if (!removeSaveFolder(rootFd, name.c_str(), dir))
                qCWarning(lcSaveBackup) << "the old text of an unfinished save could not be removed:" << where;
            ::close(dir);
            continue;
        }
        // The file is gone, is another one, or could not be written: the
        // copy stays where it is, the user's to take.
        if (::renameat(dir, kNote, dir, kKept) != 0)
            qCWarning(lcSaveBackup) << "the note of a kept old text could not be ended:" << where;
        told.push_back({Outcome::KeptCopy, note.file, where + '/' + note.copyName});
        ::close(dir);
    }
    ::close(rootFd);
    return told;
}

} // namespace pf::savebackup
