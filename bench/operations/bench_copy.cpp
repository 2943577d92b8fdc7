// The copy operation against `cp -a` in the same run: one large file and
// trees of small files; and one small file into a folder of 100,000 names
// against the same into an empty folder (what a copy looks at of its
// destination before it writes there). Before every timed copy the destination is removed,
// dirty pages are written back (sync) and the source is read once, so both
// start with the source in the page cache and nothing pending. The summary
// compares the fastest runs; the counters hold the means.
//
// PF_BENCH_DIR: where the fixtures go (default: the temporary folder; it
// needs room for two copies of the large file). PF_BENCH_BIG_MB: the large
// file's size (default 2048).
#include "operations/copyoperation.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QTemporaryDir *g_root = nullptr;
std::map<std::string, double> g_best; // fastest run per benchmark, seconds

QString root() { return g_root->path(); }

void writeFile(const QString &path, qint64 size, char fill)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, fill);
    for (qint64 left = size; left > 0; left -= block.size())
        f.write(block.constData(), std::min<qint64>(left, block.size()));
}

QString bigFile()
{
    static QString path;
    if (path.isEmpty()) {
        path = root() + "/big.bin";
        const qint64 mb = qEnvironmentVariableIsSet("PF_BENCH_BIG_MB") ? qEnvironmentVariableIntValue("PF_BENCH_BIG_MB") : 2048;
        writeFile(path, mb << 20, 'b');
    }
    return path;
}

QString tree(int files)
{
    const QString path = root() + "/tree" + QString::number(files);
    if (!QDir(path).exists()) {
        for (int i = 0; i < files; ++i) {
            const QString folder = path + QStringLiteral("/d%1").arg(i / 200, 3, 10, QChar('0'));
            if (i % 200 == 0)
                QDir().mkpath(folder);
            writeFile(folder + QStringLiteral("/file%1.txt").arg(i), 512 + (i * 37) % 8192, char('a' + i % 26));
        }
    }
    return path;
}

void readAll(const QString &path)
{
    QProcess::execute("sh", {"-c", "find \"$0\" -type f -exec cat {} + > /dev/null", path});
}

void prepare(const QString &source, const QString &dest)
{
    QProcess::execute("rm", {"-rf", "--", dest});
    QDir().mkpath(dest);
    ::sync();
    readAll(source);
}

double runCp(const QString &source, const QString &dest)
{
    const auto t0 = std::chrono::steady_clock::now();
    QProcess::execute("cp", {"-a", "--", source, dest + "/"});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double runPaneflux(const QString &source, const QString &dest)
{
    const auto t0 = std::chrono::steady_clock::now();
    pf::CopyOperation op;
    op.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&op, &pf::DynamicOperation::finished, &loop, &QEventLoop::quit);
    op.doSupposedOperation({QFile::encodeName(source)}, QFile::encodeName(dest), false);
    loop.exec();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration times both copies, alternating which goes first; the
// reported time is ours, the counters hold cp's time and the ratio.
void measurePair(benchmark::State &state, const QString &source, const std::string &key)
{
    const QString dest = root() + "/dest";
    int round = 0;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        double t[2] = {0, 0}; // [0] cp, [1] paneflux
        for (int k = 0; k < 2; ++k) {
            const int which = (round + k) % 2;
            state.PauseTiming();
            prepare(source, dest);
            state.ResumeTiming();
            t[which] = which ? runPaneflux(source, dest) : runCp(source, dest);
        }
        ++round;
        state.SetIterationTime(t[1]);
        ours += t[1];
        theirs += t[0];
        for (const auto &[name, v] : {std::pair{key + "/cp", t[0]}, std::pair{key + "/pf", t[1]}}) {
            auto it = g_best.find(name);
            if (it == g_best.end() || v < it->second)
                g_best[name] = v;
        }
    }
    state.counters["cp_a_s"] = theirs / round;
    state.counters["paneflux_s"] = ours / round;
    state.counters["ratio"] = ours / theirs;
    QProcess::execute("rm", {"-rf", "--", dest});
}

// A folder of n empty files (made once).
QString crowdedFolder(int n)
{
    const QString path = root() + "/crowded" + QString::number(n);
    if (!QDir(path).exists()) {
        QDir().mkpath(path);
        const QByteArray base = QFile::encodeName(path) + "/name";
        for (int i = 0; i < n; ++i) {
            const int fd = ::open((base + QByteArray::number(i)).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return path;
}

// F5 of one 11-byte file into a folder of range(0) names (0: empty).
void BM_OneFileInto(benchmark::State &state)
{
    const int names = int(state.range(0));
    const QString source = root() + "/one.txt";
    if (!QFile::exists(source)) {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        f.write("eleven byte");
    }
    const QString dest = names > 0 ? crowdedFolder(names) : root() + "/empty";
    QDir().mkpath(dest);
    const std::string key = "one/" + std::to_string(names);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(dest + "/one.txt");
        state.ResumeTiming();
        const double t = runPaneflux(source, dest);
        state.SetIterationTime(t);
        auto it = g_best.find(key);
        if (it == g_best.end() || t < it->second)
            g_best[key] = t;
    }
    QFile::remove(dest + "/one.txt");
}

void BM_BigFile(benchmark::State &s) { measurePair(s, bigFile(), "big"); }
void BM_Tree(benchmark::State &s) { measurePair(s, tree(int(s.range(0))), "tree" + std::to_string(s.range(0))); }

BENCHMARK(BM_BigFile)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree)->Arg(10000)->Arg(20000)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneFileInto)->Arg(0)->Arg(100000)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString base = qEnvironmentVariable("PF_BENCH_DIR", QDir::tempPath());
    QTemporaryDir dir(base + "/pf-bench-copy-XXXXXX");
    g_root = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const std::string &a, const std::string &b) {
        return g_best.count(a) && g_best.count(b) ? g_best[a] / g_best[b] : 0.0;
    };
    std::printf("\nFastest runs (s): ");
    for (const auto &[k, v] : g_best)
        std::printf("%s %.5f  ", k.c_str(), v);
    std::printf("\nRatios: big file paneflux/cp -a %.3f (goal <= 1.05); 20,000 files paneflux/cp -a %.3f (goal <= 1.05); "
                "10,000 files %.3f; paneflux 20,000/10,000 files %.3f (goal <= 2.2)\n",
                ratio("big/pf", "big/cp"), ratio("tree20000/pf", "tree20000/cp"), ratio("tree10000/pf", "tree10000/cp"),
                ratio("tree20000/pf", "tree10000/pf"));
    if (g_best.count("one/0") && g_best.count("one/100000"))
        std::printf("One small file into 100,000 names / into an empty folder %.3f (goal <= 1.2)\n",
                    ratio("one/100000", "one/0"));
    return 0;
}
