/*
 * Checks that a file begins as decodable bzip2 data, presents it as a single entry and
 * decompresses it into a sink. loadDirectoryTree decodes only until the first output and adds an
 * entry without size or date, which readRecord takes from the open file on each call.
 * writeContents first lets Bz2BlockDecoder work on the blocks in parallel; when that answers
 * Sequential, readStreams takes over from the start of the stream being written. Both paths feed
 * the same sink and the same progress callback, so the count of bytes already written must travel
 * with the handover.
 */
#include "bz2archive.h"

#include "bz2blocks.h"
#include "gzarchive.h"

#include <QThread>

#include <bzlib.h>
#include <sys/stat.h>

namespace pf {

namespace {
// Size of the read and output buffers, not of a bzip2 block: a level 9 block holds up to 900,000
// bytes, so several reads may pass before any output appears.
constexpr size_t Block = 65536;

// Owns one libbz2 decoder; live records whether there is state to release, so end() may be called
// repeatedly.
struct Decompressor {
    bz_stream bz{};
    bool live = false;
    // Also restarts a used decoder. Clearing bz drops next_in and avail_in too, so a caller with
    // unread input must save them first.
    bool init()
    {
        end();
        bz = bz_stream{};
        live = BZ2_bzDecompressInit(&bz, 0, 0) == BZ_OK;
        return live;
    }
    void end()
    {
        if (live)
            BZ2_bzDecompressEnd(&bz);
        live = false;
    }
    ~Decompressor() { end(); }
};
} // namespace

Result<void> BZ2Archive::loadDirectoryTree()
{
    // Probe: the data must decompress, as far as the first output bytes
    // (or the end of an empty stream).
    const ArchiveFile &file = archiveFile();
    std::vector<uchar> in(Block);
    char probe[256];
    Decompressor d;
    quint64 pos = 0;
    bool ok = false;
    bool started = false; // the file begins as bzip2 data does
    if (!d.init())
        return makeError(-1, QStringLiteral("Cannot start bzip2 decompression"));
    for (;;) {
        const qint64 got = file.readAt(pos, in.data(), in.size());
        if (got <= 0) {
            // All of it taken without an error, yet not one byte out: the
            // data stops inside its first block.
            if (started && got == 0)
                return makeError(-1, archivetext::endsEarly());
            break;
        }
        // Tested on the first read only; later reads continue the stream and carry no header.
        if (pos == 0 && !isBzip2StreamStart(in.data(), size_t(got)))
            break;
        started = true;
        pos += quint64(got);
        d.bz.next_in = reinterpret_cast<char *>(in.data());
        d.bz.avail_in = unsigned(got);
        d.bz.next_out = probe;
        d.bz.avail_out = sizeof probe;
        const int ret = BZ2_bzDecompress(&d.bz);
        // An empty stream ends without giving a byte and still passes. BZ_OK with nothing out
        // means libbz2 took all the input, so the buffer can be refilled.
        if (ret == BZ_STREAM_END || (ret == BZ_OK && d.bz.avail_out < sizeof probe)) {
            ok = true;
            break;
        }
        if (ret != BZ_OK)
            break;
    }
    if (!ok)
        return makeError(-1, QStringLiteral("Not bzip2 data"));

    // Only the format is set here; readRecord supplies the rest.
    ArchiveItem item;
    item.format = ArchiveItem::Format::Bzip2;
    addArchiveItem(entryNameFromArchive(archivePath(), {QStringLiteral("tbz"), QStringLiteral("tbz2")}), std::move(item));
    return success();
}

std::optional<ArchiveItem> BZ2Archive::readRecord(int node) const
{
    auto record = KSArchive::readRecord(node);
    if (!record)
        return record;
    struct stat st;
    // Asks the open descriptor rather than the path, so the answer stays with the file being read
    // even if its name now leads elsewhere.
    if (::fstat(archiveFile().fd(), &st) != 0)
        return std::nullopt;
    record->size = quint64(st.st_size);
    record->packedSize = record->size;
    record->mtime = st.st_mtim.tv_sec;
    record->permissions = 0;
    return record;
}

mode_t BZ2Archive::extractedMode(const ArchiveItem &) const
{
    struct stat st;
    if (::fstat(archiveFile().fd(), &st) != 0)
        return 0644;
    // Keeps the read, write and execute bits; the file type, setuid, setgid and sticky bits are
    // masked off.
    return mode_t(st.st_mode & 0777);
}

qint64 BZ2Archive::extractedTime(const ArchiveItem &item) const
{
    return item.mtime;
}

int BZ2Archive::writeContents(const ArchiveItem &, Sink &out, TransferCounter *callBack)
{
    if (!out.open())
        return fail(archivetext::cantOpenOutput());
    // The transfer counter follows the compressed bytes gone through.
    quint64 counted = 0;
    // Takes absolute file offsets and adds only what lies past the highest one seen. With counted
    // at 300000, a reread reporting 65536 adds nothing, and 327680 then adds 27680.
    const auto progress = [&](quint64 upTo) {
        if (upTo <= counted)
            return;
        if (callBack)
            *callBack += upTo - counted;
        counted = upTo;
    };
    // The blocks are decoded on every processor; a stream the block reader
    // cannot split is read again on this thread, past what was written.
    const int processors = QThread::idealThreadCount();
    // With 0 threads the block decoder does its work on the calling thread.
    Bz2BlockDecoder blocks(archiveFile(), [this] { return isAborted(); }, processors > 1 ? processors : 0);
    std::vector<Bz2MarkScanner::Mark> falseMarks;
    for (quint64 bit : m_falseMarks)
        falseMarks.push_back({bit, false});
    blocks.addFalseMarks(std::move(falseMarks));
    const auto write = [&](const char *p, size_t n) { return out.write(p, n); };
    switch (blocks.run(write, progress)) {
    case Bz2BlockDecoder::Outcome::Done: return TransferResult::Done;
    case Bz2BlockDecoder::Outcome::EndsEarly:
        qCInfo(lcArchive) << "bzip2 data ends before its end of stream";
        return fail(archivetext::endsEarly());
    case Bz2BlockDecoder::Outcome::Corrupted: return fail(archivetext::corrupted());
    case Bz2BlockDecoder::Outcome::OutputFailed: return fail(out.error());
    case Bz2BlockDecoder::Outcome::Aborted: return TransferResult::Failed;
    case Bz2BlockDecoder::Outcome::Sequential: break;
    }
    qCInfo(lcArchive) << "the bzip2 stream at" << blocks.resumeAt() << "is read again on one thread";
    // Streams already finished are not decoded again. If the stream at offset 1000 had 900000
    // bytes written, decoding restarts at 1000 and drops its first 900000 bytes.
    return readStreams(blocks.resumeAt(), blocks.written(), out, progress);
}

int BZ2Archive::readStreams(quint64 from, quint64 skip, Sink &out, const std::function<void(quint64)> &progress)
{
    const ArchiveFile &file = archiveFile();
    std::vector<uchar> in(Block);
    std::vector<char> outBuf(Block);
    Decompressor d;
    if (!d.init())
        return fail(archivetext::corrupted());
    quint64 pos = from;
    quint64 bufferStart = from;
    bool ended = false; // the current stream reached its end marker
    for (;;) {
        // Refills only once libbz2 has used up the input, since unread bytes still lie in the
        // buffer. After a stream's end, an empty read here is the normal finish.
        if (d.bz.avail_in == 0) {
            const qint64 got = file.readAt(pos, in.data(), in.size());
            if (got < 0)
                return fail(archivetext::corrupted());
            if (got == 0) {
                if (ended)
                    return TransferResult::Done;
                // The file ends inside a stream: cut short, not complete.
                qCInfo(lcArchive) << "bzip2 data ends before its end of stream";
                return fail(archivetext::endsEarly());
            }
            bufferStart = pos;
            pos += quint64(got);
            d.bz.next_in = reinterpret_cast<char *>(in.data());
            d.bz.avail_in = unsigned(got);
            progress(pos);
        }
        if (ended) {
            // Another stream may follow (parallel compressors, joined files).
            const size_t left = d.bz.avail_in;
            const uchar *next = reinterpret_cast<const uchar *>(d.bz.next_in);
            uchar head[4];
            // File offset of the first unread byte. If a buffer read at 131072 has 2 bytes left,
            // this is 196606, and the four header bytes straddle two reads; they are fetched
            // separately without moving pos. Fewer than four bytes left in the file count as
            // trailing data.
            const quint64 at = bufferStart + quint64(next - in.data());
            if (!(left >= 4 ? isBzip2StreamStart(next, left)
                            : (file.readExact(at, head, 4) && isBzip2StreamStart(head, 4)))) {
                qCInfo(lcArchive) << "trailing data after the last bzip2 stream ignored";
                // Counts the ignored tail as well, so the counter reaches the archive's full size.
                progress(file.size());
                return TransferResult::Done;
            }
            // init() clears these two, and they point at the next stream's header, which the new
            // decoder must see.
            char *keepIn = d.bz.next_in;
            const unsigned keepAvail = d.bz.avail_in;
            if (!d.init())
                return fail(archivetext::corrupted());
            d.bz.next_in = keepIn;
            d.bz.avail_in = keepAvail;
            ended = false;
        }
        d.bz.next_out = outBuf.data();
        d.bz.avail_out = unsigned(outBuf.size());
        const int ret = BZ2_bzDecompress(&d.bz);
        size_t produced = outBuf.size() - d.bz.avail_out;
        const char *made = outBuf.data();
        // What the block reader wrote already is not written twice.
        const size_t skipped = size_t(std::min<quint64>(skip, produced));
        skip -= skipped;
        made += skipped;
        produced -= skipped;
        if (produced && !out.write(made, produced))
            return fail(out.error());
        if (isAborted())
            return TransferResult::Failed;
        // Output made in this last step is already written; the next round looks for another
        // stream in the input left over.
        if (ret == BZ_STREAM_END) {
            ended = true;
            continue;
        }
        // A block or stream CRC mismatch arrives here too, after earlier output has gone to the
        // sink.
        if (ret != BZ_OK) {
            qCInfo(lcArchive) << ret;
            return fail(archivetext::corrupted());
        }
    }
}

} // namespace pf
