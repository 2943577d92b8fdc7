// Hilitor against references measured in the same run, rounds alternating
// which side goes first, medians of all rounds printed:
//  1. A 50 MiB C++ file opened in the viewer, as the window opens it (the
//     viewer made, its view shown at 1200 × 800): the first screen, text in
//     and coloured and painted, against the plain-text viewer's first screen
//     of the same file (the goal: at most 1.5×). Then, until the whole text
//     is in and coloured, the longest time the main thread did not get to
//     its event loop (a 1 ms timer's longest gap, the opening call counted,
//     in wall time and in the thread's own processor time; the goal: at
//     most 100 ms), with the plain-text viewer's for reference (until its
//     whole text is in), and the memory the process grew by, against the
//     file's size.
//  2. A 410 KiB C file coloured with a user definition of 170,000 keywords
//     (with and without a charset), against the same file coloured with the
//     shipped C definition: the definition read and the whole text coloured.
//  3. A 512 KiB and a 5 MiB C file coloured whole by the engine (the bytes
//     read and decoded, the text scanned and painted) against
//     `source-highlight -s c -f esc` and `pygmentize -l c -f terminal`
//     (their process start counted: the user waits for it too).
//  4. A 5 MiB file of 100,000 unterminated string and comment starts
//     against an ordinary 5 MiB file (no quadratic scan).
//
// PF_BENCH_DIR: where the files go (default: the temporary folder).
// PF_BENCH_ROUNDS: rounds (default 5; 3 for the 50 MiB file).
#include "hilitorcolouring.h"
#include "hilitorviewer.h"
#include "plistreader.h"

#include "codechunk.h"
#include "gapmeter.h"

#include "viewer/ui/ksplaintextviewer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

double runTool(const QString &program, const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::printf("%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e6;
}

// Runs the sides in turn, each round starting with the next one.
void alternate(int rounds, const std::vector<std::function<void()>> &sides)
{
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < sides.size(); ++i)
            sides[(size_t(r) + i) % sides.size()]();
}

double rssMiB()
{
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

QString writeFile(const QString &path, qint64 size, const QByteArray &chunk)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    qint64 written = 0;
    while (written < size) {
        const QByteArray part = chunk.left(int(std::min<qint64>(chunk.size(), size - written)));
        f.write(part);
        written += part.size();
    }
    return path;
}

// The engine alone over a whole file: read, decode, read the definition,
// scan and paint.
double colourOnce(const QString &file, const QString &definition, qsizetype *runs = nullptr)
{
    QElapsedTimer t;
    t.start();
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(f.readAll());
    const QVariantMap def = hilitor::readPlistFile(definition).dictionary;
    auto syntax = std::make_shared<const hilitor::Syntax>(def, &hilitor::KSColoredTextViewer::defaultsValue);
    hilitor::Colourer c(syntax, text);
    c.findConstructs(text.size());
    const std::vector<hilitor::Span> spans = c.paint(0, text.size());
    if (runs)
        *runs = qsizetype(spans.size());
    return t.nsecsElapsed() / 1e6;
}

