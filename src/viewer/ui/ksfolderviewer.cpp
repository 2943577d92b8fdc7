/*
 * Shows a folder as text, its path below an empty line, or an empty text when nothing exists at
 * the path; making the viewer succeeds in both cases.
 */
#include "ksfolderviewer.h"

#include "viewer/keys.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace pf {

std::unique_ptr<KSFolderViewer> KSFolderViewer::make(const QString &path)
{
    std::unique_ptr<KSFolderViewer> v(new KSFolderViewer);
    v->openPath(path);
    return v;
}

QString KSFolderViewer::name()
{
    return QCoreApplication::translate("Viewer", "Folder");
}

int KSFolderViewer::classNumber() const
{
    return viewerclass::Folder;
}

void KSFolderViewer::openPath(const QString &path)
{
    m_path = path;
    showText(QFileInfo::exists(path) ? QStringLiteral("\n%1").arg(path) : QString());
}

} // namespace pf
