// The paged byte views against the command-line tools, side by side in one
// run, rounds alternating which side goes first, medians printed:
//  1. A 100 GiB sparse file opened in the hex view and its last window shown
//     (Ctrl+Down, rows formatted) against `xxd -s -1280 -l 1280` on the same
//     file (its process start counted: the user waits for it too); the
//     resident memory the view added.
//  2. A word found near the end of a text of lines of words (page cache
//     warm), searched with case compared against `LC_ALL=C grep -c -a -F`
//     and with case ignored against `grep -c -a -i -F`. Both sides are
//     whole processes timed from before the spawn to the reap
//     (bench/common/wholeprocess.h): ours is this program run with
//     "--search", which starts the application, shows the hex view of the
//     file, runs the view's search as the find panel does and ends once the
//     match is shown (it prints the offset, checked against grep -b). MB/s
//     of both, their ratio, the range, the rounds and the load are printed;
//     so is the time inside our process from the search's start to the
//     match shown (not a counted figure: it leaves out the start-up).
//
// PF_BENCH_DIR: where the files go (default: the temporary folder).
// PF_BENCH_SEARCH_MB: size of the searched file (default 2048).
// PF_BENCH_ROUNDS: rounds (default 5).
#include "viewer/bytesearch.h"
#include "viewer/ui/ksbinaryview.h"
#include "wholeprocess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

long residentKiB()
{
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

double runTool(const QString &program, const QStringList &args, const QStringList &env = {})
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    if (!env.isEmpty()) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString &kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
    }
    p.start(program, args);
    p.waitForFinished(-1);
    p.readAllStandardOutput();
    return t.nsecsElapsed() / 1e6;
}

// Lines of words as prose has them, size bytes, with the word Zanzibar
// (which no other line holds) once, at 97% of the file; answers its offset.
qint64 writeText(const QString &path, qint64 size)
{
    static const char *words[] = {"the", "of", "and", "to", "in", "is", "that", "for", "it", "as", "was", "with",
                                  "be", "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which",
                                  "but", "have", "an", "they", "you", "were", "her", "she", "there", "been", "one",
                                  "all", "we", "their", "has", "would", "when", "if", "so", "no", "will", "more",
                                  "can", "who", "out", "said", "do", "about", "some", "into", "them", "than",
                                  "time", "only", "other", "new", "these", "two", "may", "first", "any", "then",
                                  "like", "now", "over", "such", "our", "man", "even", "most", "made", "after",
                                  "also", "did", "many", "before", "must", "through", "years", "where", "much",
                                  "your", "way", "down", "should", "because", "long", "each", "just", "people",
                                  "window", "folder", "archive", "listing", "panel", "server", "number", "Monday"};
    const qint64 at = size / 100 * 97;
    QFile f(path);
    if (QFileInfo(path).size() == size + 1)
        return at;
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    QRandomGenerator rng(7);
    QByteArray chunk;
    qint64 written = 0;
    while (written < size) {
        chunk.clear();
        while (chunk.size() < (1 << 20)) {
            const int n = 3 + int(rng.bounded(16));
            for (int i = 0; i < n; ++i) {
                QByteArray w = words[rng.bounded(int(sizeof words / sizeof *words))];
                if (i == 0)
                    w[0] = char(std::toupper(w[0]));
                chunk += w;
                chunk += i + 1 < n ? ' ' : '.';
            }
            chunk += '\n';
        }
        chunk.truncate(int(std::min<qint64>(size - written, chunk.size())));
        if (written <= at && at < written + chunk.size())
            chunk.replace(int(at - written), 9, "Zanzibar ");
        f.write(chunk);
        written += chunk.size();
    }
    f.write("\n"); // size + 1 marks a finished file
    return at;
}

