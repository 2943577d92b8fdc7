/*
 * Keeps a list of observers and calls those that match a posted notification. A post on the main
 * thread goes straight to deliver; one from another thread is copied and queued there. The mutex
 * is released before a callback runs, so callbacks may themselves register, remove or post.
 */
#include "notificationcenter.h"
#include "mainthread.h"

#include <QObject>
#include <algorithm>

namespace pf {

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Never deleted, so the centre outlives the queued posts and the destroyed connections that
    // hold its address.
    static NotificationCenter *c = new NotificationCenter;
    return *c;
}

NotificationCenter &NotificationCenter::workspaceCenter()
{
    static NotificationCenter *c = new NotificationCenter;
    return *c;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const void *owner, const QString &name, Callback cb)
{
    QMutexLocker lock(&m_mutex);
    ObserverId id = m_nextId++;
    m_observers.push_back({id, owner, name, std::move(cb)});
    return id;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(QObject *owner, const QString &name, Callback cb)
{
    // The cast picks the other overload; without it this one would call itself.
    ObserverId id = addObserver(static_cast<const void *>(owner), name, std::move(cb));
    if (owner) {
        // Removal on destruction; one connection per registration is cheap.
        QObject::connect(owner, &QObject::destroyed, [this, id] { removeObserver(id); });
    }
    return id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_observers, [id](const Observer &o) { return o.id == id; });
}

void NotificationCenter::removeObserver(const void *owner)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_observers, [owner](const Observer &o) { return o.owner == owner; });
}

void NotificationCenter::removeObserver(const void *owner, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_observers, [&](const Observer &o) { return o.owner == owner && o.name == name; });
}

bool NotificationCenter::hasObserver(const void *owner, const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    return std::any_of(m_observers.begin(), m_observers.end(),
                       [&](const Observer &o) { return o.owner == owner && o.name == name; });
}

void NotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification &n)
{
    if (isMainThread()) {
        deliver(n);
    } else {
        // n is copied, as the poster's object may be gone when the queue is served.
        runOnMain([this, n] { deliver(n); });
    }
}

void NotificationCenter::deliver(const Notification &n)
{
    // Snapshot the matching ids: an observer may add or remove observers
    // while it runs. A removed observer is not called afterwards.
    std::vector<ObserverId> ids;
    {
        QMutexLocker lock(&m_mutex);
        // An observer added during this delivery is not among ids and hears only later posts.
        for (const auto &o : m_observers)
            if (o.name.isEmpty() || o.name == n.name)
                ids.push_back(o.id);
    }
    for (ObserverId id : ids) {
        Callback cb;
        {
            QMutexLocker lock(&m_mutex);
            // Looked up again by id, since an iterator into the vector might not survive a change
            // made by an earlier callback.
            auto it = std::find_if(m_observers.begin(), m_observers.end(),
                                   [id](const Observer &o) { return o.id == id; });
            if (it == m_observers.end())
                continue;
            // A copy, so that an observer which removes itself does not destroy the function it is
            // running in.
            cb = it->cb;
        }
        cb(n);
    }
}

} // namespace pf
