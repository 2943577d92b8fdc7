// bench_panelview: a file panel opening a folder of 100,000 entries, and
// refreshing folders of 100,000 and 200,000 entries after 1 % of each
// changed. Every figure is a ratio of times measured in this run, ours and
// the reference alternated, printed as the median of all repetitions.
//
// Open: the panel shows the folder (listing, rows, sorting on its worker,
// the rows taken in and laid out on the main thread) and later leaves it
// for an empty folder; its time ends when a worker has freed the rows. The
// reference is the data layer alone doing the same work: list, build and
// sort the rows, then free them. Goal: at most 1.2 ×, and the main thread
// never stands still for 50 ms or more while it happens.
//
// Refresh: a panel showing the folder is told it changed (a third of the
// changed entries removed, a third added, a third rewritten with another
// size) and diffs a fresh listing against its rows. Goal: the refresh of
// the 200,000-entry folder at most 2.2 × that of the 100,000-entry one.
//
// Fixture names mix ASCII with accented, Greek and CJK ones, as in real
// folders.
#include "panels/filessource.h"
#include "panels/hdelegate.h"
#include "panels/ui/mytableview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int kRepetitions = qEnvironmentVariableIsSet("PF_BENCH_REPS") ? qEnvironmentVariableIntValue("PF_BENCH_REPS") : 7;

const char *const kStems[] = {"item", "Überweisung", "café-crème", "日本語のファイル", "σημείωση", "report"};
const char *const kTypes[] = {"txt", "jpg", "png", "cpp", "pdf", "tar.gz", "mp3", "json"};

QByteArray entryName(int i, int n)
{
    char name[96];
    std::snprintf(name, sizeof name, "%s-%06d.%s", kStems[i % 6], (i * 7919) % n, kTypes[i % 8]);
    return name;
}

