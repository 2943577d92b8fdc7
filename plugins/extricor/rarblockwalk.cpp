#include "rarblockwalk.h"

#include "base/encodings.h"

#include <QLoggingCategory>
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
constexpr size_t kBaseHeader = 7;
constexpr size_t kFileFixed = 25; // PACK_SIZE … ATTR after the base header
constexpr size_t kWindow = size_t(1) << 20;

// Block types and flags of the format.
constexpr quint8 MainHead = 0x73;
constexpr quint8 FileHead = 0x74;
constexpr quint8 EndArcHead = 0x7B;
constexpr quint16 MainHeadersEncrypted = 0x0080;
constexpr quint16 LongBlock = 0x8000;
constexpr quint16 FileSplitBefore = 0x0001;
constexpr quint16 FileSplitAfter = 0x0002;
constexpr quint16 FileEncrypted = 0x0004;
constexpr quint16 FileLarge = 0x0100;
constexpr quint16 FileUnicode = 0x0200;
constexpr quint16 FileFolderBits = 0x00E0;

quint16 le16(const unsigned char *p) { return quint16(p[0] | p[1] << 8); }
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

} // namespace

bool RarMemoryInput::read(quint64 offset, void *buffer, size_t length)
{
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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return makeError(EINVAL, QStringLiteral("The archive is not a regular file"));
    }
    return std::unique_ptr<RarFileInput>(new RarFileInput(fd, quint64(st.st_size)));
}

RarFileInput::RarFileInput(int fd, quint64 size) : m_fd(fd), m_size(size) {}

RarFileInput::~RarFileInput()
{
    ::close(m_fd);
}

bool RarFileInput::read(quint64 offset, void *buffer, size_t length)
{
    if (offset > m_size || length > m_size - offset)
        return false;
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
    if (length > kWindow / 2)
        return readFully(offset, static_cast<char *>(buffer), length);
    if (offset < m_windowStart || offset + length > m_windowStart + m_windowLength) {
        if (m_window.empty())
            m_window.resize(kWindow);
        const size_t n = size_t(std::min<quint64>(kWindow, m_size - offset));
        if (!readFully(offset, m_window.data(), n)) {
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

QString decodeRarUnicodeName(const QByteArray &field, qsizetype pos, qsizetype maxUnits)
{
    const auto *p = reinterpret_cast<const unsigned char *>(field.constData());
    const qsizetype end = field.size();
    auto plain = [&](qsizetype i) -> unsigned { return i < end ? p[i] : 0u; };
    QString out;
    if (pos >= end)
        return out;
    const unsigned high = p[pos++];
    unsigned flags = 0;
    int flagBits = 0;
    while (pos < end && out.size() < maxUnits) {
        if (flagBits == 0) {
            flags = p[pos++];
            flagBits = 8;
        }
        flagBits -= 2;
        switch ((flags >> flagBits) & 3) {
        case 0:
            if (pos >= end)
                return out;
            out.append(QChar(char16_t(p[pos++])));
            break;
        case 1:
            if (pos >= end)
                return out;
            out.append(QChar(char16_t(p[pos++] | high << 8)));
            break;
        case 2:
            if (pos + 1 >= end)
                return out;
            out.append(QChar(char16_t(p[pos] | p[pos + 1] << 8)));
            pos += 2;
            break;
        case 3: {
            if (pos >= end)
                return out;
            unsigned length = p[pos++];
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

Result<std::vector<RarItem>> walkRarBlocks(RarInput &in)
{
    const quint64 end = in.size();
    unsigned char marker[kBaseHeader];
    if (!in.read(0, marker, kBaseHeader) || std::memcmp(marker, kMarker, kBaseHeader) != 0) {
        // RAR 5.0's marker is the same with 01 00 in place of the last 00.
        unsigned char rar5[8];
        if (in.read(0, rar5, 8) && std::memcmp(rar5, kMarker, 6) == 0 && rar5[6] == 0x01 && rar5[7] == 0x00)
            return makeError(EPROTONOSUPPORT, QStringLiteral("This is a RAR 5 archive, not a RAR 1.5–4 archive"));
        return makeError(EINVAL, QStringLiteral("The file is not a RAR 1.5–4 archive"));
    }
    quint64 at = kBaseHeader;

    // The archive header: its own size says where the first block starts.
    unsigned char base[kBaseHeader];
    if (!in.read(at, base, kBaseHeader))
        return endsEarly(QStringLiteral("the archive header is cut short"));
    if (base[2] != MainHead || le16(base + 5) < 13 || le16(base + 5) > end - at)
        return damaged(QStringLiteral("the archive header is missing"));
    if (le16(base + 3) & MainHeadersEncrypted)
        return makeError(EINVAL, QStringLiteral("Archives with encrypted headers cannot be browsed"));
    at += le16(base + 5);

    std::vector<RarItem> items;
    QByteArray field;
    while (at < end) {
        const quint64 start = at;
        if (!in.read(at, base, kBaseHeader))
            return endsEarly(QStringLiteral("a block header is cut short at offset %1").arg(at));
        const quint8 type = base[2];
        const quint16 flags = le16(base + 3);
        const quint16 headSize = le16(base + 5);
        if (headSize < kBaseHeader)
            return damaged(QStringLiteral("a block header is too small at offset %1").arg(at));
        if (type == EndArcHead)
            break;
        if (type == FileHead) {
            unsigned char fixed[kFileFixed + 8];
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
                packed |= quint64(le32(fixed + 25)) << 32;
                unpacked |= quint64(le32(fixed + 29)) << 32;
            }
            if (headSize < kBaseHeader + fixedLength + nameSize)
                return damaged(QStringLiteral("a file name runs past its header at offset %1").arg(at));
            field.resize(nameSize);
            if (!in.read(at + kBaseHeader + fixedLength, field.data(), nameSize))
                return endsEarly(QStringLiteral("a file name is cut short at offset %1").arg(at));
            const quint64 next = start + headSize + packed;
            if (packed > end || next > end)
                return endsEarly(QStringLiteral("an item's data runs past the end of the file"));

            RarItem item;
            const qsizetype zero = field.indexOf('\0');
            if ((flags & FileUnicode) && zero < 0) {
                // The whole field is UTF-8.
                item.toolName = field;
                item.name = QString::fromUtf8(field);
            } else if (flags & FileUnicode) {
                item.name = decodeRarUnicodeName(field, zero + 1, nameSize);
                if (const qsizetype nul = item.name.indexOf(QChar(0)); nul >= 0)
                    item.name.truncate(nul);
                if (item.name.isEmpty())
                    item.name = decodeCp866(field.left(zero));
                item.toolName = item.name.toUtf8();
            } else {
                item.toolName = zero < 0 ? field : field.left(zero);
                item.name = decodeCp866(item.toolName);
            }
            slashes(item.toolName);
            item.name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            item.offset = start + kBaseHeader;
            item.size = unpacked;
            item.packedSize = packed;
            item.folder = (flags & FileFolderBits) == FileFolderBits;
            item.crc = le32(fixed + 9);
            item.crcKnown = !(flags & (FileSplitBefore | FileSplitAfter | FileEncrypted));
            items.push_back(std::move(item));
            at = next;
            continue;
        }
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

} // namespace pf::extricor
