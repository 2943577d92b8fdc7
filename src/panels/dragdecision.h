#pragma once
// What a drop onto a file panel does: the drop row a pointer position
// gives, the operation shown while dragging, the operation chosen when the
// drop is accepted and the action it ends in. Pure functions of a small
// description of the drag, so the tables can be checked without a drag.
//
// Modifier keys (held while dropping) narrow the source's operations:
// Alt copies, Ctrl moves (the generic operation), Meta links; no key leaves
// the source's whole set.
#include <QByteArray>
#include <QString>
#include <Qt>

#include <optional>

namespace pf {

namespace DragOp {
enum : unsigned {
    None = 0,
    Copy = 1,
    Link = 2,
    Generic = 4,
    Private = 8,
    Move = 16,
    Delete = 32,
    Every = 0xffffffffu,
};
} // namespace DragOp

namespace DragDecision {

// The source's operations narrowed by the modifier keys held.
unsigned maskForModifiers(unsigned sourceMask, Qt::KeyboardModifiers modifiers);
// Qt's drop actions as operations, and back (the first operation that has one).
unsigned fromQtActions(Qt::DropActions actions);
Qt::DropAction toQtAction(unsigned op);

// The row under the pointer while dragging over a panel.
struct PointerRow {
    int row = -1;              // -1: no row
    bool overNameColumn = false;
    bool expandable = false;   // a folder row
    QByteArray path;           // its "Fpath" (exact bytes)
    int parentRow = -1;        // for a row inside an expanded folder: that folder's row
    QByteArray parentPath;
    bool selected = false;
};

// Where such a pointer drops: a folder row (dropRow and dragPath set) or
// the panel's own folder (dropRow -1, no dragPath).
struct DropTarget {
    int dropRow = -1;
    QByteArray dragPath;       // empty: the panel's own folder
    int dropParentRow = -1;    // set when a file row inside an expanded folder gave the target
    bool operator==(const DropTarget &) const = default;
};
// Items cannot be dropped onto themselves: a selected row of the panel the
// drag comes from is no target.
DropTarget dropTargetFor(const PointerRow &p, bool dragFromThisPanel);

// Everything the tables look at.
struct DropContext {
    int panelMode = 0;              // 0 local folder, 1 drives list, 4 mounted file system
    bool hasFileNames = false;      // the drag carries local files
    bool hasPromisedFiles = false;
    bool sourceIsPanel = false;     // any file panel of this program
    bool sourceIsThisPanel = false;
    bool hasDragPath = false;       // the drop goes into a folder row
    bool dragPathWritable = true;
    bool dragPathReadable = true;
    bool firstDeletable = true;     // the first dragged item may be moved away
    bool sameVolume = false;        // first item and destination folder on one volume
    bool currentFolderWritable = true;
    bool hasFileSystem = true;      // mode 4: the panel shows a file system
    bool destinationWritable = true; // mode 4: the file system takes items at the destination
};

// The operation shown while dragging; *deny is set when the deny cursor
// should show.
unsigned updateOperation(const DropContext &c, unsigned mask, bool *deny = nullptr);
// The answer when a drag enters the panel (None: not a drop target).
unsigned enterOperation(const DropContext &c, unsigned mask);
// The operation chosen when the drop is accepted; nothing when refused.
std::optional<unsigned> prepareOperation(const DropContext &c, unsigned mask);

enum class Action {
    Refuse,         // the drop is refused, nothing happens
    Nothing,        // accepted, nothing is done
    Move,
    Copy,
    Duplicate,      // a copy into the same folder
    Link,
    Pin,            // pinned to the drives list
    WritePromised,  // the source writes its promised files into the destination
    Upload,         // into the mounted file system
    NotWritable,    // mounted file system refuses: the alert "Cannot add items to archive"
};
QString nameOf(Action a);
Action performAction(const DropContext &c, unsigned op);

} // namespace DragDecision

} // namespace pf
