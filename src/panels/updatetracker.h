#pragma once
// The one directory watcher of the process. Panels and expanded rows ask it
// to watch the local folders they show; when something changes in one, the
// target (the main window, which posts "PanefluxUpdatedLocation") is told
// the folder's path once, on the main thread, 0.3 s after the last change
// (at most about 1.5 s after the first, so a folder that never stops
// changing is still refreshed).
//
// inotify on one watcher thread. Watches are counted: a folder stays
// watched until every addPollPath has been matched by a removePollPath.
// Folders that cannot be written, and folders on network or FUSE file
// systems (whose changes inotify does not see), are not watched.
//
// Threads: the instance is made and reports on the main thread; watches
// are added and removed from any thread (under the lock, as is the
// pending-path list the watcher thread fills).
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace pf {

class UpdateTracker : public QObject {
    Q_OBJECT
public:
    // Created on first use, which must be on the main thread.
    static UpdateTracker &sharedInstance();

    // Folders are their exact bytes: a folder whose name is not text is
    // watched and reported as itself, never as a look-alike.
    using Target = std::function<void(const QByteArray &folder)>;
    // The target is called for each changed folder, on the main thread.
    // context: when it is destroyed the target is dropped.
    void setTarget(QObject *context, Target target);

    // True when the folder is watched (one more hold on its watch).
    // entriesLater: the changes of its entries (attributes, files written)
    // are watched only from watchEntries() on; its own (entries made,
    // removed, renamed) at once.
    bool addPollPath(const QByteArray &path, bool entriesLater = false);
    void watchEntries(const QByteArray &path);
    bool watchesEntries(const QByteArray &path) const;
    void removePollPath(const QByteArray &path);
    bool isWatched(const QByteArray &path) const;
    // A bulk change of a watched folder's entries (a multi-rename): while
    // it goes on the folder's watch takes none of their events, so the
    // kernel queues none and the watcher thread wakes for none (the folder
    // going away is still seen). resume() watches them again and reports
    // the folder once. Counted; a folder not watched is passed over. Any
    // thread: resume() may take the kernel a while over a big folder.
    void suspend(const QByteArray &path);
    void resume(const QByteArray &path);
    // A folder given as text (typed or saved): encoded the way the
    // locale's file names are.
    bool addPollPath(const QString &path) { return addPollPath(QFile::encodeName(path)); }
    void removePollPath(const QString &path) { removePollPath(QFile::encodeName(path)); }
    bool isWatched(const QString &path) const { return isWatched(QFile::encodeName(path)); }
    // Does nothing (kept for callers that eject volumes).
    void removePollPathWithChildren(const QByteArray &) {}

    // The polling flag: set when the main window first becomes key. The
    // watcher works whatever it says.
    void startPolling() { m_polling = true; }
    void stopPolling() { m_polling = false; }
    bool isPolling() const { return m_polling; }

    // Delay between the last change and the report (tests may shorten it).
    void setDelays(int quietMs, int maxMs);

private:
    UpdateTracker();
    ~UpdateTracker() override;
    void run();
    void noteChange(const QByteArray &path); // watcher thread
    void forwadMessage();                  // main thread
    void startTimerTick();                 // main thread

    int m_fd = -1;      // inotify
    int m_wakeFd = -1;  // eventfd that ends the watcher thread
    std::thread m_thread;
    bool m_polling = false;

    struct Watch {
        int wd = -1;
        int count = 0;
        bool entries = false; // its entries' changes are watched too
        int suspended = 0;    // suspend() calls not yet resumed
    };
    mutable QMutex m_mutex;             // guards the members below
    QHash<QByteArray, Watch> m_watches;        // path → watch
    QHash<int, QList<QByteArray>> m_paths;     // watch descriptor → paths (bind mounts may share one)
    QList<QByteArray> m_pending;               // changed folders not yet reported, each once

    QPointer<QObject> m_targetContext;
    bool m_hasContext = false;
    std::atomic<bool> m_targetSet{false};
    Target m_target;
    QTimer m_timer;
    QElapsedTimer m_firstPending;
    int m_quietMs = 300;
    int m_maxMs = 1500;
};

// One hold on the watch of a folder, taken with addPollPath and let go
// when destroyed. The watch is taken before the folder is read, so nothing
// that changes after the reading began goes unseen. Letting go runs on a
// worker: for a folder of many entries the kernel walks them all to take a
// watch off, which would hold up the window.
class FolderWatch {
public:
    // Any thread, once the tracker exists; null when the folder is not
    // watched (see addPollPath).
    static std::unique_ptr<FolderWatch> take(const QByteArray &path, bool entriesLater = false);
    // After take(path, true): the entries' changes from now on too.
    void watchEntries();
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;
    const QByteArray &path() const { return m_path; }

private:
    explicit FolderWatch(QByteArray path) : m_path(std::move(path)) {}
    QByteArray m_path;
};

} // namespace pf
