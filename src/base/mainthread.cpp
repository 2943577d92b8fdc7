/*
 * Moves callables to the application object's thread through its event loop, queued or blocking.
 * Without an application object they are dropped unrun.
 */
#include "mainthread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <thread>

namespace pf {

bool isMainThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void runOnMainAndWait(std::function<void()> fn)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    // A blocking queued call to the caller's own thread would deadlock, so fn runs in place.
    if (isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::BlockingQueuedConnection);
}

void runAside(QObject *context, std::function<void()> work, std::function<void()> done)
{
    QPointer<QObject> guard(context);
    std::thread([guard, work = std::move(work), done = std::move(done)]() mutable {
        work();
        runOnMain([guard, done = std::move(done)] {
            // Tested on the main thread just before the call; with a null context done never runs.
            if (guard)
                done();
        });
    }).detach();
}

} // namespace pf
