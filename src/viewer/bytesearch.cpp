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

// How common a byte is in text and in binary files: the lower, the more
// common (bytes not listed are rare).
struct Commonness {
    unsigned char rank[256];
    constexpr Commonness() : rank()
    {
        const char order[] = " etaonishrdlcumwfgypbvk\n\0\xff.,ETAONISHRDLCUMWFGYPBVK0123456789\t\r-_/\"'():;=<>x#jqz";
        for (int i = 0; i < 256; ++i)
            rank[i] = 255;
        for (size_t i = 0; i + 1 < sizeof order; ++i)
            if (rank[static_cast<unsigned char>(order[i])] == 255)
                rank[static_cast<unsigned char>(order[i])] = static_cast<unsigned char>(i);
    }
};
constexpr Commonness kCommonness;

// One byte of the pattern as the scan tests it: byte | orMask == value
// (orMask 0x20 for a folded letter, which then matches both its cases).
struct Probe {
    size_t at = 0;
    unsigned char value = 0;
    unsigned char orMask = 0;
};

// The pattern as searched: folded when case is ignored, and its two least
// common bytes. The scan tests both at once at 16 positions a step and
// compares the whole pattern only where both are in place: on text that is
// rare even for a pattern of common letters, so the search runs at several
// times the speed of a scan that tries every position.
struct Needle {
    std::vector<unsigned char> pat;
    bool caseSensitive = true;
    Probe first, second;
    bool rareFirst = false; // the first probe is a byte text hardly has

    Needle(std::vector<unsigned char> p, bool cs) : pat(std::move(p)), caseSensitive(cs)
    {
        if (!caseSensitive)
            std::transform(pat.begin(), pat.end(), pat.begin(), fold);
        auto rank = [this](size_t i) {
            const unsigned char c = pat[i];
            int r = kCommonness.rank[c];
            if (!caseSensitive && c >= 'a' && c <= 'z')
                r = std::min<int>(r, kCommonness.rank[c - 32]);
            return r;
        };
        size_t a = 0, b = pat.size() > 1 ? 1 : 0;
        if (rank(b) > rank(a))
            std::swap(a, b);
        for (size_t i = 2; i < pat.size(); ++i) {
            if (rank(i) > rank(a)) {
                b = a;
                a = i;
            } else if (rank(i) > rank(b)) {
                b = i;
            }
        }
        first = probe(a);
        second = probe(b);
        rareFirst = caseSensitive && rank(a) == 255;
    }
    Probe probe(size_t i) const
    {
        const bool letter = !caseSensitive && pat[i] >= 'a' && pat[i] <= 'z';
        return {i, pat[i], static_cast<unsigned char>(letter ? 0x20 : 0)};
    }
    bool equalAt(const unsigned char *s) const
    {
        if (caseSensitive)
            return std::memcmp(s, pat.data(), pat.size()) == 0;
        for (size_t i = 0; i < pat.size(); ++i)
            if (fold(s[i]) != pat[i])
                return false;
        return true;
    }
};

// The scan of searchIn, W bytes a step (16: SSE2, which every x86-64 has,
// or the plain vector code elsewhere; 32: AVX2). Answers the first start in
// [s, last] where the pattern is, or null when only starts after the last
// whole step are left (*rest: the first of those).
template <int W>
__attribute__((always_inline)) inline const unsigned char *
scanSteps(const unsigned char *s, const unsigned char *last, const Needle &nd, const unsigned char **rest)
{
    typedef unsigned char Lanes __attribute__((vector_size(W)));
    const size_t at1 = nd.first.at, at2 = nd.second.at;
    const unsigned char value1 = nd.first.value, value2 = nd.second.value;
    const unsigned char or1 = nd.first.orMask, or2 = nd.second.orMask;
    // Every start s of a step reads s + at + W - 1 <= last + at < end.
    for (; last - s >= W - 1; s += W) {
        Lanes v1, v2;
        std::memcpy(&v1, s + at1, W);
        std::memcpy(&v2, s + at2, W);
        const Lanes m = (Lanes)((v1 | or1) == value1) & (Lanes)((v2 | or2) == value2);
        for (int part = 0; part < W / 8; ++part) {
            quint64 bits;
            std::memcpy(&bits, reinterpret_cast<const char *>(&m) + part * 8, 8);
            while (bits) {
                const int lane = __builtin_ctzll(bits) >> 3;
                const unsigned char *c = s + part * 8 + lane;
                if (nd.equalAt(c))
                    return c;
                bits &= ~(quint64(0xFF) << (lane * 8));
            }
        }
    }
    *rest = s;
    return nullptr;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) const unsigned char *
scanSteps32(const unsigned char *s, const unsigned char *last, const Needle &nd, const unsigned char **rest)
{
    return scanSteps<32>(s, last, nd, rest);
}
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// The first occurrence of the needle in [from, end), or end.
const unsigned char *searchIn(const unsigned char *from, const unsigned char *end, const Needle &nd)
{
    const size_t n = nd.pat.size();
    if (size_t(end - from) < n)
        return end;
    if (n == 1 && nd.first.orMask == 0) {
        const void *hit = std::memchr(from, nd.first.value, size_t(end - from));
        return hit ? static_cast<const unsigned char *>(hit) : end;
    }
    const unsigned char *last = end - n; // the last start
    const unsigned char *s = from;
    const unsigned char *hit = nullptr;
    if (nd.rareFirst) {
        // The least common byte is one text hardly has: memchr skips to
        // it faster than the scan below, until it stops too often.
        size_t stops = 0;
        while (s <= last) {
            const void *c = std::memchr(s + nd.first.at, nd.first.value, size_t(last - s) + 1);
            if (!c)
                return end;
            s = static_cast<const unsigned char *>(c) - nd.first.at;
            if (nd.equalAt(s))
                return s;
            ++s;
            if (++stops >= 64 && size_t(s - from) < stops * 256)
                break;
        }
        if (s > last)
            return end;
    }
#if defined(__x86_64__)
    if (kHasAvx2)
        hit = scanSteps32(s, last, nd, &s);
    else
#endif
        hit = scanSteps<16>(s, last, nd, &s);
    if (hit)
        return hit;
    for (; s <= last; ++s)
        if (nd.equalAt(s))
            return s;
    return end;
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
    const Needle needle({pattern.begin(), pattern.end()}, options.caseSensitive);
    std::vector<unsigned char> raw(static_cast<size_t>(std::min(block, fileSize - from)));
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
        const unsigned char *it = hay;
        const unsigned char *end = hay + g;
        while (true) {
            it = searchIn(it, end, needle);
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
    // The block is reversed and folded below: the needle is the reversed pattern.
    const Needle needle({pattern.rbegin(), pattern.rend()}, options.caseSensitive);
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
        // The block reversed: a forward search finds the last occurrence first.
        std::reverse_copy(raw.begin(), raw.begin() + g, hay.begin());
        const unsigned char *it = hay.data();
        const unsigned char *end = hay.data() + g;
        while (true) {
            it = searchIn(it, end, needle);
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
