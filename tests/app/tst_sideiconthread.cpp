#include "pftest.h"

#include "app/sideiconthread.h"

#include <QMutex>

using namespace pf;

class TestSideIconThread : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Previews on: a thread starts and makes a pass for each signal; off:
    // it makes one more pass and ends.
    void startStop()
    {
        std::atomic<int> passes{0};
        SideIconThread t([&] { ++passes; });
        QCOMPARE(t.runningThreads(), 0);
        t.setHasIconsFlag(); // no thread yet: the signal waits for one
        t.setShowsPreviews(true);
        QCOMPARE(t.runningThreads(), 1);
        QTRY_COMPARE(passes.load(), 1);
        QTRY_COMPARE(t.lock().condition(), 0);
        t.setHasIconsFlag();
        QTRY_COMPARE(passes.load(), 2);
        t.setShowsPreviews(true); // already on: no second thread
        QCOMPARE(t.runningThreads(), 1);

        QTRY_COMPARE(t.lock().condition(), 0);
        t.setShowsPreviews(false);
        QTRY_COMPARE(t.runningThreads(), 0);
        QCOMPARE(passes.load(), 3);
        // Signals with previews off start nothing.
        t.setHasIconsFlag();
        QTest::qWait(20);
        QCOMPARE(passes.load(), 3);
        QCOMPARE(t.runningThreads(), 0);

        t.setShowsPreviews(true);
        QCOMPARE(t.runningThreads(), 1);
        // The signal left pending above is taken by the new thread.
        QTRY_COMPARE(passes.load(), 4);
    }

    // Rows queued while a pass runs are seen by that pass or the next
    // signalled one; signals during a pass are not lost when they matter.
    void signalDuringPass()
    {
        QMutex gate;
        gate.lock();
        std::atomic<int> passes{0};
        std::atomic<bool> inPass{false};
        SideIconThread t([&] {
            inPass = true;
            gate.lock(); // held by the test until it has signalled
            gate.unlock();
            inPass = false;
            ++passes;
        });
        t.setShowsPreviews(true);
        t.setHasIconsFlag();
        QTRY_VERIFY(inPass.load());
        t.setHasIconsFlag(); // dropped: the lock is held by the pass
        QVERIFY(t.lock().isLocked());
        gate.unlock();
        QTRY_COMPARE(passes.load(), 1);
        QTest::qWait(20);
        QCOMPARE(passes.load(), 1);
        t.setShowsPreviews(false);
        QTRY_COMPARE(t.runningThreads(), 0);
    }

    // Off and on again before the old thread ended: two threads take turns;
    // destruction ends and joins them all, also while one waits.
    void offOnAndDestroy()
    {
        std::atomic<int> passes{0};
        auto t = std::make_unique<SideIconThread>([&] {
            ++passes;
            QThread::msleep(5);
        });
        t->setShowsPreviews(true);
        t->setShowsPreviews(false);
        t->setShowsPreviews(true);
        QVERIFY(t->runningThreads() >= 1);
        t.reset(); // must not hang
        QVERIFY(passes.load() >= 1);
    }

    // A pass that throws does not end the thread.
    void failingPass()
    {
        std::atomic<int> calls{0};
        SideIconThread t([&] {
            if (++calls == 1)
                throw std::runtime_error("bad row");
        });
        t.setShowsPreviews(true);
        t.setHasIconsFlag();
        QTRY_COMPARE(calls.load(), 1);
        QTRY_COMPARE(t.lock().condition(), 0);
        t.setHasIconsFlag();
        QTRY_COMPARE(calls.load(), 2);
        QCOMPARE(t.runningThreads(), 1);
    }
};

PF_TEST_MAIN_CORE(TestSideIconThread)
#include "tst_sideiconthread.moc"
