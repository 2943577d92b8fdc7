#include "gzarchive.h"

#include "inflater.h"

#include "base/mainthread.h"
#include "base/notificationcenter.h"
#include "panels/keys.h"

#include <QFileInfo>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {
constexpr qsizetype MaxStoredName = 4096;
// What is read through while the file opens, to know at once its size and
// whether it is whole: a few milliseconds' work. A file with more data, or
// whose data inflates to more, is read on a thread of its own.
constexpr quint64 MaxInputReadOnOpening = quint64(4) << 20;
constexpr quint64 MaxOutputReadOnOpening = quint64(64) << 20;
// Output past which that read gives up, leaving the size unknown: a minute
// or two of one core's work.
constexpr quint64 MaxOutputMeasured = quint64(64) << 30;

enum : quint8 { FlagHeaderCrc = 2, FlagExtra = 4, FlagName = 8, FlagComment = 16 };
} // namespace

QString entryNameFromArchive(const QString &archivePath, const QStringList &tarExtensions)
{
    const QString file = QFileInfo(archivePath).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return file;
    const QString ext = file.mid(dot + 1).toLower();
    QString name = file.left(dot);
    if (tarExtensions.contains(ext))
        name += QStringLiteral(".tar");
    return name;
}

Result<GZArchive::Header> GZArchive::readHeader(const ArchiveFile &file, quint64 offset)
{
    ReadAhead reader(file);
    const uchar *h = reader.get(offset, 10);
    if (!h)
        return makeError(-1, QStringLiteral("Not GZ format. Can't initialize object."));
    if (h[0] != 0x1F || h[1] != 0x8B)
        return makeError(-1, QStringLiteral("Not GZ format. Can't initialize object."));
    Header header;
    header.method = h[2];
    if (header.method != 8)
        return makeError(-1, QStringLiteral("Unsupported compression method"));
    header.flags = h[3];
    header.mtime = le32(h + 4);
    header.extraFlags = h[8];
    header.os = h[9];
    quint64 pos = offset + 10;
    auto truncated = [] { return makeError(ENODATA, QStringLiteral("The gzip header is cut short")); };

    if (header.flags & FlagExtra) {
        const uchar *x = reader.get(pos, 2);
        if (!x)
            return truncated();
        header.extraLength = le16(x);
        pos += 2 + quint64(header.extraLength);
    }
    // Zero-terminated fields; the end of the file also ends them.
    auto readString = [&](QByteArray *keep) {
        for (;;) {
            const uchar *c = reader.get(pos, 1);
            if (!c)
                return;
            ++pos;
            if (*c == 0)
                return;
            if (keep && keep->size() < MaxStoredName)
                keep->append(char(*c));
        }
    };
    if (header.flags & FlagName) {
        QByteArray raw;
        readString(&raw);
        header.hasName = true;
        header.name = decodeName(raw.constData(), raw.size());
    }
    if (header.flags & FlagComment)
        readString(nullptr);
    if (header.flags & FlagHeaderCrc) {
        const uchar *c = reader.get(pos, 2);
        if (!c)
            return truncated();
        header.headerCrc = le16(c);
        pos += 2;
    }
    header.dataOffset = pos;
    if (pos > file.size())
        return truncated();
    return header;
}

Result<void> GZArchive::loadDirectoryTree()
{
    const ArchiveFile &file = archiveFile();
    if (file.size() < 18)
        return makeError(-1, QStringLiteral("Not GZ format. Can't initialize object."));
    auto header = readHeader(file, 0);
    if (!header) {
        qCInfo(lcArchive).noquote() << header.error().message;
        return header.error();
    }
    if (header->dataOffset + 8 > file.size())
        return makeError(-1, QStringLiteral("The gzip file is cut short"));

    struct stat st;
    if (::fstat(file.fd(), &st) != 0)
        return errnoError(errno, QStringLiteral("Cannot read the archive's attributes"));
    m_archiveMode = mode_t(st.st_mode & 0777);

    // A stored name is a file name (gzip keeps no folders); anything that
    // would point elsewhere falls back to the archive's own name.
    QString name = header->hasName ? header->name.section(QLatin1Char('/'), -1) : QString();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = entryNameFromArchive(archivePath(), {QStringLiteral("tgz")});

    m_entryName = name;
    m_dataOffset = header->dataOffset;
    uchar trailer[8];
    if (file.readExact(file.size() - 8, trailer, 8))
        m_trailerCrc = le32(trailer);

    ArchiveItem item;
    item.format = ArchiveItem::Format::Gzip;
    item.dataOffset = header->dataOffset;
    // What the entry really takes in the file: the compressed stream between
    // the header and the trailer (not the unpacked size again).
    item.packedSize = quint64(file.size() - header->dataOffset - 8);
    // No time stamp (0) means none was stored: the file's own date is the
    // better answer than 1970.
    item.mtime = header->mtime ? qint64(header->mtime) : qint64(st.st_mtim.tv_sec);
    // The size is the record's only once the data has been read to its end
    // (readRecord): the trailer's is the last member's alone, modulo 4 GiB,
    // and in a file cut short it is compressed data.
    addArchiveItem(name, std::move(item));

    if (file.size() - header->dataOffset <= MaxInputReadOnOpening) {
        quint64 total = 0;
        const Inflated end = inflateMembers(
            header->dataOffset, [&total](const uchar *, size_t) { return total <= MaxOutputReadOnOpening; }, total);
        if (settle(end, total)) {
            alertFor(end);
            return success();
        }
    }
    startMeasuring();
    return success();
}

