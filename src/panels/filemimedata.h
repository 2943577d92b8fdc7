#pragma once
// Local files on the clipboard and in drags: text/uri-list for everyone,
// plus the forms other Linux file managers read to tell a cut from a copy
// (GNOME's x-special/gnome-copied-files, KDE's application/x-kde-cutselection).
#include <QString>
#include <QStringList>

class QMimeData;

namespace pf::FileMimeData {

inline const QString UriList = QStringLiteral("text/uri-list");
inline const QString GnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
inline const QString KdeCutSelection = QStringLiteral("application/x-kde-cutselection");

// New mime data (the caller owns it) for local paths; cut marks a move.
QMimeData *forPaths(const QStringList &paths, bool cut);
// The local paths the data carries (file URLs only), in order.
QStringList localPaths(const QMimeData *data);
// True when the data says its files were cut (either form).
bool isCut(const QMimeData *data);

} // namespace pf::FileMimeData
