// The paged byte views against the command-line tools, side by side in one
// run, rounds alternating which side goes first, medians printed:
//  1. A 100 GiB sparse file opened in the hex view and its last window shown
//     (Ctrl+Down, rows formatted) against `xxd -s -1280 -l 1280` on the same
//     file (its process start counted: the user waits for it too); the
//     resident memory the view added.
//  2. An absent 8-byte text searched through a random file (page cache
//     warm) against `LC_ALL=C grep -c -a -F`, and with case ignored against
//     `grep -c -a -i -F`; a hex pattern as well. MB/s for all.
//
// PF_BENCH_DIR: where the files go (default: the temporary folder).
// PF_BENCH_SEARCH_MB: size of the searched file (default 2048).
// PF_BENCH_ROUNDS: rounds (default 5).
#include "viewer/bytesearch.h"
#include "viewer/ui/ksbinaryview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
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

} // namespace

int main(int argc, char **argv)
{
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

    // 2. Search through a random file.
    const QString data = dir.filePath("random.bin");
    QProcess::execute("dd", {"if=/dev/urandom", "of=" + data, "bs=1M", "count=" + QString::number(searchMB),
                             "status=none"});
    const qint64 bytes = searchMB << 20;
    const int fd = ::open(QFile::encodeName(data).constData(), O_RDONLY | O_CLOEXEC);
    pf::ByteReader read = [fd](qint64 offset, char *buf, qint64 length) -> qint64 {
        return ::pread(fd, buf, size_t(length), off_t(offset));
    };
    const QByteArray absent("Zq#9xW!k");
    runTool("cat", {data}); // warm the page cache
    struct Case {
        const char *name;
        pf::ByteSearchOptions options;
        QByteArray pattern;
        QStringList grepArgs;
    };
    const std::vector<Case> cases{
        {"text, case compared", {true, false}, absent, {"-c", "-a", "-F", QString::fromLatin1(absent), data}},
        {"text, case ignored", {false, false}, absent, {"-c", "-a", "-i", "-F", QString::fromLatin1(absent), data}},
        {"hex, case compared", {true, false}, *pf::parseHexPattern("5A 71 23 39 78 57 21 6B"),
         {"-c", "-a", "-F", QString::fromLatin1(absent), data}},
    };
    for (const Case &c : cases) {
        std::vector<double> mine, grep;
        for (int r = 0; r < rounds; ++r) {
            auto one = [&] {
                QElapsedTimer t;
                t.start();
                const qint64 at = pf::findForward(read, bytes, c.pattern, 0, c.options);
                mine.push_back(t.nsecsElapsed() / 1e6);
                if (at != pf::kNotFound)
                    std::printf("unexpected: found at %lld\n", static_cast<long long>(at));
            };
            auto tool = [&] { grep.push_back(runTool("grep", c.grepArgs, {"LC_ALL=C"})); };
            if (r % 2) {
                tool();
                one();
            } else {
                one();
                tool();
            }
        }
        const double mbs = searchMB / (median(mine) / 1000), gmbs = searchMB / (median(grep) / 1000);
        std::printf("search %s: ours %.0f MB/s, grep %.0f MB/s, throughput ratio %.2f\n", c.name, mbs, gmbs,
                    mbs / gmbs);
    }
    ::close(fd);
    return 0;
}
