#include "copyengine.h"

#include "asidefolder.h"
#include "base/heldfolder.h"
#include "base/notedfile.h"
#include "base/stagingfolder.h"
#include "base/paths.h"
#include "base/posix.h"
#include "base/temporaries.h"
#include "base/xattrs.h"

#include <QFile>
#include <QRandomGenerator>
#include <QLoggingCategory>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcCopy, "pf.ops.copy")

namespace pf {

namespace {

using Status = CopyEngine::Status;

Status fail(int err, Status::Stage stage) { return Status{err, stage}; }

// Internal: the source ended before its size said (never an errno value).
constexpr int kSourceShrank = -1;

// The read/write fallback's buffer, one per worker thread.
char *transferBuffer(size_t &size)
{
    constexpr size_t kSize = 1u << 20;
    thread_local std::unique_ptr<char[]> buf;
    if (!buf)
        buf.reset(new char[kSize]);
    size = kSize;
    return buf.get();
}

bool writeAll(int fd, const char *data, size_t len, off_t *offset)
{
    while (len > 0) {
        ssize_t w = offset ? ::pwrite(fd, data, len, *offset) : ::write(fd, data, len);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        data += w;
        len -= size_t(w);
        if (offset)
            *offset += w;
    }
    return true;
}

// Errors that mean "copy_file_range cannot do this pair": use read/write.
bool cfrUnsupported(int err)
{
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF
        || err == EPERM || err == ETXTBSY;
}

// A file that is synced at its end has its written chunks handed to the
// disk as they come (without waiting): the disk works while the next chunk
// is copied, instead of all of it after the last.
void startWriteback(int dfd, off_t offset, off_t len, bool writeback)
{
    if (writeback)
        ::sync_file_range(dfd, offset, len, SYNC_FILE_RANGE_WRITE);
}

void account(const CopyEngine::Control &ctl, quint64 n)
{
    if (ctl.bytes)
        ctl.bytes->fetch_add(n, std::memory_order_relaxed);
    if (ctl.afterChunk)
        ctl.afterChunk();
}

// Copies from the current positions to the end of the source; total: the
// bytes copied.
int copyStream(int sfd, int dfd, off_t sizeHint, bool writeback, const CopyEngine::Control &ctl, quint64 &total)
{
    bool useCfr = true;
    total = 0;
    for (;;) {
        if (ctl.stopped())
            return ECANCELED;
        ssize_t n;
        if (useCfr) {
            n = ::copy_file_range(sfd, nullptr, dfd, nullptr, ctl.chunkSize, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (total == 0 && cfrUnsupported(errno)) {
                    useCfr = false;
                    continue;
                }
                return errno;
            }
            // Some file systems (procfs, some FUSE) answer 0 at once although
            // the file has data: read it instead.
            if (n == 0 && total == 0 && sizeHint > 0) {
                useCfr = false;
                continue;
            }
        } else {
            size_t bufSize;
            char *buf = transferBuffer(bufSize);
            n = ::read(sfd, buf, std::min(bufSize, ctl.chunkSize));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (n > 0 && !writeAll(dfd, buf, size_t(n), nullptr))
                return errno;
        }
        if (n == 0)
            return 0;
        startWriteback(dfd, off_t(total), n, writeback);
        total += quint64(n);
        account(ctl, quint64(n));
        // The size the file was opened with is copied: no call to learn
        // that nothing follows (a file that grew meanwhile is caught by the
        // caller's check of the size after the copy).
        if (sizeHint > 0 && total >= quint64(sizeHint))
            return 0;
    }
}

// Copies [offset, offset + len) at the same offsets.
int copyRange(int sfd, int dfd, off_t offset, off_t len, bool &useCfr, bool writeback, const CopyEngine::Control &ctl)
{
    loff_t in = offset, out = offset;
    while (len > 0) {
        if (ctl.stopped())
            return ECANCELED;
        size_t want = size_t(std::min<off_t>(len, off_t(ctl.chunkSize)));
        ssize_t n;
        if (useCfr) {
            n = ::copy_file_range(sfd, &in, dfd, &out, want, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (cfrUnsupported(errno)) {
                    useCfr = false;
                    continue;
                }
                return errno;
            }
        } else {
            size_t bufSize;
            char *buf = transferBuffer(bufSize);
            n = ::pread(sfd, buf, std::min(want, bufSize), in);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (n > 0) {
                off_t o = out;
                if (!writeAll(dfd, buf, size_t(n), &o))
                    return errno;
                in += n;
                out += n;
            }
        }
        if (n == 0)
            return kSourceShrank;
        startWriteback(dfd, out - n, n, writeback);
        len -= n;
        account(ctl, quint64(n));
    }
    return 0;
}

bool allZero(const char *p, size_t n)
{
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

// Copies [offset, offset + len) at the same offsets by reading it, leaving
// every block of zeros unwritten: a hole where the target has them (the
// caller sets the size at the end). For sources whose file system does not
// say where their holes are; blocks are aligned to block file offsets.
int copyRangeSkippingZeros(int sfd, int dfd, off_t offset, off_t len, size_t block, bool writeback,
                           const CopyEngine::Control &ctl)
{
    size_t bufSize;
    char *buf = transferBuffer(bufSize);
    bufSize = std::min(bufSize, ctl.chunkSize);
    off_t in = offset;
    while (len > 0) {
        if (ctl.stopped())
            return ECANCELED;
        const ssize_t n = ::pread(sfd, buf, size_t(std::min<off_t>(len, off_t(bufSize))), in);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return kSourceShrank;
        const size_t got = size_t(n);
        size_t at = 0;
        while (at < got) {
            // One block, or the part of it this read holds.
            auto blockEnd = [&](size_t from) {
                return std::min(got, from + block - size_t(quint64(in + off_t(from)) % block));
            };
            size_t end = blockEnd(at);
            if (allZero(buf + at, end - at)) {
                at = end;
                continue;
            }
            const size_t run = at;
            at = end;
            while (at < got) {
                end = blockEnd(at);
                if (allZero(buf + at, end - at))
                    break;
                at = end;
            }
            off_t o = in + off_t(run);
            if (!writeAll(dfd, buf + run, at - run, &o))
                return errno;
        }
        startWriteback(dfd, in, n, writeback);
        in += n;
        len -= n;
        account(ctl, got);
    }
    return 0;
}

// The block size whose zero runs become holes: the target's own.
size_t holeBlock(int dfd)
{
    struct stat st;
    if (::fstat(dfd, &st) != 0 || st.st_blksize <= 0)
        return 4096;
    return std::clamp<size_t>(size_t(st.st_blksize), 512, 1u << 20);
}

// Only the data extents are copied; holes stay holes (the final size is set
// with ftruncate). Hole bytes count as done for the progress. A file system
// that does not say where the holes are (SEEK_DATA refused, or the whole
// file answered as data although it has fewer blocks than bytes: FUSE file
// systems without lseek, NFSv3) has its zero blocks found by reading.
int copySparse(int sfd, int dfd, off_t size, bool writeback, const CopyEngine::Control &ctl)
{
    bool useCfr = true;
    off_t pos = 0;
    while (pos < size) {
        if (ctl.stopped())
            return ECANCELED;
        off_t data = ::lseek(sfd, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) { // only a hole remains
                account(ctl, quint64(size - pos));
                break;
            }
            if (errno == EINVAL && pos == 0) { // no SEEK_DATA here
                if (int err = copyRangeSkippingZeros(sfd, dfd, 0, size, holeBlock(dfd), writeback, ctl))
                    return err;
                break;
            }
            return errno;
        }
        off_t hole = ::lseek(sfd, data, SEEK_HOLE);
        if (hole < 0)
            hole = size;
        if (data == 0 && hole >= size) { // no hole answered
            if (int err = copyRangeSkippingZeros(sfd, dfd, 0, size, holeBlock(dfd), writeback, ctl))
                return err;
            break;
        }
        if (data > pos)
            account(ctl, quint64(data - pos));
        if (int err = copyRange(sfd, dfd, data, hole - data, useCfr, writeback, ctl))
            return err;
        pos = hole;
    }
    if (::ftruncate(dfd, size) != 0)
        return errno;
    return 0;
}

// Whether the new, empty file fd can have holes: a file system that
// refuses to grow a file by truncation (FAT through FUSE, which also
// refuses a write past the end) has none, and a sparse file is written
// there whole, its holes as zeros, as cp does.
bool keepsHoles(int fd)
{
    if (::ftruncate(fd, 1) != 0)
        return false;
    return ::ftruncate(fd, 0) == 0;
}

// The reason a write to fd failed with err, where the file system says
// something less plain: FAT through FUSE refuses a write to a full disk
// with EPERM, sshfs one its server's full disk refused with EIO.
// remaining: the bytes that were still to come.
int writeRefusal(int fd, int err, quint64 remaining)
{
    struct statvfs fs;
    if ((err == EPERM || err == EIO) && ::fstatvfs(fd, &fs) == 0 && quint64(fs.f_bavail) * fs.f_frsize < remaining)
        return ENOSPC;
    return err;
}

} // namespace

mode_t CopyEngine::umaskValue() { return posix::processUmask(); }

namespace {

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A lock on a whole open file, held by its open file description: another
// descriptor, even in this process, is refused while it is held, and a
// process that dies lets go of it.
bool lockWhole(int fd, short type, bool wait)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// ask's answer for dst's folder: dstDir, or dst's folder opened by path
// when dstDir is AT_FDCWD (unopenable: unknown).
template <class Answer>
Answer askFolderOf(int dstDir, const QByteArray &dst, Answer (*ask)(int), Answer unknown)
{
    if (dstDir != AT_FDCWD)
        return ask(dstDir);
    QByteArray folder = paths::parent(dst);
    if (folder.isEmpty())
        folder = ".";
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return unknown;
    const Answer answer = ask(fd);
    ::close(fd);
    return answer;
}

// Whether dst's folder is on FAT through FUSE, where generated names take
// the short form.
bool folderIsFuseFat(int dstDir, const QByteArray &dst)
{
    return askFolderOf(dstDir, dst, &posix::isFuseFat, false);
}

// An unnamed file in dst's folder (dstDir, or dst's folder by path with
// AT_FDCWD), or -1 when the file system has none: the caller writes a
// partial file instead. Its mode is set at the end like a partial file's.
int createUnnamed(int dstDir, const QByteArray &dst)
{
    QByteArray folder = dstDir == AT_FDCWD ? paths::parent(dst) : QByteArray();
    if (folder.isEmpty())
        folder = ".";
    return notedfile::createUnnamed(dstDir, folder.constData());
}

std::mutex g_madeHookMutex;
std::function<void()> g_madeHook; // guarded by g_madeHookMutex

void made()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(g_madeHookMutex);
        hook = g_madeHook;
    }
    if (hook)
        hook();
}

