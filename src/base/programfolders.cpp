/*
 * Joins the executable's folder with a relative path fixed at compile time and probes the disk
 * afresh on each call, caching nothing.
 */
#include "programfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef PF_PRIVATE_DIR_FROM_BIN
#error "PF_PRIVATE_DIR_FROM_BIN names the private folder relative to the executable's"
#endif

namespace pf::programfolders {

QString installedFolder(const QString &executableFolder)
{
    // Resolved as text only: "/opt/x/bin" with "../lib/paneflux" gives "/opt/x/lib/paneflux",
    // whether or not that exists.
    return QDir::cleanPath(executableFolder + QLatin1Char('/') + QStringLiteral(PF_PRIVATE_DIR_FROM_BIN));
}

QStringList helperFolders()
{
    // Needs a live QCoreApplication.
    const QString here = QCoreApplication::applicationDirPath();
    QStringList folders{here};
    const QString installed = installedFolder(here);
    // A relative path of "." cleans to the same folder, which is then listed once.
    if (installed != here)
        folders.append(installed);
    return folders;
}

QString findHelper(const QString &name)
{
    for (const QString &dir : helperFolders()) {
        const QString path = dir + QLatin1Char('/') + name;
        // A folder of that name is passed over; a link to a file counts.
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString builtInPlugins(const QString &executableFolder)
{
    const QString beside = executableFolder + QStringLiteral("/Plug-Ins");
    if (QFileInfo(beside).isDir())
        return beside;
    // Returned unchecked, so the folder may not exist.
    return installedFolder(executableFolder) + QStringLiteral("/Plug-Ins");
}

} // namespace pf::programfolders
