// The start-up reference: a plain Qt window with a tree view of the home
// folder (the file-system model Qt ships), started the way the application
// is. The harness waits until the window shows the home folder's rows.
#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QMainWindow>
#include <QTreeView>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Plain tree"));
    QFileSystemModel model;
    const QString home = QDir::homePath();
    model.setRootPath(home);
    auto *view = new QTreeView;
    view->setModel(&model);
    view->setRootIndex(model.index(home));
    w.setCentralWidget(view);
    w.resize(1000, 700);
    w.show();
    return app.exec();
}
