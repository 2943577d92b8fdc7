#pragma once
// SessionTurns: the queue of a server session's connection. One caller at a
// time speaks on the connection, and callers get their turns in the order
// they asked, so no command is ever sent between another command and its
// reply, and no thread closes the connection under another that is reading
// it. The thread that has the turn may take it again (a listing that looks
// a link's target up, a rename that looks the new name up first).
//
// A caller waiting for its turn gives up as soon as the stop flag of its
// request (requestStop) is set; stopRequest tells which flag's request is
// speaking now, so that its owner can stop that command instead.
//
// The window's thread never waits here: every turn it takes is counted
// (windowThreadTurns) and logged, and the tests hold that count at zero.
//
// Threads: any.
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pf {

class SessionTurns {
public:
    class Turn {
    public:
        Turn(Turn &&other) noexcept : m_turns(std::exchange(other.m_turns, nullptr)) {}
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn();
        // False when the request was stopped before its turn came: nothing
        // may be sent then.
        bool held() const { return m_turns != nullptr; }

    private:
        friend class SessionTurns;
        explicit Turn(SessionTurns *turns) : m_turns(turns) {}
        SessionTurns *m_turns;
    };

    // Waits for the turn (at once when this thread has it already).
    Turn take();
    // Whether the request of flag is the one speaking now.
    bool isSpeaking(const std::atomic<bool> *flag) const;
    // Whether this thread has the turn; taken once only (its outermost).
    bool isHeldByThisThread() const;
    bool isHeldByThisThreadOnce() const;
    // Whether any thread has the turn or waits for one.
    bool isInUse() const;
    // Waiting callers look at their stop flags again (a flag was just set).
    void wake();

    // How many turns the window's thread has taken in this process.
    static int windowThreadTurns();

private:
    void release();

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<quint64> m_waiting; // tickets in the order they came; guarded by m_mutex
    quint64 m_nextTicket = 0;      // guarded by m_mutex
    std::thread::id m_owner;       // guarded by m_mutex
    int m_depth = 0;               // guarded by m_mutex
    const std::atomic<bool> *m_ownerStop = nullptr; // the speaking request's flag; guarded by m_mutex
};

} // namespace pf
