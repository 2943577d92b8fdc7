// bench_naming: the multi-rename tool on 10,000 items.
//
// Preview: typing into the name mask "[YMD]_[N]_[C]" of the real window with
// 10,000 rows; each keystroke is timed from the key press until the table
// has repainted (all main-thread work), against the reference of repainting
// the same table without a change. Goal: under 20 ms per keystroke.
//
// Run: 10,000 renames in one folder through the tool's run (names built,
// duplicate check, renames through the local agent, every result applied
// to the list on the main thread), against a C loop that makes the same
// renameat2(RENAME_NOREPLACE) calls on ready-made paths. The two rename the
// files back and forth, alternating. Goal: at most 1.5 × the C loop.
//
// Window: the same 10,000 renames as a user makes them, through the real
// window's controller: the rows as the panel hands them over, the mask
// typed into the window, Start, timed until the last new name is on disk;
// the reference is perl `rename` (the Debian package "rename") renaming
// the same files to the same names in the same folder, started as a user
// starts it and timed until it exits. Rounds alternate which goes first;
// between rounds each side puts the names back (Undo for the window), not
// timed. While the window's run goes, the main thread's longest stall is
// measured with a timer that asks to run every millisecond. Goal: at most
// 1.5 × perl `rename`, and the window never held up long enough for a user
// to notice.
#include "operations/multirenamerun.h"
#include "operations/ui/multirenamecontroller.h"
#include "operations/unixfsproxy.h"
#include "ui_RenameTool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QProcess>
#include <QSpinBox>
#include <QComboBox>
#include <QStandardPaths>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kItems = 10000;
std::vector<double> g_key, g_keyRef, g_run, g_runRef, g_window, g_perl, g_stall;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_Preview(benchmark::State &state)
{
    QList<pf::FSItemPtr> rows;
    for (int i = 0; i < kItems; ++i) {
        auto row = std::make_shared<pf::FSItem>();
        row->dictionary().setFsPath(QStringLiteral("/data/photos/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        row->dictionary().date = QDateTime::fromSecsSinceEpoch(1200000000 + i * 61);
        rows << row;
    }
    pf::MultiRenameController *tool = pf::MultiRenameController::sharedInstance();
    tool->window()->resize(900, 700);
    tool->makeKeyWithPaths(rows, std::shared_ptr<pf::RenameAgent>(std::shared_ptr<pf::RenameAgent>(),
                                                                  pf::UnixFSProxy::sharedInstance()));
    QLineEdit *edit = tool->ui().NameField->lineEdit();
    edit->setFocus();
    edit->setText(QStringLiteral("[YMD]_[N]_[C]"));
    QWidget *viewport = tool->ui().TableView->viewport();
    viewport->repaint();
    QApplication::processEvents();
    for (auto _ : state) {
        for (int k = 0; k < 20; ++k) {
            QElapsedTimer t;
            t.start();
            viewport->repaint();
            QApplication::processEvents();
            g_keyRef.push_back(t.nsecsElapsed() / 1e6);

            t.restart();
            const bool type = k % 2 == 0;
            QKeyEvent press(QEvent::KeyPress, type ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                            type ? QStringLiteral("x") : QString());
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, type ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                              type ? QStringLiteral("x") : QString());
            QApplication::sendEvent(edit, &release);
            QApplication::processEvents();
            viewport->repaint();
            QApplication::processEvents();
            const double ms = t.nsecsElapsed() / 1e6;
            g_key.push_back(ms);
            state.SetIterationTime(ms / 1000.0);
        }
    }
    tool->performClose();
}

void BM_Run(benchmark::State &state)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pf-bench-rename-XXXXXX"));
    QList<pf::MultiRenameItem> items;
    std::vector<QByteArray> from, to;
    for (int i = 0; i < kItems; ++i) {
        const QString name = QStringLiteral("file-%1.dat").arg(i, 5, 10, QLatin1Char('0'));
        const QString path = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ::close(fd);
        items << pf::MultiRenameItem{QFile::encodeName(path), name, QDateTime::currentDateTime()};
        // The C loop renames the tool's results back to the first names.
        from.push_back(QFile::encodeName(dir.filePath(QStringLiteral("r_%1.dat").arg(i + 1, 5, 10, QLatin1Char('0')))));
        to.push_back(QFile::encodeName(path));
    }
    pf::MultiRenameSettings s;
    s.nameMask = QStringLiteral("r_[C]");
    s.digits = QStringLiteral("5");
    pf::MultiRenameSource list;
    list.setColumns({QStringLiteral("OldName"), QStringLiteral("NewName")});
    for (const auto &i : items)
        list.addFile({{QStringLiteral("OldName"), i.oldName}, {QStringLiteral("Location"), i.location}});
    std::atomic<bool> cancel{false};
    for (auto _ : state) {
        ::sync();
        QElapsedTimer t;
        t.start();
        pf::MultiRenameRun::Hooks hooks;
        std::atomic<int> pending{0};
        hooks.setCheck = [&](int index, int check) {
            ++pending;
            QMetaObject::invokeMethod(qApp, [&list, &pending, index, check] {
                list.setRecordValue(index, QStringLiteral("Check"), check);
                --pending;
            }, Qt::QueuedConnection);
        };
        const auto out = pf::MultiRenameRun::run(items, s, pf::UnixFSProxy::sharedInstance(), cancel, hooks);
        while (pending.load() > 0)
            QApplication::processEvents();
        const double ours = t.nsecsElapsed() / 1e6;
        if (out.renamed != kItems)
            state.SkipWithError("not every item was renamed");
        g_run.push_back(ours);
        state.SetIterationTime(ours / 1000.0);

        ::sync();
        t.restart();
        int failed = 0;
        for (size_t i = 0; i < from.size(); ++i)
            if (::renameat2(AT_FDCWD, from[i].constData(), AT_FDCWD, to[i].constData(), RENAME_NOREPLACE) != 0)
                ++failed;
        g_runRef.push_back(t.nsecsElapsed() / 1e6);
        if (failed)
            state.SkipWithError("the C loop failed");
    }
}

