#pragma once
// The longest gap between the ticks of a main-thread timer: how long the
// event loop stood still while something ran. Measured in wall time and in
// the main thread's own processor time: on a loaded machine a wall gap also
// holds the time the thread waited for a processor, which the second
// figure leaves out. For widget tests and benchmarks alike.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <utility>

namespace pftest {

class GapMeter {
public:
    // Starts measuring at once, ticking every intervalMs.
    explicit GapMeter(int intervalMs = 5)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        start();
    }
    // Forgets what was measured and starts again.
    void start()
    {
        m_worst = m_worstCpu = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuMs();
        m_timer.start();
    }
    // Ends the measurement: the longest gap, wall and processor time.
    std::pair<double, double> stop()
    {
        tick();
        m_timer.stop();
        return {m_worst, m_worstCpu};
    }
    // A stretch the caller spent outside the event loop on purpose, timed
    // by itself (the call that opens something, say).
    void count(double wallMs, double cpuMs)
    {
        m_worst = std::max(m_worst, wallMs);
        m_worstCpu = std::max(m_worstCpu, cpuMs);
    }
    // The longest gaps so far, the one running now included.
    double worstMs()
    {
        tick();
        return m_worst;
    }
    double worstCpuMs()
    {
        tick();
        return m_worstCpu;
    }
    // The calling thread's processor time.
    static double threadCpuMs()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

private:
    void tick()
    {
        if (!m_timer.isActive())
            return;
        const double now = double(m_clock.nsecsElapsed()) / 1e6, cpu = threadCpuMs();
        m_worst = std::max(m_worst, now - m_last);
        m_worstCpu = std::max(m_worstCpu, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0, m_worst = 0, m_lastCpu = 0, m_worstCpu = 0;
};

} // namespace pftest