// Whether the first screen's lines have their colours (or are plain).
bool firstScreenColoured(QPlainTextEdit *t)
{
    int blocks = 0, withFormats = 0;
    for (QTextBlock b = t->document()->firstBlock(); b.isValid() && blocks < 40; b = b.next(), ++blocks)
        withFormats += !b.layout()->formats().isEmpty();
    return blocks >= 40 && withFormats > 10;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QString source = qEnvironmentVariable("PF_SOURCE_DIR", QCoreApplication::applicationDirPath() + "/../..");
    const QString bundle = source + "/plugins/hilitor";
    hilitor::KSColoredTextViewer::setBundlePath(bundle);
    const QString cDefinition = bundle + "/Resources/Syntax Dictionaries/C.plist";
    if (!hilitor::readPlistFile(cDefinition).ok()) {
        std::printf("cannot read %s (set PF_SOURCE_DIR)\n", qPrintable(cDefinition));
        return 1;
    }
    const QString base = qEnvironmentVariable("PF_BENCH_DIR", QDir::tempPath());
    const int rounds = qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") ?: 5;
    QTemporaryDir dir(base + "/pf-bench-hilitor-XXXXXX");
    const QString pygmentize = QFile::exists("/usr/bin/pygmentize") ? "/usr/bin/pygmentize" : "pygmentize";

    // 1. The 50 MiB C++ file in the viewers.
    {
        const qint64 size = qint64(50) * 1024 * 1024;
        const QString file = writeFile(dir.filePath("big.cpp"), size, kChunk);
        std::vector<double> oursFirst, plainFirst, oursStall, plainStall, oursCpu, plainCpu, oursAll, plainAll,
            oursGrowth, plainGrowth;
        // A 1 ms timer: the opening call is counted as a stall of its own.
        pftest::GapMeter meter(1);
        meter.stop();
        auto ours = [&] {
            const double before = rssMiB();
            QElapsedTimer t;
            t.start();
            meter.start();
            const double cpu0 = pftest::GapMeter::threadCpuMs();
            hilitor::KSSourceViewerClass *v = hilitor::KSSourceViewerClass::open(file);
            meter.count(t.nsecsElapsed() / 1e6, pftest::GapMeter::threadCpuMs() - cpu0);
            QWidget *w = v->view();
            w->resize(1200, 800);
            w->show();
            while (!firstScreenColoured(v->textView()))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            (void)w->grab(); // painted once
            oursFirst.push_back(t.nsecsElapsed() / 1e6);
            while (!v->isIdle())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            oursAll.push_back(t.nsecsElapsed() / 1e6);
            const auto [wall, cpu] = meter.stop();
            oursStall.push_back(wall);
            oursCpu.push_back(cpu);
            if (v->textView()->document()->characterCount() - 1 != size)
                std::printf("the viewer holds %d characters, not %lld\n", v->textView()->document()->characterCount() - 1,
                            size);
            oursGrowth.push_back(rssMiB() - before);
            delete v;
        };
        auto plain = [&] {
            const double before = rssMiB();
            QElapsedTimer t;
            t.start();
            meter.start();
            const double cpu0 = pftest::GapMeter::threadCpuMs();
            std::unique_ptr<pf::KSPlainTextViewer> v = pf::KSPlainTextViewer::make(file);
            meter.count(t.nsecsElapsed() / 1e6, pftest::GapMeter::threadCpuMs() - cpu0);
            QWidget *w = v->view();
            w->resize(1200, 800);
            w->show();
            // A big file is read on a worker: the first screen is its text.
            while (v->textView()->document()->isEmpty())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            (void)w->grab();
            plainFirst.push_back(t.nsecsElapsed() / 1e6);
            while (!v->isLoaded())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            plainAll.push_back(t.nsecsElapsed() / 1e6);
            const auto [wall, cpu] = meter.stop();
            plainStall.push_back(wall);
            plainCpu.push_back(cpu);
            plainGrowth.push_back(rssMiB() - before);
        };
        alternate(qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") ?: 3, {ours, plain});
        std::printf("50 MiB C++ file, first screen: Hilitor %.1f ms (coloured), plain-text viewer %.1f ms, ratio %.2f "
                    "(goal <= 1.5)\n",
                    median(oursFirst), median(plainFirst), median(oursFirst) / median(plainFirst));
        std::printf("50 MiB C++ file, longest main-thread stall: Hilitor %.1f ms wall, %.1f ms of its own processor "
                    "time (goal <= 100; all in and coloured after %.0f ms), plain-text viewer %.1f ms wall, %.1f ms "
                    "processor (all in after %.0f ms)\n",
                    median(oursStall), median(oursCpu), median(oursAll), median(plainStall), median(plainCpu),
                    median(plainAll));
        double load[3] = {};
        if (getloadavg(load, 3) > 0)
            std::printf("(load average %.1f on %d cores)\n", load[0], QThread::idealThreadCount());
        std::printf("50 MiB C++ file, memory grown by: Hilitor %.0f MiB (%.1f x the file), plain-text viewer %.0f MiB "
                    "(%.1f x)\n",
                    median(oursGrowth), median(oursGrowth) / 50, median(plainGrowth), median(plainGrowth) / 50);
    }

    // 2. 170,000 keywords.
    {
        const QString file = writeFile(dir.filePath("k410.c"), 410 * 1024, kChunk);
        for (const bool charset : {true, false}) {
            QByteArray plist = "<plist><dict><key>Title</key><string>Many</string><key>Components</key><array><dict>"
                               "<key>Type</key><string>Keywords</string><key>Name</key><string>Keywords</string>"
                               "<key>Color</key><array><real>1</real><real>0</real><real>0</real></array>";
            if (charset)
                plist += "<key>Charset</key><string>abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_</string>";
            plist += "<key>Keywords</key><array>";
            for (int i = 0; i < 170000; ++i) // half words of the set, half not ("k-1a")
                plist += "<string>" + (i % 2 ? "w" + QByteArray::number(i, 36) : "k-" + QByteArray::number(i, 36)) +
                         "</string>";
            plist += "<string>words</string><string>-&gt;</string></array></dict>";
            plist += "<dict><key>Type</key><string>BlockComment</string><key>Name</key><string>Comments</string>"
                     "<key>Start</key><string>/*</string><key>End</key><string>*/</string><key>Color</key><array>"
                     "<real>0</real><real>1</real><real>0</real></array></dict></array></dict></plist>";
            const QString many = dir.filePath(charset ? "Many.plist" : "ManyNoCharset.plist");
            QFile f(many);
            f.open(QIODevice::WriteOnly);
            f.write(plist);
            f.close();
            if (!hilitor::readPlistFile(many).ok()) {
                std::printf("the keyword definition (%lld bytes) does not read\n", qlonglong(plist.size()));
                return 1;
            }
            std::vector<double> manyTimes, shipped;
            qsizetype runs = 0;
            alternate(rounds, {[&] { manyTimes.push_back(colourOnce(file, many, &runs)); },
                               [&] { shipped.push_back(colourOnce(file, cDefinition)); }});
            std::printf("410 KiB C file, 170,000 keywords (%s charset, %lld runs): %.1f ms, shipped C definition "
                        "%.1f ms, ratio %.1f\n",
                        charset ? "with" : "without", qlonglong(runs), median(manyTimes), median(shipped),
                        median(manyTimes) / median(shipped));
        }
    }

    // 3. Against the highlighters.
    for (qint64 size : {qint64(512) * 1024, qint64(5) * 1024 * 1024}) {
        const QString file = writeFile(dir.filePath(QString("f%1.c").arg(size)), size, kChunk);
        std::vector<double> ours, highlight, pygments;
        qsizetype runs = 0;
        alternate(rounds,
                  {[&] { ours.push_back(colourOnce(file, cDefinition, &runs)); },
                   [&] { highlight.push_back(runTool("source-highlight", {"-s", "c", "-f", "esc", "-i", file, "-o", "/dev/null"})); },
                   [&] { pygments.push_back(runTool(pygmentize, {"-l", "c", "-f", "terminal", "-o", "/dev/null", file})); }});
        std::printf("%lld KiB C file (%lld runs): ours %.1f ms, source-highlight %.1f ms (ratio %.2f), "
                    "pygmentize %.1f ms (ratio %.2f)\n",
                    size / 1024, qlonglong(runs), median(ours), median(highlight), median(ours) / median(highlight),
                    median(pygments), median(ours) / median(pygments));
    }

    // 4. Unterminated starts against an ordinary file of the same size.
    const qint64 big = qint64(5) * 1024 * 1024;
    QByteArray line = "int v = 1; \"unterminated string /* start of a comment";
    line = line.leftJustified(int(big / 100000) - 1, ' ') + '\n';
    const QString nasty = writeFile(dir.filePath("starts.c"), big, line);
    const QString plain = dir.filePath(QString("f%1.c").arg(big));
    std::vector<double> nastyTimes, plainTimes;
    alternate(rounds, {[&] { nastyTimes.push_back(colourOnce(nasty, cDefinition)); },
                       [&] { plainTimes.push_back(colourOnce(plain, cDefinition)); }});
    std::printf("5 MiB of 100000 unterminated starts: %.1f ms, ordinary 5 MiB: %.1f ms, ratio %.2f\n",
                median(nastyTimes), median(plainTimes), median(nastyTimes) / median(plainTimes));
    return 0;
}
