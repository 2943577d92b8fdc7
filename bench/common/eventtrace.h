#pragma once
// An application that prints the main-thread events that held the event
// loop up longest: every outermost event (what one turn of the loop ran)
// that took at least the threshold, with its type, its receiver and the
// page faults the main thread took meanwhile. For
// benchmarks: PF_BENCH_TRACE=<ms> turns it on.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

#include <sys/resource.h>

namespace pfbench {

class TracingApp : public QApplication {
public:
    TracingApp(int &argc, char **argv)
        : QApplication(argc, argv), m_threshold(qEnvironmentVariableIntValue("PF_BENCH_TRACE"))
    {
    }
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_threshold <= 0 || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const int type = event->type();
        ++m_depth;
        const long faults = pageFaults();
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = t.nsecsElapsed() / 1e6;
        if (ms >= m_threshold)
            std::printf("  event %d to %s (%s) took %.1f ms, %ld page faults\n", type,
                        receiver->metaObject()->className(), qPrintable(receiver->objectName()), ms,
                        pageFaults() - faults);
        return r;
    }

private:
    static long pageFaults()
    {
        rusage u{};
        ::getrusage(RUSAGE_THREAD, &u);
        return u.ru_minflt + u.ru_majflt;
    }
    double m_threshold;
    int m_depth = 0;
};

} // namespace pfbench
