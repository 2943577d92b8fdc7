#pragma once
// What the Extras menu lists: the older-interface plug-ins registered under
// "PanefluxLegacyPlugIns" whose bundle is still in a plug-ins folder (sorted
// by name; script entries of the registry get no item), then the general
// plug-ins that ask to appear in the menu, in the plug-in host's order, then
// the script plug-ins: the "Name.script" folders of the plug-ins folders
// (sorted by name; a name in an earlier folder hides it in a later one),
// which need no registering. Main thread.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace pf {

class PluginLauncher;

inline const QString PanefluxLegacyPlugIns = QStringLiteral("PanefluxLegacyPlugIns");

struct ExtrasItem {
    enum Kind { Legacy, General, Script };
    Kind kind = Legacy;
    QString title;
    // Legacy: the bundle's path in its plug-ins folder; General: the
    // plug-in's identifier; Script: the folder's text, only to show.
    QString representedObject;
    // Script: the script plug-in's folder, its exact bytes.
    QByteArray folder;
};

// legacy: the registry's entries (file names or paths); directories: the
// plug-ins folders, searched in order; host may be missing.
QList<ExtrasItem> extrasItems(const QStringList &legacy, const QStringList &directories, PluginLauncher *host);

} // namespace pf
