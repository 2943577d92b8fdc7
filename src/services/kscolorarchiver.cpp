#include "kscolorarchiver.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pf {

QString KSColorArchiver::archiveColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // QString::asprintf formats in the C locale, so the point stays a point.
    return QString::asprintf("%.3f %.3f %.3f %.3f", rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

QColor KSColorArchiver::unarchiveColor(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    float components[4] = {0, 0, 0, 0};
    // Each number may be preceded by white space, as a "%f %f %f %f" scan
    // reads it; the first text that is not a number ends the reading.
    for (float &c : components) {
        while (p < end && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (p < end && *p == '+')
            ++p;
        float v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc())
            break;
        c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        p = next;
    }
    return QColor::fromRgbF(components[0], components[1], components[2], components[3]);
}

} // namespace pf
