/*
 * Closes a window on certain keys, fades it in and can paint a grey gradient body. event() claims
 * a closing key at the ShortcutOverride stage, so it arrives as a normal key press, and
 * performKeyEquivalent() then consults the close button flag and the delegate before calling
 * close().
 */
#include "escwindow.h"

#include "services/windowstyle.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

namespace pf {

EscWindow::EscWindow(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

bool EscWindow::isCloseKey(const QKeyEvent *e)
{
    // Modifiers aren't looked at here, so Shift+Escape closes too.
    if (e->key() == Qt::Key_Escape || e->text() == QLatin1String("\x1b"))
        return true;
    // Masking drops bits such as the keypad flag, which would spoil the exact comparison with
    // Ctrl.
    const Qt::KeyboardModifiers relevant =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return relevant == Qt::ControlModifier && e->key() == Qt::Key_W;
}

bool EscWindow::closeButtonEnabled() const
{
    const Qt::WindowFlags f = windowFlags();
    return !f.testFlag(Qt::CustomizeWindowHint) || f.testFlag(Qt::WindowCloseButtonHint);
}

bool EscWindow::performKeyEquivalent(QKeyEvent *e)
{
    if (!isCloseKey(e))
        return false;
    if (!closeButtonEnabled())
        return true;
    if (m_allowsWindowToClose) {
        if (!m_allowsWindowToClose(this))
            return true;
        // A modified window stays visible, since its close handling may still refuse.
        if (!isWindowModified())
            hide();
    }
    close();
    return true;
}

bool EscWindow::event(QEvent *e)
{
    // Take the closing keys before any shortcut of the window claims them.
    if (e->type() == QEvent::ShortcutOverride && isCloseKey(static_cast<QKeyEvent *>(e))) {
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void EscWindow::keyPressEvent(QKeyEvent *e)
{
    if (performKeyEquivalent(e))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

void EscWindow::open()
{
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(120);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        connect(m_fade, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &v) { setWindowOpacity(v.toDouble()); });
    }
    // Made transparent before show(), so it doesn't flash at full opacity.
    setWindowOpacity(0.0);
    show();
    raise();
    activateWindow();
    // start() does nothing on a running animation; stopping first makes a repeated open() fade
    // from 0 again.
    m_fade->stop();
    m_fade->start();
}

void EscWindow::setStyleMask(int mask)
{
    m_textured = mask & WindowStyle::Textured;
    m_unified = mask & WindowStyle::Unified;
    // The default background fill is needed only when paintEvent() draws no gradient.
    setAutoFillBackground(!m_textured);
    update();
}

void paintTexturedBody(QPainter &p, const QRect &r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor::fromRgbF(0.86, 0.86, 0.86));
    g.setColorAt(1.0, QColor::fromRgbF(0.70, 0.70, 0.70));
    p.fillRect(r, g);
}

void EscWindow::paintEvent(QPaintEvent *e)
{
    if (m_textured) {
        QPainter p(this);
        paintTexturedBody(p, rect());
    }
    QWidget::paintEvent(e);
}

KSBackingEscWindow::KSBackingEscWindow(int designedMask, QWidget *parent) : EscWindow(parent)
{
    setStyleMask(WindowStyle::adjustedStyleMask(designedMask, WindowStyle::currentSetting()));
}

} // namespace pf
