/*
 * Paints the rows of the pane's list: section titles, records with an icon, and the eject symbol.
 * paint() reads what a row is from the model's roles, then works inward from the row's rectangle,
 * taking off the icon's space before it fits the title. The eject symbol's place comes from a
 * static helper that needs only the row's rectangle.
 */
#include "wmplaincell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace pf {

WMPlainCell::WMPlainCell(QObject *parent) : QStyledItemDelegate(parent) {}

// Measured from the right edge and centred in height: in a row at x 0 and 200 wide the square
// starts at x 179.
QRect WMPlainCell::ejectHitRect(const QRect &f)
{
    return QRect(f.x() + f.width() - 21, f.y() + (f.height() - EjectSize) / 2, EjectSize, EjectSize);
}

QString WMPlainCell::truncatedTitle(const QString &title, const QFont &font, int width)
{
    // A very narrow pane can give a negative width, which is treated as 0.
    return QFontMetrics(font).elidedText(title, Qt::ElideRight, qMax(0, width));
}

QFont WMPlainCell::titleFont()
{
    QFont f = QApplication::font();
    f.setPointSize(11);
    f.setBold(true);
    return f;
}

QSize WMPlainCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), RowHeight);
}

void WMPlainCell::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    const bool section = index.data(IsSectionRole).toBool();
    const bool hasEject = index.data(HasEjectRole).toBool();
    const bool selected = option.state & QStyle::State_Selected;
    // One pixel wider on the left and two on the right: a row from x 20 to 119 becomes 19 to 121,
    // and the band below then runs from 0 to 121.
    QRect frame = option.rect.adjusted(-1, 0, 2, 0);

    if (selected) {
        // From the list's left edge, over the indentation too.
        const QRect band(0, frame.y(), frame.right() + 1, frame.height());
        QLinearGradient g(0, band.top(), 0, band.bottom() + 1);
        g.setColorAt(0, QColor::fromRgbF(0.125f, 0.61f, 0.925f));
        g.setColorAt(1, QColor::fromRgbF(0.0f, 0.36f, 0.8f));
        p->fillRect(band, g);
        p->fillRect(QRect(0, band.top(), band.width(), 1), QColor::fromRgbF(0.0f, 0.55f, 0.84f));
    }
    frame.adjust(3, 0, 0, 0);

    QRect rest = frame;
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const int iconSize = 16;
    if (!section && !icon.isNull()) {
        // Moves the left edge only, so the width left for the title shrinks by 19.
        rest.setLeft(frame.left() + iconSize + 3);
        // Rounds an uneven gap up: in a row 19 high the icon starts 2 pixels down, not 1.5.
        const QRect iconRect(frame.left(), frame.y() + int(std::ceil((frame.height() - iconSize) / 2.0)), iconSize, iconSize);
        icon.paint(p, iconRect);
    }

    QFont font = option.font;
    QColor ink = m_textColor.isValid() ? m_textColor : option.palette.color(QPalette::Text);
    if (selected) {
        font = titleFont();
        ink = Qt::white;
    } else if (section) {
        font = titleFont();
        ink = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
    }
    const QRect textRect = rest;
    const int limit = titleWidthLimit(rest.width(), hasEject && !section);
    p->setFont(font);
    p->setPen(ink);
    p->drawText(QRect(textRect.x(), textRect.y(), limit, textRect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                truncatedTitle(index.data(Qt::DisplayRole).toString(), font, limit));

    // The symbol is left out when the space beside the icon is no wider than the row is high.
    if (hasEject && rest.width() > option.rect.height())
        drawEject(p, ejectHitRect(option.rect), m_pressed.isValid() && m_pressed == index, selected ? QColor(Qt::white) : ink);
    p->restore();
}

void WMPlainCell::drawEject(QPainter *p, const QRect &r, bool pressed, const QColor &ink) const
{
    // The eject symbol: a triangle over a bar; darker while pressed.
    QColor c = pressed ? QColor(40, 40, 40) : ink;
    c.setAlphaF(pressed ? 1.0f : 0.75f);
    // Smooths the slanted sides; the restore() in paint() takes the setting back.
    p->setRenderHint(QPainter::Antialiasing, true);
    // The triangle takes the top 60% of this box and the bar the bottom 22%: at 10 high that is 6
    // and 2.2, with a gap of 1.8 between them.
    const QRectF box = QRectF(r).adjusted(4, 4, -4, -4);
    QPainterPath tri;
    tri.moveTo(box.center().x(), box.top());
    tri.lineTo(box.right(), box.top() + box.height() * 0.6);
    tri.lineTo(box.left(), box.top() + box.height() * 0.6);
    tri.closeSubpath();
    p->fillPath(tri, c);
    p->fillRect(QRectF(box.left(), box.bottom() - box.height() * 0.22, box.width(), box.height() * 0.22), c);
}

} // namespace pf