// Creates, locks and opens for writing a new partial file beside dst (in
// dstDir; AT_FDCWD: dst's folder), noted with its identity before it holds
// anything (notedfile.h); partial gets its whole path, rel the name to give
// with dstDir. The lock is taken before the note: an older version's
// clean-up that took the unlocked file for a leftover meanwhile has
// unlinked it, and another name is tried.
int createPartial(int dstDir, const QByteArray &dst, QByteArray &partial, QByteArray &rel, int &err,
                  temporaries::Noted *noted)
{
    const bool shortForm = folderIsFuseFat(dstDir, dst);
    notedfile::Request r;
    r.dirFd = dstDir;
    if (dstDir == AT_FDCWD && !paths::parent(dst).isEmpty())
        r.folder = paths::parent(dst);
    // The note names the folder by its whole path: the next start has no
    // working folder of ours.
    if (noted) {
        const QByteArray folder = paths::wholeFolder(paths::parent(dst));
        if (folder.isEmpty()) {
            err = EINVAL;
            return -1;
        }
        r.note = {temporaries::kCopy, folder, {}, paths::lastComponent(dst)};
    }
    r.nextName = [&] {
        partial = CopyEngine::partialNameBeside(dst, shortForm);
        return dstDir == AT_FDCWD ? partial : partial.mid(partial.lastIndexOf('/') + 1);
    };
    r.made = [](int fd) {
        // A file system without such locks: the file stays unlocked.
        lockWhole(fd, F_WRLCK, true);
        made();
    };
    const int fd = notedfile::create(r, &rel, noted);
    if (fd < 0)
        err = errno;
    return fd;
}

