#pragma once
// A phone reached over its file service. The connection steps go through
// DeviceBackend: the real one speaks to the device-link daemon
// (libimobiledevice); tests install a fake. One backend serves the whole
// process, so one phone is connected at a time, and every phone object
// uses the one file-service connection.
//
// The database copy is inflated when compressed and written to a fresh
// private folder below the user's private temporary folder; closeIpod
// removes it.
//
// Threads: connecting and the database copy on the main thread; file reads
// on the thread that asks (a download's worker). The backend serialises
// its own calls.
#include "theipod.h"

#include <QMap>
#include <optional>

namespace pf::tunedeck {

// The steps of a phone connection, in the order they are taken; each
// answers 0 for success unless said otherwise.
class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    // Whether a device is attached; answers as soon as the device list is
    // known (no waiting for one to appear).
    virtual bool deviceAttached() = 0;
    virtual int connect() = 0;
    virtual bool isPaired() = 0;
    virtual int validatePairing() = 0;
    virtual int startSession() = 0;
    virtual int startService(const QByteArray &serviceName) = 0;
    virtual int openFileService() = 0;
    virtual QString deviceName() = 0;
    // The file's information entries ("st_size" …), or nothing when the
    // path does not exist.
    virtual std::optional<QMap<QByteArray, QByteArray>> fileInfo(const QByteArray &path) = 0;
    virtual std::optional<quint64> openFile(const QByteArray &path) = 0;
    // The bytes actually read (empty at the end); nothing on error.
    virtual std::optional<QByteArray> readFile(quint64 handle, qint64 length) = 0;
    virtual void closeFile(quint64 handle) = 0;
    // Ends the connection (service, session and device).
    virtual void disconnect() = 0;

    // The process's backend (the device-link daemon's when built with it,
    // else one that never sees a device).
    static DeviceBackend &shared();
    // Tests install their own (nothing: back to the real one).
    static void setSharedForTesting(DeviceBackend *backend);
};

// The file service names, the full one first.
inline const QByteArray kAFC2Service = QByteArrayLiteral("com.apple.afc2");
inline const QByteArray kAFCService = QByteArrayLiteral("com.apple.afc");

class TheiPhone final : public TheiPod {
public:
    // Process-wide connection state.
    enum State { NoDevice = 0, Attached = 1, Connected = 2 };

    TheiPhone();
    ~TheiPhone() override;

    // Attaches and connects; failures are logged and leave it unconnected.
    void connectIPhone();
    bool isConnected() const;
    static State iPodState();
    static QByteArray iPodAFCName();

    QString name() const override;
    QString exportiTunesDB() override;
    bool fileExistsAtPath(const QString &playerPath) override;
    quint64 getSizeOfFile(const QString &playerPath) override;
    Result<std::unique_ptr<PlayerFile>> openFileAtPath(const QString &playerPath) override;
    Result<QByteArray> readFile(PlayerFile &file, qint64 length) override;
    void closeFile(std::unique_ptr<PlayerFile> file) override;
    void closeIpod() override;

    QString prefixPath() const { return m_prefixPath; }
    QString tempDBFile() const { return m_tempDBFile; }

private:
    QByteArray devicePath(const QString &playerPath) const;
    bool existsOnDevice(const QString &devicePath);
    std::optional<QByteArray> readWholeFile(const QString &playerPath, qint64 cap);

    QString m_tempDBFile;
    QString m_tempFolder;
    QString m_prefixPath;
    bool m_disconnectFlag = false;
};

} // namespace pf::tunedeck
