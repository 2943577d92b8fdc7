// Copying a 1 GiB entry out of an archive to a local folder through the
// copy-out operation, against the real tools writing the same entry to the
// same folder, in the same run:
//   - a ZIP entry (deflated) against "unzip -p big.zip big.txt > file";
//   - the member of a .tar.gz (the panel shows the decompressed tar inside)
//     against "tar -xzf big.tar.gz" (the tar's one file) and, as the
//     byte-for-byte equivalent, "gzip -dc big.tar.gz > file".
// Ours counts everything the user waits for: opening the archive, the
// operation's window (offscreen), its size pass, the 0.3 s progress ticks,
// the exclusive creation of the file, the extraction and the end step. The
// output is removed after each run, outside the clock. Runs alternate who
// goes first; the median of all runs is printed ("ratio" = ours / reference).
// Fixtures are made once by the real tools in $PF_BENCH_FIXTURES (default
// /tmp/paneflux-bench-transfers); the size is $PF_BENCH_BIG_MIB (default
// 1024). Run it on a quiet machine, once, and delete the fixtures after.
#include "filesystems/archive/gzarchive.h"
#include "filesystems/archive/ziparchive.h"
#include "operations/unpack.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace pf;

namespace {

using Clock = std::chrono::steady_clock;

QString fixtures()
{
    static const QString dir = [] {
        QString d = qEnvironmentVariable("PF_BENCH_FIXTURES", QStringLiteral("/tmp/paneflux-bench-transfers"));
        QDir().mkpath(d);
        return d;
    }();
    return dir;
}

QString fixture(const QString &name) { return fixtures() + QLatin1Char('/') + name; }

int bigMiB()
{
    const int v = qEnvironmentVariableIntValue("PF_BENCH_BIG_MIB");
    return v > 0 ? v : 1024;
}

void shell(const QString &command)
{
    if (std::system(command.toLocal8Bit().constData()) != 0)
        qWarning("command failed: %s", qPrintable(command));
}

double shellTimed(const QString &command)
{
    const auto start = Clock::now();
    shell(command);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Text-like data that compresses the way documents do.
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
    for (qint64 left = bytes; left > 0;) {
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

void makeFixtures()
{
    const QString dir = fixtures();
    const QString data = fixture(QStringLiteral("big.txt"));
    const qint64 size = qint64(bigMiB()) << 20;
    if (!QFile::exists(fixture(QStringLiteral("big.zip"))) || !QFile::exists(fixture(QStringLiteral("big.tar.gz")))) {
        writeText(data, size);
        shell(QStringLiteral("cd '%1' && rm -f big.zip big.tar.gz && zip -q big.zip big.txt && tar -czf big.tar.gz big.txt")
                  .arg(dir));
        QFile::remove(data);
    }
}

QString outDir()
{
    const QString d = fixture(QStringLiteral("out"));
    QDir().mkpath(d);
    return d;
}

void clearOut()
{
    shell(QStringLiteral("rm -rf '%1'/* && sync").arg(outDir()));
}

// One copy out through the operation, as the panel starts it (no
// confirmation); seconds until its end step has run.
template <typename Reader>
double ours(const QString &archive, const QString &entry)
{
    const auto start = Clock::now();
    auto opened = KSArchive::initWithArchiveAtPath<Reader>(archive);
    if (!opened) {
        qWarning("cannot open %s", qPrintable(archive));
        return 0;
    }
    auto *op = new Unpack;
    op->initForRect(QRect(0, 0, 800, 600));
    QEventLoop loop;
    QObject::connect(op, &DynamicOperation::finished, &loop, &QEventLoop::quit);
    op->doSupposedOperation(opened.value(), {entry}, outDir(), nullptr, nullptr, false);
    loop.exec();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Ours against each reference, runs alternated; medians as counters.
void compare(benchmark::State &state, const std::function<double()> &oursRun, const QStringList &references,
             const QString &produced)
{
    makeFixtures();
    std::vector<double> o;
    std::vector<std::vector<double>> r(size_t(references.size()));
    int round = 0;
    for (auto _ : state) {
        auto runOurs = [&] {
            clearOut();
            const double t = oursRun();
            if (QFileInfo(outDir() + QLatin1Char('/') + produced).size() != (qint64(bigMiB()) << 20)
                && !produced.endsWith(QLatin1String(".tar")))
                qWarning("our output has the wrong size");
            o.push_back(t);
        };
        auto runRefs = [&] {
            for (int i = 0; i < references.size(); ++i) {
                clearOut();
                r[size_t(i)].push_back(shellTimed(QStringLiteral("cd '%1' && %2").arg(outDir(), references[i])));
            }
        };
        if (round++ % 2 == 0) {
            runRefs();
            runOurs();
        } else {
            runOurs();
            runRefs();
        }
        state.SetIterationTime(o.back());
    }
    clearOut();
    state.counters["ours_s"] = median(o);
    for (int i = 0; i < references.size(); ++i) {
        const double ref = median(r[size_t(i)]);
        const std::string suffix = i == 0 ? std::string() : "_" + std::to_string(i + 1);
        state.counters["ref" + suffix + "_s"] = ref;
        state.counters["ratio" + suffix] = ref > 0 ? median(o) / ref : 0;
    }
    state.SetLabel(references.join(QStringLiteral(" | ")).toStdString());
}

void BM_UnpackZipEntry(benchmark::State &state)
{
    const QString zip = fixture(QStringLiteral("big.zip"));
    compare(state, [&] { return ours<ZIPArchive>(zip, QStringLiteral("/big.txt")); },
            {QStringLiteral("unzip -p '%1' big.txt > big.txt").arg(zip)}, QStringLiteral("big.txt"));
}

void BM_UnpackTarGzMember(benchmark::State &state)
{
    const QString tgz = fixture(QStringLiteral("big.tar.gz"));
    compare(state, [&] { return ours<GZArchive>(tgz, QStringLiteral("/big.tar")); },
            {QStringLiteral("tar -xzf '%1'").arg(tgz), QStringLiteral("gzip -dc '%1' > big.tar").arg(tgz)},
            QStringLiteral("big.tar"));
}

} // namespace

BENCHMARK(BM_UnpackZipEntry)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackTarGzMember)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("pf.*.debug=false\npf.*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
