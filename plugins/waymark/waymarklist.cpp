#include "waymarklist.h"

#include "services/ejection.h"
#include "services/favourites.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "panels/extensions.h"
#include "panels/ksfilesystemprotocol.h"
#include "paneflux/panefluxprotocol.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <sys/stat.h>

namespace pf {

namespace {

class SystemSources final : public WaymarkSources {
public:
    SystemSources(PanefluxProtocol *host, std::function<QStringList()> shares) : m_host(host), m_shares(std::move(shares)) {}
    QStringList mountedLocalVolumePaths() override { return Places::mountedLocalVolumePaths(); }
    QString volumeDisplayName(const QString &root) override { return Places::volumeDisplayName(root); }
    bool isServerVolume(const QString &root) override { return VolumeService::gio().isServerVolume(root); }
    bool isEjectable(const QString &root) override { return VolumeService::gio().isEjectable(root); }
    QList<std::shared_ptr<KSFileSystemProtocol>> mountedFileSystems() override;
    QStringList shareNames() override { return m_shares ? m_shares() : QStringList(); }
    QString iconForPath(const QString &path) override { return getIconForPath(path); }

private:
    PanefluxProtocol *m_host;
    std::function<QStringList()> m_shares;
};

} // namespace

QList<std::shared_ptr<KSFileSystemProtocol>> SystemSources::mountedFileSystems()
{
    return m_host ? m_host->mountedFileSystems() : QList<std::shared_ptr<KSFileSystemProtocol>>();
}

std::unique_ptr<WaymarkSources> systemWaymarkSources(PanefluxProtocol *host, std::function<QStringList()> shares)
{
    return std::make_unique<SystemSources>(host, std::move(shares));
}

bool isShownFavorite(const QVariant &description)
{
    if (description.typeId() != QMetaType::QString)
        return false;
    // An absolute path the system could take (PATH_MAX with its terminator,
    // no NUL byte): a huge record is not encoded to be looked up.
    const QString p = description.toString();
    return p.size() < 4096 && p.startsWith(QLatin1Char('/')) && !p.contains(QChar(0)) && QFileInfo::exists(p);
}

WaymarkList::WaymarkList(WaymarkSources &sources, UserDefaults &defaults) : m_sources(sources), m_defaults(defaults) {}

QString WaymarkList::displayNameOfPath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/"))
        return clean;
    return QFileInfo(clean).fileName();
}

QVariantList WaymarkList::defaultFavorites()
{
    QVariantList out;
    for (const QString &p : Favourites::defaultFolders())
        out << QVariantMap{{QStringLiteral("Description"), QDir::cleanPath(p)}};
    return out;
}

std::shared_ptr<WMItemSection> WaymarkList::placeRecord(const QString &path)
{
    auto r = std::make_shared<WMItemSection>(displayNameOfPath(path), WMItemSection::Record);
    r->setObject(path, wm::Path);
    r->setObject(m_sources.iconForPath(path), wm::Icon);
    return r;
}

void WaymarkList::fillEntries()
{
    const QStringList volumes = m_sources.mountedLocalVolumePaths();
    m_sections.clear();
    m_drivesCount = 0;
    if (!m_places)
        m_places = std::make_shared<WMItemSection>(QStringLiteral("PLACES"), WMItemSection::Places);

    if (!volumes.isEmpty()) {
        auto devices = std::make_shared<WMItemSection>(QStringLiteral("DEVICES"), WMItemSection::Devices);
        for (const QString &v : volumes) {
            auto r = std::make_shared<WMItemSection>(m_sources.volumeDisplayName(v), WMItemSection::Record);
            r->setObject(v, wm::Path);
            r->setObject(v, wm::FileSystem);
            r->setObject(v == QLatin1String("/") ? QStringLiteral("drive-harddisk") : m_sources.iconForPath(v), wm::Icon);
            if (m_sources.isServerVolume(v) || (v != QLatin1String("/") && m_sources.isEjectable(v)))
                r->setObject(QStringLiteral("YES"), wm::HasEject);
            devices->addRecord(std::move(r));
            ++m_drivesCount;
        }
        m_sections << devices;
    }

    const auto fileSystems = m_sources.mountedFileSystems();
    if (!fileSystems.isEmpty()) {
        auto section = std::make_shared<WMItemSection>(QStringLiteral("FILE SYSTEMS"), WMItemSection::FileSystems);
        for (const auto &fs : fileSystems) {
            if (!fs)
                continue;
            auto r = std::make_shared<WMItemSection>(fs->identifier(), WMItemSection::Record);
            const QString icon = fs->fileSystemIcon();
            r->setObject(icon.isEmpty() ? QStringLiteral("folder-remote") : icon, wm::Icon);
            r->setObject(QStringLiteral("OK"), wm::Test);
            r->setFileSystem(fs);
            r->setObject(QStringLiteral("YES"), wm::HasEject);
            section->addRecord(std::move(r));
            ++m_drivesCount;
        }
        m_sections << section;
    }

    const QStringList shares = m_sources.shareNames();
    if (!shares.isEmpty()) {
        auto section = std::make_shared<WMItemSection>(QStringLiteral("SHARES"), WMItemSection::Shares);
        for (const QString &name : shares) {
            auto r = std::make_shared<WMItemSection>(name, WMItemSection::Record);
            r->setObject(QStringLiteral("network-server"), wm::Icon);
            section->addRecord(std::move(r));
        }
        m_sections << section;
    }

    const QVariantList stored = m_defaults.contains(Favourites::FavoriteItems)
        ? m_defaults.arrayForKey(Favourites::FavoriteItems) : defaultFavorites();
    if (!stored.isEmpty()) {
        m_places->clear();
        for (const QVariant &entry : stored) {
            const QVariant d = entry.toMap().value(QStringLiteral("Description"));
            if (isShownFavorite(d))
                m_places->addRecord(placeRecord(d.toString()));
        }
        m_sections << m_places;
    }
}

