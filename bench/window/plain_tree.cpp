// The start-up reference: a plain Qt window with a tree view of the home
// folder (the file-system model Qt ships), started the way the application
// is. The harness waits until the window shows the home folder's rows.
//
// The window takes the size the application's window takes at its first
// start (the screen's free area less 40 pixels on each side), so both paint
// the same area. With PANEFLUX_EXIT_AFTER_ROWS=N it leaves once the tree has
// been painted with at least N rows, as the application does.
#include "app/ui/paintprobe.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QMainWindow>
#include <QScreen>
#include <QTreeView>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    pf::PaintProbe probe(pf::PaintProbe::rowsFromEnvironment("PANEFLUX_EXIT_AFTER_ROWS"));
    if (qEnvironmentVariableIsSet("PANEFLUX_EXIT_AFTER_ROWS"))
        app.installEventFilter(&probe);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Plain tree"));
    QFileSystemModel model;
    const QString home = QDir::homePath();
    model.setRootPath(home);
    auto *view = new QTreeView;
    view->setModel(&model);
    view->setRootIndex(model.index(home));
    w.setCentralWidget(view);
    if (QScreen *s = w.screen())
        w.setGeometry(s->availableGeometry().adjusted(40, 40, -40, -40));
    else
        w.resize(1000, 700);
    w.show();
    return app.exec();
}
