// The terminal window against xterm on a virtual X display, side by side in
// one run, rounds alternating which side goes first, medians printed:
//  1. `cat` of a 100 MiB text file at 120 × 40: time from the go signal to
//     the red line printed after cat's end showing in the window (cat's end
//     and the last frame), and to cat's end alone.
//  2. Ctrl-C (XTest) during that cat: time until the red line the shell
//     prints on SIGINT shows.
//  3. Typing at a bash prompt: XTest key to the echoed glyph on screen, found
//     by polling the window image; the median of 50 keys.
// Both terminals run as separate processes with the same font (DejaVu Sans
// Mono 11) and are watched by this process in the same way; our side is this
// binary in host mode, the real terminal window of the application. Our
// side also reports the longest gap between frames during the cat (the goal:
// a frame at least every seventh 30 ms tick).
//
// The cat also runs through a bare pseudo-terminal (a reader that throws the
// output away, no terminal at all) in every round: what the kernel's
// pseudo-terminal carries on this machine at that moment, the ceiling of any
// terminal's throughput. On a virtual machine it varies a lot from minute to
// minute, so our side is given as a ratio to it as well.
//
// Without DISPLAY the benchmark runs itself again under xvfb-run.
// PF_BENCH_ROUNDS: rounds (default 5). PF_BENCH_CAT_MB: file size (100).
// PF_BENCH_KEYS: keys typed per round (50). PF_BENCH_OURS_ONLY=1: our side
// alone, no reference (for quick looks while working, not for figures).
#include <QSize>

#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/ptysession.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/ui/pseudoterminal.h"
#include "terminal/ui/ptytextview.h"
#include "terminal/ui/zorazcontroller.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace pf;

namespace {

constexpr int kCols = 120, kRows = 40;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// ---- host mode: our terminal window running a script ----

class FrameClock : public QObject {
public:
    std::vector<qint64> frames; // wall-clock ms of each paint of a text view
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *w = qobject_cast<QWidget *>(watched);
            if (w && (qobject_cast<PTYTextView *>(w) || qobject_cast<PTYTextView *>(w->parentWidget())))
                frames.push_back(nowMs());
        }
        return false;
    }
};

int host(const QString &script, const QString &folder)
{
    PreferencePanel::sharedInstance();
    PseudoTerminal::setCloseQuestionForTests([](PseudoTerminal *) { return true; });
    FrameClock clock;
    qApp->installEventFilter(&clock);
    QVariantMap bookmark = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
    bookmark.insert(termkeys::Command, QStringLiteral("/bin/bash ") + script);
    bookmark.insert(termkeys::Name, QStringLiteral("bench"));
    auto r = zOrazController::sharedInstance().launchBookmark(bookmark, nullptr);
    if (!r) {
        std::fprintf(stderr, "host: %s\n", qPrintable(r.error().message));
        return 1;
    }
    PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
    w->resizeWindow(kCols, kRows);
    w->move(0, 0);
    w->show();
    w->activateWindow();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QFileInfo::exists(folder + "/QUIT"))
            return;
        // The longest gap between frames while the output flowed (go to cat's end).
        const qint64 go = QFileInfo(folder + "/GO").lastModified().toMSecsSinceEpoch();
        const qint64 done = QFileInfo(folder + "/DONE").exists()
                                ? QFileInfo(folder + "/DONE").lastModified().toMSecsSinceEpoch()
                                : 0;
        qint64 gap = 0, last = go;
        for (qint64 f : clock.frames)
            if (f >= go && f <= done) {
                gap = std::max(gap, f - last);
                last = f;
            }
        if (done)
            gap = std::max(gap, done - last);
        QFile out(folder + "/GAP");
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray::number(done ? gap : -1));
        out.close();
        for (PseudoTerminal *t : zOrazController::sharedInstance().terminals())
            t->close();
        qApp->quit();
    });
    poll.start(20);
    std::printf("%llu\n", static_cast<unsigned long long>(w->winId()));
    std::fflush(stdout);
    return qApp->exec();
}

