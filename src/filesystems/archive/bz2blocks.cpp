#include "bz2blocks.h"

#include "ksarchive.h"

#include <bzlib.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace pf {

namespace {
constexpr quint64 BlockMark = 0x314159265359ULL;
constexpr quint64 EndMark = 0x177245385090ULL;
constexpr quint64 Mask48 = (quint64(1) << 48) - 1;
constexpr size_t ScanChunk = size_t(1) << 20;
// No block's data comes near this many bits (at most 900,000 symbols of at
// most 20 bits, and its tables): a longer stretch between two marks is no
// block.
constexpr quint64 MaxBlockBits = quint64(4) << 23;
// What the output buffers of the blocks in flight may hold together. A
// block gives at most its level's 100,000s of bytes unless it holds runs
// (up to 255 bytes stored as 5, some 46 MB a block); one whose output
// does not fit is decoded again, a piece at a time, when its turn to be
// written comes (see Bz2BlockDecoder::run).
constexpr size_t OutputBudget = size_t(96) << 20;
// Blocks in flight per decoding thread: the oldest waits to be written
// while the others decode, so a thread the system leaves waiting with the
// oldest block does not stop the rest.
constexpr size_t BlocksPerThread = 4;

// For each byte value, the start offsets s (0-7) of a mark whose first
// whole byte this could be: bits 0-7 the block mark, bits 8-15 the end mark.
constexpr int firstWholeBits(int s) { return (8 - s) % 8; }
constexpr std::array<quint16, 256> makeFirstByteTable()
{
    std::array<quint16, 256> t{};
    for (int s = 0; s < 8; ++s) {
        const int o = firstWholeBits(s);
        t[(BlockMark >> (40 - o)) & 0xFF] |= quint16(1u << s);
        t[(EndMark >> (40 - o)) & 0xFF] |= quint16(1u << (8 + s));
    }
    return t;
}
constexpr std::array<quint16, 256> FirstByte = makeFirstByteTable();

// Bits [bit, bit + n) of a buffer that begins at bit 0 (n <= 57).
quint64 bitsAt(const uchar *buf, quint64 bit, int n)
{
    const uchar *p = buf + bit / 8;
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return (v >> (64 - int(bit % 8) - n)) & ((quint64(1) << n) - 1);
}

// Appends bits to a byte buffer, first bit highest.
struct BitWriter {
    std::vector<uchar> &out;
    quint64 acc = 0;
    int n = 0;
    void put(quint64 value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++n == 8) {
                out.push_back(uchar(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void finish()
    {
        if (n)
            out.push_back(uchar(acc << (8 - n)));
        n = 0;
    }
};

// libbz2's tables for one block, kept from one block to the next by a
// thread instead of being allocated and faulted in afresh for each.
struct Arena {
    struct Slot {
        void *p = nullptr;
        size_t size = 0;
        bool used = false;
    };
    std::array<Slot, 6> slots;
    ~Arena()
    {
        for (Slot &s : slots)
            std::free(s.p);
    }
    static void *alloc(void *opaque, int items, int size)
    {
        auto *a = static_cast<Arena *>(opaque);
        const size_t want = size_t(items) * size_t(size);
        for (Slot &s : a->slots)
            if (s.p && !s.used && s.size == want) {
                s.used = true;
                return s.p;
            }
        void *p = std::malloc(want);
        if (!p)
            return nullptr;
        for (Slot &s : a->slots)
            if (!s.p) {
                s = {p, want, true};
                return p;
            }
        return p; // not kept: freed by release
    }
    static void release(void *opaque, void *p)
    {
        auto *a = static_cast<Arena *>(opaque);
        for (Slot &s : a->slots)
            if (s.p == p) {
                s.used = false;
                return;
            }
        std::free(p);
    }
};

// The bytes held by the output buffers of the blocks in flight and the
// spare ones, shared by the reading thread and the decoding threads.
class Budget {
public:
    explicit Budget(size_t limit) : m_limit(limit) {}
    // Takes n bytes when they fit.
    bool take(size_t n)
    {
        size_t held = m_held.load(std::memory_order_relaxed);
        do {
            if (held + n > m_limit)
                return false;
        } while (!m_held.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
        return true;
    }

private:
    const size_t m_limit;
    std::atomic<size_t> m_held{0};
};

struct Job {
    quint64 from = 0;  // the block's mark
    quint64 to = 0;    // the next mark, or the file's end
    char level = '9';
    // Filled by the worker:
    enum class State { Bad, Ok, TooBig } state = State::Bad;
    quint32 crc = 0;
    std::vector<char> out; // its capacity is taken from the budget
    size_t produced = 0;
    bool done = false;
};

// Builds one block as a stream of its own: "BZh" and the level, the
// block's bits moved to a byte boundary, an end mark and, as the stream's
// CRC, the block's (one block's combined CRC is its own).
bool blockStream(const ArchiveFile &file, Job &job, std::vector<uchar> &raw, std::vector<uchar> &stream)
{
    const quint64 bits = job.to - job.from;
    if (bits < 80 || bits > MaxBlockBits)
        return false;
    const quint64 firstByte = job.from / 8;
    const size_t rawLen = size_t((job.to + 7) / 8 - firstByte);
    raw.resize(rawLen + 8); // room for bitsAt's eight-byte reads
    if (!file.readExact(firstByte, raw.data(), rawLen))
        return false;
    std::memset(raw.data() + rawLen, 0, 8);
    const int shift = int(job.from % 8);
    job.crc = quint32(bitsAt(raw.data(), quint64(shift) + 48, 32));

    const size_t whole = size_t(bits / 8);
    stream.reserve(whole + 32);
    stream.resize(4 + whole);
    uchar *d = stream.data();
    d[0] = 'B';
    d[1] = 'Z';
    d[2] = 'h';
    d[3] = uchar(job.level);
    d += 4;
    const uchar *s = raw.data();
    if (shift == 0)
        std::memcpy(d, s, whole);
    else
        for (size_t i = 0; i < whole; ++i)
            d[i] = uchar((s[i] << shift) | (s[i + 1] >> (8 - shift)));
    BitWriter w{stream};
    const int rest = int(bits % 8);
    if (rest)
        w.put(bitsAt(s, quint64(shift) + whole * 8, rest), rest);
    w.put(EndMark, 48);
    w.put(job.crc, 32);
    w.finish();
    return true;
}

// libbz2's decoder over one block's stream.
struct BlockInflate {
    bz_stream bz{};
    bool live = false;
    BlockInflate(Arena &arena, std::vector<uchar> &stream)
    {
        bz.bzalloc = &Arena::alloc;
        bz.bzfree = &Arena::release;
        bz.opaque = &arena;
        live = BZ2_bzDecompressInit(&bz, 0, 0) == BZ_OK;
        bz.next_in = reinterpret_cast<char *>(stream.data());
        bz.avail_in = unsigned(stream.size());
    }
    ~BlockInflate()
    {
        if (live)
            BZ2_bzDecompressEnd(&bz);
    }
    // Decodes into [out, out + room); made says how much. Ok: the block
    // ended (its CRC checked); More: room ran out; Bad: anything else.
    enum class Step { Ok, More, Bad };
    Step step(char *out, size_t room, size_t &made)
    {
        bz.next_out = out;
        bz.avail_out = unsigned(room);
        const int ret = BZ2_bzDecompress(&bz);
        made = room - bz.avail_out;
        if (ret == BZ_STREAM_END)
            return Step::Ok;
        if (ret != BZ_OK || (bz.avail_in == 0 && bz.avail_out > 0))
            return Step::Bad;
        return Step::More;
    }
};

// Decodes one block into its job's buffer, grown while the budget allows.
void decodeBlock(const ArchiveFile &file, Job &job, Budget &budget, Arena &arena, std::vector<uchar> &raw,
                 std::vector<uchar> &stream)
{
    job.state = Job::State::Bad;
    job.produced = 0;
    if (!blockStream(file, job, raw, stream))
        return;
    BlockInflate bz(arena, stream);
    if (!bz.live)
        return;
    for (;;) {
        if (job.produced == job.out.size()) {
            const size_t grown = std::max(job.out.size() * 2, size_t(job.level - '0') * 100000 + 4096);
            if (!budget.take(grown - job.out.size())) {
                job.state = Job::State::TooBig;
                return;
            }
            job.out.resize(grown);
        }
        size_t made = 0;
        const auto step = bz.step(job.out.data() + job.produced, job.out.size() - job.produced, made);
        job.produced += made;
        if (step != BlockInflate::Step::More) {
            job.state = step == BlockInflate::Step::Ok ? Job::State::Ok : Job::State::Bad;
            return;
        }
    }
}

// Threads that decode the blocks handed to them, in any order.
class Workers {
public:
    Workers(const ArchiveFile &file, Budget &budget, int count, const std::function<void(quint64)> &blockStart)
        : m_file(file), m_budget(budget), m_blockStart(blockStart)
    {
        // Fewer threads than asked for (the system refused more) still
        // work; with none, the waiting thread decodes each block itself.
        try {
            for (int i = 0; i < count; ++i)
                m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            qCInfo(lcArchive) << "bzip2 blocks decoded on" << m_threads.size() << "threads";
        }
    }
    ~Workers()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    void add(Job *job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(job);
        }
        m_wake.notify_one();
    }
    void wait(Job *job)
    {
        if (m_threads.empty()) {
            while (Job *next = take()) {
                if (m_blockStart)
                    m_blockStart(next->from);
                decodeBlock(m_file, *next, m_budget, m_arena, m_raw, m_stream);
                next->done = true;
            }
        }
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return job->done; });
    }

private:
    Job *take()
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return nullptr;
        Job *job = m_queue.front();
        m_queue.pop_front();
        return job;
    }

