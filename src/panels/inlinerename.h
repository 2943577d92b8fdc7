#pragma once
// Renaming a local item in place (the name column of a panel) and the plain
// local rename the mask rename tool uses. Nothing is ever replaced: the
// rename itself refuses a taken name (renameat2 no-replace), so a rename that
// differs only in letter case is a real rename and can never overwrite the
// other spelling.
#include <QByteArray>
#include <QString>

namespace pf {

struct InlineRenameResult {
    enum Outcome {
        Renamed,     // newPath holds the item's new path
        Unchanged,   // the same name, or an empty one: nothing to do
        KeepEditing, // the name cannot be a file name ("/", NUL, "." or ".."): the field stays open
        ItemExists,  // the name is taken: "Item Exists"
        Failed,      // the system refused (message says why); shown to no one
    };
    Outcome outcome = Unchanged;
    QString newPath;
    QByteArray newRawPath; // the new path's exact bytes
    QString message;
};

// The path that renaming `oldPath` to `newName` gives: its parent folder
// joined with the name by one "/".
QString renamedPath(const QString &oldPath, const QString &newName);

// End of editing with Return: renames oldPath to newName in its folder.
InlineRenameResult renameInPlace(const QString &oldPath, const QString &newName);
// The same for a path given as its exact bytes. The field began as the
// name's display text (fileNames::displayText): each byte that is not UTF-8
// whose "\xFF" the edit left whole becomes that byte again; everything else
// is written as UTF-8 (fileNames::bytesOfEditedText). A field left as it was
// renames nothing.
InlineRenameResult renameInPlace(const QByteArray &oldPath, const QString &typedName);

// Whether a local item (its exact bytes) may be renamed in place: it is
// there (a link counts as itself, wherever it points) and its folder can be
// written.
bool mayRenameInPlace(const QByteArray &rawPath);

// The new path of a mounted file system's item renamed to a typed name, in
// the same folder: empty when the name holds a "/", is empty, or leaves the
// path as it was. The path is editable text (fileNames::editableText) and
// the field showed its name's display text.
QString fileSystemRenameTarget(const QString &from, const QString &typedName);

// The mask rename tool's local rename: 0 done, 255 when the destination is
// taken and checkExist is set, -1 otherwise.
int renamePath(const QString &from, const QString &to, bool checkExist);

} // namespace pf
