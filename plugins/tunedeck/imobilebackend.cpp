// The phone connection over the device-link daemon (usbmuxd) with
// libimobiledevice: the first attached device, its lockdown service with the
// pairing the desktop already holds, and its file service (AFC). Built
// without libimobiledevice, the backend never sees a device.
#include "theiphone.h"

#include <QLoggingCategory>

#include <mutex>

#ifdef TUNEDECK_HAVE_IMOBILEDEVICE
#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <usbmuxd.h>
#endif

Q_DECLARE_LOGGING_CATEGORY(lcTunedeckPlayer)

namespace pf::tunedeck {

#ifdef TUNEDECK_HAVE_IMOBILEDEVICE

namespace {

// The handles build on one another: the device, then the lockdown client made on it, then the
// service descriptor lockdown returns, then the AFC client made from that descriptor. Each
// override locks m_mutex, which is not recursive, so one override must not call another; the
// teardown they share sits in closeLocked.
class IMobileBackend final : public DeviceBackend {
public:
    ~IMobileBackend() override { disconnect(); }

    bool deviceAttached() override
    {
        std::lock_guard lock(m_mutex);
        char **devices = nullptr;
        int count = 0;
        // Cleared before the query, so a failed or empty listing does not leave the identifier of
        // a device seen earlier.
        m_udid.clear();
        if (idevice_get_device_list(&devices, &count) != IDEVICE_E_SUCCESS)
            return false; // no daemon: no device
        // Copied into m_udid because the list and its strings are freed on the next line.
        if (count > 0 && devices[0])
            m_udid = QByteArray(devices[0]);
        idevice_device_list_free(devices);
        return !m_udid.isEmpty();
    }

    int connect() override
    {
        std::lock_guard lock(m_mutex);
        // Handles of an earlier connection are released first; the call below overwrites m_device
        // and would otherwise leak it.
        closeLocked();
        // Opens the device that the last deviceAttached call stored in m_udid, so that call has to
        // come first.
        return idevice_new_with_options(&m_device, m_udid.constData(), IDEVICE_LOOKUP_USBMUX) == IDEVICE_E_SUCCESS ? 0 : -1;
    }

    bool isPaired() override
    {
        std::lock_guard lock(m_mutex);
        char *record = nullptr;
        uint32_t size = 0;
        // Asks usbmuxd for the stored pair record, which needs no open device. It shows only that
        // a record exists; whether the phone still accepts it comes out in validatePairing.
        const bool paired = usbmuxd_read_pair_record(m_udid.constData(), &record, &size) == 0 && record;
        free(record);
        return paired;
    }

    // The handshake validates the pairing and starts the session in one go.
    int validatePairing() override
    {
        std::lock_guard lock(m_mutex);
        const lockdownd_error_t rc = lockdownd_client_new_with_handshake(m_device, &m_lockdown, "Paneflux");
        // Kept because startSession makes no call of its own and reports this code when there is
        // no lockdown client.
        m_handshake = rc;
        if (rc == LOCKDOWN_E_SUCCESS)
            return 0;
        // Only codes that concern the pairing or the passcode are returned here. Another failure,
        // such as LOCKDOWN_E_MUX_ERROR, gives 0 here, and startSession then returns that code
        // because m_lockdown was not set.
        switch (rc) {
        case LOCKDOWN_E_INVALID_HOST_ID:
        case LOCKDOWN_E_PAIRING_FAILED:
        case LOCKDOWN_E_PASSWORD_PROTECTED:
        case LOCKDOWN_E_USER_DENIED_PAIRING:
        case LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING:
        case LOCKDOWN_E_INVALID_PAIR_RECORD:
            return int(rc);
        default:
            return 0; // the session step reports it
        }
    }

    int startSession() override
    {
        std::lock_guard lock(m_mutex);
        return m_lockdown ? 0 : int(m_handshake);
    }

    int startService(const QByteArray &serviceName) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_lockdown)
            return -1;
        if (m_service)
            lockdownd_service_descriptor_free(m_service);
        // Cleared before the call, so a failed start leaves null and openFileService refuses,
        // instead of a freed pointer that closeLocked would free a second time.
        m_service = nullptr;
        return lockdownd_start_service(m_lockdown, serviceName.constData(), &m_service) == LOCKDOWN_E_SUCCESS ? 0 : -1;
    }

