// What a 50 MiB text (prose, and C code) costs in the plain-text viewer and
// in Hilitor, and what the process gives back when the viewer closes. Each viewer is
// measured in a process of its own (this program run with "--child"), as
// the window holds a viewer: the viewer placed in a shown viewer view
// (1200 × 800), the file read until its whole text is in (and coloured),
// then the view cleared as when the window closes or moves on. Three rounds
// a process: the memory it held above what the process had before
// (resident, and its peak while the text went in), what it still held 2 s
// after the close, and the longest main-thread stall while the text went
// in (a 1 ms timer's longest gap: wall, the thread's own processor time, and
// the gap less the time the thread waited for a processor). The goals: at
// most 4× the file while shown, at least 90% given back within 2 s, no
// stall over 100 ms. The load is printed.
//
// PF_BENCH_DIR: where the file goes (default: the temporary folder).
// PF_BENCH_TEXT_MIB: the file's size (default 50).
// PF_BENCH_VIEWERS: "plain" or "hilitor" for one of them (default both).
#include "hilitorviewer.h"

#include "codechunk.h"
#include "gapmeter.h"
#include "wholeprocess.h"

#include "viewer/ui/ksplaintextviewer.h"
#include "viewer/ui/ksviewerview.h"
#include "viewer/ui/pluginviewer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

double residentMiB(const char *key = "VmRSS:")
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// The peak resident size starts again from now.
void resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Lines of prose, 40 to 120 characters.
QByteArray proseChunk()
{
    static const char *words[] = {"the", "of", "and", "to", "in", "is", "that", "for", "it", "as", "was", "with",
                                  "be", "by", "on", "not", "this", "are", "from", "at", "which", "but", "have",
                                  "they", "were", "there", "been", "would", "when", "more", "about", "into",
                                  "window", "folder", "archive", "listing", "panel", "server", "number", "people"};
    QByteArray out;
    quint32 seed = 11;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    while (out.size() < (1 << 20)) {
        const int target = 40 + int(next() % 80);
        QByteArray line;
        while (line.size() < target)
            line += QByteArray(words[next() % (sizeof words / sizeof *words)]) + ' ';
        line[line.size() - 1] = '.';
        out += line + '\n';
    }
    return out;
}

void writeFile(const QString &path, qint64 size, const QByteArray &chunk)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (qint64 written = 0; written < size;) {
        const QByteArray part = chunk.left(int(std::min<qint64>(chunk.size(), size - written)));
        f.write(part);
        written += part.size();
    }
}

std::unique_ptr<pf::ViewerInterface> makeViewer(bool hilitor, const QString &path)
{
    if (!hilitor)
        return pf::KSPlainTextViewer::make(path);
    std::unique_ptr<pf::KSViewerPanefluxPlugin> plugin(hilitor::KSSourceViewerClass::open(path));
    if (!plugin)
        return nullptr;
    return std::make_unique<pf::PluginViewer>(std::move(plugin), QStringLiteral("Hilitor"));
}

bool settled(bool hilitor, pf::ViewerInterface *v)
{
    if (!hilitor)
        return static_cast<pf::KSPlainTextViewer *>(v)->isLoaded();
    auto *p = static_cast<pf::PluginViewer *>(v);
    return static_cast<hilitor::KSSourceViewerClass *>(p->plugin())->isIdle();
}

void waitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int child(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool hilitor = std::strcmp(argv[2], "hilitor") == 0;
    const QString path = QString::fromLocal8Bit(argv[3]);
    const QString small = QString::fromLocal8Bit(argv[4]);
    const double mib = QFileInfo(path).size() / 1048576.0;
    const QString source = qEnvironmentVariable("PF_SOURCE_DIR", QCoreApplication::applicationDirPath() + "/../..");
    hilitor::KSColoredTextViewer::setBundlePath(source + "/plugins/hilitor");
    pf::KSViewerView view;
    view.resize(1200, 800);
    view.show();
    // What the application has loaded before a big file comes (fonts,
    // the syntax definitions): a small file of the same kind shown once.
    view.switchToViewer(makeViewer(hilitor, small));
    waitMs(500);
    view.clear();
    waitMs(2500);
    for (int round = 1; round <= 3; ++round) {
        const double before = residentMiB();
        resetPeak();
        pftest::GapMeter meter(1);
        QElapsedTimer t;
        t.start();
        const double cpu0 = pftest::GapMeter::threadCpuMs();
        std::unique_ptr<pf::ViewerInterface> v = makeViewer(hilitor, path);
        if (!v)
            return 1;
        pf::ViewerInterface *placed = view.switchToViewer(std::move(v));
        meter.count(t.nsecsElapsed() / 1e6, pftest::GapMeter::threadCpuMs() - cpu0);
        while (!settled(hilitor, placed))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        (void)view.grab();
        const double loadedMs = t.nsecsElapsed() / 1e6;
        const double stall = meter.worstStallMs(), cpu = meter.worstCpuMs();
        const double wall = meter.stop().first;
        const double shown = residentMiB(), peak = residentMiB("VmHWM:");
        view.clear();
        QElapsedTimer after;
        after.start();
        double backAt = -1;
        while (after.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (backAt < 0 && shown - residentMiB() >= 0.9 * (shown - before))
                backAt = double(after.elapsed());
        }
        const double left = residentMiB();
        std::printf("%s round %d: in after %.0f ms; held %.0f MiB (%.2fx the file), peak %.0f MiB (%.2fx); "
                    "2 s after the close %.0f MiB still held, %.0f%% given back%s; longest stall %.0f ms wall, "
                    "%.0f ms processor, %.0f ms less queueing\n",
                    hilitor ? "Hilitor" : "plain", round, loadedMs, shown - before, (shown - before) / mib,
                    peak - before, (peak - before) / mib, left - before,
                    shown > before ? 100 * (shown - left) / (shown - before) : 0,
                    backAt >= 0 ? qPrintable(QStringLiteral(" (90% after %1 ms)").arg(backAt)) : " (90% not reached)",
                    wall, cpu, stall);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    const QString base = qEnvironmentVariable("PF_BENCH_DIR", QDir::tempPath());
    const int mib = qEnvironmentVariableIntValue("PF_BENCH_TEXT_MIB") ?: 50;
    QTemporaryDir dir(base + "/pf-bench-viewermemory-XXXXXX");
    // Prose (lines of 40 to 120 characters) and C code (short lines, many
    // colours), each with a small file of its kind.
    const QString prose = dir.filePath("prose.txt"), code = dir.filePath("code.c");
    const QString smallProse = dir.filePath("small.txt"), smallCode = dir.filePath("small.c");
    writeFile(prose, qint64(mib) << 20, proseChunk());
    writeFile(code, qint64(mib) << 20, kChunk);
    writeFile(smallProse, 64 * 1024, proseChunk());
    writeFile(smallCode, 64 * 1024, kChunk);
    const QByteArray only = qgetenv("PF_BENCH_VIEWERS");
    for (const char *kind : {"plain", "hilitor"}) {
        if (!only.isEmpty() && only != kind)
            continue;
        for (const auto &[big, small] : {std::pair{prose, smallProse}, std::pair{code, smallCode}}) {
            const QString load = pf::bench::loadAverage();
            std::printf("== %s, %s (%d MiB)\n", kind, qPrintable(QFileInfo(big).fileName()), mib);
            std::fflush(stdout);
            const pf::bench::ProcessRun r =
                pf::bench::runProcess({QCoreApplication::applicationFilePath(), "--child", kind, big, small}, true);
            std::printf("%s(load %s -> %s)\n", r.output.constData(), qPrintable(load),
                        qPrintable(pf::bench::loadAverage()));
            if (!r.ok)
                std::printf("the %s child failed\n", kind);
        }
    }
    return 0;
}
