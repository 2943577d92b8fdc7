// The byte views' hex-text parser and byte search against a naive
// reference: random data, patterns, options and tiny blocks (so that block
// borders are crossed all the time), both directions.
//
// Input: flags byte, block-size byte, start byte, pattern length byte, the
// pattern (or hex text), the data.
#include "viewer/bytesearch.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Tries one position after another with matchAt, which compares through fold and tests word edges
// through letter, and aborts if findForward or findBackward answers differently. Those two see the
// data only through a reader callback. Input that is too short, or hex text that does not parse,
// ends the run unchecked.
bool letter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Folds ASCII only: 'A' (65) becomes 'a' (97), while bytes from 0x80 up stay as they are.
unsigned char fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

bool matchAt(const QByteArray &d, qint64 at, const QByteArray &p, const pf::ByteSearchOptions &o)
{
    if (at < 0 || at + p.size() > d.size())
        return false;
    for (qsizetype j = 0; j < p.size(); ++j) {
        unsigned char a = d[at + j], b = p[j];
        if (!o.caseSensitive) {
            a = fold(a);
            b = fold(b);
        }
        if (a != b)
            return false;
    }
    // A letter on either side spoils a whole word; digits and the ends of the data do not, so "ab"
    // matches in "1ab" but not in "xab".
    if (o.wholeWords && ((at > 0 && letter(d[at - 1])) || (at + p.size() < d.size() && letter(d[at + p.size()]))))
        return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t flags = data[0], block = data[1], start = data[2], plen = data[3] % 16;
    data += 4;
    size -= 4;
    if (size < plen)
        return 0;
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(plen));
    const QByteArray d(reinterpret_cast<const char *>(data + plen), qsizetype(size - plen));
    QByteArray pattern = raw;
    if (flags & 4) {
        pf::Result<QByteArray> parsed = pf::parseHexPattern(QString::fromLatin1(raw));
        if (!parsed)
            return 0;
        pattern = *parsed;
    }
    // The remainder plus one keeps the block size between 1 and 64, never zero.
    pf::ByteSearchOptions o{bool(flags & 1), bool(flags & 2), qint64(block % 64) + 1};
    pf::ByteReader read = [&d](qint64 offset, char *buf, qint64 length) -> qint64 {
        // An offset equal to the size is no error: it reads zero bytes.
        if (offset < 0 || offset > d.size())
            return -1;
        const qint64 n = std::min<qint64>(length, d.size() - offset);
        std::memcpy(buf, d.constData() + offset, size_t(n));
        return n;
    };
    const qint64 from = d.isEmpty() ? 0 : start % (d.size() + 1);
    qint64 forward = pf::kNotFound, backward = pf::kNotFound;
    // An empty pattern is expected to be found nowhere.
    if (!pattern.isEmpty()) {
        for (qint64 i = from; i + pattern.size() <= d.size(); ++i)
            if (matchAt(d, i, pattern, o)) {
                forward = i;
                break;
            }
        // Going backwards, a match must end at or before the start: from 5 with a 3-byte pattern,
        // 2 is tried first.
        for (qint64 i = from - pattern.size(); i >= 0; --i)
            if (matchAt(d, i, pattern, o)) {
                backward = i;
                break;
            }
    }
    if (pf::findForward(read, d.size(), pattern, from, o) != forward)
        std::abort();
    if (pf::findBackward(read, d.size(), pattern, from, o) != backward)
        std::abort();
    return 0;
}