WMItemSection *WaymarkList::recordForPath(const QString &path) const
{
    for (const auto &s : m_sections)
        for (int i = 0; i < s->count(); ++i)
            if (s->recordAtIndex(i)->has(wm::Path) && s->recordAtIndex(i)->objectForKey(wm::Path).toString() == path)
                return s->recordAtIndex(i);
    return nullptr;
}

WMItemSection *WaymarkList::recordForFileSystem(const KSFileSystemProtocol *fs) const
{
    if (!fs)
        return nullptr;
    for (const auto &s : m_sections)
        for (int i = 0; i < s->count(); ++i)
            if (s->recordAtIndex(i)->fileSystem().get() == fs)
                return s->recordAtIndex(i);
    return nullptr;
}

void WaymarkList::addPlace(const QString &path, int index)
{
    if (!m_places)
        m_places = std::make_shared<WMItemSection>(QStringLiteral("PLACES"), WMItemSection::Places);
    m_places->insertRecord(placeRecord(path), index);
    if (!m_sections.contains(m_places))
        m_sections << m_places;
}

bool WaymarkList::movePlace(const WMItemSection &moved, int childIndex)
{
    const int oldIndex = m_places ? m_places->indexOfRecord(moved) : -1;
    if (oldIndex < 0 || childIndex < 0)
        return false;
    const int newIndex = childIndex > oldIndex ? childIndex - 1 : childIndex;
    auto record = m_places->recordRefAtIndex(oldIndex);
    m_places->removeRecord(moved);
    m_places->insertRecord(std::move(record), newIndex);
    return true;
}

void WaymarkList::removePlace(const WMItemSection &place)
{
    if (m_places)
        m_places->removeRecord(place);
}

void WaymarkList::saveFavorites()
{
    // Entries PLACES does not show, grouped under the shown entry before them
    // ("" for those at the head).
    QHash<QString, QVariantList> hidden;
    QStringList anchorsOrder;
    QString anchor;
    for (const QVariant &entry : m_defaults.arrayForKey(Favourites::FavoriteItems)) {
        const QVariant d = entry.toMap().value(QStringLiteral("Description"));
        if (isShownFavorite(d)) {
            anchor = d.toString();
            continue;
        }
        if (!hidden.contains(anchor))
            anchorsOrder << anchor;
        hidden[anchor] << entry;
    }
    QVariantList out = hidden.take(QString());
    for (int i = 0; m_places && i < m_places->count(); ++i) {
        const QString path = m_places->recordAtIndex(i)->objectForKey(wm::Path).toString();
        out << QVariantMap{{QStringLiteral("Description"), path}, {QStringLiteral("Name"), displayNameOfPath(path)}};
        out << hidden.take(path);
    }
    // Those whose shown neighbour was removed go to the end, in stored order.
    for (const QString &a : anchorsOrder)
        out << hidden.take(a);
    m_defaults.setObject(Favourites::FavoriteItems, out);
}

bool sameVolumeByDevice(const QByteArray &a, const QString &b)
{
    struct stat sa {}, sb {};
    if (::lstat(a.constData(), &sa) != 0 || ::lstat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
}

int validateDrop(const DropProposal &p, const std::function<bool(const QByteArray &, const QString &)> &sameVolume)
{
    const auto inPlaces = [](const WMItemSection *n) {
        return n && (n->type() == WMItemSection::Places || (n->parent() && n->parent()->type() == WMItemSection::Places));
    };
    if (p.placeDrag && p.item) {
        if (inPlaces(p.item))
            return p.childIndex != -1 ? DragMove : DragNone;
        return DragNone;
    }
    if (!p.placeDrag && !p.paths.isEmpty()) {
        if (p.childIndex != -1) {
            if (!inPlaces(p.item))
                return DragNone;
            return p.paths.size() == 1 ? DragCopy : p.sourceMask;
        }
        if (!p.item || !p.item->parent() || !p.item->has(wm::Path))
            return DragNone;
        if (sameVolume(p.paths.first(), p.item->objectForKey(wm::Path).toString()))
            return p.sourceMask;
        if (p.sourceMask == DragGeneric)
            return DragEvery;
        return (p.sourceMask & DragCopy) ? DragCopy : DragNone;
    }
    return p.sourceMask;
}

} // namespace pf