// ---- the measuring side ----

struct Side {
    const char *name;
    bool ours;
};

// `cat path` through a fresh pseudo-terminal of kCols × kRows with the output
// settings our sessions give their child (a newline goes out as CR LF), read
// as our session's reader does (poll, then read until nothing is left) and
// thrown away. Answers the milliseconds to the end of the output, or -1.
double bareCat(const QString &path)
{
    termios t;
    std::memset(&t, 0, sizeof t);
    t.c_iflag = ICRNL;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD;
    t.c_lflag = ECHO | ICANON | ISIG;
    t.c_cc[VMIN] = 1;
    winsize ws{};
    ws.ws_row = kRows;
    ws.ws_col = kCols;
    const QByteArray file = QFile::encodeName(path);
    QElapsedTimer clock;
    clock.start();
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &t, &ws);
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execlp("cat", "cat", file.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    static char buf[64 * 1024];
    for (bool ended = false; !ended;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR)
            break;
        while (true) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                break;
            ended = true; // EIO: the child's side has closed
            break;
        }
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    close(master);
    waitpid(pid, nullptr, 0);
    return ms;
}

class Run {
public:
    Run(const QString &self, const QString &folder, bool ours, const QString &script)
        : m_folder(folder)
    {
        if (ours) {
            m_proc.start(self, {"--host", script, folder});
        } else {
            m_proc.start("xterm", {"-geometry", QStringLiteral("%1x%2+0+0").arg(kCols).arg(kRows), "-fa",
                                   "DejaVu Sans Mono", "-fs", "11", "-e", "/bin/bash", script});
        }
        m_proc.waitForStarted();
    }
    ~Run()
    {
        QFile(m_folder + "/QUIT").open(QIODevice::WriteOnly);
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished();
        }
        for (const char *f : {"GO", "DONE", "QUIT", "WID", "GAP", "READY"})
            QFile::remove(m_folder + "/" + f);
    }
    // The window: ours prints its id; xterm's child writes $WINDOWID.
    bool waitWindow(bool ours)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            if (ours) {
                if (m_proc.canReadLine() || m_proc.waitForReadyRead(50)) {
                    m_wid = m_proc.readLine().trimmed().toULongLong();
                    break;
                }
            } else {
                QFile f(m_folder + "/WID");
                if (f.open(QIODevice::ReadOnly) && f.size() > 0) {
                    m_wid = f.readAll().trimmed().toULongLong();
                    break;
                }
                QThread::msleep(20);
            }
        }
        // Ready: the script is waiting for the go signal.
        while (t.elapsed() < 20000 && !QFileInfo::exists(m_folder + "/READY"))
            QThread::msleep(10);
        return m_wid != 0;
    }
    QImage grab() const
    {
        return QGuiApplication::primaryScreen()->grabWindow(WId(m_wid)).toImage();
    }
    // A red row across most of the window's width.
    bool redLine() const
    {
        const QImage img = grab().convertToFormat(QImage::Format_RGB32);
        for (int y = img.height() - 1; y >= 0; --y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            int red = 0;
            for (int x = 0; x < img.width(); ++x)
                if (qRed(row[x]) > 140 && qGreen(row[x]) < 80 && qBlue(row[x]) < 80)
                    ++red;
            if (red > img.width() * 6 / 10)
                return true;
        }
        return false;
    }
    // Polled every 10 ms: the grabs go through the same X server the
    // terminal draws on, so they are kept sparse.
    double waitRedLine(const QElapsedTimer &since, int limitMs = 600000) const
    {
        while (!redLine()) {
            if (since.elapsed() > limitMs)
                return -1;
            QThread::msleep(10);
        }
        return since.nsecsElapsed() / 1e6;
    }
    void go() { QFile(m_folder + "/GO").open(QIODevice::WriteOnly); }
    qint64 doneAt() const
    {
        QFile f(m_folder + "/DONE");
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
    qint64 gap()
    {
        m_proc.waitForFinished(10000);
        QFile f(m_folder + "/GAP");
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : -1;
    }
    void pointAt() const
    {
        QProcess::execute("xdotool", {"mousemove", "200", "200"});
        QProcess::execute("xdotool", {"windowfocus", QString::number(m_wid)});
    }
    unsigned long long wid() const { return m_wid; }

private:
    QString m_folder;
    QProcess m_proc;
    unsigned long long m_wid = 0;
};

void writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(body);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--host") {
        QApplication app(argc, argv);
        return host(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // A display of our own, the same for both sides.
        std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                                 const_cast<char *>("-screen 0 1600x1200x24")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const int rounds = qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") ?: 5;
    const int catMB = qEnvironmentVariableIntValue("PF_BENCH_CAT_MB") ?: 100;
    const int keys = qEnvironmentVariableIntValue("PF_BENCH_KEYS") ?: 50;
    const bool oursOnly = qEnvironmentVariableIntValue("PF_BENCH_OURS_ONLY") != 0;
    QTemporaryDir dir(QDir::tempPath() + "/pf-bench-termwin-XXXXXX");
    const QString folder = dir.path();
    // A private home for our side's settings.
    qputenv("HOME", QFile::encodeName(folder + "/home"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder + "/home/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder + "/home/.local/share"));
    QDir().mkpath(folder + "/home");

    // The text: printable lines of 20 to 119 characters.
    const QString text = folder + "/text.txt";
    {
        QFile f(text);
        f.open(QIODevice::WriteOnly);
        std::mt19937 rng(7);
        QByteArray block;
        const qint64 total = qint64(catMB) << 20;
        qint64 written = 0;
        while (written < total) {
            block.clear();
            while (block.size() < (1 << 20)) {
                const int len = 20 + int(rng() % 100);
                for (int i = 0; i < len; ++i)
                    block += (i % 7 == 6) ? ' ' : char('!' + rng() % 94);
                block += '\n';
            }
            f.write(block);
            written += block.size();
        }
    }
    {
        // The page cache warm for both sides.
        QFile f(text);
        f.open(QIODevice::ReadOnly);
        while (!f.read(1 << 20).isEmpty()) {
        }
    }

    const QByteArray wid = "[ -n \"$WINDOWID\" ] && echo $WINDOWID > " + QFile::encodeName(folder) + "/WID\n";
    const QByteArray waitGo = "touch " + QFile::encodeName(folder) + "/READY\nwhile [ ! -e " + QFile::encodeName(folder)
                              + "/GO ]; do sleep 0.01; done\n";
    const QByteArray red = "printf '\\033[41m%120s\\033[0m\\n' ' '\n";
    const QByteArray hold = "while [ ! -e " + QFile::encodeName(folder) + "/QUIT ]; do sleep 0.05; done\n";
    const QString catScript = folder + "/cat.sh", intScript = folder + "/int.sh", typeScript = folder + "/type.sh";
    writeScript(catScript, wid + waitGo + "cat " + QFile::encodeName(text) + "\ndate +%s%3N > "
                               + QFile::encodeName(folder) + "/DONE\n" + red + hold);
    writeScript(intScript, wid + waitGo + "trap '" + red.trimmed().replace('\'', "'\\''") + "; " + hold.trimmed()
                               + "; exit' INT\ncat " + QFile::encodeName(text) + "\n" + hold);
    writeScript(typeScript, wid + "touch " + QFile::encodeName(folder)
                                + "/READY\nexec env -i TERM=$TERM HOME=$HOME PS1='$ ' /bin/bash --norc --noprofile -i\n");

    const Side sides[2] = {{"ours", true}, {"xterm", false}};
    std::vector<double> catEnd[2], catFrame[2], interrupt[2], typing[2];
    std::vector<double> gaps, bare;
    for (int r = 0; r < rounds; ++r) {
        // The bare pseudo-terminal's turn moves through the round too.
        const int bareAt = r % 3;
        for (int k = 0; k < 3; ++k) {
            if (k == bareAt) {
                bare.push_back(bareCat(text));
                continue;
            }
            const Side &side = sides[(k - (k > bareAt) + r) % 2];
            if (oursOnly && !side.ours)
                continue;
            const int s = side.ours ? 0 : 1;
            {
                // 1. cat to its end and the last frame.
                Run run(self, folder, side.ours, catScript);
                if (!run.waitWindow(side.ours)) {
                    std::printf("%s: no window\n", side.name);
                    return 1;
                }
                QThread::msleep(300);
                QElapsedTimer t;
                const qint64 wall = nowMs();
                t.start();
                run.go();
                const double frame = run.waitRedLine(t);
                catFrame[s].push_back(frame);
                catEnd[s].push_back(double(run.doneAt() - wall));
                QFile(folder + "/QUIT").open(QIODevice::WriteOnly);
                if (side.ours)
                    gaps.push_back(double(run.gap()));
            }
            {
                // 2. Ctrl-C during the cat.
                Run run(self, folder, side.ours, intScript);
                run.waitWindow(side.ours);
                run.pointAt();
                QThread::msleep(300);
                run.go();
                QThread::msleep(400);
                QElapsedTimer t;
                t.start();
                QProcess::execute("xdotool", {"key", "ctrl+c"});
                interrupt[s].push_back(run.waitRedLine(t, 120000));
            }
            {
                // 3. Typing at a bash prompt.
                Run run(self, folder, side.ours, typeScript);
                run.waitWindow(side.ours);
                run.pointAt();
                QThread::msleep(800); // the prompt is up
                std::vector<double> one;
                for (int i = 0; i < keys; ++i) {
                    const QImage before = run.grab();
                    QElapsedTimer t;
                    t.start();
                    QProcess::execute("xdotool", {"key", i % 2 ? "x" : "y"});
                    while (run.grab() == before && t.elapsed() < 5000)
                        QThread::msleep(1);
                    one.push_back(t.nsecsElapsed() / 1e6);
                    QThread::msleep(60);
                }
                typing[s].push_back(median(one));
                QProcess::execute("xdotool", {"key", "ctrl+u"});
            }
        }
    }
    std::printf("cat %d MiB at %dx%d, last frame: ours %.0f ms, xterm %.0f ms, ratio %.2f\n", catMB, kCols, kRows,
                median(catFrame[0]), median(catFrame[1]), median(catFrame[0]) / median(catFrame[1]));
    std::printf("cat %d MiB, cat's end: ours %.0f ms, xterm %.0f ms, ratio %.2f\n", catMB, median(catEnd[0]),
                median(catEnd[1]), median(catEnd[0]) / median(catEnd[1]));
    {
        const double mb = double(qint64(catMB) << 20) / 1e6;
        std::printf("cat %d MiB through a bare pseudo-terminal (no terminal): %.0f ms (%.1f MB/s); ours to the last "
                    "frame %.1f MB/s, %.2f of the bare pseudo-terminal's time\n",
                    catMB, median(bare), mb / (median(bare) / 1e3), mb / (median(catFrame[0]) / 1e3),
                    median(catFrame[0]) / median(bare));
        std::printf("each round (ms), ours last frame / bare:");
        for (size_t i = 0; i < catFrame[0].size() && i < bare.size(); ++i)
            std::printf(" %.0f/%.0f", catFrame[0][i], bare[i]);
        std::printf("\n");
    }
    std::printf("longest gap between our frames during the cat: median %.0f ms, worst %.0f ms (7 ticks = 210 ms)\n",
                median(gaps), gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end()));
    std::printf("Ctrl-C to the shell's line: ours %.0f ms, xterm %.0f ms, ratio %.2f\n", median(interrupt[0]),
                median(interrupt[1]), median(interrupt[0]) / median(interrupt[1]));
    std::printf("key to echoed glyph (median of %d keys, median of rounds): ours %.1f ms, xterm %.1f ms, "
                "difference %.1f ms\n",
                keys, median(typing[0]), median(typing[1]), median(typing[0]) - median(typing[1]));
    return 0;
}
