#pragma once
// The saved servers of the Connect to Server dialog: ".inetloc" property
// lists with one key, "URL", in the Favorites folder
// ($XDG_DATA_HOME/paneflux/Favorites). File names are made from the
// address with anything that could leave the folder removed, and a
// password inside an address is never written to a file or the defaults.
// Main thread.
#include "base/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace pf::ConnectServer {

inline const QString KSCurrentServerAddress = QStringLiteral("KSCurrentServerAddress");
inline const QString Extension = QStringLiteral(".inetloc");

// The servers folder.
QString serversFolder();

// The address without a password (the address itself when it holds none).
QString withoutPassword(const QString &address);

// The file's "URL", else its file name (a file that cannot be read, is no
// XML property list or has no "URL" string).
QString serverFromXmlfile(const QByteArray &path);

// The file name (without extension) for an address: its host when it
// parses as a URL with a host, else the whole address; "/" and control
// characters removed, no leading dots, at most 200 bytes, never empty.
QString baseNameForAddress(const QString &address);

// Saves the address (without its password) as a new file in folder, under
// a free name ("host.inetloc", "host 1.inetloc" …); never replaces a file.
// Answers the new file's path.
Result<QString> saveServer(const QString &address, const QString &folder);

// The ".inetloc" files of the folder, their exact paths, in listing order
// (by name). A missing folder lists nothing.
QList<QByteArray> listServerFiles(const QString &folder);

// The list record of a saved server: "MountName" the address, "HostName"
// the file's path (its bytes), "User" empty, "ic" a server icon.
QVariantMap recordForServerFile(const QByteArray &path);

// An XML property list whose root is a dictionary; its string values
// (other values are skipped). Bounded: refuses more than 64 KiB.
Result<QVariantMap> readPropertyList(const QByteArray &data);
QByteArray xmlPropertyList(const QVariantMap &dictionary); // string values

} // namespace pf::ConnectServer