// A partial file's name carries its proof of origin: ".paneflux-", 13
// base-36 digits of a random number, 8 base-36 digits of a hash of that
// number with a key of this program's own, ".part". Only a name whose digits
// check out is ever taken for a leftover, so a file the user made and named
// alike (".paneflux-notes.part") is never removed. The mark is in the name
// rather than in an extended attribute or a header because the name is the
// one thing every target keeps (FAT, exFAT and sshfs hold no attributes;
// a header would have to be cut off again before the rename), it costs no
// call per file, and it stays with the file when another writer (a file
// system's download) opens it by name. It guards against look-alikes, not
// against someone forging it on purpose: whoever can write into the folder
// could remove the files there anyway.
constexpr char kPartialPrefix[] = ".paneflux-";
constexpr char kPartialSuffix[] = ".part";
constexpr int kRandomDigits = 13; // 36^13 > 2^64
constexpr int kCheckDigits = 8;   // 40 bits of the hash
// The short form, for FAT through FUSE (see posix::isFuseFat): ".pf", 5
// random and 4 check digits, 12 characters, one long-name entry.
constexpr char kShortPrefix[] = ".pf";
constexpr int kShortRandomDigits = 5;
constexpr int kShortCheckDigits = 4;

using temporaries::base36;

// kind: what the name is for ("partial file", or "bound for " and a final name).
QByteArray checkDigits(QByteArrayView random, const char *kind = "partial file", int digits = kCheckDigits)
{
    return temporaries::markDigits(random, QByteArrayView(kind), digits);
}

