/*
 * Launches real programs on a pseudo-terminal through PTYTask and checks what comes out, what goes
 * in and how the child ends. Output reaches the delegate's readTask while the event loop turns,
 * and brokenPipe marks the end of it; the exit status is a separate matter, fetched by calling
 * wait() until reaped() is true. A test therefore sets the delegate, launches, lets the loop run
 * until the output or end it needs has come, and then stops the task. Two tests put a terminal and
 * a screen behind the delegate, so that replies travel back to the child. The programs, /proc and
 * /dev/pts of a Linux system are required.
 */
#include "pftest.h"

#include "terminal/ptytask.h"
#include "terminal/vt/vt100feed.h"
#include "terminal/vt/vt100screen.h"
#include "terminal/vt/vt100terminal.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <thread>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pf;

namespace {

// Ends are counted rather than flagged, so that a second report of the same end shows up as 2.
struct Collector : PTYTaskDelegate {
    QByteArray out;
    int ends = 0;
    void readTask(const QByteArray &d) override { out += d; }
    void brokenPipe() override { ++ends; }
};

// Runs a program to its end and answers its output.
QByteArray run(const QString &program, const QStringList &args, const QMap<QString, QString> &env = {},
               int *status = nullptr, int width = 80, int height = 24)
{
    PTYTask task;
    Collector c;
    task.setDelegate(&c);
    auto r = task.launchWithPath(program, args, env, width, height);
    if (!r.ok())
        return "launch failed: " + r.error().message.toUtf8();
    // The loop has to turn for output to arrive. Each turn blocks for 50 ms at most, so the
    // deadline is looked at even when the child is silent; after 15 seconds the function goes on
    // with what it has.
    QDeadlineTimer deadline(15000);
    while (c.ends == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The end of the output may come before the child can be reaped. The comma runs wait() first
    // and then asks reaped(), up to 400 times with 5 ms between, about 2 seconds.
    for (int i = 0; i < 400 && (task.wait(), !task.reaped()); ++i)
        QThread::msleep(5);
    if (status)
        *status = task.status();
    // Locals are destroyed in reverse order, the collector before the task. Stopping here ends the
    // task while its delegate still exists.
    task.stop();
    return c.out;
}

// The count includes "." and "..", and for /proc/self/fd the descriptor opendir itself uses, so
// only a comparison of two counts has a meaning. A folder that cannot be opened gives 0.
int countEntries(const char *dir)
{
    int n = 0;
    if (DIR *d = opendir(dir)) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

} // namespace

class TestPtyTask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void terminalSettings_data()
    {
        QTest::addColumn<QString>("expected");
        // These are searched for as plain pieces of the stty output. The 24 rows and 80 columns
        // are the defaults of run().
        for (const char *s : {"speed 38400 baud", "rows 24", "columns 80", "intr = ^C", "quit = ^\\", "erase = ^?",
                              "kill = ^U", "eof = ^D", "eol = <undef>", "eol2 = <undef>", "start = ^Q", "stop = ^S",
                              "susp = ^Z", "rprnt = ^R", "werase = ^W", "lnext = <undef>", "discard = <undef>",
                              "min = 1", "time = 0"})
            QTest::newRow(s) << QString::fromLatin1(s);
        // The prefix asks for a whole-word match. As a plain piece of text "echo" would also be
        // found inside "-echo" or "echoe", and the row could pass with the flag off.
        for (const char *flag : {"-parenb", "cs8", "hupcl", "cread", "brkint", "icrnl", "ixon", "ixany", "imaxbel",
                                 "-inlcr", "-igncr", "-ixoff", "-iutf8", "-istrip", "opost", "onlcr", "-ocrnl", "isig",
                                 "icanon", "iexten", "echo", "echoe", "-echok", "-echonl", "echoctl", "echoke", "-tostop"})
            QTest::newRow(flag) << QStringLiteral("flag:") + QString::fromLatin1(flag);
    }
    void terminalSettings()
    {
        QFETCH(QString, expected);
        // Being static, the output is fetched by the first row and shared by the later ones, so
        // stty runs once for the table.
        static const QString out = QString::fromUtf8(run(QStringLiteral("stty"), {QStringLiteral("-a")}));
        if (expected.startsWith(QLatin1String("flag:"))) {
            // stty separates its entries with blanks, line ends and semicolons, so all of these
            // split words; mid(5) then takes off "flag:".
            const QStringList words = out.split(QRegularExpression(QStringLiteral("[\\s;]+")), Qt::SkipEmptyParts);
            QVERIFY2(words.contains(expected.mid(5)), qPrintable(out));
        } else {
            QVERIFY2(out.contains(expected), qPrintable(out));
        }
    }

    void environment_data()
    {
        QTest::addColumn<QStringList>("env"); // key=value; a key alone is a missing value
        QTest::addColumn<QString>("expected");
        QTest::newRow("default PATH") << QStringList() << "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
        QTest::newRow("own PATH") << QStringList{"PATH=/usr/bin:/bin:/opt"} << "PATH=/usr/bin:/bin:/opt";
        QTest::newRow("TERM") << QStringList{"TERM=vt100"} << "TERM=vt100";
        QTest::newRow("inherited") << QStringList() << "PF_PTY_INHERITED=yes";
        QTest::newRow("replaces inherited") << QStringList{"PF_PTY_INHERITED=no"} << "PF_PTY_INHERITED=no";
        // A missing value leaves the inherited one in place, neither emptying nor removing it.
        QTest::newRow("missing value not set") << QStringList{"PF_PTY_INHERITED"} << "PF_PTY_INHERITED=yes";
        QTest::newRow("key with = refused") << QStringList{"A=B=c"} << "!B=c";
    }
    void environment()
    {
        QFETCH(QStringList, env);
        QFETCH(QString, expected);
        // Set in this process before the launch, since the child can only inherit what is there
        // when it starts.
        qputenv("PF_PTY_INHERITED", "yes");
        QMap<QString, QString> map;
        for (const QString &e : env) {
            // Splitting at the last = lets a row put one inside a key: "A=B=c" gives the key "A=B"
            // and the value "c". Without any = the value is a null QString, which is how a row
            // says it is missing.
            const int eq = int(e.lastIndexOf(u'='));
            if (eq < 0)
                map.insert(e, QString());
            else
                map.insert(e.left(eq), e.mid(eq + 1));
        }
        // The terminal turns each line feed of the child into CR LF, so the split needs both; a
        // lone \n would leave a CR on each line and no comparison would match.
        const QStringList lines = QString::fromUtf8(run(QStringLiteral("/usr/bin/env"), {}, map)).split(QStringLiteral("\r\n"));
        // A leading ! reverses the check: the rest must not appear as a line of its own.
        if (expected.startsWith(u'!'))
            QVERIFY(!lines.contains(expected.mid(1)));
        else
            QVERIFY2(lines.contains(expected), qPrintable(lines.join(u'|')));
    }

    void workingFolder()
    {
        // The PWD entry chooses the folder the child starts in, with ~ standing for the home
        // folder. Without the entry it starts in the folder of this process, as the last check
        // shows.
        QCOMPARE(run(QStringLiteral("/bin/pwd"), {}, {{QStringLiteral("PWD"), QStringLiteral("~")}}).trimmed(),
                 QFile::encodeName(QDir::homePath()));
        QCOMPARE(run(QStringLiteral("/bin/pwd"), {}, {{QStringLiteral("PWD"), QStringLiteral("/tmp")}}).trimmed(), QByteArray("/tmp"));
        QCOMPARE(run(QStringLiteral("/bin/pwd"), {}).trimmed(), QFile::encodeName(QDir::currentPath()));
    }

    void programPath()
    {
        // A name is searched in the child's PATH; the standardized path is argv[0].
        QCOMPARE(run(QStringLiteral("printf"), {QStringLiteral("found")}), QByteArray("found"));
        // The length is needed because the arguments are divided by NULs: 8 + 1 for /bin/cat and
        // 18 + 1 for the other path make 28.
        QCOMPARE(run(QStringLiteral("/bin/../bin/cat"), {QStringLiteral("/proc/self/cmdline")}),
                 QByteArray("/bin/cat\0/proc/self/cmdline\0", 28));
        int status = 0;
        // The launch itself succeeds; the program is looked up in the child, with the child's
        // PATH. The failure therefore arrives as terminal output and an exit status of 255, not as
        // an error of launchWithPath.
        const QByteArray out = run(QStringLiteral("printf"), {QStringLiteral("x")},
                                   {{QStringLiteral("PATH"), QStringLiteral("/nonexistent")}}, &status);
        QCOMPARE(out, QByteArray("## exec failed ##\r\nprintf No such file or directory\r\n"));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 255);
    }

