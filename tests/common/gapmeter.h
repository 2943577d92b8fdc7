#pragma once
// The longest gap between the ticks of a 5 ms main-thread timer: how long
// the event loop stood still while something ran. For widget tests and
// benchmarks alike.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace pftest {

class GapMeter {
public:
    GapMeter()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_timer.start(5);
    }
    qint64 worstMs()
    {
        tick();
        return m_worst;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_worst = 0;
};

} // namespace pftest
