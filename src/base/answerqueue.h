#pragma once
// A worker that needs the user's answer blocks here until a button of its
// window (or a test script) posts an answer code.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <chrono>

namespace pf {

class AnswerQueue {
public:
    void post(int code);
    // Blocks until an answer arrives.
    int wait();
    // Waits at most `timeout`; nothing when none came.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    void clear();
    bool empty() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<int> m_answers; // guarded by m_mutex
};

} // namespace pf
