#pragma once
// The freedesktop.org Trash: items on the home volume go to
// $XDG_DATA_HOME/Trash, items on other volumes to the volume's
// .Trash/$UID (when .Trash is a real sticky folder) or .Trash-$UID. The
// .trashinfo record is written with O_EXCL before the item is moved, so a
// name is never taken twice and an item is never moved without its record.
// The record is noted (base/temporaries.h) until the item has moved: a
// record the program died before moving the item for is removed by the
// next start.
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace pf::temporaries {
struct Note;
}

namespace pf {

// Any thread: the operations call it on their workers.
class Trash {
public:
    // Moves the item (a link as itself) into the Trash of its volume.
    // Answers the item's new path inside the Trash's "files" folder.
    // noTrash (when given) is set when the failure is that no Trash can be
    // made on the item's volume (its top folder is not writable, is
    // read-only …): the error's code says why.
    static Result<QByteArray> moveToTrash(const QByteArray &path, bool *noTrash = nullptr);

    // $XDG_DATA_HOME/Trash (~/.local/share/Trash when unset).
    static QByteArray homeTrashPath();

    // YES for an item on a network volume (NFS, SMB, a gvfs or sshfs mount …),
    // where no Trash is used.
    static bool isServerVolume(const QByteArray &path);
    // Tests: treat these folders (and everything below them) as network volumes.
    static void setServerVolumesForTesting(const QStringList &roots);

    // The clean-up of a record noted by an instance that died: removed when
    // it is still the record this program wrote (a regular file of ours,
    // one link), no item took its name in the Trash's "files" folder and
    // its Path still holds the item (or it is empty: nothing was written).
    static void clearRecord(const temporaries::Note &n);
    // Installs clearRecord for the next start (the application's composition).
    static void installCleaner();
    // Tests: called with "created" once an item's record exists (nothing
    // written into it yet) and with "recorded" once it is written, before
    // the item moves.
    static void setRecordedHookForTesting(std::function<void(const char *)> hook);

    // The mount point that holds the path (read from /proc/self/mountinfo),
    // and its file-system type.
    static QByteArray mountPointOf(const QByteArray &path, QByteArray *fsType = nullptr);
};

} // namespace pf
