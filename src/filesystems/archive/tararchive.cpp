#include "tararchive.h"
#include <algorithm>
#include <array>
#include <optional>

#include "base/filenames.h"
#include "base/heap.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pf {

namespace {
constexpr quint64 BlockSize = 512;
constexpr size_t CopyBlock = 65535;
// Long names and pax records larger than this are not names anyone wrote;
// they are skipped instead of read into memory.
constexpr quint64 MaxMetaData = 1 << 20;

enum Offsets : size_t {
    Name = 0, Mode = 100, MTime = 136, Checksum = 148, TypeFlag = 156, LinkName = 157,
    Magic = 257, Prefix = 345, SizeField = 124,
    GnuRealSize = 483, // old GNU sparse files: the file's own size
};

bool allZero(const uchar *b)
{
    for (quint64 i = 0; i < BlockSize; ++i) {
        if (b[i])
            return false;
    }
    return true;
}

bool hasPosixMagic(const uchar *b) { return std::memcmp(b + Magic, "ustar\0", 6) == 0; }
bool hasGnuMagic(const uchar *b) { return std::memcmp(b + Magic, "ustar  ", 7) == 0 || std::memcmp(b + Magic, "GNUtar ", 7) == 0; }
bool hasMagic(const uchar *b) { return hasPosixMagic(b) || hasGnuMagic(b); }

// A text field: up to its first NUL or its size.
QByteArrayView rawField(const uchar *b, size_t offset, size_t len)
{
    const char *p = reinterpret_cast<const char *>(b + offset);
    const void *nul = std::memchr(p, 0, len);
    return QByteArrayView(p, nul ? static_cast<const char *>(nul) - p : qsizetype(len));
}

QString field(const uchar *b, size_t offset, size_t len)
{
    const QByteArrayView f = rawField(b, offset, len);
    return decodeName(f.data(), f.size());
}

std::optional<quint64> storedChecksum(const uchar *b)
{
    auto v = TARArchive::parseNumber(b + Checksum, 8);
    if (!v || *v < 0)
        return std::nullopt;
    // A field with no digits at all is no checksum.
    bool digit = false;
    for (size_t i = 0; i < 8; ++i)
        digit = digit || (b[Checksum + i] >= '0' && b[Checksum + i] <= '7');
    if (!digit)
        return std::nullopt;
    return quint64(*v);
}

quint64 roundUp(quint64 n) { return (n + BlockSize - 1) & ~(BlockSize - 1); }

// What a pax extended header says about the next entry.
struct PaxValues {
    std::optional<QString> path;
    std::optional<QString> linkPath;
    std::optional<quint64> size;
    std::optional<qint64> mtime;
    bool sparse = false;
    std::optional<quint64> sparseSize; // a sparse file's own size (its data holds only what is not a hole)
    // GNU sparse formats 0.1 and 1.0 keep the file's real name here; "path"
    // (or the header's name) is then a stand-in ("GNUSparseFile.N/NAME").
    std::optional<QString> sparseName;
};

void parsePax(const QByteArray &data, PaxValues &pax)
{
    qsizetype pos = 0;
    while (pos < data.size()) {
        // "<length> <key>=<value>\n", the length counting the whole record.
        qsizetype p = pos;
        quint64 length = 0;
        while (p < data.size() && data[p] >= '0' && data[p] <= '9' && length < quint64(data.size()))
            length = length * 10 + quint64(data[p++] - '0');
        if (p >= data.size() || data[p] != ' ' || length <= quint64(p - pos) || length > quint64(data.size() - pos))
            return;
        const qsizetype end = pos + qsizetype(length);
        const QByteArray record = data.mid(p + 1, end - p - 1 - (data[end - 1] == '\n' ? 1 : 0));
        pos = end;
        const qsizetype eq = record.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = record.left(eq);
        const QByteArray value = record.mid(eq + 1);
        if (key == "path") {
            pax.path = fileNames::editableText(value);
        } else if (key == "linkpath") {
            pax.linkPath = fileNames::editableText(value);
        } else if (key == "size") {
            bool ok = false;
            const quint64 v = value.toULongLong(&ok);
            if (ok)
                pax.size = v;
        } else if (key == "mtime") {
            bool ok = false;
            const qsizetype dot = value.indexOf('.');
            const qint64 v = (dot >= 0 ? value.left(dot) : value).toLongLong(&ok);
            if (ok)
                pax.mtime = v;
        } else if (key.startsWith("GNU.sparse.")) {
            pax.sparse = true;
            if (key == "GNU.sparse.name")
                pax.sparseName = fileNames::editableText(value);
            bool ok = false;
            const quint64 v = value.toULongLong(&ok);
            if (ok && (key == "GNU.sparse.size" || key == "GNU.sparse.realsize"))
                pax.sparseSize = v;
        }
    }
}

// What an entry's header and the extended records before it say.
struct EntryHeader {
    std::array<uchar, BlockSize> block;
    quint64 pos = 0;      // where the header starts
    quint64 dataSize = 0; // the data's size (pax "size" counts); 0 for entries without data
    std::optional<QString> longName;
    std::optional<QString> longLink;
    PaxValues pax;
};

// The entry's record, and in `name` its stored name (a view into the
// header's texts or into nameBuffer, which is reused between calls).
ArchiveItem itemFromHeader(const EntryHeader &h, QString &nameBuffer, QStringView &name)
{
    const uchar *b = h.block.data();
    const char type = char(b[TypeFlag]);
    ArchiveItem item;
    item.format = ArchiveItem::Format::Tar;
    if (h.pax.sparseName) {
        name = *h.pax.sparseName;
    } else if (h.pax.path) {
        name = *h.pax.path;
    } else if (h.longName) {
        name = *h.longName;
    } else if (hasPosixMagic(b) && b[Prefix]) {
        nameBuffer = field(b, Prefix, 155) + QLatin1Char('/') + field(b, Name, 100);
        name = nameBuffer;
    } else {
        const QByteArrayView raw = rawField(b, Name, 100);
        name = decodeName(nameBuffer, raw.data(), raw.size());
    }
    item.linkPath = h.pax.linkPath ? *h.pax.linkPath : h.longLink ? *h.longLink : field(b, LinkName, 100);
    item.size = h.dataSize;
    item.packedSize = h.dataSize;
    item.offset = h.pos;
    item.dataOffset = h.pos + BlockSize;
    item.mtime = h.pax.mtime ? *h.pax.mtime : TARArchive::parseNumber(b + MTime, 12).value_or(0);
    item.permissions = quint32(TARArchive::parseNumber(b + Mode, 8).value_or(0) & 07777);
    item.checksum = quint32(storedChecksum(b).value_or(0));
    item.method = quint16(uchar(type));
    item.link = type == '2' ? ArchiveItem::Link::Symbolic
              : type == '1' ? ArchiveItem::Link::Hard
                            : ArchiveItem::Link::None;
    item.folder = type == '5' || name.endsWith(QLatin1Char('/'));
    item.sparse = type == 'S' || h.pax.sparse;
    // A sparse file is listed at its own size, not the size of the data
    // stored for it: what it takes once out of the archive.
    if (type == 'S') {
        if (const auto real = TARArchive::parseNumber(b + GnuRealSize, 12); real && *real >= 0)
            item.size = quint64(*real);
    } else if (h.pax.sparseSize) {
        item.size = *h.pax.sparseSize;
    }
    return item;
}
} // namespace

