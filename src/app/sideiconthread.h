#pragma once
// The icon-preview thread of one side of the main window. While the side's
// panel shows icons with previews, a thread waits on the side's condition
// lock (1 work to do, 0 idle); each signal lets it make one pass over the
// panel's preview queue. Switching previews off wakes the thread, which
// makes one more pass and ends.
//
// The pass itself is given by the side: it runs on the preview thread and
// must hand every view change to the main thread. Switching previews off
// and on again before the old thread has ended leaves two threads taking
// turns on the lock; all of them are joined when the object goes.
//
// setShowsPreviews and setHasIconsFlag: main thread; they never wait.
#include "app/conditionlock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pf {

class SideIconThread {
public:
    using Pass = std::function<void()>;
    // idle: called (on the preview thread) before waiting when nothing was
    // queued since the last pass; the side redraws what is pending.
    explicit SideIconThread(Pass pass, std::function<void()> idle = {});
    ~SideIconThread(); // switches previews off and joins every thread

    void setShowsPreviews(bool on);
    bool showsPreviews() const { return m_showPreviews.load(); }
    // A row was queued: wake the thread unless a pass is running or a
    // signal is already pending (the running pass or the pending one will
    // see the row).
    void setHasIconsFlag();

    // Threads not yet ended, and passes made so far (for tests and logs).
    int runningThreads() const { return m_running.load(); }
    int passes() const { return m_passes.load(); }
    const ConditionLock &lock() const { return m_lock; }

private:
    void iconThread();
    void signal();
    void joinEnded();

    Pass m_pass;
    std::function<void()> m_idle;
    ConditionLock m_lock{0};
    std::atomic<bool> m_showPreviews{false};
    std::atomic<int> m_running{0};
    std::atomic<int> m_passes{0};

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<Worker> m_threads; // main thread only
};

} // namespace pf
