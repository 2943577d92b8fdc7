#pragma once
// The last-visited places menu of a panel: one item per mounted volume,
// showing the folder last visited on it (or its root). Rebuilt each time it
// is about to be shown. Main thread only.
#include "panels/placelocator.h"

#include <QMenu>
#include <functional>

namespace pf {

class PlaceLocatorMenu : public QMenu {
    Q_OBJECT
public:
    explicit PlaceLocatorMenu(const QString &title = {}, QWidget *parent = nullptr);

    // Called with the chosen item's path (the panel's displayLocationFromHistory).
    void setHost(std::function<void(const QByteArray &)> host) { m_host = std::move(host); }
    void update(); // rebuilds the items now
    PlaceLocator &locator() { return m_locator; }

    // The display form of a path: the volume's name, then each component,
    // each followed by "/".
    static QString correctPath(const QByteArray &path);

private:
    PlaceLocator m_locator;
    std::function<void(const QByteArray &)> m_host;
};

} // namespace pf
