/*
 * Walks the block headers of a RAR archive through a RarInput, stepping over the packed data by
 * its declared size. walkRarBlocks turns a RAR 1.5–4 archive into items, while walkRar5Blocks
 * collects just names and modification times from a RAR 5 one. Sizes taken from the archive are
 * compared with the bytes left before the walk moves on. An archive that is cut short is an error
 * in both walks, but other unreadable headers fail the first and merely end the second, which
 * keeps the times gathered so far. RarFileInput answers the many small header reads from one
 * buffered window.
 */
#include "rarblockwalk.h"

#include "base/encodings.h"
#include "filesystems/archive/archiveitem.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <optional>
#include <zlib.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcExtricorWalk, "pf.extricor")

namespace pf::extricor {

namespace {

constexpr unsigned char kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
// CRC (2 bytes), type (1), flags (2) and header size (2), all little-endian. The marker happens to
// have the same length, so this also gives the offset of the archive header.
constexpr size_t kBaseHeader = 7;
constexpr size_t kFileFixed = 25; // PACK_SIZE … ATTR after the base header
// 1 MiB. Reads of more than half of it bypass the window in RarFileInput::read.
constexpr size_t kWindow = size_t(1) << 20;

// Block types and flags of the format.
constexpr quint8 MainHead = 0x73;
constexpr quint8 FileHead = 0x74;
constexpr quint8 EndArcHead = 0x7B;
constexpr quint16 MainHeadersEncrypted = 0x0080;
// Set on a block followed by data; the data's length is then the 4 bytes right after the base
// header.
constexpr quint16 LongBlock = 0x8000;
constexpr quint16 FileSplitBefore = 0x0001;
constexpr quint16 FileSplitAfter = 0x0002;
constexpr quint16 FileEncrypted = 0x0004;
constexpr quint16 FileLarge = 0x0100;
constexpr quint16 FileUnicode = 0x0200;
// A folder has all three bits set. Other values of the same bits give a file's dictionary size, so
// the test must be for equality with the mask, not for non-zero.
constexpr quint16 FileFolderBits = 0x00E0;
constexpr quint16 FileSalt = 0x0400;
constexpr quint16 FileExtTime = 0x1000;

quint16 le16(const unsigned char *p) { return quint16(p[0] | p[1] << 8); }
// Each byte is widened before the shift: a byte of 0x80 or more moved up by 24 would not fit a
// signed int.
quint32 le32(const unsigned char *p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }

Error damaged(const QString &why)
{
    qCInfo(lcExtricorWalk).noquote() << "Error reading RAR record:" << why;
    return makeError(EINVAL, QStringLiteral("Bad RAR format: %1").arg(why));
}

// A block that reaches past the end of the file: the archive was cut off
// (an unfinished download, a missing later volume).
Error endsEarly(const QString &why)
{
    qCInfo(lcExtricorWalk).noquote() << "Error reading RAR record:" << why;
    return makeError(EINVAL, QStringLiteral("The archive ends early: %1").arg(why));
}

void slashes(QByteArray &b)
{
    b.replace('\\', '/');
}

// An MS-DOS date and time (date in the high word), a wall time of the
// local time zone as bsdtar reads it; nothing for 0 or a field out of range.
std::optional<qint64> dosTime(quint32 dos)
{
    // Example: 0x5863645C has the date word 0x5863, year 44 + 1980, month 3, day 3, and the time
    // word 0x645C, 12 h, 34 min, 28 × 2 s, giving 2024-03-03 12:34:56.
    if (dos == 0)
        return std::nullopt;
    const QDate date(int(dos >> 25) + 1980, int(dos >> 21 & 0xF), int(dos >> 16 & 0x1F));
    const QTime time(int(dos >> 11 & 0x1F), int(dos >> 5 & 0x3F), int(dos & 0x1F) * 2);
    // The bit fields can hold values no calendar has, such as month 0 or 15, or a seconds field of
    // 30, which doubles to 60. Such an item counts as having no time.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The zone's offset is asked once per hour of the archive's dates, not
    // once per item (asking the time zone is slow).
    return dosDateToDateTime(quint16(dos >> 16), quint16(dos & 0xFFFF)).toSecsSinceEpoch();
}

} // namespace

bool RarMemoryInput::read(quint64 offset, void *buffer, size_t length)
{
    // Written as a subtraction because offset + length could wrap around for a huge offset and
    // pass the test.
    if (offset > size() || length > size() - offset)
        return false;
    std::memcpy(buffer, m_bytes.constData() + offset, length);
    return true;
}

Result<std::unique_ptr<RarFileInput>> RarFileInput::open(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errnoError(errno, QStringLiteral("Cannot open the archive"));
    struct stat st;
    // The size from fstat becomes the bound for each later read, and it is a meaningful length for
    // a regular file. The descriptor is closed here since no RarFileInput owns it yet.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return makeError(EINVAL, QStringLiteral("The archive is not a regular file"));
    }
    // From here the object owns the descriptor and its destructor closes it. The size is fixed at
    // this moment; if the file shrinks later, pread comes up short and read returns false.
    return std::unique_ptr<RarFileInput>(new RarFileInput(fd, quint64(st.st_size)));
}

