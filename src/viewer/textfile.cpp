#include "textfile.h"

#include "base/encodings.h"
#include "base/paths.h"
#include "base/posix.h"
#include "base/xattrs.h"
#include "base/savebackup.h"
#include "savetemporary.h"
#include "base/filenames.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QFileInfo>
#include <cctype>
#include <functional>
#include <cerrno>
#include <langinfo.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

namespace {
FileStamp stampOf(const struct stat &st)
{
    FileStamp s;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.mode = quint32(st.st_mode & 0777);
    return s;
}
} // namespace

FileStamp fileStamp(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return stampOf(st);
}

bool isReadOnlyFile(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::stat(p.constData(), &st) != 0)
        return false;
    return (st.st_mode & 0222) == 0 || ::access(p.constData(), W_OK) != 0;
}

namespace {
// Opens a regular file of at most maxBytes for reading, without blocking
// on a FIFO or device.
Result<void> openRegular(const QString &path, qint64 maxBytes, Fd &f, struct stat &st)
{
    f.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0)
        return errnoError(errno, tr("Cannot open file"));
    if (::fstat(f.fd, &st) != 0)
        return errnoError(errno, tr("Cannot open file"));
    if (!S_ISREG(st.st_mode))
        return makeError(EINVAL, tr("Not a regular file"));
    if (st.st_size > maxBytes)
        return makeError(EFBIG, tr("The file is too large"));
    return {};
}
} // namespace

Result<qint64> regularFileSize(const QString &path, qint64 maxBytes)
{
    Fd f;
    struct stat st;
    if (Result<void> r = openRegular(path, maxBytes, f, st); !r)
        return r.error();
    return qint64(st.st_size);
}

