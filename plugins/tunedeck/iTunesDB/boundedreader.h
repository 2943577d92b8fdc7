#pragma once
// A cursor over the database buffer that never reads or moves past its end:
// every read and skip checks the bytes left first and fails (leaving the
// position where it was) when they are not there. Lengths taken from the
// file are compared with remaining() before anything is done with them.
#include <QByteArray>
#include <QtEndian>
#include <cstring>

namespace pf::tunedeck {

class BoundedReader {
public:
    explicit BoundedReader(const QByteArray &data) : m_data(data.constData()), m_size(quint64(data.size())) {}

    quint64 pos() const { return m_pos; }
    quint64 size() const { return m_size; }
    quint64 remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos >= m_size; }

    // The n bytes at the position, or nothing when fewer are left.
    const char *peek(quint64 n) const { return n <= remaining() ? m_data + m_pos : nullptr; }
    bool skip(quint64 n)
    {
        if (n > remaining())
            return false;
        m_pos += n;
        return true;
    }
    // Moves to an absolute position inside the buffer (only forward moves
    // are ever asked; a position past the end fails).
    bool seek(quint64 to)
    {
        if (to > m_size)
            return false;
        m_pos = to;
        return true;
    }

    // Little-endian unsigned words inside a block that peek() answered.
    static quint32 u32(const char *block, quint64 offset) { return qFromLittleEndian<quint32>(block + offset); }
    static quint64 u64(const char *block, quint64 offset) { return qFromLittleEndian<quint64>(block + offset); }
    static bool tagIs(const char *block, const char (&tag)[5]) { return std::memcmp(block, tag, 4) == 0; }

private:
    const char *m_data;
    quint64 m_size;
    quint64 m_pos = 0;
};

} // namespace pf::tunedeck
