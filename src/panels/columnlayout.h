#pragma once
// How a file panel's columns share its width. No widgets: the panel gives
// each column's needs and sets the widths that come back.
#include <optional>
#include <vector>

namespace pf::ColumnLayout {

struct Column {
    int fitting = 0;          // as wide as its texts
    int minimum = 0;          // as wide as its header
    std::optional<int> user;  // a width the user chose: kept as it is
    bool hidden = false;
};

// The widths of `columns` (the first is the name) in a panel `width` wide.
// A column the user sized keeps its width. The others are as wide as their
// texts, and the name takes the rest: names are what a panel is read for.
// In a narrow panel, where the name would get less than a third, the last
// column (whose long texts are cut anyway) gives way down to its header,
// then the name down to a quarter; only then do the columns run past the
// edge. The last visible column is later stretched over what is left by
// the view (when the user sized the name).
std::vector<int> widths(int width, const std::vector<Column> &columns);

} // namespace pf::ColumnLayout
