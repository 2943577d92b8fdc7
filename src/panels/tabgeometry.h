#pragma once
// Where the tabs of a side's tab bar lie and where their parts are drawn.
// Coordinates are the bar's own, x from the left; vertical values are
// measured from the bar's bottom edge upwards, as the outline grows from
// the baseline. Pure arithmetic, shared by the bar's drawing, its mouse
// handling and the tests.
#include <QString>

#include <functional>

namespace pf::TabGeometry {

inline constexpr int InitialShift = 10; // left margin of the first tab
inline constexpr double PreferredWidth = 100;
inline constexpr double MinimumWidth = 50;

// Every tab's width for a bar of the given width: 100, shrunk to share the
// bar when the tabs do not fit, never below 50 (the last tabs may then run
// past the right edge).
double tabWidth(double barWidth, int count);

// Left edge of tab i.
inline double tabLeft(int i, double width) { return InitialShift + i * width; }

// The tab under bar x-coordinate x, or -1 left of the first and past the last.
int tabIndexAt(double x, double width, int count);

// True when x lies on the close button of tab i (strictly between its
// left edge + 5 and + 17). Only meaningful with two or more tabs.
bool isOnCloseButton(double x, int i, double width);

// The parts of one tab, from its left edge x0 and the bar's height.
struct TabParts {
    int x0 = 0;
    int H = 0;        // outline height: bar height - 2
    int W = 0;        // width of the outline's top: tab width - 12
    int titleX = 0;   // title origin, relative to the bar
    int titleWidth = 0; // the title is cut at the tail to this width
    bool closeImage = false;
};
TabParts partsOf(int i, double width, int barHeight, int count);

// The title cut at the tail: the text itself when it is narrower than
// width; otherwise characters come off the end until the rest plus the
// width of "OO" fits, and "..." is appended. `measure` answers a text's width.
QString truncateInTail(double width, const QString &text, const std::function<double(const QString &)> &measure);

} // namespace pf::TabGeometry
