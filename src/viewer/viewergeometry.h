#pragma once
// The arithmetic of the picture, PDF and media viewers: fitting, zoom steps,
// print pages and the full-screen movie box. No widgets; any thread.
#include <QRect>
#include <QSize>

namespace pf {

// One zoom step of the picture viewer.
inline constexpr double kZoomStep = 4.0 / 3.0;
// Room kept for the scrollers when a picture is fitted.
inline constexpr int kFitMargin = 17;

// The factor that fits a picture of `pixels` into a box of `area` less the
// scroller margin: below 1 only when the picture is larger than that box
// in either direction, else 1 (a small picture stays one point per pixel).
double fitFactor(QSize pixels, QSize area);
// The picture's size at a factor, each side cut to a whole number (at
// least 1 for a picture that has pixels).
QSize scaledPictureSize(QSize pixels, double factor);

// Pages needed to print content of that height on pages of pageHeight:
// ⌈height ÷ pageHeight⌉, at least one. A picture exactly n pages tall
// prints on n pages.
int printPageCount(double height, double pageHeight);

// The full-screen movie box (left, top, right, bottom) for a movie of
// natural size `movie` on a screen of `screen`: a tall or square movie
// fills the screen's height, a wide one its width, keeping its aspect and
// centred on the other axis (a wide movie on a narrower screen shape runs
// over the top and bottom edges; a square movie is centred too).
struct MovieBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    QRect rect() const { return QRect(left, top, right - left, bottom - top); }
    bool operator==(const MovieBox &) const = default;
};
MovieBox fullScreenMovieBox(QSize movie, QSize screen);

} // namespace pf
