#pragma once
// Settings keys and class numbers of the viewer and the editor.
#include "services/keys.h"
#include "base/pref.h"

#include <QString>

namespace pf::viewerkeys {

// The viewer order, as the preferences store it, and the forced viewer mode
// (0 automatic, 1 plain text, 2 binary, 3 hex): the preferences define them.
using appkeys::PanefluxViewerMode;
using appkeys::ViewerClasses;
// Every plain-text view wraps its lines (stored 1) or not (0).
inline const Pref<bool> PlainTextWrapStrings{QStringLiteral("PlainTextWrapStrings"), true};
// The encoding the user chose for a file in the Encoding submenu (or for
// its save): a list of {"Path", "Encoding"} records, the latest first, at
// most kRememberedEncodings.
inline const QString PlainTextFileEncodings = QStringLiteral("PlainTextFileEncodings");
inline constexpr int kRememberedEncodings = 300;
// The picture viewer: 0 fitted to the viewer, 1 a fixed factor; and
// whether the information strip shows (1) or not (0). Both outlive the
// viewer and apply to the next picture.
inline const Pref<qint64> ImageViewZoomState{QStringLiteral("ImageViewZoomState"), 0};
inline const Pref<bool> ViewerImageInfo{QStringLiteral("ViewerImageInfo"), false};
// The plug-in registry as the plug-in host keeps it.
inline const QString PanefluxViewerPlugIns = QStringLiteral("PanefluxViewerPlugIns");
inline const QString PanefluxPlugIns = QStringLiteral("PanefluxPlugIns");

// Window frames and the toolbar's saved state.
inline const QString ViewerFrame = QStringLiteral("PF_VIEWER");
inline const QString EditorFrame = QStringLiteral("PF_EDITOR");
inline const QString ViewerToolbar = QStringLiteral("ViewerToolbarIdetifier");

// Viewer table record keys.
inline const QString MountName = QStringLiteral("MountName");
inline const QString HostName = QStringLiteral("HostName");
inline const QString ClassNumber = QStringLiteral("ClassNumber");
inline const QString FileTypes = QStringLiteral("FileTypes");
inline const QString BundleName = QStringLiteral("BundleName");
inline const QString UniqueIdentifier = QStringLiteral("UniqueIdentifier");

// Plug-in registry record keys.
inline const QString Name = QStringLiteral("Name");
inline const QString Formats = QStringLiteral("Formats");
inline const QString BundlePath = QStringLiteral("BundlePath");

// Files-list record keys.
inline const QString Fpath = QStringLiteral("Fpath");
inline const QString FileNameColumn = QStringLiteral("FileNameColumn");

} // namespace pf::viewerkeys

namespace pf::viewerclass {
constexpr int PlainText = 0;
constexpr int Binary = 1;
constexpr int Hex = 2;
constexpr int Picture = 3;
constexpr int HtmlRtf = 4;
constexpr int PDF = 5;
constexpr int Media = 6;
constexpr int BuiltInCount = 7;
constexpr int Plugin = 255;
// Not in the table: the automatic choice makes it for folders.
constexpr int Folder = 256;
} // namespace pf::viewerclass
