/*
 * Draws a turning wheel of spokes: the timer advances m_step and repaints, and paintEvent()
 * derives the fading from it. A full turn takes 12 steps of 80 ms, about one second.
 */
#include "spinview.h"

#include <QPainter>
#include <QTimer>

namespace pf {

SpinView::SpinView(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(16, 16);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
    hide();
}

void SpinView::startAnimation()
{
    m_timer->start();
    show();
}

void SpinView::stopAnimation()
{
    m_timer->stop();
    hide();
}

bool SpinView::isAnimating() const
{
    return m_timer->isActive();
}

void SpinView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const qreal r = qMin(width(), height()) / 2.0;
    QColor c = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        // Adding 12 keeps the remainder from going negative. At step 0 spoke 11 is opaque and
        // spoke 0 has alpha 0.15; at step 1 spoke 0 is opaque.
        c.setAlphaF(0.15 + 0.85 * ((12 + i - m_step) % 12) / 11.0);
        p.setPen(QPen(c, qMax(1.5, r / 4), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        p.rotate(30);
    }
}

} // namespace pf
