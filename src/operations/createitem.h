#pragma once
// Creating an empty file or a folder in a local folder for the Create
// dialog. The item is made in one step that fails when the name is taken
// (O_EXCL / mkdir), so nothing existing is ever opened or changed; a name
// that would leave the folder ("/", NUL, ".", "..", empty) is refused.
// Thread-safe.
#include <QString>

namespace pf::CreateItem {

enum class Outcome {
    Created,
    BadName, // "Incorrent name entered!"
    Exists,  // "Such an item already exists."
    Failed,  // "Can't create file here." / "Can't create folder here."
};

// folder: the folder's exact bytes; name: the typed name.
Outcome createFile(const QByteArray &folder, const QString &name);
Outcome createFolder(const QByteArray &folder, const QString &name);
// folder, "/" (not doubled), name.
QString join(const QString &folder, const QString &name);
QByteArray join(const QByteArray &folder, const QString &name);

} // namespace pf::CreateItem
