// Opening a RAR archive of many stored entries and listing its root, the
// way a panel does (the block walk, the item tree, the root's row records),
// against `bsdtar -tf` on the same file in the same run. The archive is
// flat, so the root holds every entry: the heaviest listing for our side.
// Each of our rounds is a fresh process of this program (run with
// "--list"): the first open of a process, with whatever it sets up the
// first time, and freeing the rows and the archive, all on the clock; the
// tool is timed as its whole process. Rounds alternate which side goes
// first; every round counts and the medians are printed with their ratio
// (the goal: at most 1.0).
//
// PF_BENCH_DIR: where the archive goes (default: the temporary folder).
// PF_BENCH_ENTRIES: entries (default 100000).
// PF_BENCH_ROUNDS: rounds (default 7).
#include "ksrararchive.h"
#include "rarwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// bsdtar lists into a pipe we drain, as a program reading its listing would.
double bsdtar(const QString &archive, size_t *lines)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QString::fromLocal8Bit(pf::extricor::RarTool::toolPath()), {QStringLiteral("-tf"), archive});
    p.waitForFinished(-1);
    const QByteArray out = p.readAllStandardOutput();
    const double ms = t.nsecsElapsed() / 1e6;
    *lines = size_t(out.count('\n'));
    return ms;
}

// The child's work: open, list the root, free both; prints milliseconds
// and rows.
int listChild(const QString &archive)
{
    QElapsedTimer t;
    t.start();
    size_t n = 0;
    {
        auto a = pf::extricor::KSRarArchive::open(archive);
        if (a) {
            const auto listed = (*a)->directoryContentsAtPath(QStringLiteral("/"));
            n = listed ? listed->size() : 0;
        }
    }
    std::printf("%.3f %zu\n", t.nsecsElapsed() / 1e6, n);
    return n > 0 ? 0 : 1;
}

double ours(const QString &archive, size_t *rows)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--list"), archive});
    p.waitForFinished(-1);
    const QList<QByteArray> fields = p.readAllStandardOutput().trimmed().split(' ');
    *rows = fields.size() == 2 ? size_t(fields[1].toULongLong()) : 0;
    return fields.size() == 2 ? fields[0].toDouble() : 0;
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
    const QString archive = dir.filePath(QStringLiteral("many.rar"));
    {
        rartest::RarWriter w;
        char name[64];
        for (int i = 0; i < entries; ++i) {
            std::snprintf(name, sizeof name, "file%06d.%s", i, i % 3 == 0 ? "txt" : (i % 3 == 1 ? "jpg" : "dat"));
            w.file(name, std::string("content ") + std::to_string(i));
        }
        w.end();
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly) || f.write(w.bytes().data(), qint64(w.bytes().size())) != qint64(w.bytes().size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(archive));
            return 1;
        }
    }
    std::printf("archive: %d stored entries, %lld bytes, %d rounds\n", entries, qint64(QFileInfo(archive).size()), rounds);
    size_t lines = 0, rows = 0;
    bsdtar(archive, &lines); // the file in the page cache for both; a check of both listings
    ours(archive, &rows);
    if (lines != size_t(entries) || rows != size_t(entries)) {
        std::fprintf(stderr, "listings differ: bsdtar %zu lines, ours %zu rows\n", lines, rows);
        return 1;
    }
    std::vector<double> theirs, mine;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            mine.push_back(ours(archive, &rows));
            theirs.push_back(bsdtar(archive, &lines));
        } else {
            theirs.push_back(bsdtar(archive, &lines));
            mine.push_back(ours(archive, &rows));
        }
        std::printf("round %d: bsdtar -tf %.1f ms, open + list root %.1f ms\n", r + 1, theirs.back(), mine.back());
    }
    const double a = median(mine), b = median(theirs);
    std::printf("median: open + list root %.1f ms, bsdtar -tf %.1f ms, ratio %.2fx\n", a, b, b > 0 ? a / b : 0);
    return 0;
}
