// The reference for the start-up benchmark: a plain Qt window with a menu
// bar and two lists side by side, leaving once it has been painted (prints
// the monotonic clock like Paneflux under PANEFLUX_EXIT_AFTER_PAINT).
#include "app/ui/paintprobe.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QTreeView>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("Quit"));
    auto *split = new QSplitter(&w);
    split->addWidget(new QTreeView);
    split->addWidget(new QTreeView);
    w.setCentralWidget(split);
    pf::PaintProbe probe;
    w.installEventFilter(&probe);
    w.resize(1000, 700);
    w.show();
    return app.exec();
}
