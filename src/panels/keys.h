#pragma once
// Key strings of the file panels: row record keys (also the table column
// identifiers), notification names and user-defaults keys; the settings that
// the panels and the layers above them share (pf::prefs).
#include "base/pref.h"

#include <QString>

namespace pf::keys {

// Row record keys.
inline const QString Fpath = QStringLiteral("Fpath");
inline const QString Fname = QStringLiteral("Fname");
inline const QString Fdisplayname = QStringLiteral("Fdisplayname");
inline const QString Fsize = QStringLiteral("Fsize");
inline const QString Frealsize = QStringLiteral("Frealsize");
inline const QString Fdate = QStringLiteral("Fdate");
inline const QString Fdisplaydate = QStringLiteral("Fdisplaydate");
inline const QString Ftype = QStringLiteral("Ftype");
inline const QString Fkind = QStringLiteral("Fkind");
inline const QString Flink = QStringLiteral("Flink");
inline const QString Icon = QStringLiteral("i");
inline const QString Image = QStringLiteral("im");
inline const QString Preview = QStringLiteral("pr");
inline const QString ColorKey = QStringLiteral("ColorKey");
inline const QString AcceptDrop = QStringLiteral("AcceptDrop");
inline const QString CanEject = QStringLiteral("CanEject");
inline const QString FS = QStringLiteral("FS");
inline const QString Selector = QStringLiteral("Selector");
inline const QString LastDrive = QStringLiteral("LastDrive");

// Texts of the size column that are not sizes.
inline const QString SizeFolder = QStringLiteral("--");
inline const QString SizePackage = QStringLiteral("app");
inline const QString SizeLink = QStringLiteral("lnk");
// Kind of a link row; kind of rows a file system lists without one.
inline const QString KindAlias = QStringLiteral("Alias");
inline const QString KindUnknown = QStringLiteral("--");
// The name of the level-up row.
inline const QString LevelUpName = QStringLiteral("..");
// The selector of a volume root's level-up row.
inline const QString SelectorShowDrives = QStringLiteral("showDrives");
// The image of the level-up row inside a mounted file system.
inline const QString ImageBackArrow = QStringLiteral("barrow.png");

// "Ftype" values.
inline const QString TypeDirectory = QStringLiteral("NSFileTypeDirectory");
inline const QString TypeRegular = QStringLiteral("NSFileTypeRegular");
inline const QString TypeSymbolicLink = QStringLiteral("NSFileTypeSymbolicLink");
inline const QString TypeArchiveFolder = QStringLiteral("ArchiveFolder");
inline const QString TypeArchiveFile = QStringLiteral("ArchiveFile");
inline const QString TypeFileSystem = QStringLiteral("FileSystem");

// Notifications (default centre unless noted).
inline const QString PanefluxUpdatedLocation = QStringLiteral("PanefluxUpdatedLocation");
inline const QString PanefluxUpdatedLocationOnFileSystem = QStringLiteral("PanefluxUpdatedLocationOnFileSystem");
inline const QString PanefluxReloadItem = QStringLiteral("PanefluxReloadItem");
inline const QString PanefluxUpdatePath = QStringLiteral("PanefluxUpdatePath");
inline const QString PanefluxUnmountFTP = QStringLiteral("PanefluxUnmountFTP");
inline const QString PanefluxNeedsReloadTables = QStringLiteral("PanefluxNeedsReloadTables");
inline const QString PanefluxChangesCurrentLocation = QStringLiteral("PanefluxChangesCurrentLocation");
inline const QString PanefluxShowsDate = QStringLiteral("PanefluxShowsDate");
inline const QString PanefluxShowsKind = QStringLiteral("PanefluxShowsKind");
inline const QString PanefluxVisualisationChanged = QStringLiteral("PanefluxVisualisationChanged");
inline const QString PanefluxDateFormatChanged = QStringLiteral("PanefluxDateFormatChanged");
inline const QString PanefluxStrippedChanged = QStringLiteral("PanefluxStrippedChanged");
inline const QString PanefluxTableColorChanged = QStringLiteral("PanefluxTableColorChanged");
inline const QString PanefluxSortingModeChanged = QStringLiteral("PanefluxSortingModeChanged");
inline const QString PanefluxFontSizeChanged = QStringLiteral("PanefluxFontSizeChanged");
inline const QString PanefluxIconSizeChanged = QStringLiteral("PanefluxIconSizeChanged");
inline const QString PanefluxAddToolbaritem = QStringLiteral("PanefluxAddToolbaritem");

// Drag data types (MIME types of the drag; the names of the other
// platform's pasteboard types are kept as the format names).
inline const QString NSToolbarIndividualItemDragType = QStringLiteral("application/x-paneflux-toolbar-item-drag");
inline const QString NSToolbarItemIdentifierPboardType = QStringLiteral("application/x-paneflux-toolbar-item-identifier");
// Promised files: rows of a mounted file system; the drop side pulls them
// through the file system.
inline const QString PromisedFilesType = QStringLiteral("application/x-paneflux-promised-files");

// User defaults.
inline const QString PanefluxSortingMode = QStringLiteral("PanefluxSortingMode");
inline const QString PanefluxVisualisationMode = QStringLiteral("PanefluxVisualisationMode");
inline const QString NSThousandsSeparator = QStringLiteral("NSThousandsSeparator");

} // namespace pf::keys

