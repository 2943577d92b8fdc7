#pragma once
// Posts the workspace's mount and unmount notices (on the workspace
// centre) when the desktop mounts or unmounts a volume, so drive lists and
// panels can follow. Watches through GIO's volume monitor; started once on
// the main thread by the first panel (the monitor itself is made on a
// worker, so the first window does not wait for it). userInfo
// "NSDevicePath" holds the mount point.
#include <QString>

namespace pf {

namespace VolumeWatcher {
inline const QString DidMount = QStringLiteral("NSWorkspaceDidMountNotification");
inline const QString DidUnmount = QStringLiteral("NSWorkspaceDidUnmountNotification");
inline const QString DevicePath = QStringLiteral("NSDevicePath");

void start();
} // namespace VolumeWatcher

} // namespace pf
