/*
 * Loads favourite locations from the user defaults into a list, checks them, and writes the list
 * back. A location has one of three shapes, told apart by its variant type and by "::/" in its
 * text: a session map, a share or a folder path. load() checks each stored location and rebuilds
 * its record with recordFor(), add() puts a new record on top, and both end in save(). Because
 * save() reads the refused records from the defaults again, those records live in the defaults
 * between calls, not in the list.
 */
#include "favourites.h"

#include "base/filenames.h"
#include "base/localpath.h"
#include "base/paths.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "panels/extensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>

namespace pf::Favourites {

Q_LOGGING_CATEGORY(lcFavourites, "pf.favourites")

QString applicationsFolder()
{
    const QString user = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    // The user's own folder is among the standard locations too, so it is skipped by comparison.
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        if (dir != user && QFileInfo(dir).isDir())
            return dir;
    return QStringLiteral("/usr/share/applications");
}

QStringList defaultFolders()
{
    const QString home = QDir::homePath();
    auto place = [&home](QStandardPaths::StandardLocation where, const char *fallback) {
        const QString p = QStandardPaths::writableLocation(where);
        // An answer equal to the home folder would list home twice, so it is replaced: with home
        // "/home/u", Music becomes "/home/u/Music".
        return p.isEmpty() || p == home ? home + QLatin1Char('/') + QLatin1String(fallback) : p;
    };
    return {place(QStandardPaths::DesktopLocation, "Desktop"),
            home,
            applicationsFolder(),
            place(QStandardPaths::DocumentsLocation, "Documents"),
            place(QStandardPaths::MoviesLocation, "Movies"),
            place(QStandardPaths::MusicLocation, "Music"),
            place(QStandardPaths::PicturesLocation, "Pictures")};
}

QVariantMap recordFor(const QVariant &location)
{
    QString title;
    QString icon;
    if (location.typeId() == QMetaType::QVariantMap) {
        title = paths::lastComponent(location.toMap().value(listkeys::CurrentDir).toString());
        icon = QStringLiteral("folder-remote");
    } else if (location.typeId() == QMetaType::QByteArray) {
        const QByteArray path = location.toByteArray();
        title = fileNames::displayText(paths::lastComponent(path));
        icon = QStringLiteral("folder");
    } else {
        const QString s = location.toString();
        title = paths::lastComponent(correctPath(s));
        // A last component that ends in "::" is the root of a share, where no folder name follows:
        // "srv::" is shown as "srv".
        if (title.endsWith(QLatin1String("::")))
            title.chop(2);
        icon = s.contains(QLatin1String("::")) ? QStringLiteral("folder-remote") : getIconForPath(fileNames::pathOf(location));
    }
    return {{listkeys::MountName, title}, {listkeys::HostName, location}, {listkeys::User, QString()},
            {listkeys::Icon, icon}};
}

QString locationOfFolder(const QString &path, const std::function<QString(const QString &)> &serverOf)
{
    // The root is a leading part of the path's own bytes, so text as exact
    // as the path's.
    const QString root = QString::fromUtf8(Places::volumeRootOf(QFile::encodeName(path)));
    const QString server = serverOf ? serverOf(root) : QString();
    if (server.isEmpty())
        return path;
    // With root "/mnt/s" and server "srv", "/mnt/s/docs/a" leaves "/docs/a", then "docs/a", and
    // gives "srv::/docs/a". Stripping the slashes first keeps exactly one after "::"; the volume
    // root itself gives "srv::/".
    QString rest = path.mid(root.size());
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    return server + QStringLiteral("::/") + rest;
}

QVariant locationOfFolder(const QByteArray &path, const std::function<QString(const QString &)> &serverOf)
{
    const QString text = QString::fromUtf8(path);
    // Both round trips must give the same bytes back. The first fails for bytes that are not
    // UTF-8, the second where the locale would encode the name otherwise. In either case the text
    // could not lead back to the folder, so the bytes are kept and no server is asked for.
    if (text.toUtf8() == path && QFile::encodeName(text) == path)
        return locationOfFolder(text, serverOf);
    return path;
}

namespace {
bool isShare(const QVariant &location)
{
    return location.typeId() == QMetaType::QString && location.toString().contains(QLatin1String("::/"));
}

// A session record: a map that is not a "$bytes" record left undecoded.
bool isSession(const QVariant &location)
{
    return location.typeId() == QMetaType::QVariantMap && !location.toMap().contains(QStringLiteral("$bytes"));
}
} // namespace

Result<void> checkLocation(const QVariant &location)
{
    if (isSession(location))
        return success();
    if (isShare(location)) {
        // An address, "::/" and a path inside the share.
        if (location.toString().size() >= 2 * LocalPath::MaxBytes)
            return makeError(ENAMETOOLONG, QStringLiteral("is longer than PATH_MAX (4096 bytes)"));
        return success();
    }
    if (const Result<LocalPath> path = LocalPath::fromStored(location); !path)
        return path.error();
    return success();
}

QByteArray folderOfLocation(const QVariant &location)
{
    if (isSession(location) || isShare(location))
        return {};
    // The same conversion checkLocation() uses, so a path it refuses gives an empty array here as
    // well.
    const Result<LocalPath> path = LocalPath::fromStored(location);
    return path ? path->bytes() : QByteArray();
}

namespace {
// The stored records checkLocation refuses, with the words that name each.
struct Refused {
    QVariant record;
    QString text;
};
// Reads the key afresh on each call, so the answer follows what is stored now, not what load()
// saw.
QList<Refused> refusedRecords(const UserDefaults &defaults)
{
    QList<Refused> out;
    const QVariantList stored = defaults.arrayForKey(FavoriteItems);
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QVariant location = stored.at(i).toMap().value(listkeys::Description);
        if (const Result<void> ok = checkLocation(location); !ok)
            out << Refused{stored.at(i), refusedRecordText(QStringLiteral("Favourite %1 of \u201c%2\u201d")
                                                               .arg(i + 1)
                                                               .arg(FavoriteItems),
                                                           location, ok.error())};
    }
    return out;
}
} // namespace

