// The Paneflux executable: start-up in the documented order.
#include "app/ui/applicationshell.h"
#include "app/ui/composition.h"
#include "app/ui/paintprobe.h"
#include "app/ui/pfwindow.h"
#include "viewer/ui/viewermodules.h"

#include <QApplication>

#include <csignal>

namespace {
// A broken pipe (a server or child that went away) never ends the process.
void ignoreSigpipe(int)
{
    std::signal(SIGPIPE, ignoreSigpipe);
}
} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, ignoreSigpipe);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Paneflux"));
    QApplication::setOrganizationName(QStringLiteral("paneflux"));
    QApplication::setDesktopFileName(QStringLiteral("paneflux"));

    pf::Composition::installServices();
    pf::ApplicationShell shell;
    // Start-up benchmarks: leave once the window, or a panel showing at
    // least that many rows, has been painted.
    pf::PaintProbe probe(pf::PaintProbe::rowsFromEnvironment("PANEFLUX_EXIT_AFTER_ROWS"));
    if (qEnvironmentVariableIsSet("PANEFLUX_EXIT_AFTER_ROWS"))
        qApp->installEventFilter(&probe);
    else if (qEnvironmentVariableIsSet("PANEFLUX_EXIT_AFTER_PAINT"))
        shell.window()->installEventFilter(&probe);
    shell.start();
    pf::warmMediaBackEndSoon();
    return app.exec();
}
