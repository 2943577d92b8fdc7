/*
 * Connects one phone for the whole process through DeviceBackend, reads its files over the file
 * service and writes a local copy of its music database. connectIPhone has to reach Connected
 * before path look-ups, sizes, opens and the export do anything; until then they answer false,
 * zero, an error or empty. exportiTunesDB also finds out where the media folder lies and records
 * it in m_prefixPath, which later look-ups put before the player path. The connection state and
 * service name are process-wide, while the prefix and the temporary copy belong to each object.
 */
#include "theiphone.h"
#include "iTunesDB/compresseddb.h"
#include "iTunesDB/musicdb.h"

#include "base/privatedir.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcTunedeckPlayer)

namespace pf::tunedeck {

std::unique_ptr<DeviceBackend> makeSystemDeviceBackend(); // imobilebackend.cpp

namespace {

DeviceBackend *g_testBackend = nullptr;

// The process-wide connection: one phone at a time.
std::atomic<int> g_state{TheiPhone::NoDevice};
QByteArray g_afcName; // main thread only

// Holds just the backend's handle and has no closing destructor: the device side is released by
// passing the object to closeFile, not by dropping it.
class PhoneFile final : public PlayerFile {
public:
    explicit PhoneFile(quint64 handle) : handle(handle) {}
    quint64 handle;
    bool open = true;
};

constexpr qint64 kChunk = 65536;

} // namespace

DeviceBackend &DeviceBackend::shared()
{
    if (g_testBackend)
        return *g_testBackend;
    // Built at the first call that finds no test backend, and kept until the process ends. Tests
    // that install theirs beforehand never start the real one.
    static std::unique_ptr<DeviceBackend> system = makeSystemDeviceBackend();
    return *system;
}

void DeviceBackend::setSharedForTesting(DeviceBackend *backend)
{
    g_testBackend = backend;
}

TheiPhone::TheiPhone()
{
    // The state is shared, so making an object puts the whole process back to NoDevice until
    // connectIPhone succeeds.
    g_state = NoDevice;
}

TheiPhone::~TheiPhone()
{
    closeIpod();
}

TheiPhone::State TheiPhone::iPodState()
{
    return State(g_state.load());
}

QByteArray TheiPhone::iPodAFCName()
{
    return g_afcName;
}

bool TheiPhone::isConnected() const
{
    return g_state == Connected;
}

void TheiPhone::connectIPhone()
{
    DeviceBackend &dev = DeviceBackend::shared();
    if (!dev.deviceAttached()) {
        qCInfo(lcTunedeckPlayer, "iPod isn't connected");
        return;
    }
    // An intermediate step: isConnected compares with Connected, so file access stays refused
    // while the steps below run.
    g_state = Attached;
    qCInfo(lcTunedeckPlayer, "iPod is connected!");
    // Every failed step ends here, even the very first, so disconnect has to cope with a
    // connection that is only partly made.
    auto fail = [&](const char *message) {
        qCWarning(lcTunedeckPlayer, "%s", message);
        dev.disconnect();
        g_state = NoDevice;
    };
    if (dev.connect() != 0)
        return fail("Could not connect iPod");
    if (!dev.isPaired())
        return fail("Could not pair iPod");
    if (dev.validatePairing() != 0)
        return fail("Could not validate iPod pairing");
    if (dev.startSession() != 0)
        return fail("Could not start session");
    // The fuller service is tried first and the ordinary one is the fallback. The name is stored
    // only after a start succeeds, so it tells which of the two is in use.
    if (dev.startService(kAFC2Service) == 0)
        g_afcName = kAFC2Service;
    else if (dev.startService(kAFCService) == 0)
        g_afcName = kAFCService;
    else
        return fail("Could not start AFC service");
    if (dev.openFileService() != 0)
        return fail("Could not start AFC connection");
    // Set last, since other threads may test the state: Connected means the file service is
    // already open.
    g_state = Connected;
}

QString TheiPhone::name() const
{
    return DeviceBackend::shared().deviceName();
}

QByteArray TheiPhone::devicePath(const QString &playerPath) const
{
    // With the prefix "/var/mobile/Media", the player path "/iTunes_Control/iTunes/iTunesDB"
    // becomes "/var/mobile/Media/iTunes_Control/iTunes/iTunesDB". With an empty prefix the path
    // goes out unchanged.
    return (m_prefixPath + playerPath).toUtf8();
}

bool TheiPhone::existsOnDevice(const QString &path)
{
    // Takes a full device path and adds no prefix, which lets exportiTunesDB probe for the media
    // folder before the prefix is known. Folders count as existing too.
    return DeviceBackend::shared().fileInfo(path.toUtf8()).has_value();
}

bool TheiPhone::fileExistsAtPath(const QString &playerPath)
{
    // Compared by whole components: "/a/../b" is refused, while a name such as "a..b" passes.
    if (!isConnected() || playerPath.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    return existsOnDevice(m_prefixPath + playerPath);
}

quint64 TheiPhone::getSizeOfFile(const QString &playerPath)
{
    if (!isConnected())
        return 0;
    const QByteArray full = devicePath(playerPath);
    auto info = DeviceBackend::shared().fileInfo(full);
    if (!info) {
        qCWarning(lcTunedeckPlayer, "%s doesn't exist", full.constData());
        return 0;
    }
    bool ok = false;
    // A missing entry reads as empty text, fails to parse and gives 0, the same answer as for an
    // absent file.
    const quint64 size = info->value(QByteArrayLiteral("st_size")).toULongLong(&ok);
    return ok ? size : 0;
}

Result<std::unique_ptr<PlayerFile>> TheiPhone::openFileAtPath(const QString &playerPath)
{
    // The service reaches the whole device: a location must not climb out
    // of the media folder.
    if (playerPath.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return makeError(EACCES, QStringLiteral("The track's file is outside the player"));
    if (!isConnected())
        return makeError(ENODEV, QStringLiteral("iPod is not connected"));
    auto handle = DeviceBackend::shared().openFile(devicePath(playerPath));
    if (!handle)
        return makeError(ENOENT, QStringLiteral("Cannot open the track's file"));
    return std::unique_ptr<PlayerFile>(new PhoneFile(*handle));
}

Result<QByteArray> TheiPhone::readFile(PlayerFile &file, qint64 length)
{
    // The cast is unchecked, so the file must come from this class's openFileAtPath. Fewer bytes
    // than asked for are a normal answer.
    auto data = DeviceBackend::shared().readFile(static_cast<PhoneFile &>(file).handle, length);
    if (!data)
        return makeError(EIO, QStringLiteral("Cannot read the track's file"));
    return *data;
}

void TheiPhone::closeFile(std::unique_ptr<PlayerFile> file)
{
    // Ends the device handle; the object itself is freed when the parameter goes out of scope. A
    // null pointer is accepted.
    if (file)
        DeviceBackend::shared().closeFile(static_cast<PhoneFile &>(*file).handle);
}

std::optional<QByteArray> TheiPhone::readWholeFile(const QString &playerPath, qint64 cap)
{
    // The size is fixed up front and bounds the whole read. Zero is treated as failure, because
    // getSizeOfFile cannot tell an empty file from an unreadable one.
    const quint64 size = getSizeOfFile(playerPath);
    if (size == 0) {
        qCWarning(lcTunedeckPlayer, "%s has a null size", devicePath(playerPath).constData());
        return std::nullopt;
    }
    // Tested before the reserve below, so a huge reported size cannot cause a huge allocation.
    if (size > quint64(cap))
        return std::nullopt;
    auto opened = openFileAtPath(playerPath);
    if (!opened)
        return std::nullopt;
    QByteArray data;
    data.reserve(qsizetype(size));
    bool failed = false;
    while (quint64(data.size()) < size) {
        // Asks for one chunk or whatever is left: a size of 150000 is requested as 65536, 65536
        // and 18928 when each read is full. A short read just means another round.
        auto chunk = readFile(**opened, std::min<qint64>(kChunk, qint64(size - quint64(data.size()))));
        if (!chunk) {
            failed = true;
            break;
        }
        if (chunk->isEmpty())
            break;
        data.append(*chunk);
    }
    // Closed before the result is judged, so the failing ways out of the loop release the handle
    // as well.
    closeFile(std::move(*opened));
    // An early end leaves fewer bytes than announced; a cut-off database is dropped rather than
    // parsed.
    if (failed || quint64(data.size()) != size)
        return std::nullopt;
    return data;
}

QString TheiPhone::exportiTunesDB()
{
    if (!isConnected())
        return {};
    // A prefix left by an earlier export would send the look-ups below to the wrong place if the
    // folder is now found directly under the service's root.
    m_prefixPath.clear();
    QString folder;
    if (existsOnDevice(QStringLiteral("/iTunes_Control/iTunes"))) {
        folder = QStringLiteral("/iTunes_Control/iTunes");
    } else if (existsOnDevice(QStringLiteral("/iPod_Control/iTunes"))) {
        folder = QStringLiteral("/iPod_Control/iTunes");
    } else if (existsOnDevice(QStringLiteral("/var/mobile/Media/iTunes_Control/iTunes"))) {
        // The folder stays relative to the media folder and the prefix carries the rest, so paths
        // taken from the database need no change on such a device.
        folder = QStringLiteral("/iTunes_Control/iTunes");
        m_prefixPath = QStringLiteral("/var/mobile/Media");
    } else {
        return {};
    }
    const QString compressed = folder + QStringLiteral("/iTunesCDB");
    const QString plain = folder + QStringLiteral("/iTunesDB");
    QByteArray database;
    // The compressed database wins when both exist. If it cannot be read or inflated the export
    // fails; the plain one is not tried instead.
    if (fileExistsAtPath(compressed)) {
        auto bytes = readWholeFile(compressed, kMaxDatabaseBytes);
        if (!bytes)
            return {};
        auto inflated = inflateCompressedDatabase(*bytes);
        if (!inflated) {
            qCWarning(lcTunedeckPlayer).noquote() << inflated.error().message;
            return {};
        }
        database = std::move(*inflated);
    } else if (fileExistsAtPath(plain)) {
        auto bytes = readWholeFile(plain, kMaxDatabaseBytes);
        if (!bytes)
            return {};
        database = std::move(*bytes);
    } else {
        return {};
    }

    // A fresh private folder: nobody else can place a link where we write.
    closeIpod();
    // Has to follow closeIpod, which sets the flag. That call also deletes the previous copy while
    // its paths are still known, and comes only after the new database is in memory.
    m_disconnectFlag = false;
    auto dir = makePrivateSubdir(QStringLiteral("tunedeck-"));
    if (!dir) {
        qCWarning(lcTunedeckPlayer).noquote() << dir.error().message;
        return {};
    }
    // Recorded before the file is created, so closeIpod can remove the folder even if the open
    // below fails.
    m_tempFolder = *dir;
    const QString path = m_tempFolder + QStringLiteral("/itunesDB.temp");
    // O_EXCL makes the open fail if the name already exists, and mode 0600 keeps the copy to its
    // owner.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    // Recorded once the file exists and before it is filled, so a partly written copy is still
    // removed by closeIpod.
    m_tempDBFile = path;
    qsizetype written = 0;
    while (written < database.size()) {
        // write may take only part of the data, so each round goes on from the bytes already
        // written. An interrupted call is repeated; another error or a zero result ends the loop.
        const ssize_t n = ::write(fd, database.constData() + written, size_t(database.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
    // An incomplete copy is never handed out; it stays on disk until closeIpod runs.
    if (written != database.size())
        return {};
    return m_tempDBFile;
}

void TheiPhone::closeIpod()
{
    // The file goes first because rmdir removes only an empty folder. Clearing both paths makes a
    // second call harmless, which matters as the export and the destructor both call this. The
    // device connection is left alone.
    if (!m_tempDBFile.isEmpty())
        QFile::remove(m_tempDBFile);
    if (!m_tempFolder.isEmpty())
        QDir().rmdir(m_tempFolder);
    m_tempDBFile.clear();
    m_tempFolder.clear();
    m_disconnectFlag = true;
}

} // namespace pf::tunedeck