QStringList refusedTexts(const UserDefaults &defaults)
{
    QStringList texts;
    for (const Refused &r : refusedRecords(defaults))
        texts << r.text;
    return texts;
}

void save(const FavoritesSource &list, UserDefaults &defaults)
{
    // The records the list left out stay stored, after the list's own: the
    // user may mend them in the file, and nothing stored is lost unasked.
    QVariantList out = list.storedArray();
    // Must run before setObject() below, which overwrites the very array these records are read
    // from.
    for (const Refused &r : refusedRecords(defaults))
        out << r.record;
    defaults.setObject(FavoriteItems, out);
}

void add(FavoritesSource &list, const QVariant &location, UserDefaults &defaults)
{
    list.addRecord(recordFor(location));
    save(list, defaults);
}

void load(FavoritesSource &list, UserDefaults &defaults, QStringList *refused)
{
    list.clearRecords();
    QList<QVariantMap> records;
    // Tests for the key, not for an empty array: a user who removed every favourite keeps an empty
    // list instead of getting the default folders back.
    if (defaults.contains(FavoriteItems)) {
        const QVariantList stored = defaults.arrayForKey(FavoriteItems);
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const QVariant location = stored.at(i).toMap().value(listkeys::Description);
            if (const Result<void> ok = checkLocation(location); !ok) {
                const QString text = refusedRecordText(
                    QStringLiteral("Favourite %1 of \u201c%2\u201d").arg(i + 1).arg(FavoriteItems), location, ok.error());
                qCWarning(lcFavourites).noquote() << text;
                if (refused)
                    *refused << text;
                continue;
            }
            records << recordFor(location);
        }
    } else {
        // Only folders that are there: a new system often has no Desktop
        // or Videos folder, and a favourite that leads nowhere says nothing.
        for (const QString &folder : defaultFolders())
            if (QFileInfo(folder).isDir())
                records << recordFor(folder);
    }
    list.setFromArray(records);
    // Refused records move to the end here: stored A, bad, B becomes A, B, bad, so the bad one is
    // named 2 in this load's text and 3 in the next.
    save(list, defaults);
}

} // namespace pf::Favourites
