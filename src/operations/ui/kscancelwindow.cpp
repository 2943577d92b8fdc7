#include "kscancelwindow.h"

#include "base/mainthread.h"
#include "panels/ksfilesystemprotocol.h"
#include "fittotext.h"
#include "ui_kscancelwindow.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <algorithm>

namespace pf {

KSCancelWindow &KSCancelWindow::sharedInstance()
{
    // Widgets are made on the main thread, whichever thread asks first.
    static KSCancelWindow *instance = [] {
        KSCancelWindow *w = nullptr;
        runOnMainAndWait([&] { w = new KSCancelWindow; });
        return w;
    }();
    return *instance;
}

KSCancelWindow::KSCancelWindow()
{
    loadUI();
}

KSCancelWindow::~KSCancelWindow() = default;

void KSCancelWindow::loadUI()
{
    m_ui = std::make_unique<Ui::KSCancelWindow>();
    m_window = new QDialog;
    m_ui->setupUi(m_window);
    m_window->setWindowModality(Qt::WindowModal);
    // Wide enough that a wait text such as "Logging in to server..." stays
    // on one line beside the spinner.
    m_window->setMinimumWidth(m_window->width());
    m_ui->CancelButton->setText(QStringLiteral("Cancel"));
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &KSCancelWindow::cancelAction);
    // Esc and closing by hand act as the button.
    connect(m_window, &QDialog::rejected, this, &KSCancelWindow::cancelAction);
}

void KSCancelWindow::onMainAndWait(std::function<void()> fn)
{
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(fn), Qt::BlockingQueuedConnection);
}

bool KSCancelWindow::isShown() const
{
    return m_window && m_window->isVisible();
}

QDialog *KSCancelWindow::sheet() const
{
    return m_window;
}

void KSCancelWindow::startSheet(const QString &text, const QString &error, bool waiting, QWidget *parentWindow)
{
    if (!m_window)
        return;
    if (parentWindow && m_window->parentWidget() != parentWindow)
        m_window->setParent(parentWindow, Qt::Sheet | Qt::Dialog);
    m_ui->CancelButton->setText(waiting ? QStringLiteral("Cancel") : QStringLiteral("OK"));
    m_ui->CancelButton->setDefault(!waiting);
    m_ui->TextField->setText(text);
    m_ui->ErrorTextField->setText(error);
    m_ui->ProgressBar->setVisible(waiting);
    if (parentWindow) {
        const QRect f = parentWindow->frameGeometry();
        m_window->adjustSize();
        m_window->move(f.center().x() - m_window->width() / 2, f.y() + 40);
    }
    fitToText();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KSCancelWindow::displayWithText(const QString &text, bool displayProgress, QWidget *parentWindow,
                                     std::shared_ptr<KSFileSystemProtocol> workingObject)
{
    Q_UNUSED(displayProgress);
    onMainAndWait([&] {
        m_workingObject = std::move(workingObject);
        startSheet(text, QString(), true, parentWindow);
    });
}

void KSCancelWindow::displayErrorWithText(const QString &text)
{
    m_ui->ProgressBar->hide();
    m_ui->CancelButton->setText(QStringLiteral("OK"));
    // Now only read and dismissed: Return presses OK (while the work ran,
    // Return was kept from stopping it).
    m_ui->CancelButton->setDefault(true);
    m_ui->ErrorTextField->setText(text);
    fitToText();
}

void KSCancelWindow::fitToText()
{
    // A word too long for the text's column (a host key's fingerprint) would
    // be cut at the window's edge, wrapping cannot break it: the window
    // widens until it shows whole, as far as its screen allows.
    if (m_window && m_window->layout()) {
        m_window->layout()->activate();
        QLabel *label = m_ui->ErrorTextField;
        int widest = 0;
        const QFontMetrics metrics = label->fontMetrics();
        for (const QString &word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(word) + 2 * label->margin() + 2);
        const int missing = widest - label->contentsRect().width();
        if (missing > 0) {
            const QScreen *screen = m_window->screen();
            const int room = screen ? screen->availableGeometry().width() - 40 : m_window->width() + missing;
            m_window->resize(std::min(m_window->width() + missing, std::max(room, m_window->width())),
                             m_window->height());
        }
    }
    growToFitText(m_window);
}

void KSCancelWindow::displayError(const QString &text)
{
    onMainAndWait([&] { displayErrorWithText(text); });
}

void KSCancelWindow::displayWithError(const QString &error, const QString &title, QWidget *parentWindow)
{
    onMainAndWait([&] { startSheet(title, error, false, parentWindow); });
}

void KSCancelWindow::close()
{
    onMainAndWait([this] { stopSheet(); });
}

void KSCancelWindow::cancelAction()
{
    if (auto object = m_workingObject)
        onMainAndWait([&] { object->abortAction(); });
    close();
}

void KSCancelWindow::stopSheet()
{
    m_workingObject.reset();
    if (!m_window)
        return;
    m_window->hide();
    // Widened for a long word of an error: the next sheet starts narrow.
    m_window->resize(m_window->minimumWidth(), m_window->height());
    m_ui->TextField->clear();
    m_ui->ErrorTextField->clear();
    m_ui->ProgressBar->hide();
    m_ui->CancelButton->setDefault(false);
}

} // namespace pf
