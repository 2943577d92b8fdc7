#pragma once
// Process-wide notification centres (the default one and the workspace one).
// Observers are called synchronously, in registration order, on the main
// thread. A post from another thread is queued to the main thread.
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <vector>

class QObject;

namespace pf {

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification &)>;
    using ObserverId = quint64;

    static NotificationCenter &defaultCenter();
    static NotificationCenter &workspaceCenter();

    // `owner` is any address that identifies the observer for removal; an
    // empty name observes every notification. When owner is a QObject, use
    // the QObject overload: it is removed automatically when destroyed.
    ObserverId addObserver(const void *owner, const QString &name, Callback cb);
    ObserverId addObserver(QObject *owner, const QString &name, Callback cb);
    void removeObserver(ObserverId id);
    void removeObserver(const void *owner);
    void removeObserver(const void *owner, const QString &name);
    bool hasObserver(const void *owner, const QString &name) const;

    // Main thread: delivered before post returns. Other threads: queued.
    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});
    void post(const Notification &n);

private:
    NotificationCenter() = default;
    void deliver(const Notification &n);

    struct Observer {
        ObserverId id;
        const void *owner;
        QString name;
        Callback cb;
    };
    mutable QMutex m_mutex; // guards m_observers and m_nextId
    std::vector<Observer> m_observers;
    ObserverId m_nextId = 1;
};

} // namespace pf
