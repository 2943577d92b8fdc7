#pragma once
// The marked selection of a panel ("PanefluxSelectionType" YES): rows
// carry a mark of their own, independent of the cursor row, and the marks
// follow the cursor by the mark rules (selectionrules.h). The marks live in
// the rows (FSItem's selected flag), so they survive refreshes and sorting
// with their rows; this class reads and changes them by visible row number.
// It changes no view: callers repaint what it tells them changed.
// Main thread only.
#include "fsitem.h"
#include "selectionrules.h"

#include <QList>

#include <functional>
#include <vector>

namespace pf {

class MarkedSelection {
public:
    // The visible rows in view order (the outline's).
    using Rows = std::function<const std::vector<FSItemPtr> &()>;
    explicit MarkedSelection(Rows rows) : m_rows(std::move(rows)) {}

    // The marked rows' numbers, in row order.
    QList<int> markedRows() const;
    int count() const;
    bool isMarked(int row) const;
    // Sets or clears the marks of rows first..last (both included).
    void setMarks(int first, int last, bool on);
    void markAll(bool on);
    // Flips a row's mark; false when there is no such row.
    bool toggle(int row);
    // The cursor moved to row by the event: the marks change by the rules
    // (nothing while the look-up field is up). True when a mark changed.
    bool cursorMoved(int row, const CursorMoveEvent &event, bool lookUpShowing);

private:
    FSItemPtr rowAt(int row) const;
    Rows m_rows;
};

} // namespace pf
