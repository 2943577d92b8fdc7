#include "pinnedfolders.h"

#include "base/paths.h"
#include "base/userdefaults.h"
#include "panels/keys.h"

namespace pf {

void PinnedFolders::load(const UserDefaults &defaults)
{
    m_paths.clear();
    for (const QVariant &v : defaults.arrayForKey(prefs::Favourites))
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty())
            m_paths << v.toString();
}

namespace {
void store(const QStringList &paths, UserDefaults &defaults)
{
    QVariantList list;
    for (const QString &p : paths)
        list << p;
    defaults.setObject(prefs::Favourites, list);
}

// "/a/b/" and "/a/b" are one folder.
QString normalised(const QString &path)
{
    return paths::withoutTrailingSlashes(path);
}
} // namespace

int PinnedFolders::add(const QStringList &paths, const QStringList &volumes, UserDefaults &defaults)
{
    int pinned = 0;
    for (const QString &raw : paths) {
        const QString path = normalised(raw);
        if (path.isEmpty() || m_paths.contains(path) || volumes.contains(path))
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

bool PinnedFolders::remove(const QString &path, UserDefaults &defaults)
{
    if (!m_paths.removeOne(path))
        return false;
    store(m_paths, defaults);
    return true;
}

} // namespace pf
