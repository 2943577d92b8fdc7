/*
 * Finds drives, examines discs and burns a layout through libburn. probeMedia and BurnJob::run
 * hold the drive with a Grabbed, which releases it on every way out. run checks the disc, merges
 * an earlier session into the layout if there is one, wraps the image stream in a track, starts
 * the write and polls until the drive is idle. libburn and libisofs queue their messages for the
 * whole process, so run empties both queues first and reads them after the write to explain a
 * failure.
 */
#include "discburner.h"

#include "burnlayout.h"

#include <QLoggingCategory>
#include <QThread>
#include <cstdint>
#include <libisofs/libisofs.h>
#include <libburn/libburn.h>
#include <limits>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcDiscwright, "pf.discwright")

namespace pf::discwright {

using namespace burn;

namespace {

// libburn's drive list and grabs are made one at a time.
std::recursive_mutex &drivesMutex()
{
    // Held while drives are listed, grabbed or released, but not during a burn.
    static std::recursive_mutex m;
    return m;
}

// A grabbed drive, released (never ejected) when it goes.
class Grabbed {
public:
    ~Grabbed()
    {
        std::lock_guard lock(drivesMutex());
        // The pointer is null when grab was not called or failed, and then there is nothing to
        // release.
        if (m_infos) {
            burn_drive_release(m_infos[0].drive, 0);
            burn_drive_info_free(m_infos);
        }
    }
    Result<void> grab(const QByteArray &address)
    {
        if (auto r = initBurnLibraries(); !r)
            return r;
        std::lock_guard lock(drivesMutex());
        // libburn takes a non-const address, so it gets a copy of its own.
        QByteArray adr = address;
        const int r = burn_drive_scan_and_grab(&m_infos, adr.data(), 1);
        if (r <= 0) {
            // Keeps the destructor from releasing a drive that was never grabbed.
            m_infos = nullptr;
            return makeError(-1, QStringLiteral("The drive %1 cannot be used.").arg(QString::fromLocal8Bit(address)));
        }
        return success();
    }
    // Valid only after grab has succeeded, since it reads the first entry without a check.
    burn_drive *drive() const { return m_infos[0].drive; }

private:
    burn_drive_info *m_infos = nullptr;
};

// libburn's queued messages of severity SORRY and above, joined.
QString takeMessages()
{
    QStringList texts;
    int code = 0, osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    // Each call takes one message off the queue, and a result of 0 or less ends the loop.
    while (burn_msgs_obtain(const_cast<char *>("SORRY"), &code, text, &osErrno, severity) > 0)
        texts << QString::fromLocal8Bit(text).trimmed();
    texts.removeDuplicates();
    return texts.join(QLatin1Char('\n'));
}

void dropMessages()
{
    int code = 0, osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    // Asking for a severity that no message reaches makes libburn discard everything older in its
    // search, so one call empties the queue.
    burn_msgs_obtain(const_cast<char *>("NEVER"), &code, text, &osErrno, severity);
}

bool isTestDrive(const QByteArray &address)
{
    return !address.isEmpty() && address == testDriveAddress();
}

// The previous session read block by block through the drive, for libisofs.
struct DriveSource {
    IsoDataSource iso{};
    burn_drive *drive = nullptr;

    static int open(IsoDataSource *) { return 1; }
    static int close(IsoDataSource *) { return 1; }
    static int read(IsoDataSource *src, uint32_t lba, uint8_t *buffer)
    {
        auto *self = static_cast<DriveSource *>(src->data);
        off_t count = 0;
        // libisofs asks by block and libburn reads by byte: block 16 becomes offset 32768. A short
        // read is reported as an error, so a partly filled buffer is not taken for a block.
        const int r = burn_read_data(self->drive, off_t(lba) * 2048, reinterpret_cast<char *>(buffer), 2048, &count, 2);
        return r > 0 && count == 2048 ? 1 : ISO_DATA_SOURCE_MISHAP;
    }
    static void freeData(IsoDataSource *src) { delete static_cast<DriveSource *>(src->data); }

