/*
 * Decides what a drag over a panel may do, as bit masks of DragOp values, and which Action a drop
 * ends in. A mask, built from Qt's actions and narrowed by the held keys, goes through one table
 * on entering, one while hovering and one on accepting, and performAction then turns the chosen
 * bits into an action. No function keeps state: each answer depends on its arguments alone. The
 * tables test the panel mode first where it overrides the rest, so the order of the checks is part
 * of the rules.
 */
#include "dragdecision.h"

namespace pf::DragDecision {

// The first key found wins, in the order Meta, Alt, Ctrl, so Ctrl with Alt copies. The result is 0
// when the source does not offer that operation.
unsigned maskForModifiers(unsigned sourceMask, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::MetaModifier)
        return sourceMask & DragOp::Link;
    if (modifiers & Qt::AltModifier)
        return sourceMask & DragOp::Copy;
    if (modifiers & Qt::ControlModifier)
        return sourceMask & DragOp::Generic;
    return sourceMask;
}

unsigned fromQtActions(Qt::DropActions actions)
{
    unsigned m = DragOp::None;
    if (actions & Qt::CopyAction)
        m |= DragOp::Copy;
    // A move sets both bits, so that Ctrl, which keeps only Generic, still leaves a usable
    // operation. Copy with move gives 1 + 16 + 4 = 21.
    if (actions & Qt::MoveAction)
        m |= DragOp::Move | DragOp::Generic;
    if (actions & Qt::LinkAction)
        m |= DragOp::Link;
    return m;
}

