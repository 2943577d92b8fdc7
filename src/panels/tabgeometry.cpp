/*
 * Derives tab widths, hit tests and drawing positions from one left-edge formula, so the width
 * given to the other functions must be the one used for drawing.
 */
#include "tabgeometry.h"

#include <cmath>

namespace pf::TabGeometry {

double tabWidth(double barWidth, int count)
{
    double w = PreferredWidth;
    // Five tabs in a bar of 425 want 500 but have 400, so each gets 80.
    if (count > 0 && count * PreferredWidth > barWidth - InitialShift - 15)
        w = (barWidth - InitialShift - 15) / count;
    return w < MinimumWidth ? MinimumWidth : w;
}

int tabIndexAt(double x, double width, int count)
{
    // Tested before dividing: the cast truncates toward zero, so an x just left of the first tab
    // would otherwise count as tab 0.
    if (x < InitialShift || width <= 0)
        return -1;
    const int i = int((x - InitialShift) / width);
    return i < count ? i : -1;
}

bool isOnCloseButton(double x, int i, double width)
{
    const double left = tabLeft(i, width);
    return x > left + 5 && x < left + 17;
}

TabParts partsOf(int i, double width, int barHeight, int count)
{
    TabParts p;
    p.x0 = int(tabLeft(i, width));
    p.H = barHeight - 2;
    p.W = int(width - 12);
    if (count > 1) {
        p.titleX = p.x0 + 20;
        p.titleWidth = p.W - 15;
        p.closeImage = true;
    } else {
        p.titleX = p.x0 + 8;
        p.titleWidth = p.W - 5;
    }
    return p;
}

QString truncateInTail(double width, const QString &text, const std::function<double(const QString &)> &measure)
{
    if (width > measure(text))
        return text;
    const double oo = std::floor(measure(QStringLiteral("OO")));
    QString s = text;
    // May empty s, which leaves the dots alone even where they are wider than width.
    while (!s.isEmpty() && measure(s) + oo > width) {
        // Never split a surrogate pair.
        const int cut = (s.size() >= 2 && s.at(s.size() - 1).isLowSurrogate() && s.at(s.size() - 2).isHighSurrogate()) ? 2 : 1;
        s.chop(cut);
    }
    return s + QStringLiteral("...");
}

} // namespace pf::TabGeometry
