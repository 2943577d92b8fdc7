// The copy operation against `cp -a` in the same run: one large file and
// trees of small files. Before every timed copy the destination is removed,
// dirty pages are written back (sync) and the source is read once, so both
// start with the source in the page cache and nothing pending.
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
    op.doSupposedOperation({source}, dest, false);
    loop.exec();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void measure(benchmark::State &state, const QString &source, bool ours, const std::string &key)
{
    const QString dest = root() + "/dest";
    for (auto _ : state) {
        state.PauseTiming();
        prepare(source, dest);
        state.ResumeTiming();
        const double s = ours ? runPaneflux(source, dest) : runCp(source, dest);
        state.SetIterationTime(s);
        auto it = g_best.find(key);
        if (it == g_best.end() || s < it->second)
            g_best[key] = s;
    }
    QProcess::execute("rm", {"-rf", "--", dest});
}

void BM_BigFile_cp(benchmark::State &s) { measure(s, bigFile(), false, "big/cp"); }
void BM_BigFile_paneflux(benchmark::State &s) { measure(s, bigFile(), true, "big/pf"); }
void BM_Tree_cp(benchmark::State &s) { measure(s, tree(int(s.range(0))), false, "tree" + std::to_string(s.range(0)) + "/cp"); }
void BM_Tree_paneflux(benchmark::State &s) { measure(s, tree(int(s.range(0))), true, "tree" + std::to_string(s.range(0)) + "/pf"); }

BENCHMARK(BM_BigFile_cp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigFile_paneflux)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree_cp)->Arg(10000)->Arg(20000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree_paneflux)->Arg(10000)->Arg(20000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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
        std::printf("%s %.3f  ", k.c_str(), v);
    std::printf("\nRatios: big file paneflux/cp -a %.3f (goal <= 1.05); 20,000 files paneflux/cp -a %.3f (goal <= 1.05); "
                "10,000 files %.3f; paneflux 20,000/10,000 files %.3f (goal <= 2.2)\n",
                ratio("big/pf", "big/cp"), ratio("tree20000/pf", "tree20000/cp"), ratio("tree10000/pf", "tree10000/cp"),
                ratio("tree20000/pf", "tree10000/pf"));
    return 0;
}
