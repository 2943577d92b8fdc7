#pragma once
// bzip2 data decoded a block at a time on several threads, written out in
// order. A bzip2 stream is a header and blocks that each start with a 48-bit
// mark at any bit position, and ends with a mark of its own and the CRC of
// its blocks' CRCs. The marks are found in the whole file first; each block
// is then decoded alone by libbz2, as a stream of one block rebuilt around
// its bits (header, block, end mark, and the block's CRC as the stream's),
// so libbz2 checks each block's CRC; the streams' own CRCs are checked here.
// A mark that is only a chance pattern inside a block makes two pieces that
// do not decode alone: they are decoded as one. Output waiting to be written
// is bounded (a block that decodes to more is decoded by the writing thread
// itself, straight into the output).
#include <QtGlobal>

#include <functional>

namespace pf::bz2blocks {

// Up to len bytes at offset; the count (short only at the end), or -1.
using ReadAt = std::function<qint64(quint64 offset, void *buf, size_t len)>;
// Writes out; false when the output failed (the decoding ends).
using Write = std::function<bool(const char *data, size_t len)>;

enum class Outcome {
    Done,      // every stream decoded and checked; data after the last stream is ignored
    NotSplit,  // nothing written: the file is not laid out as expected; decode it in one go
    Corrupt,   // a block or a stream's CRC is wrong, or the data ends early
    ReadError, // the file could not be read
    WriteError,
    Stopped,
};

struct Options {
    int threads = 0;                          // 0: one a processor, at most 8
    std::function<bool()> stopped;            // asked between blocks, from any thread
    std::function<void(quint64)> compressed; // compressed bytes done, as they are written out
};

Outcome decode(quint64 fileSize, const ReadAt &read, const Write &write, const Options &options = {});

} // namespace pf::bz2blocks
