/*
 * Turns mounted volumes, file systems, share names and stored favourites into the sections of the
 * list, and decides which operation a drop on it gets. fillEntries asks each source in turn and
 * leaves out a section whose source gives nothing. addPlace, movePlace and removePlace change only
 * the PLACES node in memory; saveFavorites writes it to the defaults. Because fillEntries refills
 * PLACES from the defaults, an edit must be saved before the next rebuild or it can be lost.
 * validateDrop keeps no state and works on the nodes it is handed.
 */
#include "waymarklist.h"

#include "services/ejection.h"
#include "services/favourites.h"
#include "base/filenames.h"
#include "base/localpath.h"
#include "base/paths.h"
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
    QList<QByteArray> mountedLocalVolumePaths() override { return Places::mountedLocalVolumePaths(); }
    QString volumeDisplayName(const QByteArray &root) override { return Places::volumeDisplayName(root); }
    bool isServerVolume(const QByteArray &root) override { return VolumeService::gio().isServerVolume(root); }
    bool isEjectable(const QByteArray &root) override { return VolumeService::gio().isEjectable(root); }
    QList<std::shared_ptr<KSFileSystemProtocol>> mountedFileSystems() override;
    // Calling an empty std::function throws, so a missing share finder is answered with an empty
    // list here.
    QStringList shareNames() override { return m_shares ? m_shares() : QStringList(); }
    QString iconForPath(const QByteArray &path) override { return getIconForPath(path); }

private:
    // Not owned and may be null; a host that is given must outlive this object.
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

QByteArray shownFavoritePath(const QVariant &description)
{
    // Other types, including the invalid variant a missing "Description" gives, count as not
    // shown.
    if (description.typeId() != QMetaType::QString && description.typeId() != QMetaType::QByteArray)
        return {};
    // An absolute path the system could take (PATH_MAX with its terminator,
    // no NUL byte), checked before it is decoded: a huge record costs no
    // more than its check.
    const Result<LocalPath> p = LocalPath::fromStored(description);
    // stat follows links, so a link whose target is gone is not shown, while a link to an existing
    // folder keeps its own path.
    struct stat st {};
    if (!p || ::stat(p->bytes().constData(), &st) != 0)
        return {};
    return p->bytes();
}

bool isShownFavorite(const QVariant &description)
{
    return !shownFavoritePath(description).isEmpty();
}

WaymarkList::WaymarkList(WaymarkSources &sources, UserDefaults &defaults) : m_sources(sources), m_defaults(defaults) {}

QString WaymarkList::displayNameOfPath(const QByteArray &path)
{
    const QByteArray clean = paths::cleanPath(path);
    if (clean == "/")
        return QStringLiteral("/");
    return fileNames::displayText(paths::lastComponent(clean));
}

QByteArray WaymarkList::pathOfRecord(const WMItemSection &record)
{
    return fileNames::pathOf(record.objectForKey(wm::Path));
}

QVariantList WaymarkList::defaultFavorites()
{
    QVariantList out;
    // No "Name" is needed: fillEntries reads only the description and derives the shown name from
    // the path.
    for (const QString &p : Favourites::defaultFolders())
        out << QVariantMap{{QStringLiteral("Description"), QDir::cleanPath(p)}};
    return out;
}

std::shared_ptr<WMItemSection> WaymarkList::placeRecord(const QByteArray &path)
{
    auto r = std::make_shared<WMItemSection>(displayNameOfPath(path), WMItemSection::Record);
    r->setObject(path, wm::Path);
    r->setObject(m_sources.iconForPath(path), wm::Icon);
    return r;
}

