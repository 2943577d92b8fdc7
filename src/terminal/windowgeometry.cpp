/*
 * Turns font measurements into pixel sizes for cells, frames and windows, and back into grids and
 * font sizes. Nothing is stored between calls: a cell size feeds the scroll frame, whose size
 * feeds the window content, while gridForArea goes the other way. For zoom, standardFrame asks
 * followingFontSize for a first estimate, which maxFontSize then grows.
 */
#include "windowgeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pf::geometry {

namespace {
// Must stay in ascending order, as both ladder searches stop at their first match.
constexpr std::array<double, 16> kLadder{8, 9, 10, 11, 12, 13, 14, 18, 24, 36, 48, 64, 72, 96, 144, 288};
constexpr int kMargins = 10; // 5 pixels each side
} // namespace

QSize cellSize(const FontMetrics &m, double pointSize, double hSpacing, double vSpacing)
{
    return QSize(std::max(1, int(m.widthOfW(pointSize) * hSpacing)), std::max(1, int(m.lineHeight(pointSize) * vSpacing)));
}

QSize scrollFrameSize(QSize cell, int columns, int rows, int scrollerWidth)
{
    return QSize(cell.width() * columns + kMargins + scrollerWidth, cell.height() * rows);
}

QSize windowContentSize(QSize frame, int type, int barExtent)
{
    switch (type) {
    case TabsTop:
    case TabsBottom: return QSize(frame.width(), frame.height() + barExtent);
    case TabsLeft:
    case TabsRight: return QSize(frame.width() + barExtent, frame.height());
    default: return frame;
    }
}

QSize gridForArea(QSize area, QSize cell)
{
    // At least 1, so a zero cell size cannot divide by zero.
    const int cw = std::max(1, cell.width());
    const int ch = std::max(1, cell.height());
    return QSize(std::max(1, (area.width() - kMargins) / cw), std::max(1, area.height() / ch));
}

double maxFontSize(const FontMetrics &m, double pointSize, double height, int lines, double vSpacing)
{
    double best = pointSize;
    // Bounded: the ladder's largest size is the most a font grows to here.
    for (double size = pointSize + 1; size <= 1000; size += 1) {
        // Stopping at the first size that overflows relies on line height not shrinking as the
        // size grows.
        if (m.lineHeight(size) * vSpacing * lines > height)
            break;
        best = size;
    }
    return best;
}

double followingFontSize(const FontMetrics &m, double pointSize, double available, int rows, int charHeight,
                         double vSpacing)
{
    if (rows <= 0 || charHeight <= 0)
        return pointSize;
    // With 480 pixels, 24 rows and charHeight 16 the scale is 1.25, so 12 points become 15 before
    // the growth step.
    const double scale = available / rows / charHeight;
    const double scaled = std::max(1.0, std::floor(pointSize * scale));
    return maxFontSize(m, scaled, available, rows, vSpacing);
}

ZoomResult standardFrame(const FontMetrics &m, const ZoomInput &in)
{
    ZoomResult out;
    const QRect &d = in.defaultFrame;
    int width = in.currentFrame.width();
    int height = d.height();
    if (in.fontFollows) {
        const double available = d.height() - in.extraHeight;
        out.pointSize = followingFontSize(m, in.pointSize, available, in.rows, in.charHeight, in.vSpacing);
        width = int(in.columns * (m.widthOfW(out.pointSize) * in.hSpacing));
        height = int(in.extraHeight + in.rows * (m.lineHeight(out.pointSize) * in.vSpacing));
    }
    // Vertical zoom keeps the window's x; its width changes only when the font follows.
    if (in.maxVertically)
        out.frame = QRect(in.currentFrame.x(), d.y(), width, height);
    else if (in.fontFollows)
        out.frame = QRect(d.x(), d.y(), width, height);
    else
        out.frame = d;
    return out;
}

double largerSizeForSize(double size)
{
    for (size_t i = 0; i < kLadder.size(); ++i) {
        if (kLadder[i] >= size)
            return kLadder[std::min(i + 1, kLadder.size() - 1)];
    }
    return kLadder.back();
}

double smallerSizeForSize(double size)
{
    // The test runs before the decrement, so the unsigned index reaches 0 without wrapping.
    for (size_t i = kLadder.size(); i-- > 0;) {
        if (kLadder[i] <= size)
            return kLadder[i == 0 ? 0 : i - 1];
    }
    return kLadder.front();
}

double maxLabelSize(double room, int tabs)
{
    if (tabs <= 0)
        return -1;
    // With room 500, 4 tabs give 480 / 4 - 17 = 103; 20 tabs would give 7, so 20 is returned.
    return std::max(20.0, (room - 20) / tabs - 17);
}

} // namespace pf::geometry
