/*
 * Runs the preview passes of one side on a thread of its own, driven by the condition lock: signal
 * turns 0 into 1, and iconThread waits for 1, makes a pass and sets 0 again. Switching on starts a
 * new thread; switching off only clears the flag and signals, and the ended thread is joined at a
 * later switch or in the destructor.
 */
#include "sideiconthread.h"

#include <QLoggingCategory>

namespace pf {

Q_LOGGING_CATEGORY(lcSideIcons, "pf.app.previews")

SideIconThread::SideIconThread(Pass pass, std::function<void()> idle) : m_pass(std::move(pass)), m_idle(std::move(idle)) {}

SideIconThread::~SideIconThread()
{
    m_showPreviews = false;
    // A thread may be waiting at 1 or running a pass; make sure one more
    // pass can start, and keep trying until every thread has ended.
    for (Worker &w : m_threads) {
        while (!w.ended->load()) {
            signal();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        w.thread.join();
    }
}

void SideIconThread::setShowsPreviews(bool on)
{
    if (on == m_showPreviews.load())
        return;
    m_showPreviews = on;
    joinEnded();
    if (on) {
        // Shared with the thread, so the flag keeps its address when the vector moves its workers.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        ++m_running;
        m_threads.push_back({std::thread([this, ended] {
                                 iconThread();
                                 --m_running;
                                 *ended = true;
                             }),
                             ended});
    } else {
        signal();
    }
}

void SideIconThread::setHasIconsFlag()
{
    signal();
}

void SideIconThread::signal()
{
    // Never blocks: with a pass running or a signal pending the attempt fails and nothing changes.
    if (m_lock.tryLockWhenCondition(0))
        m_lock.unlockWithCondition(1);
}

void SideIconThread::joinEnded()
{
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->ended->load()) {
            it->thread.join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

void SideIconThread::iconThread()
{
    do {
        // Only a hint, read without holding the lock; a signal may arrive right after it.
        if (m_idle && m_lock.condition() == 0)
            m_idle();
        m_lock.lockWhenCondition(1);
        try {
            if (m_pass)
                m_pass();
        } catch (...) {
            // One bad row must not end the side's previews.
            qCWarning(lcSideIcons) << "a preview pass failed";
        }
        ++m_passes;
        m_lock.unlockWithCondition(0);
    } while (m_showPreviews.load());
}

} // namespace pf
