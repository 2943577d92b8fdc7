// The file search's walker against the usual tools on the same warm tree,
// in the same run: a name search over a tree of many files against
// `fd -u --glob` (fd-find) and `find -iname`, and a fixed-string content
// search over text files against `grep -rFl`. Rounds alternate the order;
// every round counts; medians and ratios are printed. The tools write their
// results to a pipe that is read, as the search window reads ours.
//
// Our results go to the search window's results list (its data source) as
// they arrive, as a user sees them.
//
// PF_BENCH_DIR: where the trees go (default: the temporary folder).
// PF_BENCH_TREE: a folder that keeps the trees between runs (made when
// missing, never removed); otherwise they are made afresh and removed.
// PF_BENCH_FILES: files in the name tree (default 1000000).
// PF_BENCH_TEXT_MB: MiB of text for the content search (default 2048).
// PF_BENCH_ROUNDS: rounds (default 5).
#include "operations/filesearch.h"
#include "operations/searchresults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void makeNameTree(const QByteArray &root, int files)
{
    ::mkdir(root.constData(), 0755);
    const int perFolder = 1000;
    for (int d = 0; d * perFolder < files; ++d) {
        const QByteArray folder = root + "/folder" + QByteArray::number(d % 100) + "/sub" + QByteArray::number(d);
        QDir().mkpath(QFile::decodeName(folder));
        for (int f = 0; f < perFolder && d * perFolder + f < files; ++f) {
            const QByteArray name = folder + (f % 97 == 0 ? "/Annual-Report-" : "/file-") + QByteArray::number(f) + ".dat";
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

// What the search window does with the reports, less the drawing.
struct Done : pf::KSMetaSearcherDelegate {
    pf::SearchResultsDataSource rows;
    bool finished = false;
    void metaSearcherDidStartSearching(pf::KSMetaSearcher *) override { rows.clearSearchPaths(); }
    void metaSearcherFoundPaths(pf::KSMetaSearcher *, const std::vector<QByteArray> &p) override
    {
        rows.setSearchPaths(p);
    }
    void metaSearcherDidFinishSearching(pf::KSMetaSearcher *, const std::vector<QByteArray> &p) override
    {
        rows.setSearchPaths(p);
        finished = true;
    }
};

double ours(const QString &name, const QString &root, const QString &content, qint64 *count)
{
    QElapsedTimer t;
    t.start();
    pf::KSMetaSearcher s(name);
    Done d;
    s.setDelegate(&d);
    s.addCondition(pf::KSMetaSearchCondition(1, root));
    if (!content.isEmpty()) {
        pf::KSMetaSearchCondition c(3, content);
        c.addSubcondition(pf::KSMetaSearchCondition(4)); // exact, as grep -F
        s.addCondition(c);
    }
    s.startSearching();
    while (!d.finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    *count = d.rows.rowCount();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    std::printf("name tree: %d files; text tree: %lld MiB; %d rounds\n", files, textMb, rounds);

    // Warm both trees.
    qint64 n = 0;
    tool(QStringLiteral("find"), {names, texts, QStringLiteral("-name"), QStringLiteral("x")}, &n);
    tool(QStringLiteral("grep"), {QStringLiteral("-rFl"), QStringLiteral("warm-up"), texts}, &n);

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