    int openFileService() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_service)
            return -1;
        // The descriptor remains owned by this object after the client is made; closeLocked or the
        // next startService frees it.
        return afc_client_new(m_device, m_service, &m_afc) == AFC_E_SUCCESS ? 0 : -1;
    }

    QString deviceName() override
    {
        std::lock_guard lock(m_mutex);
        char *name = nullptr;
        if (!m_lockdown || lockdownd_get_device_name(m_lockdown, &name) != LOCKDOWN_E_SUCCESS || !name)
            return QStringLiteral("iPhone");
        const QString s = QString::fromUtf8(name);
        free(name);
        return s;
    }

    std::optional<QMap<QByteArray, QByteArray>> fileInfo(const QByteArray &path) override
    {
        std::lock_guard lock(m_mutex);
        char **info = nullptr;
        if (!m_afc || afc_get_file_info(m_afc, path.constData(), &info) != AFC_E_SUCCESS || !info)
            return std::nullopt;
        QMap<QByteArray, QByteArray> out;
        // The list is flat and null-terminated, with keys and values alternating. For "st_size",
        // "4096", null, the pair at 0 is inserted and the null at 2 ends the loop. Testing info[i
        // + 1] as well keeps a key without a value from being read as a pair.
        for (int i = 0; info[i] && info[i + 1]; i += 2)
            out.insert(QByteArray(info[i]), QByteArray(info[i + 1]));
        afc_dictionary_free(info);
        return out;
    }

    std::optional<quint64> openFile(const QByteArray &path) override
    {
        std::lock_guard lock(m_mutex);
        uint64_t handle = 0;
        if (!m_afc || afc_file_open(m_afc, path.constData(), AFC_FOPEN_RDONLY, &handle) != AFC_E_SUCCESS)
            return std::nullopt;
        // The handle belongs to the current AFC client and means nothing once closeLocked has
        // freed that client.
        return quint64(handle);
    }

    std::optional<QByteArray> readFile(quint64 handle, qint64 length) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_afc)
            return std::nullopt;
        // One call reads at most 1 MiB: a length of 3145728 becomes 1048576 and a negative one
        // becomes 0, so callers must loop for more. The clamp also makes the size fit the 32-bit
        // count AFC takes.
        QByteArray buf(qsizetype(std::clamp<qint64>(length, 0, 1 << 20)), Qt::Uninitialized);
        uint32_t read = 0;
        if (afc_file_read(m_afc, handle, buf.data(), uint32_t(buf.size()), &read) != AFC_E_SUCCESS)
            return std::nullopt;
        // Cuts off the uninitialised tail that the read did not fill. A read of 0 bytes gives an
        // empty array, which callers can tell from the nullopt of a failure.
        buf.truncate(qsizetype(std::min<uint32_t>(read, uint32_t(buf.size()))));
        return buf;
    }

    void closeFile(quint64 handle) override
    {
        std::lock_guard lock(m_mutex);
        if (m_afc)
            afc_file_close(m_afc, handle);
    }

    void disconnect() override
    {
        std::lock_guard lock(m_mutex);
        closeLocked();
    }

private:
    // The caller must hold m_mutex. Handles are freed in the reverse of the order they were made,
    // so the device outlives the clients that talk through it. Clearing the pointers makes a
    // repeated call harmless; m_udid is kept, so connect can open the same device again.
    void closeLocked()
    {
        if (m_afc)
            afc_client_free(m_afc);
        if (m_service)
            lockdownd_service_descriptor_free(m_service);
        if (m_lockdown)
            lockdownd_client_free(m_lockdown);
        if (m_device)
            idevice_free(m_device);
        m_afc = nullptr;
        m_service = nullptr;
        m_lockdown = nullptr;
        m_device = nullptr;
    }

    std::mutex m_mutex;
    QByteArray m_udid;                          // guarded by m_mutex
    idevice_t m_device = nullptr;               // guarded by m_mutex
    lockdownd_client_t m_lockdown = nullptr;    // guarded by m_mutex
    // Result of the last handshake, written by validatePairing and read by startSession, both
    // under m_mutex.
    lockdownd_error_t m_handshake = LOCKDOWN_E_SUCCESS;
    lockdownd_service_descriptor_t m_service = nullptr;
    afc_client_t m_afc = nullptr;
};

} // namespace

// One of the two definitions of this function is compiled, depending on the build flag, so callers
// need no conditional code of their own.
std::unique_ptr<DeviceBackend> makeSystemDeviceBackend()
{
    return std::make_unique<IMobileBackend>();
}

#else

namespace {

// Answers the same interface with failures: no device is attached, each connection step returns -1
// and file calls give nullopt, so a caller stops at its first check.
class NoDeviceBackend final : public DeviceBackend {
public:
    bool deviceAttached() override { return false; }
    int connect() override { return -1; }
    bool isPaired() override { return false; }
    int validatePairing() override { return -1; }
    int startSession() override { return -1; }
    int startService(const QByteArray &) override { return -1; }
    int openFileService() override { return -1; }
    QString deviceName() override { return QStringLiteral("iPhone"); }
    std::optional<QMap<QByteArray, QByteArray>> fileInfo(const QByteArray &) override { return std::nullopt; }
    std::optional<quint64> openFile(const QByteArray &) override { return std::nullopt; }
    std::optional<QByteArray> readFile(quint64, qint64) override { return std::nullopt; }
    void closeFile(quint64) override {}
    void disconnect() override {}
};

} // namespace

std::unique_ptr<DeviceBackend> makeSystemDeviceBackend()
{
    return std::make_unique<NoDeviceBackend>();
}

#endif

} // namespace pf::tunedeck