// Records are made anew with new IDs, those of PLACES too. Raw pointers got from recordForPath or
// recordForFileSystem must not be kept across this call, and a place drag encoded before it no
// longer matches any record, so movePlace then returns false.
void WaymarkList::fillEntries()
{
    const QList<QByteArray> volumes = m_sources.mountedLocalVolumePaths();
    m_sections.clear();
    // Counts the records of DEVICES and FILE SYSTEMS only; shares and places do not add to it.
    m_drivesCount = 0;
    if (!m_places)
        m_places = std::make_shared<WMItemSection>(QStringLiteral("PLACES"), WMItemSection::Places);

    if (!volumes.isEmpty()) {
        auto devices = std::make_shared<WMItemSection>(QStringLiteral("DEVICES"), WMItemSection::Devices);
        for (const QByteArray &v : volumes) {
            // The mount point's own bytes: a look-alike is never reached.
            auto r = std::make_shared<WMItemSection>(m_sources.volumeDisplayName(v), WMItemSection::Record);
            r->setObject(v, wm::Path);
            // This entry is the root path. The record's fileSystem() stays null, so
            // recordForFileSystem does not find volumes.
            r->setObject(v, wm::FileSystem);
            r->setObject(v == "/" ? QStringLiteral("drive-harddisk") : m_sources.iconForPath(v), wm::Icon);
            // The root is never asked whether it is ejectable; only the server test can give it a
            // button.
            if (m_sources.isServerVolume(v) || (v != "/" && m_sources.isEjectable(v)))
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
            // The record shares ownership of the file system. It gets no "Path", so recordForPath
            // passes it by and validateDrop refuses a drop onto it.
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

    // The key's presence decides, not its content: a user who removed every place has an empty
    // list stored, and the defaults do not come back.
    const QVariantList stored = m_defaults.contains(Favourites::FavoriteItems)
        ? m_defaults.arrayForKey(Favourites::FavoriteItems) : defaultFavorites();
    if (!stored.isEmpty()) {
        m_places->clear();
        for (const QVariant &entry : stored) {
            const QByteArray path = shownFavoritePath(entry.toMap().value(QStringLiteral("Description")));
            if (!path.isEmpty())
                m_places->addRecord(placeRecord(path));
        }
        m_sections << m_places;
    }
}

WMItemSection *WaymarkList::recordForPath(const QByteArray &path) const
{
    // Sections are searched in shown order, so for a volume root that is also a favourite the
    // DEVICES record wins. The "Path" test skips shares and file systems.
    for (const auto &s : m_sections)
        for (int i = 0; i < s->count(); ++i)
            if (s->recordAtIndex(i)->has(wm::Path) && pathOfRecord(*s->recordAtIndex(i)) == path)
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

void WaymarkList::addPlace(const QByteArray &path, int index)
{
    if (!m_places)
        m_places = std::make_shared<WMItemSection>(QStringLiteral("PLACES"), WMItemSection::Places);
    m_places->insertRecord(placeRecord(path), index);
    // An empty stored list leaves PLACES out of the sections, so the first place added has to
    // bring the section back.
    if (!m_sections.contains(m_places))
        m_sections << m_places;
}

bool WaymarkList::movePlace(const WMItemSection &moved, int childIndex)
{
    const int oldIndex = m_places ? m_places->indexOfRecord(moved) : -1;
    if (oldIndex < 0 || childIndex < 0)
        return false;
    // Taking the record out shifts the later ones down by one. With A, B, C, dragging A (0) to 3
    // gives 2, and the result is B, C, A; dragging C (2) to 0 needs no correction.
    const int newIndex = childIndex > oldIndex ? childIndex - 1 : childIndex;
    // The list's own record is put back, since moved may be a copy decoded from a drag that equals
    // it only by ID. Holding the reference first keeps the record alive through the removal.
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

// Merges the current order of PLACES with the stored entries it leaves out. Take stored S, A, X,
// B, Y, where only A and B are shown: S is kept under "", X under A, Y under B. If PLACES is now
// B, A, the result is S, B, Y, A, X; if A was removed, it is S, B, Y, X.
void WaymarkList::saveFavorites()
{
    // Entries PLACES does not show, grouped under the shown entry before them
    // ("" for those at the head).
    QHash<QByteArray, QVariantList> hidden;
    QList<QByteArray> anchorsOrder;
    QByteArray anchor;
    for (const QVariant &entry : m_defaults.arrayForKey(Favourites::FavoriteItems)) {
        if (const QByteArray shown = shownFavoritePath(entry.toMap().value(QStringLiteral("Description"))); !shown.isEmpty()) {
            anchor = shown;
            continue;
        }
        // QHash has no order of its own, so the anchors are listed as first met, once each.
        if (!hidden.contains(anchor))
            anchorsOrder << anchor;
        hidden[anchor] << entry;
    }
    QVariantList out = hidden.take(QByteArray());
    for (int i = 0; m_places && i < m_places->count(); ++i) {
        const QByteArray path = pathOfRecord(*m_places->recordAtIndex(i));
        // Stored as pins are: text when the bytes are UTF-8, else the bytes.
        const Result<LocalPath> stored = LocalPath::fromBytes(path);
        if (!stored)
            continue; // no place is made of such a path
        out << QVariantMap{{QStringLiteral("Description"), stored->toStored()},
                           {QStringLiteral("Name"), displayNameOfPath(path)}};
        // take empties the group, so a path that is in PLACES twice writes its hidden entries
        // once, and the last loop adds only groups not yet written.
        out << hidden.take(path);
    }
    // Those whose shown neighbour was removed go to the end, in stored order.
    for (const QByteArray &a : anchorsOrder)
        out << hidden.take(a);
    m_defaults.setObject(Favourites::FavoriteItems, out);
}

bool sameVolumeByDevice(const QByteArray &a, const QByteArray &b)
{
    struct stat sa {}, sb {};
    if (::lstat(a.constData(), &sa) != 0 || ::lstat(b.constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
}

int validateDrop(const DropProposal &p, const std::function<bool(const QByteArray &, const QByteArray &)> &sameVolume)
{
    // True for the PLACES section itself and for a record in it; a null node gives false.
    const auto inPlaces = [](const WMItemSection *n) {
        return n && (n->type() == WMItemSection::Places || (n->parent() && n->parent()->type() == WMItemSection::Places));
    };
    if (p.placeDrag && p.item) {
        // A place can only be moved between rows of PLACES, not dropped onto a node.
        if (inPlaces(p.item))
            return p.childIndex != -1 ? DragMove : DragNone;
        return DragNone;
    }
    if (!p.placeDrag && !p.paths.isEmpty()) {
        // Between rows the drop would make new places, so only PLACES takes it. One path gives a
        // copy whatever the source mask; several give the mask itself.
        if (p.childIndex != -1) {
            if (!inPlaces(p.item))
                return DragNone;
            return p.paths.size() == 1 ? DragCopy : p.sourceMask;
        }
        // Sections have no parent, and share and file system records have no "Path": none of them
        // is a folder to drop into.
        if (!p.item || !p.item->parent() || !p.item->has(wm::Path))
            return DragNone;
        // Only the first path is compared; it stands for the whole drag.
        if (sameVolume(p.paths.first(), WaymarkList::pathOfRecord(*p.item)))
            return p.sourceMask;
        // Across volumes, a mask of exactly 4 becomes DragEvery, 5 (copy and generic) becomes
        // DragCopy, and 16 (move alone) becomes DragNone.
        if (p.sourceMask == DragGeneric)
            return DragEvery;
        return (p.sourceMask & DragCopy) ? DragCopy : DragNone;
    }
    // Reached by a place drag with no proposed node and by a drag that carries no paths.
    return p.sourceMask;
}

} // namespace pf
