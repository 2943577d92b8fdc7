#include "placelocator.h"

#include "textpaths.h"

#include "base/notificationcenter.h"
#include "base/paths.h"
#include "base/places.h"
#include "keys.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace pf {

PlaceLocator::PlaceLocator(bool observe)
{
    if (observe) {
        m_observing = true;
        NotificationCenter::defaultCenter().addObserver(this, keys::PanefluxChangesCurrentLocation,
                                                        [this](const Notification &n) {
                                                            // A folder whose bytes have no exact text
                                                            // comes as an alias: no place is kept for it.
                                                            if (!n.object.canConvert<QString>())
                                                                return;
                                                            const QString exact = textPaths::exactText(
                                                                textPaths::bytesOf(n.object.toString()));
                                                            if (!exact.isNull())
                                                                tryAdd(exact);
                                                        });
    }
}

PlaceLocator::~PlaceLocator()
{
    if (m_observing)
        NotificationCenter::defaultCenter().removeObserver(this);
}

qint64 PlaceLocator::refForPath(const QString &path)
{
    if (path.isEmpty())
        return NoVolume;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return NoVolume;
    return qint64(st.st_dev);
}

QString PlaceLocator::volumeForPath(const QString &path)
{
    const qint64 volume = refForPath(path);
    QString current = paths::withoutTrailingSlashes(path);
    for (;;) {
        if (current == QLatin1String("/") || current.isEmpty())
            return QStringLiteral("/");
        int slash = current.lastIndexOf(QLatin1Char('/'));
        QString parent = slash <= 0 ? QStringLiteral("/") : current.left(slash);
        if (parent == QLatin1String("/"))
            return QStringLiteral("/");
        if (refForPath(parent) != volume)
            return current;
        current = parent;
    }
}

void PlaceLocator::tryAdd(const QString &path)
{
    const qint64 volume = refForPath(path);
    if (volume == NoVolume)
        return;
    for (QString &place : m_places) {
        if (refForPath(place) == volume) {
            place = path;
            return;
        }
    }
    m_places << path;
}

QList<PlaceLocator::Entry> PlaceLocator::update()
{
    const QStringList volumes = Places::mountedLocalVolumePaths();
    QStringList list = volumes;
    m_places.erase(std::remove_if(m_places.begin(), m_places.end(),
                                  [](const QString &p) {
                                      return ::access(QFile::encodeName(p).constData(), R_OK) != 0;
                                  }),
                   m_places.end());
    QList<qint64> volumeRefs;
    for (const QString &v : volumes)
        volumeRefs << refForPath(v);
    for (const QString &place : m_places) {
        const qint64 ref = refForPath(place);
        int i = volumeRefs.indexOf(ref);
        if (ref != NoVolume && i >= 0)
            list[i] = place;
    }
    QList<Entry> entries;
    for (const QString &p : list)
        entries.append(Entry{p, volumeForPath(p)});
    return entries;
}

} // namespace pf