// n entries like a real big folder: one in a hundred a folder, the files
// of several types, one in five with a few bytes.
QString makeFolder(const QString &root, int n)
{
    const QString dir = root + QStringLiteral("/n%1").arg(n);
    QDir().mkpath(dir);
    const QByteArray base = QFile::encodeName(dir) + '/';
    for (int i = 0; i < n; ++i) {
        if (i % 100 == 0) {
            ::mkdir((base + "Folder " + entryName(i, n)).constData(), 0755);
            continue;
        }
        const int fd = ::open((base + entryName(i, n)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (i % 5 == 0)
                [[maybe_unused]] ssize_t w = ::write(fd, "0123456789", size_t(i % 10));
            ::close(fd);
        }
    }
    return dir;
}

// Changes 1 % of the folder's n entries: a third of them removed, as many
// new ones made, a third rewritten with another size. round keeps each
// round's names apart.
void changeOnePercent(const QString &dir, int n, int round)
{
    const QByteArray base = QFile::encodeName(dir) + '/';
    const int k = n / 100 / 3;
    for (int j = 0; j < k; ++j) {
        const int i = 1 + (round * 3 * k + 3 * j) % (n - 2);
        const int gone = i % 100 == 0 ? i + 1 : i;
        ::unlink((base + entryName(gone, n)).constData());
        char added[96];
        std::snprintf(added, sizeof added, "neu-ständig-%d-%d.txt", round, j);
        const int fd = ::open((base + added).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
        const int other = gone + 1 == n ? 2 : gone + 1;
        if (other % 100 != 0) {
            const int w = ::open((base + entryName(other, n)).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (w >= 0) {
                [[maybe_unused]] ssize_t r = ::write(w, "changed", 7);
                ::close(w);
            }
        }
    }
    // Names removed in one round are made again in the next one, so the
    // folder keeps its size.
    for (int j = 0; j < k && round > 0; ++j) {
        const int i = 1 + ((round - 1) * 3 * k + 3 * j) % (n - 2);
        const int gone = i % 100 == 0 ? i + 1 : i;
        const int fd = ::open((base + entryName(gone, n)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
        char added[96];
        std::snprintf(added, sizeof added, "neu-ständig-%d-%d.txt", round - 1, j);
        ::unlink((base + added).constData());
    }
}

// The longest gap between ticks of a 1 ms main-thread timer.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    StallMeter()
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        clock.start();
        timer.start();
    }
    void tick()
    {
        const qint64 now = clock.elapsed();
        worst = qMax(worst, now - last);
        last = now;
    }
    // The longest gap so far; the next phase is measured apart.
    double phase()
    {
        tick();
        const double w = double(worst);
        worst = 0;
        return w;
    }
    double stop()
    {
        const double w = phase();
        timer.stop();
        return w;
    }
};

template <typename Signal>
void showAndWait(pf::MyTableView &panel, Signal signal, const std::function<void()> &start)
{
    // The main thread sleeps between events while it waits, as in the
    // application (a loop of processEvents would keep a core busy).
    bool done = false;
    QEventLoop loop;
    auto c = QObject::connect(&panel, signal, &loop, [&] {
        done = true;
        loop.quit();
    });
    start();
    if (!done)
        loop.exec();
    QCoreApplication::processEvents(); // the view lays out the rows
    QObject::disconnect(c);
}

// With PF_BENCH_SLOW_EVENTS set, every main-thread event that takes 15 ms
// or more is printed with its receiver, to find what a stall is made of.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_show)
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const int type = event->type();
        const bool r = QApplication::notify(receiver, event);
        if (t.elapsed() >= 15)
            std::printf("  slow event: %lld ms, type %d, %s\n", t.elapsed(), type, receiver->metaObject()->className());
        return r;
    }

private:
    const bool m_show = qEnvironmentVariableIsSet("PF_BENCH_SLOW_EVENTS");
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/pf-bench-XXXXXX"));
    const QString empty = root.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    const QString big = makeFolder(root.path(), 100000);
    const QString bigger = makeFolder(root.path(), 200000);

    // ---- Open ----------------------------------------------------------------
    pf::MyTableView panel;
    panel.resize(800, 600);
    panel.show();
    showAndWait(panel, &pf::MyTableView::listingFinished, [&] { panel.displayLocation(empty); });
    // One untimed round each warms the caches (MIME types, collator, pages).
    for (int warm = 0; warm < 2; ++warm) {
        pf::filesSource list;
        list.start();
        pf::hDelegate::sharedInstance().collectItemsForPath(QFile::encodeName(big), list);
        showAndWait(panel, &pf::MyTableView::listingFinished, [&] { panel.displayLocation(big); });
        showAndWait(panel, &pf::MyTableView::listingFinished, [&] { panel.displayLocation(empty); });
    }
    std::vector<double> refOpen, ourOpen, openRatio, stalls, showStalls, leaveStalls, showTimes, leftTimes, seenRatio;
    int rows = 0;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        // Alternated, and each pair in the other order from the last.
        const auto reference = [&] {
            QElapsedTimer t;
            t.start();
            {
                pf::filesSource list;
                list.start();
                pf::hDelegate::sharedInstance().collectItemsForPath(QFile::encodeName(big), list);
                pf::FSItem::sortWithFlag(1, &list);
                list.compile(nullptr);
                rows = list.count();
            } // the rows are freed here
            refOpen.push_back(ms(t));
        };
        const auto ours = [&] {
            StallMeter meter;
            QElapsedTimer t;
            t.start();
            showAndWait(panel, &pf::MyTableView::listingFinished, [&] { panel.displayLocation(big); });
            showStalls.push_back(meter.phase());
            showTimes.push_back(ms(t));
            showAndWait(panel, &pf::MyTableView::listingFinished, [&] { panel.displayLocation(empty); });
            leaveStalls.push_back(meter.stop());
            // The rows left behind are freed on a worker: counted here, as
            // the reference frees its rows too (and never beside its listing).
            leftTimes.push_back(ms(t));
            pf::filesSource::waitForReleasedRows();
            ourOpen.push_back(ms(t));
            stalls.push_back(qMax(showStalls.back(), leaveStalls.back()));
        };
        if (rep % 2) {
            ours();
            reference();
        } else {
            reference();
            ours();
        }
        openRatio.push_back(ourOpen.back() / refOpen.back());
        seenRatio.push_back(leftTimes.back() / refOpen.back());
        std::printf("open %d: panel %.0f ms (shown at %.0f, left at %.0f), data layer %.0f ms, ratio %.2f, longest "
                    "stall %.0f ms (showing %.0f, leaving %.0f)\n",
                    rep, ourOpen.back(), showTimes.back(), leftTimes.back(), refOpen.back(), openRatio.back(),
                    stalls.back(), showStalls.back(), leaveStalls.back());
        std::fflush(stdout);
    }

    // ---- Refresh -------------------------------------------------------------
    pf::MyTableView panel100, panel200;
    for (auto *p : {&panel100, &panel200}) {
        p->resize(800, 600);
        p->show();
    }
    showAndWait(panel100, &pf::MyTableView::listingFinished, [&] { panel100.displayLocation(big); });
    showAndWait(panel200, &pf::MyTableView::listingFinished, [&] { panel200.displayLocation(bigger); });
    std::vector<double> refresh100, refresh200, refreshRatio, refreshStalls;
    const auto refresh = [&](pf::MyTableView &p, const QString &dir, int n, int round) {
        changeOnePercent(dir, n, round);
        StallMeter meter;
        QElapsedTimer t;
        t.start();
        showAndWait(p, &pf::MyTableView::refreshApplied, [&] { p.updateLocation(dir); });
        const double took = ms(t);
        refreshStalls.push_back(meter.stop());
        return took;
    };
    const double warm100 = refresh(panel100, big, 100000, 0); // warm-up round
    const double warm200 = refresh(panel200, bigger, 200000, 0);
    std::printf("warm-up refresh: %.1f ms (stall %.0f), %.1f ms (stall %.0f)\n", warm100, refreshStalls[0], warm200, refreshStalls[1]);
    for (int rep = 1; rep <= kRepetitions; ++rep) {
        if (rep % 2) {
            refresh100.push_back(refresh(panel100, big, 100000, rep));
            refresh200.push_back(refresh(panel200, bigger, 200000, rep));
        } else {
            refresh200.push_back(refresh(panel200, bigger, 200000, rep));
            refresh100.push_back(refresh(panel100, big, 100000, rep));
        }
        refreshRatio.push_back(refresh200.back() / refresh100.back());
        std::printf("refresh %d: 200,000 entries %.1f ms, 100,000 entries %.1f ms, ratio %.2f\n", rep,
                    refresh200.back(), refresh100.back(), refreshRatio.back());
        std::fflush(stdout);
    }

    std::printf("\nopen %d rows / data layer's list + build + sort + free: %.2f (median of %d; %.0f ms / %.0f ms; "
                "goal <= 1.20)\n",
                rows, median(openRatio), kRepetitions, median(ourOpen), median(refOpen));
    std::printf("the same up to the folder left, the rows not yet freed: %.2f (median of %d)\n", median(seenRatio),
                kRepetitions);
    std::printf("longest main-thread stall while opening: median %.0f ms, worst %.0f ms (goal < 50)\n",
                median(stalls), *std::max_element(stalls.begin(), stalls.end()));
    std::printf("refresh 200,000 / 100,000 entries, 1 %% changed: %.2f (median of %d; %.1f ms / %.1f ms; goal <= "
                "2.20); longest stall %.0f ms\n",
                median(refreshRatio), kRepetitions, median(refresh200), median(refresh100),
                *std::max_element(refreshStalls.begin(), refreshStalls.end()));
    return 0;
}
