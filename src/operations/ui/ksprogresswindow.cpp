#include "ksprogresswindow.h"

#include "panels/mainwindowinterface.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace pf {

namespace {
// The content area is 370 × 100 points; the layout below is in its terms.
constexpr int kWidth = 370;
constexpr int kHeight = 100;
constexpr int kMaxWidth = 800;
// The bar counts in ten-thousandths of its maximum.
constexpr int kBarSteps = 10000;
} // namespace

QLabel *KSProgressWindow::getTextField(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    l->setFrameShape(QFrame::NoFrame);
    l->setAutoFillBackground(false);
    return l;
}

KSProgressWindow::KSProgressWindow(const QString &title, QWidget *parent)
    // A dialog of the window it works for, so that the window manager keeps
    // it, and every prompt it holds, above that window: a plain window is
    // not marked transient on X11 and one click on the main window would
    // hide it (and a modal prompt on it) behind.
    : QWidget(parent, (parent ? Qt::Dialog : Qt::Window) | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
                          | Qt::CustomizeWindowHint)
{
    setWindowTitle(title);
    setMinimumSize(kWidth, kHeight);
    setMaximumSize(kMaxWidth, kHeight);
    resize(kWidth, kHeight);

    m_cancel = new QPushButton(QStringLiteral("Stop"), this);
    QFont small = m_cancel->font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    m_cancel->setFont(small);
    m_cancel->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &KSProgressWindow::performCancel);

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 0); // indeterminate until the first value
    m_current = getTextField(this);
    m_percent = getTextField(this);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_compliment = getTextField(this);

    // Centred over the main window and 50 points higher.
    if (auto *main = MainWindowInterface::shared()) {
        const QRect f = main->frame();
        move(f.x() + f.width() / 2 - width() / 2, f.y() + f.height() / 2 - height() / 2 - 50);
    }
    show();
    raise();
    activateWindow();
}

KSProgressWindow::~KSProgressWindow() = default;

void KSProgressWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Origins from the top left; widths follow the window, the button and
    // the percentage keep to the right edge.
    const int grow = width() - kWidth;
    m_cancel->setGeometry(280 + grow, kHeight - 15 - 26, 74, 26);
    m_progress->setGeometry(20, kHeight - 50 - 12, 330 + grow, 12);
    m_current->setGeometry(20, kHeight - 60 - 22, 285 + grow, 22);
    m_percent->setGeometry(310 + grow, kHeight - 60 - 22, 40, 22);
    m_compliment->setGeometry(20, kHeight - 26 - 22, 260 + grow, 22);
}

void KSProgressWindow::inMain(std::function<void()> fn, bool wait)
{
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(fn), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void KSProgressWindow::setWorkerObject(QObject *worker)
{
    m_workerGuard = worker;
    m_worker = dynamic_cast<KSProgressWorker *>(worker);
    m_workerIsQObject = worker != nullptr;
}

void KSProgressWindow::setWorkerObject(KSProgressWorker *worker)
{
    m_worker = worker;
    m_workerGuard = dynamic_cast<QObject *>(worker);
    m_workerIsQObject = !m_workerGuard.isNull();
}

KSProgressWorker *KSProgressWindow::workerObject() const
{
    if (m_workerIsQObject && m_workerGuard.isNull())
        return nullptr;
    return m_worker;
}

void KSProgressWindow::setCurrentString(const QString &text)
{
    inMain([this, text] { m_current->setText(text); }, true);
}

void KSProgressWindow::setPercentString(const QString &text)
{
    inMain([this, text] { m_percent->setText(text); }, false);
}

void KSProgressWindow::setComplimentString(const QString &text)
{
    inMain([this, text] { m_compliment->setText(text); }, false);
}

void KSProgressWindow::startAnimation()
{
    m_animating = true;
    inMain([this] { applyBar(); }, false);
}

void KSProgressWindow::stopAnimation()
{
    m_animating = false;
    inMain([this] { applyBar(); }, false);
}

void KSProgressWindow::setMaxValue(double value)
{
    m_max = value;
    inMain([this] { applyBar(); }, false);
}

void KSProgressWindow::doCandy()
{
    m_determinate = true;
    applyBar();
}

void KSProgressWindow::setValue(double value)
{
    if (!m_determinate.load())
        inMain([this] { doCandy(); }, true);
    m_value = value;
    inMain([this] { applyBar(); }, false);
}

void KSProgressWindow::applyBar()
{
    if (!m_determinate.load()) {
        m_progress->setRange(0, 0);
        return;
    }
    m_progress->setRange(0, kBarSteps);
    const double max = m_max.load();
    const double v = max > 0 ? std::clamp(m_value.load() / max, 0.0, 1.0) : 0.0;
    m_progress->setValue(int(v * kBarSteps));
}

void KSProgressWindow::performCancel()
{
    m_cancel->setEnabled(false);
    if (KSProgressWorker *w = workerObject())
        w->abortAction(m_cancel);
}

void KSProgressWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_cancel->isEnabled())
            m_cancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KSProgressWindow::closeEvent(QCloseEvent *event)
{
    // Only its owner closes it (close() from code is spontaneous == false).
    if (event->spontaneous())
        event->ignore();
    else
        event->accept();
}

} // namespace pf
