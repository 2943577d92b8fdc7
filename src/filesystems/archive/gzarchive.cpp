#include "gzarchive.h"

#include "inflater.h"

#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace pf {

namespace {
constexpr qsizetype MaxStoredName = 4096;
// Compressed bytes read through when the file opens, to learn its true size
// and whether it is whole: a few milliseconds' work. A bigger file is not
// inflated twice (once to open it, once to copy it out): its size is the
// trailer's and its copy says whether it is whole.
constexpr quint64 MaxInputReadOnOpening = quint64(4) << 20;

enum : quint8 { FlagHeaderCrc = 2, FlagExtra = 4, FlagName = 8, FlagComment = 16 };

// Whether a trailer's size (modulo 4 GiB) can be that of a single member
// whose deflate data is packed bytes long. Deflate never makes data much
// bigger than it was: what does not compress goes into stored blocks at 5
// bytes a block (zlib's blocks of 16 KiB add 0.03%). A trailer size well
// below the data is not this stream's: a file cut short, the last of
// several members, or a size past 4 GiB that wrapped round.
bool trailerSizeFits(quint32 size, quint64 packed)
{
    const quint64 overhead = packed / 256 + 64;
    return quint64(size) + overhead >= packed;
}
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

    ArchiveItem item;
    item.format = ArchiveItem::Format::Gzip;
    item.dataOffset = header->dataOffset;
    // What the file holds is known only by inflating it to its end: the
    // last 8 bytes are the last member's CRC and size modulo 4 GiB, and in
    // a file cut short they are compressed data. A small file is read
    // through now; a bigger one shows the trailer's size when it can be
    // this member's (see trailerSizeFits), "?" otherwise.
    const quint64 packed = quint64(file.size() - header->dataOffset - 8);
    uchar trailer[8];
    const bool haveTrailer = file.readExact(file.size() - 8, trailer, 8);
    quint64 inflated = 0;
    const bool readThrough = file.size() - header->dataOffset <= MaxInputReadOnOpening;
    const Inflated end = readThrough
        ? inflateMembers(header->dataOffset, [](const uchar *, size_t) { return true; }, inflated)
        : Inflated::Whole;
    if (!readThrough) {
        const bool fits = haveTrailer && trailerSizeFits(le32(trailer + 4), packed);
        item.size = fits ? le32(trailer + 4) : 0;
        item.sizeUnknown = !fits;
        if (fits)
            item.checksum = le32(trailer);
    } else {
        item.size = end == Inflated::Whole ? inflated : 0;
        item.sizeUnknown = end != Inflated::Whole;
        if (haveTrailer && end == Inflated::Whole)
            item.checksum = le32(trailer);
    }
    // What the entry really takes in the file: the compressed stream between
    // the header and the trailer (not the unpacked size again).
    item.packedSize = packed;
    // No time stamp (0) means none was stored: the file's own date is the
    // better answer than 1970.
    item.mtime = header->mtime ? qint64(header->mtime) : qint64(st.st_mtim.tv_sec);
    addArchiveItem(name, std::move(item));
    const QString archiveName = QFileInfo(archivePath()).fileName();
    if (end == Inflated::EndsEarly)
        alert(archivetext::damaged(),
              QStringLiteral("\"%1\" is truncated: its data ends early, so \"%2\" cannot be read whole.")
                  .arg(archiveName, displayTextFor(name, nullptr)));
    else if (end == Inflated::Corrupted || end == Inflated::CrcError)
        alert(archivetext::damaged(),
              QStringLiteral("\"%1\" is damaged: its data does not decompress to what it says it holds.").arg(archiveName));
    return success();
}

GZArchive::Inflated GZArchive::inflateMembers(quint64 dataOffset,
                                              const std::function<bool(const uchar *, size_t)> &produced,
                                              quint64 &total) const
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
        if (isAborted())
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
    quint64 total = 0;
    const Inflated end = inflateMembers(item.dataOffset, [&](const uchar *p, size_t n) {
        if (!out.write(p, n))
            return false;
        if (callBack)
            *callBack += n;
        return true;
    }, total);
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
