#include "privatedir.h"

#include "editrecovery.h"
#include "filenames.h"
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
#include <cstring>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pf {

namespace {

constexpr char kInstancePrefix[] = "instance-";
// An instance folder while it is made, before it is locked: no cleaner
// looks at this name.
constexpr char kNewInstancePrefix[] = ".instance-";
// A folder left under the new name by an instance that died while making
// it is old after this long.
constexpr int kNewInstanceGraceSeconds = 60;

std::mutex g_mutex;
QByteArray g_instance;          // this instance's folder; guarded by g_mutex
int g_instanceLock = -1;        // held open (and locked) while the process runs
QHash<QByteArray, int> g_holds; // sub-folder -> holds; guarded by g_mutex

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
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errnoError(errno, QStringLiteral("Cannot create %1").arg(QString::fromLocal8Bit(path)));
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errnoError(errno, QStringLiteral("Cannot read %1").arg(QString::fromLocal8Bit(path)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return makeError(EPERM, QStringLiteral("%1 is not a private folder of this user").arg(QString::fromLocal8Bit(path)));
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
    const QByteArray root = QFile::encodeName(base.value());
    QByteArray made = root + '/' + kNewInstancePrefix + "XXXXXX";
    if (!::mkdtemp(made.data()))
        return errnoError(errno, QStringLiteral("Cannot create a temporary folder"));
    const int fd = ::open(made.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        ::rmdir(made.constData());
        return errnoError(err, QStringLiteral("Cannot lock a temporary folder"));
    }
    // Locked before it takes the name cleaners look at.
    const QByteArray named = root + '/' + kInstancePrefix + made.mid(made.size() - 6);
    if (::rename(made.constData(), named.constData()) != 0) {
        const int err = errno;
        ::close(fd);
        ::rmdir(made.constData());
        return errnoError(err, QStringLiteral("Cannot create a temporary folder"));
    }
    g_instance = named;
    g_instanceLock = fd;
    static bool routineAdded = false;
    if (!routineAdded && QCoreApplication::instance()) {
        routineAdded = true;
        qAddPostRoutine(removeInstanceTempDir);
    }
    return g_instance;
}

} // namespace

Error errnoError(int err, const QString &what)
{
    return Error{err, what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err))};
}

Result<QString> privateTempDir()
{
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st;
        if (::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            return ensurePrivate(runtime + "/paneflux");
    }
    return ensurePrivate("/tmp/paneflux-" + QByteArray::number(::getuid()));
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

int removeLeftoverInstances()
{
    auto base = privateTempDir();
    if (!base)
        return 0;
    const QByteArray root = QFile::encodeName(base.value());
    QByteArray own;
    {
        std::lock_guard lock(g_mutex);
        own = g_instance;
    }
    std::vector<QByteArray> candidates;
    if (DIR *dir = ::opendir(root.constData())) {
        while (const struct dirent *d = ::readdir(dir)) {
            const bool instance = std::strncmp(d->d_name, kInstancePrefix, sizeof kInstancePrefix - 1) == 0;
            const bool unfinished = std::strncmp(d->d_name, kNewInstancePrefix, sizeof kNewInstancePrefix - 1) == 0;
            if ((instance || unfinished) && (d->d_type == DT_DIR || d->d_type == DT_UNKNOWN))
                candidates.push_back(root + '/' + d->d_name);
        }
        ::closedir(dir);
    }
    int removed = 0;
    for (const QByteArray &path : candidates) {
        if (path == own)
            continue;
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        const bool unfinished = path.mid(root.size() + 1).startsWith(kNewInstancePrefix);
        // Nobody holds it: its instance is gone. (One still being made is
        // given time to take its name.)
        if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid()
            && (!unfinished || ::time(nullptr) - st.st_mtim.tv_sec > kNewInstanceGraceSeconds)
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // An edit that never reached its server is kept, not removed;
            // a folder whose edit could not be kept stays for the next try.
            bool failed = false;
            editrecovery::rescueFrom(path, &failed);
            // Items a killed rename left parked go back to their names.
            renameparks::putBackFrom(path, &failed);
            if (!failed) {
                // What it left in the user's folders, by its notes; a note
                // whose volume is not mounted keeps the folder for later.
                bool kept = false;
                StagingFolder::installCleaner();
                temporaries::cleanUpAfter(path, &kept);
                StagingFolder::removeRecordedBy(path);
                if (!kept) {
                    removeTree(path);
                    ++removed;
                }
            }
        }
        ::close(fd);
    }
    return removed;
}

void removeInstanceTempDir()
{
    std::lock_guard lock(g_mutex);
    if (g_instance.isEmpty())
        return;
    removeTree(g_instance);
    g_holds.clear();
    g_instance.clear();
    if (g_instanceLock >= 0)
        ::close(g_instanceLock);
    g_instanceLock = -1;
}

} // namespace pf
