#pragma once
// For the start-up benchmark: once the window it watches has been painted,
// prints the monotonic clock ("painted <ns>") and leaves at once. Header
// only, so the benchmark's plain-Qt reference window uses the same probe.
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace pf {

class PaintProbe : public QObject {
public:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, [] {
                timespec ts{};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                std::printf("painted %lld\n", static_cast<long long>(ts.tv_sec) * 1000000000ll + ts.tv_nsec);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(o, e);
    }

private:
    bool m_done = false;
};

} // namespace pf
