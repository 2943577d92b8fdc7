#pragma once
// The commands a file panel answers itself: new file and new folder (named
// freely, then renamed at once), compare directories with the other side,
// going to a typed folder, the server toolbar item, and the tab commands.
// Main thread only.
#include <QString>

class QObject;

namespace pf {

class KSGTab;
class KSGTabView;
class MyTableView;

namespace PanelCommandsUi {

// The system beep (through the main window when there is one).
void beep();

// Creates the item and starts renaming it as soon as the panel shows it.
// Answers 0, or -1 when nothing was created (beeps in a mounted file system).
int makeNewFile(MyTableView &panel);
int makeNewFolder(MyTableView &panel);

// Selects, in both panels, the entries with no equal in the other panel.
void compareDirectories(MyTableView &panel, MyTableView &other);

// Shows the folder typed (relative to the panel's folder unless it starts
// with "/" or "~"). False, with nothing shown, when it cannot be found.
bool displayFolder(MyTableView &panel, const QString &text);

// A server toolbar item ("share::/path"): mounts the share when needed
// and shows the folder. mountPointOf answers a share's mount point, empty
// when it is not mounted.
void handleServerItem(MyTableView &panel, const QString &identifier);

// The side's tab bar of a panel (nothing outside a side).
KSGTabView *tabView(const MyTableView &panel);
// Close Tab: the current tab, or the window when it is the last one.
void closeTab(MyTableView &panel);
// A new tab on this panel's location (mode 0 its folder, mode 4 its place
// in the file system, otherwise the drives list); answers the new tab.
KSGTab *makeNewTab(MyTableView &panel);
// The same, made current and focused.
KSGTab *makeNewEmptyTab(MyTableView &panel);

} // namespace PanelCommandsUi

} // namespace pf
