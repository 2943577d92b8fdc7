#include "gzarchive.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <zlib.h>

namespace pf {

namespace {
constexpr size_t Block = 65536;
constexpr qsizetype MaxStoredName = 4096;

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
    auto truncated = [] { return makeError(-1, QStringLiteral("The gzip header is cut short")); };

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

    uchar trailer[8];
    if (!file.readExact(file.size() - 8, trailer, 8))
        return makeError(-1, QStringLiteral("Cannot read the gzip trailer"));

    // A stored name is a file name (gzip keeps no folders); anything that
    // would point elsewhere falls back to the archive's own name.
    QString name = header->hasName ? header->name.section(QLatin1Char('/'), -1) : QString();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = entryNameFromArchive(archivePath(), {QStringLiteral("tgz")});

    ArchiveItem item;
    item.format = ArchiveItem::Format::Gzip;
    item.dataOffset = header->dataOffset;
    item.checksum = le32(trailer);
    item.size = le32(trailer + 4);
    // What the entry really takes in the file: the compressed stream between
    // the header and the trailer (not the unpacked size again).
    item.packedSize = quint64(file.size() - header->dataOffset - 8);
    // No time stamp (0) means none was stored: the file's own date is the
    // better answer than 1970.
    item.mtime = header->mtime ? qint64(header->mtime) : qint64(st.st_mtim.tv_sec);
    addArchiveItem(name, std::move(item));
    return success();
}

int GZArchive::writeContents(const ArchiveItem &item, Sink &out, TransferCounter *callBack)
{
    const ArchiveFile &file = archiveFile();
    if (!out.open())
        return fail(archivetext::cantOpenOutput());

    std::vector<uchar> in(Block);
    std::vector<uchar> outBuf(Block);
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return fail(archivetext::corrupted());
    struct StreamEnd {
        z_stream *zs;
        ~StreamEnd() { inflateEnd(zs); }
    } streamEnd{&zs};

    quint64 pos = item.dataOffset;   // next byte to read
    quint64 bufferStart = pos;       // file offset of in[0]
    uLong crc = crc32(0, nullptr, 0);
    quint64 memberSize = 0;
    for (;;) {
        if (zs.avail_in == 0) {
            const qint64 got = file.readAt(pos, in.data(), in.size());
            if (got < 0)
                return fail(archivetext::corrupted());
            bufferStart = pos;
            pos += quint64(got);
            zs.next_in = in.data();
            zs.avail_in = uInt(got);
        }
        const bool noInput = zs.avail_in == 0;
        const uInt availBefore = zs.avail_in;
        zs.next_out = outBuf.data();
        zs.avail_out = uInt(outBuf.size());
        const int ret = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = outBuf.size() - zs.avail_out;
        if (produced) {
            crc = crc32(crc, outBuf.data(), uInt(produced));
            memberSize += produced;
            if (!out.write(outBuf.data(), produced))
                return fail(out.error());
            if (callBack)
                *callBack += produced;
        }
        if (isAborted())
            return TransferResult::Failed;
        const bool progress = produced > 0 || zs.avail_in != availBefore;
        if (ret == Z_OK || (ret == Z_BUF_ERROR && !noInput && progress))
            continue;
        if (ret != Z_STREAM_END) {
            qCInfo(lcArchive) << (noInput ? Z_BUF_ERROR : ret);
            return fail(archivetext::corrupted());
        }

        // One member done: its own trailer follows the deflated data.
        const quint64 trailerAt = bufferStart + quint64(zs.next_in - in.data());
        uchar trailer[8];
        if (!file.readExact(trailerAt, trailer, 8))
            return fail(archivetext::corrupted());
        if (quint32(crc) != le32(trailer))
            return fail(archivetext::crcError());
        if (quint32(memberSize) != le32(trailer + 4))
            return fail(archivetext::corrupted());

        // Another member may follow (parallel compressors, joined files).
        const quint64 next = trailerAt + 8;
        if (next >= file.size())
            return TransferResult::Done;
        uchar magic[2];
        if (!file.readExact(next, magic, 2) || magic[0] != 0x1F || magic[1] != 0x8B) {
            qCInfo(lcArchive) << "trailing data after the last gzip member ignored";
            return TransferResult::Done;
        }
        auto header = readHeader(file, next);
        if (!header)
            return fail(archivetext::corrupted());
        inflateReset(&zs);
        crc = crc32(0, nullptr, 0);
        memberSize = 0;
        pos = header->dataOffset;
        zs.avail_in = 0;
    }
}

} // namespace pf
