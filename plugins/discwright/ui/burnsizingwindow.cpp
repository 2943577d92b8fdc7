/*
 * Shows an endless progress bar with a Stop button, and turns Escape or a close by hand into a
 * click on that button, the one place that emits stopPressed. A press of Stop does not close the
 * window: its owner does that once the scan has wound down.
 */
#include "burnsizingwindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace pf::discwright {

BurnSizingWindow::BurnSizingWindow(QWidget *over)
    : QWidget(over, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("DiscwrightSizingWindow"));
    setWindowTitle(QStringLiteral("Discwright"));
    auto *label = new QLabel(QStringLiteral("Calculating the size of the selected items…"), this);
    m_spinner = new QProgressBar(this);
    m_spinner->setRange(0, 0); // runs by itself while the scan goes on
    m_spinner->setTextVisible(false);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setDefault(true);
    // The disabled button also records that a stop was asked for: Escape and closeEvent() test it,
    // so stopPressed goes out once.
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_stop->setEnabled(false);
        Q_EMIT stopPressed();
    });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_stop);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_spinner);
    layout->addLayout(buttons);
    resize(360, sizeHint().height());
    if (over) {
        const QRect f = over->frameGeometry();
        move(f.center() - QPoint(width() / 2, height() / 2));
    }
}

void BurnSizingWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_stop->isEnabled()) {
        m_stop->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// spontaneous() is true for a close from the window system and false for the owner's own close(),
// so the normal end of a scan does not press Stop.
void BurnSizingWindow::closeEvent(QCloseEvent *event)
{
    // The window goes when the scan is over; closing it by hand stops it.
    if (m_stop->isEnabled() && event->spontaneous())
        m_stop->click();
    QWidget::closeEvent(event);
}

} // namespace pf::discwright
