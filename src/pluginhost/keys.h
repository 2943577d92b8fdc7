#pragma once
// The plug-in registry's user-defaults keys, record keys and notifications.
#include <QString>

namespace pf::pluginkeys {

// User defaults.
inline const QString PanefluxPlugIns = QStringLiteral("PanefluxPlugIns");               // file name -> identifier
inline const QString PanefluxGeneralPlugIns = QStringLiteral("PanefluxGeneralPlugIns"); // general records
inline const QString PanefluxPackerPlugIns = QStringLiteral("PanefluxPackerPlugIns");   // archive records
inline const QString PanefluxViewerPlugIns = QStringLiteral("PanefluxViewerPlugIns");   // viewer records
inline const QString PanefluxSendToPlugIns = QStringLiteral("PanefluxSendToPlugIns");   // send-to entries
inline const QString PanefluxLegacyPlugIns = QStringLiteral("PanefluxLegacyPlugIns");   // file names
inline const QString ExecutablePath = QStringLiteral("ExecutablePath");

// Record keys.
inline const QString ShouldAutoStart = QStringLiteral("ShouldAutoStart");
inline const QString UniqueIdentifier = QStringLiteral("UniqueIdentifier");
inline const QString ToolBarIconName = QStringLiteral("ToolBarIconName");
inline const QString ShouldAppearInToolbar = QStringLiteral("ShouldAppearInToolbar");
inline const QString AllowsManyInstances = QStringLiteral("AllowsManyInstances");
inline const QString ShouldAppearInExtrasMenu = QStringLiteral("ShouldAppearInExtrasMenu");
inline const QString Name = QStringLiteral("Name");
inline const QString BundlePath = QStringLiteral("BundlePath");
inline const QString Title = QStringLiteral("Title"); // only while a send-to entry is made
inline const QString Formats = QStringLiteral("Formats");
inline const QString SupportsFileSystem = QStringLiteral("SupportsFileSystem");
// Send-to entries and items.
inline const QString Identifier = QStringLiteral("Identifier");
inline const QString ParamString = QStringLiteral("ParamString");
inline const QString ParamObj = QStringLiteral("ParamObj");
inline const QString Items = QStringLiteral("Items");

// Notifications on the default centre; object: the plug-in's identifier.
inline const QString PanefluxAddToolbaritem = QStringLiteral("PanefluxAddToolbaritem");
inline const QString PanefluxForceAddToolbaritem = QStringLiteral("PanefluxForceAddToolbaritem");
inline const QString PanefluxRemoveToolbaritem = QStringLiteral("PanefluxRemoveToolbaritem");

} // namespace pf::pluginkeys
