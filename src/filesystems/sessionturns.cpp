#include "sessionturns.h"

#include "base/mainthread.h"
#include "base/requeststop.h"

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>

namespace pf {

namespace {
Q_LOGGING_CATEGORY(lcTurns, "pf.ftp")
std::atomic<int> g_windowThreadTurns{0};
} // namespace

SessionTurns::Turn::~Turn()
{
    if (m_turns)
        m_turns->release();
}

int SessionTurns::windowThreadTurns()
{
    return g_windowThreadTurns.load();
}

SessionTurns::Turn SessionTurns::take()
{
    const std::thread::id self = std::this_thread::get_id();
    const std::atomic<bool> *stop = requestStop::current();
    std::unique_lock lock(m_mutex);
    if (m_depth > 0 && m_owner == self) {
        ++m_depth;
        return Turn(this);
    }
    if (isMainThread() && g_windowThreadTurns.fetch_add(1) == 0) {
        // A fault of the caller (said once; counted each time): the window
        // would stand still until the connection is free. It is served all
        // the same. Tests without a window call from their main thread.
        qCWarning(lcTurns) << "the window's thread waits for a server session's connection";
    }
    const quint64 ticket = m_nextTicket++;
    m_waiting.push_back(ticket);
    for (;;) {
        if (m_depth == 0 && m_waiting.front() == ticket)
            break;
        if (stop && stop->load()) {
            m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), ticket));
            m_cond.notify_all(); // the one behind may be first now
            return Turn(nullptr);
        }
        // The flag is set without this lock: look at it now and then too.
        m_cond.wait_for(lock, std::chrono::milliseconds(100));
    }
    m_waiting.pop_front();
    m_owner = self;
    m_depth = 1;
    m_ownerStop = stop;
    return Turn(this);
}

void SessionTurns::release()
{
    std::lock_guard lock(m_mutex);
    if (--m_depth > 0)
        return;
    m_owner = std::thread::id();
    m_ownerStop = nullptr;
    m_cond.notify_all();
}

bool SessionTurns::isSpeaking(const std::atomic<bool> *flag) const
{
    std::lock_guard lock(m_mutex);
    return flag && m_depth > 0 && m_ownerStop == flag;
}

bool SessionTurns::isHeldByThisThread() const
{
    std::lock_guard lock(m_mutex);
    return m_depth > 0 && m_owner == std::this_thread::get_id();
}

bool SessionTurns::isHeldByThisThreadOnce() const
{
    std::lock_guard lock(m_mutex);
    return m_depth == 1 && m_owner == std::this_thread::get_id();
}

bool SessionTurns::isInUse() const
{
    std::lock_guard lock(m_mutex);
    return m_depth > 0 || !m_waiting.empty();
}

void SessionTurns::wake()
{
    std::lock_guard lock(m_mutex);
    m_cond.notify_all();
}

} // namespace pf
