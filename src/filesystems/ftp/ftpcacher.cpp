/*
 * Keeps listings as files in a folder claimed by the object and reads them back whole or in blocks
 * of lines. m_files maps a normalised folder key to a file name, and keptFile turns that into a
 * path for the readers. An empty m_tempFolder or a set m_destroyed makes storing do nothing and
 * reading find nothing, so callers need no separate check that the cache works. m_mutex guards the
 * map and the file replacement, while the reading itself runs outside it on an open descriptor.
 */
#include "ftpcacher.h"

#include "base/filenames.h"
#include "base/privatedir.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcFtpHost)

namespace pf::ftp {

namespace {

// Tries the name as a file first, so a link is itself unlinked. Only EISDIR or EPERM, the answers
// for a folder, lead on to the walk below.
void removeAt(int parentFd, const char *name, int depth)
{
    if (unlinkat(parentFd, name, 0) == 0 || errno == ENOENT)
        return;
    if (errno != EISDIR && errno != EPERM)
        return;
    // Each level holds a descriptor open, so the descent is bounded. A folder below the limit
    // stays, and so do its parents, as they are not empty.
    if (depth > 32)
        return;
    // O_NOFOLLOW makes the open fail if the name has become a link since the unlinkat above.
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // On success the stream owns fd and closedir closes it; only the failure branch closes it by
    // hand.
    if (DIR *dir = fdopendir(fd)) {
        while (dirent *ent = readdir(dir)) {
            if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0)
                continue;
            removeAt(dirfd(dir), ent->d_name, depth + 1);
        }
        closedir(dir);
    } else {
        ::close(fd);
    }
    unlinkat(parentFd, name, AT_REMOVEDIR);
}

// Makes one path component of the host, so the folder stays directly below the root: "a/b" becomes
// "a_b" and ".." becomes "_..".
QString safeHostName(const QString &host)
{
    QString s = host;
    for (QChar &c : s)
        if (c == QLatin1Char('/') || c.unicode() < 32)
            c = QLatin1Char('_');
    if (s.isEmpty() || s.startsWith(QLatin1Char('.')))
        s.prepend(QLatin1Char('_'));
    return s.left(200);
}

} // namespace

void removeTreeNoFollow(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    removeAt(AT_FDCWD, p.constData(), 0);
}

QString FTPCacher::cacheRoot()
{
    auto dir = privateTempDir();
    if (!dir)
        return QString();
    return *dir + QStringLiteral("/_Paneflux");
}

// The root holds the folders of all sessions, so this must run before any FTPCacher that is still
// to be used is made.
void FTPCacher::removeAllCaches()
{
    const QString root = cacheRoot();
    if (!root.isEmpty())
        removeTreeNoFollow(root);
}

// Each early return leaves m_tempFolder empty, which the other methods take as "cache nothing".
FTPCacher::FTPCacher(const QString &host)
{
    const QString root = cacheRoot();
    if (root.isEmpty())
        return;
    const QByteArray r = QFile::encodeName(root);
    if (mkdir(r.constData(), 0700) != 0 && errno != EEXIST)
        return;
    // EEXIST says only that the name is taken; lstat makes sure it is a real folder of this user
    // and not a link.
    struct stat st {};
    if (lstat(r.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return;
    QString name = safeHostName(host);
    for (int i = 0; i < 1000; ++i) {
        const QString candidate = root + QLatin1Char('/') + name;
        // mkdir both tests and claims the name in one step, so two sessions for one host cannot
        // share a folder: the second gets "host+".
        if (mkdir(QFile::encodeName(candidate).constData(), 0700) == 0) {
            m_tempFolder = candidate;
            return;
        }
        // Another name would not help against other errors, such as a full disk.
        if (errno != EEXIST)
            return;
        name += QLatin1Char('+');
    }
}

// Works on the text alone: "/a/./b//../c/" becomes "/a/c" and "a/.." becomes ".". An empty folder
// stays empty, distinct from ".".
QString FTPCacher::key(const QString &folder)
{
    if (folder.isEmpty())
        return folder;
    const bool absolute = folder.startsWith(QLatin1Char('/'));
    QStringList out;
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // A ".." with nothing left to cancel is dropped in an absolute path ("/../a" is "/a")
            // but kept in a relative one ("../a").
            if (!out.isEmpty() && out.last() != QLatin1String(".."))
                out.removeLast();
            else if (!absolute)
                out.append(part);
            continue;
        }
        out.append(part);
    }
    const QString joined = out.join(QLatin1Char('/'));
    return absolute ? QLatin1Char('/') + joined : (joined.isEmpty() ? QStringLiteral(".") : joined);
}

std::optional<QByteArray> FTPCacher::keptFile(const QString &folder) const
{
    if (m_tempFolder.isEmpty() || m_destroyed)
        return std::nullopt;
    const auto it = m_files.constFind(key(folder));
    if (it == m_files.constEnd())
        return std::nullopt;
    return QFile::encodeName(m_tempFolder + QLatin1Char('/') + it.value());
}

