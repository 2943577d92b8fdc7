#include "notedfile.h"

#include "paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf::notedfile {

namespace {

// Whether an unnamed file can be given a name here: linkat through
// /proc/self/fd (linking the descriptor itself needs a capability).
bool canNameUnnamedFiles()
{
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    return procFds;
}

void noteIt(const Request &r, const QByteArray &name, int fd, const struct stat &st, temporaries::Noted *noted)
{
    if (!noted)
        return;
    temporaries::Note n = r.note;
    n.name = paths::lastComponent(name);
    // With its birth time, read from the file itself (it may have no name yet).
    n.item = temporaries::identityOfFd(fd);
    if (!n.item.known)
        n.item = temporaries::identityOf(st);
    *noted = temporaries::note(n);
}

} // namespace

int createUnnamed(int dirFd, const char *folder)
{
    if (!canNameUnnamedFiles())
        return -1;
    return ::openat(dirFd, folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

int nameUnnamed(int fd, int dirFd, const char *name)
{
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, dirFd, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int create(const Request &r, QByteArray *name, temporaries::Noted *noted)
{
    if (const int fd = createUnnamed(r.dirFd, r.folder.constData()); fd >= 0) {
        struct stat st;
        if (r.made)
            r.made(fd);
        if (::fstat(fd, &st) == 0) {
            for (int attempt = 0; attempt < 16; ++attempt) {
                *name = r.nextName();
                noteIt(r, *name, fd, st, noted);
                const int named = nameUnnamed(fd, r.dirFd, name->constData());
                if (named == 0)
                    return fd;
                if (named != EEXIST)
                    break; // made under its name below
            }
            if (noted)
                noted->forget();
        }
        ::close(fd);
    }
    int err = EEXIST;
    for (int attempt = 0; attempt < 16; ++attempt) {
        *name = r.nextName();
        const int fd = ::openat(r.dirFd, name->constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            err = errno;
            break;
        }
        if (r.made)
            r.made(fd);
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            // Left empty, as a kill here would leave it.
            err = errno;
            ::close(fd);
            break;
        }
        // Removed meanwhile by an older version's clean-up, which took
        // unlocked files for leftovers by their names: another name.
        if (st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        // A kill before the note leaves this empty 0600 file, no data.
        noteIt(r, *name, fd, st, noted);
        return fd;
    }
    name->clear();
    errno = err;
    return -1;
}

} // namespace pf::notedfile
