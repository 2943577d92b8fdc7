#pragma once
// For the start-up benchmarks: once what it watches has been painted,
// prints the monotonic clock ("painted <ns>") and leaves at once, or, with
// PANEFLUX_HOLD_AFTER_PAINT set, stops its main thread there so that the
// harness reads what the start cost from /proc before it ends the process
// (leaving would put the unmapping of every library on the clock). Header
// only, so the benchmarks' plain-Qt reference windows use the same probe.
//
// Watching a window (installed on it): its first paint.
// Watching the application (installed on qApp, with rows > 0): the first
// paint of a list or table whose root shows at least that many rows, which
// at start is a panel showing its folder's entries.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace pf {

class PaintProbe : public QObject {
public:
    explicit PaintProbe(int rows = 0) : m_rows(rows) {}

    // The number of rows a probe waits for, from the environment variable
    // of that name (0 when unset or not a number).
    static int rowsFromEnvironment(const char *name)
    {
        bool ok = false;
        const int n = qEnvironmentVariableIntValue(name, &ok);
        return ok && n > 0 ? n : 0;
    }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !m_done && shows(o)) {
            m_done = true;
            QTimer::singleShot(0, [] {
                timespec ts{};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                std::printf("painted %lld\n", static_cast<long long>(ts.tv_sec) * 1000000000ll + ts.tv_nsec);
                std::fflush(stdout);
                if (qEnvironmentVariableIsSet("PANEFLUX_HOLD_AFTER_PAINT"))
                    for (;;)
                        ::pause();
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(o, e);
    }

private:
    bool shows(QObject *o) const
    {
        if (m_rows <= 0)
            return true;
        auto *view = qobject_cast<QAbstractItemView *>(o->parent());
        if (!view || view->viewport() != o || !view->model())
            return false;
        return view->model()->rowCount(view->rootIndex()) >= m_rows;
    }

    int m_rows = 0;
    bool m_done = false;
};

} // namespace pf
