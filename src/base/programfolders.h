#pragma once
// Where the program's own files are: helper programs (the SSH password
// program), modules loaded on first use and the built-in plug-in bundles.
// A build tree keeps them beside the executable; an installed copy keeps
// them in its private library folder (<prefix>/lib/paneflux), found from the
// executable's own folder, so an installed tree may be moved or staged.
#include <QString>
#include <QStringList>

namespace pf::programfolders {

// The private folder of an installed copy, from the executable's folder.
QString installedFolder(const QString &executableFolder);

// The folders to look for a helper program or module in, in order: the
// executable's folder, then the installed private folder.
QStringList helperFolders();

// The first of helperFolders() holding `name`; empty when none does.
QString findHelper(const QString &name);

// The read-only folder of the plug-ins delivered with the program: "Plug-Ins"
// beside the executable in a build tree, else the installed one.
QString builtInPlugins(const QString &executableFolder);

} // namespace pf::programfolders
