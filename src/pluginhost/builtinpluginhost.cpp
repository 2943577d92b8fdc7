#include "builtinpluginhost.h"

#include "archiveclasses.h"

#include <QLoggingCategory>

namespace pf {

namespace {
Q_LOGGING_CATEGORY(lcHost, "pf.pluginhost")
} // namespace

void BuiltInPluginHost::installIfNone()
{
    static BuiltInPluginHost host;
    if (!PanelServices::pluginHost())
        PanelServices::setPluginHost(&host);
}

void BuiltInPluginHost::activateFileSystem(const FileSystemRef &fs)
{
    // Mounted file systems come from the mount registry and plug-ins, which
    // install the full host; the built-in classes mount nothing.
    qCWarning(lcHost) << "no mount registry to show" << (fs ? fs->description() : QString());
}

FileSystemRef BuiltInPluginHost::openArchive(const QString &path)
{
    return openArchiveForFile(path);
}

} // namespace pf