    void work()
    {
        Arena arena;
        std::vector<uchar> raw, stream;
        for (;;) {
            Job *job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    return;
                job = m_queue.front();
                m_queue.pop_front();
            }
            if (m_blockStart)
                m_blockStart(job->from);
            decodeBlock(m_file, *job, m_budget, arena, raw, stream);
            {
                std::lock_guard lock(m_mutex);
                job->done = true;
            }
            m_done.notify_all();
        }
    }

    const ArchiveFile &m_file;
    Budget &m_budget;
    const std::function<void(quint64)> &m_blockStart;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job *> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
    // The waiting thread's own, when no thread could be started.
    Arena m_arena;
    std::vector<uchar> m_raw, m_stream;
public:
    // Decodes a block on the calling thread a piece at a time, each piece
    // handed to output (false stops, with *stopped set); produced counts
    // what was handed on.
    Job::State decodeInPieces(Job &job, const std::function<bool(const char *, size_t)> &output, bool *stopped)
    {
        *stopped = false;
        if (!blockStream(m_file, job, m_raw, m_stream))
            return Job::State::Bad;
        BlockInflate bz(m_arena, m_stream);
        if (!bz.live)
            return Job::State::Bad;
        m_piece.resize(PieceSize);
        for (;;) {
            size_t made = 0;
            const auto step = bz.step(m_piece.data(), m_piece.size(), made);
            if (step == BlockInflate::Step::Bad)
                return Job::State::Bad;
            if (made && !output(m_piece.data(), made)) {
                *stopped = true;
                return Job::State::Bad;
            }
            job.produced += made;
            if (step == BlockInflate::Step::Ok)
                return Job::State::Ok;
        }
    }

private:
    static constexpr size_t PieceSize = size_t(1) << 20;
    std::vector<char> m_piece;
};
} // namespace

