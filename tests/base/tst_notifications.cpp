/*
 * Checks how notifications reach their observers and how AnswerQueue and runOnMainAndWait hand
 * results between threads. On the main thread a post has run its observers by the time it returns;
 * posts from a worker wait for the event loop. The centres outlive each test while the callbacks
 * capture locals by reference, so every test ends its registrations by removeObserver or by
 * destroying a QObject owner.
 */
#include "pftest.h"

#include "base/notificationcenter.h"
#include "base/mainthread.h"
#include "base/answerqueue.h"

#include <thread>

using pf::NotificationCenter;
using pf::Notification;

class TestNotifications : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registrationOrderAndRemoval()
    {
        auto &nc = NotificationCenter::defaultCenter();
        QStringList calls;
        // Never given a value or read: only their addresses count, as three distinct observer
        // keys.
        int a, b, c;
        nc.addObserver(&a, "N", [&](const Notification &) { calls << "a"; });
        nc.addObserver(&b, "N", [&](const Notification &n) {
            calls << "b:" + n.object.toString();
            nc.removeObserver(&c); // removed while the post is delivered: never called
        });
        nc.addObserver(&c, "N", [&](const Notification &) { calls << "c"; });
        // A second name under the same key: removeObserver(&a) has to drop both, which the later
        // post of "Other" checks.
        nc.addObserver(&a, "Other", [&](const Notification &) { calls << "other"; });
        nc.post("N", QStringLiteral("x"));
        QCOMPARE(calls, QStringList({"a", "b:x"}));
        nc.removeObserver(&a);
        nc.removeObserver(&b);
        calls.clear();
        nc.post("N");
        nc.post("Other");
        QVERIFY(calls.isEmpty());
    }

    void centresAreSeparate()
    {
        int owner;
        int hits = 0;
        NotificationCenter::workspaceCenter().addObserver(&owner, "W", [&](const Notification &) { ++hits; });
        NotificationCenter::defaultCenter().post("W");
        QCOMPARE(hits, 0);
        NotificationCenter::workspaceCenter().post("W");
        QCOMPARE(hits, 1);
        NotificationCenter::workspaceCenter().removeObserver(&owner);
    }

    void postFromWorkerArrivesOnMainThread()
    {
        auto &nc = NotificationCenter::defaultCenter();
        QObject owner;
        QList<int> seen;
        bool allOnMain = true;
        nc.addObserver(&owner, "T", [&](const Notification &n) {
            allOnMain = allOnMain && pf::isMainThread();
            seen << n.userInfo.value("i").toInt();
        });
        std::thread t([&] {
            for (int i = 0; i < 50; ++i)
                nc.post("T", {}, {{"i", i}});
        });
        // No events run on the main thread during this join, so post() must return without waiting
        // for delivery. QTRY_COMPARE then runs the loop that delivers all 50.
        t.join();
        QTRY_COMPARE(seen.size(), 50);
        QVERIFY(allOnMain);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(seen[i], i); // queued in posting order
    }

    void qobjectObserverRemovedOnDestruction()
    {
        auto &nc = NotificationCenter::defaultCenter();
        int hits = 0;
        {
            QObject owner;
            nc.addObserver(&owner, "D", [&](const Notification &) { ++hits; });
            nc.post("D");
        }
        nc.post("D");
        QCOMPARE(hits, 1);
    }

    void runOnMainAndWaitFromWorker()
    {
        int value = 0;
        bool onMain = false;
        std::thread t([&] {
            pf::runOnMainAndWait([&] { onMain = pf::isMainThread(); value = 42; });
        });
        // Here the join must come second: the worker is blocked until the event loop runs its
        // callback, so joining first would deadlock.
        QTRY_COMPARE(value, 42);
        t.join();
        QVERIFY(onMain);
    }

    void answerQueueBlocksUntilPosted()
    {
        pf::AnswerQueue q;
        std::atomic<int> got{0};
        std::thread t([&] { got = q.wait(); });
        QTest::qWait(20);
        QCOMPARE(got.load(), 0);
        q.post(3);
        t.join();
        QCOMPARE(got.load(), 3);
        // wait() took the 3 out of the queue, so a second wait finds nothing and gives up after 5
        // ms.
        QVERIFY(!q.waitFor(std::chrono::milliseconds(5)).has_value());
    }
};

PF_TEST_MAIN_CORE(TestNotifications)
#include "tst_notifications.moc"
