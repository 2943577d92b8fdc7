#include "archivedialogservice.h"

#include "filesystems/archivetools/archivers.h"
#include "filesystems/ui/kscompressdialog.h"
#include "filesystems/ui/toolwindowfeedback.h"
#include "pluginhost/archiveclasses.h"

#include <QFile>

namespace pf {

void ArchiveDialogService::compress(const QList<QByteArray> &paths)
{
    KSCompressDialog::sharedInstanceForRawPaths(paths);
}

void ArchiveDialogService::decompress(const QList<QByteArray> &paths)
{
    const std::vector<QByteArray> bytes(paths.begin(), paths.end());
    ToolWindowFeedback windows(QObject::tr("Decompression error"));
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
