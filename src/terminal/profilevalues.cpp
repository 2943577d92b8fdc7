/*
 * Converts a font's family and size to one line of text and back.
 */
#include "profilevalues.h"

namespace pf {

QString FontSpec::toText() const
{
    return family + QLatin1Char(' ') + QString::number(pointSize, 'g', 6);
}

FontSpec FontSpec::fromText(const QString &text)
{
    FontSpec spec;
    const QString t = text.simplified();
    // "DejaVu Sans Mono 12" splits into that family and 12, while "Mono 2000" stays whole as a
    // family.
    const int blank = t.lastIndexOf(QLatin1Char(' '));
    if (blank > 0) {
        bool ok = false;
        const double size = t.mid(blank + 1).toDouble(&ok);
        if (ok && size >= 1 && size <= 1000) {
            spec.family = t.left(blank);
            spec.pointSize = size;
            return spec;
        }
    }
    spec.family = t;
    return spec;
}

} // namespace pf
