// The file search against the usual tools on the same warm tree, in the
// same run: a name search over a tree shaped like a real home folder
// (about 16,000 folders for 1,000,000 files: most folders small, a few
// very large, nested about ten deep) against `fd -u --glob` (fd-find) and
// `find -iname`, and a fixed-string content search over text files
// against `grep -rFl`. Rounds alternate the order; every round counts;
// medians and ratios are printed. The tools write their results to a pipe
// that is read.
//
// Ours is the real search window, as a user runs it: the pattern and the
// folder in its fields, Start, and every result into its results list and
// table as they arrive, until the window says the search is done. The
// first search of the process is printed on its own, against the median
// of the later ones, with the window's making and first showing (it is
// made on first use) timed apart.
//
// PF_BENCH_DIR: where the trees go (default: the temporary folder).
// PF_BENCH_TREE: a folder that keeps the trees between runs (made when
// missing, never removed); otherwise they are made afresh and removed.
// PF_BENCH_FILES: files in the name tree (default 1000000; one folder per
// 62.5 files).
// PF_BENCH_TEXT_MB: MiB of text for the content search (default 2048).
// PF_BENCH_ROUNDS: rounds (default 5).
// PF_BENCH_FIRST_ONLY: stop after the first search and the later ones.
// PF_BENCH_WARM: two searches in a folder of one file before the first
// search of the tree (what the window's first search pays apart from the
// walk). PF_BENCH_TRACE: print every main-thread event that ran longer
// than that many ms, with its receiver.
#include "app/ui/searchobject.h"
#include "operations/filesearch.h"
#include "operations/searchresults.h"