// No file system whose limit posix::largestFileSize knows keeps less: a
// smaller file needs no look-up.
constexpr quint64 kSmallestSizeLimit = 1ull << 31;

// The largest file dst's folder (dstDir, or dst's folder by path with
// AT_FDCWD) keeps.
quint64 largestFileAt(int dstDir, const QByteArray &dst)
{
    // An unopenable folder: the copy reports what is wrong with it.
    return askFolderOf(dstDir, dst, &posix::largestFileSize, ~quint64(0));
}

// Whether err, the answer to making a link or special item (kind: its
// S_IFMT) at a free name, says the file system cannot hold that kind.
// EPERM for a device node may be the missing right to make one instead.
bool cannotHold(int err, mode_t kind)
{
    if (err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP)
        return true;
    return err == EPERM && (kind == S_IFLNK || kind == S_IFIFO || kind == S_IFSOCK);
}

// A generated name of kind beside target (target's folder kept in front).
QByteArray generatedNameBeside(const QByteArray &target, const char *kind, bool shortForm)
{
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? target.left(slash + 1) : QByteArray();
    if (shortForm) {
        const QByteArray random = base36(QRandomGenerator::system()->bounded(quint64(60466176)), kShortRandomDigits);
        return folder + kShortPrefix + random + checkDigits(random, kind, kShortCheckDigits);
    }
    const QByteArray random = base36(QRandomGenerator::system()->generate64(), kRandomDigits);
    return folder + kPartialPrefix + random + checkDigits(random, kind) + kPartialSuffix;
}

constexpr char kBound[] = "bound for ";

// Whether the generated shape (prefix, digits, suffix; the long or the
// short form) holds name; random and check get its two runs of digits.
bool hasGeneratedShape(const char *name, QByteArrayView *random, QByteArrayView *check)
{
    const size_t length = std::strlen(name);
    size_t prefix = sizeof kPartialPrefix - 1;
    size_t randomDigits = kRandomDigits, digits = kRandomDigits + kCheckDigits;
    if (length == prefix + digits + sizeof kPartialSuffix - 1) {
        if (std::strncmp(name, kPartialPrefix, prefix) != 0 || std::strcmp(name + prefix + digits, kPartialSuffix) != 0)
            return false;
    } else {
        prefix = sizeof kShortPrefix - 1;
        randomDigits = kShortRandomDigits;
        digits = kShortRandomDigits + kShortCheckDigits;
        if (length != prefix + digits || std::strncmp(name, kShortPrefix, prefix) != 0)
            return false;
    }
    const QByteArrayView body(name + prefix, qsizetype(digits));
    for (char c : body)
        if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'a' && c <= 'z'))
            return false;
    *random = body.first(qsizetype(randomDigits));
    *check = body.sliced(qsizetype(randomDigits));
    return true;
}

// The check digits of a name of the form random is in.
QByteArray kindCheck(QByteArrayView random, const char *kind)
{
    return checkDigits(random, kind, random.size() == kRandomDigits ? kCheckDigits : kShortCheckDigits);
}

QByteArray boundCheck(QByteArrayView random, const char *finalName)
{
    return kindCheck(random, (QByteArray(kBound) + finalName).constData());
}

bool isGeneratedName(const char *name, const char *kind)
{
    QByteArrayView random, check;
    return hasGeneratedShape(name, &random, &check) && check == kindCheck(random, kind);
}

} // namespace

QByteArray CopyEngine::partialNameBeside(const QByteArray &target, bool shortForm)
{
    return generatedNameBeside(target, "partial file", shortForm);
}

QByteArray CopyEngine::boundName(const QByteArray &partial, const char *finalName)
{
    const qsizetype slash = partial.lastIndexOf('/');
    const QByteArray folder = partial.left(slash + 1);
    QByteArrayView random, check;
    if (!hasGeneratedShape(partial.constData() + slash + 1, &random, &check))
        return {};
    if (random.size() != kRandomDigits)
        return folder + kShortPrefix + random.toByteArray() + boundCheck(random, finalName);
    return folder + kPartialPrefix + random.toByteArray() + boundCheck(random, finalName) + kPartialSuffix;
}

int CopyEngine::placePartialFile(int dir, QByteArray &partial, const char *target)
{
    int err = posix::renameNoReplaceWithoutPlaceholderAt(dir, partial.constData(), dir, target);
    if (err >= 0)
        return err;
    // Neither the no-replace rename nor links (FAT through FUSE): the name
    // is taken by an empty placeholder, which also tries the name (the FUSE
    // FAT driver loses a file it refuses to rename), and the file is renamed
    // over it. First the file takes a name bound to its final one: a copy
    // killed in between leaves the placeholder and the whole file, which the
    // next clean-up in this folder puts in its place instead of taking it
    // for a leftover.
    const QByteArray bound = boundName(partial, paths::lastComponent(QByteArray(target)).constData());
    if (!bound.isEmpty() && ::renameat(dir, partial.constData(), dir, bound.constData()) == 0)
        partial = bound;
    return posix::renameOverPlaceholderAt(dir, partial.constData(), dir, target);
}