Result<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, FileStamp *stamp)
{
    Fd f;
    struct stat st;
    if (Result<void> r = openRegular(path, maxBytes, f, st); !r)
        return r.error();
    if (stamp)
        *stamp = stampOf(st);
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

namespace {
QByteArray normalizedCharsetName(const char *name)
{
    QByteArray out;
    for (const char *c = name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            out.append(char(std::tolower(static_cast<unsigned char>(*c))));
    return out;
}
} // namespace

quint32 systemEightBitEncoding()
{
    static const quint32 encoding = [] {
        const char *codeset = ::nl_langinfo(CODESET);
        if (!codeset || !*codeset)
            return Encoding::ISOLatin1;
        const QByteArray wanted = normalizedCharsetName(codeset);
        for (const EncodingInfo &e : availableEncodings()) {
            if (normalizedCharsetName(e.icuName) != wanted)
                continue;
            // Single-byte: every high byte alone is one character (a
            // multi-byte set refuses a lone lead byte).
            for (int b = 0xA1; b < 0xFF; ++b) {
                Result<QString> one = decodeText(QByteArray(1, char(b)), e.number);
                if (!one || one->size() != 1)
                    return Encoding::ISOLatin1;
            }
            return e.number;
        }
        return Encoding::ISOLatin1;
    }();
    return encoding;
}

LoadedText decodeDefault(const QByteArray &bytes, quint32 eightBit)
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
    // UTF-8 only when it is exactly that: decoding and writing back give the
    // same bytes (no malformed, overlong or surrogate sequences).
    const qsizetype mark = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        QString text = utf8(QByteArrayView(bytes).sliced(mark));
        const TextEncoding encoding{Encoding::UTF8, bytes.left(mark)};
        if (!utf8.hasError() && encodesBackTo(text, encoding, bytes)) {
            t.encoding = encoding;
            t.text = std::move(text);
            return t;
        }
    }
    if (!eightBit)
        eightBit = systemEightBitEncoding();
    if (eightBit != Encoding::ISOLatin1) {
        if (Result<QString> text = decodeText(bytes, eightBit)) {
            t.encoding.encoding = eightBit;
            t.text = std::move(*text);
            return t;
        }
    }
    t.encoding.encoding = Encoding::ISOLatin1;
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

Result<QByteArray> encodeForSave(const QString &text, const TextEncoding &encoding)
{
    if (encoding.encoding == Encoding::ISOLatin1) {
        // Fast path: every character below U+0100 is one byte.
        for (QChar c : text)
            if (c.unicode() > 0xFF)
                return makeError(EILSEQ, tr("The text holds characters that %1 cannot hold.")
                                             .arg(encodingDisplayName(encoding.encoding)));
        return encoding.bom + text.toLatin1();
    }
    if (encoding.encoding == Encoding::UTF8) {
        // Lone surrogates have no UTF-8 form.
        QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QByteArray out = utf8(text);
        if (!utf8.hasError())
            return encoding.bom + out;
    } else if (Result<QByteArray> b = encodeText(text, encoding.encoding)) {
        return encoding.bom + *b;
    }
    return makeError(EILSEQ, tr("The text holds characters that %1 cannot hold.")
                                 .arg(encodingDisplayName(encoding.encoding)));
}

bool encodesBackTo(const QString &text, const TextEncoding &encoding, const QByteArray &bytes)
{
    if (encoding.encoding != Encoding::UTF8) {
        const Result<QByteArray> again = encodeForSave(text, encoding);
        return again && *again == bytes;
    }
    if (!bytes.startsWith(encoding.bom))
        return false;
    // A lone surrogate has no UTF-8 form; the stateful encoder keeps a
    // pair split between two slices whole, but a last lone high half only
    // pending.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        return false;
    constexpr qsizetype kSlice = 1 << 20;
    QStringEncoder utf8(QStringConverter::Utf8);
    qsizetype at = encoding.bom.size();
    for (qsizetype from = 0; from < text.size(); from += kSlice) {
        const QByteArray part = utf8(QStringView(text).mid(from, kSlice));
        if (utf8.hasError() || at + part.size() > bytes.size() || QByteArrayView(bytes).sliced(at, part.size()) != part)
            return false;
        at += part.size();
    }
    return at == bytes.size();
}

QStringView lineEndText(LineEnd end)
{
    static const char16_t texts[kLineEndKinds][3] = {u"\n", u"\r\n", u"\r", u"\u2029", u"\uFDD0", u"\uFDD1"};
    return QStringView(texts[int(end)]);
}

std::vector<LineEnd> lineEnds(QStringView text)
{
    std::vector<LineEnd> out;
    const qsizetype n = text.size();
    const char16_t *d = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        switch (d[i]) {
        case u'\n':
            out.push_back(LineEnd::LF);
            break;
        case u'\r':
            if (i + 1 < n && d[i + 1] == u'\n') {
                out.push_back(LineEnd::CRLF);
                ++i;
            } else {
                out.push_back(LineEnd::CR);
            }
            break;
        case 0x2029:
            out.push_back(LineEnd::ParagraphSeparator);
            break;
        case 0xFDD0:
            out.push_back(LineEnd::FrameStart);
            break;
        case 0xFDD1:
            out.push_back(LineEnd::FrameEnd);
            break;
        default:
            break;
        }
    }
    return out;
}

LineEnd dominantLineEnd(const std::vector<LineEnd> &ends)
{
    size_t count[kLineEndKinds] = {};
    for (LineEnd e : ends)
        ++count[int(e)];
    int best = 0;
    for (int k = 1; k < kLineEndKinds; ++k)
        if (count[k] > count[best])
            best = k;
    // Equal counts: the kind met first.
    for (LineEnd e : ends)
        if (count[int(e)] == count[best])
            return e;
    return LineEnd::LF;
}

