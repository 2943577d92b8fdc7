/*
 * Ownership is the plain flag m_locked, so m_mutex is held just while a method reads or changes
 * the two fields, not for as long as a caller owns the lock.
 */
#include "conditionlock.h"

#include <QDeadlineTimer>

namespace pf {

bool ConditionLock::lockWhenCondition(int condition, std::chrono::milliseconds timeout)
{
    QMutexLocker locker(&m_mutex);
    QDeadlineTimer deadline = timeout.count() < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeout);
    while (m_locked || m_condition != condition) {
        if (!m_changed.wait(&m_mutex, deadline))
            return false;
    }
    m_locked = true;
    return true;
}

bool ConditionLock::tryLockWhenCondition(int condition)
{
    QMutexLocker locker(&m_mutex);
    if (m_locked || m_condition != condition)
        return false;
    m_locked = true;
    return true;
}

void ConditionLock::unlockWithCondition(int condition)
{
    QMutexLocker locker(&m_mutex);
    m_locked = false;
    m_condition = condition;
    // Waiters may want different numbers, so all are woken; the loop in lockWhenCondition lets at
    // most one matching waiter in and sends the rest back to waiting.
    m_changed.wakeAll();
}

int ConditionLock::condition() const
{
    QMutexLocker locker(&m_mutex);
    return m_condition;
}

bool ConditionLock::isLocked() const
{
    QMutexLocker locker(&m_mutex);
    return m_locked;
}

} // namespace pf
