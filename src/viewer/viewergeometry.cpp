#include "viewergeometry.h"

#include <algorithm>
#include <cmath>

namespace pf {

double fitFactor(QSize pixels, QSize area)
{
    if (pixels.isEmpty())
        return 1.0;
    const int bw = std::max(1, area.width() - kFitMargin);
    const int bh = std::max(1, area.height() - kFitMargin);
    if (pixels.width() <= bw && pixels.height() <= bh)
        return 1.0;
    return std::min(double(bw) / pixels.width(), double(bh) / pixels.height());
}

QSize scaledPictureSize(QSize pixels, double factor)
{
    if (pixels.isEmpty())
        return {0, 0};
    // A hair above the product keeps 300 × 4/3 × 3/4 at 300.
    auto side = [factor](int n) { return std::max(1, int(std::floor(n * factor + 1e-9))); };
    return {side(pixels.width()), side(pixels.height())};
}

int printPageCount(double height, double pageHeight)
{
    if (pageHeight <= 0 || height <= 0)
        return 1;
    // Content a rounding error above n pages still fits on n.
    return std::max(1, int(std::ceil(height / pageHeight - 1e-9)));
}

MovieBox fullScreenMovieBox(QSize movie, QSize screen)
{
    MovieBox b;
    if (movie.isEmpty())
        return {0, 0, screen.width(), screen.height()};
    const int w = movie.width(), h = movie.height();
    const int W = screen.width(), H = screen.height();
    const double scale = h >= w ? double(H) / h : double(W) / w;
    b.right = int(w * scale);
    b.bottom = int(h * scale);
    if (b.bottom < b.right) {
        b.top = (H - b.bottom) / 2; // C++ division truncates toward zero
        b.bottom += b.top;
    }
    // A square movie is centred as well (equal sides would leave it at the
    // left edge).
    if (b.bottom > b.right || (w == h && b.bottom == b.right)) {
        b.left = (W - b.right) / 2;
        b.right += b.left;
    }
    return b;
}

} // namespace pf