RarFileInput::RarFileInput(int fd, quint64 size) : m_fd(fd), m_size(size) {}

RarFileInput::~RarFileInput()
{
    ::close(m_fd);
}

// Either fills the whole buffer or returns false. The window is changed without a lock, so calls
// on one object must not overlap.
bool RarFileInput::read(quint64 offset, void *buffer, size_t length)
{
    if (offset > m_size || length > m_size - offset)
        return false;
    // pread may return fewer bytes than asked, so this loops until n bytes are in. An interrupted
    // call is repeated; an error or an end of file before that fails.
    auto readFully = [this](quint64 at, char *out, size_t n) {
        while (n > 0) {
            const ssize_t got = ::pread(m_fd, out, n, off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            out += got;
            at += quint64(got);
            n -= size_t(got);
        }
        return true;
    };
    // A large read goes straight to the caller's buffer and leaves the window as it was, so the
    // headers buffered there stay usable.
    if (length > kWindow / 2)
        return readFully(offset, static_cast<char *>(buffer), length);
    // The window serves the read only if it covers the whole range; a partial overlap refills it.
    // The sum cannot wrap, as the range was checked against the file size above.
    if (offset < m_windowStart || offset + length > m_windowStart + m_windowLength) {
        if (m_window.empty())
            m_window.resize(kWindow);
        // The new window starts at the wanted offset, which suits a walk that moves forward. It
        // holds the whole request: length is at most half a window and fits in what is left of the
        // file.
        const size_t n = size_t(std::min<quint64>(kWindow, m_size - offset));
        if (!readFully(offset, m_window.data(), n)) {
            // A failed fill may have overwritten part of the buffer, so the old range no longer
            // describes it. A length of 0 makes the next read that needs bytes fill it again.
            m_windowLength = 0;
            return false;
        }
        m_windowStart = offset;
        m_windowLength = n;
    }
    std::memcpy(buffer, m_window.data() + (offset - m_windowStart), length);
    return true;
}

QString decodeCp866(const QByteArray &bytes)
{
    // One table for the code page, made once from the shared encoding table.
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const QString s = decodeTextLenient(QByteArray(1, char(i)), 0x80000413u /* IBM866 */);
            // The table needs exactly one UTF-16 unit per byte, since the output is sized by the
            // byte count. A byte that decodes to anything else stays itself below 0x80 and becomes
            // U+FFFD above.
            t[size_t(i)] = s.size() == 1 ? s.at(0).unicode() : (i < 0x80 ? char16_t(i) : char16_t(0xFFFD));
        }
        return t;
    }();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = QChar(table[quint8(bytes[i])]);
    return out;
}

