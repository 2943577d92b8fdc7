#include "textfile.h"

#include "base/encodings.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

constexpr quint32 kUTF16BE = 0x90000100u;
constexpr quint32 kUTF16LE = 0x94000100u;

QString tr(const char *s)
{
    return QString::fromUtf8(s);
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(qMin<qint64>(size, 1 << 20)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// The file a path names after its links are followed; the path itself when
// it does not exist yet (a new file), or its folder's real path and name.
QByteArray resolvedTarget(const QByteArray &path)
{
    char buf[PATH_MAX];
    if (::realpath(path.constData(), buf))
        return QByteArray(buf);
    // A dangling link or a new file: write beside the link's folder.
    return path;
}

} // namespace

Result<QByteArray> readRegularFile(const QString &path, qint64 maxBytes)
{
    Fd f;
    f.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0)
        return errnoError(errno, tr("Cannot open file"));
    struct stat st;
    if (::fstat(f.fd, &st) != 0)
        return errnoError(errno, tr("Cannot open file"));
    if (!S_ISREG(st.st_mode))
        return makeError(EINVAL, tr("Not a regular file"));
    if (st.st_size > maxBytes)
        return makeError(EFBIG, tr("The file is too large"));
    // The size can change while reading: count what is read, not what stat said.
    QByteArray out;
    out.reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errnoError(errno, tr("Cannot read file"));
        if (n == 0)
            break;
        if (out.size() + n > maxBytes)
            return makeError(EFBIG, tr("The file is too large"));
        out.append(buf, n);
    }
    return out;
}

LoadedText decodeDefault(const QByteArray &bytes)
{
    LoadedText t;
    const bool le = bytes.startsWith("\xFF\xFE");
    const bool be = bytes.startsWith("\xFE\xFF");
    if (le || be) {
        t.encoding.encoding = le ? kUTF16LE : kUTF16BE;
        t.encoding.bom = bytes.left(2);
        t.text = decodeTextLenient(bytes.mid(2), t.encoding.encoding);
        return t;
    }
    t.text = QString::fromLatin1(bytes);
    return t;
}

Result<LoadedText> decodeWith(const QByteArray &bytes, quint32 encoding)
{
    Result<QString> text = decodeText(bytes, encoding);
    if (!text)
        return text.error();
    LoadedText t;
    t.text = std::move(*text);
    t.encoding.encoding = encoding;
    return t;
}

QByteArray encodeForSave(const QString &text, const TextEncoding &encoding, TextEncoding *used)
{
    if (encoding.encoding == Encoding::ISOLatin1) {
        // Fast path: the default encoding.
        bool latin1 = true;
        for (QChar c : text)
            if (c.unicode() > 0xFF) {
                latin1 = false;
                break;
            }
        if (latin1) {
            if (used)
                *used = encoding;
            return encoding.bom + text.toLatin1();
        }
    } else if (Result<QByteArray> b = encodeText(text, encoding.encoding)) {
        if (used)
            *used = encoding;
        return encoding.bom + *b;
    }
    TextEncoding fallback{kUTF16LE, QByteArray("\xFF\xFE", 2)};
    if (used)
        *used = fallback;
    QByteArray out = fallback.bom;
    out.reserve(2 + text.size() * 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

Result<void> writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = resolvedTarget(QFile::encodeName(path));
    struct stat st;
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return makeError(EINVAL, tr("Not a regular file"));
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? target.left(slash + 1) : QByteArray("./");
    const QByteArray name = target.mid(slash + 1);
    QByteArray tmp = folder + "." + name.left(200) + ".pf-save-XXXXXX";
    Fd f;
    f.fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (f.fd < 0)
        return errnoError(errno, tr("Cannot save file"));
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    auto fail = [&](int err) {
        ::unlink(tmp.constData());
        return errnoError(err, tr("Cannot save file"));
    };
    if (!writeAll(f.fd, bytes.constData(), bytes.size()))
        return fail(errno ? errno : EIO);
    if (::fchmod(f.fd, mode) != 0)
        return fail(errno);
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
        (void)::fchown(f.fd, st.st_uid, st.st_gid); // kept when allowed (root, or a group of ours)
    if (::fsync(f.fd) != 0)
        return fail(errno);
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(tmp.constData(), target.constData()) != 0)
        return fail(errno);
    return success();
}

Result<void> copyFileExclusive(const QString &from, const QString &to)
{
    Fd in;
    in.fd = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in.fd < 0)
        return errnoError(errno, tr("Cannot open file"));
    struct stat st;
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return makeError(EINVAL, tr("Not a regular file"));
    const QByteArray dest = QFile::encodeName(to);
    Fd out;
    out.fd = ::open(dest.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out.fd < 0)
        return errnoError(errno, tr("Cannot create file"));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out.fd, buf, n))) {
            const int err = errno;
            ::unlink(dest.constData());
            return errnoError(err, tr("Cannot write file"));
        }
        if (n == 0)
            break;
    }
    return success();
}

} // namespace pf
