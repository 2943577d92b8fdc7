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

// User defaults.
inline const QString PanefluxSortingMode = QStringLiteral("PanefluxSortingMode");
inline const QString PanefluxVisualisationMode = QStringLiteral("PanefluxVisualisationMode");

} // namespace pf::keys
