/*
 * Shows a tool run's progress, errors and alerts in windows. openProgress() makes or reuses the
 * progress window and links its stop request to the caller's function; the setters then pass
 * values on, and do nothing while no window is open. closeProgress() unlinks and deletes the
 * window, after which openProgress() can start again.
 */
#include "toolwindowfeedback.h"

#include "panels/mainwindowinterface.h"
#include "operations/ui/ksprogresswindow.h"

#include <QMessageBox>
#include <QPushButton>

namespace pf {

// Adapts the caller's stop function to the worker interface that the progress window takes; an
// empty function is skipped.
struct ToolWindowFeedback::StopTarget final : KSProgressWorker {
    std::function<void()> stop;
    void abortAction(QObject *) override
    {
        if (stop)
            stop();
    }
};

ToolWindowFeedback::ToolWindowFeedback() : ToolWindowFeedback(QObject::tr("Compression error")) {}

ToolWindowFeedback::ToolWindowFeedback(const QString &errorTitle)
    : m_stop(std::make_unique<StopTarget>())
    , m_errorTitle(errorTitle)
{
}

ToolWindowFeedback::~ToolWindowFeedback()
{
    // Runs before the members are destroyed, so the window lets go of m_stop while it still
    // exists.
    closeProgress();
}

void ToolWindowFeedback::openProgress(const QString &title, std::function<void()> stop)
{
    m_stop->stop = std::move(stop);
    // m_window is a QPointer and turns null if the window is deleted elsewhere, for instance with
    // its parent, so a new one is then made.
    if (!m_window) {
        QWidget *parent = MainWindowInterface::shared() ? MainWindowInterface::shared()->window() : nullptr;
        m_window = new KSProgressWindow(title, parent);
    } else {
        m_window->setWindowTitle(title);
    }
    m_window->setWorkerObject(static_cast<KSProgressWorker *>(m_stop.get()));
    m_window->startAnimation();
}

void ToolWindowFeedback::setCurrentString(const QString &text)
{
    if (m_window)
        m_window->setCurrentString(text);
}

void ToolWindowFeedback::setPercentString(const QString &text)
{
    if (m_window)
        m_window->setPercentString(text);
}

void ToolWindowFeedback::setComplimentString(const QString &text)
{
    if (m_window)
        m_window->setComplimentString(text);
}

void ToolWindowFeedback::setMaxValue(double value)
{
    if (m_window)
        m_window->setMaxValue(value);
}

void ToolWindowFeedback::setValue(double value)
{
    if (m_window)
        m_window->setValue(value);
}

void ToolWindowFeedback::closeProgress()
{
    if (m_window) {
        // Unlinked first, so that closing the window cannot reach the stop target.
        m_window->setWorkerObject(static_cast<KSProgressWorker *>(nullptr));
        m_window->close();
        // Deleting clears the QPointer, which makes a second closeProgress() harmless.
        delete m_window.data();
    }
}

// Blocks until the user chooses and returns 1 for Stop, 2 for Ignore and 3 for Ignore All. Return
// and Esc both mean Stop.
int ToolWindowFeedback::displayError(const QString &text)
{
    QWidget *parent = m_window.data();
    if (!parent && MainWindowInterface::shared())
        parent = MainWindowInterface::shared()->window();
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("CompressionError"));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(m_errorTitle);
    // The tool's text as it is: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(m_errorTitle + QStringLiteral("\n\n") + text);
    // Window modality blocks only the parent and its ancestors; with no parent, exec() makes the
    // box modal to the whole application.
    if (parent)
        box.setWindowModality(Qt::WindowModal);
    QPushButton *stop = box.addButton(QObject::tr("Stop"), QMessageBox::RejectRole);
    QPushButton *ignore = box.addButton(QObject::tr("Ignore"), QMessageBox::AcceptRole);
    QPushButton *ignoreAll = box.addButton(QObject::tr("Ignore All"), QMessageBox::AcceptRole);
    box.setDefaultButton(stop);
    box.setEscapeButton(stop);
    box.exec();
    if (box.clickedButton() == ignore)
        return 2;
    if (box.clickedButton() == ignoreAll)
        return 3;
    return 1;
}

void ToolWindowFeedback::alert(const QString &title, const QString &message)
{
    QWidget *parent = MainWindowInterface::shared() ? MainWindowInterface::shared()->window() : nullptr;
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("ArchiveAlert"));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    // The title is repeated in the text because macOS does not show a message box's window title.
    box.setText(title + QStringLiteral("\n\n") + message);
    box.addButton(QObject::tr("Close"), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace pf
