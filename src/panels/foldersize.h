#pragma once
// Folder sizes on request (Space in a panel): the logical sizes of every file
// at and below a path. Symbolic links are never followed: a link counts with
// its own size, wherever it is met. The walk runs on a worker thread and can
// be cancelled between any two children.
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <thread>

namespace pf {

struct FolderSizeTotal {
    quint64 bytes = 0;
    quint64 items = 0;      // files counted (folders count nothing)
    bool cancelled = false;
};

// Synchronous walk. `progress` (may be empty) is called each time a folder is
// entered, with the running total. Unreadable folders add nothing.
// path: the exact bytes; the text form encodes it as the locale's file
// names are.
FolderSizeTotal computeFolderSize(const QByteArray &path, const std::atomic<bool> &cancel,
                                  const std::function<void(const FolderSizeTotal &)> &progress = {});
FolderSizeTotal computeFolderSize(const QString &path, const std::atomic<bool> &cancel,
                                  const std::function<void(const FolderSizeTotal &)> &progress = {});

// One request: sizes of several paths, one after the other, on a thread of
// its own. Signals arrive on the thread that owns the calculator (the main
// thread). Destroying it cancels the walk and waits for the thread.
class Calculator : public QObject {
    Q_OBJECT
public:
    explicit Calculator(QObject *parent = nullptr);
    ~Calculator() override;

    // Starts the walk; false when one is already running.
    bool startCalculationForPaths(const QList<QByteArray> &paths);
    bool startCalculationForPaths(const QStringList &paths);
    void cancel(); // Esc: the item being computed is left as it was
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // Running total of paths[index], at most every 100 ms.
    void progress(int index, quint64 bytes);
    // paths[index] is done.
    void itemFinished(int index, quint64 bytes);
    // The walk ended; `cancelledAt` is the index being computed when it was
    // cancelled, or -1 when every path was done.
    void finished(int cancelledAt);

private:
    void join();

    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    bool m_running = false; // main thread only
};

} // namespace pf
