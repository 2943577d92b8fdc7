#include "bytesearch.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace pf {

namespace {

inline unsigned char fold(unsigned char c)
{
    // Without a branch, so that folding a block vectorises.
    return static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26u) * 32);
}

// Folds n bytes, 16 at a time (GCC and Clang vector extensions), so that a
// search with case ignored runs near the speed of one with case compared.
void foldBlock(const unsigned char *in, unsigned char *out, qint64 n)
{
    typedef unsigned char Lanes __attribute__((vector_size(16)));
    qint64 i = 0;
    for (; i + 16 <= n; i += 16) {
        Lanes v;
        std::memcpy(&v, in + i, 16);
        const Lanes upper = (Lanes)((v - (unsigned char)'A') < (unsigned char)26); // 0xFF in A–Z lanes
        v += upper & (unsigned char)32;
        std::memcpy(out + i, &v, 16);
    }
    for (; i < n; ++i)
        out[i] = fold(in[i]);
}

// The first occurrence of the pattern in [from, end), or end. glibc's
// memmem skips through the block many times faster than a byte-wise scan.
inline const unsigned char *searchIn(const unsigned char *from, const unsigned char *end,
                                     const std::vector<unsigned char> &pat)
{
    const void *hit = ::memmem(from, size_t(end - from), pat.data(), pat.size());
    return hit ? static_cast<const unsigned char *>(hit) : end;
}

// Letters for whole words: ASCII letters, and every byte from 0x80 so
// that words in UTF-8 stay whole.
inline bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// The byte at offset from the block when it holds it, else from the file;
// -1 outside the file (counts as not a letter) or when it cannot be read.
int byteAt(const ByteReader &read, qint64 fileSize, const unsigned char *block, qint64 blockStart, qint64 blockLen,
           qint64 offset)
{
    if (offset < 0 || offset >= fileSize)
        return -1;
    if (offset >= blockStart && offset < blockStart + blockLen)
        return block[offset - blockStart];
    char c;
    return read(offset, &c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
}

bool wholeWordAt(const ByteReader &read, qint64 fileSize, const unsigned char *block, qint64 blockStart,
                 qint64 blockLen, qint64 at, qint64 n)
{
    const int before = byteAt(read, fileSize, block, blockStart, blockLen, at - 1);
    const int after = byteAt(read, fileSize, block, blockStart, blockLen, at + n);
    return !(before >= 0 && isLetter(before)) && !(after >= 0 && isLetter(after));
}

// Reads a whole block (short reads retried); the count, or -1.
qint64 readBlock(const ByteReader &read, qint64 offset, char *buf, qint64 length)
{
    qint64 have = 0;
    while (have < length) {
        const qint64 n = read(offset + have, buf + have, length - have);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        have += n;
    }
    return have;
}

} // namespace

Result<QByteArray> parseHexPattern(const QString &text)
{
    QByteArray digits;
    for (QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            continue;
        const char l = c.toLower().toLatin1();
        if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f')))
            return makeError(EINVAL, QStringLiteral("Not a hex text"));
        digits.append(l);
    }
    auto value = [](char d) { return d <= '9' ? d - '0' : d - 'a' + 10; };
    QByteArray out;
    qsizetype i = 0;
    if (digits.size() % 2) {
        out.append(char(value(digits[0])));
        i = 1;
    }
    for (; i < digits.size(); i += 2)
        out.append(char(value(digits[i]) * 16 + value(digits[i + 1])));
    if (out.size() >= kSearchBlock)
        return makeError(EINVAL, QStringLiteral("The pattern is too long"));
    return out;
}

Result<QByteArray> textPattern(const QString &text)
{
    QByteArray out = text.toUtf8();
    if (out.size() >= kSearchBlock)
        return makeError(EINVAL, QStringLiteral("The pattern is too long"));
    return out;
}

qint64 findForward(const ByteReader &read, qint64 fileSize, const QByteArray &pattern, qint64 from,
                   const ByteSearchOptions &options)
{
    const qint64 n = pattern.size();
    const qint64 block = std::max<qint64>(options.blockSize, n + 1);
    if (n == 0 || from < 0 || from > fileSize - n)
        return kNotFound;
    std::vector<unsigned char> pat(pattern.begin(), pattern.end());
    if (!options.caseSensitive)
        std::transform(pat.begin(), pat.end(), pat.begin(), fold);
    std::vector<unsigned char> raw(static_cast<size_t>(block)), folded;
    qint64 p = from;
    for (;;) {
        if (options.stop && options.stop->load(std::memory_order_relaxed))
            return kStopped;
        if (options.searched)
            options.searched->store(p - from, std::memory_order_relaxed);
        const qint64 g = readBlock(read, p, reinterpret_cast<char *>(raw.data()), std::min(block, fileSize - p));
        if (g < 0)
            return kReadError;
        const unsigned char *hay = raw.data();
        if (!options.caseSensitive) {
            folded.resize(size_t(g));
            foldBlock(raw.data(), folded.data(), g);
            hay = folded.data();
        }
        const unsigned char *it = hay;
        const unsigned char *end = hay + g;
        while (true) {
            it = searchIn(it, end, pat);
            if (it == end)
                break;
            const qint64 at = p + (it - hay);
            if (!options.wholeWords || wholeWordAt(read, fileSize, raw.data(), p, g, at, n))
                return at;
            ++it;
        }
        if (p + g >= fileSize || g < n)
            return kNotFound;
        p += g - n + 1; // the next block overlaps by n − 1 bytes: a match across the border is whole in it
    }
}

qint64 findBackward(const ByteReader &read, qint64 fileSize, const QByteArray &pattern, qint64 before,
                    const ByteSearchOptions &options)
{
    const qint64 n = pattern.size();
    const qint64 block = std::max<qint64>(options.blockSize, n + 1);
    before = std::min(before, fileSize);
    if (n == 0 || before < n)
        return kNotFound;
    std::vector<unsigned char> pat(pattern.rbegin(), pattern.rend());
    if (!options.caseSensitive)
        std::transform(pat.begin(), pat.end(), pat.begin(), fold);
    std::vector<unsigned char> raw(static_cast<size_t>(block)), hay(static_cast<size_t>(block));
    qint64 p = before; // bytes below p are searched
    for (;;) {
        if (options.stop && options.stop->load(std::memory_order_relaxed))
            return kStopped;
        if (options.searched)
            options.searched->store(before - p, std::memory_order_relaxed);
        const qint64 s = std::min(p, block);
        const qint64 b = p - s;
        const qint64 g = readBlock(read, b, reinterpret_cast<char *>(raw.data()), s);
        if (g < 0)
            return kReadError;
        // The block reversed (and folded): a forward search finds the last occurrence first.
        for (qint64 i = 0; i < g; ++i)
            hay[size_t(i)] = options.caseSensitive ? raw[size_t(g - 1 - i)] : fold(raw[size_t(g - 1 - i)]);
        const unsigned char *it = hay.data();
        const unsigned char *end = hay.data() + g;
        while (true) {
            it = searchIn(it, end, pat);
            if (it == end)
                break;
            const qint64 at = b + g - (it - hay.data()) - n;
            if (!options.wholeWords || wholeWordAt(read, fileSize, raw.data(), b, g, at, n))
                return at;
            ++it;
        }
        if (b == 0 || g < s)
            return kNotFound;
        p = b + n - 1;
    }
}

} // namespace pf
