/*
 * Keeps one flag pointer per thread; nested Scopes restore the outer one, so they must end in
 * reverse order.
 */
#include "requeststop.h"

namespace pf::requestStop {

namespace {
thread_local const std::atomic<bool> *t_current = nullptr;
} // namespace

const std::atomic<bool> *current()
{
    return t_current;
}

Scope::Scope(const std::atomic<bool> *flag) : m_previous(t_current)
{
    t_current = flag;
}

Scope::~Scope()
{
    t_current = m_previous;
}

} // namespace pf::requestStop
