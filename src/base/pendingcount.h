#pragma once
// A count of pieces of work under way that others can wait to see reach
// zero (any thread).
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pf {

class PendingCount {
public:
    void add()
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
    }
    void done()
    {
        std::lock_guard lock(m_mutex);
        if (--m_count == 0)
            m_none.notify_all();
    }
    int count() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    void waitForNone()
    {
        std::unique_lock lock(m_mutex);
        m_none.wait(lock, [this] { return m_count == 0; });
    }
    // True when none is under way, waiting at most max.
    bool waitForNone(std::chrono::milliseconds max)
    {
        std::unique_lock lock(m_mutex);
        return m_none.wait_for(lock, max, [this] { return m_count == 0; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_none;
    int m_count = 0; // guarded by m_mutex
};

} // namespace pf
