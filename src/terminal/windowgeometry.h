#pragma once
// The arithmetic of a terminal window's geometry: cell size from font
// metrics, the window's content size for its columns, rows and tab bar
// position, the largest font that fits a height, the font that follows a
// resize, zoom, the font size ladder and the tab label width limit. Font
// and scroll-view measurements come from a metrics interface, so the rules
// are tested with exact numbers and the window uses the real ones.
//
// Pure functions; any thread.
#include <QRect>
#include <QSize>

namespace pf::geometry {

// Tab view types: where the bar sits; 4 and above: no bar.
enum TabViewType : int { TabsTop = 0, TabsLeft = 1, TabsBottom = 2, TabsRight = 3, NoTabs = 4 };

// Measurements of one font family, by point size.
class FontMetrics {
public:
    virtual ~FontMetrics() = default;
    virtual double widthOfW(double pointSize) const = 0;
    virtual double lineHeight(double pointSize) const = 0;
};

// Whole pixels of one cell: the width of "W" and the line height, each
// times its spacing factor, whole part.
QSize cellSize(const FontMetrics &m, double pointSize, double hSpacing, double vSpacing);

// The frame of a session's scroll view for a grid (the 5-pixel margins on
// both sides and the scroller around it): scrollerWidth is the vertical
// scroller's.
QSize scrollFrameSize(QSize cell, int columns, int rows, int scrollerWidth);

// The window content for a scroll frame with the tab bar at a side; the
// bar's thickness is barExtent (along the top/bottom edge its height, at the
// left/right its width).
QSize windowContentSize(QSize scrollFrame, int tabViewType, int barExtent);

// Columns and rows that fit a visible area of the scroll view.
QSize gridForArea(QSize area, QSize cell);

// The largest point size, from `pointSize` up in whole points, whose lines
// (line height × vSpacing × lines) still fit the height; the start size
// when even it does not.
double maxFontSize(const FontMetrics &m, double pointSize, double height, int lines, double vSpacing);

// The font size that follows a resize: the current size scaled by
// available height / rows / charHeight (whole part), then enlarged while it
// fits.
double followingFontSize(const FontMetrics &m, double pointSize, double availableHeight, int rows, int charHeight,
                         double vSpacing);

// Zoom ("standard frame"): the frame a zoom or maximize gives.
struct ZoomInput {
    QRect defaultFrame;    // the screen's available geometry
    QRect currentFrame;    // the window's frame now
    bool fontFollows = false;
    bool maxVertically = false;
    // With the font following:
    double extraHeight = 0; // window height that is not the scroll view
    int columns = 80, rows = 24;
    int charHeight = 16;
    double pointSize = 12;
    double hSpacing = 1, vSpacing = 1;
};
struct ZoomResult {
    QRect frame;
    double pointSize = 0; // the font the zoom implies (font following only)
};
ZoomResult standardFrame(const FontMetrics &m, const ZoomInput &in);

// The font size ladder: 8 … 288.
double largerSizeForSize(double size);
double smallerSizeForSize(double size);

// The widest a tab label may be with `tabs` tabs over `room` pixels: no
// limit (a negative answer) without tabs, never below 20.
double maxLabelSize(double room, int tabs);

} // namespace pf::geometry
