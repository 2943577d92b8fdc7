#pragma once
// The places of the drives menu and the drive-buttons bar, in order: the
// mounted volumes ("/" first), then the mounted file systems of the mount
// registry (after the last volume: there is no network folder here), then
// the folders pinned to the drives list. Each carries the row record of a
// drives-list row, so whoever receives the choice treats it like one.
// Main thread.
#include "panels/panelservices.h"
#include "panels/rowrecord.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pf {

class VolumeService;

struct DrivePlace {
    enum Kind { Volume, Session, Pin };
    Kind kind = Volume;
    // What identifies the place across rebuilds: the path for volumes and
    // pinned folders, the file system's identifier for sessions.
    QString key;
    QString title;
    QString icon; // an icon-theme name
    RowRecord record;
};

// volumes: mountedLocalVolumePaths, as bytes (a path that is not a folder
// is left out); sessions: the registry's entries in mount order; pins: the pinned
// folders as their bytes (a pin that is already a listed place is not
// listed twice).
QList<DrivePlace> drivePlaces(const QList<QByteArray> &volumes, const QList<PanelMountRegistry::Session> &sessions,
                              const QList<QByteArray> &pins, VolumeService &volumeService);

// The places as they are now: the system's volumes, the installed mount
// registry, "PanefluxFavourites".
QList<DrivePlace> currentDrivePlaces(VolumeService &volumeService);

} // namespace pf
