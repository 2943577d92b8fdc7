#include "mainthread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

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
    if (isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::BlockingQueuedConnection);
}

} // namespace pf
