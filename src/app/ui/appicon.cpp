#include "appicon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pf {

QPixmap applicationIconPixmap(int size, qreal dpr)
{
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF tile(s * 0.06, s * 0.06, s * 0.88, s * 0.88);

    QLinearGradient bg(tile.topLeft(), tile.bottomLeft());
    bg.setColorAt(0, QColor(0x4f, 0x9c, 0xf0));
    bg.setColorAt(1, QColor(0x1f, 0x5f, 0xc0));
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, s * 0.18, s * 0.18);
    p.fillPath(tilePath, bg);
    p.setPen(QPen(QColor(0, 0, 0, 60), qMax(1.0, s / 64)));
    p.drawPath(tilePath);

    // Two panes with a few rows each.
    const qreal m = s * 0.17, gap = s * 0.06;
    const qreal paneW = (tile.width() - 2 * (m - tile.left()) - gap) / 2;
    for (int i = 0; i < 2; ++i) {
        const QRectF pane(m + i * (paneW + gap), s * 0.24, paneW, s * 0.56);
        QPainterPath pp;
        pp.addRoundedRect(pane, s * 0.04, s * 0.04);
        p.fillPath(pp, QColor(255, 255, 255, i == 0 ? 245 : 215));
        if (s >= 24) {
            const qreal rowH = pane.height() / 6;
            for (int r = 0; r < 4; ++r) {
                const QRectF row(pane.left() + pane.width() * 0.12, pane.top() + rowH * (0.8 + r * 1.2),
                                 pane.width() * (r % 2 ? 0.55 : 0.75), qMax(1.0, rowH * 0.45));
                p.fillRect(row, i == 0 && r == 1 ? QColor(0x2f, 0x7b, 0xe0) : QColor(0x9a, 0xa8, 0xb8));
            }
        }
    }
    return pm;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(applicationIconPixmap(size));
    return icon;
}

} // namespace pf
