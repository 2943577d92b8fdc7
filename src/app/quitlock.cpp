/*
 * Counts the denials plug-ins post against quitting and signals when Quit becomes possible or
 * impossible; each change goes through setCount.
 */
#include "quitlock.h"

#include "base/notificationcenter.h"
#include "app/windowkeys.h"

namespace pf {

QuitLock &QuitLock::shared()
{
    static QuitLock *lock = new QuitLock; // lives as long as the process
    return *lock;
}

QuitLock::QuitLock(QObject *parent) : QObject(parent) {}

void QuitLock::observe(NotificationCenter &center)
{
    // Observing the same centre again would count each of its notifications twice.
    if (m_observed == &center)
        return;
    m_observed = &center;
    center.addObserver(this, windowkeys::PanefluxPlugInDeniesQuitting, [this](const Notification &) { denyQuitting(); });
    center.addObserver(this, windowkeys::PanefluxPlugInAllowsQuitting, [this](const Notification &) { allowQuitting(); });
}

void QuitLock::denyQuitting()
{
    setCount(m_count + 1);
}

void QuitLock::allowQuitting()
{
    if (m_count > 0)
        setCount(m_count - 1);
}

void QuitLock::reset()
{
    setCount(0);
}

void QuitLock::setCount(int count)
{
    // Taken before the count changes, so that going from 1 to 2 signals nothing, while 0 to 1 and
    // 1 to 0 do.
    const bool wasEnabled = isQuitEnabled();
    m_count = count;
    if (wasEnabled != isQuitEnabled())
        Q_EMIT quitEnabledChanged(isQuitEnabled());
}

} // namespace pf