// Decodes the compressed name that starts at pos, after the plain name and its zero byte. The
// plain name at the front of the field is used as well: runs are copied from it at the index equal
// to the units written so far. Input that stops midway yields the part decoded until then.
// maxUnits bounds the output, because a run of two or three bytes can stand for up to 129 units.
QString decodeRarUnicodeName(const QByteArray &field, qsizetype pos, qsizetype maxUnits)
{
    const auto *p = reinterpret_cast<const unsigned char *>(field.constData());
    const qsizetype end = field.size();
    // An index past the field reads as 0, so a run longer than the plain name yields NULs instead
    // of reading out of bounds. The walk cuts the name at the first NUL.
    auto plain = [&](qsizetype i) -> unsigned { return i < end ? p[i] : 0u; };
    QString out;
    if (pos >= end)
        return out;
    // One high byte serves the whole name, for characters that share a 256-character page, such as
    // 0x04 for Cyrillic.
    const unsigned high = p[pos++];
    unsigned flags = 0;
    int flagBits = 0;
    while (pos < end && out.size() < maxUnits) {
        if (flagBits == 0) {
            flags = p[pos++];
            flagBits = 8;
        }
        flagBits -= 2;
        // Each flag byte holds four 2-bit codes, the highest pair first: 0x1B is 00 01 10 11 and
        // selects cases 0, 1, 2, 3 in turn.
        switch ((flags >> flagBits) & 3) {
        case 0:
            if (pos >= end)
                return out;
            out.append(QChar(char16_t(p[pos++])));
            break;
        case 1:
            if (pos >= end)
                return out;
            // With a high byte of 0x04, the byte 0x1F becomes U+041F.
            out.append(QChar(char16_t(p[pos++] | high << 8)));
            break;
        case 2:
            // Both bytes of the unit must be there; half a character is dropped.
            if (pos + 1 >= end)
                return out;
            out.append(QChar(char16_t(p[pos] | p[pos + 1] << 8)));
            pos += 2;
            break;
        case 3: {
            if (pos >= end)
                return out;
            unsigned length = p[pos++];
            // The top bit selects a run with a correction. For example, 0x82 then 0x10 gives 2 + 2
            // = 4 units, each the plain byte plus 0x10 under the shared high byte: plain 0x20
            // becomes U+0430 when that byte is 0x04. Without the bit, 0x03 copies 5 plain bytes
            // unchanged.
            if (length & 0x80) {
                if (pos >= end)
                    return out;
                const unsigned correction = p[pos++];
                for (length = (length & 0x7f) + 2; length > 0 && out.size() < maxUnits; --length)
                    out.append(QChar(char16_t(((plain(out.size()) + correction) & 0xff) | high << 8)));
            } else {
                for (length += 2; length > 0 && out.size() < maxUnits; --length)
                    out.append(QChar(char16_t(plain(out.size()))));
            }
            break;
        }
        }
    }
    return out;
}

