#pragma once
// Contrast as WCAG 2 measures it, for tests of what a user can read: the
// ratio of two colours' relative luminances (1 to 21; text needs 4.5 for
// level AA, graphics 3), and the contrast of what is drawn in an area of
// a picture against that area's background.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace pftest {

inline double relativeLuminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The area's most common colour is its background; the answer is the
// contrast of the pixel that stands out most from it (the core of a text
// stroke or of an icon's line). 1 for an area with nothing drawn.
inline double drawnContrast(const QImage &picture, const QRect &area, QColor *background = nullptr,
                            QColor *drawn = nullptr)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const QRect r = area.intersected(img.rect());
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[img.pixel(x, y)];
    if (counts.isEmpty())
        return 1;
    const QRgb back = std::max_element(counts.constKeyValueBegin(), counts.constKeyValueEnd(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; })
                          ->first;
    double best = 1;
    QRgb bestColour = back;
    for (auto it = counts.constKeyValueBegin(); it != counts.constKeyValueEnd(); ++it) {
        const double c = contrastRatio(QColor(back), QColor(it->first));
        if (c > best) {
            best = c;
            bestColour = it->first;
        }
    }
    if (background)
        *background = QColor(back);
    if (drawn)
        *drawn = QColor(bestColour);
    return best;
}

} // namespace pftest
