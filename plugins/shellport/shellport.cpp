#include "shellport.h"

#include "services/commandline.h"
#include "base/filenames.h"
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
    const int mode = activePanel ? activePanel->panelMode() : CommandLine::DrivesMode;
    const QByteArray folderBytes = activePanel && mode == PanelInterface::LocalFolder ? activePanel->getRawPath()
                                                                                      : QByteArray();

    // The start file "cd <folder>", the folder by its exact bytes and quoted
    // so that bash takes every byte of it literally; written whole, then
    // bash reads it in place of its usual start file. Where the panel's
    // folder cannot be the shell's (gone, not readable, not on this
    // computer) the file says so in the window instead, and bash stays in
    // the home folder; for the drives list that is simply where it starts.
    QByteArray contents = CommandLine::startFileContents(folderBytes, mode);
    if (contents.isEmpty() && activePanel && mode != CommandLine::DrivesMode) {
        const QString shown = mode == PanelInterface::LocalFolder ? fileNames::displayText(folderBytes)
                                                                  : activePanel->getDisplayPath();
        const QString why = mode == PanelInterface::LocalFolder
            ? QObject::tr("Shellport: the folder \"%1\" cannot be entered; the shell starts in your home folder.")
            : QObject::tr("Shellport: \"%1\" is not a folder on this computer; the shell starts in your home folder.");
        contents = "printf '%s\\n' " + CommandLine::shellQuote(why.arg(shown).toUtf8()) + " >&2\n";
        qCInfo(lcShellport).noquote() << why.arg(shown);
    }
    QStringList arguments;
    const Result<QString> folder = CommandLine::startFileFolder();
    if (folder) {
        if (auto written = CommandLine::writeStartFileContents(folder.value(), contents); written)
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
