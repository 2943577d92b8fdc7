#pragma once
// Installs the plug-in host into the application: the finder and the host
// object behind every interface through which the panels, the commands, the
// Extras menu, the toolbar and the preferences' plug-in list reach plug-ins.
// Called once by the application's composition, after the main window
// exists. Main thread only.
class QMenu;
class QWidget;

namespace pf {

void installPluginHost();
// Uninstalls what installPluginHost installed (tests).
void uninstallPluginHost();

} // namespace pf
