#pragma once
// Handing work to the main thread. Widgets are touched only there.
#include <functional>

namespace pf {

bool isMainThread();
// Queues fn on the main thread's event loop; returns at once.
void runOnMain(std::function<void()> fn);
// Runs fn on the main thread and waits for it. Called on the main thread it
// runs fn directly. Never call it from the main thread while holding a lock
// a main-thread task needs.
void runOnMainAndWait(std::function<void()> fn);

} // namespace pf