int CopyEngine::createPartialFile(const QByteArray &target, QByteArray *partial, int *err, temporaries::Noted *noted)
{
    QByteArray rel;
    int createErr = 0;
    const int fd = createPartial(AT_FDCWD, target, *partial, rel, createErr, noted);
    if (fd < 0) {
        partial->clear();
        if (err)
            *err = createErr;
    }
    return fd;
}

bool CopyEngine::isPartialName(const char *name)
{
    return isGeneratedName(name, "partial file");
}

void CopyEngine::setMadeHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(g_madeHookMutex);
    g_madeHook = std::move(hook);
}

namespace {

// The clean-up of a copy's note: the very partial file it names goes
// unless a running copy holds it; a complete one, under the name bound to
// its final name (see placePartialFile), is never removed: it is the only
// whole copy of its item when its copy was killed after binding it, and
// it finishes what its copy began while that name is free or still the
// empty placeholder its copy made there (an empty folder; an empty file
// where an older version of the copy made that). 1 when it acted; *again
// when the partial file is still there because its removal was refused
// (the next start tries again).
int cleanUpNoted(const temporaries::Note &n, bool *again)
{
    const int at = ::open(n.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) {
        // Gone, or out of reach now: then tried again later.
        *again = errno != ENOENT;
        return 0;
    }
    int done = 0;
    // Opens name when it is the noted file and no running copy holds it
    // (ours or another process's; a file system that cannot tell holds
    // everything); -1 otherwise.
    auto openUnheld = [&](const char *name) {
        if (temporaries::matchAt(n, at, name) != temporaries::Match::Exact)
            return -1;
        const int fd = ::openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return -1;
        struct stat held, now;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && quint64(held.st_ino) == n.item.ino
            && held.st_nlink > 0 && lockWhole(fd, F_RDLCK, false) && ::fstatat(at, name, &now, AT_SYMLINK_NOFOLLOW) == 0
            && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            return fd;
        ::close(fd);
        return -1;
    };
    const QByteArray where = n.folder + '/' + n.name;
    if (const int fd = openUnheld(n.name.constData()); fd >= 0) {
        // Closed first: a FUSE file system keeps a file removed while it
        // is open under a hidden name. Nobody takes its random name again.
        ::close(fd);
        if (::unlinkat(at, n.name.constData(), 0) == 0) {
            done = 1;
            temporaries::tell({temporaries::Told::Removed, where, {}});
            qCInfo(lcCopy) << "removed the leftover of an unfinished copy:" << where;
        } else if (const int err = errno; err != ENOENT) {
            *again = true;
            qCWarning(lcCopy) << "cannot remove the leftover of an unfinished copy:" << where << std::strerror(err);
        }
    } else if (const QByteArray bound = n.finalName.isEmpty() ? QByteArray()
                                                              : CopyEngine::boundName(n.name, n.finalName.constData());
               !bound.isEmpty()) {
        const int bfd = openUnheld(bound.constData());
        struct stat whole, placeholder;
        if (bfd >= 0 && ::fstat(bfd, &whole) == 0) {
            const char *meant = n.finalName.constData();
            bool placed = false;
            if (::fstatat(at, meant, &placeholder, AT_SYMLINK_NOFOLLOW) != 0) {
                placed = errno == ENOENT && posix::renameNoReplaceAt(at, bound.constData(), at, meant) == 0;
            } else if (S_ISREG(placeholder.st_mode)) {
                placed = placeholder.st_size == 0 && ::renameat(at, bound.constData(), at, meant) == 0;
            } else if (S_ISDIR(placeholder.st_mode)) {
                // Refused unless still empty.
                placed = ::unlinkat(at, meant, AT_REMOVEDIR) == 0
                    && posix::renameNoReplaceAt(at, bound.constData(), at, meant) == 0;
            }
            if (placed) {
                done = 1;
                // The time of the rename where the file system sets one.
                const struct timespec times[2] = {whole.st_atim, whole.st_mtim};
                ::utimensat(at, meant, times, AT_SYMLINK_NOFOLLOW);
                temporaries::tell({temporaries::Told::PutBack, n.folder + '/' + n.finalName, n.folder + '/' + bound});
                qCInfo(lcCopy) << "finished an unfinished copy:" << n.folder + '/' + n.finalName;
            }
        }
        if (bfd >= 0)
            ::close(bfd);
    }
    if (!done) {
        // Under either name, an item that may be the partial file and may
        // be another one (a file system that numbers its items anew, one
        // that keeps no birth time where it was written since), and a
        // whole copy whose name another item took meanwhile: never
        // removed, never left hidden without a word.
        const QByteArray bound = n.finalName.isEmpty() ? QByteArray() : CopyEngine::boundName(n.name, n.finalName.constData());
        for (const QByteArray &name : {n.name, bound}) {
            if (name.isEmpty())
                continue;
            const temporaries::Match m = temporaries::matchAt(n, at, name.constData());
            if (m == temporaries::Match::Remounted || m == temporaries::Match::Unproven
                || (m == temporaries::Match::Exact && name == bound)) {
                // A bound file is whole: a copy; a partial file is not.
                if (temporaries::keepInSight(n, at, name.constData(), name == bound ? "copy" : "unfinished copy")
                    == temporaries::Cleaned::Again)
                    *again = true;
                done = 1;
                break;
            }
        }
    }
    ::close(at);
    return done;
}

// What the clean-ups on this thread removed or put in place.
thread_local int t_cleared = 0;

} // namespace

