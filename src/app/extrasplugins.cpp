#include "extrasplugins.h"

#include "services/commandservices.h"
#include "base/paths.h"
#include "base/safejoin.h"
#include "panels/extensions.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace pf {

QList<ExtrasItem> extrasItems(const QStringList &legacy, const QStringList &directories, PluginLauncher *host)
{
    QStringList sorted = legacy;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return compareNames(paths::lastComponent(a), paths::lastComponent(b)) < 0;
    });
    QList<ExtrasItem> items;
    for (const QString &entry : std::as_const(sorted)) {
        const QString name = paths::lastComponent(entry);
        if (name.isEmpty() || QFileInfo(name).suffix() == QLatin1String("script"))
            continue;
        // The entry's file name, looked up inside the plug-ins folders only.
        for (const QString &dir : directories) {
            const Result<QString> path = safeJoin(dir, name);
            if (path && QFileInfo::exists(path.value())) {
                items.append({ExtrasItem::Legacy, QFileInfo(name).completeBaseName(), path.value()});
                break;
            }
        }
    }
    if (host) {
        for (const QString &id : host->extrasMenuPlugins()) {
            const QString title = host->pluginName(id);
            if (!title.isEmpty())
                items.append({ExtrasItem::General, title, id});
        }
    }
    QStringList seen;
    QList<ExtrasItem> scripts;
    for (const QString &dir : directories) {
        const QFileInfoList entries =
            QDir(dir).entryInfoList({QStringLiteral("*.script")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo &fi : entries) {
            if (seen.contains(fi.fileName()))
                continue;
            seen.append(fi.fileName());
            scripts.append({ExtrasItem::Script, fi.completeBaseName(), fi.filePath()});
        }
    }
    std::stable_sort(scripts.begin(), scripts.end(),
                     [](const ExtrasItem &a, const ExtrasItem &b) { return compareNames(a.title, b.title) < 0; });
    items.append(scripts);
    return items;
}

} // namespace pf
