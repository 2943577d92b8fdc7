#pragma once
// The byte search of the paged byte views: forwards and backwards through a
// file of any size in blocks of 1 MiB (few reads, and a block stays in the
// processor's cache while it is searched), as text or as hex bytes, with
// letter case compared or not (A–Z folded) and whole words. Every
// occurrence is found, overlapping ones and those across block borders
// included. No widgets; any thread.
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

namespace pf {

// Patterns are shorter than this.
inline constexpr qint64 kSearchBlock = 65536;
inline constexpr qint64 kSearchReadBlock = 1 << 20;

// Reads up to length bytes at offset; the count read, or -1 on error.
using ByteReader = std::function<qint64(qint64 offset, char *buffer, qint64 length)>;

struct ByteSearchOptions {
    bool caseSensitive = false;
    bool wholeWords = false;
    qint64 blockSize = kSearchReadBlock; // smaller only to test block borders
    // A search on a worker: stop is read before each block (set: the search
    // ends with kStopped); searched counts the bytes searched so far.
    const std::atomic<bool> *stop = nullptr;
    std::atomic<qint64> *searched = nullptr;
};

// The pattern of a hex text: blanks removed, two digits a byte, an odd
// first digit a byte alone ("ABC" is 0A BC). Other characters, or 65,536
// bytes or more, are an error.
Result<QByteArray> parseHexPattern(const QString &text);
// The pattern of a search text (its UTF-8 bytes); too long is an error.
Result<QByteArray> textPattern(const QString &text);

enum : qint64 { kNotFound = -1, kReadError = -2, kStopped = -3 };

// The first occurrence starting at or after from; kNotFound, kReadError or kStopped.
qint64 findForward(const ByteReader &read, qint64 fileSize, const QByteArray &pattern, qint64 from,
                   const ByteSearchOptions &options);
// The last occurrence ending at or before before; kNotFound, kReadError or kStopped.
qint64 findBackward(const ByteReader &read, qint64 fileSize, const QByteArray &pattern, qint64 before,
                    const ByteSearchOptions &options);

} // namespace pf
