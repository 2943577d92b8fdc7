#include "kssearchresultsfilesystem.h"

#include "base/filenames.h"
#include "panels/panelservices.h"

#include <QFile>
#include <sys/stat.h>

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
    std::vector<RowRecord> rows;
    rows.reserve(m_paths.size());
    for (const QByteArray &bytes : m_paths) {
        RowRecord r;
        r.setRawPath(bytes);
        struct stat own {};
        const bool exists = ::lstat(bytes.constData(), &own) == 0;
        if (exists)
            r.setDate(QDateTime::fromSecsSinceEpoch(own.st_mtim.tv_sec).addMSecs(own.st_mtim.tv_nsec / 1000000));
        // Only a link needs a second look, at what it points to.
        struct stat target {};
        const bool folder = exists && (S_ISDIR(own.st_mode)
                                       || (S_ISLNK(own.st_mode) && ::stat(bytes.constData(), &target) == 0
                                           && S_ISDIR(target.st_mode)));
        if (folder) {
            r.setType(QStringLiteral("ArchiveFolder"));
            r.setKind(QStringLiteral("Folder"));
        } else {
            r.setKind(QStringLiteral("File"));
            if (r.has(RowRecord::HasDate))
                r.setRealSize(quint64(own.st_size));
        }
        rows.push_back(std::move(r));
    }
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
    for (const QByteArray &p : m_paths) {
        if (fileNames::displayText(p) == text || QString::fromUtf8(p) == text)
            return p;
    }
    return text.toUtf8();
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
