#include "shellport.h"

#include "app/commandline.h"
#include "base/notificationcenter.h"
#include "panels/panelinterface.h"
#include "terminal/ptysession.h"
#include "terminal/ui/pseudoterminal.h"
#include "terminal/ui/ptytextview.h"
#include "terminal/ui/zorazcontroller.h"

#include <QApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcShellport, "pf.shellport")

namespace pf {

int Shellport::startOperationWithPaths(const QStringList &, PanelInterface *activePanel, PanelInterface *,
                                       QWidget *)
{
    zOrazController &controller = zOrazController::sharedInstance();
    // A window of its own, however many are open.
    const Result<PTYSession *> made = controller.newWindow();
    PseudoTerminal *window = controller.currentTerminal();
    if (!made || !window || !window->currentSession()) {
        qCWarning(lcShellport) << "no terminal window:" << (made ? QString() : made.error().message);
        QApplication::beep();
        return 0;
    }
    const QString path = activePanel ? activePanel->getPath() : QString();
    const int mode = activePanel ? activePanel->panelMode() : CommandLine::DrivesMode;

    // The start file "cd <folder>" (empty for the drives list or a folder
    // that is not a readable local one), written whole, then bash reads it
    // in place of its usual start file. The folder is quoted so that bash
    // takes every byte of it literally.
    QStringList arguments;
    const Result<QString> folder = CommandLine::startFileFolder();
    if (folder) {
        if (auto written = CommandLine::writeStartFile(folder.value(), path, mode); written)
            arguments = {QStringLiteral("-rcfile"), folder.value() + QStringLiteral("/.panefluxbash")};
        else
            qCWarning(lcShellport) << "cannot write the shell start file:" << written.error().message;
    }
    window->currentSession()->setAutoClose(true);
    if (auto started = window->startProgram(QStringLiteral("bash"), arguments); !started) {
        qCWarning(lcShellport) << "bash does not start:" << started.error().message;
        return 0;
    }
    auto *watcher = new ShellportWindow(window);
    watcher->update();
    return 0;
}

ShellportWindow::ShellportWindow(PseudoTerminal *window)
    : m_window(window)
{
    connect(window, &PseudoTerminal::windowDidResize, this, &ShellportWindow::update);
    // Closing the window ends this object.
    connect(window, &QObject::destroyed, this, &QObject::deleteLater);
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("zOrazWindowBecameKey"),
                                                    [this](const Notification &) { update(); });
}

ShellportWindow::~ShellportWindow()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ShellportWindow::update()
{
    // The current terminal window, which is this one while it is in front.
    zOrazController &controller = zOrazController::sharedInstance();
    PseudoTerminal *front = controller.currentTerminal();
    if (!front || !front->currentSession())
        return;
    const QString tty = front->currentSession()->tty();
    if (!tty.isEmpty())
        front->setWindowTitle(tty);
}

} // namespace pf
