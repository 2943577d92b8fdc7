#pragma once
// The favourite locations ("FavoriteItems", shared with the side-drawer
// plug-in): an array of {"Title", "Description"} maps in display order,
// where "Description" is a folder path, a network-share location (the
// share's server address, "::/", the path inside the share) or a session
// record map (with "HostName" and "CurrentDir"). A folder path is text when
// its bytes are UTF-8 (what the side-drawer plug-in reads), and otherwise
// its exact bytes (a byte array), never its display text. The favourites are not the
// folders pinned to the drives list. Main thread.
#include "services/favoritessource.h"
#include "base/result.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace pf {

class UserDefaults;

namespace Favourites {

inline const QString FavoriteItems = QStringLiteral("FavoriteItems");

// The machine's applications folder (not the user's own): the first
// system applications location that exists, else "/usr/share/applications".
QString applicationsFolder();

// Desktop, the home folder, Applications, Documents, Movies, Music and
// Pictures (absolute paths; the user's own folders where the desktop names
// them).
QStringList defaultFolders();

// The list record of a location: its title, its icon, an empty "User".
QVariantMap recordFor(const QVariant &location);

// The location "Add Current Location" stores for a folder: on a volume
// mounted from a server, its address, "::/" and the path below the volume;
// otherwise the path itself. serverOf(volumeRoot) answers the address.
QString locationOfFolder(const QString &path, const std::function<QString(const QString &)> &serverOf);
// The same for a folder given by its bytes: text when the path is UTF-8,
// else the bytes themselves.
QVariant locationOfFolder(const QByteArray &path, const std::function<QString(const QString &)> &serverOf);
// The folder a location names, as bytes: a byte array as it is, a text path
// as UTF-8 (the locale's encoding); empty for a share or a session record,
// and for a location that checkLocation refuses.
QByteArray folderOfLocation(const QVariant &location);
// Whether a stored location can be used: a session record, a share's
// location of a sane length, or a folder path that LocalPath takes (no NUL
// byte, absolute, at most PATH_MAX, valid in its record form). The error
// says why not.
Result<void> checkLocation(const QVariant &location);

// Fills the list from the key (stored order), or with the default folders
// when the key is missing, and writes the key back (titles made anew,
// "Name" entries dropped, "Pass" removed from session records). A record
// whose location checkLocation refuses is left out of the list and logged
// by name; `refused`, when given, receives those texts.
void load(FavoritesSource &list, UserDefaults &defaults, QStringList *refused = nullptr);
// Adds a location at the top and saves the list. Duplicates are allowed.
void add(FavoritesSource &list, const QVariant &location, UserDefaults &defaults);
// Stores the list, followed by the stored records load() left out (as they
// are stored): a record the list cannot show is never removed by a save.
void save(const FavoritesSource &list, UserDefaults &defaults);
// The texts that name the stored records load() leaves out (as it words
// them), without logging them.
QStringList refusedTexts(const UserDefaults &defaults);

} // namespace Favourites
} // namespace pf
