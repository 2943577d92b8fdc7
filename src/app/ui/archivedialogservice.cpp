/*
 * Hands the selected archives' byte paths either to the Compress dialog or to decompressArchives.
 * For unpacking, a callback looks up the plug-in class for a path and wraps its text-based unpack
 * function, so that the caller works with bytes and a RunStatus throughout.
 */
#include "archivedialogservice.h"

#include "filesystems/archivetools/archivers.h"
#include "filesystems/ui/kscompressdialog.h"
#include "filesystems/ui/toolwindowfeedback.h"
#include "pluginhost/archiveclasses.h"
#include "paneflux/plugininterfaces.h"
#include "panels/textpaths.h"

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
            // Three answers are possible: an empty UnpackClass when no plug-in matches the file,
            // one with just a name when the plug-in cannot unpack, and one with both name and
            // function.
            if (!c)
                return UnpackClass();
            if (!c->unpack)
                return UnpackClass(c->name);
            return UnpackClass(c->name, [unpack = c->unpack](const QByteArray &archive, const QByteArray &dest,
                                                            QString *error) {
                // The plug-in takes paths as text: texts that reach these
                // very bytes, whatever the names' encoding.
                const QString from = textPaths::forOpening(archive);
                const QString to = textPaths::forOpening(dest);
                // An empty text means no spelling reaches those bytes, so the plug-in is not
                // called at all. The error pointer may be null.
                if (from.isEmpty() || to.isEmpty()) {
                    if (error)
                        *error = QObject::tr("The archive or its folder cannot be reached by its name.");
                    return RunStatus::Failed;
                }
                // A result other than Done or Stopped counts as a failure.
                switch (unpack(from, to, error)) {
                case UnpackResult::Done: return RunStatus::Finished;
                case UnpackResult::Stopped: return RunStatus::Stopped;
                default: return RunStatus::Failed;
                }
            });
        },
        &windows);
}

} // namespace pf
