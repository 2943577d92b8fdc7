#include <QApplication>
#include <QLabel>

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
    QLabel label(QStringLiteral("Paneflux"));
    label.resize(400, 300);
    label.show();
    return app.exec();
}