// Settings read by the panels and written by the main window or the
// preferences: each defined here once, with its default and its notification.
namespace pf::prefs {

// 1: marking rows (the panel's own selection) instead of the native one.
// Its change is told with the date format's notification.
inline const Pref<bool> SelectionType{QStringLiteral("PanefluxSelectionType"), false, keys::PanefluxDateFormatChanged};
// Folders opened from a locked tab open in a new tab.
inline const Pref<bool> ChangeLocked{QStringLiteral("PanefluxChangeLocked"), false};
// Tabs are saved at quit and restored at start-up (only the first one when NO).
inline const Pref<bool> SaveTabs{QStringLiteral("PanefluxSaveTabs"), true};
// Striped rows.
inline const Pref<bool> Stripped{QStringLiteral("PanefluxStripped"), true, keys::PanefluxStrippedChanged};
// The Date and Kind columns; the key is its own notification name.
inline const Pref<bool> ShowsDate{keys::PanefluxShowsDate, true, keys::PanefluxShowsDate};
inline const Pref<bool> ShowsKind{keys::PanefluxShowsKind, true, keys::PanefluxShowsKind};
// Operations ask before they start.
inline const Pref<bool> ShouldPromptOperations{QStringLiteral("PanefluxShouldPromptOperations"), true};
// A newly mounted volume opens in a new tab. The preferences write NO
// when they load and find it missing.
inline const Pref<bool> OpenVolumes{QStringLiteral("PanefluxOpenVolumes"), true};
// The list's icon size (points).
inline const Pref<qint64> PanelIconSize{QStringLiteral("PanelIconSize"), 25, keys::PanefluxIconSizeChanged};
// Panel colours as colour strings; missing: each reader's own colour.
inline const Pref<QString> BackgroundColor{QStringLiteral("BackgroundColor"), QString(), keys::PanefluxTableColorChanged};
inline const Pref<QString> TextColor{QStringLiteral("TextColor"), QString(), keys::PanefluxTableColorChanged};
inline const Pref<QString> SelectionColor{QStringLiteral("SelectionColor"), QString(), keys::PanefluxTableColorChanged};

// Lists (UserDefaults::arrayForKey): the pinned folders, the saved tabs.
inline const QString Favourites = QStringLiteral("PanefluxFavourites");
inline const QString LeftTabs = QStringLiteral("LeftTabs");
inline const QString RightTabs = QStringLiteral("RightTabs");

} // namespace pf::prefs