// The map alone is not enough, since the file may have been removed from outside.
bool FTPCacher::isCachedPath(const QString &folder) const
{
    QMutexLocker lock(&m_mutex);
    const auto p = keptFile(folder);
    struct stat st {};
    return p && lstat(p->constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void FTPCacher::cachePath(const QString &folder, const QString &contents)
{
    // The listing's own bytes (names that are not UTF-8 kept as they came).
    cachePath(folder, fileNames::bytesOfEditableText(contents));
}

void FTPCacher::cachePath(const QString &folder, const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    if (m_tempFolder.isEmpty() || m_destroyed)
        return;
    const QString k = key(folder);
    auto it = m_files.find(k);
    // A known key keeps its file name, so a new listing replaces the old. The counter does not go
    // back when an entry is removed.
    if (it == m_files.end())
        it = m_files.insert(k, QStringLiteral("FTP%1.tmp").arg(m_next++));
    const QString target = m_tempFolder + QLatin1Char('/') + it.value();
    const QString temp = target + QStringLiteral(".new");
    const QByteArray t = QFile::encodeName(temp);
    // A leftover from an interrupted write would make the O_EXCL open fail.
    unlink(t.constData());
    const int fd = ::open(t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_files.erase(it);
        return;
    }
    qsizetype done = 0;
    bool ok = true;
    // write may take only part of the bytes, hence the loop. An empty listing skips it and is
    // still kept, as an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += n;
    }
    ::close(fd);
    // On failure the previous listing goes too, so the folder counts as not cached instead of
    // showing old content.
    if (!ok || ::rename(t.constData(), QFile::encodeName(target).constData()) != 0) {
        unlink(t.constData());
        unlink(QFile::encodeName(target).constData());
        m_files.erase(m_files.find(k));
    }
}

std::optional<QString> FTPCacher::getCacheForPath(const QString &folder) const
{
    if (auto bytes = getCacheBytesForPath(folder))
        return fileNames::editableText(*bytes);
    return std::nullopt;
}

std::optional<QByteArray> FTPCacher::getCacheBytesForPath(const QString &folder) const
{
    QByteArray bytes;
    const bool read = forEachBlock(folder, 1 << 20, [&](const QByteArray &block) {
        bytes += block;
        return true;
    });
    // A read error discards the blocks already gathered, so a partial listing is not returned as
    // whole.
    if (!read)
        return std::nullopt;
    return bytes;
}

// The lock covers only the lookup and the open, so fn runs without it and may call the cacher
// itself.
bool FTPCacher::forEachBlock(const QString &folder, qsizetype blockSize,
                             const std::function<bool(const QByteArray &block)> &fn) const
{
    int fd = -1;
    {
        QMutexLocker lock(&m_mutex);
        const auto p = keptFile(folder);
        if (!p)
            return false;
        fd = ::open(p->constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
    }
    // A replacement renamed over the file meanwhile leaves this one whole.
    QByteArray block;
    QByteArray rest; // a line begun in the last read
    bool ok = true;
    for (;;) {
        // Starts with the unfinished line of the last read. With blockSize 4, "ab\ncd\ne" reaches
        // fn as "ab\n", "cd\n" and, at the end of the file, "e".
        block = std::move(rest);
        rest = QByteArray();
        const qsizetype had = block.size();
        block.resize(had + blockSize);
        ssize_t n;
        do
            n = ::read(fd, block.data() + had, size_t(blockSize));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            ok = false;
            break;
        }
        block.truncate(had + n);
        if (n == 0) {
            if (!block.isEmpty())
                fn(block);
            break;
        }
        qsizetype cut = block.size();
        while (cut > 0 && block[cut - 1] != '\n' && block[cut - 1] != '\r')
            --cut;
        if (cut == 0) {
            rest = std::move(block); // one line longer than a block: read on
            continue;
        }
        rest = block.mid(cut);
        block.truncate(cut);
        if (!fn(block))
            break;
    }
    ::close(fd);
    return ok;
}

// A reader that already has the file open in forEachBlock can still finish it after the unlink.
void FTPCacher::destroyForPath(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_files.find(key(folder));
    if (it == m_files.end())
        return;
    if (!m_tempFolder.isEmpty())
        unlink(QFile::encodeName(m_tempFolder + QLatin1Char('/') + it.value()).constData());
    m_files.erase(it);
}

// Final for this object: later calls store and find nothing. The destructor does not do this, so
// without it the files stay until removeAllCaches.
void FTPCacher::destroy()
{
    QMutexLocker lock(&m_mutex);
    if (!m_tempFolder.isEmpty())
        removeTreeNoFollow(m_tempFolder);
    m_files.clear();
    m_destroyed = true;
}

} // namespace pf::ftp
