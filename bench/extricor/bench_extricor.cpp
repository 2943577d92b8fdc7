// Opening a RAR archive of many stored entries and listing its root, the
// way a panel does (the block walk, the item tree, the root's row records),
// against `bsdtar -tf` on the same file in the same run. The archive is
// flat, so the root holds every entry: the heaviest listing for our side.
// Both sides are timed the same way, as whole processes from before the
// spawn to the reap with no shell in between (bench/common/wholeprocess.h):
// ours is this program run with "--list" (the library loaded, the archive
// opened, the root listed and every row's path written, one a line, as the
// tool writes its lines), the tool is `bsdtar -tf`; both outputs go into a
// pipe that is drained. The names are those of a source tree's files
// (30-50 bytes). Before the rounds both listings are checked to hold
// the same paths; every round checks the line count. Rounds alternate which
// side goes first; every round counts and the medians and ranges, their
// ratio (the goal: at most 1.0), the processor times and the load are
// printed.
//
// PF_BENCH_DIR: where the archive goes (default: the temporary folder).
// PF_BENCH_ENTRIES: entries (default 100000).
// PF_BENCH_ROUNDS: rounds (default 7).
// PF_BENCH_KEEP: when set, the archive is kept (its path is printed).
#include "ksrararchive.h"
#include "rarwriter.h"
#include "wholeprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The child's work: open, list the root, write every row's path, one a line.
int listChild(const QString &archive)
{
    size_t n = 0;
    {
        auto a = pf::extricor::KSRarArchive::open(archive);
        if (!a)
            return 1;
        const auto listed = (*a)->directoryContentsAtPath(QStringLiteral("/"));
        if (!listed)
            return 1;
        for (const pf::RowRecord &r : *listed) {
            const QByteArray p = r.rawPath();
            std::fwrite(p.constData(), 1, size_t(p.size()), stdout);
            std::fputc('\n', stdout);
            ++n;
        }
    }
    std::fflush(stdout);
    return n > 0 ? 0 : 1;
}

QList<QByteArray> normalised(const QByteArray &listing)
{
    QList<QByteArray> out;
    for (QByteArray l : listing.split('\n')) {
        while (l.startsWith('/'))
            l.remove(0, 1);
        if (!l.isEmpty())
            out << l;
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0)
        return listChild(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    const QString base = qEnvironmentVariableIsSet("PF_BENCH_DIR") ? qEnvironmentVariable("PF_BENCH_DIR") : QDir::tempPath();
    const int entries = qEnvironmentVariableIntValue("PF_BENCH_ENTRIES") > 0 ? qEnvironmentVariableIntValue("PF_BENCH_ENTRIES") : 100000;
    const int rounds = qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") : 7;
    QTemporaryDir dir(base + QStringLiteral("/bench-extricor-XXXXXX"));
    // PF_BENCH_KEEP: the archive stays (to open it in the window, say).
    dir.setAutoRemove(!qEnvironmentVariableIsSet("PF_BENCH_KEEP"));
    const QString archive = dir.filePath(QStringLiteral("many.rar"));
    {
        rartest::RarWriter w;
        // Names of a source tree's length (30-50 bytes), side by side.
        static const char *stems[] = {"widget", "parser", "buffer", "config", "handler", "session", "window",
                                      "render", "stream", "network", "storage", "archive", "thumbnail", "preferences"};
        static const char *exts[] = {"cpp", "h", "txt", "png", "json", "md", "py", "js"};
        char name[96];
        for (int i = 0; i < entries; ++i) {
            std::snprintf(name, sizeof name, "module_%02d-component_%02d-%s_%s_%05d.%s", i / 5000, i / 500 % 10,
                          stems[i % 14], stems[i / 14 % 14], i, exts[i / 7 % 8]);
            w.file(name, std::string("content ") + std::to_string(i));
        }
        w.end();
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly) || f.write(w.bytes().data(), qint64(w.bytes().size())) != qint64(w.bytes().size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(archive));
            return 1;
        }
    }
    std::printf("archive: %s, %d stored entries, %lld bytes, %d rounds\n", qPrintable(archive), entries,
                qint64(QFileInfo(archive).size()), rounds);
    const QStringList mine{QCoreApplication::applicationFilePath(), QStringLiteral("--list"), archive};
    const QStringList tool{QString::fromLocal8Bit(pf::extricor::RarTool::toolPath()), QStringLiteral("-tf"), archive};
    {
        // The file in the page cache for both; both listings hold the same paths.
        const pf::bench::ProcessRun o = pf::bench::runProcess(mine, true), t = pf::bench::runProcess(tool, true);
        if (!o.ok || !t.ok || o.lines != size_t(entries) || normalised(o.output) != normalised(t.output)) {
            std::fprintf(stderr, "listings differ: bsdtar %zu lines, ours %zu lines\n", t.lines, o.lines);
            return 1;
        }
    }
    const QString loadBefore = pf::bench::loadAverage();
    std::vector<double> theirs, ours, ratio, theirsCpu, oursCpu;
    for (int r = 0; r < rounds; ++r) {
        pf::bench::ProcessRun o, t;
        if (r % 2) {
            o = pf::bench::runProcess(mine);
            t = pf::bench::runProcess(tool);
        } else {
            t = pf::bench::runProcess(tool);
            o = pf::bench::runProcess(mine);
        }
        if (!o.ok || !t.ok || o.lines != size_t(entries) || t.lines != size_t(entries))
            std::fprintf(stderr, "round %d: a side failed or listed otherwise (ours %zu, bsdtar %zu lines)\n", r + 1,
                         o.lines, t.lines);
        ours.push_back(o.wall * 1e3);
        theirs.push_back(t.wall * 1e3);
        ratio.push_back(o.wall / t.wall);
        oursCpu.push_back(o.cpu * 1e3);
        theirsCpu.push_back(t.cpu * 1e3);
        std::printf("round %d: bsdtar -tf %.1f ms (cpu %.1f), ours %.1f ms (cpu %.1f)\n", r + 1, theirs.back(),
                    theirsCpu.back(), ours.back(), oursCpu.back());
    }
    const auto a = pf::bench::spread(ours), b = pf::bench::spread(theirs), q = pf::bench::spread(ratio),
               ac = pf::bench::spread(oursCpu), bc = pf::bench::spread(theirsCpu);
    std::printf("whole process, open + list root: ours %.1f ms [%.1f-%.1f], bsdtar -tf %.1f ms [%.1f-%.1f]; "
                "ratio %.2fx [%.2f-%.2f]; cpu ours %.1f ms, bsdtar %.1f ms (%.2fx); %d rounds, load %s -> %s\n",
                a.median, a.low, a.high, b.median, b.low, b.high, q.median, q.low, q.high, ac.median, bc.median,
                bc.median > 0 ? ac.median / bc.median : 0, rounds, qPrintable(loadBefore),
                qPrintable(pf::bench::loadAverage()));
    return 0;
}