int CopyEngine::removeLeftovers(const QByteArray &folder)
{
    installCleaner();
    t_cleared = 0;
    temporaries::cleanUpIn(paths::wholeFolder(folder), {temporaries::kCopy});
    return t_cleared;
}

int CopyEngine::clearLeftoversIn(const QByteArray &folder)
{
    installCleaner();
    StagingFolder::installCleaner();
    AsideFolder::installCleaner();
    // One pass over the notes of instances that are gone; the folder
    // itself is not read.
    return temporaries::cleanUpIn(paths::wholeFolder(folder),
                                  {temporaries::kCopy, temporaries::kStage, temporaries::kAside});
}

void CopyEngine::installCleaner()
{
    temporaries::setCleaner(temporaries::kCopy, [](const temporaries::Note &n) {
        bool again = false;
        t_cleared += cleanUpNoted(n, &again);
        return again ? temporaries::Cleaned::Again : temporaries::Cleaned::Done;
    });
    StagingFolder::installCleaner();
}

CopyEngine::Status CopyEngine::copyFile(const QByteArray &src, const QByteArray &dst, bool followLink, const Control &ctl,
                                        const Commit &commit)
{
    return copyFileAt(AT_FDCWD, src.constData(), AT_FDCWD, dst, followLink, ctl, commit);
}

quint64 CopyEngine::sizeLimitExceeded(quint64 size, int dstDir, const QByteArray &dst)
{
    if (size <= kSmallestSizeLimit)
        return 0;
    const quint64 limit = largestFileAt(dstDir, dst);
    return size > limit ? limit : 0;
}

