#pragma once
// Drives and burning through libburn. A drive is named by its libburn
// address ("/dev/sr0"). For tests, the environment variable
// PANEFLUX_DISCWRIGHT_TEST_DRIVE may name a "stdio:" pseudo-drive (an image
// file): it is listed with the drives and its medium passes as a blank CD-R,
// with PANEFLUX_DISCWRIGHT_TEST_FREE_BLOCKS, when set, as its free space.
// Nothing else is accepted as a pseudo-drive.
//
// Drive calls block (a drive may take seconds to load a disc): run them off
// the main thread.
#include "base/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>

namespace pf::discwright {

class BurnLayout;

struct DriveEntry {
    QByteArray address;
    QString title;
};

// The test pseudo-drive's address, or empty.
QByteArray testDriveAddress();
// The optical drives, then the test pseudo-drive.
QList<DriveEntry> listDrives();

struct MediaState {
    int profile = 0;        // MMC profile; 0 when the drive is empty
    QString profileName;    // "CD-R", "DVD+RW" ...
    bool blank = false;
    bool appendable = false;
    quint32 freeBlocks = 0; // 2048-byte blocks
};
Result<MediaState> probeMedia(const QByteArray &address);

// One burn of a layout onto the disc in one drive. run() on a worker
// thread; cancel() and the progress getters from any thread.
class BurnJob {
public:
    enum class Outcome { Succeeded, Failed, Cancelled };

    BurnJob(QByteArray address, BurnLayout *layout);

    Outcome run();
    void cancel() { m_cancel.store(true); }
    bool cancelRequested() const { return m_cancel.load(); }

    // The failure's text, after run().
    QString errorText() const { return m_error; }
    // Progress in blocks of the session being written.
    int sector() const { return m_sector.load(); }
    int sectors() const { return m_sectors.load(); }
    // Told every progress poll (worker thread).
    void setProgressHook(std::function<void(int sector, int sectors)> hook) { m_hook = std::move(hook); }

private:
    Outcome fail(const QString &text);

    QByteArray m_address;
    BurnLayout *m_layout;
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_sector{0};
    std::atomic<int> m_sectors{0};
    QString m_error; // worker thread until run() returns
    std::function<void(int, int)> m_hook;
};

} // namespace pf::discwright
