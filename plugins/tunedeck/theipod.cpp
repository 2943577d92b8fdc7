/*
 * Serves a mounted player volume through ordinary file calls and chooses which player the plug-in
 * gets. Each size, existence or open request first goes through localPathOf, which turns a player
 * path into a resolved local path below the mount point. An opened file is a descriptor owned by a
 * VolumeFile, which readFile reads in sequence and closeFile releases. The finder prefers a
 * mounted volume and tries a phone only when there is none.
 */
#include "theipod.h"
#include "theiphone.h"

#include "base/places.h"
#include "base/safejoin.h"
#include "panels/textpaths.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Defined here once; theiphone.cpp only declares it, so both kinds of player log under the same
// category.
Q_LOGGING_CATEGORY(lcTunedeckPlayer, "pf.tunedeck.player")

namespace pf::tunedeck {

namespace {

// Owns the descriptor and closes it on destruction, so it must not be copied: two owners would
// close the same number twice.
class VolumeFile final : public PlayerFile {
public:
    explicit VolumeFile(int fd) : fd(fd) {}
    ~VolumeFile() override
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

// Resolves links and dots to an absolute path. Empty means failure, with errno left as realpath
// set it for the caller to report.
QByteArray realPath(const QByteArray &path)
{
    char buf[PATH_MAX];
    if (!::realpath(path.constData(), buf))
        return {};
    return QByteArray(buf);
}

bool isDir(const QString &path)
{
    return QFileInfo(path).isDir();
}

} // namespace

std::unique_ptr<TheiPod> TheiPod::initWithVolume(const QString &mountPath)
{
    if (mountPath.isEmpty() || !QFileInfo::exists(mountPath))
        return nullptr;
    // The constructor is protected, which rules out std::make_unique here.
    std::unique_ptr<TheiPod> ipod(new TheiPod);
    ipod->m_path = mountPath;
    return ipod;
}

QString TheiPod::exportiTunesDB()
{
    // The volume is already in the file system, so its own database file is named and nothing is
    // copied. Its existence is not tested here.
    return QStringLiteral("%1/iPod_Control/iTunes/iTunesDB").arg(m_path);
}

Result<QByteArray> TheiPod::localPathOf(const QString &playerPath) const
{
    // Player paths are absolute inside the player.
    QString relative = playerPath;
    // "/iPod_Control/Music/F00/X.mp3" has to lose its leading slashes to be joined below the mount
    // point.
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    auto joined = safeJoin(m_path, relative);
    if (!joined)
        return makeError(EACCES, QStringLiteral("The track's file is outside the player"));
    const QByteArray local = QFile::encodeName(*joined);
    // A link inside the volume must not lead out of it either.
    const QByteArray root = realPath(QFile::encodeName(m_path));
    // Resolved after the root on purpose: the error reported below takes errno from this call.
    const QByteArray resolved = realPath(local);
    if (resolved.isEmpty())
        return errnoError(errno, QStringLiteral("The track's file is not on the player"));
    // The slash closes the prefix: with root "/mnt/ipod", the path "/mnt/ipod2/x" must not match.
    // The root itself is refused as well, and a root that already ends in a slash gets no second
    // one.
    if (root.isEmpty() || !(resolved.startsWith(root.endsWith('/') ? root : root + '/')))
        return makeError(EACCES, QStringLiteral("The track's file is outside the player"));
    return resolved;
}

bool TheiPod::fileExistsAtPath(const QString &playerPath)
{
    // True for whatever resolves below the volume, folders included; only openFileAtPath insists
    // on a regular file.
    return localPathOf(playerPath).ok();
}

quint64 TheiPod::getSizeOfFile(const QString &playerPath)
{
    auto local = localPathOf(playerPath);
    struct stat st;
    if (!local || ::stat(local->constData(), &st) != 0)
        return 0;
    return quint64(st.st_size);
}

Result<std::unique_ptr<PlayerFile>> TheiPod::openFileAtPath(const QString &playerPath)
{
    auto local = localPathOf(playerPath);
    if (!local)
        return local.error();
    // The path is already free of links, so O_NOFOLLOW makes the open fail if its last component
    // has become one since it was resolved.
    const int fd = ::open(local->constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errnoError(errno, QStringLiteral("Cannot open the track's file"));
    struct stat st;
    // A folder can be opened read-only, so the type has to be checked. Asking the descriptor
    // rather than the path examines the very file that was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return makeError(EISDIR, QStringLiteral("The track's location is not a file"));
    }
    return std::unique_ptr<PlayerFile>(new VolumeFile(fd));
}

Result<QByteArray> TheiPod::readFile(PlayerFile &file, qint64 length)
{
    auto &f = static_cast<VolumeFile &>(file);
    // A negative length becomes 0, which reads nothing and looks like the end of the file. The
    // buffer can start uninitialised because it is cut to the bytes actually read.
    QByteArray buf(qsizetype(std::max<qint64>(length, 0)), Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(f.fd, buf.data(), size_t(buf.size()));
        // A signal may interrupt the call before any data arrives; it is simply repeated. A short
        // read is returned as it is, so callers loop until they get an empty result.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errnoError(errno, QStringLiteral("Cannot read the track's file"));
        buf.truncate(n);
        return buf;
    }
}

void TheiPod::closeFile(std::unique_ptr<PlayerFile> file)
{
    // The VolumeFile destructor closes the descriptor; a null pointer does nothing.
    file.reset();
}

QString iPodFinder::playerVolume(const QStringList &volumes)
{
    QString found;
    for (const QString &v : volumes) {
        // The system's own root is never a candidate, even if it holds such folders.
        if (v == QLatin1String("/"))
            continue;
        const QString c = v + QStringLiteral("/iPod_Control");
        // All four folders are required. If "/media/A" and "/media/B" both have them, in that
        // order, "/media/B" is returned.
        if (isDir(c) && isDir(c + QStringLiteral("/Device")) && isDir(c + QStringLiteral("/iTunes"))
            && isDir(c + QStringLiteral("/Music")))
            found = v; // the last candidate wins
    }
    return found;
}

std::unique_ptr<TheiPod> iPodFinder::findAnyConnectedIpod()
{
    // The player's files are reached by text: only a volume whose text names
    // its mount point exactly can be one (never a look-alike of it).
    QStringList volumes;
    for (const QByteArray &v : Places::mountedLocalVolumePaths())
        if (const QString text = textPaths::exactText(v); !text.isNull())
            volumes << text;
    const QString volume = playerVolume(volumes);
    if (!volume.isEmpty())
        if (auto ipod = TheiPod::initWithVolume(volume))
            return ipod;
    // Reached when no volume qualifies. A phone that fails to connect is destroyed on return, and
    // the caller gets null.
    auto phone = std::make_unique<TheiPhone>();
    phone->connectIPhone();
    if (phone->isConnected())
        return phone;
    return nullptr;
}

} // namespace pf::tunedeck
