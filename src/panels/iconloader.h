#pragma once
// The two loaders of row icons and thumbnails. Both work on threads of
// their own from snapshots (path, type) and hand their results to the main
// thread, which applies them to the rows that still show that path; a
// loader thread never reads or writes a row.
//
// IconLoader: after a listing, the icon and label of every row that asks
// for a lazy icon. PreviewLoader: the thumbnails (list mode 0) or icons of
// the rows a panel queued in its IconPreviewHash, one thread per panel side,
// woken whenever rows are queued.
#include "fsitem.h"
#include "iconpreviewhash.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace pf {

class filesSource;

class IconLoader : public QObject {
    Q_OBJECT
public:
    explicit IconLoader(QObject *parent = nullptr);
    ~IconLoader() override;

    // Loads the icons of every row of the model (or of the rows given) that
    // asks for a lazy icon. A load still running is cancelled first.
    void start(const filesSource &model);
    void start(const std::vector<FSItemPtr> &rows);
    // What a load needs of the rows, taken apart from starting it: the
    // listing's worker takes it of a big folder's rows while they are still
    // its own, so the main thread does not reach into every row.
    struct Rows;
    using Snapshot = std::shared_ptr<Rows>;
    // Any thread that owns the rows (or the main thread).
    static Snapshot snapshot(const std::vector<FSItemPtr> &rows);
    // The same a row at a time, for a pass over the rows made anyway.
    static Snapshot emptySnapshot(size_t expectedRows);
    static void addToSnapshot(const Snapshot &snapshot, const FSItemPtr &row);
    void start(Snapshot rows);
    // Stops the running load at its next row; results not yet applied are
    // dropped. The panel cancels before it replaces its rows.
    void cancel();
    bool isRunning() const;

    // Waits (processing events) until the current load is done; tests.
    bool waitForFinished(int timeoutMs = 10000);

Q_SIGNALS:
    // Some rows got their icons (main thread).
    void iconsApplied();
    // The whole load is done (main thread).
    void finished();

private:
    struct Job;
    std::shared_ptr<Job> m_job;
};

class PreviewLoader : public QObject {
    Q_OBJECT
public:
    explicit PreviewLoader(QObject *parent = nullptr);
    ~PreviewLoader() override;

    // The queue the thread walks (the current panel's) and the panel's list
    // mode: 0 makes thumbnails, any other loads icons and labels.
    void setQueue(std::shared_ptr<IconPreviewHash> queue, int listMode);
    // There is work to do: the thread walks the queue from its top.
    void wake();
    // The panel lets go of the rows it queued: what is loaded for them,
    // on its way to the main thread, is dropped (the rows may be freed on
    // a worker meanwhile, which reads them).
    void dropRows() { m_rowsGeneration.fetch_add(1); }

Q_SIGNALS:
    // A row got its thumbnail or icon (main thread): redraw it.
    void rowLoaded(pf::FSItem *row);

private:
    void run();

    std::mutex m_mutex;                       // guards the three below
    std::condition_variable m_cond;
    std::shared_ptr<IconPreviewHash> m_queue;
    int m_listMode = 0;
    bool m_work = false;                      // 1: work to do, 0: idle
    std::atomic<bool> m_stop{false};
    std::shared_ptr<std::atomic<bool>> m_alive; // read by results on their way to the main thread
    std::atomic<quint64> m_rowsGeneration{0};   // see dropRows
    std::thread m_thread;
};

} // namespace pf
