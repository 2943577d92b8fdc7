/*
 * Paints a title strip with whatever painter the caller passes in, and puts the painter's state
 * back afterwards, so the font and pen set here do not leak into later drawing.
 */
#include "spotlightcell.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>

namespace pf {

QString SpotlightCell::defaultTitle()
{
    return QApplication::translate("SpotlightCell", "Comments");
}

void SpotlightCell::draw(QPainter *painter, const QRect &rect, const QString &title)
{
    painter->save();
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, QColor(0x8a, 0x96, 0xa8));
    g.setColorAt(1, QColor(0x5d, 0x6a, 0x7e));
    painter->fillRect(rect, g);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSizeF(11);
    painter->setFont(f);
    const QRect text = rect.adjusted(5, 1, -5, 0);
    painter->setPen(QColor(0, 0, 0, 150));
    // The shadow goes first, one pixel lower, so the white text covers all but its lower edge.
    painter->drawText(text.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->setPen(Qt::white);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->restore();
}

} // namespace pf
