// The reference for the start-up benchmark: a plain Qt window with a menu
// bar and two lists side by side, leaving once it has been painted (prints
// the monotonic clock like Paneflux under PANEFLUX_EXIT_AFTER_PAINT).
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <ctime>

namespace {
class Probe : public QObject {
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
    QApplication app(argc, argv);
    QMainWindow w;
    w.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("Quit"));
    auto *split = new QSplitter(&w);
    split->addWidget(new QTreeView);
    split->addWidget(new QTreeView);
    w.setCentralWidget(split);
    Probe probe;
    w.installEventFilter(&probe);
    w.resize(1000, 700);
    w.show();
    return app.exec();
}
