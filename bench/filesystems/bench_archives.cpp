// Archive file systems against the real tools, in the same run: opening and
// listing big ZIP and tar archives (unzip -l, bsdtar -tf, tar -tf) and
// reading out 1 GiB entries (unzip -p, gzip -dc, bzip2 -dc; bzip2 as
// eight joined streams, as one stream per block from a parallel compressor,
// against bzip2 and lbzip2, and as one stream).
// The figure that matters is the counter "ratio": our time over the
// reference's (the counter "goal" is the ratio to stay under).
//
// Both sides are timed the same way, as whole processes from before the
// spawn to the reap, with no shell in between (bench/common/wholeprocess.h):
// our side is this program run with "--list" (it loads the library, opens
// the archive, makes the rows of every folder and writes every row's path,
// one a line, as the tool writes its lines) or with "--extract" (it writes
// the entry to its output, as the tool does). Both outputs go into a pipe
// that is drained. Before the rounds, our listing is checked against
// bsdtar's (the same paths) and every round checks the line or byte count.
// Rounds alternate which side goes first, and every round counts; the
// median and range of both sides, of their ratio and the load are printed.
// The archives of 100,000 entries hold the names of a source tree (paths of
// 20-60 bytes). Fixtures are made once by the real tools and kept in
// $PF_BENCH_FIXTURES (default: /tmp/paneflux-bench-archives); the big
// files' size is $PF_BENCH_BIG_MIB (default 1024).
#include "filesystems/archive/bz2archive.h"
#include "filesystems/archive/gzarchive.h"
#include "filesystems/archive/tararchive.h"
#include "filesystems/archive/ziparchive.h"

#include "wholeprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <ctime>
#include <unistd.h>

extern char **environ;

using namespace pf;

