#pragma once
// The one place that knows which folders are volume roots. Every rule that
// elsewhere reads "is under /Volumes" asks here instead: "/" plus every
// mount the desktop shows to the user (GIO's should-display rule:
// /media/$USER/*, /run/media/$USER/*, /mnt/* …).
//
// Mount points are paths: they travel as the mount table's exact bytes. Only
// volumeDisplayName makes text, and only for showing.
#include <QByteArray>
#include <QList>
#include <QString>

// Any thread (GIO's mount table reads are thread-safe; the test override is
// guarded).
namespace pf::Places {

// "/" first, then the user-visible mount points in mount-table order.
QList<QByteArray> mountedLocalVolumePaths();
// True for a user-visible mount point other than "/".
bool isVolumeRoot(const QByteArray &path);
// The volume root (from mountedLocalVolumePaths) that holds path; "/" when
// no other contains it.
QByteArray volumeRootOf(const QByteArray &path);
// Name shown for a volume root: the mount's display name, the host name for "/".
QString volumeDisplayName(const QByteArray &root);

// The desktop's mounts that the Unix mount table does not show as volumes
// (servers mounted through GIO, reached through their local FUSE path),
// as (local root path, display name). Fed on the main thread by the
// volume watcher, which alone may use GIO's volume monitor; listed after
// the Unix mounts.
struct DesktopMount {
    QByteArray path;
    QString name;
};
void setDesktopMounts(const QList<DesktopMount> &mounts);

// Tests may replace the mount list (nothing = use the system's).
void setMountListOverrideForTesting(const QList<QByteArray> *mounts);

} // namespace pf::Places
