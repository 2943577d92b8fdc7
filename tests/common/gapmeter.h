#pragma once
// The longest gap between the ticks of a main-thread timer: how long the
// event loop stood still while something ran. Measured in wall time and in
// the main thread's own processor time: on a loaded machine a wall gap also
// holds the time the thread waited for a processor, which the second
// figure leaves out. A third figure, the stall, is the wall gap less the
// time the thread stood runnable in the scheduler's queue: what the thread
// itself spent, computing or blocked (a sleep, a read, a lock), which is
// what a test holds to a limit. For widget tests and benchmarks alike.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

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
        m_worst = m_worstCpu = m_worstStall = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuMs();
        m_lastQueued = threadQueuedMs();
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
        m_worstStall = std::max(m_worstStall, wallMs);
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
    // The longest gap less the time the thread waited for a processor. Where
    // the kernel keeps no such account it is the wall gap.
    double worstStallMs()
    {
        tick();
        return m_worstStall;
    }
    // The calling thread's processor time.
    static double threadCpuMs()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    // How long the calling thread has stood runnable but not running (the
    // second field of its schedstat), 0 where the kernel does not say.
    static double threadQueuedMs()
    {
        const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        char buf[128];
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0)
            return 0;
        buf[n] = 0;
        unsigned long long running = 0, queued = 0;
        if (std::sscanf(buf, "%llu %llu", &running, &queued) != 2)
            return 0;
        return double(queued) / 1e6;
    }

private:
    void tick()
    {
        if (!m_timer.isActive())
            return;
        const double now = double(m_clock.nsecsElapsed()) / 1e6, cpu = threadCpuMs(), queued = threadQueuedMs();
        m_worst = std::max(m_worst, now - m_last);
        m_worstCpu = std::max(m_worstCpu, cpu - m_lastCpu);
        m_worstStall = std::max(m_worstStall, now - m_last - (queued - m_lastQueued));
        m_last = now;
        m_lastCpu = cpu;
        m_lastQueued = queued;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0, m_worst = 0, m_lastCpu = 0, m_worstCpu = 0, m_lastQueued = 0, m_worstStall = 0;
};

} // namespace pftest
