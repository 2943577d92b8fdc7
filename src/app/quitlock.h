#pragma once
// The plug-in quit lock: a plug-in that must not be interrupted (a disc being
// burned) posts "PanefluxPlugInDeniesQuitting", and "PanefluxPlugInAllowsQuitting"
// when it is done. While any denial is unmatched the Quit menu item is
// disabled. The counter never goes below 0: an allowance without a denial
// would otherwise disable Quit for good. A quit request that does not come
// from the menu (log-out) is not affected. Main thread only.
#include <QObject>

namespace pf {

class NotificationCenter;

class QuitLock : public QObject {
    Q_OBJECT
public:
    static QuitLock &shared();
    explicit QuitLock(QObject *parent = nullptr);

    // Starts counting the two notifications of the centre (once).
    void observe(NotificationCenter &center);

    void denyQuitting();
    void allowQuitting();
    void reset();
    int count() const { return m_count; }
    bool isQuitEnabled() const { return m_count == 0; }

Q_SIGNALS:
    void quitEnabledChanged(bool enabled);

private:
    void setCount(int count);
    int m_count = 0;
    NotificationCenter *m_observed = nullptr;
};

} // namespace pf
