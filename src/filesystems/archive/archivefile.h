#pragma once
// The archive file as the readers see it: one read-only descriptor read
// with pread at explicit offsets, so a listing on the main thread and an
// extraction on a worker never move a shared position under each other.
// Nothing here trusts an offset or a length taken from the file: every read
// is clipped to the file's size, and callers check what they got.
#include "base/result.h"

#include <QString>
#include <cstddef>
#include <cstring>
#include <vector>

namespace pf {

class ArchiveFile {
public:
    ArchiveFile() = default;
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile &) = delete;
    ArchiveFile &operator=(const ArchiveFile &) = delete;

    Result<void> open(const QString &path);
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The size when the file was opened.
    quint64 size() const { return m_size; }

    // Reads up to len bytes at offset; answers the count (short at the end
    // of the file) or -1 on an I/O error. Safe from any thread.
    qint64 readAt(quint64 offset, void *buf, size_t len) const;
    // True only when all len bytes were read.
    bool readExact(quint64 offset, void *buf, size_t len) const;

private:
    int m_fd = -1;
    quint64 m_size = 0;
};

// A forward-reading window over an ArchiveFile for walks over many small
// structures (central directories, tar headers): hands out pointers into
// its buffer and reads ahead in large blocks only while the walk stays
// close to what it already read, so a walk that jumps over big entries reads
// small blocks. One per walk; not shared between threads.
class ReadAhead {
public:
    explicit ReadAhead(const ArchiveFile &file, size_t farBlock = 4096, size_t nearBlock = 256 * 1024)
        : m_file(file), m_farBlock(farBlock), m_nearBlock(nearBlock) {}

    // A pointer to len bytes at offset, valid until the next call, or
    // nullptr when the file holds fewer than len bytes there (or on error).
    // len must stay below a few MiB; callers bound it first.
    const uchar *get(quint64 offset, size_t len);

private:
    const ArchiveFile &m_file;
    size_t m_farBlock;
    size_t m_nearBlock;
    std::vector<uchar> m_buf;
    quint64 m_start = 0;
    size_t m_len = 0;
};

// Little-endian and big-endian fields of a buffer the caller has bounded.
inline quint16 le16(const uchar *p) { return quint16(p[0] | (p[1] << 8)); }
inline quint32 le32(const uchar *p) { return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24); }
inline quint64 le64(const uchar *p) { return quint64(le32(p)) | (quint64(le32(p + 4)) << 32); }

// A stored name as the text that stands for its exact bytes: valid UTF-8
// decoded, any other byte b kept as the lone surrogate U+DC00 + b
// (fileNames::editableText). Two names that differ in their bytes never
// give the same text, and fileNames::bytesOfEditableText gives the bytes
// back. Not for showing: see KSArchive::displayTextFor.
QString decodeName(const char *bytes, qsizetype len);
// The same into a buffer the caller reuses across names; answers it.
const QString &decodeName(QString &buffer, const char *bytes, qsizetype len);

} // namespace pf
