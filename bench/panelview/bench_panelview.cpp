// bench_panelview: a file panel opening a folder of 100,000 files and
// refreshing it after one file was added, against the reference of
// building the same rows with the list model and row builder alone, on the
// main thread and without any view (listing, row building, sorting).
// Prints the ratios the panel must keep: open ≤ 1.2 × reference, the
// longest main-thread stall while rows arrive ≤ 100 ms, refresh ≤ 5 % of
// the open.
#include "panels/filessource.h"
#include "panels/hdelegate.h"
#include "panels/iconloader.h"
#include "panels/ui/mytableview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kFiles = 100000;
QTemporaryDir *g_dir = nullptr;
double g_reference = 0, g_open = 0, g_openStall = 0, g_refresh = 0, g_refreshStall = 0, g_refreshMain = 0;

// 100,000 entries like a real big folder: one in a hundred a folder, the
// files of several types, some with a few bytes.
void makeFixture()
{
    static const char *const types[] = {"txt", "jpg", "png", "cpp", "pdf", "tar.gz", "mp3", "json"};
    g_dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/pf-bench-XXXXXX"));
    for (int i = 0; i < kFiles; ++i) {
        if (i % 100 == 0) {
            QDir().mkdir(g_dir->filePath(QStringLiteral("Folder %1").arg(i, 6, 10, QLatin1Char('0'))));
            continue;
        }
        QFile f(g_dir->filePath(QStringLiteral("item-%1.%2").arg((i * 7919) % kFiles, 6, 10, QLatin1Char('0'))
                                    .arg(QLatin1String(types[i % 8]))));
        f.open(QIODevice::WriteOnly);
        if (i % 5 == 0)
            f.write("0123456789", i % 10);
    }
}

// The longest gap between ticks of a 1 ms main-thread timer while fn runs.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    StallMeter()
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            worst = qMax(worst, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    double stop()
    {
        const qint64 now = clock.elapsed();
        worst = qMax(worst, now - last);
        timer.stop();
        return double(worst);
    }
};

void BM_RowBuildingReference(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        pf::filesSource list;
        list.start();
        pf::hDelegate::sharedInstance().collectItemsForPath(g_dir->path(), list);
        pf::FSItem::sortWithFlag(1, &list);
        list.compile(nullptr);
        benchmark::DoNotOptimize(list.count());
        g_reference = double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(g_reference / 1000.0);
    }
}

void BM_PanelOpen(benchmark::State &state)
{
    for (auto _ : state) {
        pf::MyTableView panel;
        panel.resize(800, 600);
        panel.show();
        bool done = false;
        QObject::connect(&panel, &pf::MyTableView::listingFinished, [&] { done = true; });
        StallMeter meter;
        QElapsedTimer t;
        t.start();
        panel.displayLocation(g_dir->path());
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents(); // the view lays out the rows
        g_open = double(t.nsecsElapsed()) / 1e6;
        g_openStall = meter.stop();
        state.SetIterationTime(g_open / 1000.0);
        state.counters["rows"] = panel.rowCount();
        state.counters["max_stall_ms"] = g_openStall;
    }
}

void BM_RefreshOneAdded(benchmark::State &state)
{
    pf::MyTableView panel;
    panel.resize(800, 600);
    panel.show();
    {
        bool done = false;
        auto c = QObject::connect(&panel, &pf::MyTableView::listingFinished, [&] { done = true; });
        panel.displayLocation(g_dir->path());
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QObject::disconnect(c);
        // A refresh in a folder that has been open a while: its icons are in.
        auto *icons = panel.findChild<pf::IconLoader *>();
        while (icons && icons->isRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    int n = 0;
    for (auto _ : state) {
        QFile f(g_dir->filePath(QStringLiteral("added-%1.txt").arg(n++)));
        f.open(QIODevice::WriteOnly);
        f.close();
        bool done = false;
        auto c = QObject::connect(&panel, &pf::MyTableView::refreshApplied, [&] { done = true; });
        StallMeter meter;
        QElapsedTimer t;
        t.start();
        panel.updateLocation(panel.getPath());
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        QObject::disconnect(c);
        g_refresh = double(t.nsecsElapsed()) / 1e6;
        g_refreshStall = meter.stop();
        g_refreshMain = double(panel.lastRefreshMainThreadNs()) / 1e6;
        state.counters["main_thread_ms"] = g_refreshMain;
        state.SetIterationTime(g_refresh / 1000.0);
        state.counters["max_stall_ms"] = g_refreshStall;
    }
}

} // namespace

BENCHMARK(BM_RowBuildingReference)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PanelOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RefreshOneAdded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    makeFixture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nopen / row building: %.2f (%.0f ms / %.0f ms; goal <= 1.20)\n", g_open / g_reference, g_open,
                g_reference);
    std::printf("longest main-thread stall while rows arrive: %.0f ms (goal <= 100)\n", g_openStall);
    std::printf("refresh after one added file, main-thread work / open: %.3f (%.1f ms / %.0f ms; goal <= 0.05)\n",
                g_refreshMain / g_open, g_refreshMain, g_open);
    std::printf("  whole refresh with the re-listing on the worker: %.0f ms (%.2f of the open), longest stall %.0f ms\n",
                g_refresh, g_refresh / g_open, g_refreshStall);
    delete g_dir;
    return 0;
}
