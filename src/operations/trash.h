#pragma once
// The freedesktop.org Trash: items on the home volume go to
// $XDG_DATA_HOME/Trash, items on other volumes to the volume's
// .Trash/$UID (when .Trash is a real sticky folder) or .Trash-$UID. The
// .trashinfo record is written with O_EXCL before the item is moved, so a
// name is never taken twice and an item is never moved without its record.
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pf {

// Any thread: the operations call it on their workers.
class Trash {
public:
    // Moves the item (a link as itself) into the Trash of its volume.
    // Answers the item's new path inside the Trash's "files" folder.
    static Result<QByteArray> moveToTrash(const QByteArray &path);

    // $XDG_DATA_HOME/Trash (~/.local/share/Trash when unset).
    static QByteArray homeTrashPath();

    // YES for an item on a network volume (NFS, SMB, a gvfs or sshfs mount …),
    // where no Trash is used.
    static bool isServerVolume(const QByteArray &path);
    // Tests: treat these folders (and everything below them) as network volumes.
    static void setServerVolumesForTesting(const QStringList &roots);

    // The mount point that holds the path (read from /proc/self/mountinfo),
    // and its file-system type.
    static QByteArray mountPointOf(const QByteArray &path, QByteArray *fsType = nullptr);
};

} // namespace pf
