#pragma once
// A file's contents by its exact path bytes, for tests whose names are not
// text (kept apart from pftest.h, which every test includes).
#include <QByteArray>
#include <QList>

#include <algorithm>
#include <dirent.h>

#include <fcntl.h>
#include <sys/types.h>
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

// A new file at path holding content (never over one that is there).
inline bool writeBytes(const QByteArray &path, const QByteArray &content, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

// The names in the folder at path by their bytes, sorted (QDir shows two
// names that decode alike as one); empty when it cannot be read.
inline QList<QByteArray> namesIn(const QByteArray &path)
{
    QList<QByteArray> names;
    DIR *d = ::opendir(path.constData());
    if (!d)
        return names;
    while (const dirent *e = ::readdir(d))
        if (QByteArray(e->d_name) != "." && QByteArray(e->d_name) != "..")
            names << QByteArray(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace pftest
