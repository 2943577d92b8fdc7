#pragma once
// Posts the workspace's mount and unmount notices (on the workspace
// centre) when the desktop mounts or unmounts a volume, so drive lists and
// panels can follow. Watches through GIO's volume monitor, from the main
// thread. userInfo "NSDevicePath" holds the mount point as its bytes.
#include <QString>

namespace pf {

namespace VolumeWatcher {
inline const QString DidMount = QStringLiteral("NSWorkspaceDidMountNotification");
inline const QString DidUnmount = QStringLiteral("NSWorkspaceDidUnmountNotification");
inline const QString DevicePath = QStringLiteral("NSDevicePath");

// Watches from now on (waits for the monitor).
void start();
// Watches once the monitor, made on a worker, is there: the first panel
// does not wait for it. Mounts made meanwhile are posted as one notice
// with an empty path.
void startSoon();
// Main thread. Holds startSoon() back until releaseStart(): the monitor's
// thread, its modules and its calls on the session bus are not needed to
// show a first window, and they would share the processors with it.
void holdStart();
void releaseStart();
} // namespace VolumeWatcher

} // namespace pf
