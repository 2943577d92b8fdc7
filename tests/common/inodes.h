#pragma once
// Test helper: a new file that takes a freed inode number, to show that
// an item is never taken for another one by its number alone.
#include <QByteArray>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pftest {

// Writes a new file at path that the file system gives the inode number
// ino (freed just before). A new file takes the lowest free number of its
// folder's group, which may lie below ino while other programs work on the
// same disk: files are made beside it until one gets the number. False
// when none did (a file system that does not give numbers again).
inline bool writeWithInode(const QByteArray &path, ino_t ino, const QByteArray &body)
{
    const QByteArray folder = path.left(path.lastIndexOf('/'));
    QList<QByteArray> fillers;
    bool got = false;
    for (int i = 0; i < 4000 && !got; ++i) {
        const QByteArray f = folder + "/.fill-" + QByteArray::number(i);
        const int fd = ::open(f.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            break;
        struct stat st {};
        got = ::fstat(fd, &st) == 0 && st.st_ino == ino;
        if (got)
            got = ::write(fd, body.constData(), size_t(body.size())) == body.size();
        ::close(fd);
        if (got)
            got = ::rename(f.constData(), path.constData()) == 0;
        else
            fillers << f;
    }
    for (const QByteArray &f : std::as_const(fillers))
        ::unlink(f.constData());
    return got;
}

} // namespace pftest
