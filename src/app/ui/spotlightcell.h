#pragma once
// The title strip drawn over a gradient, white bold text with a dark
// shadow, that the Get Info window places above its comment field.
#include <QString>

class QPainter;
class QRect;

namespace pf {

class SpotlightCell {
public:
    static QString defaultTitle();
    static void draw(QPainter *painter, const QRect &rect, const QString &title = defaultTitle());
};

} // namespace pf