Qt::DropAction toQtAction(unsigned op)
{
    // Move wins over copy and copy over link, the same preference as in performAction: mask 21
    // gives a move.
    if (op & (DragOp::Generic | DragOp::Move))
        return Qt::MoveAction;
    if (op & DragOp::Copy)
        return Qt::CopyAction;
    if (op & DragOp::Link)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

DropTarget dropTargetFor(const PointerRow &p, bool dragFromThisPanel)
{
    DropTarget t;
    if (p.row < 0 || !p.overNameColumn)
        return t;
    if (p.selected && dragFromThisPanel)
        return t;
    if (p.expandable) {
        t.dropRow = p.row;
        t.dragPath = p.path;
    } else if (p.parentRow >= 0) {
        // A file row inside an expanded folder stands for that folder. A file row at the top level
        // matches neither branch and leaves the panel's own folder as the target.
        t.dropRow = p.parentRow;
        t.dragPath = p.parentPath;
        t.dropParentRow = p.parentRow;
    }
    return t;
}

namespace {

unsigned copyIf(unsigned mask)
{
    // A source that offers no copy keeps its mask: 21 becomes 1, but 20 (move only) stays 20.
    return (mask & DragOp::Copy) ? unsigned(DragOp::Copy) : mask;
}

// A folder row that may be written into: the same while dragging and when accepted.
unsigned folderRowOperation(const DropContext &c, unsigned mask)
{
    if (!c.dragPathReadable)
        return copyIf(mask);
    if (!c.hasFileNames || !c.firstDeletable)
        return DragOp::Copy;
    if (!c.sourceIsPanel || c.sameVolume)
        return mask;
    return copyIf(mask);
}

} // namespace

unsigned enterOperation(const DropContext &c, unsigned mask)
{
    if (c.panelMode == 4)
        return c.sourceIsThisPanel ? unsigned(DragOp::None) : unsigned(DragOp::Copy);
    return (c.hasFileNames || c.hasPromisedFiles) ? mask : unsigned(DragOp::None);
}

unsigned updateOperation(const DropContext &c, unsigned mask, bool *deny)
{
    if (deny)
        *deny = false;
    if (c.panelMode == 4)
        return c.sourceIsThisPanel ? unsigned(DragOp::None) : unsigned(DragOp::Copy);
    // A folder row is judged on its own rights, before anything about the panel's folder. Only an
    // unwritable folder row sets *deny; the other refusals just return None.
    if (c.hasDragPath) {
        if (!c.dragPathWritable) {
            if (deny)
                *deny = true;
            return DragOp::None;
        }
        return folderRowOperation(c, mask);
    }
    if (!c.hasFileNames)
        return DragOp::Copy;
    if (c.panelMode == 1)
        return c.sourceIsThisPanel ? unsigned(DragOp::None) : unsigned(DragOp::Copy);
    if (!c.currentFolderWritable)
        return DragOp::None;
    if (!c.firstDeletable)
        return c.sourceIsThisPanel ? mask : (mask & DragOp::Copy);
    if (!c.sourceIsPanel || c.sameVolume)
        return mask;
    return copyIf(mask);
}

// An empty result refuses the drop. A returned None is still an answer, which performAction turns
// into Nothing for files dropped on a local folder.
std::optional<unsigned> prepareOperation(const DropContext &c, unsigned mask)
{
    if (c.panelMode == 4) {
        if (c.hasPromisedFiles)
            return std::nullopt;
        if (c.hasDragPath && c.hasFileNames)
            return DragOp::Copy;
        if (c.sourceIsThisPanel || !c.hasFileNames)
            return std::nullopt;
        return DragOp::Copy;
    }
    if (c.hasDragPath) {
        if (!c.dragPathWritable)
            return std::nullopt;
        return folderRowOperation(c, mask);
    }
    if (c.hasPromisedFiles || c.panelMode == 1)
        return DragOp::Copy;
    if (!c.firstDeletable) {
        if (!c.sourceIsThisPanel)
            return DragOp::Copy;
        // Dropping one's own locked items back without a key means nothing.
        if (mask == DragOp::Every)
            return std::nullopt;
        return DragOp::Copy;
    }
    if (c.hasFileNames && !c.sourceIsPanel)
        return mask;
    if (!c.currentFolderWritable)
        return DragOp::None;
    return c.sameVolume ? mask : copyIf(mask);
}

QString nameOf(Action a)
{
    switch (a) {
    case Action::Refuse: return QStringLiteral("refuse");
    case Action::Nothing: return QStringLiteral("nothing");
    case Action::Move: return QStringLiteral("move");
    case Action::Copy: return QStringLiteral("copy");
    case Action::Duplicate: return QStringLiteral("duplicate");
    case Action::Link: return QStringLiteral("link");
    case Action::Pin: return QStringLiteral("pin");
    case Action::WritePromised: return QStringLiteral("promised");
    case Action::Upload: return QStringLiteral("upload");
    case Action::NotWritable: return QStringLiteral("not writable");
    }
    return {};
}

Action performAction(const DropContext &c, unsigned op)
{
    if (c.panelMode == 4) {
        if (c.hasPromisedFiles || !c.hasFileNames)
            return Action::Refuse;
        if (!c.hasFileSystem)
            return Action::Nothing;
        return c.destinationWritable ? Action::Upload : Action::NotWritable;
    }
    if (c.hasPromisedFiles)
        return c.panelMode == 1 ? Action::Refuse : Action::WritePromised;
    if (!c.hasFileNames)
        return Action::Refuse;
    if (c.panelMode == 1 && !c.hasDragPath)
        return c.sourceIsThisPanel ? Action::Refuse : Action::Pin;
    // True only for the panel's own folder; a folder row of the same panel is a real destination.
    // Moving or linking items to where they already are is refused, while copying makes
    // duplicates.
    const bool fromHere = c.sourceIsThisPanel && !c.hasDragPath;
    if (op & (DragOp::Generic | DragOp::Move))
        return fromHere ? Action::Refuse : Action::Move;
    if (op & DragOp::Copy)
        return fromHere ? Action::Duplicate : Action::Copy;
    if (op & DragOp::Link)
        return fromHere ? Action::Refuse : Action::Link;
    if (op == DragOp::None && c.panelMode == 0)
        return Action::Nothing;
    // Mode 1 gets here only with a folder row, since its other drops were answered above.
    return c.panelMode == 1 ? Action::Pin : Action::Refuse;
}

} // namespace pf::DragDecision
