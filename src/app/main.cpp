// The Paneflux executable: start-up in the documented order.
#include "app/ui/applicationshell.h"
#include "app/ui/pfwindow.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {
// A broken pipe (a server or child that went away) never ends the process.
void ignoreSigpipe(int)
{
    std::signal(SIGPIPE, ignoreSigpipe);
}

// For the start-up benchmark: once the main window has been painted, print
// the monotonic clock and leave.
class PaintProbe : public QObject {
public:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, [] {
                timespec ts{};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                std::printf("painted %lld\n", static_cast<long long>(ts.tv_sec) * 1000000000ll + ts.tv_nsec);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(o, e);
    }

private:
    bool m_done = false;
};
} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, ignoreSigpipe);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Paneflux"));
    QApplication::setOrganizationName(QStringLiteral("paneflux"));
    QApplication::setDesktopFileName(QStringLiteral("paneflux"));

    pf::ApplicationShell shell;
    PaintProbe probe;
    if (qEnvironmentVariableIsSet("PANEFLUX_EXIT_AFTER_PAINT"))
        shell.window()->installEventFilter(&probe);
    shell.start();
    return app.exec();
}
