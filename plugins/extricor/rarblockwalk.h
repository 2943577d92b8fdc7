#pragma once
// The block walk of a RAR archive (the block format of RAR 1.5 to 4.x):
// the marker block, the archive header, then every block's base header,
// reading only what the listing needs (names, sizes, folder or file) and
// seeking over every packed body. Nothing is decompressed and no CRC is
// computed. Every length is checked against the block it lies in and the
// file's size before it is used, so a damaged or hostile file ends the walk
// with an error text, never with a read outside the file or an allocation
// of an untrusted size. Any thread; no state beyond the call.
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace pf::extricor {

// One file header (type 0x74).
struct RarItem {
    // The name as bsdtar reports it: the name field up to its first zero
    // byte, or the UTF-8 form of a Unicode name, every "\" read as "/".
    // These bytes are the item's identity: its place in the tree and the
    // name it gets on disk.
    QByteArray toolName;
    // The name shown: the same name decoded (code page 866 for a name
    // without the Unicode flag), every "\" read as "/". Never a name again.
    QString name;
    // The name was stored without the Unicode flag: its bytes are shown
    // as code page 866.
    bool cp866 = false;
    quint64 offset = 0;     // just after the block's 7-byte base header
    quint64 size = 0;       // unpacked size (64-bit with a large-file header)
    quint64 packedSize = 0;
    bool folder = false;    // header flags AND 0xE0 = 0xE0
    quint32 crc = 0;        // CRC-32 of the unpacked data (FILE_CRC)
    // Whether crc is the whole item's: not for an item split across
    // volumes (each part carries its own) nor for an encrypted one.
    bool crcKnown = false;
    qint64 mtime = 0;       // modification time, seconds since 1970 (UTC)
    bool hasTime = false;   // mtime was stored
};

// Where the walk reads from.
class RarInput {
public:
    virtual ~RarInput() = default;
    virtual quint64 size() const = 0;
    // Reads exactly length bytes at offset; false when fewer are there.
    virtual bool read(quint64 offset, void *buffer, size_t length) = 0;
};

// Bytes in memory (tests, fuzzing).
class RarMemoryInput final : public RarInput {
public:
    explicit RarMemoryInput(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    quint64 size() const override { return quint64(m_bytes.size()); }
    bool read(quint64 offset, void *buffer, size_t length) override;

private:
    QByteArray m_bytes;
};

// A file read through a window of 1 MiB, so the headers of an archive of
// many small items cost a few large reads rather than two per item.
class RarFileInput final : public RarInput {
public:
    // Opens the file; an error when it cannot be opened or is no regular file.
    static Result<std::unique_ptr<RarFileInput>> open(const QByteArray &path);
    ~RarFileInput() override;
    quint64 size() const override { return m_size; }
    bool read(quint64 offset, void *buffer, size_t length) override;

private:
    RarFileInput(int fd, quint64 size);
    int m_fd;
    quint64 m_size;
    std::vector<char> m_window;
    quint64 m_windowStart = 0;
    size_t m_windowLength = 0;
};

// The file headers of the archive in archive order. Fails (with the text
// shown to the user) on a file that is not a RAR archive, a block that
// cannot be read in full or reaches past the end of the file, a header too
// short for its own fields, and archives whose headers are encrypted.
// Sub-blocks (comments, recovery records, signatures) are passed over; the
// end-of-archive block ends the walk.
Result<std::vector<RarItem>> walkRarBlocks(RarInput &input);

// What the block headers of a RAR 5 archive say that bsdtar's listing does
// not: each item's stored modification time, by its name's bytes. Fails
// with "The archive ends early" when a header or an item's data reaches
// past the end of the file, or the file ends before the end-of-archive
// header; headers it cannot make sense of end the walk with what it has
// (the tool's listing decides whether the archive can be browsed).
struct Rar5Time {
    QByteArray name;
    qint64 mtime = 0;
};
Result<std::vector<Rar5Time>> walkRar5Blocks(RarInput &input);

// The UTF-16 name of a Unicode-flag name field: `ascii` is the whole field
// (the bytes before the zero are the plain name the compact form refers
// to), `encoded` the bytes after the zero byte. At most maxUnits units.
QString decodeRarUnicodeName(const QByteArray &field, qsizetype encodedStart, qsizetype maxUnits);

// A name without the Unicode flag, from code page 866.
QString decodeCp866(const QByteArray &bytes);

} // namespace pf::extricor
