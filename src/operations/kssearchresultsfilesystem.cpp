#include "kssearchresultsfilesystem.h"

#include "base/filenames.h"
#include "base/slices.h"
#include "panels/panelservices.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

KSSearchResultsFileSystem::KSSearchResultsFileSystem(std::vector<QByteArray> paths) : m_paths(std::move(paths)) {}

QString KSSearchResultsFileSystem::identifier() const
{
    std::lock_guard lock(m_mutex);
    return m_ident;
}

void KSSearchResultsFileSystem::setIdentifier(const QString &identifier)
{
    std::lock_guard lock(m_mutex);
    m_ident = identifier;
}

std::optional<std::vector<RowRecord>> KSSearchResultsFileSystem::directoryContentsAtPath(const QString &)
{
    // The same flat list for every folder, read afresh each time; an item
    // gone since the search stays listed as a file without date or size.
    // Results come folder by folder: each is looked at from its folder's
    // handle (no walk down the whole path per result), and its rows share
    // the folder's bytes. A long list is read in slices side by side.
    std::vector<RowRecord> rows(m_paths.size());
    inSlices(m_paths.size(), 8192, 8, [&](size_t from, size_t to) {
        QByteArray folder; // with its trailing "/"
        int dirFd = -1;
        for (size_t i = from; i < to; ++i) {
            const QByteArray &bytes = m_paths[i];
            RowRecord &r = rows[i];
            const qsizetype slash = bytes.lastIndexOf('/');
            if (slash < 0 || slash + 1 == bytes.size()) {
                r.setRawPath(bytes);
            } else {
                const QByteArrayView folderPart(bytes.constData(), slash + 1);
                if (folder != folderPart) {
                    folder = folderPart.toByteArray();
                    if (dirFd >= 0)
                        ::close(dirFd);
                    dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                }
                r.setRawPath(folder, bytes.sliced(slash + 1));
            }
            const char *leaf = r.leaf.isEmpty() || dirFd < 0 ? nullptr : r.leaf.constData();
            struct stat own {};
            const bool exists = (leaf ? ::fstatat(dirFd, leaf, &own, AT_SYMLINK_NOFOLLOW)
                                      : ::lstat(bytes.constData(), &own)) == 0;
            if (exists)
                r.setDate(QDateTime::fromMSecsSinceEpoch(qint64(own.st_mtim.tv_sec) * 1000 + own.st_mtim.tv_nsec / 1000000,
                                                         Qt::UTC));
            // Only a link needs a second look, at what it points to.
            struct stat target {};
            const bool folderItem = exists && (S_ISDIR(own.st_mode)
                                               || (S_ISLNK(own.st_mode)
                                                   && (leaf ? ::fstatat(dirFd, leaf, &target, 0)
                                                            : ::stat(bytes.constData(), &target)) == 0
                                                   && S_ISDIR(target.st_mode)));
            if (folderItem) {
                r.setType(keys::TypeArchiveFolder);
                r.setKind(QStringLiteral("Folder"));
            } else {
                r.setKind(QStringLiteral("File"));
                if (r.has(RowRecord::HasDate))
                    r.setRealSize(quint64(own.st_size));
            }
        }
        if (dirFd >= 0)
            ::close(dirFd);
    });
    return rows;
}

std::optional<RowRecord> KSSearchResultsFileSystem::getAttributesForItemAtPath(const QString &path)
{
    RowRecord r;
    r.setFsPath(path);
    return r;
}

QByteArray KSSearchResultsFileSystem::pathBytes(const QString &text) const
{
    // A panel names a row by its path text (fsPath), which gives back its
    // bytes exactly; a text as shown is matched as shown. A lossy decoding
    // is never matched: a Latin-1 name and a UTF-8 one would share it.
    const QByteArray exact = fileNames::bytesOfEditableText(text);
    if (std::find(m_paths.begin(), m_paths.end(), exact) != m_paths.end())
        return exact;
    for (const QByteArray &p : m_paths)
        if (fileNames::displayText(p) == text)
            return p;
    return exact;
}

void KSSearchResultsFileSystem::displayInfoWindowForPath(const QString &path)
{
    if (m_infoOpener)
        m_infoOpener(pathBytes(path));
}

bool KSSearchResultsFileSystem::activateItemAtPath(const QString &path)
{
    if (PanelWorkspace *w = PanelServices::workspace())
        w->openPath(pathBytes(path));
    return true;
}

} // namespace pf
