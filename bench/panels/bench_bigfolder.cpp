// A panel on a folder of a million entries, as a user meets it: the longest
// time the window's event loop stands still while the folder is listed and
// while it is left for a small one, and the resident memory after each
// visit once its rows are let go of. Each visit also comes back to the
// folder with the cursor asked for on one of its rows (as ".." from a
// folder inside it does), timed and measured the same way. The reference is a bare readdir +
// fstatat loop over the same folder, measured in the same run, for the
// listing time's ratio.
//
// PF_BENCH_DIR: where the folder goes (default: the temporary folder).
// PF_BENCH_ENTRIES: its size (default 1000000). PF_BENCH_VISITS: visits (3).
// PF_BENCH_TREE: a folder that keeps the big folder between runs (made
// when missing, never removed). PF_BENCH_MAPS: list the mappings that hold
// most of the resident memory after each visit. PF_BENCH_TRACE: print every main-thread
// event that ran longer than that many ms, with its receiver.
#include "panels/filessource.h"
#include "panels/ui/mytableview.h"

#include "eventtrace.h"
#include "gapmeter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using pftest::GapMeter;

long residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * ::sysconf(_SC_PAGESIZE) / (1 << 20) : -1;
}

// The mappings with more than 3 MB resident (where what stays after leaving lives).
void printResidentMappings()
{
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray mapping;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.isEmpty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.contains('-'))
            mapping = line.simplified();
        else if (line.startsWith("Rss:")) {
            const long kb = line.mid(4).trimmed().split(' ').value(0).toLong();
            if (kb > 3 * 1024)
                std::printf("  %ld MB resident: %s\n", kb / 1024, mapping.constData());
        }
    }
}

