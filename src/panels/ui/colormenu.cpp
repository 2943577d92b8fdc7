/*
 * Builds a menu whose entries each hand a fixed label number to one callback. A colour entry pairs
 * a shading, which only paints its swatch, with that number; neither is derived from the other, so
 * the pairs in the constructor must be kept right by hand. The number is also stored as the
 * action's data.
 */
#include "colormenu.h"

#include "panels/panelappearance.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pf {

ColorMenu::ColorMenu(std::function<void(int)> apply, QWidget *parent)
    : QMenu(tr("Label"), parent), m_apply(std::move(apply))
{
    setObjectName(QStringLiteral("ColorMenu"));
    QAction *none = addAction(tr("No Color"));
    none->setData(0);
    none->setObjectName(QStringLiteral("setColorForRow:"));
    connect(none, &QAction::triggered, this, [this] {
        if (m_apply)
            m_apply(0);
    });
    addSeparator();
    using S = PanelAppearance::Shading;
    // The same shadings the panels draw labelled rows with.
    addItemWithColor(S::Orange, 15, tr("Orange"));
    addItemWithColor(S::Red, 13, tr("Red"));
    addItemWithColor(S::Yellow, 11, tr("Yellow"));
    addItemWithColor(S::Blue, 9, tr("Blue"));
    addItemWithColor(S::Magenta, 7, tr("Purple"));
    addItemWithColor(S::Green, 5, tr("Green"));
    addItemWithColor(S::Gray, 3, tr("Gray"));
}

QIcon ColorMenu::swatch(int shading)
{
    QPixmap pm(13, 13);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient is 20 long but the pixmap 13 high, so only about the first two thirds show.
    QLinearGradient g(0, 0, 0, 20);
    // 0.25 is exact in binary, so t reaches 1.0 and five stops are set.
    for (double t = 0; t <= 1.0; t += 0.25)
        g.setColorAt(t, PanelAppearance::shadingColor(PanelAppearance::Shading(shading), t));
    QPainterPath circle;
    circle.addRoundedRect(QRectF(0, 1, 12, 12), 6, 6);
    p.setClipPath(circle);
    p.fillRect(pm.rect(), g);
    return QIcon(pm);
}

void ColorMenu::addItemWithColor(PanelAppearance::Shading shading, int number, const QString &title)
{
    QAction *a = addAction(swatch(int(shading)), title);
    a->setData(number);
    a->setObjectName(QStringLiteral("setColorForRow:"));
    // number is captured by value because the parameter is gone when the action fires.
    connect(a, &QAction::triggered, this, [this, number] {
        if (m_apply)
            m_apply(number);
    });
}

} // namespace pf
