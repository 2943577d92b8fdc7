#include "kssearchresultsfilesystem.h"

#include "panels/panelservices.h"

#include <QFile>
#include <sys/stat.h>

namespace pf {

KSSearchResultsFileSystem::KSSearchResultsFileSystem(QStringList paths) : m_paths(std::move(paths)) {}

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
    rows.reserve(size_t(m_paths.size()));
    for (const QString &p : m_paths) {
        RowRecord r;
        r.setFsPath(p);
        const QByteArray bytes = QFile::encodeName(p);
        struct stat own {};
        if (::lstat(bytes.constData(), &own) == 0)
            r.setDate(QDateTime::fromSecsSinceEpoch(own.st_mtim.tv_sec).addMSecs(own.st_mtim.tv_nsec / 1000000));
        struct stat target {};
        const bool folder = ::stat(bytes.constData(), &target) == 0 && S_ISDIR(target.st_mode);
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

void KSSearchResultsFileSystem::displayInfoWindowForPath(const QString &path)
{
    if (m_infoOpener)
        m_infoOpener(path);
}

bool KSSearchResultsFileSystem::activateItemAtPath(const QString &path)
{
    if (PanelWorkspace *w = PanelServices::workspace())
        w->openPath(QFile::encodeName(path));
    return true;
}

} // namespace pf