std::optional<qint64> TARArchive::parseNumber(const uchar *f, size_t len)
{
    if (len == 0)
        return 0;
    if (f[0] & 0x80) {
        // Base-256: a big-endian two's complement number after the marker bit.
        const bool negative = f[0] & 0x40;
        quint64 v = negative ? (~f[0] & 0x3F) : (f[0] & 0x3F);
        for (size_t i = 1; i < len; ++i) {
            if (v >> 55)
                return std::nullopt;
            v = (v << 8) | (negative ? quint8(~f[i]) : f[i]);
        }
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return negative ? -qint64(v) - 1 : qint64(v);
    }
    size_t i = 0;
    while (i < len && f[i] == ' ')
        ++i;
    quint64 v = 0;
    for (; i < len && f[i] >= '0' && f[i] <= '7'; ++i) {
        if (v >> 60)
            return std::nullopt;
        v = v * 8 + quint64(f[i] - '0');
    }
    return qint64(v);
}

bool TARArchive::checksumMatches(const uchar *b)
{
    const auto stored = storedChecksum(b);
    if (!stored)
        return false;
    // Sums of the whole block (plain loops the compiler vectorises), then
    // the checksum field counted as blanks instead of its bytes.
    quint32 unsignedSum = 0;
    for (quint64 i = 0; i < BlockSize; ++i)
        unsignedSum += b[i];
    for (quint64 i = Checksum; i < Checksum + 8; ++i)
        unsignedSum = unsignedSum - b[i] + ' ';
    if (*stored == unsignedSum)
        return true;
    qint32 signedSum = 0;
    for (quint64 i = 0; i < BlockSize; ++i)
        signedSum += qint8(b[i]);
    for (quint64 i = Checksum; i < Checksum + 8; ++i)
        signedSum = signedSum - qint8(b[i]) + ' ';
    return qint64(*stored) == signedSum;
}