void makeFolder(const QString &path, int n)
{
    QDir().mkpath(path);
    const QByteArray base = QFile::encodeName(path) + '/';
    for (int i = 0; i < n; ++i) {
        const QByteArray name = base + "entry-" + QByteArray::number(i) + (i % 10 ? ".txt" : ".jpg");
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

qint64 bareListingMs(const QString &path)
{
    QElapsedTimer t;
    t.start();
    DIR *d = ::opendir(QFile::encodeName(path).constData());
    std::vector<std::pair<std::string, struct stat>> out;
    while (struct dirent *e = ::readdir(d)) {
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            out.emplace_back(e->d_name, st);
    }
    ::closedir(d);
    return t.elapsed();
}

// The bare loop in a child process: neither the main thread's heap (where
// the view's records grow) nor the resident memory measured here keeps
// anything of it.
qint64 bareListingInChild(const QString &path)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const qint64 ms = bareListingMs(path);
        (void)!::write(fds[1], &ms, sizeof ms);
        ::_exit(0);
    }
    ::close(fds[1]);
    qint64 ms = -1;
    if (child > 0) {
        (void)!::read(fds[0], &ms, sizeof ms);
        ::waitpid(child, nullptr, 0);
    }
    ::close(fds[0]);
    return ms;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the panel says its listing ended.
bool showAndWait(pf::MyTableView &p, const QString &path, qint64 *ms, const QString &chooseThis = {})
{
    QEventLoop loop;
    bool done = false;
    const auto c = QObject::connect(&p, &pf::MyTableView::listingFinished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    p.displayLocation(path, chooseThis);
    if (!done)
        loop.exec();
    QObject::disconnect(c);
    *ms = t.elapsed();
    return done;
}

// Keeps the event loop running while the rows let go of are freed.
void settle()
{
    std::atomic<bool> freed{false};
    std::thread waiter([&] {
        pf::filesSource::waitForReleasedRows();
        freed = true;
    });
    while (!freed)
        spin(20);
    waiter.join();
    spin(200);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pfbench::TracingApp app(argc, argv);
    const int n = qEnvironmentVariableIsSet("PF_BENCH_ENTRIES") ? qEnvironmentVariableIntValue("PF_BENCH_ENTRIES") : 1000000;
    const int visits = qEnvironmentVariableIsSet("PF_BENCH_VISITS") ? qEnvironmentVariableIntValue("PF_BENCH_VISITS") : 3;
    QTemporaryDir root(qEnvironmentVariable("PF_BENCH_DIR", QDir::tempPath()) + QStringLiteral("/pfbig-XXXXXX"));
    const QString kept = qEnvironmentVariable("PF_BENCH_TREE");
    const QString top = kept.isEmpty() ? root.path() : kept;
    const QString big = top + QStringLiteral("/big-%1").arg(n), small = top + QStringLiteral("/small");
    if (!QFile::exists(big + QStringLiteral(".complete"))) {
        std::printf("making %d entries...\n", n);
        std::fflush(stdout);
        QDir(big).removeRecursively();
        makeFolder(big, n);
        makeFolder(small, 10);
        if (!kept.isEmpty())
            QFile(big + QStringLiteral(".complete")).open(QIODevice::WriteOnly);
    }
    auto load = [] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
    };
    std::printf("load average at start: %s\n", load().constData());

    pf::MyTableView p;
    p.resize(900, 700);
    p.show();
    qint64 ms = 0;
    showAndWait(p, small, &ms);
    settle();
    std::printf("resident before: %ld MB\n", residentMb());
    std::vector<qint64> listTimes, refTimes;
    std::vector<double> listStalls, leaveStalls, listCpu, leaveCpu, backStalls, backCpu;
    // A row of the second slice or later, by name order.
    const QString chosen = big + QStringLiteral("/entry-500001.txt");
    for (int v = 0; v < visits; ++v) {
        refTimes.push_back(bareListingInChild(big));
        {
            GapMeter meter;
            if (!showAndWait(p, big, &ms) || p.rowCount() < n) {
                std::printf("listing failed (%d rows)\n", p.rowCount());
                return 1;
            }
            spin(300); // what follows the last rows (icons, sizes)
            listStalls.push_back(meter.worstMs());
            listCpu.push_back(meter.worstCpuMs());
            listTimes.push_back(ms);
        }
        const long shown = residentMb();
        {
            GapMeter meter;
            showAndWait(p, small, &ms);
            settle();
            leaveStalls.push_back(meter.worstMs());
            leaveCpu.push_back(meter.worstCpuMs());
        }
        const long left = residentMb();
        {
            GapMeter meter;
            if (!showAndWait(p, big, &ms, chosen)) {
                std::printf("coming back failed\n");
                return 1;
            }
            spin(300);
            backStalls.push_back(meter.worstMs());
            backCpu.push_back(meter.worstCpuMs());
        }
        const pf::FSItemPtr cursor = p.itemAtRow(p.selectedRow());
        if (!cursor || cursor->rawPath() != QFile::encodeName(chosen)) {
            std::printf("coming back: the cursor is not on the row left\n");
            return 1;
        }
        showAndWait(p, small, &ms);
        settle();
        if (qEnvironmentVariableIsSet("PF_BENCH_MAPS"))
            printResidentMappings();
        std::printf("visit %d: listed in %lld ms (bare loop %lld ms), worst stall listing %.0f ms (main thread busy "
                    "%.0f ms), leaving %.0f ms (busy %.0f ms), coming back to a row %.0f ms (busy %.0f ms); resident "
                    "%ld MB shown, %ld MB after leaving, %ld MB after leaving again\n",
                    v + 1, (long long)listTimes.back(), (long long)refTimes.back(), listStalls.back(), listCpu.back(),
                    leaveStalls.back(), leaveCpu.back(), backStalls.back(), backCpu.back(), shown, left, residentMb());
        std::fflush(stdout);
    }
    auto median = [](auto v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("\nmedians of %d visits: listing/bare loop %.2f; worst stall listing %.0f ms, leaving %.0f ms, "
                "coming back to a row %.0f ms (goal < 100); longest main-thread work between ticks listing %.0f ms, "
                "leaving %.0f ms, coming back %.0f ms; resident after the last visit %ld MB\n",
                visits, double(median(listTimes)) / double(std::max<qint64>(1, median(refTimes))),
                median(listStalls), median(leaveStalls), median(backStalls), median(listCpu), median(leaveCpu),
                median(backCpu), residentMb());
    std::printf("load average at end: %s\n", load().constData());
    QCoreApplication::processEvents();
    return 0;
}