#include "eventtrace.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Folders hang under a random earlier folder (a random recursive tree:
// about ten deep, as home folders are); files are spread over them with a
// log-normal weight, so most folders hold a few files and some thousands.
void makeNameTree(const QByteArray &root, int files)
{
    ::mkdir(root.constData(), 0755);
    QRandomGenerator rng(11);
    const int folders = std::max(1, int(files / 62.5));
    std::vector<QByteArray> paths;
    paths.reserve(size_t(folders));
    paths.push_back(root);
    for (int i = 1; i < folders; ++i) {
        const QByteArray &parent = paths[size_t(rng.bounded(i))];
        paths.push_back(parent + "/dir-" + QByteArray::number(i));
        ::mkdir(paths.back().constData(), 0755);
    }
    std::vector<double> weight(static_cast<size_t>(folders));
    double total = 0;
    for (double &w : weight) {
        const double u1 = std::max(rng.generateDouble(), 1e-12), u2 = rng.generateDouble();
        const double normal = std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
        w = std::exp(1.6 * normal);
        total += w;
    }
    static const char *const extensions[] = {".txt", ".jpg", ".pdf", ".c", ".h", ".png", ".odt", ".mp3", ".json", ""};
    int made = 0;
    for (int d = 0; d < folders && made < files; ++d) {
        const int here = d + 1 == folders ? files - made : std::min(files - made, int(std::lround(weight[size_t(d)] / total * files)));
        for (int f = 0; f < here; ++f, ++made) {
            const QByteArray name = paths[size_t(d)] + (made % 97 == 0 ? "/Annual-Report-" : "/file-") +
                                    QByteArray::number(f) + extensions[made % 10];
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
}

void makeTextTree(const QByteArray &root, qint64 megabytes)
{
    QRandomGenerator rng(7);
    const QList<QByteArray> words{"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta", "kappa", "lambda", "sigma"};
    QByteArray block;
    while (block.size() < (1 << 20)) {
        block += words.at(rng.bounded(words.size()));
        block += rng.bounded(12) ? ' ' : '\n';
    }
    block.truncate(1 << 20);
    for (qint64 i = 0; i < megabytes; ++i) {
        const QByteArray folder = root + "/t" + QByteArray::number(i / 64);
        QDir().mkpath(QFile::decodeName(folder));
        QByteArray data = block;
        if (i % 50 == 0)
            data.replace(qsizetype(rng.bounded(1 << 19)), 12, "FINDME-NEEDLE");
        QFile f(QFile::decodeName(folder + "/text" + QByteArray::number(i) + ".txt"));
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

double tool(const QString &program, const QStringList &args, qint64 *lines)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    qint64 n = 0;
    while (p.waitForReadyRead(-1))
        n += p.readAllStandardOutput().count('\n');
    p.waitForFinished(-1);
    *lines = n;
    return t.nsecsElapsed() / 1e6;
}

// One search through the real window, from Start until it says it is done.
double mainThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The main thread's processor time in the last search of ours().
double g_mainCpuMs = 0;

double ours(const QString &name, const QString &root, const QString &content, qint64 *count)
{
    QElapsedTimer t;
    t.start();
    const double cpu0 = mainThreadCpuMs();
    pf::SearchObject *w = pf::SearchObject::shared();
    w->withTextCheck()->setChecked(!content.isEmpty());
    w->caseSensitiveCheck()->setChecked(!content.isEmpty()); // exact, as grep -F
    w->withTextField()->setEditText(content);
    w->startSearchForPanel(root, nullptr, name);
    while (w->isSearching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(); // the last rows drawn
    *count = w->searchResultsDataSource()->rowCount();
    g_mainCpuMs = mainThreadCpuMs() - cpu0;
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window keeps its histories in the settings: private ones.
    QTemporaryDir config(QDir::tempPath() + QStringLiteral("/bench-filesearch-config-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    pfbench::TracingApp app(argc, argv);
    const QString base = qEnvironmentVariableIsSet("PF_BENCH_DIR") ? qEnvironmentVariable("PF_BENCH_DIR") : QDir::tempPath();
    const int files = qEnvironmentVariableIntValue("PF_BENCH_FILES") > 0 ? qEnvironmentVariableIntValue("PF_BENCH_FILES") : 1000000;
    const qint64 textMb = qEnvironmentVariableIntValue("PF_BENCH_TEXT_MB") > 0 ? qEnvironmentVariableIntValue("PF_BENCH_TEXT_MB") : 2048;
    const int rounds = qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") : 5;
    QTemporaryDir dir(base + QStringLiteral("/bench-filesearch-XXXXXX"));
    const QString kept = qEnvironmentVariable("PF_BENCH_TREE");
    const QString top = kept.isEmpty() ? dir.path() : kept;
    const QString names = top + QStringLiteral("/names-%1").arg(files);
    const QString texts = top + QStringLiteral("/texts-%1").arg(textMb);
    QDir().mkpath(top);
    const QString namesDone = names + QStringLiteral(".complete");
    const QString textsDone = texts + QStringLiteral(".complete");
    if (!QFile::exists(namesDone)) {
        makeNameTree(QFile::encodeName(names), files);
        QFile(namesDone).open(QIODevice::WriteOnly);
    }
    if (!QFile::exists(textsDone)) {
        makeTextTree(QFile::encodeName(texts), textMb);
        QFile(textsDone).open(QIODevice::WriteOnly);
    }
    if (!kept.isEmpty())
        dir.remove();
    auto load = [] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
    };
    std::printf("load average at start: %s\n", load().constData());
    const QString fd = QStandardPaths::findExecutable(QStringLiteral("fdfind")).isEmpty() ? QStringLiteral("fd") : QStringLiteral("fdfind");
    std::printf("name tree: %d files in %d folders; text tree: %lld MiB; %d rounds\n", files,
                std::max(1, int(files / 62.5)), textMb, rounds);

    // Warm both trees.
    qint64 n = 0;
    tool(QStringLiteral("find"), {names, texts, QStringLiteral("-name"), QStringLiteral("x")}, &n);
    tool(QStringLiteral("grep"), {QStringLiteral("-rFl"), QStringLiteral("warm-up"), texts}, &n);

    // The first search of the process. The window is made on first use:
    // its making and first showing are timed apart from the search itself.
    QElapsedTimer made;
    made.start();
    pf::SearchObject *window = pf::SearchObject::shared();
    const double makeMs = made.nsecsElapsed() / 1e6;
    made.restart();
    window->startSearchForPanel(names, nullptr); // shown, nothing searched yet
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const double showMs = made.nsecsElapsed() / 1e6;
    if (qEnvironmentVariableIsSet("PF_BENCH_WARM")) {
        QTemporaryDir tiny;
        QFile(tiny.filePath(QStringLiteral("a-report.txt"))).open(QIODevice::WriteOnly);
        qint64 c = 0;
        const double a = ours(QStringLiteral("*report*"), tiny.path(), QString(), &c);
        const double aCpu = g_mainCpuMs;
        const double b = ours(QStringLiteral("*report*"), tiny.path(), QString(), &c);
        std::printf("a folder of one file first: first search %.1f ms (main thread busy %.1f ms), second %.1f ms (%.1f ms)\n",
                    a, aCpu, b, g_mainCpuMs);
    }
    const bool tracing = qEnvironmentVariableIntValue("PF_BENCH_TRACE") > 0;
    if (tracing)
        std::printf("-- the first search\n");
    qint64 firstCount = 0;
    const double first = ours(QStringLiteral("*report*"), names, QString(), &firstCount);
    const double firstCpu = g_mainCpuMs;

    // A name search, ours against fd and find, alternated (find also
    // prints the folder it starts from).
    auto compareNames = [&](const QString &pattern, const char *label) {
        std::vector<double> o, f, fi;
        qint64 oc = 0, fc = 0, fic = 0;
        for (int r = 0; r < rounds; ++r) {
            auto a = [&] { o.push_back(ours(pattern, names, QString(), &oc)); };
            auto b = [&] { f.push_back(tool(fd, {QStringLiteral("-u"), QStringLiteral("--glob"), pattern, names}, &fc)); };
            auto c = [&] { fi.push_back(tool(QStringLiteral("find"), {names, QStringLiteral("-iname"), pattern}, &fic)); };
            if (r % 2) {
                c(); b(); a();
            } else {
                a(); b(); c();
            }
        }
        std::printf("%-7s ours %8.1f ms (%lld)  fd %8.1f ms (%lld)  find %8.1f ms (%lld)  ours/fd %.3f  ours/find %.3f\n",
                    label, median(o), oc, median(f), fc, median(fi), fic, median(o) / median(f), median(o) / median(fi));
        std::fflush(stdout);
    };
    std::vector<double> later, laterCpu;
    if (tracing)
        std::printf("-- later searches\n");
    for (int r = 0; r < rounds; ++r) {
        qint64 c = 0;
        later.push_back(ours(QStringLiteral("*report*"), names, QString(), &c));
        laterCpu.push_back(g_mainCpuMs);
    }
    std::printf("window made in %.1f ms, first shown in %.1f ms; first search %8.1f ms (%lld; main thread busy %.1f ms), "
                "later ones %8.1f ms (busy %.1f ms): first/later %.2f (with making and showing the window %.2f)\n",
                makeMs, showMs, first, firstCount, firstCpu, median(later), median(laterCpu),
                median(later) > 0 ? first / median(later) : 0.0,
                median(later) > 0 ? (makeMs + showMs + first) / median(later) : 0.0);
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("PF_BENCH_FIRST_ONLY"))
        return 0;
    compareNames(QStringLiteral("*report*"), "name");
    // Every name: a million results go to the list as they arrive.
    compareNames(QStringLiteral("*"), "all");

    std::vector<double> oc2, g;
    qint64 occ = 0, gc = 0;
    for (int r = 0; r < rounds; ++r) {
        auto a = [&] { oc2.push_back(ours(QStringLiteral("*"), texts, QStringLiteral("FINDME-NEEDLE"), &occ)); };
        auto b = [&] { g.push_back(tool(QStringLiteral("grep"), {QStringLiteral("-rFl"), QStringLiteral("FINDME-NEEDLE"), texts}, &gc)); };
        if (r % 2) {
            b(); a();
        } else {
            a(); b();
        }
    }
    std::printf("content ours %8.1f ms (%lld)  grep -rFl %8.1f ms (%lld)  ratio %.3f\n", median(oc2), occ, median(g), gc,
                median(oc2) / median(g));
    std::printf("load average at end: %s\n", load().constData());
    return 0;
}
