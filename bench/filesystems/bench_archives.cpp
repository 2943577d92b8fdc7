// Archive file systems against the real tools, in the same run: opening and
// listing big ZIP and tar archives (unzip -l, bsdtar -tf, tar -tf) and
// reading out 1 GiB entries (unzip -p, gzip -dc, bzip2 -dc, to /dev/null).
// The figure that matters is the counter "ratio": our time over the
// reference's (the counter "goal" is the ratio to stay under).
//
// Open and list is the same work on both sides: every round opens the
// archive in a fresh process of this program (the first open of a process,
// with whatever it sets up the first time), makes the rows of every folder
// (as many as the tool prints lines) and frees them and the archive, all on
// the clock; the tool is timed as its whole process. Rounds alternate which
// side goes first, and every round counts. Fixtures are made once by the real tools and kept in
// $PF_BENCH_FIXTURES (default: /tmp/paneflux-bench-archives); the big
// files' size is $PF_BENCH_BIG_MIB (default 1024).
#include "filesystems/archive/bz2archive.h"
#include "filesystems/archive/gzarchive.h"
#include "filesystems/archive/tararchive.h"
#include "filesystems/archive/ziparchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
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

using Clock = std::chrono::steady_clock;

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

// Wall-clock and CPU seconds. On a busy machine the CPU figures (user and
// system time of the work itself) are the steadier comparison.
struct Times {
    double wall = 0;
    double cpu = 0;
};

double processCpu()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs a shell command with its output thrown away; answers its times.
Times timeCommand(const QString &command)
{
    const QByteArray c = "exec " + command.toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char *argv[] = {"/bin/sh", "-c", c.constData(), nullptr};
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char **>(argv), environ) != 0)
        return {};
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    posix_spawn_file_actions_destroy(&actions);
    Times t;
    t.wall = std::chrono::duration<double>(Clock::now() - start).count();
    t.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return t;
}

// Times of a piece of our own work.
template <typename Work>
Times timeOurs(Work work)
{
    const double cpu = processCpu();
    const auto start = Clock::now();
    work();
    Times t;
    t.wall = std::chrono::duration<double>(Clock::now() - start).count();
    t.cpu = processCpu() - cpu;
    return t;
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

// 100 folders of 1,000 small files each (the tree form) and the same files
// side by side in one folder (the flat form).
void makeSmallTree()
{
    if (QFile::exists(fixture(QStringLiteral("tree.zip"))) && QFile::exists(fixture(QStringLiteral("flat.tar"))))
        return;
    const QString tree = fixture(QStringLiteral("tree"));
    const QString flat = fixture(QStringLiteral("flat"));
    QDir().mkpath(flat);
    for (int d = 0; d < 100; ++d) {
        const QString dir = tree + QStringLiteral("/d%1").arg(d, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int i = 0; i < 1000; ++i) {
            const QByteArray body(i % 50, 'x');
            for (const QString &p : {dir + QStringLiteral("/file%1.txt").arg(i, 4, 10, QLatin1Char('0')),
                                     flat + QStringLiteral("/d%1-file%2.txt").arg(d).arg(i)}) {
                QFile f(p);
                if (f.open(QIODevice::WriteOnly))
                    f.write(body);
            }
        }
    }
    shell(QStringLiteral("cd '%1' && zip -q -r ../tree.zip . && tar -cf ../tree.tar .").arg(tree));
    shell(QStringLiteral("cd '%1' && zip -q -r ../flat.zip . && tar -cf ../flat.tar .").arg(flat));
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
}

template <typename Reader>
std::shared_ptr<Reader> openArchive(const QString &path)
{
    auto r = KSArchive::initWithArchiveAtPath<Reader>(path);
    return r ? r.value() : nullptr;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// One comparison: ours and the reference (the fastest of the given
// commands, each round), alternating who goes first. The counters are the
// medians of all rounds ("ratio": the median of the rounds' ratios).
template <typename Ours>
void compare(benchmark::State &state, Ours ours, const QStringList &references)
{
    auto reference = [&] {
        Times best{1e9, 1e9};
        for (const QString &r : references) {
            const Times t = timeCommand(r);
            if (t.wall < best.wall)
                best = t;
        }
        return best;
    };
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
        oursWall.push_back(o.wall);
        refWall.push_back(r.wall);
        ratio.push_back(r.wall > 0 ? o.wall / r.wall : 0);
        cpuRatio.push_back(r.cpu > 0 ? o.cpu / r.cpu : 0);
        state.SetIterationTime(o.wall);
    }
    state.counters["ours_s"] = median(oursWall);
    state.counters["ref_s"] = median(refWall);
    state.counters["ratio"] = median(ratio);
    state.counters["cpu_ratio"] = median(cpuRatio);
    state.SetLabel(references.join(QStringLiteral(" | ")).toStdString());
}

// The child's work (this program run with "--list"): open, list every
// folder, free everything; prints its wall and CPU seconds and the rows made.
template <typename Reader>
int listChild(const QString &path)
{
    size_t rows = 0;
    const Times t = timeOurs([&] {
        auto a = openArchive<Reader>(path);
        if (!a)
            return;
        std::vector<QString> folders{QStringLiteral("/")};
        while (!folders.empty()) {
            const QString folder = folders.back();
            folders.pop_back();
            const auto listed = a->directoryContentsAtPath(folder);
            if (!listed)
                continue;
            rows += listed->size();
            for (const RowRecord &r : *listed)
                if (r.type == keys::TypeArchiveFolder)
                    folders.push_back(r.fsPath());
        }
    });
    std::printf("%.6f %.6f %zu\n", t.wall, t.cpu, rows);
    return rows > 0 ? 0 : 1;
}

// One round of ours: a fresh process opens and lists the archive.
Times openAndList(const char *reader, const QString &path, size_t expectedRows)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--list"), QLatin1String(reader), path});
    child.waitForFinished(-1);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || fields.size() != 3) {
        qWarning("the listing child failed for %s", qPrintable(path));
        return {};
    }
    if (fields[2].toULongLong() != expectedRows)
        qWarning("%s: %llu rows, the tool lists %zu", qPrintable(path), fields[2].toULongLong(), expectedRows);
    return {fields[0].toDouble(), fields[1].toDouble()};
}

