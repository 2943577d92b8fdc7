#include "inflater.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <limits>

namespace pf {

quint32 crc32Of(quint32 crc, const uchar *data, size_t size)
{
    // The library takes 64-bit lengths; nothing to split.
    return crc32_gzip_refl(crc, data, size);
}

Inflater::Inflater() : m_state(std::make_unique<inflate_state>())
{
    reset();
}

Inflater::~Inflater() = default;

void Inflater::reset()
{
    isal_inflate_init(m_state.get());
    // Raw deflate, with the CRC-32 of the output computed as it is made
    // (the trailer is read and compared by the caller).
    m_state->crc_flag = ISAL_GZIP_NO_HDR;
}

void Inflater::setInput(const uchar *data, size_t size)
{
    Q_ASSERT(size <= std::numeric_limits<uint32_t>::max());
    m_state->next_in = const_cast<uchar *>(data);
    m_state->avail_in = uint32_t(size);
}

size_t Inflater::inputLeft() const
{
    return m_state->avail_in;
}

Inflater::Status Inflater::inflate(uchar *out, size_t capacity, size_t &produced)
{
    Q_ASSERT(capacity <= std::numeric_limits<uint32_t>::max());
    m_state->next_out = out;
    m_state->avail_out = uint32_t(capacity);
    const int ret = isal_inflate(m_state.get());
    produced = capacity - m_state->avail_out;
    if (ret < 0)
        return Status::Corrupt;
    return m_state->block_state == ISAL_BLOCK_FINISH ? Status::End : Status::More;
}

size_t Inflater::unusedAfterEnd() const
{
    // Whole bytes still in the decoder's bit buffer were read past the end;
    // the bits of a partly used byte are the last block's padding.
    return m_state->avail_in + size_t(m_state->read_in_length / 8);
}

quint32 Inflater::crc() const
{
    return m_state->crc;
}

} // namespace pf