// The child of "--search": the application started, the hex view shown,
// the search run as the find panel runs it, and the end once the match has
// been painted. Prints the match's offset and the milliseconds from the
// search's start to the match shown.
int searchChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const QString word = QString::fromLocal8Bit(argv[3]);
    const bool caseSensitive = std::strcmp(argv[4], "1") == 0;
    pf::KSBinaryView view(pf::KSBinaryView::Form::Hex);
    view.resize(900, 600);
    view.show();
    if (!view.readFromFile(path))
        return 1;
    QElapsedTimer t;
    int rc = 1;
    auto shown = [&](bool found) {
        view.viewport()->repaint();
        std::printf("%lld %.1f\n", found ? view.selectionStart() : -1ll, t.nsecsElapsed() / 1e6);
        rc = found ? 0 : 1;
        app.quit();
    };
    QObject::connect(&view, &pf::KSBinaryView::searchFinished, &app, shown);
    QTimer::singleShot(0, &view, [&] {
        t.start();
        if (view.findNext(word, caseSensitive, false, false))
            shown(true);
        else if (!view.isSearching())
            shown(false);
    });
    app.exec();
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--search") == 0)
        return searchChild(argc, argv);
    QApplication app(argc, argv);
    const QString base = qEnvironmentVariable("PF_BENCH_DIR", QDir::tempPath());
    const int rounds = qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") ?: 5;
    const qint64 searchMB = qEnvironmentVariableIntValue("PF_BENCH_SEARCH_MB") ?: 2048;
    QTemporaryDir dir(base + "/pf-bench-viewer-XXXXXX");

    // 1. The last window of a 100 GiB sparse file.
    const QString big = dir.filePath("big.img");
    QProcess::execute("truncate", {"-s", "100G", big});
    std::vector<double> ours, xxd;
    // The first view of the process also loads the fixed-pitch font and its
    // caches, which the application has loaded before a viewer opens: that
    // growth is printed apart.
    long rssGrowth = 0, firstGrowth = -1;
    for (int r = 0; r < rounds; ++r) {
        auto one = [&] {
            const long before = residentKiB();
            QElapsedTimer t;
            t.start();
            pf::KSBinaryView view(pf::KSBinaryView::Form::Hex);
            view.resize(900, 600);
            view.readFromFile(big);
            view.scrollToEnd();
            const QStringList rows = view.hexRows() + view.addressRows() + view.charRows();
            ours.push_back(t.nsecsElapsed() / 1e6);
            if (firstGrowth < 0)
                firstGrowth = residentKiB() - before;
            else
                rssGrowth = std::max(rssGrowth, residentKiB() - before);
            return rows.size();
        };
        auto tool = [&] { xxd.push_back(runTool("xxd", {"-s", "-1280", "-l", "1280", big})); };
        if (r % 2) {
            tool();
            one();
        } else {
            one();
            tool();
        }
    }
    std::printf("last window of 100 GiB: ours %.2f ms, xxd %.2f ms, ratio %.2f; resident growth %ld KiB "
                "(the process's first view: %ld KiB)\n",
                median(ours), median(xxd), median(ours) / median(xxd), rssGrowth, firstGrowth);

    // 2. A word near the end of a text, whole process against grep.
    const QString text = QString::fromLocal8Bit(qgetenv("PF_BENCH_SEARCH_FILE"));
    const QString data = text.isEmpty() ? dir.filePath("text.txt") : text;
    const qint64 bytes = searchMB << 20;
    const qint64 at = writeText(data, bytes);
    qputenv("LC_ALL", "C");
    pf::bench::runProcess({"cat", data}); // warm the page cache
    {
        const pf::bench::ProcessRun where = pf::bench::runProcess({"grep", "-b", "-o", "-a", "-F", "Zanzibar", data}, true);
        if (where.output.trimmed() != QByteArray::number(at) + ":Zanzibar") {
            std::printf("the text is not as expected: grep -b says %s\n", where.output.trimmed().constData());
            return 1;
        }
    }
    struct Case {
        const char *name;
        const char *word;
        bool caseSensitive;
        QStringList grep;
    };
    const std::vector<Case> cases{
        {"case compared", "Zanzibar", true, {"grep", "-c", "-a", "-F", "Zanzibar", data}},
        {"case ignored", "zanzibar", false, {"grep", "-c", "-a", "-i", "-F", "zanzibar", data}},
    };
    for (const Case &c : cases) {
        const QString loadBefore = pf::bench::loadAverage();
        std::vector<double> mine, grep, ratio, inside;
        const QStringList self{QCoreApplication::applicationFilePath(), "--search", data, c.word,
                               c.caseSensitive ? "1" : "0"};
        for (int r = 0; r < rounds; ++r) {
            pf::bench::ProcessRun o, g;
            if (r % 2) {
                g = pf::bench::runProcess(c.grep);
                o = pf::bench::runProcess(self, true);
            } else {
                o = pf::bench::runProcess(self, true);
                g = pf::bench::runProcess(c.grep);
            }
            const QList<QByteArray> fields = o.output.trimmed().split(' ');
            if (!o.ok || !g.ok || fields.size() != 2 || fields[0].toLongLong() != at)
                std::printf("round %d: a side failed or found otherwise (ours: %s)\n", r + 1, o.output.trimmed().constData());
            mine.push_back(o.wall);
            grep.push_back(g.wall);
            ratio.push_back(0.97 * g.wall / o.wall); // ours reads 97% of the file, grep all of it
            inside.push_back(fields.size() == 2 ? fields[1].toDouble() : 0);
        }
        const auto m = pf::bench::spread(mine), g = pf::bench::spread(grep), q = pf::bench::spread(ratio),
                   in = pf::bench::spread(inside);
        std::printf("search %s, %lld MB of text, match at %.0f%%: ours %.0f ms [%.0f-%.0f] (%.0f MB/s), "
                    "grep -c %.0f ms [%.0f-%.0f] (%.0f MB/s); throughput ratio %.2f [%.2f-%.2f]; inside our "
                    "process, search to match shown %.0f ms [%.0f-%.0f]; %d rounds, load %s -> %s\n",
                    c.name, static_cast<long long>(searchMB), 97.0, m.median * 1e3, m.low * 1e3, m.high * 1e3,
                    bytes / 1e6 * 0.97 / m.median, g.median * 1e3, g.low * 1e3, g.high * 1e3, bytes / 1e6 / g.median,
                    q.median, q.low, q.high, in.median, in.low, in.high, rounds, qPrintable(loadBefore),
                    qPrintable(pf::bench::loadAverage()));
    }
    return 0;
}
