#pragma once
// The go-to-folder rules: completing the last component of a typed folder
// path, turning a path typed with displayed names into the path on disk,
// and resolving what the panel's Go to Folder command was given. No
// widgets; the sheet and its field are ui/gotofoldersheet.
//
// Typed text is matched against what each entry shows; the path answered
// is made of the matching entries' own bytes, so a folder whose name is
// not text (or two names that look alike) is reached exactly.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pf::GoToFolder {

// The name the user sees for entry in folder: its display text (undecodable
// bytes as "\xFF" escapes). Tests give other names to show the rules; an
// empty answer means the display text.
using DisplayNameFn = std::function<QString(const QByteArray &folder, const QByteArray &entry)>;
QString systemDisplayName(const QByteArray &folder, const QByteArray &entry);

// Every entry of a folder, hidden ones included, sorted by shown name;
// empty when the folder cannot be read.
QList<QByteArray> listFolder(const QByteArray &folder);

// "~" and "~/…" with the home folder; anything else unchanged.
QString expandTilde(const QString &text);

// The path on disk for a path typed with displayed names, always ending in
// "/". Each component must be shown exactly (letter case counting) by an
// entry of the folder reached so far; a component that matches nothing
// makes the whole path unresolvable. With skipLastComponent the last
// component is not looked up (the folder that would hold it is answered).
// "/" alone, without skipLastComponent, names no component and answers
// nothing. "~" starts at the home folder.
std::optional<QByteArray> getPathFromDisplayPath(const QString &displayPath, bool skipLastComponent,
                                                 const DisplayNameFn &displayName = systemDisplayName);

// Tab completion of text. panelPath is the target panel's folder, for
// text that does not start with "/" or "~".
struct Completion {
    bool attempted = false;   // false: the last component is empty, nothing happens
    QStringList candidates;   // one: fill it in; several: drop them down; none: select all
};
Completion complete(const QString &text, const QByteArray &panelPath,
                    const DisplayNameFn &displayName = systemDisplayName);

// What the panel's Go to Folder command shows for typed text: "~" expands,
// text not starting with "/" is relative to panelPath, "." and ".." are
// standardised and the rest resolved by displayed names. Nothing when it
// cannot be resolved or nothing exists there (the command beeps).
std::optional<QByteArray> resolveTypedFolder(const QString &text, const QByteArray &panelPath,
                                             const DisplayNameFn &displayName = systemDisplayName);

} // namespace pf::GoToFolder
