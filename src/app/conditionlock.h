#pragma once
// A lock with a condition number: taken only when the condition has a given
// value, released with a new one. The side's icon-preview thread waits at 1
// (work to do); the main thread only ever tries (never waits).
#include <QMutex>
#include <QWaitCondition>
#include <chrono>

namespace pf {

class ConditionLock {
public:
    explicit ConditionLock(int condition = 0) : m_condition(condition) {}

    // Waits until the lock is free with the condition; false on time-out
    // (a negative time waits for ever).
    bool lockWhenCondition(int condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    // Takes the lock when it is free with the condition; never waits.
    bool tryLockWhenCondition(int condition);
    void unlockWithCondition(int condition);
    int condition() const;
    bool isLocked() const;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    int m_condition;      // guarded by m_mutex
    bool m_locked = false; // guarded by m_mutex
};

} // namespace pf
