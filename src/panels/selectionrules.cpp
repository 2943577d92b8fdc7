/*
 * Turns a cursor move into at most one change of marks, worked out against an anchor row that
 * outlives the call.
 */
#include "selectionrules.h"

namespace pf {

namespace {
int g_anchor = 0;
}

int MarkRules::anchor() { return g_anchor; }
void MarkRules::setAnchor(int row) { g_anchor = row; }

MarkChange MarkRules::cursorMoved(int r, const CursorMoveEvent &e, bool lookUpShowing)
{
    MarkChange change;
    if (lookUpShowing) {
        g_anchor = r;
        return change;
    }
    if (e.shift) {
        if (e.kind != CursorMoveEvent::LeftMouseUp && (g_anchor - r == 1 || g_anchor - r == -1)) {
            // Single steps are toggled by the selection-change handler.
            g_anchor = r;
            return change;
        }
        // Unlike the other paths, this one leaves the anchor where it was.
        if (e.command)
            return change;
        // With the anchor at 7 and r at 3, rows 3 to 7 are marked and 3 becomes the anchor.
        change = {MarkChange::MarkRange, qMin(g_anchor, r), qMax(g_anchor, r)};
        g_anchor = r;
        return change;
    }
    if (e.command)
        change = {MarkChange::ClearCursorMark, r, r};
    else if (e.kind == CursorMoveEvent::LeftMouseDragged)
        change = {MarkChange::MarkCursor, r, r};
    g_anchor = r;
    return change;
}

} // namespace pf