namespace {

bool preadAll(int fd, char *data, qint64 size)
{
    qint64 at = 0;
    while (at < size) {
        const ssize_t n = ::pread(fd, data + at, size_t(qMin<qint64>(size - at, 1 << 20)), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO; // it shrank meanwhile
            return false;
        }
        at += n;
    }
    return true;
}

std::function<void(const char *)> g_inPlaceStepHook; // tests only: set before any save

void inPlaceStep(const char *what)
{
    if (g_inPlaceStepHook)
        g_inPlaceStepHook(what);
}

// Writes the bytes into the file itself, so that every name of it (hard
// links) sees them, and a file in a folder we may not write can be saved.
// The old content is read first and kept: in memory, written back when the
// write fails, and as a synced, noted copy (savebackup.h) the next start
// puts back when the program dies before the new text is whole on the
// disk. Space for a longer content is taken before any old byte is
// overwritten.
Result<void> writeInPlace(const QByteArray &target, const struct stat &st, const QByteArray &bytes)
{
    Fd f;
    f.fd = ::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (f.fd < 0 && errno == EACCES && st.st_uid == ::geteuid()) {
        // A read-only file of ours the user chose to overwrite: writable for
        // as long as it takes to open it.
        if (::chmod(target.constData(), (st.st_mode & 07777) | S_IWUSR) == 0) {
            f.fd = ::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            const int err = errno;
            (void)::chmod(target.constData(), st.st_mode & 07777);
            errno = err;
        }
    }
    if (f.fd < 0)
        return errnoError(errno, tr("Cannot save file"));
    struct stat now;
    if (::fstat(f.fd, &now) != 0)
        return errnoError(errno, tr("Cannot save file"));
    if (!S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        return makeError(EAGAIN, tr("The file was replaced while saving"));
    const qint64 oldSize = now.st_size;
    if (oldSize > kMaxInPlaceBytes)
        return makeError(EFBIG, tr("The file is too large to be written in place"));
    QByteArray old(qsizetype(oldSize), Qt::Uninitialized);
    if (!preadAll(f.fd, old.data(), oldSize))
        return errnoError(errno, tr("Cannot read file"));
    // No byte is overwritten before the old ones are safe on the disk.
    auto kept = savebackup::Kept::make(target, now, old, bytes);
    if (!kept.ok())
        return makeError(kept.error().code, tr("Cannot save file. %1").arg(kept.error().message));
    inPlaceStep("kept");
    const qint64 newSize = bytes.size();
    if (newSize > oldSize) {
        kept.value().writing(0, 0);
        const int err = ::posix_fallocate(f.fd, 0, off_t(newSize));
        kept.value().wrote(f.fd, 0);
        if (err != 0) {
            // Only the file's size changed; the kept copy stays noted for
            // the next start when even that cannot be undone.
            if (::ftruncate(f.fd, off_t(oldSize)) == 0)
                kept.value().drop();
            return errnoError(err, tr("Cannot save file"));
        }
    }
    // A chunk at a time, so that the tests can stop a save half written.
    bool written = true;
    for (qint64 at = 0; written && at < newSize;) {
        const qint64 chunk = qMin<qint64>(newSize - at, 1 << 20);
        kept.value().writing(at, at + chunk);
        written = posix::writeAllAt(f.fd, bytes.constData() + at, size_t(chunk), off_t(at));
        at += chunk;
        if (written)
            kept.value().wrote(f.fd, at);
        if (written && at < newSize)
            inPlaceStep("writing");
    }
    if (written)
        inPlaceStep("written");
    if (written && ::ftruncate(f.fd, off_t(newSize)) == 0 && ::fsync(f.fd) == 0) {
        inPlaceStep("synced");
        kept.value().drop();
        return success();
    }
    const int err = errno;
    if (posix::writeAllAt(f.fd, old.constData(), size_t(oldSize), 0) && ::ftruncate(f.fd, off_t(oldSize)) == 0
        && ::fsync(f.fd) == 0) {
        kept.value().drop();
        return errnoError(err, tr("Cannot save file"));
    }
    // The next start puts the copy back (or tells where it is).
    return errnoError(err, tr("Cannot save file, and its old content could not be put back. It is kept in \u201c%1\u201d.")
                               .arg(fileNames::displayText(kept.value().copyPath())));
}

// Gives the new file (to) exactly the extended attributes of the old one:
// its own, and none the folder handed it (a default ACL). False when they
// could not all be set.
bool takeXattrs(int from, int to)
{
    xattrs::copy(from, to);
    const auto want = xattrs::read(from);
    auto have = xattrs::read(to);
    if (!want || !have)
        return false;
    for (auto it = have->begin(); it != have->end();) {
        if (want->count(it->first)) {
            ++it;
        } else if (::fremovexattr(to, it->first.constData()) == 0) {
            it = have->erase(it);
        } else {
            return false;
        }
    }
    return *want == *have;
}

} // namespace

Result<void> writeFileAtomically(const QString &path, const QByteArray &bytes, std::optional<quint32> newFileMode)
{
    return writeFileAtomically(QFile::encodeName(path), bytes, newFileMode);
}

Result<void> writeFileAtomically(const QByteArray &path, const QByteArray &bytes, std::optional<quint32> newFileMode)
{
    if (!path.startsWith('/'))
        return makeError(EINVAL, tr("Cannot save file: the path is not absolute"));
    const QByteArray target = resolvedTarget(path);
    struct stat st;
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return makeError(EINVAL, tr("Not a regular file"));
    // A new file under the name would leave the other names with the old text.
    if (exists && st.st_nlink > 1)
        return writeInPlace(target, st, bytes);
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = target.left(slash + 1);
    const QByteArray name = target.mid(slash + 1);
    // What saves of instances that died here left goes first, as their
    // notes name it (savetemporary.h).
    savetemporary::removeLeftovers(folder);
    QByteArray tmp;
    temporaries::Noted noted;
    Fd f;
    f.fd = savetemporary::create(folder, name, &tmp, &noted);
    if (f.fd < 0) {
        const int err = errno;
        // A folder we may not write: the file itself may still be writable.
        if (exists && (err == EACCES || err == EPERM))
            return writeInPlace(target, st, bytes);
        return errnoError(err, tr("Cannot save file: a new file cannot be made in its folder"));
    }
    // The message names the step that failed.
    auto fail = [&](int err, const QString &step) {
        ::unlink(tmp.constData());
        return errnoError(err, tr("Cannot save file: %1").arg(step));
    };
    // Where the new file cannot be what the old one was (another owner we
    // may not give it, attributes we may not set, a sticky folder that
    // keeps us from replacing it), the old file takes the new text itself.
    auto inPlace = [&] {
        ::unlink(tmp.constData());
        return writeInPlace(target, st, bytes);
    };
    Fd old;
    if (exists) {
        old.fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat now, made;
        if (old.fd < 0 || ::fstat(old.fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
            ::fstat(f.fd, &made) != 0)
            return inPlace();
        // Before the text and the mode: a change of owner clears the
        // set-id bits and the file's capabilities.
        // The note names the temporary under its new owner too, first: a
        // kill after the change leaves it known all the same.
        if (made.st_uid != st.st_uid && noted.isNoted() && !noted.willBeOwnedBy(quint32(st.st_uid)))
            return inPlace();
        if (made.st_uid != st.st_uid || made.st_gid != st.st_gid) {
            if (::fchown(f.fd, st.st_uid, st.st_gid) != 0)
                return inPlace();
            inPlaceStep("owned");
        }
    }
    if (!writeAll(f.fd, bytes.constData(), bytes.size()))
        return fail(errno ? errno : EIO, tr("the text cannot be written"));
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
        // Never wider than the file the text came from.
        if (newFileMode)
            mode &= mode_t(*newFileMode);
    }
    // A file system that holds no modes (FAT through FUSE) refuses the call:
    // a new file then has the mode it gives every file, the text being all
    // it keeps.
    struct stat made;
    if (::fstat(f.fd, &made) != 0)
        return fail(errno, tr("the new file cannot be read back"));
    if ((made.st_mode & 07777) != mode && ::fchmod(f.fd, mode) != 0) {
        const int err = errno;
        if (exists)
            return inPlace();
        if (err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP)
            return fail(err, tr("its permissions cannot be set"));
    }
    // After the mode: an access ACL sets the group bits to its mask again.
    if (exists) {
        if (!takeXattrs(old.fd, f.fd) || ::fstat(f.fd, &made) != 0 || (made.st_mode & 07777) != mode ||
            made.st_uid != st.st_uid || made.st_gid != st.st_gid)
            return inPlace();
    }
    if (::fsync(f.fd) != 0)
        return fail(errno, tr("the text cannot be written to the disk"));
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0)
        return fail(errno, tr("the text cannot be written to the disk"));
    // Closed before the rename: a FUSE file system keeps a file that is
    // open while it is replaced under a hidden name.
    if (old.fd >= 0) {
        ::close(old.fd);
        old.fd = -1;
    }
    if (::rename(tmp.constData(), target.constData()) != 0) {
        const int err = errno;
        if (exists && (err == EPERM || err == EACCES))
            return inPlace();
        return fail(err, tr("the new text cannot take the file's name"));
    }
    return success();
}

