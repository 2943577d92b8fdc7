#include "savetemporary.h"

#include "base/paths.h"
#include "base/posix.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcSaveTemporary, "pf.viewer.save")

namespace pf::savetemporary {

namespace {

constexpr char kInfix[] = ".pf-save-";
constexpr int kRandomDigits = 8;
constexpr int kCheckDigits = 6;
constexpr char kShortPrefix[] = ".pfs";
constexpr int kShortRandomDigits = 5;
constexpr int kShortCheckDigits = 4;
// The longest part of the file's name the long form keeps.
constexpr qsizetype kNameKept = 200;

QByteArray kindFor(QByteArrayView name) { return QByteArray("saved text of ") + name.toByteArray(); }

bool isDigits(QByteArrayView text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

QByteArray generated(const QByteArray &name, bool shortForm)
{
    if (shortForm) {
        const QByteArray random = temporaries::base36(QRandomGenerator::system()->bounded(quint64(60466176)),
                                                      kShortRandomDigits);
        return kShortPrefix + random + temporaries::markDigits(random, "saved text", kShortCheckDigits);
    }
    const QByteArray kept = name.left(kNameKept);
    const QByteArray random = temporaries::base36(QRandomGenerator::system()->generate64() % 2821109907456ull,
                                                  kRandomDigits);
    return '.' + kept + kInfix + random + temporaries::markDigits(random, kindFor(kept), kCheckDigits);
}

// A lock on the whole open file, held by its open file description (so a
// lock of this process is seen by its other descriptors too).
bool lockWhole(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

bool isSaveName(const char *name)
{
    const QByteArrayView n(name);
    if (n.size() == qsizetype(sizeof kShortPrefix - 1) + kShortRandomDigits + kShortCheckDigits
        && n.startsWith(kShortPrefix)) {
        const QByteArrayView digits = n.sliced(sizeof kShortPrefix - 1);
        const QByteArrayView random = digits.first(kShortRandomDigits);
        return isDigits(digits) && digits.sliced(kShortRandomDigits) == temporaries::markDigits(random, "saved text", kShortCheckDigits);
    }
    const qsizetype tail = qsizetype(sizeof kInfix - 1) + kRandomDigits + kCheckDigits;
    if (n.size() < 2 + tail || n[0] != '.' || !n.sliced(n.size() - tail).startsWith(kInfix))
        return false;
    const QByteArrayView kept = n.sliced(1, n.size() - 1 - tail);
    const QByteArrayView digits = n.sliced(n.size() - kRandomDigits - kCheckDigits);
    return kept.size() <= kNameKept && isDigits(digits)
        && digits.sliced(kRandomDigits) == temporaries::markDigits(digits.first(kRandomDigits), kindFor(kept), kCheckDigits);
}

int create(const QByteArray &folder, const QByteArray &name, QByteArray *path, temporaries::Noted *noted)
{
    const QByteArray where = paths::wholeFolder(folder);
    const int dirFd = ::open(where.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return -1;
    const bool shortForm = posix::isFuseFat(dirFd);
    int err = EEXIST;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray made = generated(name, shortForm);
        // Noted before it exists: a kill at any moment leaves nothing the
        // next start does not know of.
        *noted = temporaries::note({temporaries::kSave, where, made, name});
        const int fd = ::openat(dirFd, made.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                                0600);
        if (fd < 0) {
            err = errno;
            if (err == EEXIST)
                continue;
            break;
        }
        // Without such locks here the file stays unlocked: the clean-up
        // of a folder then cannot tell it from a leftover, and leaves all.
        lockWhole(fd, F_WRLCK);
        struct stat st;
        // Taken for a leftover by a clean-up before the lock: another name.
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        ::close(dirFd);
        *path = where + (where.endsWith('/') ? "" : "/") + made;
        return fd;
    }
    noted->forget();
    ::close(dirFd);
    errno = err;
    return -1;
}

int removeLeftovers(const QByteArray &folder)
{
    // Only regular files are taken below, checked on the open descriptor.
    std::vector<std::string> names;
    const int at = posix::openFolderWithNames(folder, names);
    if (at < 0)
        return 0;
    std::erase_if(names, [](const std::string &n) { return !isSaveName(n.c_str()); });
    int removed = 0;
    for (const std::string &name : names) {
        const int fd = ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat held, now;
        // A file system without locks refuses the lock: nothing is taken.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink > 0 && lockWhole(fd, F_RDLCK)
            && ::fstatat(at, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev
            && now.st_ino == held.st_ino) {
            // Closed first: a FUSE file system keeps an open file it
            // removes under a hidden name.
            ::close(fd);
            if (::unlinkat(at, name.c_str(), 0) == 0) {
                ++removed;
                qCInfo(lcSaveTemporary) << "removed the new text of a save that did not end:"
                                        << folder + '/' + name.c_str();
            }
            continue;
        }
        ::close(fd);
    }
    ::close(at);
    return removed;
}

void installCleaner()
{
    temporaries::setCleaner(temporaries::kSave, [](const temporaries::Note &n) { removeLeftovers(n.folder); });
}

} // namespace pf::savetemporary
