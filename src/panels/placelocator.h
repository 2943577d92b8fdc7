#pragma once
// The last-visited places of a panel: one remembered folder per volume,
// learnt from "PanefluxChangesCurrentLocation", and the menu entries built
// from them (each mounted volume offers its last-visited folder, or its own
// root). The menu widget over it is ui/placelocatormenu.h. Main thread only.
#include <QByteArray>
#include <QList>

namespace pf {

class PlaceLocator {
public:
    static constexpr qint64 NoVolume = -999999;

    struct Entry {
        QByteArray path;       // the folder the item shows
        QByteArray mountPoint; // its volume's mount point (for the icon)
    };

    // observe: follow the panels' location notices (a panel's own menu does).
    explicit PlaceLocator(bool observe = true);
    ~PlaceLocator();
    PlaceLocator(const PlaceLocator &) = delete;
    PlaceLocator &operator=(const PlaceLocator &) = delete;

    // The volume (device number) of a path, following links; NoVolume for an
    // empty or unreadable path.
    static qint64 refForPath(const QByteArray &path);
    // The topmost folder of the path's own volume ("/" on the root volume).
    static QByteArray volumeForPath(const QByteArray &path);

    // Remembers path for its volume, replacing that volume's earlier place.
    void tryAdd(const QByteArray &path);
    // Drops places that can no longer be read and answers one entry per
    // mounted volume, in the volumes' order.
    QList<Entry> update();

    const QList<QByteArray> &places() const { return m_places; }

private:
    QList<QByteArray> m_places;
    bool m_observing = false;
};

} // namespace pf