std::optional<quint64> TARArchive::searchHeader(quint64 from) const
{
    const ArchiveFile &file = archiveFile();
    std::vector<uchar> buf(65536 + BlockSize);
    quint64 base = from;
    while (base + BlockSize <= file.size()) {
        const qint64 n = file.readAt(base, buf.data(), buf.size());
        if (n < qint64(BlockSize))
            return std::nullopt;
        const uchar *b = buf.data();
        const size_t last = size_t(n) - BlockSize; // windows 0..last fit in what was read
        // Running sum of the window with its checksum field counted as blanks.
        quint64 sum = 0;
        for (size_t i = 0; i < BlockSize; ++i)
            sum += (i >= Checksum && i < Checksum + 8) ? ' ' : b[i];
        for (size_t j = 0;; ++j) {
            const uchar *w = b + j;
            if (!m_hasMagic || hasMagic(w)) {
                const auto stored = storedChecksum(w);
                if (stored && *stored == sum)
                    return base + j;
            }
            if (j == last)
                break;
            // Slide by one: the front byte leaves, byte 148 of the old window
            // moves into view from under the blank field, byte 156 moves under it.
            sum -= w[0];
            sum -= ' ';
            sum += w[Checksum];   // new window's offset 147
            sum -= w[Checksum + 8]; // old window's offset 156 becomes new 155 (blank)
            sum += ' ';
            sum += w[BlockSize];  // new window's offset 511
        }
        if (size_t(n) < buf.size())
            return std::nullopt;
        base += last + 1;
    }
    return std::nullopt;
}