namespace {

QString fixtures()
{
    static const QString dir = [] {
        QString d = qEnvironmentVariable("PF_BENCH_FIXTURES", QStringLiteral("/tmp/paneflux-bench-archives"));
        QDir().mkpath(d);
        return d;
    }();
    return dir;
}

QString fixture(const QString &name) { return fixtures() + QLatin1Char('/') + name; }

int bigMiB() { return qEnvironmentVariableIntValue("PF_BENCH_BIG_MIB") > 0 ? qEnvironmentVariableIntValue("PF_BENCH_BIG_MIB") : 1024; }

// Wall-clock and CPU seconds of one whole process (see wholeprocess.h).
struct Times {
    double wall = 0;
    double cpu = 0;
    size_t lines = 0;
    qint64 bytes = 0;
    bool ok = false;
};

Times timeProcess(const QStringList &argv)
{
    const bench::ProcessRun r = bench::runProcess(argv);
    return {r.wall, r.cpu, r.lines, r.bytes, r.ok};
}

void shell(const QString &command)
{
    if (std::system(command.toLocal8Bit().constData()) != 0)
        qWarning("command failed: %s", qPrintable(command));
}

void writeText(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    static const char *words[] = {"archive ", "panel ", "folder ", "entry ", "data\n", "byte ", "zip ", "tar ",
                                  "listing ", "offset ", "header ", "stream\n", "block ", "window ", "deflate ", "name "};
    QRandomGenerator rng(42);
    QByteArray chunk;
    chunk.reserve(1 << 20);
    qint64 left = bytes;
    while (left > 0) {
        chunk.clear();
        while (chunk.size() < (1 << 20)) {
            chunk += words[rng.bounded(16)];
            if (rng.bounded(8) == 0)
                chunk += QByteArray::number(rng.generate());
        }
        chunk.truncate(int(std::min<qint64>(left, chunk.size())));
        f.write(chunk);
        left -= chunk.size();
    }
}

// A source tree's names, 20-60 bytes a path: word_word_12345.ext.
QString sourceName(int i)
{
    static const char *stems[] = {"widget", "parser", "buffer", "config", "handler", "session", "window",
                                  "render", "stream", "network", "storage", "archive", "thumbnail", "preferences"};
    static const char *exts[] = {"cpp", "h", "txt", "png", "json", "md", "py", "js"};
    return QStringLiteral("%1_%2_%3.%4")
        .arg(QLatin1String(stems[i % 14]), QLatin1String(stems[(i / 14) % 14]))
        .arg(i, 5, 10, QLatin1Char('0'))
        .arg(QLatin1String(exts[(i / 7) % 8]));
}

// 100,000 small files as a source tree holds them (20 modules of 10
// components of 500 files) and the same files side by side in one folder
// (the flat form, each name with its module and component in front).
void makeSmallTree()
{
    if (QFile::exists(fixture(QStringLiteral("srctree.zip"))) && QFile::exists(fixture(QStringLiteral("srctree.tar")))
        && QFile::exists(fixture(QStringLiteral("srcflat.zip"))) && QFile::exists(fixture(QStringLiteral("srcflat.tar"))))
        return;
    const QString tree = fixture(QStringLiteral("srctree"));
    const QString flat = fixture(QStringLiteral("srcflat"));
    QDir().mkpath(flat);
    int i = 0;
    for (int m = 0; m < 20; ++m) {
        for (int c = 0; c < 10; ++c) {
            const QString module = QStringLiteral("module_%1").arg(m, 2, 10, QLatin1Char('0'));
            const QString component = QStringLiteral("component_%1").arg(c, 2, 10, QLatin1Char('0'));
            const QString dir = tree + QLatin1Char('/') + module + QLatin1Char('/') + component;
            QDir().mkpath(dir);
            for (int f = 0; f < 500; ++f, ++i) {
                const QByteArray body(i % 50, 'x');
                const QString name = sourceName(i);
                for (const QString &p : {dir + QLatin1Char('/') + name,
                                         flat + QLatin1Char('/') + module + QLatin1Char('-') + component + QLatin1Char('-') + name}) {
                    QFile file(p);
                    if (file.open(QIODevice::WriteOnly))
                        file.write(body);
                }
            }
        }
    }
    for (const char *n : {"srctree.zip", "srctree.tar", "srcflat.zip", "srcflat.tar"})
        QFile::remove(fixture(QLatin1String(n)));
    shell(QStringLiteral("cd '%1' && zip -q -r ../srctree.zip . && tar -cf ../srctree.tar .").arg(tree));
    shell(QStringLiteral("cd '%1' && zip -q -r ../srcflat.zip . && tar -cf ../srcflat.tar .").arg(flat));
    shell(QStringLiteral("rm -rf '%1' '%2'").arg(tree, flat));
}

void makeBigFiles()
{
    const QString data = fixture(QStringLiteral("big.txt"));
    const qint64 size = qint64(bigMiB()) << 20;
    if (QFileInfo(data).size() != size) {
        writeText(data, size);
        QFile::remove(fixture(QStringLiteral("big.zip")));
        QFile::remove(fixture(QStringLiteral("big.txt.gz")));
        QFile::remove(fixture(QStringLiteral("big.txt.bz2")));
        QFile::remove(fixture(QStringLiteral("single.txt.bz2")));
        QFile::remove(fixture(QStringLiteral("perblock.txt.bz2")));
    }
    const QString dir = fixtures();
    if (!QFile::exists(fixture(QStringLiteral("big.zip"))))
        shell(QStringLiteral("cd '%1' && zip -q big.zip big.txt").arg(dir));
    if (!QFile::exists(fixture(QStringLiteral("big.txt.gz"))))
        shell(QStringLiteral("cd '%1' && gzip -k -f big.txt").arg(dir));
    if (!QFile::exists(fixture(QStringLiteral("big.txt.bz2")))) {
        // bzip2 is slow: compress eight slices at once and join the streams,
        // as parallel compressors do.
        shell(QStringLiteral("cd '%1' && split -n 8 -d big.txt slice. && for f in slice.0*; do bzip2 -f $f & done; wait; "
                             "cat slice.0*.bz2 > big.txt.bz2 && rm -f slice.0*").arg(dir));
    }
    // One stream per 900 kB block, as a parallel compressor writes it.
    if (!QFile::exists(fixture(QStringLiteral("perblock.txt.bz2"))))
        shell(QStringLiteral("cd '%1' && pbzip2 -9 -c big.txt > perblock.tmp && mv perblock.tmp perblock.txt.bz2").arg(dir));
    // One stream, as bzip2 itself writes it.
    if (!QFile::exists(fixture(QStringLiteral("single.txt.bz2"))))
        shell(QStringLiteral("cd '%1' && bzip2 -c big.txt > single.tmp && mv single.tmp single.txt.bz2").arg(dir));
}

template <typename Reader>
std::shared_ptr<Reader> openArchive(const QString &path)
{
    auto r = KSArchive::initWithArchiveAtPath<Reader>(path);
    return r ? r.value() : nullptr;
}

// One comparison: ours and the reference (the fastest of the given
// commands, each round), alternating who goes first. The counters are the
// medians of all rounds ("ratio": the median of the rounds' ratios).
template <typename Ours>
void compare(benchmark::State &state, const QString &what, Ours ours, const std::vector<QStringList> &references,
             size_t refLines, size_t oursLines, qint64 expectBytes)
{
    // Each side's own line count (tar lists the root "./", which has no row).
    auto check = [&](const Times &t, const char *side, size_t expectLines) {
        if (!t.ok || (expectLines && t.lines != expectLines) || (expectBytes && t.bytes != expectBytes))
            qWarning("%s: failed or differs (%zu lines, %lld bytes; expected %zu lines, %lld bytes)", side, t.lines,
                     static_cast<long long>(t.bytes), expectLines, static_cast<long long>(expectBytes));
    };
    auto reference = [&] {
        Times best{1e9, 1e9};
        for (const QStringList &r : references) {
            const Times t = timeProcess(r);
            check(t, qPrintable(r.first()), refLines);
            if (t.wall < best.wall)
                best = t;
        }
        return best;
    };
    const QString loadBefore = bench::loadAverage();
    std::vector<double> oursWall, refWall, ratio, cpuRatio;
    int round = 0;
    for (auto _ : state) {
        Times o, r;
        if (round++ % 2 == 0) {
            r = reference();
            o = ours();
        } else {
            o = ours();
            r = reference();
        }
        check(o, "ours", oursLines);
        oursWall.push_back(o.wall);
        refWall.push_back(r.wall);
        ratio.push_back(r.wall > 0 ? o.wall / r.wall : 0);
        cpuRatio.push_back(r.cpu > 0 ? o.cpu / r.cpu : 0);
        state.SetIterationTime(o.wall);
    }
    const auto so = bench::spread(oursWall), sr = bench::spread(refWall), sq = bench::spread(ratio),
               sc = bench::spread(cpuRatio);
    state.counters["ours_s"] = so.median;
    state.counters["ref_s"] = sr.median;
    state.counters["ratio"] = sq.median;
    state.counters["cpu_ratio"] = sc.median;
    QStringList names;
    for (const QStringList &r : references)
        names << r.mid(0, 2).join(QLatin1Char(' '));
    std::fprintf(stderr,
                 "%s: ours %.1f ms [%.1f-%.1f], %s %.1f ms [%.1f-%.1f]; ratio %.2f [%.2f-%.2f], cpu ratio %.2f "
                 "[%.2f-%.2f]; %d rounds, load %s -> %s\n",
                 qPrintable(what), so.median * 1e3, so.low * 1e3, so.high * 1e3,
                 qPrintable(names.join(QStringLiteral(" | "))), sr.median * 1e3, sr.low * 1e3, sr.high * 1e3,
                 sq.median, sq.low, sq.high, sc.median, sc.low, sc.high, round, qPrintable(loadBefore),
                 qPrintable(bench::loadAverage()));
    state.SetLabel(names.join(QStringLiteral(" | ")).toStdString());
}

// The child's work (this program run with "--list"): open, list every
// folder, write every row's path, one a line; exits 1 when nothing was listed.
template <typename Reader>
int listChild(const QString &path)
{
    size_t rows = 0;
    {
        auto a = openArchive<Reader>(path);
        if (!a)
            return 1;
        std::vector<QString> folders{QStringLiteral("/")};
        while (!folders.empty()) {
            const QString folder = folders.back();
            folders.pop_back();
            const auto listed = a->directoryContentsAtPath(folder);
            if (!listed)
                continue;
            rows += listed->size();
            for (const RowRecord &r : *listed) {
                const QByteArray p = r.rawPath();
                std::fwrite(p.constData(), 1, size_t(p.size()), stdout);
                std::fputc('\n', stdout);
                if (r.type == keys::TypeArchiveFolder)
                    folders.push_back(r.fsPath());
            }
        }
    }
    std::fflush(stdout);
    return rows > 0 ? 0 : 1;
}

// The child's work with "--extract": the entry written to the output.
template <typename Reader>
int extractChild(const QString &path, const QString &entry)
{
    auto a = openArchive<Reader>(path);
    if (!a)
        return 1;
    TransferCounter counter{0};
    return a->extractToDescriptor(entry, 1, &counter) == 0 ? 0 : 1;
}

// A listing's paths in one form: no "./" or "/" before, no "/" after, sorted.
QList<QByteArray> normalised(const QByteArray &listing)
{
    QList<QByteArray> out;
    for (QByteArray l : listing.split('\n')) {
        if (l.startsWith("./"))
            l.remove(0, 2);
        while (l.startsWith('/'))
            l.remove(0, 1);
        while (l.endsWith('/'))
            l.chop(1);
        if (!l.isEmpty())
            out << l;
    }
    std::sort(out.begin(), out.end());
    return out;
}

QStringList self(const char *mode, const char *reader, const QString &path)
{
    return {QCoreApplication::applicationFilePath(), QLatin1String(mode), QLatin1String(reader), path};
}

// Our listing and bsdtar's hold the same paths; answers the lines both write.
size_t checkedListing(benchmark::State &state, const char *reader, const QString &path)
{
    const bench::ProcessRun o = bench::runProcess(self("--list", reader, path), true);
    const bench::ProcessRun t = bench::runProcess({QStringLiteral("bsdtar"), QStringLiteral("-tf"), path}, true);
    if (!o.ok || !t.ok || normalised(o.output) != normalised(t.output)) {
        state.SkipWithError("our listing and bsdtar's differ");
        return 0;
    }
    return o.lines;
}

void BM_ZipOpenList(benchmark::State &state, const char *name)
{
    makeSmallTree();
    const QString path = fixture(QString::fromLatin1(name));
    shell(QStringLiteral("cat '%1' > /dev/null").arg(path));
    const size_t lines = checkedListing(state, "zip", path);
    if (!lines)
        return;
    // The faster of the two listers is the reference (taken afresh each round).
    compare(state, QString::fromLatin1(name), [&] { return timeProcess(self("--list", "zip", path)); },
            {{QStringLiteral("unzip"), QStringLiteral("-l"), path}, {QStringLiteral("bsdtar"), QStringLiteral("-tf"), path}},
            0, 0, 0);
    state.counters["goal"] = 0.5;
}

void BM_TarOpenList(benchmark::State &state, const char *name)
{
    makeSmallTree();
    const QString path = fixture(QString::fromLatin1(name));
    shell(QStringLiteral("cat '%1' > /dev/null").arg(path));
    // tar lists the root entry "./" as well: it has no row.
    const size_t lines = checkedListing(state, "tar", path);
    if (!lines)
        return;
    compare(state, QString::fromLatin1(name), [&] { return timeProcess(self("--list", "tar", path)); },
            {{QStringLiteral("tar"), QStringLiteral("-tf"), path}}, lines + 1, lines, 0);
    state.counters["goal"] = 1.0;
}

void readOut(benchmark::State &state, const char *reader, const QString &archive, const QString &entry,
             const QStringList &reference, double goal = 0.5)
{
    makeBigFiles();
    shell(QStringLiteral("cat '%1' > /dev/null").arg(archive));
    const qint64 size = QFileInfo(fixture(QStringLiteral("big.txt"))).size();
    compare(state, QFileInfo(archive).fileName() + QStringLiteral(" read out"),
            [&] { return timeProcess({QCoreApplication::applicationFilePath(), QStringLiteral("--extract"),
                                             QLatin1String(reader), archive, entry}); },
            {reference}, 0, 0, size);
    state.counters["goal"] = goal;
}

void BM_ZipReadOut(benchmark::State &state)
{
    const QString a = fixture(QStringLiteral("big.zip"));
    readOut(state, "zip", a, QStringLiteral("/big.txt"), {QStringLiteral("unzip"), QStringLiteral("-p"), a, QStringLiteral("big.txt")});
}

void BM_GzipReadOut(benchmark::State &state)
{
    const QString a = fixture(QStringLiteral("big.txt.gz"));
    readOut(state, "gz", a, QStringLiteral("/big.txt"), {QStringLiteral("gzip"), QStringLiteral("-dc"), a});
}

void BM_Bzip2ReadOut(benchmark::State &state)
{
    const QString a = fixture(QStringLiteral("big.txt.bz2"));
    readOut(state, "bz2", a, QStringLiteral("/big.txt"), {QStringLiteral("bzip2"), QStringLiteral("-dc"), a});
}

// One stream per block: against bzip2, and against the parallel lbzip2
// (which every processor speeds up as it does ours).
void BM_Bzip2StreamPerBlockReadOut(benchmark::State &state, const char *tool, double goal)
{
    const QString a = fixture(QStringLiteral("perblock.txt.bz2"));
    readOut(state, "bz2", a, QStringLiteral("/perblock.txt"), {QLatin1String(tool), QStringLiteral("-dc"), a}, goal);
}

void BM_Bzip2SingleStreamReadOut(benchmark::State &state)
{
    const QString a = fixture(QStringLiteral("single.txt.bz2"));
    readOut(state, "bz2", a, QStringLiteral("/single.txt"), {QStringLiteral("bzip2"), QStringLiteral("-dc"), a});
}

} // namespace

