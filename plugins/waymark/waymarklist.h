#pragma once
// What the pane's list shows, without widgets: the rebuild of its four
// sections from the machine's volumes, the mount registry, the share finder
// and "FavoriteItems"; the stored form of PLACES; the drop rules. The
// sources come in through WaymarkSources, so tests inject them.
// Main thread only.
#include "wmitemsection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

namespace pf {

class UserDefaults;

class WaymarkSources {
public:
    virtual ~WaymarkSources() = default;
    // "/" first, then the volume roots the desktop shows, as their bytes.
    virtual QList<QByteArray> mountedLocalVolumePaths() = 0;
    virtual QString volumeDisplayName(const QByteArray &root) = 0;
    virtual bool isServerVolume(const QByteArray &root) = 0;
    virtual bool isEjectable(const QByteArray &root) = 0;
    // The mount registry's file systems, in mount order.
    virtual QList<std::shared_ptr<KSFileSystemProtocol>> mountedFileSystems() = 0;
    // The share finder's names, in its order.
    virtual QStringList shareNames() = 0;
    // The icon-theme name of an item.
    virtual QString iconForPath(const QByteArray &path) = 0;
};

// The sources of the running application: Places, GIO, the host object's
// mount registry. shares may be empty.
class PanefluxProtocol;
std::unique_ptr<WaymarkSources> systemWaymarkSources(PanefluxProtocol *host, std::function<QStringList()> shares);

class WaymarkList {
public:
    WaymarkList(WaymarkSources &sources, UserDefaults &defaults);

    // The sections shown, in order.
    const QList<std::shared_ptr<WMItemSection>> &sections() const { return m_sections; }
    WMItemSection *placesSection() const { return m_places.get(); }
    int drivesCount() const { return m_drivesCount; }

    // Rebuilds every section but PLACES' node, which lives on.
    void fillEntries();
    // The first record whose "Path" is exactly path / whose file system is fs.
    WMItemSection *recordForPath(const QByteArray &path) const;
    WMItemSection *recordForFileSystem(const KSFileSystemProtocol *fs) const;

    // A place record for the path (its exact bytes), inserted into PLACES at
    // index (not stored).
    void addPlace(const QByteArray &path, int index);
    // A place dragged to the position childIndex of PLACES (indices as
    // before the move): false when it is not a place.
    bool movePlace(const WMItemSection &moved, int childIndex);
    // A place dragged out of the list.
    void removePlace(const WMItemSection &place);
    // Stores PLACES under "FavoriteItems" ({"Description", "Name"} each, the
    // description as LocalPath::toStored keeps it: text, or the bytes of a
    // name that is not UTF-8); the stored entries PLACES does not show keep
    // their place after the shown entry they followed.
    void saveFavorites();

    static QVariantList defaultFavorites();
    // The name a path shows (its last component's display text; "/" for the
    // root).
    static QString displayNameOfPath(const QByteArray &path);
    // The exact bytes a record's "Path" names: a place keeps its bytes, a
    // volume root is program-made text.
    static QByteArray pathOfRecord(const WMItemSection &record);

private:
    std::shared_ptr<WMItemSection> placeRecord(const QByteArray &path);

    WaymarkSources &m_sources;
    UserDefaults &m_defaults;
    QList<std::shared_ptr<WMItemSection>> m_sections;
    std::shared_ptr<WMItemSection> m_places;
    int m_drivesCount = 0;
};

// A stored favourite that PLACES shows: an absolute path (text, or bytes
// for a name that is not UTF-8) at which something exists. Share texts,
// session records, relative paths and missing folders are not shown.
bool isShownFavorite(const QVariant &description);
// The exact path of a stored favourite PLACES shows; empty for any other.
QByteArray shownFavoritePath(const QVariant &description);

// Drop operations (a bit set; `Every` is all of them).
enum DragOp : int { DragNone = 0, DragCopy = 1, DragLink = 2, DragGeneric = 4, DragMove = 16, DragEvery = -1 };

struct DropProposal {
    bool placeDrag = false;              // the private place type is on the drag
    QList<QByteArray> paths;             // the exact paths on the drag (when no place)
    const WMItemSection *item = nullptr; // proposed node; nothing for the top level
    int childIndex = -1;                 // -1: onto the node
    int sourceMask = DragEvery;
};
// The operation a drop gets; sameVolume(a, b) compares the volumes of two
// paths without following a final link.
int validateDrop(const DropProposal &p, const std::function<bool(const QByteArray &, const QByteArray &)> &sameVolume);
// lstat st_dev equality of a dragged path and a row's path; false when
// either cannot be read.
bool sameVolumeByDevice(const QByteArray &a, const QByteArray &b);

} // namespace pf
