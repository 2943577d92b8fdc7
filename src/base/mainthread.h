#pragma once
// Handing work to the main thread. Widgets are touched only there.
#include <functional>

class QObject;

namespace pf {

bool isMainThread();
// Queues fn on the main thread's event loop; returns at once.
void runOnMain(std::function<void()> fn);
// Runs fn on the main thread and waits for it. Called on the main thread it
// runs fn directly. Never call it from the main thread while holding a lock
// a main-thread task needs.
void runOnMainAndWait(std::function<void()> fn);
// Runs work on a thread of its own and then done on the main thread, unless
// context has gone by then: for a request the window must not wait for (a
// server's answer). work must not touch context.
void runAside(QObject *context, std::function<void()> work, std::function<void()> done);

} // namespace pf
