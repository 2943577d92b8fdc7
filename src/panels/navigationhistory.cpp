/*
 * Keeps two stacks of locations and lets m_state choose which one record() pushes to. goBack() and
 * goForward() hold that state only while show() runs, so the navigation must call record() before
 * show() returns; a later call counts as a new navigation and clears the forward stack.
 */
#include "navigationhistory.h"

namespace pf {

void NavigationHistory::record(HistoryEntry entry)
{
    switch (m_state) {
    case State::GoingBack:
        m_forward.push_back(std::move(entry));
        break;
    case State::GoingForward:
        m_back.push_back(std::move(entry));
        break;
    case State::Normal:
        m_back.push_back(std::move(entry));
        m_forward.clear();
        break;
    }
}

void NavigationHistory::goBack(const Navigator &show)
{
    // The state test also ignores a step requested from inside show().
    if (m_back.empty() || m_state != State::Normal)
        return;
    HistoryEntry e = std::move(m_back.back());
    m_back.pop_back();
    m_state = State::GoingBack;
    show(e);
    m_state = State::Normal;
}

void NavigationHistory::goForward(const Navigator &show)
{
    if (m_forward.empty() || m_state != State::Normal)
        return;
    HistoryEntry e = std::move(m_forward.back());
    m_forward.pop_back();
    m_state = State::GoingForward;
    show(e);
    m_state = State::Normal;
}

void NavigationHistory::clear()
{
    m_back.clear();
    m_forward.clear();
}

} // namespace pf
