#pragma once
// A file's contents by its exact path bytes, for tests whose names are not
// text (kept apart from pftest.h, which every test includes).
#include <QByteArray>

#include <fcntl.h>
#include <unistd.h>

namespace pftest {

// The whole file, or "<missing>" when it cannot be opened.
inline QByteArray readBytes(const QByteArray &path)
{
    QByteArray out;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, n);
    ::close(fd);
    return out;
}

} // namespace pftest
