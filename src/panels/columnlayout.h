#pragma once
// How a file panel's columns share its width. No widgets: the panel gives
// each column's needs and sets the widths that come back.
#include <optional>
#include <vector>

namespace pf::ColumnLayout {

struct Column {
    int fitting = 0;          // as wide as its texts
    int minimum = 0;          // as wide as its header
    double share = 0;         // the part of the panel it gets when there is room
    std::optional<int> user;  // a width the user chose: kept as it is
    bool hidden = false;
};

// The widths of `columns` (the first is the name) in a panel `width` wide.
// A column the user sized keeps its width. The others are as wide as their
// texts, at least their share; the name takes half when the rest fits
// beside it, else what is left, down to a third. In a narrow panel the
// shares go first, then the name gives way down to a quarter, then the
// last column (whose long texts are cut anyway) down to its header; only
// then do the columns run past the edge. The last visible column is later
// stretched over what is left by the view.
std::vector<int> widths(int width, const std::vector<Column> &columns);

} // namespace pf::ColumnLayout