BENCHMARK_CAPTURE(BM_ZipOpenList, tree, "srctree.zip")->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZipOpenList, flat, "srcflat.zip")->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TarOpenList, tree, "srctree.tar")->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TarOpenList, flat, "srcflat.tar")->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipReadOut)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipReadOut)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2ReadOut)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bzip2StreamPerBlockReadOut, bzip2, "bzip2", 0.5)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bzip2StreamPerBlockReadOut, lbzip2, "lbzip2", 1.5)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2SingleStreamReadOut)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("pf.*.debug=false"));
    if (argc == 4 && std::strcmp(argv[1], "--list") == 0) {
        const QString path = QString::fromLocal8Bit(argv[3]);
        return std::strcmp(argv[2], "zip") == 0 ? listChild<ZIPArchive>(path) : listChild<TARArchive>(path);
    }
    if (argc == 5 && std::strcmp(argv[1], "--extract") == 0) {
        const QString path = QString::fromLocal8Bit(argv[3]), entry = QString::fromLocal8Bit(argv[4]);
        if (std::strcmp(argv[2], "zip") == 0)
            return extractChild<ZIPArchive>(path, entry);
        if (std::strcmp(argv[2], "gz") == 0)
            return extractChild<GZArchive>(path, entry);
        return extractChild<BZ2Archive>(path, entry);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
