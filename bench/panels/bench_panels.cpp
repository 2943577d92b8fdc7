// Listing, building rows and sorting a large local folder against a bare
// readdir + statx loop over the same folder; the listing diff at two sizes;
// memory per row. Figures are ratios of times measured in this run.
#include "base/posix.h"
#include "panels/dirupdatehash.h"
#include "panels/filessource.h"
#include "panels/hdelegate.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QTemporaryDir *g_root = nullptr;

const char *const kExtensions[] = {"txt", "jpg", "png", "cpp", "h", "pdf", "tar.gz", "mp3", "json", "md"};

// A folder of n entries: 1% folders, the rest files of ten types, named
// with 28 characters, some of them not ASCII.
QString folderOf(int n)
{
    static std::map<int, QString> made;
    auto it = made.find(n);
    if (it != made.end())
        return it->second;
    const QString dir = g_root->filePath(QStringLiteral("n%1").arg(n));
    QDir().mkpath(dir);
    const QByteArray base = QFile::encodeName(dir);
    for (int i = 0; i < n; ++i) {
        char name[64];
        if (i % 100 == 0) {
            std::snprintf(name, sizeof name, "/Folder %06d", i);
            ::mkdir((base + name).constData(), 0755);
        } else {
            QString stem = QStringLiteral("file_%1_%2")
                               .arg((i * 7919) % n, 6, 10, QLatin1Char('0'))
                               .arg(i % 3 ? QStringLiteral("Report") : QStringLiteral("d\u00e9j\u00e0"));
            const QString ext = QLatin1String(kExtensions[i % 10]);
            while (stem.size() + 1 + ext.size() < 28)
                stem += QLatin1Char('_');
            const QByteArray file = base + "/" + (stem + QLatin1Char('.') + ext).toUtf8();
            int fd = ::open(file.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (i % 7 == 0)
                    [[maybe_unused]] ssize_t w = ::write(fd, "0123456789", size_t(i % 10));
                ::close(fd);
            }
        }
    }
    made.emplace(n, dir);
    return dir;
}

// The reference: what any listing of the folder has to do.
void BM_ReaddirStatx(benchmark::State &state)
{
    const QByteArray dir = QFile::encodeName(folderOf(int(state.range(0))));
    for (auto _ : state) {
        int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *d = ::fdopendir(dfd);
        quint64 total = 0;
        while (struct dirent *e = ::readdir(d)) {
            struct statx sx;
            if (::statx(dfd, e->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                        STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_NLINK | STATX_UID
                            | STATX_GID | STATX_BTIME,
                        &sx)
                == 0)
                total += sx.stx_size;
        }
        ::closedir(d);
        benchmark::DoNotOptimize(total);
    }
}

// Listing, building every row (icons deferred to the loader) and sorting by name.
void BM_ListBuildSort(benchmark::State &state)
{
    const QString dir = folderOf(int(state.range(0)));
    for (auto _ : state) {
        pf::filesSource model;
        model.start();
        pf::hDelegate::sharedInstance().collectItemsForPath(QFile::encodeName(dir), model);
        pf::FSItem::sortWithFlag(1, &model);
        model.compile(nullptr);
        benchmark::DoNotOptimize(model.count());
        state.PauseTiming();
        model.clear(); // freeing 100,000 rows is not part of listing
        pf::filesSource::waitForReleasedRows(); // nor may it run beside the next listing
        state.ResumeTiming();
    }
}

struct DiffInput {
    std::vector<std::unique_ptr<pf::FSItem>> rows; // the panel's rows
    std::vector<std::pair<QByteArray, pf::posix::DirEntry>> listed;
};

// Two listings of n entries of which 1% differ: a third gone, a third new,
// a third changed in size. scattered: the entries lie ten to a folder and
// share ten names, as a list of search results does.
const DiffInput &diffInput(int n, bool scattered = false)
{
    static std::map<std::pair<int, bool>, DiffInput> made;
    auto it = made.find({n, scattered});
    if (it != made.end())
        return it->second;
    DiffInput in;
    for (int i = 0; i < n; ++i) {
        pf::posix::DirEntry e;
        e.name = scattered ? QByteArray("name_") + QByteArray::number(i % 10) + ".dat"
                           : QByteArray("entry_") + QByteArray::number(i) + ".dat";
        e.mode = 0100644;
        e.size = quint64(i);
        e.mtimeSec = 1700000000 + i;
        const QByteArray path = scattered ? QByteArray("/results/d") + QByteArray::number(i / 10) + '/' + e.name
                                          : QByteArray("/data/big/") + e.name;
        const int kind = i % 300;
        if (kind != 1) {
            auto row = std::make_unique<pf::FSItem>();
            row->dictionary().setRawPath(path);
            row->dictionary().setDate(QDateTime::fromSecsSinceEpoch(e.mtimeSec, Qt::UTC));
            row->dictionary().setRealSize(e.size);
            in.rows.push_back(std::move(row));
        }
        if (kind == 2)
            e.size += 1;
        if (kind != 0)
            in.listed.emplace_back(path, e);
    }
    return made.emplace(std::make_pair(n, scattered), std::move(in)).first->second;
}

