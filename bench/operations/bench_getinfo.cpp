// The Get Info panel's size of a folder of 100,000 files against `du -sb`
// on the same warm tree, in the same run: rounds alternate which side goes
// first, every round is counted, and the medians are printed. du's side
// includes starting the process (the user pays ours inside the panel, which
// is already running). Then the panel is opened on the tree: its window is
// painted before the size arrives.
//
// PF_BENCH_DIR: where the tree goes (default: the temporary folder).
// PF_BENCH_ROUNDS: rounds (default 9).
#include "operations/iteminfo.h"
#include "operations/ui/infoform.h"
#include "operations/ui/rename.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;

void makeTree(const QByteArray &root)
{
    ::mkdir(root.constData(), 0755);
    for (int d = 0; d < kFolders; ++d) {
        const QByteArray folder = root + "/folder " + QByteArray::number(d);
        ::mkdir(folder.constData(), 0755);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            // Non-ASCII names, sizes 0..4095.
            const QByteArray name = folder + "/fichier-\xc3\xa9t\xc3\xa9-" + QByteArray::number(f) + ".dat";
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::ftruncate(fd, (d * 7919 + f * 104729) % 4096);
                ::close(fd);
            }
        }
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

double timeDu(const QString &tree, QByteArray *out)
{
    QElapsedTimer t;
    t.start();
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-sb"), tree});
    du.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    *out = du.readAllStandardOutput();
    return ms;
}

double timeOurs(const QByteArray &tree, quint64 *total)
{
    QElapsedTimer t;
    t.start();
    *total = pf::calculateSizeForPath(tree, nullptr);
    return t.nsecsElapsed() / 1e6;
}

// Time from opening the panel to its first paint, and to the size shown.
class PaintWatch : public QObject {
public:
    QElapsedTimer *clock;
    double paintedMs = -1;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && paintedMs < 0)
            paintedMs = clock->nsecsElapsed() / 1e6;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString base = qEnvironmentVariableIsSet("PF_BENCH_DIR") ? qEnvironmentVariable("PF_BENCH_DIR") : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/pf-bench-getinfo-XXXXXX"));
    const QString tree = dir.path() + QStringLiteral("/tree");
    const QByteArray treeBytes = QFile::encodeName(tree);
    makeTree(treeBytes);
    const int rounds = qEnvironmentVariableIsSet("PF_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") : 9;

    QByteArray duOut;
    quint64 total = 0;
    timeDu(tree, &duOut); // warm the tree's metadata
    timeOurs(treeBytes, &total);
    std::vector<double> ours, du, ratios;
    for (int i = 0; i < rounds; ++i) {
        double a, b;
        if (i % 2) {
            a = timeOurs(treeBytes, &total);
            b = timeDu(tree, &duOut);
        } else {
            b = timeDu(tree, &duOut);
            a = timeOurs(treeBytes, &total);
        }
        ours.push_back(a);
        du.push_back(b);
        ratios.push_back(a / b);
    }
    std::printf("size of %d files: ours %.1f ms, du -sb %.1f ms (medians of %d alternated rounds)\n",
                kFolders * kFilesPerFolder, median(ours), median(du), rounds);
    std::printf("ratio ours / du -sb: median %.2f (goal <= 1.2)\n", median(ratios));
    std::printf("totals: ours %llu bytes of files, du %s", static_cast<unsigned long long>(total), duOut.constData());

    // The panel on the same tree.
    QElapsedTimer clock;
    PaintWatch watch;
    watch.clock = &clock;
    app.installEventFilter(&watch);
    clock.start();
    auto *panel = new pf::Rename;
    panel->doSupposedOperation({tree}, nullptr, nullptr);
    QEventLoop loop;
    QObject::connect(panel, &pf::Rename::sizeShown, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    const double sizedMs = clock.nsecsElapsed() / 1e6;
    std::printf("panel: first paint %.1f ms, size shown %.1f ms (%s)\n", watch.paintedMs, sizedMs,
                watch.paintedMs >= 0 && watch.paintedMs < sizedMs ? "painted first" : "SIZE BEFORE PAINT");
    panel->Window()->close();
    app.removeEventFilter(&watch);
    QCoreApplication::processEvents();
    return 0;
}
