#pragma once
// Label colours drawn on a panel's rows: a labelled row shows its colour as
// a gradient pill behind the name column while unselected and as a small
// coloured dot at the right end of the name column while selected; the row
// under a drop shows a gray pill with an outline. The panel's drawRow calls
// drawRow() here with its own plain drawing. Main thread only.
#include <QRect>

#include <functional>

class QPainter;
class QPalette;
class QModelIndex;
class QStyleOptionViewItem;

namespace pf {

class MyTableView;

namespace LabelPill {

struct RowLook {
    QRect row;       // the row's rectangle
    QRect name;      // the name column's rectangle in that row
    int colorKey = 0;
    bool selected = false;
    bool dropTarget = false;
    bool lookUpUp = false; // the look-up field is shown (outline around the cursor row)
};

// Draws one row: the pill under the cells (plain drawing in between), then
// the dot, the drop outline and the look-up outline.
void paintRow(QPainter *p, const RowLook &look, const QPalette &palette, const std::function<void()> &drawCells);

// The panel's row as it should look, with its own cells drawn by drawCells
// with the option given (under a pill the stripe is drawn first, so the
// cells must not cover the pill with it).
void drawRow(const MyTableView &panel, QPainter *p, const QStyleOptionViewItem &options, const QModelIndex &index,
             const std::function<void(const QStyleOptionViewItem &)> &drawCells);

} // namespace LabelPill

} // namespace pf
