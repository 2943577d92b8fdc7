#pragma once
// The main window's side of server connections: quick connect (the shared
// connect dialog as a sheet on the main window), the saved sites window,
// the servers menu's sites, and the connect that runs the mount registry's
// connect thread. install() puts the mount registry and the servers'
// windows (strip, item info window, wait sheet of connecting) in place; the
// composition calls it. Main thread only.
#include "filesystems/mount/connection.h"

#include <QVariantMap>

class QWidget;

namespace pf::ServerWindows {

void install();

// "FTP Connect" (quickFTPConnect:).
void quickFTPConnect(QWidget *mainWindow);
// "FTP Sites" (openServersWindow:).
void openServersWindow();
// A saved site chosen in the servers menu.
void connectSite(const QVariantMap &site);
// Starts the connect thread and returns at once (performConnectToFTPServer:).
void performConnectToFTPServer(const ConnectionParams &params);

} // namespace pf::ServerWindows
