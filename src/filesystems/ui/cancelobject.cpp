/*
 * Runs a small cancel dialog for a worker thread and carries button presses back to it. Each
 * window change is posted to the main thread while the worker waits, so the calls come in the
 * order displayWithText, possibly riseException, then dismiss. Atomic flags record the state both
 * threads look at, and a mutex with a condition variable parks the worker during a question. The
 * buttons either abort the host, wake the worker, or both.
 */
#include "cancelobject.h"

#include "base/mainthread.h"
#include "panels/ksfilesystemprotocol.h"
#include "panels/panelservices.h"
#include "ui_cancelwindow.h"

#include <QApplication>
#include <QDialog>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>

Q_LOGGING_CATEGORY(lcCancelWindow, "pf.mount.cancel")

namespace pf {

CancelObject::CancelObject()
{
    // Lives on the main thread, where its window and timer are.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
    // Waiting here means the widgets exist by the time the constructor returns to the worker.
    runOnMainAndWait([this] { loadUI(); });
}

CancelObject::~CancelObject()
{
    if (m_window)
        m_window->deleteLater();
}

void CancelObject::loadUI()
{
    m_ui = std::make_unique<Ui::CancelWindow>();
    // Above the main window, like its other windows, so that an alert the
    // main window shows meanwhile (Disconnect refused) comes up over it;
    // without a main window it stays on top of everything.
    QWidget *main = dynamic_cast<QWidget *>(PanelServices::window());
    m_window = new QDialog(main, Qt::Dialog);
    m_ui->setupUi(m_window);
    if (!main)
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint);
    m_ui->FunctionButton->hide();
    m_ui->MessageText->hide();
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &CancelObject::Stop);
    connect(m_ui->FunctionButton, &QPushButton::clicked, this, &CancelObject::Function);
    // The close box and Esc act as Cancel.
    connect(m_window, &QDialog::rejected, this, [this] {
        // Outside displayWithText and dismiss a rejection is ignored, so it cannot abort the host.
        if (m_isShowing.load())
            Stop();
    });
    m_isShowing = false;
    m_interrupted = false;
}

void CancelObject::setObject(const std::shared_ptr<KSFileSystemProtocol> &host)
{
    m_host = host;
}

void CancelObject::displayWithText(const QString &text, bool displayProgress)
{
    // -255 means the display is wanted and 255 that it is over; it is set before the timer starts,
    // because the timeout tests it.
    m_modal = -255;
    m_isShowing = true;
    runOnMainAndWait([this, text, displayProgress] {
        // A parent window may have destroyed the dialog, and the widgets behind m_ui with it, so
        // m_window is tested before they are used.
        if (!m_window)
            return;
        m_ui->Text->setText(text);
        m_ui->Progress->setVisible(displayProgress);
        m_window->adjustSize();
        if (QScreen *s = QGuiApplication::primaryScreen())
            m_window->move(s->availableGeometry().center() - m_window->rect().center());
        // Shown only when the action still runs after the delay.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            timer->deleteLater();
            // dismiss sets 255 before it reaches the main thread, so a timeout firing in between
            // shows nothing.
            if (m_modal.load() == -255 && m_window) {
                m_window->show();
                m_window->raise();
            }
        });
        m_displayTimer = timer;
        timer->start(kDisplayDelayMs);
    });
}

int CancelObject::riseException(const QString &question, const QString &cancelTitle, const QString &functionTitle)
{
    Q_ASSERT(!isMainThread());
    QString keptCancel, keptFunction;
    // Raised before the buttons can be clicked: Stop and Function answer only while it is set, and
    // raising it after a click would lose that answer.
    m_interrupted = true;
    runOnMainAndWait([&] {
        if (!m_window)
            return;
        keptCancel = m_ui->CancelButton->text();
        keptFunction = m_ui->FunctionButton->text();
        m_ui->Progress->hide();
        m_ui->CancelButton->setText(cancelTitle);
        m_ui->FunctionButton->setText(functionTitle);
        m_ui->FunctionButton->setVisible(!functionTitle.isEmpty());
        m_ui->MessageText->setText(question);
        m_ui->MessageText->show();
        m_window->adjustSize();
        m_window->resize(m_window->width() + 60, m_window->height() + 30);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    });
    {
        std::unique_lock<std::mutex> l(m_mutex);
        // The predicate covers an answer given before the wait begins, as well as spurious
        // wakeups.
        m_answered.wait(l, [this] { return !m_interrupted.load(); });
    }
    runOnMainAndWait([&] {
        if (!m_window)
            return;
        m_ui->MessageText->clear();
        m_ui->MessageText->hide();
        m_ui->Progress->show();
        m_ui->CancelButton->setText(keptCancel);
        m_ui->FunctionButton->setText(keptFunction);
        m_ui->FunctionButton->hide();
        m_window->adjustSize();
    });
    // The result does not tell the buttons apart; the difference is that Stop has also called
    // abortAction on the host.
    return 0;
}

void CancelObject::answer()
{
    {
        // Changing the flag under the mutex keeps the notification from falling between the
        // worker's test and its sleep.
        std::lock_guard<std::mutex> l(m_mutex);
        m_interrupted = false;
    }
    m_answered.notify_all();
}

void CancelObject::dismiss()
{
    m_modal = 255;
    runOnMainAndWait([this] {
        if (m_displayTimer)
            m_displayTimer->stop();
        if (m_window)
            m_window->hide();
    });
    m_isShowing = false;
}

void CancelObject::Stop()
{
    // The abort comes before the answer, so a worker woken by Stop can clear the abort flag
    // afterwards without it being set again by the same click.
    if (auto host = m_host.lock())
        host->abortAction();
    if (m_interrupted.load())
        answer();
}

void CancelObject::Function()
{
    qCInfo(lcCancelWindow) << "function";
    if (m_interrupted.load())
        answer();
}

} // namespace pf
