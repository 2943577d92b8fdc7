/*
 * Hands integer answers from one thread to another in the order posted, all under one mutex. An
 * answer posted while nobody waits is kept for the next wait() or waitFor(), unless clear() drops
 * it first.
 */
#include "answerqueue.h"

namespace pf {

void AnswerQueue::post(int code)
{
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(code);
    }
    // Notified after the lock is released, so a woken waiter need not block on the mutex again.
    m_cond.notify_all();
}

int AnswerQueue::wait()
{
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return !m_answers.empty(); });
    int code = m_answers.front();
    m_answers.pop_front();
    return code;
}

std::optional<int> AnswerQueue::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // False only when the queue is still empty at the deadline.
    if (!m_cond.wait_for(lock, timeout, [this] { return !m_answers.empty(); }))
        return std::nullopt;
    int code = m_answers.front();
    m_answers.pop_front();
    return code;
}

void AnswerQueue::clear()
{
    std::lock_guard lock(m_mutex);
    m_answers.clear();
}

bool AnswerQueue::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_answers.empty();
}

} // namespace pf