// Runs the event loop until `done` holds, looking every millisecond.
template <typename F>
void spinUntil(F done)
{
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_WindowRun(benchmark::State &state)
{
    const QString perl = QStandardPaths::findExecutable(QStringLiteral("rename"));
    if (perl.isEmpty()) {
        state.SkipWithError("perl rename is missing (Debian package \"rename\")");
        return;
    }
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pf-bench-window-XXXXXX"));
    QStringList names;
    QList<pf::FSItemPtr> rows;
    for (int i = 0; i < kItems; ++i) {
        const QString name = QStringLiteral("file-%1.dat").arg(i, 5, 10, QLatin1Char('0'));
        names << name;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ::close(fd);
        auto row = std::make_shared<pf::FSItem>();
        row->dictionary().setRawPath(path);
        row->dictionary().setDate(QDateTime::currentDateTime());
        rows << row;
    }
    const QByteArray last = QFile::encodeName(dir.filePath(QStringLiteral("r_%1.dat").arg(kItems, 5, 10, QLatin1Char('0'))));
    const QByteArray first = QFile::encodeName(dir.filePath(names.first()));
    auto exists = [](const QByteArray &p) { return ::access(p.constData(), F_OK) == 0; };

    pf::MultiRenameController *tool = pf::MultiRenameController::sharedInstance();
    tool->window()->resize(900, 700);
    tool->window()->show();
    tool->makeKeyWithPaths(rows, std::shared_ptr<pf::RenameAgent>(std::shared_ptr<pf::RenameAgent>(),
                                                                  pf::UnixFSProxy::sharedInstance()));
    tool->ui().NameField->setEditText(QStringLiteral("r_[C]"));
    tool->ui().ExtField->setEditText(QStringLiteral("[E]"));
    tool->ui().StartAtField->setValue(1);
    tool->ui().StepByField->setValue(1);
    tool->ui().DigitsField->setValue(5);
    QApplication::processEvents();

    // perl gets the names as a user's shell gives them: relative, in the
    // folder, with the same counter the window builds.
    QStringList perlArgs{QStringLiteral("s/^file-(\\d+)/sprintf(\"r_%05d\", $1 + 1)/e")};
    perlArgs += names;
    QStringList backArgs{QStringLiteral("s/^r_(\\d+)/sprintf(\"file-%05d\", $1 - 1)/e")};
    for (int i = 0; i < kItems; ++i)
        backArgs << QStringLiteral("r_%1.dat").arg(i + 1, 5, 10, QLatin1Char('0'));

    int round = 0;
    for (auto _ : state) {
        auto window = [&] {
            ::sync();
            QElapsedTimer stallClock;
            double stall = 0;
            QTimer probe;
            probe.setInterval(1);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                stall = std::max(stall, stallClock.nsecsElapsed() / 1e6);
                stallClock.restart();
            });
            QElapsedTimer t;
            t.start();
            stallClock.start();
            probe.start();
            tool->performOk();
            spinUntil([&] { return exists(last); });
            const double ms = t.nsecsElapsed() / 1e6;
            spinUntil([&] { return !tool->isRunning(); });
            probe.stop();
            g_window.push_back(ms);
            g_stall.push_back(stall);
            state.SetIterationTime(ms / 1000.0);
            if (tool->renamedAmount() != kItems)
                state.SkipWithError("the window did not rename every item");
            tool->performUndo();
            spinUntil([&] { return !tool->isRunning(); });
            if (!exists(first))
                state.SkipWithError("the window's Undo did not restore the names");
        };
        auto reference = [&] {
            ::sync();
            QElapsedTimer t;
            t.start();
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(perl, perlArgs);
            p.waitForFinished(-1);
            g_perl.push_back(t.nsecsElapsed() / 1e6);
            if (p.exitCode() != 0 || !exists(last))
                state.SkipWithError("perl rename failed");
            QProcess back;
            back.setWorkingDirectory(dir.path());
            back.start(perl, backArgs);
            back.waitForFinished(-1);
            if (!exists(first))
                state.SkipWithError("perl rename did not put the names back");
        };
        if (round++ % 2) {
            reference();
            window();
        } else {
            window();
            reference();
        }
    }
    tool->performClose();
}

} // namespace