    static IsoDataSource *make(burn_drive *drive)
    {
        auto *self = new DriveSource;
        self->drive = drive;
        self->iso.version = 0;
        self->iso.refcount = 1;
        self->iso.open = &DriveSource::open;
        self->iso.close = &DriveSource::close;
        self->iso.read_block = &DriveSource::read;
        self->iso.free_data = &DriveSource::freeData;
        self->iso.data = self;
        return &self->iso;
    }
};

} // namespace

QByteArray testDriveAddress()
{
    const QByteArray adr = qgetenv("PANEFLUX_DISCWRIGHT_TEST_DRIVE");
    // The prefix has 6 characters, so a bare "stdio:" without a file name is refused.
    return adr.startsWith("stdio:") && adr.size() > 6 ? adr : QByteArray();
}

QList<DriveEntry> listDrives()
{
    QList<DriveEntry> drives;
    // When the libraries do not start, the list can still hold the test drive.
    if (initBurnLibraries()) {
        std::lock_guard lock(drivesMutex());
        burn_drive_info *infos = nullptr;
        unsigned int count = 0;
        int r = 0;
        // libburn scans in the background and returns 0 until it is done.
        while ((r = burn_drive_scan(&infos, &count)) == 0)
            QThread::msleep(10);
        if (r > 0 && infos) {
            for (unsigned int i = 0; i < count; ++i) {
                char adr[BURN_DRIVE_ADR_LEN] = {0};
                if (burn_drive_d_get_adr(infos[i].drive, adr) > 0) {
                    const QString title = QStringLiteral("%1 %2 (%3)")
                                              .arg(QString::fromLatin1(infos[i].vendor).trimmed(),
                                                   QString::fromLatin1(infos[i].product).trimmed(),
                                                   QString::fromLocal8Bit(adr));
                    drives.append({QByteArray(adr), title.simplified()});
                }
                // Only the address is kept. The drive itself is given up again, and later use
                // grabs it anew by that address.
                burn_drive_info_forget(&infos[i], 0);
            }
        }
        if (infos)
            burn_drive_info_free(infos);
        dropMessages();
    }
    if (const QByteArray test = testDriveAddress(); !test.isEmpty())
        drives.append({test, QStringLiteral("Disc image %1").arg(QString::fromLocal8Bit(test.mid(6)))});
    return drives;
}

Result<MediaState> probeMedia(const QByteArray &address)
{
    Grabbed g;
    if (auto r = g.grab(address); !r)
        return r.error();
    MediaState m;
    char name[80] = {0};
    // Profile 0 stands for no disc, and a profile that cannot be read is treated the same way.
    if (burn_disc_get_profile(g.drive(), &m.profile, name) <= 0)
        m.profile = 0;
    m.profileName = QString::fromLatin1(name);
    const burn_disc_status status = burn_disc_get_status(g.drive());
    m.blank = status == BURN_DISC_BLANK;
    m.appendable = status == BURN_DISC_APPENDABLE;
    const off_t bytes = m.blank || m.appendable ? burn_disc_available_space(g.drive(), nullptr) : 0;
    // Bytes become 2048-byte blocks, rounded down: 4097000 bytes give 2000 blocks. The minimum is
    // taken in off_t before the cast, so a huge value is capped instead of wrapping.
    m.freeBlocks = quint32(std::min<off_t>(bytes / 2048, std::numeric_limits<quint32>::max()));
    // checkMedia accepts only CD-R and CD-RW, so the test drive's own profile would be turned down
    // without this change. A block count that is not a number leaves the measured free space as it
    // was.
    if (isTestDrive(address) && m.profile == 0xffff) {
        m.profile = 0x09;
        m.profileName = QStringLiteral("CD-R");
        bool ok = false;
        const quint32 blocks = qEnvironmentVariable("PANEFLUX_DISCWRIGHT_TEST_FREE_BLOCKS").toUInt(&ok);
        if (ok)
            m.freeBlocks = blocks;
    }
    dropMessages();
    return m;
}

BurnJob::BurnJob(QByteArray address, BurnLayout *layout)
    : m_address(std::move(address)), m_layout(layout)
{
}

// Stores and logs the text and returns Failed, so that run can leave with a single return
// statement.
BurnJob::Outcome BurnJob::fail(const QString &text)
{
    m_error = text;
    qCWarning(lcDiscwright) << "burn failed:" << text;
    return Outcome::Failed;
}

BurnJob::Outcome BurnJob::run()
{
    if (m_cancel.load())
        return Outcome::Cancelled;
    // Messages left by earlier drive calls would otherwise show up as the reason for this burn's
    // failure.
    dropMessages();
    // Faults left from an earlier image are not this burn's.
    (void)takeImageFaults();
    // Declared before the write options, so it is destroyed after them and the drive is still held
    // when they are freed.
    Grabbed g;
    if (auto r = g.grab(m_address); !r)
        return fail(r.error().message);
    burn_drive *d = g.drive();
    const burn_disc_status status = burn_disc_get_status(d);
    if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE)
        return fail(QStringLiteral("The disc in the drive is not writable."));

    std::unique_ptr<burn_write_opts, void (*)(burn_write_opts *)> opts(burn_write_opts_new(d), burn_write_opts_free);
    if (!opts)
        return fail(QStringLiteral("The drive cannot be set up for writing."));
    burn_write_opts_set_perform_opc(opts.get(), 0);
    burn_write_opts_set_underrun_proof(opts.get(), 1);
    // 0 means the disc is closed after this session and takes no further one.
    burn_write_opts_set_multi(opts.get(), 0);
    // A speed of 0 asks for the fastest the drive offers.
    burn_drive_set_speed(d, 0, 0);

