#include "bz2blocks.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace pf::bz2blocks {

namespace {

constexpr quint64 kBlockMark = 0x314159265359ull;
constexpr quint64 kEndMark = 0x177245385090ull;
constexpr quint64 kMask48 = (quint64(1) << 48) - 1;
// What a piece decoded on a worker may hold while it waits to be written;
// a block that decodes to more is decoded again by the writing thread.
constexpr size_t kWaitingCap = 16u << 20;
// The most one block can decode to: 900,000 bytes of runs of four and a
// count (up to 255 bytes from 5), with room to spare.
constexpr size_t kBlockCap = 64u << 20;
// A chance mark inside a block splits it; so many pieces in a row are tried as one.
constexpr size_t kMostJoined = 4;

struct Mark {
    quint64 bit = 0;  // where the 48-bit mark starts, counted from the file's first bit
    quint32 crc = 0;  // the 32 bits after it: the block's CRC, or the stream's
    bool end = false; // the end-of-stream mark
};

struct Piece {
    quint64 from = 0, to = 0; // bits: the block's mark up to the next mark
    quint32 crc = 0;
    int level = 9;
};

struct Stream {
    size_t first = 0, end = 0; // its pieces
    quint32 crc = 0;
    quint64 endByte = 0; // the byte after its end mark and CRC
};

// The 16 bits of a mark that start at bit t of the byte after the one the
// mark starts in, for every start bit t: a quick first test of each byte.
struct KeyTable {
    std::array<bool, 65536> hit{};
    KeyTable()
    {
        for (quint64 m : {kBlockMark, kEndMark})
            for (int t = 0; t < 8; ++t)
                hit[size_t((m >> (24 + t)) & 0xFFFF)] = true;
    }
};

quint64 load64(const uchar *p)
{
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | p[i];
    return v;
}

// The marks that start in bytes [from, to) of the file, in order.
bool scanRange(const ReadAt &read, quint64 fileSize, quint64 from, quint64 to, std::vector<Mark> &marks,
               const std::function<bool()> &stopped)
{
    static const KeyTable table;
    constexpr size_t Piece = 4u << 20;
    constexpr size_t Pad = 16; // a mark and its CRC reach 16 bytes past its first byte
    std::vector<uchar> buf(Piece + Pad);
    for (quint64 p = from; p < to; p += Piece) {
        if (stopped())
            return false;
        const size_t want = size_t(std::min<quint64>(Piece + Pad, fileSize - p));
        const qint64 got = read(p, buf.data(), want);
        if (got != qint64(want))
            return false;
        std::fill(buf.begin() + qsizetype(want), buf.end(), uchar(0));
        const size_t scanEnd = size_t(std::min<quint64>(Piece, to - p));
        for (size_t i = 0; i < scanEnd; ++i) {
            if (!table.hit[size_t(buf[i + 1]) << 8 | buf[i + 2]])
                continue;
            const quint64 w = load64(buf.data() + i);
            for (int t = 0; t < 8; ++t) {
                const quint64 v = (w >> (16 - t)) & kMask48;
                if (v != kBlockMark && v != kEndMark)
                    continue;
                const quint64 bit = (p + i) * 8 + quint64(t);
                if (bit + 80 > fileSize * 8)
                    continue;
                const unsigned __int128 wide = (unsigned __int128)(w) << 64 | load64(buf.data() + i + 8);
                const quint32 crc = quint32(wide >> (128 - 80 - t));
                marks.push_back({bit, crc, v == kEndMark});
            }
        }
    }
    return true;
}

// Appends bits, first bit the highest.
struct BitWriter {
    std::vector<uchar> bytes;
    quint64 acc = 0;
    int n = 0;
    void put(quint64 v, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++n == 8) {
                bytes.push_back(uchar(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void putByte(uchar b)
    {
        if (n == 0)
            bytes.push_back(b);
        else
            put(b, 8);
    }
    void flush()
    {
        if (n)
            put(0, 8 - n);
    }
};

// A stream of one block (or of joined pieces that should be one): header,
// the bits [from, to), the end mark and the block's CRC as the stream's
// (the CRC of one block's CRC is that CRC).
bool oneBlockStream(const ReadAt &read, quint64 from, quint64 to, int level, quint32 crc, std::vector<uchar> &src,
                    std::vector<uchar> &out)
{
    const quint64 first = from / 8;
    const size_t len = size_t((to + 7) / 8 - first);
    src.resize(len + 1);
    src[len] = 0;
    if (read(first, src.data(), len) != qint64(len))
        return false;
    const int shift = int(from % 8);
    const quint64 bits = to - from;
    BitWriter w;
    w.bytes = std::move(out);
    w.bytes.clear();
    w.bytes.reserve(len + 16);
    w.put(quint64('B') << 24 | quint64('Z') << 16 | quint64('h') << 8 | quint64('0' + level), 32);
    const size_t whole = size_t(bits / 8);
    if (shift == 0) {
        w.bytes.insert(w.bytes.end(), src.begin(), src.begin() + qsizetype(whole));
    } else {
        for (size_t k = 0; k < whole; ++k)
            w.bytes.push_back(uchar(src[k] << shift | src[k + 1] >> (8 - shift)));
    }
    const int rest = int(bits % 8);
    if (rest) {
        const uchar b = uchar(src[whole] << shift | (shift ? src[whole + 1] >> (8 - shift) : 0));
        w.put(b >> (8 - rest), rest);
    }
    w.put(kEndMark, 48);
    w.put(crc, 32);
    w.flush();
    out = std::move(w.bytes);
    return true;
}

enum class Decoded { Ok, TooBig, Failed, ReadError };

// What one thread decodes with, kept from block to block: libbz2's tables
// (3.6 MB at level 9) and the rebuilt stream are not mapped and unmapped
// for every block, which on many threads costs more than the decoding.
struct Scratch {
    std::vector<uchar> src, in;
    struct Block {
        void *p;
        size_t size;
        bool used;
    };
    std::vector<Block> blocks; // libbz2's; a few sizes a level

    static void *alloc(void *opaque, int n, int m)
    {
        auto *self = static_cast<Scratch *>(opaque);
        const size_t size = size_t(n) * size_t(m);
        for (Block &b : self->blocks)
            if (!b.used && b.size == size) {
                b.used = true;
                return b.p;
            }
        void *p = std::malloc(size);
        if (p)
            self->blocks.push_back({p, size, true});
        return p;
    }
    static void release(void *opaque, void *p)
    {
        for (Block &b : static_cast<Scratch *>(opaque)->blocks)
            if (b.p == p)
                b.used = false;
    }
    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch()
    {
        for (const Block &b : blocks)
            std::free(b.p);
    }
};

// Decodes a piece into out, up to cap bytes.
Decoded decodePiece(Scratch &scratch, const ReadAt &read, quint64 from, quint64 to, int level, quint32 crc,
                    size_t cap, std::vector<char> &out)
{
    std::vector<uchar> &in = scratch.in;
    if (!oneBlockStream(read, from, to, level, crc, scratch.src, in))
        return Decoded::ReadError;
    bz_stream bz{};
    bz.bzalloc = &Scratch::alloc;
    bz.bzfree = &Scratch::release;
    bz.opaque = &scratch;
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
        return Decoded::Failed;
    bz.next_in = reinterpret_cast<char *>(in.data());
    bz.avail_in = unsigned(in.size());
    // The room out already has is used as it is (no zero fill of a fresh
    // buffer for every block).
    out.resize(out.capacity());
    size_t have = 0;
    Decoded result = Decoded::Failed;
    for (;;) {
        if (out.size() - have < (256u << 10)) {
            if (out.size() >= cap) {
                result = Decoded::TooBig;
                break;
            }
            out.resize(std::min(cap, std::max<size_t>(out.size() * 2, 1u << 20)));
        }
        bz.next_out = out.data() + have;
        bz.avail_out = unsigned(out.size() - have);
        const int ret = BZ2_bzDecompress(&bz);
        const size_t produced = out.size() - have - bz.avail_out;
        have += produced;
        if (ret == BZ_STREAM_END) {
            result = Decoded::Ok;
            break;
        }
        if (ret != BZ_OK || (produced == 0 && bz.avail_in == 0))
            break;
    }
    BZ2_bzDecompressEnd(&bz);
    out.resize(result == Decoded::Ok ? have : 0);
    return result;
}

int threadCount(const Options &options)
{
    if (options.threads > 0)
        return options.threads;
    return int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8));
}

} // namespace

Outcome decode(quint64 fileSize, const ReadAt &read, const Write &write, const Options &options)
{
    const int threads = threadCount(options);
    const std::function<bool()> stopped = options.stopped ? options.stopped : [] { return false; };

    // 1. Every mark of the file, the file cut into one range a thread.
    std::vector<std::vector<Mark>> found(static_cast<size_t>(threads));
    {
        std::vector<std::thread> scanners;
        std::vector<char> ok(size_t(threads), 0);
        for (int k = 0; k < threads; ++k)
            scanners.emplace_back([&, k] {
                const quint64 from = fileSize * quint64(k) / quint64(threads);
                const quint64 to = fileSize * quint64(k + 1) / quint64(threads);
                ok[size_t(k)] = scanRange(read, fileSize, from, to, found[size_t(k)], stopped);
            });
        for (std::thread &t : scanners)
            t.join();
        if (stopped())
            return Outcome::Stopped;
        if (std::find(ok.begin(), ok.end(), 0) != ok.end())
            return Outcome::ReadError;
    }
    std::vector<Mark> marks;
    for (auto &f : found)
        marks.insert(marks.end(), f.begin(), f.end());
    found.clear();

    // 2. The streams and their blocks. Anything not laid out as expected
    // (the file ends inside a stream, a mark where none should be) is left
    // to the decoding in one go, which says what is wrong.
    std::vector<Piece> pieces;
    std::vector<Stream> streams;
    size_t m = 0;
    quint64 pos = 0;
    while (pos + 4 <= fileSize) {
        uchar head[4];
        if (read(pos, head, 4) != 4)
            return Outcome::ReadError;
        if (!(head[0] == 'B' && head[1] == 'Z' && head[2] == 'h' && head[3] >= '1' && head[3] <= '9')) {
            if (streams.empty())
                return Outcome::NotSplit;
            break; // data after the last stream
        }
        const int level = head[3] - '0';
        const quint64 expect = (pos + 4) * 8;
        while (m < marks.size() && marks[m].bit < expect)
            ++m;
        if (m == marks.size() || marks[m].bit != expect)
            return Outcome::NotSplit;
        Stream s;
        s.first = pieces.size();
        for (;;) {
            if (m == marks.size())
                return Outcome::NotSplit;
            const Mark cur = marks[m++];
            if (cur.end) {
                s.crc = cur.crc;
                s.endByte = (cur.bit + 80 + 7) / 8;
                break;
            }
            if (m == marks.size())
                return Outcome::NotSplit;
            pieces.push_back({cur.bit, marks[m].bit, cur.crc, level});
        }
        s.end = pieces.size();
        streams.push_back(s);
        pos = s.endByte;
    }
    while (m < marks.size() && marks[m].bit < pos * 8)
        ++m;
    if (streams.empty() || m != marks.size())
        return Outcome::NotSplit;

    // 3. Pieces decoded on the workers, a bounded number ahead of the
    // writer, and written in order here.
    struct Slot {
        Decoded state = Decoded::Failed;
        bool ready = false;
        std::vector<char> data;
    };
    std::vector<Slot> slots(pieces.size());
    std::mutex mutex;
    std::condition_variable workerWake, writerWake;
    size_t next = 0;    // guarded by mutex: the next piece a worker takes
    size_t written = 0; // guarded by mutex: the pieces the writer is done with
    bool quit = false;  // guarded by mutex
    const size_t window = size_t(threads) * 2;
    // Output buffers of the usual size go back here once written.
    constexpr size_t kPooled = 4u << 20;
    std::vector<std::vector<char>> pool; // guarded by mutex
    std::vector<std::thread> workers;
    for (int k = 0; k < threads; ++k)
        workers.emplace_back([&] {
            Scratch scratch;
            for (;;) {
                size_t i;
                std::vector<char> data;
                {
                    std::unique_lock lock(mutex);
                    workerWake.wait(lock, [&] { return quit || next >= pieces.size() || next < written + window; });
                    if (quit || next >= pieces.size())
                        return;
                    i = next++;
                    if (!pool.empty()) {
                        data = std::move(pool.back());
                        pool.pop_back();
                    }
                }
                const Piece &p = pieces[i];
                const Decoded d = stopped() ? Decoded::Failed
                                            : decodePiece(scratch, read, p.from, p.to, p.level, p.crc, kWaitingCap, data);
                std::lock_guard lock(mutex);
                slots[i].state = d;
                slots[i].data = std::move(data);
                slots[i].ready = true;
                writerWake.notify_all();
            }
        });
    auto finish = [&](Outcome o) {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        workerWake.notify_all();
        for (std::thread &t : workers)
            t.join();
        return o;
    };

    Scratch scratch; // the writer's, for blocks decoded again
    quint64 reported = 0;
    for (const Stream &s : streams) {
        quint32 combined = 0;
        for (size_t i = s.first; i < s.end;) {
            if (stopped())
                return finish(Outcome::Stopped);
            std::vector<char> data;
            Decoded d;
            {
                std::unique_lock lock(mutex);
                writerWake.wait(lock, [&] { return slots[i].ready; });
                d = slots[i].state;
                data = std::move(slots[i].data);
            }
            if (stopped())
                return finish(Outcome::Stopped);
            size_t used = 1;
            if (d == Decoded::TooBig)
                d = decodePiece(scratch, read, pieces[i].from, pieces[i].to, pieces[i].level, pieces[i].crc, kBlockCap, data);
            // A chance mark inside a block: the pieces after it, joined.
            for (size_t more = 1; d == Decoded::Failed && more < kMostJoined && i + more < s.end; ++more) {
                used = more + 1;
                d = decodePiece(scratch, read, pieces[i].from, pieces[i + more].to, pieces[i].level, pieces[i].crc, kBlockCap,
                                data);
            }
            if (d == Decoded::ReadError)
                return finish(Outcome::ReadError);
            if (d != Decoded::Ok)
                return finish(Outcome::Corrupt);
            if (!data.empty() && !write(data.data(), data.size()))
                return finish(Outcome::WriteError);
            combined = (combined << 1 | combined >> 31) ^ pieces[i].crc;
            const quint64 done = pieces[i + used - 1].to / 8;
            if (options.compressed && done > reported) {
                options.compressed(done - reported);
                reported = done;
            }
            {
                std::lock_guard lock(mutex);
                for (size_t k = i; k < i + used; ++k)
                    std::vector<char>().swap(slots[k].data);
                if (data.capacity() <= kPooled && pool.size() < window)
                    pool.push_back(std::move(data));
                written = i + used;
            }
            workerWake.notify_all();
            i += used;
        }
        if (combined != s.crc)
            return finish(Outcome::Corrupt);
    }
    if (options.compressed && fileSize > reported)
        options.compressed(fileSize - reported);
    return finish(Outcome::Done);
}

} // namespace pf::bz2blocks
