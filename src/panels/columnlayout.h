#pragma once
// How a file panel's columns share its width. No widgets: the panel gives
// each column's needs and sets the widths that come back.
#include <optional>
#include <vector>

namespace pf::ColumnLayout {

struct Column {
    int fitting = 0;          // as wide as its texts
    int minimum = 0;          // the least its texts are still read at (the name: its floor)
    std::optional<int> user;  // a width the user chose: kept as it is
    bool hidden = false;
};

// The widths of `columns` (the first is the name) in a panel `width` wide.
// Names are what a panel is read for: the name gets what the others do not
// strictly need first. A column the user sized keeps its width; the others
// start at their minimum, the name then takes up to its texts' width, the
// others grow toward theirs (in column order) with what is left, and the
// name takes the rest. Where even the minimums leave the name less than
// its floor, the columns run past the edge. The last visible column is
// later stretched over what is left by the view (when the user sized the
// name).
std::vector<int> widths(int width, const std::vector<Column> &columns);

} // namespace pf::ColumnLayout