CopyEngine::Status CopyEngine::copyFileAt(int srcDir, const char *srcName, int dstDir, const QByteArray &dst,
                                          bool followLink, const Control &ctl, const Commit &commit)
{
    const char *dstName = dstDir == AT_FDCWD ? dst.constData() : dst.constData() + dst.lastIndexOf('/') + 1;
    // O_NONBLOCK: a FIFO that took the place of a file must not block us.
    int sfd = ::openat(srcDir, srcName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    if (sfd < 0)
        return fail(errno == ELOOP && !followLink ? EINVAL : errno, Status::Source);
    struct stat st;
    if (::fstat(sfd, &st) != 0) {
        int err = errno;
        ::close(sfd);
        return fail(err, Status::Source);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(sfd);
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, Status::Source);
    }
    if (sizeLimitExceeded(quint64(st.st_size), dstDir, dst) != 0) {
        ::close(sfd);
        return fail(EFBIG, Status::TooLarge);
    }
    const bool big = quint64(st.st_size) >= ctl.syncFrom;
    // Something at dst is reported before the data of a big file is copied
    // (the rename at the end checks again); a small file learns it from its
    // link, for less than the look-up would cost.
    struct stat existing;
    if (!commit && big && ::fstatat(dstDir, dstName, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(sfd);
        return fail(EEXIST, Status::Target);
    }
    if (st.st_size >= (1 << 20))
        ::posix_fadvise(sfd, 0, 0, POSIX_FADV_SEQUENTIAL);

    QByteArray partial, partialRel; // empty while the file is unnamed
    // Goes with the function: the partial file then has its name or is gone.
    temporaries::Noted noted;
    int dfd = commit || big ? -1 : createUnnamed(dstDir, dst);
    if (dfd < 0) {
        int createErr = 0;
        dfd = createPartial(dstDir, dst, partial, partialRel, createErr, &noted);
        if (dfd < 0) {
            ::close(sfd);
            return fail(createErr, Status::Target);
        }
    }

    int err;
    const bool sparse = st.st_size > 0 && off_t(st.st_blocks) * 512 < st.st_size;
    quint64 copied = quint64(st.st_size);
    if (sparse && keepsHoles(dfd))
        err = copySparse(sfd, dfd, st.st_size, big, ctl);
    else
        err = copyStream(sfd, dfd, st.st_size, big, ctl, copied);
    if (err > 0) {
        struct stat now;
        if (::fstat(dfd, &now) == 0)
            err = writeRefusal(dfd, err, quint64(std::max<off_t>(st.st_size - now.st_size, 1)));
    }

    Status::Stage stage = Status::Data;
    if (err == kSourceShrank) {
        err = ESTALE;
        stage = Status::Changed;
    } else if (err == 0) {
        // What was read must be the file as it was opened and still is:
        // a file that grew, shrank or was written to meanwhile is not
        // copied. (Files of pseudo file systems say 0 bytes and have data.)
        struct stat end;
        if (::fstat(sfd, &end) != 0) {
            err = errno;
            stage = Status::Source;
        } else if ((st.st_size != 0 || end.st_size != 0)
                   && (copied != quint64(st.st_size) || end.st_size != st.st_size || !sameTime(end.st_mtim, st.st_mtim))) {
            err = ESTALE;
            stage = Status::Changed;
        }
    }
    if (err == 0) {
        const mode_t mode = st.st_mode & 07777;
        // File systems without modes (FAT, exFAT, most FUSE ones) refuse
        // this: expected, not worth a word.
        if (::fchmod(dfd, mode) != 0 && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
            qCWarning(lcCopy) << "cannot set mode of" << dst << std::strerror(errno);
        if (const auto refused = xattrs::copy(sfd, dfd); !refused.empty()) {
            logRefused(dst, refused);
            if (ctl.attributesRefused && !ctl.attributesRefused(refused)) {
                err = ECANCELED;
                stage = Status::Declined;
            }
        }
    }
    if (err == 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(dfd, times) != 0)
            qCWarning(lcCopy) << "cannot set times of" << dst << std::strerror(errno);
        // On the disk before it takes its name: a crash of the machine
        // never leaves a short file under the final name either. A network
        // file system may report a failed write only here.
        // sshfs tells a write its full server refused here (EIO) when the
        // file was too big to go out at once: named as the write's would be.
        if (big && ::fdatasync(dfd) != 0 && errno != EINVAL && errno != EROFS) {
            err = writeRefusal(dfd, errno, quint64(std::max<off_t>(st.st_size, 1)));
            stage = Status::Data;
        }
    }
    if (err == 0) {
        // A file system whose writes go out behind the call (sshfs, NFS)
        // tells a write its server refused only when the file is closed:
        // here, before the file takes its name and a move removes its
        // source. Every close of a descriptor flushes; the lock stays with
        // dfd, which holds the same open file.
        const int flushed = ::fcntl(dfd, F_DUPFD_CLOEXEC, 0);
        if (flushed < 0 || ::close(flushed) != 0) {
            err = writeRefusal(dfd, errno, quint64(std::max<off_t>(st.st_size, 1)));
            stage = Status::Data;
        }
    }
    ::close(sfd);
    if (err == 0) {
        if (partial.isEmpty()) {
            if ((err = notedfile::nameUnnamed(dfd, dstDir, dstName)) != 0)
                stage = err == EEXIST || err == ENOSPC || err == EDQUOT ? Status::Target : Status::Name;
        } else if (commit) {
            err = commit(partial);
        } else {
            err = placePartialFile(dstDir, partialRel, dstName);
            // The partial file was made in the same folder: what refuses
            // the final name other than its being taken is the name itself.
            if (err != 0)
                stage = err == EEXIST || err == ENOSPC || err == EDQUOT ? Status::Target : Status::Name;
        }
    }
    if (err == 0 && !partial.isEmpty()) {
        // Some file systems (FAT through FUSE) give a renamed file the
        // time of the rename: it gets the source's times again.
        struct stat now;
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fstat(dfd, &now) == 0 && !sameTime(now.st_mtim, st.st_mtim))
            ::futimens(dfd, times); // the data is whole either way; only the date would be the rename's
    }
    if (err != 0 && !partial.isEmpty())
        ::unlinkat(dstDir, partialRel.constData(), 0); // our own incomplete file; the source is untouched
    // The lock goes with the descriptor, after the rename; an unnamed file
    // that was never named goes with it too. Its data was flushed before it
    // took its name (above): what this close could still report is no lost
    // write.
    if (::close(dfd) != 0 && err == 0 && errno != EINTR)
        qCWarning(lcCopy) << "closing" << dst << std::strerror(errno);
    if (err != 0)
        return fail(err, stage);
    return {};
}

