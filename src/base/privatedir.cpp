#include "privatedir.h"

#include "editrecovery.h"
#include "filenames.h"
#include "instancerecords.h"
#include "posix.h"
#include "renameparks.h"
#include "temporaries.h"
#include "stagingfolder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QVariant>
#include <atomic>
#include <cstring>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pf {

namespace {

// Instance folders are made, locked and named as instancerecords says
// (makeLockedInstanceFolder), and found again by forEachGoneIn.

std::mutex g_mutex;
QByteArray g_instance;          // this instance's folder; guarded by g_mutex
int g_instanceLock = -1;        // held open (and locked) while the process runs
QHash<QByteArray, int> g_holds; // sub-folder -> holds; guarded by g_mutex

// A private folder of this process's own, made when the usual one cannot
// be used (freshFolder). Taken under g_mutex when both are (g_mutex first).
std::mutex g_baseMutex;
QByteArray g_fresh;      // its path; guarded by g_baseMutex
dev_t g_freshDev = 0;    // what it was made as; guarded by g_baseMutex
ino_t g_freshIno = 0;
int g_freshLock = -1;    // held open (and locked) while the process runs
QByteArray g_freshNote;  // the note that names it for a later start
QString g_notice;        // why it is used, until told; guarded by g_baseMutex
bool g_noticeTold = false;

// A fresh folder's note: "<device> <inode> <owner>\n<path>", a file of its
// own in the user's state folder, named after the folder. A start after
// the instance died finds the folder only through it (its name is made by
// mkdtemp in a folder every user writes, so a folder by that name may as
// well be someone else's).
constexpr char kNoteSuffix[] = ".note";
constexpr qsizetype kMaxNoteBytes = 8192;

// The private folder's path as text, for the callers that take text: only
// when that text gives the bytes back. A runtime folder whose name is not
// text is refused; its decoded text would name a look-alike.
Result<QString> exactText(const QByteArray &path)
{
    const QString text = QFile::decodeName(path);
    if (QFile::encodeName(text) != path)
        return makeError(EILSEQ, QStringLiteral("The private folder %1 has a name that is not text")
                                     .arg(fileNames::displayText(path)));
    return text;
}

Result<QString> ensurePrivate(const QByteArray &path)
{
    const bool made = ::mkdir(path.constData(), 0700) == 0;
    if (!made && errno != EEXIST)
        return errnoError(errno, QStringLiteral("Cannot create %1").arg(QString::fromLocal8Bit(path)));
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errnoError(errno, QStringLiteral("Cannot read %1").arg(QString::fromLocal8Bit(path)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        // Made just now under another file-system identity (a thread that
        // checks rights as another user): taken back, so the user's own
        // later runs do not find a folder of someone else's by that name.
        if (made)
            ::rmdir(path.constData());
        return makeError(EPERM, QStringLiteral("%1 is not a private folder of this user").arg(QString::fromLocal8Bit(path)));
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return errnoError(errno, QStringLiteral("Cannot protect %1").arg(QString::fromLocal8Bit(path)));
    return exactText(path);
}

int removeOne(const char *path, const struct stat *, int type, struct FTW *)
{
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

// A whole folder tree; links are removed, never followed, and no other
// file system is entered.
void removeTree(const QByteArray &path)
{
    ::nftw(path.constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// The instance's folder, and a fresh private folder, go when the
// application object does.
void removeAtEnd()
{
    static std::atomic<bool> routineAdded = false;
    if (QCoreApplication::instance() && !routineAdded.exchange(true))
        qAddPostRoutine(removeInstanceTempDir);
}

Result<QByteArray> instanceLocked()
{
    auto base = privateTempDir();
    if (!base)
        return base.error();
    if (!g_instance.isEmpty()) {
        struct stat st;
        if (::lstat(g_instance.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            return g_instance;
        // Removed from under us: a new one.
        ::close(g_instanceLock);
        g_instanceLock = -1;
        g_instance.clear();
        g_holds.clear();
    }
    int fd = -1;
    struct stat st;
    const Result<QByteArray> made = instancerecords::makeLockedInstanceFolder(
        QFile::encodeName(base.value()), QStringLiteral("a temporary folder"), &fd, &st);
    if (!made)
        return made.error();
    const QByteArray named = made.value();
    g_instance = named;
    g_instanceLock = fd;
    removeAtEnd();
    return g_instance;
}

} // namespace

Error errnoError(int err, const QString &what)
{
    return Error{err, what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err))};
}

namespace {

// The usual private folder: in the user's runtime folder, else in the
// temporary folder ($TMPDIR when it names one, else /tmp) by the user's
// number, shared by every instance of the user's.
QByteArray usualFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st;
        if (::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            return runtime + "/paneflux";
    }
    QByteArray tmp = qgetenv("TMPDIR");
    struct stat st;
    if (!tmp.startsWith('/') || ::stat(tmp.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        tmp = "/tmp";
    while (tmp.size() > 1 && tmp.endsWith('/'))
        tmp.chop(1);
    return (tmp == "/" ? QByteArray() : tmp) + "/paneflux-" + QByteArray::number(::getuid());
}

QByteArray notesFolder()
{
    const QByteArray state = instancerecords::stateFolder();
    return state.isEmpty() ? QByteArray() : state + "/private-folders";
}

// The note is written whole under a temporary name, then renamed: a note
// is either whole or absent.
Result<QByteArray> writeNote(const QByteArray &folder, const struct stat &st)
{
    const QByteArray notes = notesFolder();
    if (notes.isEmpty() || !instancerecords::makeStateFolders(notes))
        return errnoError(notes.isEmpty() ? ENOENT : errno, QStringLiteral("Cannot make the folder of private-folder notes"));
    const QByteArray name = folder.mid(folder.lastIndexOf('/') + 1);
    const QByteArray note = notes + '/' + name + kNoteSuffix;
    QByteArray part = notes + "/." + name + "-XXXXXX";
    const int fd = ::mkostemp(part.data(), O_CLOEXEC);
    if (fd < 0)
        return errnoError(errno, QStringLiteral("Cannot write a private-folder note"));
    const QByteArray text = QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino)) + ' '
                            + QByteArray::number(quint64(st.st_uid)) + '\n' + folder;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    const int err = errno;
    if (::close(fd) != 0 || !written || ::rename(part.constData(), note.constData()) != 0) {
        const int why = written ? errno : err;
        ::unlink(part.constData());
        return errnoError(why, QStringLiteral("Cannot write a private-folder note"));
    }
    return note;
}

struct Note {
    QByteArray path;
    dev_t dev = 0;
    ino_t ino = 0;
    uid_t uid = 0;
};

bool readNote(const QByteArray &file, Note *note)
{
    // Not blocking on a pipe put in its place.
    const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray bytes(kMaxNoteBytes + 1, Qt::Uninitialized);
    qsizetype have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += n;
    }
    ::close(fd);
    if (have > kMaxNoteBytes)
        return false;
    bytes.truncate(have);
    const qsizetype eol = bytes.indexOf('\n');
    if (eol < 0)
        return false;
    const QList<QByteArray> fields = bytes.left(eol).split(' ');
    bool okDev = false, okIno = false, okUid = false;
    if (fields.size() != 3)
        return false;
    note->dev = dev_t(fields[0].toULongLong(&okDev));
    note->ino = ino_t(fields[1].toULongLong(&okIno));
    note->uid = uid_t(fields[2].toULongLong(&okUid));
    note->path = bytes.mid(eol + 1);
    return okDev && okIno && okUid && note->path.startsWith('/') && !note->path.contains('\0');
}

// A folder of this process's own in the usual one's place (beside where
// it would be), locked while the process runs and named in a note, so that
// a later start can clear it if the process dies. Under g_baseMutex.
Result<QByteArray> freshFolder(const QByteArray &usual, const Error &why)
{
    if (!g_fresh.isEmpty()) {
        struct stat st;
        if (::lstat(g_fresh.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == g_freshDev
            && st.st_ino == g_freshIno && st.st_uid == ::getuid())
            return g_fresh;
        // Removed from under us: a new one (the old note names what is gone).
        if (g_freshLock >= 0)
            ::close(g_freshLock);
        g_freshLock = -1;
        if (!g_freshNote.isEmpty())
            ::unlink(g_freshNote.constData());
        g_freshNote.clear();
        g_fresh.clear();
    }
    QByteArray made = usual + "-XXXXXX";
    if (!::mkdtemp(made.data()))
        return errnoError(errno, QStringLiteral("Cannot create a private folder beside %1").arg(fileNames::displayText(usual)));
    const int fd = ::open(made.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    bool foreign = false;
    if (fd < 0 || ::fstat(fd, &st) != 0 || (foreign = st.st_uid != ::getuid()) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = foreign ? EPERM : errno;
        if (fd >= 0)
            ::close(fd);
        ::rmdir(made.constData());
        return errnoError(err, QStringLiteral("Cannot lock a private folder"));
    }
    // Without its note a death would leave it for good: no note, no folder.
    Result<QByteArray> note = writeNote(made, st);
    if (!note) {
        ::close(fd);
        ::rmdir(made.constData());
        return note.error();
    }
    g_fresh = made;
    g_freshDev = st.st_dev;
    g_freshIno = st.st_ino;
    g_freshLock = fd;
    g_freshNote = note.value();
    removeAtEnd();
    if (g_notice.isEmpty())
        g_notice = QCoreApplication::translate("PrivateFolder",
                                           "The usual private folder could not be used: %1. Files viewed or edited from "
                                           "archives and servers and SFTP logins use %2 instead, a new folder that "
                                           "goes when Paneflux quits.")
                   .arg(why.message, fileNames::displayText(made));
    qWarning("%s", qPrintable(g_notice));
    return g_fresh;
}

// Removes this process's fresh folder and its note. Under g_baseMutex.
void removeFresh()
{
    if (g_fresh.isEmpty())
        return;
    removeTree(g_fresh);
    if (!g_freshNote.isEmpty())
        ::unlink(g_freshNote.constData());
    if (g_freshLock >= 0)
        ::close(g_freshLock);
    g_freshLock = -1;
    g_fresh.clear();
    g_freshNote.clear();
}

} // namespace

Result<QString> privateTempDir()
{
    std::lock_guard lock(g_baseMutex);
    // Once a fresh folder is in use it stays this process's folder: the
    // instance's copies are in it.
    if (g_fresh.isEmpty()) {
        const QByteArray usual = usualFolder();
        Result<QString> dir = ensurePrivate(usual);
        if (dir)
            return dir;
        Result<QByteArray> fresh = freshFolder(usual, dir.error());
        if (!fresh)
            return makeError(dir.error().code, dir.error().message + QStringLiteral("; ") + fresh.error().message);
        return exactText(fresh.value());
    }
    Result<QByteArray> fresh = freshFolder(usualFolder(), Error{EPERM, QString()});
    if (!fresh)
        return fresh.error();
    return exactText(fresh.value());
}

QString takePrivateFolderNotice()
{
    std::lock_guard lock(g_baseMutex);
    if (g_noticeTold || g_notice.isEmpty())
        return {};
    g_noticeTold = true;
    return g_notice;
}

QList<QByteArray> privateFolderRoots()
{
    QList<QByteArray> roots;
    {
        std::lock_guard lock(g_baseMutex);
        const QByteArray usual = usualFolder();
        struct stat st;
        if (::lstat(usual.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            roots << usual;
    }
    const QByteArray notes = notesFolder();
    std::vector<std::string> names;
    const int dirFd = notes.isEmpty() ? -1 : posix::openFolderWithNames(notes, names);
    if (dirFd >= 0)
        ::close(dirFd);
    for (const std::string &n : names) {
        if (n.starts_with('.') || !n.ends_with(kNoteSuffix))
            continue;
        Note note;
        struct stat st;
        if (readNote(notes + '/' + n.c_str(), &note) && ::lstat(note.path.constData(), &st) == 0 && S_ISDIR(st.st_mode)
            && st.st_dev == note.dev && st.st_ino == note.ino && st.st_uid == ::getuid() && note.uid == ::getuid()
            && !roots.contains(note.path))
            roots << note.path;
    }
    return roots;
}

Result<QString> instanceTempDir()
{
    std::lock_guard lock(g_mutex);
    auto dir = instanceLocked();
    if (!dir)
        return dir.error();
    return exactText(dir.value());
}

Result<QString> makePrivateSubdir(const QString &prefix)
{
    auto base = instanceTempDir();
    if (!base)
        return base.error();
    QByteArray tmpl = QFile::encodeName(base.value() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(tmpl.data()))
        return errnoError(errno, QStringLiteral("Cannot create a temporary folder"));
    return exactText(tmpl);
}

QByteArray privateSubdirOf(const QByteArray &path)
{
    std::lock_guard lock(g_mutex);
    if (g_instance.isEmpty() || !path.startsWith(g_instance + '/'))
        return {};
    const qsizetype from = g_instance.size() + 1;
    const qsizetype slash = path.indexOf('/', from);
    const QByteArray name = path.mid(from, slash < 0 ? -1 : slash - from);
    if (name.isEmpty() || name == "." || name == "..")
        return {};
    return g_instance + '/' + name;
}

void holdPrivateSubdir(const QByteArray &folder)
{
    if (privateSubdirOf(folder) != folder || folder.isEmpty())
        return;
    std::lock_guard lock(g_mutex);
    ++g_holds[folder];
}

void releasePrivateSubdir(const QByteArray &folder)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_holds.find(folder);
    if (it == g_holds.end())
        return;
    if (--*it > 0)
        return;
    g_holds.erase(it);
    removeTree(folder);
}

void holdPrivateSubdirWhile(const QByteArray &folder, QObject *owner)
{
    if (folder.isEmpty() || privateSubdirOf(folder) != folder || !owner)
        return;
    const QByteArray key = "pf_holds_" + folder;
    if (owner->property(key.constData()).toBool())
        return;
    owner->setProperty(key.constData(), true);
    holdPrivateSubdir(folder);
    QObject::connect(owner, &QObject::destroyed, [folder] { releasePrivateSubdir(folder); });
}

namespace {

// Clears a gone instance's folder (in the private folder, or its records
// folder): unsent edits kept, parked items put back, what it left in the
// user's folders handed to its cleaners by its notes; then it goes. False
// when it must stay for a later try: an edit that could not be kept yet, a
// park or note whose folder cannot be reached now (a volume not mounted).
bool clearGone(const QByteArray &path)
{
    bool failed = false;
    editrecovery::rescueFrom(path, &failed);
    renameparks::putBackFrom(path, &failed);
    if (failed)
        return false;
    bool volumeAway = false;
    StagingFolder::installCleaner();
    temporaries::cleanUpAfter(path, &volumeAway);
    StagingFolder::removeRecordedBy(path);
    if (volumeAway)
        return false;
    removeTree(path);
    return true;
}

// The instance folders in root whose instances are gone; *kept set when
// one had to stay.
int removeLeftoversIn(const QByteArray &root, const QByteArray &own, bool *kept)
{
    int removed = 0;
    instancerecords::forEachGoneIn(
        root,
        [&](const QByteArray &path) {
            if (path == own)
                return;
            if (clearGone(path))
                ++removed;
            else if (kept)
                *kept = true;
        },
        true);
    return removed;
}

// The fresh folders of instances that died, by their notes: a folder is
// taken only when it is the very one its note names (device, inode, owner)
// and nobody holds it; a note whose folder is gone or is another goes,
// leaving whatever has the name alone.
int removeNotedFolders(const QByteArray &own)
{
    const QByteArray notes = notesFolder();
    std::vector<std::string> names;
    const int dirFd = notes.isEmpty() ? -1 : posix::openFolderWithNames(notes, names);
    if (dirFd < 0)
        return 0;
    ::close(dirFd);
    QByteArray current;
    {
        std::lock_guard lock(g_baseMutex);
        current = g_fresh;
    }
    int removed = 0;
    for (const std::string &n : names) {
        if (n.starts_with('.') || !n.ends_with(kNoteSuffix))
            continue;
        const QByteArray file = notes + '/' + n.c_str();
        Note note;
        if (!readNote(file, &note)) {
            // Not a note of ours: left as it is.
            continue;
        }
        if (note.path == current)
            continue;
        const int fd = ::open(note.path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                ::unlink(file.constData());
            continue;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            continue;
        }
        if (st.st_dev != note.dev || st.st_ino != note.ino || st.st_uid != note.uid || note.uid != ::getuid()) {
            ::close(fd);
            ::unlink(file.constData());
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            bool kept = false;
            removed += removeLeftoversIn(note.path, own, &kept);
            if (!kept) {
                removeTree(note.path);
                ::unlink(file.constData());
            }
        }
        ::close(fd);
    }
    return removed;
}

} // namespace

int removeLeftoverInstances()
{
    QByteArray own;
    {
        std::lock_guard lock(g_mutex);
        own = g_instance;
    }
    int removed = removeNotedFolders(own);
    // The records of instances that are gone: parks put back, temporaries
    // handed to their cleaners. A record that must wait (a volume not
    // mounted, a folder not reachable) keeps its folder for a later start.
    instancerecords::forEachGone(
        [&](const QByteArray &folder) {
            if (clearGone(folder))
                ++removed;
        },
        instancerecords::Also::Nothing);
    auto base = privateTempDir();
    if (!base)
        return removed;
    return removed + removeLeftoversIn(QFile::encodeName(base.value()), own, nullptr);
}

void removeInstanceTempDir()
{
    std::lock_guard lock(g_mutex);
    if (!g_instance.isEmpty())
        removeTree(g_instance);
    g_holds.clear();
    g_instance.clear();
    if (g_instanceLock >= 0)
        ::close(g_instanceLock);
    g_instanceLock = -1;
    // A fresh folder was this instance's alone.
    std::lock_guard baseLock(g_baseMutex);
    removeFresh();
}

} // namespace pf