void diffRuns(benchmark::State &state, const DiffInput &in)
{
    for (auto _ : state) {
        // A listing hands over fresh path strings and entries without names.
        state.PauseTiming();
        std::vector<std::pair<QByteArray, pf::posix::DirEntry>> fresh;
        fresh.reserve(in.listed.size());
        for (const auto &[path, e] : in.listed) {
            fresh.emplace_back(QByteArray(path.constData(), path.size()), e);
            fresh.back().second.name.clear();
        }
        state.ResumeTiming();
        pf::DirUpdateHash diff;
        diff.reserve(qsizetype(in.rows.size()), qsizetype(in.listed.size()));
        for (const auto &row : in.rows)
            diff.addExistingRow(row.get());
        for (auto &[path, e] : fresh)
            diff.addNewPath(std::move(path), e);
        benchmark::DoNotOptimize(diff.retiredPaths().size() + diff.newPaths().size() + diff.changedObjects().size());
    }
}

void BM_DirUpdateHash(benchmark::State &state)
{
    diffRuns(state, diffInput(int(state.range(0))));
}

// The same diff over rows of many folders sharing few names.
void BM_DirUpdateHashScattered(benchmark::State &state)
{
    diffRuns(state, diffInput(int(state.range(0)), true));
}

double fastest(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

#define PF_BENCH(name)                                                                                         \
    BENCHMARK(name)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(7)  \
        ->ComputeStatistics("min", fastest)->ReportAggregatesOnly(true)
PF_BENCH(BM_ReaddirStatx);
PF_BENCH(BM_ListBuildSort);
PF_BENCH(BM_DirUpdateHash);
BENCHMARK(BM_DirUpdateHashScattered)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(7)
    ->ComputeStatistics("min", fastest)->ReportAggregatesOnly(true);

// Keeps each run's time per iteration so ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            // The fastest of the repetitions: other work on the machine only
            // ever adds time, so the minimum is closest to the code's own cost.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                ms[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// Heap bytes per row of a listed folder of n entries. The name is counted
// once (its text, UTF-16); everything else a row holds, the name's bytes for
// its path included, is the row's own cost (goal: at most 400 bytes).
void reportMemory(int n)
{
    const QByteArray dir = QFile::encodeName(folderOf(n));
    {
        // Warm up the process-wide caches (MIME types, collator) first.
        pf::filesSource warm;
        warm.start();
        pf::hDelegate::sharedInstance().collectItemsForPath(dir, warm);
        pf::FSItem::sortWithFlag(1, &warm);
    }
    pf::filesSource model;
    model.start();
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    pf::hDelegate::sharedInstance().collectItemsForPath(dir, model);
    pf::FSItem::sortWithFlag(1, &model);
    model.compile(nullptr);
    const size_t after = mallinfo2().uordblks;
    double nameBytes = 0, nameChars = 0;
    for (const pf::FSItemPtr &r : model.rec()) {
        nameBytes += 2.0 * r->name().size();
        nameChars += r->name().size();
    }
    const double rows = double(model.count());
    const double perRow = double(after - before) / rows;
    std::printf("memory: %.0f bytes per row for %.0f rows with %.1f-character names; the name once %.0f; "
                "the rest %.0f bytes per row (goal <= 400)\n",
                perRow, rows, nameChars / rows, nameBytes / rows, perRow - nameBytes / rows);
    std::printf("memory: sizeof FSItem %zu, RowRecord %zu\n", sizeof(pf::FSItem), sizeof(pf::RowRecord));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/pf-bench-XXXXXX"));
    g_root = &root;
    folderOf(100000);
    folderOf(200000);
    // Rows for the diff are made before the other runs churn the heap.
    diffInput(100000);
    diffInput(200000);
    diffInput(100000, true);
    reportMemory(100000);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto at = [&](const char *name) { return reporter.ms.count(name) ? reporter.ms[name] : 0.0; };
    const double bare = at("BM_ReaddirStatx/100000");
    const double list100 = at("BM_ListBuildSort/100000");
    const double list200 = at("BM_ListBuildSort/200000");
    const double diff100 = at("BM_DirUpdateHash/100000");
    const double diff200 = at("BM_DirUpdateHash/200000");
    if (bare > 0 && list100 > 0)
        std::printf("ratio: list+build+sort 100k / readdir+statx 100k = %.2f (%.1f ms / %.1f ms; goal <= 1.5)\n",
                    list100 / bare, list100, bare);
    if (list100 > 0 && list200 > 0)
        std::printf("ratio: list+build+sort 200k / 100k = %.2f (%.1f ms / %.1f ms; goal <= 2.2)\n", list200 / list100,
                    list200, list100);
    const double scattered = at("BM_DirUpdateHashScattered/100000");
    if (diff100 > 0 && scattered > 0)
        std::printf("ratio: DirUpdateHash 100k in 10,000 folders sharing 10 names / in one folder = %.2f (%.1f ms / "
                    "%.1f ms)\n",
                    scattered / diff100, scattered, diff100);
    if (diff100 > 0 && diff200 > 0)
        std::printf("ratio: DirUpdateHash 200k / 100k = %.2f (%.1f ms / %.1f ms; goal <= 2.2)\n", diff200 / diff100,
                    diff200, diff100);
    return 0;
}