Result<void> TARArchive::loadDirectoryTree()
{
    const ArchiveFile &file = archiveFile();
    ReadAhead reader(file, 4096, 1 << 17);
    const quint64 size = file.size();
    // Room for the entries of an archive of small files (at least a header
    // and a data block each), within reason: a hint, not a limit.
    reserveEntries(qsizetype(std::min<quint64>(size / 1024, 1 << 21)));
    quint64 pos = 0;
    quint64 dataEnd = 0; // where the last entry's data ended (unrounded)
    int entries = 0;
    bool truncated = false;  // the last item's data or header is cut
    bool endMarker = false;  // a zero block followed the last item
    QString nameBuffer; // reused: most names need no allocation of their own
    EntryHeader header; // the next entry's extended records gather here
    // A big archive is opened in three stages side by side: this thread
    // walks the headers, a second makes each entry's record and path text,
    // a third places them in the tree.
    std::optional<EntryFeed> feed;
    std::optional<BatchPipe<EntryHeader>> records;
    if (size >= (quint64(1) << 20)) {
        // The batches of headers on their way are this thread's big share of
        // small blocks.
        heap::prepareThreadHeap(heap::BigBlock);
        feed.emplace(*this);
        records.emplace([&feed, buffer = QString()](EntryHeader &h) mutable {
            QStringView name;
            ArchiveItem item = itemFromHeader(h, buffer, name);
            feed->add(name, std::move(item));
        }, 256, 16, EntryFeed::NameBytesPerEntry);
    }

    auto readData = [&](quint64 at, quint64 len) -> std::optional<QByteArray> {
        if (len > MaxMetaData || at > size || len > size - at)
            return std::nullopt;
        QByteArray data(qsizetype(len), Qt::Uninitialized);
        if (!file.readExact(at, data.data(), size_t(len)))
            return std::nullopt;
        return data;
    };
    auto dataText = [](const QByteArray &data) {
        const qsizetype nul = data.indexOf('\0');
        const QByteArray t = nul >= 0 ? data.left(nul) : data;
        return decodeName(t.constData(), t.size());
    };

    while (pos + BlockSize <= size && !isAborted()) {
        const uchar *b = reader.get(pos, BlockSize);
        if (!b)
            break;
        if (allZero(b)) { // end-of-archive blocks (and padding between joined archives)
            endMarker = true;
            pos += BlockSize;
            continue;
        }
        if (!checksumMatches(b) || (m_hasMagic && !hasMagic(b))) {
            // No header where one belongs: search from where the last data
            // ended (writers that do not pad). The block here failed the
            // test, so what the search finds lies elsewhere, and always past
            // the previous header: the walk only moves forward.
            const auto found = searchHeader(dataEnd);
            if (!found)
                break;
            pos = *found;
            continue;
        }
        if (hasMagic(b))
            m_hasMagic = true;
        endMarker = false;

        const char type = char(b[TypeFlag]);
        const auto sizeField = parseNumber(b + SizeField, 12);
        const quint64 dataStart = pos + BlockSize;
        quint64 dataSize = sizeField && *sizeField > 0 ? quint64(*sizeField) : 0;

        switch (type) {
        case 'L':
            if (auto d = readData(dataStart, dataSize))
                header.longName = dataText(*d);
            break;
        case 'K':
            if (auto d = readData(dataStart, dataSize))
                header.longLink = dataText(*d);
            break;
        case 'x':
            if (auto d = readData(dataStart, dataSize))
                parsePax(*d, header.pax);
            break;
        case 'g': // global pax defaults: nothing we show depends on them
        case 'V': // volume label
            break;
        default: {
            if (header.pax.size)
                dataSize = *header.pax.size;
            if (type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6')
                dataSize = 0; // links, devices, folders and FIFOs carry no data
            std::memcpy(header.block.data(), b, BlockSize);
            header.pos = pos;
            header.dataSize = dataSize;
            if (records) {
                records->push(std::move(header));
            } else {
                QStringView name;
                ArchiveItem item = itemFromHeader(header, nameBuffer, name);
                addArchiveItem(name, std::move(item));
            }
            ++entries;
            header = EntryHeader();
            break;
        }
        }
        if (dataSize > size - dataStart)
            truncated = true; // the data runs past the end of the file
        dataEnd = dataStart + std::min(dataSize, size - dataStart);
        const quint64 next = dataSize > size ? size : dataStart + roundUp(dataSize);
        if (next <= pos || next > size) {
            pos = dataEnd; // cut in the padding after the data: nothing follows
            break;
        }
        pos = next;
    }
    if (records)
        records->finish();
    if (feed)
        feed->finish();
    // A file cut short inside a header leaves a part of a block that is not
    // padding.
    if (!truncated && pos < size && size - pos < BlockSize) {
        uchar tail[BlockSize];
        const size_t left = size_t(size - pos);
        truncated = file.readExact(pos, tail, left) && std::any_of(tail, tail + left, [](uchar c) { return c != 0; });
    }
    // The last item is whole, but the file ends before the zero block that
    // closes every tar (in the padding after the data, or in the zero block
    // itself): it was cut there, and items after it may be missing. A walk
    // that stopped at bytes that are no header is not an early end.
    const bool endsEarly = !truncated && !endMarker && (pos >= size || size - pos < BlockSize);

    if (entries == 0) {
        const QString name = QFile::decodeName(QFile::encodeName(archivePath())).section(QLatin1Char('/'), -1);
        alert(QStringLiteral("Could not open TAR archive"),
              QStringLiteral("Could not open \"%1\" because it doesn't contain a single TAR record.").arg(name));
        return makeError(-1, QStringLiteral("Could not open \"%1\" because it doesn't contain a single TAR record.").arg(name));
    }
    if (truncated && !isAborted())
        m_damage = Damage::Truncated;
    else if (endsEarly && !isAborted())
        m_damage = Damage::EndsEarly;
    if (m_damage != Damage::None) {
        const QString name = QFileInfo(archivePath()).fileName();
        alert(archivetext::damaged(), m_damage == Damage::Truncated ? truncatedText(name) : endsEarlyText(name));
    }
    return success();
}

QString TARArchive::truncatedText(const QString &archiveName)
{
    return QStringLiteral("\"%1\" is truncated: its last item is incomplete, and any items after it are missing.")
        .arg(archiveName);
}

QString TARArchive::endsEarlyText(const QString &archiveName)
{
    return QStringLiteral("\"%1\" is truncated: it ends before its end-of-archive marker, so any items after the last "
                          "one shown are missing.")
        .arg(archiveName);
}

std::optional<QString> TARArchive::damageIn(const QString &path, const QString &archiveName)
{
    const auto a = KSArchive::openQuietly<TARArchive>(path);
    if (!a || (*a)->m_damage == Damage::None)
        return std::nullopt;
    return (*a)->m_damage == Damage::Truncated ? truncatedText(archiveName) : endsEarlyText(archiveName);
}

void TarStreamCheck::feed(const uchar *data, size_t size)
{
    while (size > 0 && !m_lost) {
        if (m_skip > 0) {
            const size_t n = size_t(std::min<quint64>(m_skip, size));
            if (m_gatherPax && m_dataLeft > 0) {
                const size_t take = size_t(std::min<quint64>(m_dataLeft, n));
                m_pax.append(reinterpret_cast<const char *>(data), qsizetype(take));
            }
            m_dataLeft -= std::min<quint64>(m_dataLeft, n);
            m_skip -= n;
            data += n;
            size -= n;
            if (m_skip == 0 && m_gatherPax) {
                PaxValues pax;
                parsePax(m_pax, pax);
                m_paxSize = pax.size;
                m_pax.clear();
                m_gatherPax = false;
            }
            continue;
        }
        const size_t n = std::min<size_t>(BlockSize - m_have, size);
        std::memcpy(m_block + m_have, data, n);
        m_have += n;
        data += n;
        size -= n;
        if (m_have == BlockSize) {
            m_have = 0;
            header();
        }
    }
}

void TarStreamCheck::header()
{
    if (allZero(m_block)) {
        m_endMarker = true;
        return;
    }
    if (!TARArchive::checksumMatches(m_block)) {
        m_lost = true;
        return;
    }
    m_endMarker = false;
    const char type = char(m_block[TypeFlag]);
    const auto sizeField = TARArchive::parseNumber(m_block + SizeField, 12);
    quint64 dataSize = sizeField && *sizeField > 0 ? quint64(*sizeField) : 0;
    if (type == 'x') {
        m_gatherPax = dataSize <= MaxMetaData;
    } else if (type != 'L' && type != 'K' && type != 'g' && type != 'V') {
        if (m_paxSize)
            dataSize = *m_paxSize;
        m_paxSize.reset();
        if (type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6')
            dataSize = 0;
        ++m_entries;
    }
    m_dataLeft = dataSize;
    m_skip = roundUp(dataSize);
    if (m_skip == 0 && m_gatherPax) {
        m_gatherPax = false;
        m_pax.clear();
    }
}

std::optional<QString> TarStreamCheck::damage(const QString &archiveName) const
{
    if (m_lost || m_entries == 0)
        return std::nullopt;
    // Cut inside an item's data, or inside a header that is not padding.
    if (m_dataLeft > 0 || (m_have > 0 && std::any_of(m_block, m_block + m_have, [](uchar c) { return c != 0; })))
        return TARArchive::truncatedText(archiveName);
    if (!m_endMarker)
        return TARArchive::endsEarlyText(archiveName);
    return std::nullopt;
}

int TARArchive::hardLinkTarget(const ArchiveItem &item) const
{
    QString target = item.linkPath;
    while (target.startsWith(QLatin1String("./")))
        target = target.mid(2);
    const int node = tree().find(target);
    const auto record = readRecord(node);
    if (!record || record->link != ArchiveItem::Link::None || record->isFolder())
        return -1;
    return node;
}

QString TARArchive::sharedDataPath(const QString &path)
{
    if (!m_linkTargets) {
        m_linkTargets.emplace();
        for (int i = 0; i < itemCount(); ++i) {
            if (item(i).link == ArchiveItem::Link::Hard) {
                if (const int node = hardLinkTarget(item(i)); node >= 0)
                    m_linkTargets->insert(node);
            }
        }
    }
    if (m_linkTargets->isEmpty())
        return {};
    const int node = tree().find(path);
    const auto record = readRecord(node);
    if (!record)
        return {};
    int dataNode = -1;
    if (record->link == ArchiveItem::Link::Hard)
        dataNode = hardLinkTarget(*record);
    else if (m_linkTargets->contains(node))
        dataNode = node;
    return dataNode >= 0 ? tree().node(dataNode).path() : QString();
}

int TARArchive::getFileFromArchive(const ArchiveItem &item, const QString &local, TransferCounter *callBack)
{
    if (item.link == ArchiveItem::Link::Symbolic) {
        // A link is made fresh in place of the empty file the copy made,
        // never written through whatever is there.
        const QByteArray path = fileNames::bytesOfEditableText(local);
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            return fail(archivetext::cantOpenOutput());
        if (::symlink(fileNames::bytesOfEditableText(item.linkPath).constData(), path.constData()) != 0)
            return fail(archivetext::cantOpenOutput());
        return TransferResult::Done;
    }
    if (item.link == ArchiveItem::Link::Hard) {
        // The data lives with the entry linked to.
        const int targetNode = hardLinkTarget(item);
        // Refused, and said why: the item has no data of its own to write.
        if (targetNode < 0) {
            QString target = item.linkPath;
            while (target.startsWith(QLatin1String("./")))
                target = target.mid(2);
            const bool listed = readRecord(tree().find(target)).has_value();
            const QString name = item.name.startsWith(QLatin1Char('/')) ? item.name.mid(1) : item.name;
            return fail(QStringLiteral("\"%1\" is a hard link to \"%2\", which is %3.")
                            .arg(displayTextFor(name, &item), displayTextFor(item.linkPath, nullptr),
                                 listed ? QStringLiteral("not a file") : QStringLiteral("not in the archive")));
        }
        ArchiveItem data = *readRecord(targetNode);
        data.permissions = item.permissions;
        data.mtime = item.mtime;
        return KSArchive::getFileFromArchive(data, local, callBack);
    }
    return KSArchive::getFileFromArchive(item, local, callBack);
}

int TARArchive::writeContents(const ArchiveItem &item, Sink &out, TransferCounter *callBack)
{
    if (item.sparse) {
        qCInfo(lcArchive) << "sparse tar entries are not supported:" << item.name;
        return fail(QStringLiteral("The item is stored as a sparse file (its empty stretches left out), which cannot "
                                   "be copied out of the archive here. Decompress unpacks it whole."));
    }
    if (!out.open())
        return fail(archivetext::cantOpenOutput());
    const ArchiveFile &file = archiveFile();
    std::vector<uchar> buf(CopyBlock);
    quint64 remaining = item.size;
    quint64 pos = item.dataOffset;
    while (remaining > 0) {
        if (isAborted())
            return TransferResult::Failed;
        const size_t want = size_t(std::min<quint64>(remaining, CopyBlock));
        const qint64 got = file.readAt(pos, buf.data(), want);
        if (got <= 0)
            return fail(archivetext::corrupted());
        remaining -= quint64(got);
        pos += quint64(got);
        if (callBack)
            *callBack += quint64(got);
        if (!out.write(buf.data(), size_t(got)))
            return fail(out.error());
    }
    return isAborted() ? TransferResult::Failed : TransferResult::Done;
}

} // namespace pf
