/*
 * Paints the main window's grey look: glass cells, toolbar pictures and the bands behind the
 * content. The shading comes from greyRamp(), whose end points are placed outside the painted area
 * here, so that only a slice of the greys shows. paintGlassCell() works from the GlassState it is
 * given and keeps nothing; GlassButton holds such a state, updates it from mouse events and passes
 * it on when it paints.
 */
#include "glasscells.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace pf {

QColor Interpolate(qreal t)
{
    t = qBound<qreal>(0.0, t, 1.0);
    return QColor::fromRgbF(float(t), float(t), float(t), 1.0f);
}

QLinearGradient greyRamp(const QPointF &start, const QPointF &end)
{
    QLinearGradient g(start, end);
    g.setColorAt(0.0, Interpolate(0));
    g.setColorAt(1.0, Interpolate(1));
    g.setSpread(QGradient::PadSpread); // the end colours hold beyond the ends
    return g;
}

QPainterPath bezierPathWithRoundedRect(const QRectF &r, qreal radius)
{
    QPainterPath path;
    const qreal d = 2 * radius;
    // The outline runs clockwise from the lower left. arcTo() takes the box of the whole circle,
    // hence the side of 2 * radius, and counts angles anticlockwise from three o'clock, so 180
    // with a sweep of -90 leads from the left edge to the top.
    path.moveTo(r.left(), r.bottom() - radius);
    path.lineTo(r.left(), r.top() + radius);
    path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    path.lineTo(r.right(), r.bottom() - radius);
    path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
    path.lineTo(r.left() + radius, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
    path.closeSubpath();
    return path;
}

QPainterPath bezierPathWithRoundedTopRect(const QRectF &r, qreal radius)
{
    // A 20 by 8 rectangle asked for radius 6 gets 4, half its shorter side.
    radius = qMin(radius, qMin(r.width(), r.height()) / 2);
    const qreal d = 2 * radius;
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

QLinearGradient glassRamp(const QRectF &f, bool pressed)
{
    // The cells draw in a top-down view: unpressed, light at the top
    // (white 5 above it) and darker at the bottom (black 40 below it).
    const qreal y = f.top(), h1 = f.height() - 1;
    return pressed ? greyRamp(QPointF(0, y - 40), QPointF(0, y + h1 + 5))
                   : greyRamp(QPointF(0, y + h1 + 40), QPointF(0, y - 5));
}

bool glassDrawsPressed(GlassKind kind, const GlassState &s)
{
    if (kind == GlassKind::Glass)
        return s.pushed && !s.mouseOverEject;
    return s.pushed;
}

int glassTitleWidth(bool ejectable)
{
    return ejectable ? 55 : 75;
}

void paintEjectGlyph(QPainter &p, const QRectF &box, EjectLook look)
{
    const QColor c = look == EjectLook::Pressed ? QColor(20, 20, 20)
                     : look == EjectLook::Rollover ? QColor(70, 70, 70)
                                                    : QColor(110, 110, 110);
    const qreal w = box.width(), h = box.height();
    QPainterPath tri;
    tri.moveTo(box.left() + w / 2, box.top() + h * 0.1);
    tri.lineTo(box.right(), box.top() + h * 0.6);
    tri.lineTo(box.left(), box.top() + h * 0.6);
    tri.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(tri, c);
    p.fillRect(QRectF(box.left(), box.top() + h * 0.75, w, h * 0.18), c);
    p.restore();
}

void paintGlassCell(QPainter &p, const QRectF &f, GlassKind kind, const GlassState &s, const QIcon &image,
                    const QString &title, const QFont &font)
{
    const bool pressed = glassDrawsPressed(kind, s);
    const qreal radius = kind == GlassKind::Button ? 6 : 3;
    const QRectF body(f.left(), f.top(), f.width(), f.height() - 1);
    // The half-unit inset centres the 1-wide pen on whole pixels, so the outline is not smeared
    // over two rows.
    const QPainterPath clip = bezierPathWithRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(clip, glassRamp(f, pressed));
    p.setPen(QPen(Qt::black, 1));
    p.drawPath(clip);
    p.restore();

    if (kind == GlassKind::Button) {
        // The highlight along the top edge.
        p.fillRect(QRectF(f.left() + 3, f.top() + 1, f.width() - 6, 1), QColor(220, 220, 220));
        p.fillRect(QRectF(f.left() + 2, f.top() + 2, 1, 1), QColor(220, 220, 220));
        p.fillRect(QRectF(f.right() - 3, f.top() + 2, 1, 1), QColor(220, 220, 220));
    }
    if (!image.isNull() && kind != GlassKind::Button) {
        const QRect iconRect(int(f.left()) + 4, int(f.top() + (f.height() - 16) / 2), 16, 16);
        image.paint(&p, iconRect);
        // Painting the icon over itself with Multiply at opacity 0.3 darkens it in place; its
        // transparent parts stay as they are.
        if (pressed) {
            p.save();
            p.setOpacity(0.3);
            p.setCompositionMode(QPainter::CompositionMode_Multiply);
            image.paint(&p, iconRect);
            p.restore();
        }
    }
    if (kind == GlassKind::Glass && s.ejectable) {
        // While the eject zone is pushed, the glyph shows Pressed although the body keeps its
        // normal ramp. The glyph's box, from 16 to 6 before the right edge, lies inside the 19 of
        // ejectZone().
        const EjectLook look = !s.mouseOverEject ? EjectLook::Normal : s.pushed ? EjectLook::Pressed : EjectLook::Rollover;
        paintEjectGlyph(p, QRectF(f.right() - 16, f.top() + (f.height() - 10) / 2, 10, 10), look);
    }
    if (kind == GlassKind::PopUp || title.isEmpty())
        return;
    p.save();
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics fm(font);
    if (kind == GlassKind::Button) {
        p.drawText(f, Qt::AlignCenter, title);
    } else {
        const QString cut = fm.elidedText(title, Qt::ElideRight, glassTitleWidth(s.ejectable));
        p.drawText(QRectF(f.left() + 22, f.top(), glassTitleWidth(s.ejectable) + 2, f.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, cut);
    }
    p.restore();
}

GlassButton::GlassButton(QWidget *parent) : QAbstractButton(parent)
{
    // Without tracking, moves would arrive only with a button held down and the rollover look
    // would not appear.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    setFont(f);
}

void GlassButton::setEjectable(bool on)
{
    m_state.ejectable = on;
    update();
}

QRect GlassButton::ejectZone() const
{
    // An empty rectangle contains no point, so a button that is not ejectable never gets
    // mouseOverEject set by a move. At a width of 79 the zone covers x from 60 to 78.
    return m_state.ejectable ? QRect(width() - 19, 0, 19, height()) : QRect();
}

void GlassButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_state.pushed = isDown();
    paintGlassCell(p, rect(), GlassKind::Glass, m_state, icon(), text(), font());
}

void GlassButton::mouseMoveEvent(QMouseEvent *e)
{
    const bool over = ejectZone().contains(e->position().toPoint());
    if (over != m_state.mouseOverEject) {
        m_state.mouseOverEject = over;
        update();
    }
    QAbstractButton::mouseMoveEvent(e);
}

void GlassButton::mouseReleaseEvent(QMouseEvent *e)
{
    // What counts is where the mouse is released, not where it was pressed. The base class is not
    // called on this path, since its release handling would send clicked() as well as
    // ejectClicked().
    if (isDown() && m_state.mouseOverEject && ejectZone().contains(e->position().toPoint())) {
        setDown(false);
        update();
        Q_EMIT ejectClicked();
        return;
    }
    QAbstractButton::mouseReleaseEvent(e);
}

void GlassButton::leaveEvent(QEvent *e)
{
    // No further move event reports that the pointer has gone, so the flag is cleared here.
    m_state.mouseOverEject = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void paintToolbarCell(QPainter &p, const QRectF &f, const QImage &back, bool smallSize, bool pushed)
{
    if (back.isNull())
        return;
    const int side = smallSize ? 24 : 32;
    const qreal s = side / 2.0;
    // The width limit of 1e6 is too large to matter, so the height decides: a 64 by 32 image at
    // the small size becomes 48 by 24.
    const QSizeF scaled = QSizeF(back.size()).scaled(QSizeF(1e6, side), Qt::KeepAspectRatio);
    const QRectF target(f.left() + f.width() / 2 - scaled.width() / 2, f.top() + f.height() / 2 - s, scaled.width(),
                        scaled.height());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, back);
    if (pushed) {
        p.setOpacity(0.3);
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.drawImage(target, back);
    }
    p.restore();
}

void paintThemeFrameBody(QPainter &p, const QSize &size, int bottomBand)
{
    const int w = size.width(), h = size.height();
    const int top = qMin(54, h);
    // The top band takes its share first: at a height of 40 it gets all 40, and the bottom band is
    // clamped to 0.
    const int bottom = qBound(0, bottomBand, h - top);
    // Top band: the ramp runs from far above (black) to 417 below (white).
    p.fillRect(QRect(0, 0, w, top), greyRamp(QPointF(0, -750), QPointF(0, 417)));
    // Bottom band: white 40 above it, black 80 below the window's bottom.
    p.fillRect(QRect(0, h - bottom, w, bottom), greyRamp(QPointF(0, h + 80), QPointF(0, h - bottom - 40)));
    // The top band ends at 804 of 1167 along its ramp, about 0.69, so the flat 0.7 joins it with
    // hardly a step.
    p.fillRect(QRect(0, top, w, h - top - bottom), Interpolate(0.7));
}

} // namespace pf
