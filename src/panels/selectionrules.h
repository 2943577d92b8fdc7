#pragma once
// The rules of a panel's two selection models that do not need a widget:
// how the marks of the marked selection follow a cursor move (with the
// anchor row that all panels share), and which rows a remembered selection
// gives back after a refresh. Main thread only.
#include <QList>
#include <QSet>
#include <vector>

namespace pf {

// What the current input event was when the cursor moved.
struct CursorMoveEvent {
    enum Kind { Other, KeyDown, MouseDown, LeftMouseUp, LeftMouseDragged };
    Kind kind = Other;
    bool shift = false;
    bool command = false;
};

struct MarkChange {
    enum Kind {
        None,
        MarkRange,       // mark rows first..last (both included)
        ClearCursorMark, // clear the mark of row first (the cursor row)
        MarkCursor,      // mark row first (the cursor row)
    };
    Kind kind = None;
    int first = -1;
    int last = -1;
    bool operator==(const MarkChange &o) const { return kind == o.kind && first == o.first && last == o.last; }
};

class MarkRules {
public:
    // The fixed end of Shift ranges: one row number for the whole process,
    // shared by every panel, never reset.
    static int anchor();
    static void setAnchor(int row);

    // The marked selection's answer to the cursor having moved to row r.
    // lookUpShowing: the type-ahead look-up is up (no marks change then).
    static MarkChange cursorMoved(int r, const CursorMoveEvent &event, bool lookUpShowing);
};

// Restoring a remembered selection: the rows whose identity is in
// `remembered` (a hash set, so the walk is linear in the rows). With
// multiple selection every such row is answered; without it only the last.
// When none is found, the row min(fallbackRow, rowCount - 1) alone (none
// when there are no rows).
template <typename Identity>
QList<int> rowsToRestore(const std::vector<Identity> &rows, const QSet<Identity> &remembered, bool multiple,
                         int fallbackRow)
{
    QList<int> out;
    if (!remembered.isEmpty()) {
        for (int i = 0; i < int(rows.size()); ++i) {
            if (remembered.contains(rows[size_t(i)])) {
                if (!multiple)
                    out.clear();
                out.append(i);
            }
        }
    }
    if (out.isEmpty() && !rows.empty())
        out.append(qBound(0, fallbackRow, int(rows.size()) - 1));
    return out;
}

} // namespace pf