CopyEngine::Status CopyEngine::copySpecial(const QByteArray &src, const QByteArray &dst, const struct stat &st)
{
    const mode_t kind = st.st_mode & S_IFMT;
    // The name was free before the call: then what a refused call leaves
    // there (a FUSE FAT driver makes a regular file, then fails the FIFO
    // with EIO) is its own, and goes again.
    struct stat before;
    const bool wasFree = ::lstat(dst.constData(), &before) != 0 && errno == ENOENT;
    auto refused = [&](int err) {
        struct stat now;
        bool leftSomething = false;
        if (wasFree && ::lstat(dst.constData(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0) {
            leftSomething = true;
            if (::unlink(dst.constData()) != 0)
                qCWarning(lcCopy) << "cannot remove what the refused call made at" << dst << std::strerror(errno);
        }
        if (leftSomething || cannotHold(err, kind))
            return fail(err, Status::Unsupported);
        return fail(err, Status::Target);
    };
    if (kind == S_IFLNK) {
        std::vector<char> target(size_t(std::max<off_t>(st.st_size, 255)) + 2);
        ssize_t n;
        for (;;) {
            n = ::readlink(src.constData(), target.data(), target.size());
            if (n < 0)
                return fail(errno, Status::Source);
            if (size_t(n) < target.size())
                break;
            if (target.size() > (1u << 20))
                return fail(ENAMETOOLONG, Status::Source);
            target.resize(target.size() * 2);
        }
        target[size_t(n)] = 0;
        if (::symlink(target.data(), dst.constData()) != 0)
            return refused(errno);
    } else if (kind == S_IFIFO) {
        if (::mkfifo(dst.constData(), st.st_mode & 07777) != 0)
            return refused(errno);
    } else if (kind == S_IFCHR || kind == S_IFBLK || kind == S_IFSOCK) {
        if (::mknod(dst.constData(), st.st_mode, st.st_rdev) != 0)
            return refused(errno);
    } else {
        return fail(EINVAL, Status::Source);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, dst.constData(), times, AT_SYMLINK_NOFOLLOW); // its date only: the item is made whole
    return {};
}

CopyEngine::Status CopyEngine::copyFolderAttributes(const QByteArray &src, const struct stat &st, const QByteArray &dst,
                                                    bool setMode, bool xattrs, std::vector<xattrs::Refused> *refused)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    int dfd = ::open(dst.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) {
        // A folder we may not read: set what can be set by path, never
        // through a link.
        int err = errno;
        if (err == ENOENT || err == ELOOP || err == ENOTDIR)
            return fail(err, Status::Target);
        if (setMode)
            ::fchmodat(AT_FDCWD, dst.constData(), st.st_mode & 07777, AT_SYMLINK_NOFOLLOW);
        if (::utimensat(AT_FDCWD, dst.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno, Status::Metadata);
        return {};
    }
    if (xattrs) {
        int sfd = ::open(src.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sfd >= 0) {
            const auto notKept = xattrs::copy(sfd, dfd);
            ::close(sfd);
            if (!notKept.empty()) {
                logRefused(dst, notKept);
                if (refused)
                    refused->insert(refused->end(), notKept.begin(), notKept.end());
            }
        }
    }
    Status result;
    if (setMode && ::fchmod(dfd, st.st_mode & 07777) != 0)
        result = fail(errno, Status::Metadata);
    if (::futimens(dfd, times) != 0 && result.ok())
        result = fail(errno, Status::Metadata);
    ::close(dfd);
    return result;
}

void CopyEngine::logRefused(const QByteArray &item, const std::vector<xattrs::Refused> &refused)
{
    for (const xattrs::Refused &r : refused)
        qCInfo(lcCopy) << "the target does not keep the attribute" << r.name << "of" << item << std::strerror(r.err);
}

namespace {

int removeAt(int parentFd, const char *name, int depth)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 ? 0 : errno;
    if (depth > 4096)
        return ELOOP;
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : err;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        return err;
    }
    // Names first: removing while reading may skip entries.
    const std::vector<std::string> names = posix::readEntryNames(dir);
    int firstErr = 0;
    for (const std::string &n : names) {
        int err = removeAt(::dirfd(dir), n.c_str(), depth + 1);
        if (err && err != ENOENT && !firstErr)
            firstErr = err;
    }
    ::closedir(dir);
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return firstErr ? firstErr : errno;
    return firstErr;
}

} // namespace

int CopyEngine::removeTree(const QByteArray &path)
{
    if (path.isEmpty())
        return EINVAL;
    return removeAt(AT_FDCWD, path.constData(), 0);
}

} // namespace pf