// Returns the items in archive order, one per file header, so an item split over volumes appears
// as the part found here. Any malformed or truncated header fails the whole walk, and no partial
// list is returned.
Result<std::vector<RarItem>> walkRarBlocks(RarInput &in)
{
    const quint64 end = in.size();
    unsigned char marker[kBaseHeader];
    if (!in.read(0, marker, kBaseHeader) || std::memcmp(marker, kMarker, kBaseHeader) != 0) {
        // RAR 5.0's marker is the same with 01 00 in place of the last 00.
        unsigned char rar5[8];
        // RAR 5 gets its own error code, so a caller can tell it from a file that is no RAR
        // archive at all.
        if (in.read(0, rar5, 8) && std::memcmp(rar5, kMarker, 6) == 0 && rar5[6] == 0x01 && rar5[7] == 0x00)
            return makeError(EPROTONOSUPPORT, QStringLiteral("This is a RAR 5 archive, not a RAR 1.5–4 archive"));
        return makeError(EINVAL, QStringLiteral("The file is not a RAR 1.5–4 archive"));
    }
    quint64 at = kBaseHeader;

    // The archive header: its own size says where the first block starts.
    unsigned char base[kBaseHeader];
    if (!in.read(at, base, kBaseHeader))
        return endsEarly(QStringLiteral("the archive header is cut short"));
    // 13 is the base header plus the 6 further bytes of the archive header. The subtraction cannot
    // go below zero, since the marker's 7 bytes were read.
    if (base[2] != MainHead || le16(base + 5) < 13 || le16(base + 5) > end - at)
        return damaged(QStringLiteral("the archive header is missing"));
    // Must come before the first step: with this flag the following headers are ciphertext and
    // their sizes would mean nothing.
    if (le16(base + 3) & MainHeadersEncrypted)
        return makeError(EINVAL, QStringLiteral("Archives with encrypted headers cannot be browsed"));
    at += le16(base + 5);

    std::vector<RarItem> items;
    // Room for as many items as the file could hold (a file header takes at
    // least 33 bytes), within reason: unused room costs no memory, while
    // growing copies every item into fresh memory.
    items.reserve(size_t(std::min<quint64>(end / 33, 1 << 20)));
    QByteArray field;
    // Reaching the exact end of the file is a normal finish, so an archive without an end block is
    // accepted.
    while (at < end) {
        const quint64 start = at;
        if (!in.read(at, base, kBaseHeader))
            return endsEarly(QStringLiteral("a block header is cut short at offset %1").arg(at));
        const quint8 type = base[2];
        const quint16 flags = le16(base + 3);
        const quint16 headSize = le16(base + 5);
        // Besides rejecting bad headers, this guarantees progress: each turn advances by at least
        // 7 bytes, so the loop ends.
        if (headSize < kBaseHeader)
            return damaged(QStringLiteral("a block header is too small at offset %1").arg(at));
        if (type == EndArcHead)
            break;
        if (type == FileHead) {
            unsigned char fixed[kFileFixed + 8];
            // Large items carry 8 more bytes between the fixed fields and the name, the high
            // halves of the packed and unpacked sizes. They move the name and everything after it.
            const bool large = flags & FileLarge;
            const size_t fixedLength = kFileFixed + (large ? 8 : 0);
            if (headSize < kBaseHeader + fixedLength)
                return damaged(QStringLiteral("a file header is too small at offset %1").arg(at));
            if (!in.read(at + kBaseHeader, fixed, fixedLength))
                return endsEarly(QStringLiteral("a file header is cut short at offset %1").arg(at));
            quint64 packed = le32(fixed);
            quint64 unpacked = le32(fixed + 4);
            const quint16 nameSize = le16(fixed + 19);
            if (large) {
                // A high half of 1 with a low half of 0 makes 4 GiB.
                packed |= quint64(le32(fixed + 25)) << 32;
                unpacked |= quint64(le32(fixed + 29)) << 32;
            }
            if (headSize < kBaseHeader + fixedLength + nameSize)
                return damaged(QStringLiteral("a file name runs past its header at offset %1").arg(at));
            field.resize(nameSize);
            if (!in.read(at + kBaseHeader + fixedLength, field.data(), nameSize))
                return endsEarly(QStringLiteral("a file name is cut short at offset %1").arg(at));
            const quint64 next = start + headSize + packed;
            // packed is tested alone first because a 64-bit value from the header could wrap the
            // sum in next around to a small offset.
            if (packed > end || next > end)
                return endsEarly(QStringLiteral("an item's data runs past the end of the file"));

            RarItem item;
            // The zero byte separates a plain name from its compressed Unicode form; where it is
            // missing, the field is one name only.
            const qsizetype zero = field.indexOf('\0');
            if ((flags & FileUnicode) && zero < 0) {
                // The whole field is UTF-8.
                item.toolName = field;
                item.name = QString::fromUtf8(field);
            } else if (flags & FileUnicode) {
                item.name = decodeRarUnicodeName(field, zero + 1, nameSize);
                if (const qsizetype nul = item.name.indexOf(QChar(0)); nul >= 0)
                    item.name.truncate(nul);
                // An empty decoded name would leave the item unnamed, so the plain part in front
                // of the zero byte is used.
                if (item.name.isEmpty())
                    item.name = decodeCp866(field.left(zero));
                item.toolName = item.name.toUtf8();
            } else {
                // The stored bytes are kept for the tool and the CP866 text is just for name. The
                // cp866 mark records that name was derived this way.
                item.toolName = zero < 0 ? field : field.left(zero);
                item.name = decodeCp866(item.toolName);
                item.cp866 = true;
            }
            // Separators become '/' in both forms, so they split into the same folders. In UTF-8
            // the backslash byte never occurs inside a longer character, so replacing bytes is
            // sound.
            slashes(item.toolName);
            item.name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            // Points just past the base header, at the file fields, not at the packed data.
            item.offset = start + kBaseHeader;
            item.size = unpacked;
            item.packedSize = packed;
            item.folder = (flags & FileFolderBits) == FileFolderBits;
            item.crc = le32(fixed + 9);
            // The CRC is relied on only for an item that lies wholly in this volume and is not
            // encrypted; otherwise the field need not be the CRC of the unpacked file.
            item.crcKnown = !(flags & (FileSplitBefore | FileSplitAfter | FileEncrypted));
            if (const auto t = dosTime(le32(fixed + 13))) {
                item.mtime = *t;
                item.hasTime = true;
                // The extended time after the name (and the salt) holds the
                // odd second the MS-DOS time cannot, and the fraction.
                const quint64 ext = at + kBaseHeader + fixedLength + nameSize + ((flags & FileSalt) ? 8 : 0);
                // 2 bytes of flags and at most 3 of fraction, as count is a 2-bit number.
                unsigned char x[5];
                if ((flags & FileExtTime) && ext + 2 <= start + headSize && in.read(ext, x, 2)) {
                    // The top four bits of the flags belong to the modification time: 8 says it is
                    // present, 4 adds the odd second, and the low two count the fraction bytes.
                    const unsigned mode = le16(x) >> 12;
                    const unsigned count = mode & 3;
                    if ((mode & 8) && (mode & 4))
                        item.mtime += 1;
                    if ((mode & 8) && count && ext + 2 + count <= start + headSize && in.read(ext + 2, x + 2, count)) {
                        quint32 rest = 0; // 100 ns units, the last byte the highest
                        // Each new byte enters at bits 16–23 and pushes the earlier ones down, so
                        // a shorter fraction keeps its weight. Bytes 80 96 98 give 0x800000,
                        // 0x968000, then 0x989680, which is 10,000,000 units or one second. A
                        // smaller value adds nothing, as mtime holds whole seconds.
                        for (unsigned j = 0; j < count; ++j)
                            rest = quint32(x[2 + j]) << 16 | rest >> 8;
                        item.mtime += qint64(rest) / 10000000;
                    }
                }
            }
            items.push_back(std::move(item));
            at = next;
            continue;
        }
        // Blocks of other types are stepped over: the header, plus the data length if the block
        // has one.
        quint64 next = start + headSize;
        if (flags & LongBlock) {
            unsigned char add[4];
            if (headSize < kBaseHeader + 4)
                return damaged(QStringLiteral("a block header is too small at offset %1").arg(at));
            if (!in.read(at + kBaseHeader, add, 4))
                return endsEarly(QStringLiteral("a block header is cut short at offset %1").arg(at));
            next += le32(add);
        }
        if (next > end)
            return endsEarly(QStringLiteral("a block runs past the end of the file"));
        at = next;
    }
    return items;
}

