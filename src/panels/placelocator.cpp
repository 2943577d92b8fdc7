/*
 * Keeps the folders a panel was last in and turns them into menu entries. Places arrive through
 * tryAdd, called directly or by the notice handler, and stay in m_places until update drops the
 * unreadable ones and lays the rest over the list of mounted volumes. Matching goes by device
 * number from refForPath, asked from the disk each time, so no number is cached between calls.
 */
#include "placelocator.h"

#include "textpaths.h"

#include "base/notificationcenter.h"
#include "base/paths.h"
#include "base/places.h"
#include "keys.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pf {

PlaceLocator::PlaceLocator(bool observe)
{
    if (observe) {
        m_observing = true;
        // A byte array also converts to QString, so its type is tested first; otherwise exact
        // bytes would take the text route. The handler holds this, hence the removal in the
        // destructor.
        NotificationCenter::defaultCenter().addObserver(this, keys::PanefluxChangesCurrentLocation,
                                                        [this](const Notification &n) {
                                                            // Bytes as they are; a text (an alias for
                                                            // a folder whose bytes have no exact text)
                                                            // as the item it stands for.
                                                            if (n.object.typeId() == QMetaType::QByteArray)
                                                                tryAdd(n.object.toByteArray());
                                                            else if (n.object.canConvert<QString>())
                                                                tryAdd(textPaths::bytesOf(n.object.toString()));
                                                        });
    }
}

PlaceLocator::~PlaceLocator()
{
    if (m_observing)
        NotificationCenter::defaultCenter().removeObserver(this);
}

qint64 PlaceLocator::refForPath(const QByteArray &path)
{
    if (path.isEmpty())
        return NoVolume;
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return NoVolume;
    return qint64(st.st_dev);
}

QByteArray PlaceLocator::volumeForPath(const QByteArray &path)
{
    const qint64 volume = refForPath(path);
    QByteArray current = paths::withoutTrailingSlashes(path);
    for (;;) {
        if (current == "/" || current.isEmpty())
            return QByteArrayLiteral("/");
        const qsizetype slash = current.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArrayLiteral("/") : current.left(slash);
        if (parent == "/")
            return QByteArrayLiteral("/");
        // Climbs until the parent lies on another device: with a volume at /media/usb,
        // /media/usb/a/b passes /media/usb/a and stops at /media/usb, since /media differs.
        if (refForPath(parent) != volume)
            return current;
        current = parent;
    }
}

void PlaceLocator::tryAdd(const QByteArray &path)
{
    const qint64 volume = refForPath(path);
    if (volume == NoVolume)
        return;
    for (QByteArray &place : m_places) {
        // A remembered folder that has since vanished gives NoVolume and cannot match, because
        // volume was checked above.
        if (refForPath(place) == volume) {
            place = path;
            return;
        }
    }
    m_places << path;
}

QList<PlaceLocator::Entry> PlaceLocator::update()
{
    const QList<QByteArray> volumes = Places::mountedLocalVolumePaths();
    QList<QByteArray> list = volumes;
    m_places.erase(std::remove_if(m_places.begin(), m_places.end(),
                                  [](const QByteArray &p) { return ::access(p.constData(), R_OK) != 0; }),
                   m_places.end());
    QList<qint64> volumeRefs;
    for (const QByteArray &v : volumes)
        volumeRefs << refForPath(v);
    for (const QByteArray &place : m_places) {
        const qint64 ref = refForPath(place);
        // Only the first volume path with this device number takes the place; others with the same
        // number keep their own root in the list.
        int i = volumeRefs.indexOf(ref);
        if (ref != NoVolume && i >= 0)
            list[i] = place;
    }
    QList<Entry> entries;
    for (const QByteArray &p : list)
        entries.append(Entry{p, volumeForPath(p)});
    return entries;
}

} // namespace pf