BENCHMARK(BM_Preview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Run)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_WindowRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\npreview keystroke, 10,000 rows: median %.2f ms, worst %.2f ms (goal < 20 ms); "
                "repaint alone %.2f ms (%.2f x)\n",
                median(g_key), g_key.empty() ? 0.0 : *std::max_element(g_key.begin(), g_key.end()), median(g_keyRef),
                median(g_keyRef) > 0 ? median(g_key) / median(g_keyRef) : 0.0);
    std::printf("run of 10,000 renames / C renameat2 loop: %.2f (%.1f ms / %.1f ms, medians of %zu alternated runs; "
                "goal <= 1.5)\n",
                median(g_runRef) > 0 ? median(g_run) / median(g_runRef) : 0.0, median(g_run), median(g_runRef),
                g_run.size());
    std::printf("window run of 10,000 renames (Start to the last name on disk) / perl rename: %.2f "
                "(%.1f ms / %.1f ms, medians of %zu alternated rounds; goal <= 1.5); longest main-thread stall "
                "during the run: median %.1f ms, worst %.1f ms\n",
                median(g_perl) > 0 ? median(g_window) / median(g_perl) : 0.0, median(g_window), median(g_perl),
                g_window.size(), median(g_stall),
                g_stall.empty() ? 0.0 : *std::max_element(g_stall.begin(), g_stall.end()));
    return 0;
}
