#pragma once
// What opening a row of a local folder or of the drives list does, decided
// from the row and the disk; the panel then acts on it. Rows are acted on
// by their exact bytes; `textExact` says whether the path also survives as
// text, which the window's display request and the archive classes take.
#include "panels/fsitem.h"

#include <QByteArray>

namespace pf {

struct RowOpening {
    enum Action {
        ShowFileSystem, // a mounted file system's row: the host shows it
        NotFound,       // the item is gone: "Not found"
        ShowDrives,     // ".." at a volume's root: the drives list
        ShowParent,     // ".." elsewhere: the parent folder
        ShowFolder,     // a folder that can be read and entered
        AccessDenied,   // a folder that cannot: "Access denied"
        OpenLinkTarget, // a link to a file: its target (path) opens in its application
        OpenFile,       // a file: as a file system when an archive class takes it, else in its application
    };
    Action action = NotFound;
    QByteArray path; // what is shown or opened
    bool textExact = true;
};

RowOpening rowOpeningFor(const FSItem &row);

} // namespace pf
