#pragma once
// Key strings of the application controller and the main window: start-up
// settings, the visibility of the window's rows, the saved tabs and frame,
// the quit lock's notifications and the fading warning's texts. The
// preferences' own keys are in keys.h; the panels' and the settings both
// share in panels/keys.h.
#include <QString>

namespace pf::windowkeys {

// Start-up settings (none is written back at start-up).
inline const QString PanefluxShowsCommandLine = QStringLiteral("PanefluxShowsCommandLine"); // 1 = hidden
inline const QString PanefluxShowsButtons = QStringLiteral("PanefluxShowsButtons");         // 1 = hidden
inline const QString PanefluxShowsDrivesButtons = QStringLiteral("PanefluxShowsDrivesButtons"); // 1 = shown
// The Date and Kind columns, the pinned folders and the saved tabs are
// prefs in panels/keys.h.

// The window frame.
inline const QString FrameName = QStringLiteral("PF_LOCATION");
inline const QString FrameKey = QStringLiteral("NSWindow Frame PF_LOCATION");

// Quit lock (default centre, no object).
inline const QString PanefluxPlugInDeniesQuitting = QStringLiteral("PanefluxPlugInDeniesQuitting");
inline const QString PanefluxPlugInAllowsQuitting = QStringLiteral("PanefluxPlugInAllowsQuitting");

// The main window's scratch dictionary: running operations.
inline const QString DynamicOperations = QStringLiteral("DynamicOperations");
// The frame autosave name (object name) of a running operation's window.
inline const QString DynamicOperationWindow = QStringLiteral("DynamicOperation");

// The folder of the remote-listing cache inside the private temporary folder.
inline const QString ListingCacheFolder = QStringLiteral("_Paneflux");

} // namespace pf::windowkeys
