#include "extrasplugins.h"

#include "services/commandservices.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "base/posix.h"
#include "base/safejoin.h"
#include "panels/extensions.h"

#include <QFile>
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
                items.append({ExtrasItem::Legacy, QFileInfo(name).completeBaseName(), path.value(), {}});
                break;
            }
        }
    }
    if (host) {
        for (const QString &id : host->extrasMenuPlugins()) {
            const QString title = host->pluginName(id);
            if (!title.isEmpty())
                items.append({ExtrasItem::General, title, id, {}});
        }
    }
    // Listed by their bytes: a folder name that is not text (or two that
    // decode alike) keeps its own item, and its script runs by that name.
    QList<QByteArray> seen;
    QList<ExtrasItem> scripts;
    const QByteArray suffix = ".script";
    for (const QString &dir : directories) {
        const QByteArray folder = QFile::encodeName(dir);
        const Result<std::vector<posix::DirEntry>> entries = posix::listDirectory(folder);
        if (!entries)
            continue; // a plug-ins folder that is not there lists nothing
        for (const posix::DirEntry &e : entries.value()) {
            if (e.name.size() <= suffix.size() || !e.name.endsWith(suffix) || seen.contains(e.name))
                continue;
            const QByteArray path = paths::join(folder, e.name);
            // A link to a folder counts, as a folder.
            const bool isFolder = e.isDir() || (e.isLink() && [&] {
                                      const Result<posix::DirEntry> target = posix::statPath(path, true);
                                      return target && target.value().isDir();
                                  }());
            if (!isFolder)
                continue;
            seen.append(e.name);
            scripts.append({ExtrasItem::Script, fileNames::displayText(e.name.chopped(suffix.size())),
                            fileNames::displayText(path), path});
        }
    }
    std::stable_sort(scripts.begin(), scripts.end(),
                     [](const ExtrasItem &a, const ExtrasItem &b) { return compareNames(a.title, b.title) < 0; });
    items.append(scripts);
    return items;
}

} // namespace pf
