/*
 * Keeps the pinned paths in memory and writes the whole list back to the user defaults after a
 * change. load() has to run before add() or remove(), because store() rebuilds the stored array
 * from the list in memory, and a readable pin missing from it is dropped.
 */
#include "pinnedfolders.h"

#include "base/localpath.h"
#include "base/paths.h"
#include "base/userdefaults.h"
#include "panels/keys.h"

#include <QFile>

namespace pf {

QList<QByteArray> readPins(const UserDefaults &defaults, QStringList *refused)
{
    return readStoredPaths(defaults, prefs::Favourites, refused);
}

void PinnedFolders::load(const UserDefaults &defaults)
{
    m_paths = readPins(defaults);
}

namespace {
void store(const QList<QByteArray> &paths, UserDefaults &defaults)
{
    QVariantList list;
    for (const QByteArray &p : paths)
        if (const Result<LocalPath> path = LocalPath::fromBytes(p))
            list << path->toStored();
    // The stored records readPins() leaves out stay, after the pins: nothing
    // stored is lost because the list could not show it.
    for (const QVariant &record : defaults.arrayForKey(prefs::Favourites))
        if (!LocalPath::fromStored(record))
            list << record;
    defaults.setObject(prefs::Favourites, list);
}
bool isVolume(const QByteArray &path, const QList<QByteArray> &volumes)
{
    // Only the volume is trimmed here, so the caller passes a path already without trailing
    // slashes.
    for (const QByteArray &v : volumes)
        if (paths::withoutTrailingSlashes(v) == path)
            return true;
    return false;
}
} // namespace

int PinnedFolders::add(const QList<QByteArray> &paths, const QList<QByteArray> &volumes, UserDefaults &defaults)
{
    int pinned = 0;
    for (const QByteArray &raw : paths) {
        // "/a/b/" and "/a/b" are one folder.
        const QByteArray path = paths::withoutTrailingSlashes(raw);
        // Each accepted path joins m_paths at once, so "/a/b/" followed by "/a/b" in one call pins
        // one folder and counts 1.
        if (!LocalPath::fromBytes(path) || m_paths.contains(path) || isVolume(path, volumes))
            continue;
        m_paths << path;
        ++pinned;
    }
    if (pinned > 0) {
        store(m_paths, defaults);
        defaults.synchronize();
    }
    return pinned;
}

bool PinnedFolders::remove(const QByteArray &path, UserDefaults &defaults)
{
    // The bytes must match a held path exactly; unlike add(), this trims no slash.
    if (!m_paths.removeOne(path))
        return false;
    store(m_paths, defaults);
    return true;
}

} // namespace pf
