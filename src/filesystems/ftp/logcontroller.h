#pragma once
// LogController: the one protocol log of the application. Sessions append
// text from any thread with log(); the window (installed by the interface
// layer) takes the pending text on the main thread once a second while it
// is open. Passwords never reach it: sessions put asterisks in their place.
#include <QMutex>
#include <QString>
#include <functional>

namespace pf {

class LogController {
public:
    static LogController &sharedInstance(); // created once, thread-safe

    // Any thread; returns at once. Callers put line breaks themselves.
    void log(const QString &text);
    // Main thread (the window's flush): the pending text, emptied.
    QString takePending();

    // The interface layer shows the window; until one is installed open()
    // only logs that there is none. Main thread.
    void setWindowOpener(std::function<void()> opener);
    void open();

private:
    LogController() = default;
    QMutex m_mutex;     // guards m_cache
    QString m_cache;    // pending text
    std::function<void()> m_opener; // main thread only
};

} // namespace pf
