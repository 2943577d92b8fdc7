/*
 * Shows a text over its host and lowers its opacity on a timer until it hides. Activate() sets the
 * text, place and starting opacity and starts the timer; each timeout runs fadeOut(), and
 * paintEvent() turns the same m_opacity into what is seen. An event filter on the host keeps the
 * warning centred.
 */
#include "fadingwarning.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace pf {

namespace {
// The opacity below which the warning fades out visibly.
constexpr qreal kReadableUntil = 0.3;

QFont warningFont()
{
    QFont f(QStringLiteral("Sans Serif"));
    f.setBold(true);
    f.setPixelSize(40);
    return f;
}
} // namespace

FadingWindow::FadingWindow(QWidget *host) : QWidget(host), m_host(host), m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_timer->setInterval(TickMs);
    connect(m_timer, &QTimer::timeout, this, &FadingWindow::fadeOut);
    if (host)
        host->installEventFilter(this);
    hide();
}

void FadingWindow::Activate(const QString &text)
{
    m_text = text;
    place();
    m_opacity = StartOpacity;
    show();
    raise();
    update();
    m_timer->start(); // restarts a fade still running
}

void FadingWindow::fadeOut()
{
    // Whole hundredths reach 0 exactly: 90 in steps of 3 takes 30 ticks of 50 ms, and the next
    // tick stops the timer and hides the widget.
    if (m_opacity > 0) {
        m_opacity = qMax(0, m_opacity - Step);
        update();
        return;
    }
    m_timer->stop();
    hide();
}

bool FadingWindow::isFading() const
{
    return m_timer->isActive();
}

void FadingWindow::place()
{
    // Measures with the font paintEvent() draws with; a different one could cut the text off.
    const QFontMetrics fm(warningFont());
    const QSize size(qMax(320, fm.horizontalAdvance(m_text) + 64), fm.height() + 48);
    resize(size);
    if (m_host)
        move((m_host->width() - size.width()) / 2, (m_host->height() - size.height()) / 2);
}

bool FadingWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden warning needs no move, since Activate() places it anyway. The event is passed on,
    // so the host still handles its resize.
    if (watched == m_host && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

// An opacity of 0.9 is capped at full strength, while 0.15 paints at 0.15 / 0.3 = 0.5, so the
// visible fade takes the last ten steps.
void FadingWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Fully readable while most of the time runs, fading only at its end:
    // text and backing fading together soon turn grey on grey.
    p.setOpacity(qMin(1.0, opacity() / kReadableUntil));
    QPainterPath backing;
    backing.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    p.fillPath(backing, QColor(30, 30, 30, 235));
    p.setFont(warningFont());
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace pf