Bz2MarkScanner::Bz2MarkScanner(const ArchiveFile &file) : m_file(file), m_buf(ScanChunk) {}

bool Bz2MarkScanner::fill(quint64 fromByte)
{
    const qint64 got = m_file.readAt(fromByte, m_buf.data(), m_buf.size());
    if (got < 0)
        return false;
    m_start = fromByte;
    m_len = size_t(got);
    return true;
}

std::optional<Bz2MarkScanner::Mark> Bz2MarkScanner::next(quint64 fromBit)
{
    // A mark beginning at bit p of byte b (p = 8b + s) has its first whole
    // byte at f = b + (s > 0); its bits lie in bytes f - 1 .. f + 5.
    quint64 f = fromBit / 8;
    for (;;) {
        const quint64 lowest = f ? f - 1 : 0;
        if (lowest < m_start || f + 6 > m_start + m_len) {
            if (lowest >= m_start && m_start + m_len >= m_file.size())
                return std::nullopt; // too close to the end for a whole mark
            if (!fill(lowest) || (m_len < 7 && m_start + m_len < m_file.size()))
                return std::nullopt;
            if (f + 6 > m_start + m_len)
                return std::nullopt;
        }
        const uchar *buf = m_buf.data();
        const quint64 end = m_start + m_len - 6; // the last f whose mark fits
        for (; f <= end; ++f) {
            const quint16 t = FirstByte[buf[f - m_start]];
            if (!t)
                continue;
            // The candidates of this byte in the order of their bits: those
            // that began in the byte before, then the one that begins here.
            for (int s : {1, 2, 3, 4, 5, 6, 7, 0}) {
                if (!(t & (0x101 << s)))
                    continue;
                const quint64 p = s ? (f - 1) * 8 + quint64(s) : f * 8;
                if (p < fromBit || (s && f == 0) || (s && f - 1 < m_start))
                    continue;
                quint64 v = 0;
                for (quint64 i = p / 8; i < p / 8 + 7; ++i)
                    v = (v << 8) | (i < m_start + m_len ? buf[i - m_start] : 0);
                const quint64 bits = (v >> (8 - s)) & Mask48;
                if (bits == BlockMark || bits == EndMark)
                    return Mark{p, bits == EndMark};
            }
        }
    }
}

