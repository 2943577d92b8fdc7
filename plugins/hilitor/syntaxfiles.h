#pragma once
// Where syntax definitions come from and which one a file gets: the files
// of three folders, in order ($XDG_DATA_HOME/paneflux/Hilitor/Syntax
// Dictionaries/, each $XDG_DATA_DIRS entry's paneflux/Hilitor/Syntax
// Dictionaries/, then the bundle's Resources/Syntax Dictionaries), read
// once per process. When two definitions claim an extension the later one
// wins, so the bundle's own beat the user's. Folders and files are read by
// their bytes (a folder whose name is not text holds definitions too). No
// widgets; main thread (the process-wide tables are built on first use).
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace hilitor {

struct SyntaxTables {
    QList<QByteArray> files;               // every entry of the folders, in order
    QList<QPair<QByteArray, QString>> titles; // definition path -> "Title", in list order
    QHash<QString, int> suffixes;      // extension as written -> index into files
};

// The folders searched, in order, for a bundle at bundlePath.
QList<QByteArray> syntaxFolders(const QString &bundlePath);
// Builds the tables from the folders: each folder walked with its
// subfolders (names sorted; entries whose relative path begins with "."
// skipped; subfolders are entries too and read as no dictionary).
SyntaxTables buildSyntaxTables(const QList<QByteArray> &folders);

// The definition file of a path: the first file a dictionary reads from …
QByteArray firstDefinition(const SyntaxTables &tables);
// … or the one claiming the extension (nothing when none claims it).
QByteArray definitionForExtension(const SyntaxTables &tables, const QString &extension);

} // namespace hilitor
