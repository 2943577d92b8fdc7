/*
 * Reads an archive through one descriptor, held from open() until destruction, and turns stored
 * name bytes into text. open() records the file's size once and later reads are clipped to it.
 * ReadAhead fills its window through readAt(), with m_start and m_len telling which part of the
 * file m_buf holds.
 */
#include "archivefile.h"

#include "base/filenames.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

ArchiveFile::~ArchiveFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<void> ArchiveFile::open(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errnoError(errno, QStringLiteral("Cannot open %1").arg(path));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        return S_ISREG(st.st_mode) ? errnoError(err, QStringLiteral("Cannot read %1").arg(path))
                                   : makeError(EINVAL, QStringLiteral("%1 is not a file").arg(path));
    }
    // Set only after the checks pass, so a failed open leaves the object as it was.
    m_fd = fd;
    m_size = quint64(st.st_size);
    return success();
}

qint64 ArchiveFile::readAt(quint64 offset, void *buf, size_t len) const
{
    if (m_fd < 0)
        return -1;
    if (offset >= m_size || len == 0)
        return 0;
    // With a size of 100, asking for 64 bytes at 90 reads 10.
    len = size_t(std::min<quint64>(len, m_size - offset));
    size_t done = 0;
    // pread may return fewer bytes than asked, so it goes on from where it stopped.
    while (done < len) {
        const ssize_t n = ::pread(m_fd, static_cast<char *>(buf) + done, len - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break; // the file shrank under us
        done += size_t(n);
    }
    return qint64(done);
}

bool ArchiveFile::readExact(quint64 offset, void *buf, size_t len) const
{
    return readAt(offset, buf, len) == qint64(len);
}

const uchar *ReadAhead::get(quint64 offset, size_t len)
{
    // Written with subtractions so that a huge offset or length cannot wrap. With 4096 bytes held
    // from 1000, a request at 5000 is served for 96 bytes but not for 97.
    if (offset >= m_start && offset - m_start <= m_len && m_len - (offset - m_start) >= len)
        return m_buf.data() + (offset - m_start);
    if (offset > m_file.size() || len > m_file.size() - offset)
        return nullptr;
    // Reading on from (or just past) what we had is a sequential walk over
    // small entries: read big. A jump lands after a large entry: read small.
    const bool near = offset >= m_start && offset - m_start < m_len + m_nearBlock;
    // With the default sizes and 4096 bytes held from 0, offset 10000 reads 256 KiB and offset
    // 300000 reads 4 KiB.
    size_t want = std::max(len, near ? m_nearBlock : m_farBlock);
    // Stays at least len, as the check above found len bytes before the end.
    want = size_t(std::min<quint64>(want, m_file.size() - offset));
    if (m_buf.size() < want)
        m_buf.resize(want);
    const qint64 n = m_file.readAt(offset, m_buf.data(), want);
    if (n < 0) {
        // The failed read may have overwritten part of the buffer, so the old window is dropped.
        m_len = 0;
        return nullptr;
    }
    m_start = offset;
    m_len = size_t(n);
    // A file that shrank gives a short window: it is kept for smaller requests, but this one
    // fails.
    return m_len >= len ? m_buf.data() : nullptr;
}

const QString &decodeName(QString &buffer, const char *bytes, qsizetype len)
{
    for (qsizetype i = 0; i < len; ++i) {
        if (uchar(bytes[i]) >= 0x80) {
            buffer = decodeName(bytes, len);
            return buffer;
        }
    }
    // Plain ASCII is appended into the buffer's existing storage, which saves an allocation per
    // name.
    buffer.resize(0);
    buffer.append(QLatin1StringView(bytes, len));
    return buffer;
}

QString decodeName(const char *bytes, qsizetype len)
{
    for (qsizetype i = 0; i < len; ++i) {
        if (uchar(bytes[i]) >= 0x80)
            return fileNames::editableText(QByteArray(bytes, len));
    }
    return QString::fromLatin1(bytes, len);
}

} // namespace pf
