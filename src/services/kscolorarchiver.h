#pragma once
// The colour string every colour setting is stored as: red, green, blue and
// alpha, each 0…1 with three decimals, separated by single blanks
// ("0.750 0.750 0.750 1.000"). Independent of the locale in both directions.
#include <QColor>
#include <QString>

namespace pf {

class KSColorArchiver {
public:
    // The colour is converted to (s)RGB first.
    static QString archiveColor(const QColor &color);
    // Reads up to four numbers separated by white space; reading stops at the
    // first text that is not a number, and the components not read count as
    // 0. Values outside 0…1 are clamped.
    static QColor unarchiveColor(const QString &text);
};

} // namespace pf
