/*
 * Builds one ordered list out of volumes, mounted sessions and pinned folders, each turned into a
 * DrivePlace with a row record. currentDrivePlaces gathers the three inputs and hands them to
 * drivePlaces, which asks the disk and the VolumeService for the details. The local list of keys
 * carries over from the volume pass to the pin pass, so a pinned folder that is also a listed
 * volume appears once, as the volume.
 */
#include "drivesplaces.h"

#include "services/ejection.h"
#include "app/pinnedfolders.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "panels/extensions.h"
#include "panels/keys.h"
#include "panels/panelstatus.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace pf {

namespace {
QString freeSpaceText(const QByteArray &path)
{
    const std::optional<double> free = PanelStatus::freeBytes(path);
    return free ? convertedSize(*free) + QCoreApplication::translate("DrivesMenu", " free") : QStringLiteral("--");
}
} // namespace

QList<DrivePlace> drivePlaces(const QList<QByteArray> &volumes, const QList<PanelMountRegistry::Session> &sessions,
                              const QList<QByteArray> &pins, VolumeService &volumeService)
{
    QList<DrivePlace> out;
    // Keys keep every byte (see the pins below): two mount points that show
    // the same text are two places.
    QStringList keys;
    for (const QByteArray &path : volumes) {
        const QString key = fileNames::editableText(path);
        struct stat st;
        // The key test comes first, so a repeated path costs no disk access. stat follows links,
        // and st is used again below for the date.
        if (keys.contains(key) || ::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        DrivePlace p;
        p.kind = DrivePlace::Volume;
        p.key = key;
        p.title = Places::volumeDisplayName(path);
        p.icon = path == "/" ? QStringLiteral("drive-harddisk") : getIconForPath(path);
        RowRecord &r = p.record;
        r.setRawPath(path);
        r.setName(p.title);
        r.setDisplayName(p.title);
        r.setIcon(p.icon);
        // This names the keys namespace in spite of the local list called keys: name lookup before
        // "::" ignores variables.
        r.setType(keys::TypeDirectory);
        r.setKind(QCoreApplication::translate("DrivesMenu", "Volume"));
        // The size text of a volume is its free space, or "--" when that cannot be told.
        r.setSize(freeSpaceText(path));
        r.setRealSize(0);
        r.setAcceptDrop(true);
        // The root never counts as ejectable, and the service is not asked about it.
        r.setCanEject(path != "/" && (volumeService.isEjectable(path) || volumeService.isServerVolume(path)));
        r.setDate(QDateTime::fromSecsSinceEpoch(st.st_mtime, Qt::UTC));
        keys << key;
        out << p;
    }
    for (const PanelMountRegistry::Session &s : sessions) {
        DrivePlace p;
        p.kind = DrivePlace::Session;
        // A session without a file system, or with an empty identifier, is known by its mount
        // name.
        p.key = s.fs ? s.fs->identifier() : s.mountName;
        if (p.key.isEmpty())
            p.key = s.mountName;
        p.title = s.mountName;
        p.icon = s.fs && !s.fs->fileSystemIcon().isEmpty() ? s.fs->fileSystemIcon() : getSmallIconRef(QStringLiteral("gurl"));
        RowRecord &r = p.record;
        r.setRawPath(QByteArray());
        r.setName(s.mountName);
        r.setDisplayName(s.mountName);
        r.setIcon(p.icon);
        r.setType(keys::TypeFileSystem);
        r.setKind(QStringLiteral("FTP Session"));
        QString size = QStringLiteral("--");
        if (auto *tm = asked<KSTransferModeProvider>(s.fs.get())) {
            static const QStringList modes{QStringLiteral("AUTO"), QStringLiteral("BIN"), QStringLiteral("TEXT")};
            // Modes 0, 1 and 2 give AUTO, BIN and TEXT; a number outside the list leaves "--".
            size = modes.value(tm->transferMode(), size);
        }
        r.setSize(size);
        r.setCanEject(true);
        r.setFileSystem(s.fs);
        r.setDate(s.date);
        out << p;
    }
    for (const QByteArray &path : pins) {
        // The key keeps every byte: two pins that show the same text are
        // two places.
        const QString key = fileNames::editableText(path);
        if (keys.contains(key))
            continue;
        DrivePlace p;
        p.kind = DrivePlace::Pin;
        p.key = key;
        const QByteArray name = paths::lastComponent(path);
        // A path without a last component is shown whole.
        p.title = fileNames::displayText(name.isEmpty() ? path : name);
        p.icon = getIconForPath(path);
        // Unlike the other two kinds, a pin's record gets just its path and its shown name.
        p.record.setRawPath(path);
        p.record.setDisplayName(p.title);
        keys << key;
        out << p;
    }
    return out;
}

QList<DrivePlace> currentDrivePlaces(VolumeService &volumeService)
{
    QList<PanelMountRegistry::Session> sessions;
    // Without a registry the list holds volumes and pins only.
    if (PanelMountRegistry *registry = PanelServices::mountRegistry())
        sessions = registry->availableSessions();
    return drivePlaces(Places::mountedLocalVolumePaths(), sessions, readPins(UserDefaults::standard()), volumeService);
}

} // namespace pf
