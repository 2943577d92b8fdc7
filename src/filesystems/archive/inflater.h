#pragma once
// Raw deflate data (ZIP entries, gzip members) inflated with ISA-L's igzip,
// which decodes the same data in less time than zlib's inflate, with the
// CRC-32 of the output kept as it goes (carry-less multiply, not a table).
#include <QtGlobal>

#include <cstddef>
#include <memory>

struct inflate_state;

namespace pf {

// Compressed bytes read from an archive at a time, and the most inflated
// between two writes (few calls into the kernel for a pipe or a file).
constexpr size_t InputBlock = size_t(256) << 10;
constexpr size_t OutputBlock = size_t(1) << 20;

// The CRC-32 of gzip and ZIP, carried on from crc (0 to start).
quint32 crc32Of(quint32 crc, const uchar *data, size_t size);

class Inflater {
public:
    // What one call made of the input.
    enum class Status {
        More,    // the stream goes on: more input, or more room for output
        End,     // the stream's last block ended; every byte is out
        Corrupt, // data that is not deflate
    };

    Inflater();
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Starts a new stream (the CRC back at 0).
    void reset();
    // The next bytes of the stream; the previous input must be used up.
    void setInput(const uchar *data, size_t size);
    // Bytes of the last input not taken in yet.
    size_t inputLeft() const;
    // Inflates into out, at most capacity bytes; produced says how many.
    Status inflate(uchar *out, size_t capacity, size_t &produced);
    // After End: how many bytes of the last input follow the deflate data
    // (bytes the decoder had read ahead count as unused).
    size_t unusedAfterEnd() const;
    // The CRC-32 of everything produced since the last reset.
    quint32 crc() const;

private:
    std::unique_ptr<inflate_state> m_state;
};

} // namespace pf
