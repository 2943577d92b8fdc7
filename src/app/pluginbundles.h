#pragma once
// The file work of the plug-in list: listing the plug-ins folders, and
// installing, replacing and removing bundle folders so that no failure ever
// leaves a half-copied bundle or loses the installed one.
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace pf::PluginBundles {

// One plug-in list record ("PINPath", "PINName", "BoolStatus", "PINStatus")
// per entry whose extension is "bundle" or "script", folder by folder in the
// given order, by name within a folder. Missing folders give nothing.
// "PINPath" holds the entry's path as bytes. An entry whose name is not
// text is listed as it is, marked invalid (the host never loads it: its
// decoded name would name a look-alike), so it can still be removed.
QList<QVariantMap> listPlugins(const QStringList &directories);

// Copies the folder `from` to `to`, which must not exist: folders, files
// (with their permission bits) and symbolic links as links. Any other kind
// of entry is an error. A failed copy removes what it made.
Result<void> copyTree(const QByteArray &from, const QByteArray &to);

// Where `source` goes in `installDirectory`: the folder and the source's
// own name, by its bytes.
QByteArray destinationFor(const QByteArray &source, const QString &installDirectory);

// Copies the bundle into `installDirectory` under a temporary name first;
// only a complete copy is then moved to its place. With `replace`, the
// complete copy is exchanged with the installed bundle in one step and the
// old one removed; without it an existing bundle is an error (EEXIST). A
// bundle whose name is not text is refused (EILSEQ): it could never be
// loaded. Answers the installed path.
Result<QByteArray> install(const QByteArray &source, const QString &installDirectory, bool replace);

// Takes the bundle out of its folder in one step (a rename), then deletes it.
Result<void> remove(const QByteArray &bundlePath);

} // namespace pf::PluginBundles
