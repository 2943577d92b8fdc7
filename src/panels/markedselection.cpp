/*
 * Reads and changes the selected flags of the rows that the m_rows callback supplies, asking for
 * the list again on each access instead of keeping a copy. Access by row number goes through
 * rowAt(), which gives null for -1 or a number past the end, so such numbers mark nothing.
 * cursorMoved() leaves the decision to MarkRules and applies its answer through setMarks().
 */
#include "markedselection.h"

namespace pf {

FSItemPtr MarkedSelection::rowAt(int row) const
{
    const auto &rows = m_rows();
    return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)] : nullptr;
}

QList<int> MarkedSelection::markedRows() const
{
    QList<int> out;
    const auto &rows = m_rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->isSelected())
            out << int(i);
    return out;
}

int MarkedSelection::count() const
{
    int n = 0;
    for (const FSItemPtr &r : m_rows())
        n += r->isSelected() ? 1 : 0;
    return n;
}

bool MarkedSelection::isMarked(int row) const
{
    FSItemPtr r = rowAt(row);
    return r && r->isSelected();
}

void MarkedSelection::setMarks(int first, int last, bool on)
{
    // With four rows, marking 3..5 touches row 3 alone; a range whose last lies below first
    // touches nothing.
    for (int i = first; i <= last; ++i)
        if (FSItemPtr r = rowAt(i))
            r->setSelected(on);
}

void MarkedSelection::markAll(bool on)
{
    for (const FSItemPtr &r : m_rows())
        r->setSelected(on);
}

bool MarkedSelection::toggle(int row)
{
    FSItemPtr r = rowAt(row);
    if (!r)
        return false;
    r->toggleSelected();
    return true;
}

bool MarkedSelection::cursorMoved(int row, const CursorMoveEvent &event, bool lookUpShowing)
{
    const MarkChange c = MarkRules::cursorMoved(row, event, lookUpShowing);
    switch (c.kind) {
    case MarkChange::MarkRange: setMarks(c.first, c.last, true); return true;
    case MarkChange::ClearCursorMark: setMarks(c.first, c.first, false); return true;
    case MarkChange::MarkCursor: setMarks(c.first, c.first, true); return true;
    case MarkChange::None: break;
    }
    return false;
}

} // namespace pf
