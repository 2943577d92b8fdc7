/*
 * Turns stored settings and plain numbers into the colours, row sizes and date formats a panel
 * uses. Nothing is kept between calls: readColors() takes the earlier colours as an argument, to
 * fall back on when a stored text cannot be parsed. For labels, shadingFor() maps a key through
 * labelOf() to a Shading, which the caller hands to shadingColor() with a brightness.
 */
#include "panelappearance.h"

#include "base/userdefaults.h"
#include "panels/keys.h"

#include <QStringList>

#include <algorithm>

namespace pf::PanelAppearance {

std::optional<QColor> colorFromString(const QString &text)
{
    const QStringList parts = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return std::nullopt;
    double c[4] = {0, 0, 0, 1};
    // Words after the fourth are ignored, but a non-number among the first four rejects the whole
    // text. "1 0 0" gives opaque red.
    for (int i = 0; i < std::min<int>(4, int(parts.size())); ++i) {
        bool ok = false;
        const double v = parts.at(i).toDouble(&ok); // C locale: "0.500"
        if (!ok)
            return std::nullopt;
        c[i] = std::clamp(v, 0.0, 1.0);
    }
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
}

namespace {

QColor readColor(const UserDefaults &d, const QString &key, const QColor &missing, const QColor &previous)
{
    if (!d.contains(key))
        return missing;
    return colorFromString(d.stringForKey(key)).value_or(previous);
}

} // namespace

Colors readColors(const UserDefaults &d, const Colors &previous)
{
    Colors c;
    c.background = readColor(d, prefs::BackgroundColor.key(), Qt::white, previous.background);
    c.text = readColor(d, prefs::TextColor.key(), Qt::black, previous.text);
    c.selection = readColor(d, prefs::SelectionColor.key(), Qt::red, previous.selection);
    return c;
}

bool stripedRows(const UserDefaults &d)
{
    return prefs::Stripped.value(d);
}

ListModeGeometry geometryFor(int listMode, int iconSize)
{
    // Mode 0 has a fixed height and ignores iconSize; a number not listed here is laid out as the
    // plain list.
    switch (listMode) {
    case 0:
        return {49, 8, true};
    case 2:
        return {iconSize, 16, false};
    default:
        return {iconSize, 0, false};
    }
}

int iconSize(const UserDefaults &d)
{
    // Clamped while still 64 bits wide, so a huge stored number becomes 512 instead of being cut
    // by the cast to int.
    const qint64 s = prefs::PanelIconSize.value(d);
    // A row must stay visible and sane whatever the file holds.
    return int(std::clamp<qint64>(s, 8, 512));
}

std::optional<int> labelOf(int colorKey)
{
    if (colorKey < 2 || colorKey > 15)
        return std::nullopt;
    return colorKey / 2;
}

std::optional<Shading> shadingFor(int colorKey)
{
    const std::optional<int> label = labelOf(colorKey);
    if (!label)
        return std::nullopt;
    // In label order, label 1 first. Key 6 gives label 3, so index 2, Magenta; labelOf() keeps the
    // index within 0..6.
    static constexpr Shading table[] = {Shading::Gray, Shading::Green, Shading::Magenta, Shading::Blue,
                                        Shading::Yellow, Shading::Red, Shading::Orange};
    return table[*label - 1];
}

QColor shadingColor(Shading s, double t)
{
    // All channels start at t and a shading lifts its own. Orange at t = 0.5 gives 1.5, 0.8, 0.5,
    // and clip() brings red down to 1.
    double r = t, g = t, b = t, a = 1;
    switch (s) {
    case Shading::Gray:
        a = 0.6;
        break;
    case Shading::Red:
        r = t + 1;
        break;
    case Shading::Green:
        r = t + 0.25;
        g = t + 1;
        break;
    case Shading::Blue:
        g = t + 0.2;
        b = t + 1;
        break;
    case Shading::Magenta:
        r = t + 1;
        g = t + 0.1;
        b = t + 1;
        break;
    case Shading::Orange:
        r = t + 1;
        g = t + 0.3;
        break;
    case Shading::Yellow:
        r = t + 1;
        g = t + 1;
        break;
    }
    const auto clip = [](double v) { return float(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(clip(r), clip(g), clip(b), clip(a));
}

QString dateOnlyFormat(const QString &format)
{
    bool quoted = false;
    bool day = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // Letters inside quotes are words, not fields. A doubled quote flips the flag twice and so
        // leaves it as it was.
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == u'd' || c == u'M' || c == u'y')
            day = true;
        if (c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u'z' || c == u'a' || c == u'A' || c == u't') {
            if (!day)
                return format;
            QString out = format.left(i);
            // The separators and words before the time go with it
            // ("dd.MM.yy, HH:mm", "d MMM yyyy 'at' h:mm").
            for (bool more = true; more;) {
                while (!out.isEmpty() && !out.back().isLetterOrNumber() && out.back() != u'\'')
                    out.chop(1);
                more = out.endsWith(u'\'') && out.size() > 1;
                // Drops one quoted word, searching for its opening quote from just before the
                // closing one. "d MMM yyyy 'at' " first loses its last space, then 'at', and the
                // next pass trims the space left over, giving "d MMM yyyy".
                if (more)
                    out.truncate(out.lastIndexOf(u'\'', out.size() - 2));
            }
            return out.isEmpty() ? format : out;
        }
    }
    return format;
}

} // namespace pf::PanelAppearance