// The lines a tool lists for the archive.
size_t toolLines(const QString &command)
{
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    p.waitForFinished(-1);
    return size_t(p.readAllStandardOutput().count('\n'));
}

void BM_ZipOpenList(benchmark::State &state, const char *name)
{
    makeSmallTree();
    const QString path = fixture(QString::fromLatin1(name));
    shell(QStringLiteral("cat '%1' > /dev/null").arg(path));
    const size_t lines = toolLines(QStringLiteral("bsdtar -tf '%1'").arg(path));
    // The faster of the two listers is the reference (taken afresh each round).
    compare(state, [&] { return openAndList("zip", path, lines); },
            {QStringLiteral("unzip -l '%1'").arg(path), QStringLiteral("bsdtar -tf '%1'").arg(path)});
    state.counters["goal"] = 0.5;
}

void BM_TarOpenList(benchmark::State &state, const char *name)
{
    makeSmallTree();
    const QString path = fixture(QString::fromLatin1(name));
    shell(QStringLiteral("cat '%1' > /dev/null").arg(path));
    // tar lists the root entry "./" as well: it has no row.
    const size_t lines = toolLines(QStringLiteral("tar -tf '%1'").arg(path)) - 1;
    compare(state, [&] { return openAndList("tar", path, lines); }, {QStringLiteral("tar -tf '%1'").arg(path)});
    state.counters["goal"] = 1.0;
}

template <typename Reader>
void readOut(benchmark::State &state, const QString &archive, const QString &entry, const QString &reference)
{
    makeBigFiles();
    shell(QStringLiteral("cat '%1' > /dev/null").arg(archive));
    auto a = openArchive<Reader>(archive);
    if (!a) {
        state.SkipWithError("cannot open the archive");
        return;
    }
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    compare(state, [&] {
        TransferCounter counter{0};
        int r = 0;
        const Times t = timeOurs([&] { r = a->extractToDescriptor(entry, devNull, &counter); });
        if (r != 0)
            qWarning("read-out failed: %s", qPrintable(a->lastError()));
        return t;
    }, {reference});
    ::close(devNull);
}

void BM_ZipReadOut(benchmark::State &state)
{
    readOut<ZIPArchive>(state, fixture(QStringLiteral("big.zip")), QStringLiteral("/big.txt"),
                        QStringLiteral("unzip -p '%1' big.txt").arg(fixture(QStringLiteral("big.zip"))));
}

void BM_GzipReadOut(benchmark::State &state)
{
    readOut<GZArchive>(state, fixture(QStringLiteral("big.txt.gz")), QStringLiteral("/big.txt"),
                       QStringLiteral("gzip -dc '%1'").arg(fixture(QStringLiteral("big.txt.gz"))));
}

void BM_Bzip2ReadOut(benchmark::State &state)
{
    readOut<BZ2Archive>(state, fixture(QStringLiteral("big.txt.bz2")), QStringLiteral("/big.txt"),
                        QStringLiteral("bzip2 -dc '%1'").arg(fixture(QStringLiteral("big.txt.bz2"))));
}

} // namespace

BENCHMARK_CAPTURE(BM_ZipOpenList, tree, "tree.zip")->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZipOpenList, flat, "flat.zip")->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TarOpenList, tree, "tree.tar")->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TarOpenList, flat, "flat.tar")->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipReadOut)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipReadOut)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2ReadOut)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("pf.*.debug=false"));
    if (argc == 4 && std::strcmp(argv[1], "--list") == 0) {
        const QString path = QString::fromLocal8Bit(argv[3]);
        return std::strcmp(argv[2], "zip") == 0 ? listChild<ZIPArchive>(path) : listChild<TARArchive>(path);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
