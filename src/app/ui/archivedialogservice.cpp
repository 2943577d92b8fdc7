#include "archivedialogservice.h"

#include "filesystems/archivetools/archivers.h"
#include "filesystems/ui/kscompressdialog.h"
#include "filesystems/ui/toolwindowfeedback.h"
#include "pluginhost/archiveclasses.h"

#include <QFile>

namespace pf {

void ArchiveDialogService::compress(const QStringList &paths)
{
    KSCompressDialog::sharedInstanceForPaths(paths);
}

void ArchiveDialogService::decompress(const QStringList &paths)
{
    std::vector<QByteArray> bytes;
    for (const QString &p : paths)
        bytes.push_back(QFile::encodeName(p));
    ToolWindowFeedback windows;
    decompressArchives(
        bytes,
        [](const QByteArray &path) {
            const ArchiveClass *c = findArchivePluginForFile(QFile::decodeName(path));
            if (!c)
                return UnpackClass();
            if (!c->unpack)
                return UnpackClass(c->name);
            return UnpackClass(c->name, [unpack = c->unpack](const QByteArray &archive, const QByteArray &dest,
                                                            QString *error) {
                return unpack(QFile::decodeName(archive), QFile::decodeName(dest), error);
            });
        },
        &windows);
}

} // namespace pf