GZArchive::~GZArchive()
{
    stopMeasuring();
}

bool GZArchive::settle(Inflated end, quint64 total)
{
    Size size;
    switch (end) {
    case Inflated::Whole: size = Size::Known; break;
    case Inflated::EndsEarly: size = Size::EndsEarly; break;
    case Inflated::Corrupted:
    case Inflated::CrcError: size = Size::Damaged; break;
    default: return false; // stopped: nothing learnt
    }
    if (size == Size::Known)
        m_knownSize.store(total);
    int unknown = int(Size::Unknown);
    return m_size.compare_exchange_strong(unknown, int(size));
}

void GZArchive::alertFor(Inflated end) const
{
    const QString archiveName = QFileInfo(archivePath()).fileName();
    if (end == Inflated::EndsEarly)
        alert(archivetext::damaged(),
              QStringLiteral("\"%1\" is truncated: its data ends early, so \"%2\" cannot be read whole.")
                  .arg(archiveName, displayTextFor(m_entryName, nullptr)));
    else if (end == Inflated::Corrupted || end == Inflated::CrcError)
        alert(archivetext::damaged(),
              QStringLiteral("\"%1\" is damaged: its data does not decompress to what it says it holds.").arg(archiveName));
}

std::optional<ArchiveItem> GZArchive::readRecord(int node) const
{
    auto record = KSArchive::readRecord(node);
    if (!record)
        return record;
    const bool known = Size(m_size.load()) == Size::Known;
    record->sizeUnknown = !known;
    record->size = known ? m_knownSize.load() : 0;
    record->checksum = known ? m_trailerCrc : 0;
    return record;
}

std::optional<std::vector<RowRecord>> GZArchive::directoryContentsAtPath(const QString &path)
{
    startMeasuring();
    return KSArchive::directoryContentsAtPath(path);
}

void GZArchive::closeFileSystem()
{
    stopMeasuring();
}

void GZArchive::startMeasuring()
{
    std::lock_guard lock(m_measureMutex);
    if (m_measuring || m_gaveUp || m_copies > 0 || Size(m_size.load()) != Size::Unknown)
        return;
    if (m_measurer.joinable())
        m_measurer.join(); // a read that was stopped: it has ended
    m_stopMeasuring = false;
    m_measuring = true;
    m_measurer = std::thread([this] { measure(); });
}

void GZArchive::stopMeasuring()
{
    std::lock_guard lock(m_measureMutex);
    m_stopMeasuring = true;
    // At most one inflate call (a block of output) away.
    if (m_measurer.joinable())
        m_measurer.join();
}

void GZArchive::measure()
{
    // Behind the user's own work: the read only fills in a column.
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
    quint64 total = 0;
    // A copy read through to the end meanwhile settles it too: no need to
    // go on then.
    const Inflated end = inflateMembers(
        m_dataOffset,
        [this, &total](const uchar *, size_t) {
            return total <= MaxOutputMeasured && Size(m_size.load(std::memory_order_relaxed)) == Size::Unknown;
        },
        total, &m_stopMeasuring);
    if (end == Inflated::OutputFailed) {
        if (total > MaxOutputMeasured) {
            qCInfo(lcArchive) << "gzip data inflates to more than" << MaxOutputMeasured << "bytes: its size is not shown";
            m_gaveUp = true;
        }
    } else if (settle(end, total)) {
        alertFor(end);
        announce();
    }
    m_measuring = false;
}

