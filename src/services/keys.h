#pragma once
// Key strings of the main window and application control: the preferences'
// user-defaults keys, the shortcut table, notification names and the record
// keys of the plug-in list. The panels' own notifications that the
// preferences post ("PanefluxDateFormatChanged" and the others) live in
// panels/keys.h.
#include <QString>

namespace pf::appkeys {

// Preferences, in the order the preferences window stores them on close.
// Those the panels or the operations read too are prefs in panels/keys.h and
// operations/keys.h.
inline const QString PanefluxEditorType = QStringLiteral("PanefluxEditorType");
inline const QString PanefluxViewerMode = QStringLiteral("PanefluxViewerMode");
inline const QString PanefluxShowsLogOnLogin = QStringLiteral("PanefluxShowsLogOnLogin");
inline const QString PanefluxEditorPath = QStringLiteral("PanefluxEditorPath");
inline const QString PanefluxDefaultAnonymousEmail = QStringLiteral("PanefluxDefaultAnonymousEmail");
inline const QString PanefluxBackgroundDownload = QStringLiteral("PanefluxBackgroundDownload");
inline const QString PanefluxUsesSmoothBacking = QStringLiteral("PanefluxUsesSmoothBacking");
inline const QString PanefluxOpenFTP = QStringLiteral("PanefluxOpenFTP");
// Stored as they change.
inline const QString PanefluxDateFormat = QStringLiteral("PanefluxDateFormat");
inline const QString ViewerClasses = QStringLiteral("ViewerClasses");
inline const QString PanefluxTableColor = QStringLiteral("PanefluxTableColor");

// The shortcut table: {"MainMenu": menu dictionary}.
inline const QString MainMenuKeys = QStringLiteral("MainMenuKeys");
inline const QString MainMenuTitle = QStringLiteral("MainMenu");

// The search and command fields' chosen mode (position in the field's menu).
inline const QString CommandLineControllerIndex = QStringLiteral("CommandLineControllerIndex");

// Notifications (default centre).
inline const QString UpdateExtrasMenu = QStringLiteral("UpdateExtrasMenu");
inline const QString PF_getPlugInStatus = QStringLiteral("PF_getPlugInStatus");

// Plug-in list records.
inline const QString PINPath = QStringLiteral("PINPath");
inline const QString PINName = QStringLiteral("PINName");
inline const QString BoolStatus = QStringLiteral("BoolStatus");
inline const QString PINStatus = QStringLiteral("PINStatus");

// The shell start file the command line writes in the home folder.
inline const QString ShellStartFileName = QStringLiteral(".panefluxbash");

} // namespace pf::appkeys