    void execFailure_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << "/nonexistent/prog" << "/nonexistent/prog No such file or directory";
        QTest::newRow("not executable") << "%1/plain" << "%1/plain Permission denied";
        // The message shows the path without its closing slash, because the path is standardized
        // before it is used.
        QTest::newRow("folder") << "%1/" << "%1 Permission denied";
    }
    void execFailure()
    {
        QFETCH(QString, program);
        QFETCH(QString, text);
        QTemporaryDir dir;
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        // The file is created without execute permission, which is what makes the exec fail with
        // "Permission denied".
        plain.write("not a program\n");
        plain.close();
        // %1 stands for the temporary folder, unknown when the rows are built. The "missing" row
        // has no %1; QString::arg then returns the text unchanged and prints a warning.
        program = program.arg(dir.path());
        text = text.arg(dir.path());
        PTYTask task;
        Collector c;
        task.setDelegate(&c);
        QVERIFY(task.launchWithPath(program, {}, {}, 80, 24).ok());
        QTRY_COMPARE_WITH_TIMEOUT(c.ends, 1, 10000);
        QCOMPARE(QString::fromUtf8(c.out), QStringLiteral("## exec failed ##\r\n") + text + QStringLiteral("\r\n"));
        QTRY_VERIFY((task.wait(), task.reaped()));
        // exist() is still true here although the child has been reaped; in signals(), after a
        // kill, it is false. Code that uses it cannot take it to mean that a process is running.
        QVERIFY(task.exist());
        QCOMPARE(WEXITSTATUS(task.status()), 255);
        task.stop();
        QCOMPARE(task.fildes(), -1);
    }

    void endOfChild()
    {
        PTYTask task;
        Collector c;
        task.setDelegate(&c);
        QCOMPARE(task.description(), QStringLiteral("PTYTask(pid -1, fildes -1)"));
        task.setWidth(100, 30); // before a launch: nothing
        // The shell prints and then exits with 3, so the output, its end and the status can each
        // be told apart below.
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo hi; exit 3")}, {}, 80, 24).ok());
        QVERIFY(task.pid() > 0);
        QVERIFY(task.tty().startsWith(QLatin1String("/dev/pts/")));
        QCOMPARE(task.path(), QStringLiteral("/bin/sh"));
        QTRY_COMPARE(c.ends, 1);
        QCOMPARE(c.out, QByteArray("hi\r\n"));
        QVERIFY(task.firstOutput());
        QVERIFY(!task.hasOutput());
        QTRY_VERIFY((task.wait(), task.reaped()));
        QCOMPARE(WEXITSTATUS(task.status()), 3);
        task.stop();
        // Leaves the loop running for a while after stop(), so that a late second report would
        // have time to arrive and be counted.
        QTest::qWait(50);
        QCOMPARE(c.ends, 1); // reported once
    }

    // A delegate slower than the child: the main thread still comes back
    // to its event loop every few milliseconds, so a timer keeps its beat
    // (a due frame, a key go first), and all the output comes, in order,
    // before the end.
    void slowDelegateLeavesTheLoopFree()
    {
        struct Slow : Collector {
            // Holds the output size at the moment the end was reported, -1 until then. If the end
            // overtook any data, it would be smaller than the full size.
            qsizetype endedAfter = -1;
            void readTask(const QByteArray &d) override
            {
                Collector::readTask(d);
                // Half a microsecond per byte: a piece of 4096 bytes holds the main thread for
                // about 2 ms.
                QThread::usleep(qulonglong(d.size()) / 2); // parsing at 2 MB/s
            }
            void brokenPipe() override
            {
                endedAfter = out.size();
                Collector::brokenPipe();
            }
        } c;
        PTYTask task;
        task.setDelegate(&c);
        // The loop is free when every turn of it hands the delegate only
        // what fits the delivery budget: with a delegate this slow, one
        // slice or two, whatever the machine's load. Counted in bytes
        // between two beats of a timer, not in milliseconds, which a busy
        // machine stretches.
        qsizetype lastSize = -1, most = 0;
        int beats = 0;
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(5);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qsizetype now = c.out.size();
            // The first beat only records a starting size, as there is nothing to subtract from
            // yet. Beats after the end are left out, since they would count quiet time.
            if (lastSize >= 0 && c.ends == 0) {
                most = std::max(most, now - lastSize);
                ++beats;
            }
            lastSize = now;
        });
        // The numbers take 1,688,895 digits and 600,000 bytes of CR LF, about 2.3 MB. At the
        // delegate's speed that is more than a second of work, long enough for a 5 ms timer to
        // beat many times.
        QVERIFY(task.launchWithPath(QStringLiteral("/usr/bin/seq"), {QStringLiteral("300000")}, {}, 80, 24).ok());
        beat.start();
        QTRY_COMPARE_WITH_TIMEOUT(c.ends, 1, 60000);
        QByteArray expected;
        for (int i = 1; i <= 300000; ++i)
            expected += QByteArray::number(i) + "\r\n";
        QCOMPARE(c.out.size(), expected.size());
        // The sizes are compared first, then the bytes with a plain ==, so a failure does not
        // print megabytes.
        QVERIFY(c.out == expected);
        QCOMPARE(c.endedAfter, expected.size());
        // Guards the next check: with hardly any beats, the largest step between two of them would
        // prove nothing.
        QVERIFY(beats > 10);
        QVERIFY2(most <= 4 * PTYTask::kSliceSize,
                 qPrintable(QStringLiteral("%1 bytes were handed over between two turns of the loop").arg(most)));
        task.stop();
    }

    void signals()
    {
        PTYTask task;
        Collector c;
        task.setDelegate(&c);
        // sleep writes nothing, so firstOutput() has to be false however late it is asked, and the
        // 30 seconds make sure that the signal is what ends the child.
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, {}, 80, 24).ok());
        QVERIFY(!task.firstOutput());
        task.sendSignal(SIGTERM);
        QTRY_COMPARE(c.ends, 1);
        QTRY_VERIFY((task.wait(), task.reaped()));
        QVERIFY(WIFSIGNALED(task.status()));
        QCOMPARE(WTERMSIG(task.status()), SIGTERM);
        QVERIFY(!task.exist());
        task.sendSignal(SIGTERM); // reaped: nothing is sent
        task.stop();
    }

    void outputWithoutDelegate()
    {
        PTYTask task;
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/echo"), {QStringLiteral("kept")}, {}, 80, 24).ok());
        // Any of the three will do, because the output may be read here, still be waiting, or have
        // passed through already, depending on timing.
        QTRY_VERIFY(task.readData().size() > 0 || task.hasOutput() || task.firstOutput());
        QTest::qWait(100);
        task.stop();
    }

    void windowSize()
    {
        PTYTask task;
        Collector c;
        task.setDelegate(&c);
        // The read holds the child between its two size reports. stty prints rows before columns,
        // so a width of 81 and a height of 23 appear as "23 81".
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"), QStringLiteral("stty size; read x; stty size")}, {}, 81, 23).ok());
        QTRY_VERIFY(c.out.contains("23 81"));
        // The size must change before the newline is written: the newline releases the read, and
        // the second stty runs right after.
        task.setWidth(132, 40);
        task.writeTask("\n");
        QTRY_VERIFY(c.out.contains("40 132"));
        task.stop();
    }

    // Input the child does not take at once is queued, never dropped.
    void largeWriteIsQueued()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("in"));
        PTYTask task;
        Collector c;
        task.setDelegate(&c);
        // With sh -c the argument after the script becomes $0, here the output file. "ready" is
        // printed after stty, so the test writes only once the terminal is raw; before that, line
        // editing would limit and alter the input.
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"), QStringLiteral("stty raw -echo; echo ready; sleep 1; head -c 300000 > \"$0\"; echo done"), file},
                                    {}, 80, 24).ok());
        QTRY_VERIFY(c.out.contains("ready"));
        QByteArray data(300000, Qt::Uninitialized);
        // 7 and 26 share no factor, so the pattern runs through all 26 letters (A, H, O, V, C and
        // so on) before it repeats. Pieces lost or out of order then show in the hash.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char('A' + (i * 7) % 26);
        // The child reads nothing for a second: what the terminal cannot
        // take now waits in our queue, and the caller never blocks.
        task.writeTask(data.left(100000));
        // The second part is written while the first still waits, so it must join the queue behind
        // it for the order to hold.
        task.writeTask(data.mid(100000));
        QVERIFY(task.pendingWriteBytes() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(c.out.contains("done"), 15000);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1), QCryptographicHash::hash(data, QCryptographicHash::Sha1));
        QCOMPARE(task.pendingWriteBytes(), std::size_t(0));
        task.stop();
        task.writeTask("after the end"); // no child: nothing happens
    }

    // Writer threads (pastes, scripts) may write at the same time as the main thread.
    void concurrentWriters()
    {
        PTYTask task;
        Collector c;
        task.setDelegate(&c);
        // Four writers send 20 blocks of 1000 bytes each, 80,000 in all, and head stops at exactly
        // that many. tr removes the 20,000 Bs, so wc prints 60000 only if each byte arrived once
        // and unchanged.
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"), QStringLiteral("stty raw -echo; echo ready; head -c 80000 | tr -d B | wc -c")}, {}, 80, 24).ok());
        QTRY_VERIFY(c.out.contains("ready"));
        std::vector<std::thread> writers;
        // The letter is captured by value because the loop variable changes while the threads run.
        // The task is shared by reference, so the joins below must come before it is stopped.
        for (char letter : {'A', 'B', 'C', 'D'})
            writers.emplace_back([&task, letter] {
                for (int i = 0; i < 20; ++i)
                    task.writeTask(QByteArray(1000, letter));
            });
        for (auto &w : writers)
            w.join();
        QTRY_VERIFY_WITH_TIMEOUT(c.out.contains("60000"), 10000);
        task.stop();
    }

    // The screen answers device reports through the task; the child reads them.
    void reportsReachTheChild()
    {
        struct Session : PTYTaskDelegate {
            VT100Terminal terminal;
            VT100Screen screen;
            QByteArray out;
            void readTask(const QByteArray &d) override
            {
                out += d;
                feedTerminal(terminal, screen, d);
            }
        } s;
        PTYTask task;
        // Links the way back: the delegate feeds the terminal, the terminal drives the screen, and
        // the screen writes its answers to the task. All of it is set before the launch, because
        // the child asks for its first report at once.
        s.terminal.setScreen(&s.screen);
        s.screen.setTerminal(&s.terminal);
        s.screen.setShellTask(&task);
        task.setDelegate(&s);
        // Each read stops at the final letter of one reply, which is dropped, and ${a#?} strips
        // the ESC in front, so ESC [ 3 ; 7 R is kept as "[3;7". The second report is taken in
        // origin mode with a region starting at row 2: the cursor stays on row 3 and is reported
        // as 3 - 2 + 1 = 2.
        const QString script = QStringLiteral(
            "stty -echo; printf '\\033[3;7H\\033[6n'; read -r -d R a; printf '\\033[2;20r\\033[3;7H\\033[?6h\\033[6n'; read -r -d R b;"
            "printf '\\033[5n'; read -r -d n c; printf '\\033[c'; read -r -d c d; printf '\\033[>c'; read -r -d c e;"
            "printf '\\033[?6l\\033[r\\033[H\\033[2J'; echo \"<${a#?}|${b#?}|${c#?}|${d#?}|${e#?}>\"");
        // bash is named outright because read -d is not part of the plain sh language.
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/bash"), {QStringLiteral("--norc"), QStringLiteral("-c"), script}, {}, 80, 24).ok());
        // The escapes themselves hold ">": wait for the answer line's end.
        QTRY_VERIFY_WITH_TIMEOUT(s.out.indexOf('>', s.out.indexOf("<[")) > 0, 10000);
        QVERIFY2(s.out.contains("<[3;7|[2;7|[0|[?1;2|[>1;0;0>"), s.out.constData());
        // The script goes home and clears the screen before it prints, so its line is the first
        // one after the scrollback, and that index is the number of scrollback lines in use.
        QCOMPARE(s.screen.lineText(int(s.screen.scrollbackInUse())), QStringLiteral("<[3;7|[2;7|[0|[?1;2|[>1;0;0>"));
        task.stop();
    }

    // A child that floods report requests and never reads: the replies it
    // is owed stay capped, typed input still reaches it in full.
    void unreadRepliesAreCapped()
    {
        struct Session : PTYTaskDelegate {
            VT100Terminal terminal;
            VT100Screen screen;
            QByteArray tail;
            QList<QByteArray> seen; // markers met so far
            void readTask(const QByteArray &d) override
            {
                const QByteArray joined = tail + d; // a marker may come in two chunks
                for (const char *marker : {"ready", "flooded", "done"})
                    if (joined.contains(marker) && !seen.contains(marker))
                        seen << marker;
                // Sixteen bytes are more than the longest marker needs, since "flooded" has seven
                // letters. The overlap can show a marker twice, which is why seen is checked
                // before adding.
                tail = joined.right(16);
                feedTerminal(terminal, screen, d);
            }
        } s;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("typed"));
        PTYTask task;
        s.terminal.setScreen(&s.screen);
        s.screen.setTerminal(&s.terminal);
        s.screen.setShellTask(&task);
        task.setDelegate(&s);
        // 40,000 requests for the cursor position and the device attributes
        // (about 400 KB of replies), then the input is read at last.
        const QString script = QStringLiteral(
            "stty raw -echo; echo ready; i=0; while [ $i -lt 2000 ]; do printf '\033[6n\033[c\033[6n\033[c\033[6n\033[c\033[6n\033[c\033[6n\033[c"
            "\033[6n\033[c\033[6n\033[c\033[6n\033[c\033[6n\033[c\033[6n\033[c'; i=$((i+1)); done; echo flooded; sleep 1;"
            "IFS= read -r -d Z input; printf %s \"$input\" > \"$0\"; echo done");
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/bash"), {QStringLiteral("--norc"), QStringLiteral("-c"), script, file}, {}, 80, 24).ok());
        // Typed while the child floods (once the terminal is raw: a cooked
        // line holds 4 KB at most): never dropped.
        QTRY_VERIFY_WITH_TIMEOUT(s.seen.contains("ready"), 10000);
        // A letter that no reply contains, as is the p of the paste below: cursor reports and
        // device attributes hold digits, punctuation, R and c. The two can therefore be counted
        // exactly among the replies.
        QByteArray typed(200000, 't');
        task.writeTask(typed);
        QTRY_VERIFY_WITH_TIMEOUT(s.seen.contains("flooded"), 30000);
        // Typed bytes do not count against the reply limit, so the bound is the sum of both. Some
        // typed input may have left the queue by now, which only lowers the figure.
        QVERIFY2(task.pendingWriteBytes() <= PTYTask::kReplyQueueLimit + std::size_t(typed.size()),
                 qPrintable(QString::number(task.pendingWriteBytes())));
        // Shows that the limit was really reached; otherwise the bound above could hold simply
        // because few replies came.
        QVERIFY(task.droppedReplies() > 0);
        // Pasted after the flood, beyond the reply limit: never dropped either
        // (the child reads up to the closing Z, which no reply holds).
        task.writeTask(QByteArray(100000, 'p') + 'Z');
        QTRY_VERIFY_WITH_TIMEOUT(s.seen.contains("done"), 30000);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray got = f.readAll();
        // The typed bytes and the pasted ones arrive in full and in order;
        // the replies that fitted sit before and between them (how many
        // depends on when the typing began).
        QCOMPARE(got.count('t'), 200000);
        QCOMPARE(got.count('p'), 100000);
        // Comparing the last t with the first p is enough to prove the order, whatever replies lie
        // in between.
        QVERIFY(got.lastIndexOf('t') < got.indexOf('p'));
        task.stop();
    }

    void logging()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("session.log"));
        {
            QFile f(log);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old\n");
        }
        PTYTask task;
        Collector c;
        task.setDelegate(&c);
        QVERIFY(!task.loggingStartWithPath(dir.path())); // a folder cannot be a log
        QVERIFY(!task.logging());
        // Logging begins before the launch, so the log has the child's output from its first byte.
        QVERIFY(task.loggingStartWithPath(log));
        QVERIFY(task.logging());
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/echo"), {QStringLiteral("new")}, {}, 80, 24).ok());
        QTRY_COMPARE(c.ends, 1);
        task.loggingStop();
        QVERIFY(!task.logging());
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // An existing log is added to, not replaced, and the bytes are written as the terminal
        // delivers them, with CR LF after "new" while the old line keeps its bare line feed.
        QCOMPARE(f.readAll(), QByteArray("old\nnew\r\n"));
        const QString fresh = dir.filePath(QStringLiteral("fresh.log"));
        // The file must exist as soon as logging starts, without waiting for output: the child has
        // already ended here and will write nothing more.
        QVERIFY(task.loggingStartWithPath(fresh));
        QVERIFY(QFile::exists(fresh));
        task.stop();
    }

    // A new launch ends the old child; nothing of it reaches the delegate after.
    void relaunch()
    {
        PTYTask task;
        Collector c;
        task.setDelegate(&c);
        // This child never stops printing, so output of the old session is very likely still on
        // its way when the second launch comes.
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do echo old; done")}, {}, 80, 24).ok());
        QTRY_VERIFY(c.out.contains("old"));
        const int oldPid = task.pid();
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/echo"), {QStringLiteral("new")}, {}, 80, 24).ok());
        // Cleared after the launch has returned, not before, since the old child may deliver up to
        // that moment. The loop does not turn in between, so from here on anything but "new" and a
        // single end is a leftover of the first child.
        c.out.clear();
        c.ends = 0;
        QVERIFY(task.pid() != oldPid);
        QTRY_COMPARE(c.ends, 1);
        QTest::qWait(50);
        QCOMPARE(c.out, QByteArray("new\r\n"));
        QCOMPARE(c.ends, 1);
        task.stop();
    }

    void startStopCyclesLeakNothing()
    {
        // Settle what Qt starts lazily, then count.
        { PTYTask warm; QVERIFY(warm.launchWithPath(QStringLiteral("/bin/true"), {}, {}, 80, 24).ok()); warm.stop(); }
        QCoreApplication::processEvents();
        // The counts are taken after one full launch and stop, so that what Qt sets up once and
        // keeps is not mistaken for a leak.
        const int fds = countEntries("/proc/self/fd");
        const int threads = countEntries("/proc/self/task");
        // Rounds alternate between an explicit stop() and plain destruction, because both must
        // give back the descriptor, the threads and the child.
        for (int i = 0; i < 500; ++i) {
            PTYTask task;
            Collector c;
            task.setDelegate(&c);
            QVERIFY(task.launchWithPath(QStringLiteral("/bin/true"), {}, {}, 80, 24).ok());
            if (i % 2)
                task.stop(); // else destruction ends it
            if (i % 50 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        QCOMPARE(countEntries("/proc/self/fd"), fds);
        // Polled, unlike the descriptors, since a finished thread can stay listed in /proc for a
        // moment.
        QTRY_COMPARE(countEntries("/proc/self/task"), threads);
        int st;
        errno = 0;
        // With WNOHANG a result of 0 would mean a child still running and a positive one a child
        // nobody had reaped. Only -1 with ECHILD says there are none, and errno is cleared first
        // so that an older value cannot pass for it.
        QCOMPARE(::waitpid(-1, &st, WNOHANG), -1); // no child left, running or not
        QCOMPARE(errno, ECHILD);
    }
};

PF_TEST_MAIN_CORE(TestPtyTask)
#include "tst_ptytask.moc"