void setInPlaceStepHookForTesting(std::function<void(const char *)> hook)
{
    g_inPlaceStepHook = std::move(hook);
}

namespace {

Result<void> copyFileTo(const QByteArray &from, const QByteArray &to, bool replace);

} // namespace

Result<void> copyFileExclusive(const QByteArray &from, const QByteArray &to)
{
    return copyFileTo(from, to, false);
}

Result<void> copyFileReplacing(const QByteArray &from, const QByteArray &to)
{
    return copyFileTo(from, to, true);
}

namespace {

Result<void> copyFileTo(const QByteArray &from, const QByteArray &to, bool replace)
{
    if (!from.startsWith('/') || !to.startsWith('/'))
        return makeError(EINVAL, tr("Not an absolute path"));
    Fd in;
    in.fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in.fd < 0)
        return errnoError(errno, tr("Cannot open file"));
    struct stat st;
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return makeError(EINVAL, tr("Not a regular file"));
    const QByteArray folder = paths::parent(to), name = paths::lastComponent(to);
    Fd dir;
    dir.fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0)
        return errnoError(errno, tr("Cannot create file"));
    struct stat there;
    if (::fstatat(dir.fd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!replace)
            return makeError(EEXIST, tr("Cannot create file"));
        // A file (or a link) takes the copy's place whole, once the copy
        // is; a folder is never replaced by a file.
        if (S_ISDIR(there.st_mode))
            return makeError(EISDIR, tr("Cannot create file"));
    }
    // Written under a noted name of its own beside the new name, and named
    // only once whole and on the disk: a kill midway never leaves a cut
    // copy under the name chosen, and the next start removes what it left.
    QByteArray temporary;
    temporaries::Noted noted;
    Fd out;
    out.fd = savetemporary::create(folder, name, &temporary, &noted);
    if (out.fd < 0)
        return errnoError(errno, tr("Cannot create file"));
    const QByteArray temporaryName = paths::lastComponent(temporary);
    auto failed = [&](int err, const QString &what) -> Result<void> {
        ::unlinkat(dir.fd, temporaryName.constData(), 0); // our own unfinished copy; the source is untouched
        return errnoError(err, what);
    };
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out.fd, buf, n)))
            return failed(errno, tr("Cannot write file"));
        if (n == 0)
            break;
    }
    // The mode a new file of the user's gets: the source's, as the mask
    // allows (the temporary was made private).
    if (::fchmod(out.fd, st.st_mode & 0777 & ~posix::processUmask()) != 0 && errno != EPERM && errno != ENOSYS
        && errno != EOPNOTSUPP)
        return failed(errno, tr("Cannot write file"));
    // A file system whose writes go out behind the call (sshfs, NFS) tells
    // a write its server refused only at the sync or when the file is
    // closed.
    if (::fdatasync(out.fd) != 0 && errno != EINVAL && errno != EROFS)
        return failed(errno, tr("Cannot write file"));
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)
        return failed(errno, tr("Cannot write file"));
    if (replace) {
        // Over a file only (a folder that took the name meanwhile stays).
        struct stat now;
        if (::fstatat(dir.fd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(now.st_mode))
            return failed(EISDIR, tr("Cannot create file"));
        if (::renameat(dir.fd, temporaryName.constData(), dir.fd, name.constData()) != 0)
            return failed(errno, tr("Cannot write file"));
    } else if (const int err = posix::renameNoReplaceAt(dir.fd, temporaryName.constData(), dir.fd, name.constData());
               err != 0) {
        return failed(err, err == EEXIST ? tr("Cannot create file") : tr("Cannot write file"));
    }
    noted.forget();
    return success();
}

} // namespace

} // namespace pf