Bz2BlockDecoder::Bz2BlockDecoder(const ArchiveFile &file, std::function<bool()> aborted, int threads)
    : m_file(file), m_aborted(std::move(aborted)), m_threads(std::max(0, threads))
{
}

Bz2BlockDecoder::Outcome Bz2BlockDecoder::run(const Output &output, const Progress &progress)
{
    const quint64 size = m_file.size();
    Bz2MarkScanner scanner(m_file);
    // What is in flight, in file order: blocks handed to the threads, and
    // the ends of streams whose CRC is checked once their blocks are
    // written. The queue runs on across streams: a file of many small
    // streams (parallel compressors write one per block) keeps every
    // thread as busy as one long stream does.
    struct Entry {
        enum Kind { Block, StreamEnd, NeedsSequential, NoMoreStreams } kind = Block;
        std::unique_ptr<Job> job;
        quint64 stream = 0;                 // the offset of the stream's "BZh"
        std::optional<quint64> endMark;     // StreamEnd: where its end mark lies
    };
    // Blocks in flight: enough to keep every thread busy while the oldest
    // waits to be written. Their output buffers stay within the budget.
    // (The threads end before the blocks they may be decoding go away.)
    const size_t window = size_t(std::max(m_threads, 1)) * BlocksPerThread + 2;
    std::deque<Entry> flight;
    size_t blocksInFlight = 0;
    std::vector<std::vector<char>> spare;
    Budget budget(m_outputBudget ? m_outputBudget : OutputBudget);
    Workers workers(m_file, budget, m_threads, m_blockStart);
    bool stopped = false;
    const auto write = [&](const char *p, size_t n) {
        if (!output(p, n))
            return false;
        return !m_aborted();
    };

    // The scan, ahead of the writing.
    quint64 scanStream = 0;   // the stream being scanned
    bool inStream = false;
    bool scanDone = false;
    char level = '9';
    quint64 searchFrom = 0;
    quint64 openBlock = 0;    // the mark of the block whose end is not found yet
    bool blockOpen = false;
    bool first = true;
    size_t falseMark = 0;
    auto nextMark = [&]() -> std::optional<Bz2MarkScanner::Mark> {
        auto m = scanner.next(searchFrom);
        while (falseMark < m_falseMarks.size() && m_falseMarks[falseMark].bit < searchFrom)
            ++falseMark;
        if (falseMark < m_falseMarks.size() && (!m || m_falseMarks[falseMark].bit < m->bit))
            return m_falseMarks[falseMark++];
        return m;
    };
    auto scanStep = [&] {
        if (!inStream) {
            uchar head[4];
            if (scanStream >= size || !m_file.readExact(scanStream, head, 4) || !isBzip2StreamStart(head, 4)) {
                flight.push_back(Entry{Entry::NoMoreStreams, nullptr, scanStream, std::nullopt});
                scanDone = true;
                return;
            }
            inStream = true;
            level = char(head[3]);
            searchFrom = (scanStream + 4) * 8;
            blockOpen = false;
            first = true;
        }
        const auto mark = nextMark();
        if (first && (!mark || mark->bit != searchFrom)) {
            // No mark where the first must be.
            flight.push_back(Entry{Entry::NeedsSequential, nullptr, scanStream, std::nullopt});
            scanDone = true;
            return;
        }
        first = false;
        const quint64 at = mark ? mark->bit : size * 8;
        if (blockOpen) {
            auto job = std::make_unique<Job>();
            job->from = openBlock;
            job->to = at;
            job->level = level;
            if (!spare.empty()) {
                job->out = std::move(spare.back());
                spare.pop_back();
            }
            workers.add(job.get());
            flight.push_back(Entry{Entry::Block, std::move(job), scanStream, std::nullopt});
            ++blocksInFlight;
            blockOpen = false;
        }
        if (!mark) {
            flight.push_back(Entry{Entry::StreamEnd, nullptr, scanStream, std::nullopt});
            scanDone = true;
        } else if (mark->endOfStream) {
            flight.push_back(Entry{Entry::StreamEnd, nullptr, scanStream, mark->bit});
            inStream = false;
            scanStream = (mark->bit + 80 + 7) / 8;
        } else {
            openBlock = mark->bit;
            blockOpen = true;
            searchFrom = mark->bit + 48;
        }
    };

    // The writing, in file order.
    std::optional<quint64> writing; // the stream whose blocks are being written
    quint32 combined = 0;
    auto enter = [&](quint64 stream) {
        if (writing == stream)
            return;
        writing = stream;
        m_resumeAt = stream;
        m_written = 0;
        combined = 0;
    };
    for (;;) {
        // Stream ends are small: a bound on them as well keeps a file of
        // countless empty streams from queueing them all.
        while (!scanDone && blocksInFlight < window && flight.size() < 4 * window)
            scanStep();
        if (flight.empty())
            return Outcome::Done; // not reached: the scan ends with an entry
        Entry entry = std::move(flight.front());
        flight.pop_front();
        if (entry.kind == Entry::NoMoreStreams) {
            if (entry.stream == 0)
                return Outcome::Corrupted;
            if (entry.stream < size)
                qCInfo(lcArchive) << "trailing data after the last bzip2 stream ignored";
            progress(size);
            return Outcome::Done;
        }
        enter(entry.stream);
        if (entry.kind == Entry::NeedsSequential)
            return Outcome::Sequential;
        if (entry.kind == Entry::StreamEnd) {
            if (!entry.endMark)
                return Outcome::EndsEarly;
            const quint64 endMark = *entry.endMark;
            uchar tail[16] = {};
            const quint64 crcByte = (endMark + 48) / 8;
            const size_t avail = size_t(std::min<quint64>(sizeof tail - 8, size - std::min(size, crcByte)));
            if (endMark + 80 > size * 8 || !m_file.readExact(crcByte, tail, avail))
                return Outcome::EndsEarly;
            const quint32 stored = quint32(bitsAt(tail, (endMark + 48) % 8, 32));
            if (stored != combined) {
                qCInfo(lcArchive) << "bzip2 stream CRC" << stored << "but its blocks give" << combined;
                return Outcome::Corrupted;
            }
            progress((endMark + 80 + 7) / 8);
            continue;
        }
        std::unique_ptr<Job> job = std::move(entry.job);
        --blocksInFlight;
        workers.wait(job.get());
        if (m_aborted())
            return Outcome::Aborted;
        if (job->state == Job::State::TooBig) {
            // Its output did not fit the budget: decoded again here, in
            // pieces written as they come.
            job->produced = 0;
            job->state = workers.decodeInPieces(*job, write, &stopped);
            if (stopped)
                return m_aborted() ? Outcome::Aborted : Outcome::OutputFailed;
            m_written += job->produced;
            job->produced = 0;
        }
        if (job->state != Job::State::Ok) {
            // The file's end cuts the last block short; anything else
            // is for the one-thread reader to tell (a false mark, or
            // damage).
            if (job->to == size * 8 && job->to - job->from <= MaxBlockBits)
                return Outcome::EndsEarly;
            return Outcome::Sequential;
        }
        combined = ((combined << 1) | (combined >> 31)) ^ job->crc;
        if (job->produced && !output(job->out.data(), job->produced))
            return Outcome::OutputFailed;
        m_written += job->produced;
        progress(job->to / 8);
        spare.push_back(std::move(job->out));
    }
}

} // namespace pf