void GZArchive::announce()
{
    std::weak_ptr<KSArchive> weak = weak_from_this();
    runOnMain([weak] {
        const std::shared_ptr<KSFileSystemProtocol> self = weak.lock();
        if (!self)
            return;
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocationOnFileSystem,
                                                 QVariantList{QVariant::fromValue(self), QStringLiteral("/")});
    });
}

GZArchive::Inflated GZArchive::inflateMembers(quint64 dataOffset,
                                              const std::function<bool(const uchar *, size_t)> &produced,
                                              quint64 &total, const std::atomic<bool> *stop) const
{
    const ArchiveFile &file = archiveFile();
    std::vector<uchar> in(InputBlock);
    std::vector<uchar> outBuf(OutputBlock);
    Inflater inflater;

    total = 0;
    quint64 pos = dataOffset;        // next byte to read
    quint64 memberSize = 0;
    bool fileEnded = false;
    for (;;) {
        if (inflater.inputLeft() == 0 && !fileEnded) {
            const qint64 got = file.readAt(pos, in.data(), in.size());
            if (got < 0)
                return Inflated::Corrupted;
            pos += quint64(got);
            fileEnded = got == 0;
            inflater.setInput(in.data(), size_t(got));
        }
        size_t made = 0;
        const Inflater::Status status = inflater.inflate(outBuf.data(), outBuf.size(), made);
        if (made) {
            memberSize += made;
            total += made;
            if (!produced(outBuf.data(), made))
                return Inflated::OutputFailed;
        }
        if (stop ? stop->load(std::memory_order_relaxed) : isAborted())
            return Inflated::Aborted;
        if (status == Inflater::Status::Corrupt) {
            qCInfo(lcArchive) << "the deflated data is damaged";
            return Inflated::Corrupted;
        }
        if (status == Inflater::Status::More) {
            // Out of input with the stream still open: the file stops here.
            if (fileEnded && made == 0)
                return Inflated::EndsEarly;
            continue;
        }

        // One member done: its own trailer follows the deflated data.
        const quint64 trailerAt = pos - inflater.unusedAfterEnd();
        uchar trailer[8];
        if (!file.readExact(trailerAt, trailer, 8))
            return Inflated::EndsEarly;
        if (inflater.crc() != le32(trailer))
            return Inflated::CrcError;
        if (quint32(memberSize) != le32(trailer + 4))
            return Inflated::Corrupted;

        // Another member may follow (parallel compressors, joined files).
        const quint64 next = trailerAt + 8;
        if (next >= file.size())
            return Inflated::Whole;
        uchar magic[2];
        if (!file.readExact(next, magic, 2) || magic[0] != 0x1F || magic[1] != 0x8B) {
            qCInfo(lcArchive) << "trailing data after the last gzip member ignored";
            return Inflated::Whole;
        }
        auto header = readHeader(file, next);
        if (!header)
            return header.error().code == ENODATA || file.size() - next < 10 ? Inflated::EndsEarly : Inflated::Corrupted;
        inflater.reset();
        memberSize = 0;
        pos = header->dataOffset;
        fileEnded = false;
        inflater.setInput(in.data(), 0);
    }
}

int GZArchive::writeContents(const ArchiveItem &item, Sink &out, TransferCounter *callBack)
{
    if (!out.open())
        return fail(archivetext::cantOpenOutput());
    // The copy reads the data through as the size's read would: one of
    // them at a time (a listing after a copy that did not end takes the
    // size's read up again).
    struct Copying {
        GZArchive &gz;
        explicit Copying(GZArchive &g) : gz(g)
        {
            {
                std::lock_guard lock(gz.m_measureMutex);
                ++gz.m_copies;
            }
            gz.stopMeasuring();
        }
        ~Copying()
        {
            std::lock_guard lock(gz.m_measureMutex);
            --gz.m_copies;
        }
    } copying(*this);
    quint64 total = 0;
    const Inflated end = inflateMembers(item.dataOffset, [&](const uchar *p, size_t n) {
        if (!out.write(p, n))
            return false;
        if (callBack)
            *callBack += n;
        return true;
    }, total);
    // A copy read through to the end knows what the row may not yet.
    if (settle(end, total))
        announce();
    switch (end) {
    case Inflated::Whole: return TransferResult::Done;
    case Inflated::EndsEarly: return fail(archivetext::endsEarly());
    case Inflated::CrcError: return fail(archivetext::crcError());
    case Inflated::OutputFailed: return fail(out.error());
    case Inflated::Aborted: return TransferResult::Failed;
    case Inflated::Corrupted: break;
    }
    return fail(archivetext::corrupted());
}

} // namespace pf
