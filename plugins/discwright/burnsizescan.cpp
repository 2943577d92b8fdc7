/*
 * Adds up file sizes into an atomic total that other threads can read while the scan runs.
 * Selected paths enter through RecursiveTraverse, which hands folders to scanFolder; that one
 * recurses by itself. The visited set and the total last as long as the object, so a second run
 * adds to the first.
 */
#include "burnsizescan.h"

#include "base/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pf::discwright {

void BurnSizeScan::retrieveSubPaths(const QList<QByteArray> &paths)
{
    for (const QByteArray &path : paths) {
        if (!shouldContinue())
            return;
        RecursiveTraverse(path);
    }
}

void BurnSizeScan::RecursiveTraverse(const QByteArray &path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (checkOnDirectory(path) == 0)
            scanFolder(path, st.st_dev, st.st_ino);
        return;
    }
    m_sizeToProcess.fetch_add(SizeForPath(path));
}

int BurnSizeScan::checkOnDirectory(const QByteArray &path)
{
    return ::access(path.constData(), R_OK | X_OK) == 0 ? 0 : -1;
}

quint64 BurnSizeScan::SizeForPath(const QByteArray &path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return quint64(st.st_size);
}

void BurnSizeScan::scanFolder(const QByteArray &path, dev_t dev, ino_t ino)
{
    if (!m_visited.insert({dev, ino}).second)
        return; // reached again through a link: counted once
    // The hook runs before the folder is opened, so it also hears of a folder that then fails to
    // open.
    if (m_hook)
        m_hook(path);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent *e = ::readdir(dir.get())) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        // After a stop, each folder further up meets this check at its own next entry, and so the
        // recursion unwinds.
        if (!shouldContinue())
            return;
        const QByteArray child = paths::join(path, name);
        struct stat st {};
        // Flags of 0 make fstatat follow links. fd stays valid here because the listing that owns
        // it is still open.
        if (::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            if (checkOnDirectory(child) == 0)
                scanFolder(child, st.st_dev, st.st_ino);
            continue;
        }
        // Only folders are remembered, so a file reached under two names counts twice.
        m_sizeToProcess.fetch_add(SizeForPath(child));
    }
}

} // namespace pf::discwright
