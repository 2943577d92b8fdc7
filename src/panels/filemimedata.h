#pragma once
// Local files on the clipboard and in drags: text/uri-list for everyone,
// plus the forms other Linux file managers read to tell a cut from a copy
// (GNOME's x-special/gnome-copied-files, KDE's application/x-kde-cutselection).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QMimeData;

namespace pf::FileMimeData {

inline const QString UriList = QStringLiteral("text/uri-list");
inline const QString GnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
inline const QString KdeCutSelection = QStringLiteral("application/x-kde-cutselection");

// New mime data (the caller owns it) for local paths given as their exact
// bytes; cut marks a move. The URIs carry every byte percent-encoded, so a
// name that is not valid UTF-8 arrives as itself.
// Its text is the paths, one a line, each as fileNames::textNaming gives it.
QMimeData *forRawPaths(const QList<QByteArray> &paths, bool cut);
// The items' names, one a line, each as fileNames::textNaming gives it: the
// text Copy puts beside the files.
QString namesText(const QList<QByteArray> &paths);
// The exact local paths the data carries (file URIs only), in order:
// text/uri-list read as bytes, else the percent-encoded bytes of the URLs
// Qt found. There is no text form: a path decoded to text and encoded
// again may name another item.
QList<QByteArray> rawLocalPaths(const QMimeData *data);

// The same for callers that still carry paths as text (encoded with the
// locale's file-name encoding).
QMimeData *forPaths(const QStringList &paths, bool cut);
// True when the data says its files were cut (either form).
bool isCut(const QMimeData *data);

} // namespace pf::FileMimeData