    // An appendable disc gets a new session that holds the earlier tree too.
    quint32 msBlock = 0;
    if (status == BURN_DISC_APPENDABLE) {
        int msc1 = 0, lba = 0, nwa = 0;
        // msc1 is where the last session starts and nwa where new data will go. The import reads
        // from the first; the new image counts its addresses from the second.
        if (burn_disc_get_msc1(d, &msc1) <= 0 || burn_disc_track_lba_nwa(d, opts.get(), 0, &lba, &nwa) <= 0)
            return fail(QStringLiteral("The disc's next writable address cannot be read."));
        IsoDataSource *src = DriveSource::make(d);
        const Result<void> rebuilt = m_layout->rebuildOverImport(src, quint32(msc1));
        iso_data_source_unref(src);
        if (!rebuilt)
            return fail(rebuilt.error().message);
        msBlock = quint32(nwa);
    }
    const Result<::burn_source *> made = m_layout->createBurnSource(msBlock, status == BURN_DISC_APPENDABLE);
    if (!made)
        return fail(made.error().message);
    // It is the same C struct declared twice: libisofs uses the global name, while libburn's
    // header puts it in the burn namespace.
    auto *data = reinterpret_cast<burn::burn_source *>(made.value());
    // 4 MB of buffer between the image's writer and the drive.
    burn::burn_source *fifo = burn_fifo_source_new(data, 2048, 2048, 0);
    burn_disc *disc = burn_disc_create();
    burn_session *session = burn_session_create();
    burn_track *track = burn_track_create();
    burn_disc_add_session(disc, session, BURN_POS_END);
    burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
    burn_track_set_source(track, fifo ? fifo : data);
    burn_session_add_track(session, track, BURN_POS_END);
    // Drops this function's own references, from the track down to the stream it reads. Every
    // return after this point has to call it first.
    auto cleanup = [&] {
        burn_track_free(track);
        burn_session_free(session);
        burn_disc_free(disc);
        if (fifo)
            burn_source_free(fifo);
        burn_source_free(data);
    };

    char reasons[BURN_REASONS_LEN] = {0};
    // Picks a write type that suits the disc and the track, and fills reasons when none does.
    if (burn_write_opts_auto_write_type(opts.get(), disc, reasons, 0) == BURN_WRITE_NONE) {
        cleanup();
        return fail(QStringLiteral("The disc cannot be written: %1").arg(QString::fromLocal8Bit(reasons)));
    }
    // The last chance to cancel with the disc still untouched.
    if (m_cancel.load()) {
        cleanup();
        return Outcome::Cancelled;
    }
    // Returns at once and writes in a thread of libburn's own, so the options, the disc and the
    // sources must stay alive until the drive is idle.
    burn_disc_write(opts.get(), disc);
    // From here the drive is busy (first "spawning") until it is idle again.
    // A cancel made while the write is still being set up would be lost:
    // it is sent once the drive writes.
    bool cancelled = false;
    burn_progress p{};
    for (burn_drive_status status; (status = burn_drive_get_status(d, &p)) != BURN_DRIVE_IDLE;) {
        if (status == BURN_DRIVE_SPAWNING) {
            QThread::msleep(5);
            continue;
        }
        m_sectors.store(p.sectors);
        m_sector.store(p.sector);
        if (m_hook)
            m_hook(p.sector, p.sectors);
        // The cancel is sent once, and the loop goes on until the drive has really stopped,
        // because cleanup must not run while it still reads the track.
        if (m_cancel.load() && !cancelled) {
            cancelled = true;
            burn_drive_cancel(d);
        }
        QThread::msleep(50);
    }
    // Asked before the drive is released, while its result still belongs to this write.
    const bool wroteWell = burn_drive_wrote_well(d);
    const QString messages = takeMessages();
    cleanup(); // ends the image's writer: its faults are all queued now
    const QString imageFaults = takeImageFaults();
    if (wroteWell && !imageFaults.isEmpty() && !cancelled)
        return fail(QStringLiteral("Some items changed or could not be read while they were burned; "
                                   "the disc does not hold them as they are.\n") +
                    imageFaults);
    if (wroteWell) {
        // The last poll may be up to 50 ms old, so the progress is moved to its end here.
        m_sector.store(m_sectors.load());
        return Outcome::Succeeded;
    }
    // Reached only when the write was incomplete: a cancel that came too late to stop it counts as
    // success above.
    if (cancelled)
        return Outcome::Cancelled;
    return fail(messages.isEmpty() ? QStringLiteral("The disc was not written completely.") : messages);
}

} // namespace pf::discwright
