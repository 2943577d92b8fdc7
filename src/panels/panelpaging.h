#pragma once
// Page Up and Page Down in a panel: how many rows a page holds and where the
// cursor goes.
#include <QtGlobal>

namespace pf::paging {

// Rows per page: the view's height over the whole-number row pitch, minus
// one; never below 0.
inline int pageSize(double viewHeight, double rowHeight, double spacing)
{
    const int pitch = int(double(int(rowHeight)) + spacing);
    if (pitch <= 0)
        return 0;
    return qMax(0, int(viewHeight / pitch) - 1);
}

// Page Up: `page` rows above, or row 0 when that is not above 0.
inline int pageUpRow(int cursor, int page)
{
    const int target = cursor - page;
    return target > 0 ? target : 0;
}

// Page Down: page - 1 rows below, or the last row when cursor + page reaches
// it. A page too small to hold a row never moves the cursor upwards.
inline int pageDownRow(int cursor, int page, int rowCount)
{
    const int last = rowCount - 1;
    if (last < 0)
        return -1;
    if (cursor + page >= last)
        return last;
    return qMax(cursor, cursor + page - 1);
}

} // namespace pf::paging
