#pragma once
// The drawing pieces of the main window's own look: the grey ramp
// (a shading whose colour at t is the opaque grey t, keeping its end
// colours beyond the ends), rounded-rectangle paths, the glass buttons of
// the drive-buttons bar, the toolbar item cells and the grey bands the
// custom window look paints behind the window's content.
//
// Coordinates are Qt's (y grows downwards, the top-left is the origin).
#include <QAbstractButton>
#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>

class QPainter;

namespace pf {

// The grey of the shading at t (clamped to [0, 1]).
QColor Interpolate(qreal t);
// A ramp from black at `start` to white at `end`.
QLinearGradient greyRamp(const QPointF &start, const QPointF &end);

// Four quarter-circle corners of the given radius (not clamped).
QPainterPath bezierPathWithRoundedRect(const QRectF &rect, qreal radius);
// The two top corners rounded, the radius limited to half the smaller side.
QPainterPath bezierPathWithRoundedTopRect(const QRectF &rect, qreal radius);

// The glass cells. `frame` is the cell's frame in the button.
enum class GlassKind { Button, Glass, PopUp };
struct GlassState {
    bool pushed = false;
    bool ejectable = false;
    bool mouseOverEject = false;
};
// The ramp of a glass cell's body (pressed: upside down).
QLinearGradient glassRamp(const QRectF &frame, bool pressed);
// Whether a glass cell is drawn pressed: a glass button pushed while the
// pointer is over its eject zone keeps its normal look.
bool glassDrawsPressed(GlassKind kind, const GlassState &s);
// The width the title is cut to.
int glassTitleWidth(bool ejectable);
void paintGlassCell(QPainter &p, const QRectF &frame, GlassKind kind, const GlassState &state, const QIcon &image,
                    const QString &title, const QFont &font);
// The eject glyph in its three looks.
enum class EjectLook { Normal, Rollover, Pressed };
void paintEjectGlyph(QPainter &p, const QRectF &box, EjectLook look);

// A glass button of the drive-buttons bar: title, icon and an eject zone.
class GlassButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GlassButton(QWidget *parent = nullptr);
    void setEjectable(bool on);
    bool isEjectable() const { return m_state.ejectable; }
    bool isMouseOverEject() const { return m_state.mouseOverEject; }
    QRect ejectZone() const;
    QSize sizeHint() const override { return {79, 20}; }

Q_SIGNALS:
    void ejectClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    GlassState m_state;
};

// A toolbar item's picture: drawn 32 points high (24 at the small size),
// centred, darker while pushed. Nothing without an image.
void paintToolbarCell(QPainter &p, const QRectF &frame, const QImage &backImage, bool smallSize, bool pushed);

// The custom window look's body, behind the content of a window of the
// given size: a 54-point grey band at the top, a band of `bottomBand`
// points at the bottom (it runs under the sides' status rows and the rows
// below them) and flat grey 0.7 between them.
void paintThemeFrameBody(QPainter &p, const QSize &size, int bottomBand);

} // namespace pf