namespace {

// A RAR 5 variable-length number: 7 bits a byte, lowest first, the high bit
// set on every byte but the last.
bool readVint(const unsigned char *p, size_t n, size_t &pos, quint64 &v)
{
    v = 0;
    // Example: AC 02 is 0x2C + (2 << 7) = 300. It gives up after ten bytes or at the end of the
    // input; pos has then moved, so a caller must not read on after false.
    for (int shift = 0; pos < n && shift < 64; shift += 7) {
        const unsigned char b = p[pos++];
        v |= quint64(b & 0x7F) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

// Seconds since 1970 of a Windows FILETIME (100 ns units since 1601).
qint64 fromFileTime(quint64 t)
{
    // 11644473600 is the number of seconds from 1601 to 1970. Dividing first brings any 64-bit
    // input into the signed range before the subtraction.
    return qint64(t / 10000000) - 11644473600LL;
}

} // namespace

// The caller must already know this is a RAR 5 archive, as the signature is skipped unchecked.
// Names are returned as stored bytes, and files without a time are left out, so the result cannot
// be matched to a listing by position. A successful result may be incomplete.
Result<std::vector<Rar5Time>> walkRar5Blocks(RarInput &in)
{
    // Header types and flags of the format.
    constexpr quint64 FileHeader = 2, EncryptionHeader = 4, EndHeader = 5;
    constexpr quint64 HasExtra = 0x1, HasData = 0x2;
    constexpr quint64 FileHasTime = 0x2, FileHasCrc = 0x4;
    constexpr quint64 TimeRecord = 3, TimeIsUnix = 0x1, TimeHasMtime = 0x2;
    constexpr quint64 MaxHeader = quint64(2) << 20; // the format's own bound

    const quint64 end = in.size();
    std::vector<Rar5Time> times;
    QByteArray head;
    quint64 at = 8; // after the signature
    for (;;) {
        if (at >= end)
            return endsEarly(QStringLiteral("the file ends before the end-of-archive header"));
        // CRC-32, then the header's size as a variable-length number.
        unsigned char lead[14];
        // 4 CRC bytes plus the 10 that the longest readable number takes, clipped near the end of
        // the file.
        const size_t leadLength = size_t(std::min<quint64>(sizeof lead, end - at));
        size_t pos = 4;
        quint64 headSize = 0;
        if (!in.read(at, lead, leadLength))
            return endsEarly(QStringLiteral("a block header is cut short at offset %1").arg(at));
        // The same failure has two meanings: with a clipped lead the number may have been cut off,
        // which is an early end; with all 14 bytes present it is malformed, and the walk stops
        // with what it has.
        if (leadLength <= pos || !readVint(lead, leadLength, pos, headSize)) {
            if (leadLength < sizeof lead)
                return endsEarly(QStringLiteral("a block header is cut short at offset %1").arg(at));
            return times;
        }
        if (headSize == 0 || headSize > MaxHeader)
            return times;
        const quint64 bodyStart = at + pos;
        if (headSize > end - bodyStart)
            return endsEarly(QStringLiteral("a block header is cut short at offset %1").arg(at));
        // The CRC and size are read again along with the body, so pos, found in lead, is also the
        // right position in head.
        head.resize(qsizetype(pos + headSize));
        if (!in.read(at, head.data(), size_t(head.size())))
            return endsEarly(QStringLiteral("a block header is cut short at offset %1").arg(at));
        const auto *h = reinterpret_cast<const unsigned char *>(head.constData());
        // Bytes that are no header (their CRC disagrees): the walk ends, and
        // the tool's listing says what the archive holds.
        if (quint32(::crc32(0, h + 4, uInt(head.size() - 4))) != le32(h))
            return times;
        const size_t n = size_t(head.size());
        quint64 type = 0, flags = 0, extraSize = 0, dataSize = 0;
        // The order is fixed by the format, and the two sizes are present only when their flags
        // are set, so skipping a flag test would shift every later field.
        if (!readVint(h, n, pos, type) || !readVint(h, n, pos, flags) ||
            ((flags & HasExtra) && !readVint(h, n, pos, extraSize)) || ((flags & HasData) && !readVint(h, n, pos, dataSize)))
            return times;
        const quint64 next = bodyStart + headSize;
        // Compared with what is left, as next + dataSize could wrap around.
        if (dataSize > end - next)
            return endsEarly(QStringLiteral("an item's data runs past the end of the file"));
        if (type == EndHeader || type == EncryptionHeader)
            return times; // encrypted headers cannot be read on
        if (type == FileHeader) {
            quint64 fileFlags = 0, size = 0, attributes = 0, method = 0, os = 0, nameLength = 0;
            std::optional<qint64> mtime;
            bool ok = readVint(h, n, pos, fileFlags) && readVint(h, n, pos, size) && readVint(h, n, pos, attributes);
            if (ok && (fileFlags & FileHasTime)) {
                ok = pos + 4 <= n;
                if (ok)
                    mtime = qint64(le32(h + pos));
                pos += 4;
            }
            if (fileFlags & FileHasCrc)
                pos += 4;
            // The skip over the CRC above may have put pos past the header, so it is checked here
            // before n - pos, which is unsigned, is used.
            ok = ok && pos <= n && readVint(h, n, pos, method) && readVint(h, n, pos, os) &&
                 readVint(h, n, pos, nameLength) && nameLength <= n - pos;
            if (!ok)
                return times;
            const QByteArray name = head.mid(qsizetype(pos), qsizetype(nameLength));
            // The extra area, at the header's end, may hold a finer time.
            if (extraSize > 0 && extraSize <= n - (pos + nameLength)) {
                // The area is located from the header's end, so fields between the name and it
                // need not be understood. The test above keeps it from overlapping the name.
                size_t e = n - size_t(extraSize);
                while (e < n) {
                    quint64 recordSize = 0, recordType = 0, timeFlags = 0;
                    // The size counts from the record's type onward. Zero or an overrun ends the
                    // scan, and a time already found is kept.
                    if (!readVint(h, n, e, recordSize) || recordSize == 0 || recordSize > n - e)
                        break;
                    const size_t recordEnd = e + size_t(recordSize);
                    // Reads are bounded by recordEnd, not n, so a short record cannot borrow bytes
                    // from the next one.
                    if (readVint(h, recordEnd, e, recordType) && recordType == TimeRecord &&
                        readVint(h, recordEnd, e, timeFlags) && (timeFlags & TimeHasMtime)) {
                        // The modification time comes first after the flags, so it can be read at
                        // e whichever other times follow: 4 bytes in Unix form, 8 as a Windows
                        // FILETIME. It replaces the time from the file header.
                        if ((timeFlags & TimeIsUnix) && e + 4 <= recordEnd)
                            mtime = qint64(le32(h + e));
                        else if (!(timeFlags & TimeIsUnix) && e + 8 <= recordEnd)
                            mtime = fromFileTime(quint64(le32(h + e)) | quint64(le32(h + e + 4)) << 32);
                    }
                    // Jumps by the declared size, which passes over records of other types and any
                    // unread rest of this one.
                    e = recordEnd;
                }
            }
            if (mtime)
                times.push_back({name, *mtime});
        }
        at = next + dataSize;
    }
}

} // namespace pf::extricor
