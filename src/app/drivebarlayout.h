#pragma once
// Where the drive-buttons bar puts its buttons: item buttons 79 x 20 in
// 80-point columns (as many as fit in the width less 8, at least one), row
// by row, then one more slot holding the two small buttons (Go Up,
// Favorites), 25 x 20 each, 26 points apart. A hidden bar is 0 high.
#include <QList>
#include <QRect>

namespace pf {

struct DriveBarLayout {
    int columns = 1;
    int height = 0;
    QList<QRect> items; // one per item button
    QRect goUp, favorites;

    static DriveBarLayout compute(int width, int itemCount, bool shown);
};

inline DriveBarLayout DriveBarLayout::compute(int width, int itemCount, bool shown)
{
    DriveBarLayout l;
    l.columns = qMax(1, (width - 8) / 80);
    if (!shown)
        return l;
    const int c = l.columns;
    for (int i = 0; i < itemCount; ++i)
        l.items << QRect(9 + 80 * (i % c), 7 + 20 * (i / c), 79, 20);
    const int n = itemCount;
    l.goUp = QRect(11 + 80 * (n % c), 7 + 20 * (n / c), 25, 20);
    l.favorites = l.goUp.translated(26, 0);
    const int rows = (n + 1 + c - 1) / c;
    l.height = 7 + 20 * rows;
    return l;
}

} // namespace pf
