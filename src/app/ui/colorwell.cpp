/*
 * Paints a colour inside a push-button bevel and changes it through the colour dialog. A click
 * runs choose(), which stores the picked colour through setColor() and then emits colorChanged. A
 * direct call of setColor() stores it, renews the tooltip and asks for a repaint, without the
 * signal.
 */
#include "colorwell.h"

#include <QColorDialog>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace pf {

ColorWell::ColorWell(QWidget *parent)
    : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::clicked, this, &ColorWell::choose);
}

void ColorWell::setColor(const QColor &color)
{
    m_color = color;
    setToolTip(color.name(QColor::HexArgb));
    update();
}

void ColorWell::choose()
{
    const QColor chosen = QColorDialog::getColor(m_color, window(), tr("Choose a Colour"), QColorDialog::ShowAlphaChannel);
    // A cancelled dialog returns an invalid colour; neither that nor picking the same colour again
    // emits the signal.
    if (!chosen.isValid() || chosen == m_color)
        return;
    setColor(chosen);
    Q_EMIT colorChanged(chosen);
}

QSize ColorWell::sizeHint() const
{
    return {64, 26};
}

void ColorWell::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    // Drawn as a push button of the style, with the swatch inside.
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    p.drawControl(QStyle::CE_PushButtonBevel, opt);
    const QRect swatch = rect().adjusted(5, 5, -5, -5);
    // A checkerboard shows through a translucent colour.
    const int cell = 4;
    // Whole cells can overrun the swatch, so they are clipped: a 64 by 26 well has a 54 by 16
    // swatch, whose fourteenth column starts at offset 52 and is cut to 2 pixels.
    p.save();
    p.setClipRect(swatch);
    for (int y = swatch.top(); y <= swatch.bottom(); y += cell)
        for (int x = swatch.left(); x <= swatch.right(); x += cell)
            p.fillRect(x, y, cell, cell, ((x - swatch.left()) / cell + (y - swatch.top()) / cell) % 2 ? Qt::lightGray : Qt::white);
    p.restore();
    p.fillRect(swatch, m_color);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
    if (hasFocus()) {
        QStyleOptionFocusRect fr;
        fr.initFrom(this);
        fr.rect = rect().adjusted(2, 2, -2, -2);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, fr);
    }
}

} // namespace pf
