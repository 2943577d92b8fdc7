#pragma once
// bzip2 data decoded a block at a time on several threads, the blocks
// written out in their order. A bzip2 stream is a run of blocks, each begun
// by a 48-bit mark at any bit offset and each carrying its own CRC, and is
// ended by a 48-bit end mark and the stream's CRC (the blocks' CRCs
// combined). Each block found is decoded on its own by libbz2, as a stream
// of one block made from its bits; its CRC is checked there, and the
// stream's CRC is checked here from the blocks'. The same 48 bits can turn
// up inside a block's data: a block that then fails to decode hands the
// stream to the caller's one-thread reader (see Outcome::Sequential).
#include "archivefile.h"

#include <functional>
#include <optional>

namespace pf {

// Whether n bytes at p begin a bzip2 stream ("BZh" and a level 1-9).
inline bool isBzip2StreamStart(const uchar *p, size_t n)
{
    return n >= 4 && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9';
}

// Where the marks of bzip2 data lie, read forward through the file.
class Bz2MarkScanner {
public:
    struct Mark {
        quint64 bit = 0;       // the first bit of the mark, from the file's start
        bool endOfStream = false;
    };

    explicit Bz2MarkScanner(const ArchiveFile &file);

    // The first mark that begins at fromBit or later and lies whole in the
    // file; none when there is none before the file's end (or on an error).
    // fromBit never goes back by more than the last mark's length.
    std::optional<Mark> next(quint64 fromBit);

private:
    bool fill(quint64 fromByte);

    const ArchiveFile &m_file;
    std::vector<uchar> m_buf;
    quint64 m_start = 0; // file offset of m_buf[0]
    size_t m_len = 0;
};

class Bz2BlockDecoder {
public:
    enum class Outcome {
        Done,       // every stream decoded and checked, or data that is no stream after the last
        EndsEarly,  // the file ends inside a stream
        Corrupted,  // a stream's CRC disagrees with its blocks'
        Sequential, // this stream needs the one-thread reader (see resumeAt, written)
        OutputFailed, // the consumer of the bytes refused them
        Aborted,    // the abort flag was set
    };

    // The consumer of decoded bytes (false stops) and the count of the
    // file's bytes gone through so far (the transfer counter follows it).
    using Output = std::function<bool(const char *, size_t)>;
    using Progress = std::function<void(quint64 bytesOfFile)>;

    // threads 0: every block is decoded on the calling thread.
    Bz2BlockDecoder(const ArchiveFile &file, std::function<bool()> aborted, int threads);

    Outcome run(const Output &output, const Progress &progress);

    // After Sequential: the stream to decode again from its start, and how
    // many of its bytes were already written.
    quint64 resumeAt() const { return m_resumeAt; }
    quint64 written() const { return m_written; }

    // Extra marks to treat as found, as the same 48 bits inside a block's
    // data would be (tests).
    void addFalseMarks(std::vector<Bz2MarkScanner::Mark> marks) { m_falseMarks = std::move(marks); }
    // What the output of the blocks in flight may take together, in place
    // of the usual (tests).
    void setOutputBudget(size_t bytes) { m_outputBudget = bytes; }
    // Called on a decoding thread as each block's decoding begins, with the
    // bit of its mark (tests).
    void setBlockStartHook(std::function<void(quint64 bit)> hook) { m_blockStart = std::move(hook); }

private:
    const ArchiveFile &m_file;
    std::function<bool()> m_aborted;
    int m_threads;
    quint64 m_resumeAt = 0;
    quint64 m_written = 0;
    std::vector<Bz2MarkScanner::Mark> m_falseMarks;
    size_t m_outputBudget = 0;
    std::function<void(quint64)> m_blockStart;
};

} // namespace pf
