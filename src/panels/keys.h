#pragma once
// Key strings of the file panels: row record keys (also the table column
// identifiers), notification names and user-defaults keys.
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
