#pragma once
// The stop flag of the request the calling thread makes now. A caller that
// may give up on a slow request (a panel's listing of a server folder)
// names its flag for the length of the call; what serves the request (a
// server session's queue of turns) looks at it while the request waits
// for its turn and while it runs. Each thread has its own.
#include <atomic>

namespace pf::requestStop {

// The flag named by the innermost Scope of this thread; nothing outside one.
const std::atomic<bool> *current();
inline bool stopped()
{
    const std::atomic<bool> *f = current();
    return f && f->load();
}

class Scope {
public:
    explicit Scope(const std::atomic<bool> *flag);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    const std::atomic<bool> *m_previous;
};

} // namespace pf::requestStop
