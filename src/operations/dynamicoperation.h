#pragma once
// The base of every local file operation (copy, move, duplicate, link, move
// to the Trash): the confirmation, one worker thread with its progress tick
// on the main thread, the size pass, the per-item walk, the prompt through
// which the worker asks the user and waits, Pause and Stop.
//
// A caller creates the operation, calls loadUI (or setView), then one of the
// doSupposedOperation forms, and lets go: the operation deletes itself after
// its end step has closed the window (setAutoDelete(false) keeps it, for
// tests). finished() is emitted on the main thread after the end step.
//
// Threads: the object lives on the main thread; every public method is for
// the main thread except Stop, postAnswer and the read-only getters, which
// may be called from any thread. The worker owns the walk state; the flags
// and counters it shares with the window are atomic; the current file name
// is guarded by m_nameMutex.
#include "operationview.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/stat.h>

#include "base/answerqueue.h"

class QTimer;

namespace pf {

class PanelInterface;

// A panel reference that goes quiet when the panel (a QObject) is destroyed.
class PanelRef {
public:
    void set(PanelInterface *panel);
    PanelInterface *get() const;

private:
    PanelInterface *m_panel = nullptr;
    QPointer<QObject> m_guard;
    bool m_guarded = false;
};

class DynamicOperation : public QObject {
    Q_OBJECT
public:
    using ViewFactory = std::function<OperationView *(DynamicOperation *, const QRect &)>;

    explicit DynamicOperation(QObject *parent = nullptr);
    ~DynamicOperation() override;

    // The window factory (the composition installs OperationWindow's); without
    // one, loadUI leaves the operation without a window. Main thread only,
    // like loadUI.
    static void setViewFactory(ViewFactory factory);
    // Windows still open (the quit check counts them as running operations).
    static int openOperationCount();
    // Quitting: every operation still asking for its confirmation is
    // cancelled and every running one is stopped the way its Stop button
    // stops it (a partly written file removed, a move's source kept); this
    // returns once each has finished its clean-up and its end step. The
    // event loop runs meanwhile, so workers waiting for the main thread go
    // on. Main thread only; answers the number of operations stopped.
    static int stopAllAndWait();

    // Creates the operation window over the frame and sets its title.
    void loadUI(const QRect &frame);
    // A view that stays the caller's (tests).
    void setView(OperationView *view);
    OperationView *view() const { return m_view; }
    void setAutoDelete(bool on) { m_autoDelete = on; }

    // Paths and destination as their exact bytes: a name that is not valid
    // in any encoding is acted on as itself.
    void doSupposedOperation(const QList<QByteArray> &paths, const QByteArray &dest, PanelInterface *active,
                             PanelInterface *nonactive, bool prompt);
    // The same without panels.
    void doSupposedOperation(const QList<QByteArray> &paths, const QByteArray &dest, bool prompt);

    // The confirmation's "OK".
    void ClosePromptWindow();
    // "Cancel" during the confirmation; otherwise toggles the pause.
    void Pause();
    // Any thread.
    virtual void Stop();
    // A prompt button's answer (OperationAnswer); any thread.
    void postAnswer(int code);
    // The "ignore all errors" box.
    void setIgnoreAllErrors(bool on);

    bool isPrompting() const { return m_prompting; }
    bool isPaused() const { return m_paused.load(); }
    bool isRunning() const { return m_thread.joinable(); }
    bool wasStopped() const { return m_stopRequested.load(); }
    quint64 progressAmount() const { return m_progressAmount.load(); }
    quint64 sizeToProcess() const { return m_sizeToProcess.load(); }
    QStringList succededPaths() const; // after the end, as display text
    QList<QByteArray> succededRawPaths() const { return m_succededPaths; } // after the end
    // The destination's exact bytes: what "update path" and "updated
    // location" notices carry, so the folder itself (not one whose name
    // shows the same text) is refreshed.
    const QByteArray &destinationBytes() const { return m_dest; }

    // The completion sound's rule: at least 210763776 bytes, and the user
    // default "PanefluxPlaysSounds" missing or anything but 1.
    static bool shouldSignalCompletion(quint64 sizeToProcess);

    // Tests: the copy's chunk size and a hook called between chunks.
    void setChunkSizeForTesting(size_t bytes) { m_chunkSize = bytes; }
    void setChunkHookForTesting(std::function<void()> hook) { m_chunkHook = std::move(hook); }

Q_SIGNALS:
    void finished();

protected:
    // One item of the walk: its path and its lstat.
    struct Item {
        QByteArray path;
        struct stat st;
        bool complete = true; // false: st holds only type, inode and device (a regular file)
        int depth = 0; // 0 for a top-level item
        bool isDir() const { return S_ISDIR(st.st_mode); }
        bool isLink() const { return S_ISLNK(st.st_mode); }
    };
    // OperationOnDirectory answers: below 0 refused (not entered), 0 walk
    // the children, Handled done without the children (a folder renamed).
    static constexpr int Handled = 1;

    // Subclasses.
    virtual QString windowTitle() const = 0;
    virtual void promtFunction() = 0;       // main thread: the confirmation texts
    virtual void supposedOperation() = 0;   // the worker body
    virtual void beep() = 0;                // the end step, main thread
    virtual int OperationOnFile(const Item &item);
    virtual int OperationOnDirectory(const Item &item);
    virtual void postProcessDirectory(const Item &item);
    // After a top-level folder's walk (base: postProcessDirectory).
    virtual void postProcessFrontDirectory(const Item &item);
    virtual void retrieveSubPathsForOperation();
    virtual void tryList(); // the progress tick, main thread
    // Main thread: the window shows the running stage and the worker is
    // about to start.
    virtual void runningStarted() {}
    // Main thread: the confirmation was cancelled; the window closes next.
    virtual void confirmationCancelled() {}

    // Worker helpers.
    void evaluate();                               // the size pass
    // Walks one item: -1 refused, 0 done (a folder: entered and its children
    // walked, or stopped), Handled (a folder done without its children).
    // Sub-folders that were entered get postProcessDirectory after their
    // children; a top-level folder gets postProcessFrontDirectory from
    // retrieveSubPathsForOperation.
    int RecursiveTraverseForOperation(const Item &item);
    // The prompt: answers an operation answer code; remembered is the slot
    // of the prompt's kind of error.
    int riseException(const QString &itemLine, const QString &title, const QString &descr,
                      const QString &function, const QString &skip, int *remembered);
    // The prompt for a file larger than the target's file system keeps
    // (limit: that size, 0 when not known), refused before anything was
    // made; every copy onto a local folder says it in these words.
    int refuseTooLarge(const QString &itemLine, quint64 limit, int *remembered);
    // Runs fn with the view on the main thread (waiting, or not).
    void onView(std::function<void(OperationView &)> fn, bool wait = true);
    void onMain(std::function<void()> fn, bool wait = true);
    void waitWhilePaused();
    bool shouldContinue() const { return m_shouldContinue.load(); }
    // The program is quitting (stopAllAndWait stopped this operation).
    bool isQuitting() const { return m_quitting.load(); }
    const std::atomic<bool> *continueFlag() const { return &m_shouldContinue; }
    void setShouldContinue(bool on) { m_shouldContinue.store(on); }
    void setCurrentFilename(const QString &name);
    QString currentFilename() const;
    void initProgress(double units);
    // The target of an item: D, "/" (not doubled), the top-level item's new
    // name, then the rest of the path below the top-level item.
    QByteArray targetPath(const QByteArray &path) const;
    void setStopPostsAnswer(bool on) { m_stopPostsAnswer = on; }
    // Before doSupposedOperation: the progress tick's period, and whether
    // "PanefluxShouldAlwaysIgnoreErrors" is read (the transfers ignore it).
    void setTickInterval(int ms) { m_tickInterval = ms; }
    int tickInterval() const { return m_tickInterval; }
    void setReadsIgnoreAllDefault(bool on) { m_readsIgnoreAllDefault = on; }
    // The end step closes the window on the next pass of the event loop.
    void closeWindowLater();
    // The destination folder's identity, taken by the size pass.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        bool valid = false;
        bool isIdentityOf(dev_t d, ino_t i) const { return valid && d == device && i == inode; }
    };
    const Identity &destinationIdentity() const { return m_destIdentity; }
    // The size pass met the destination folder inside the top-level item at
    // topPath (through a bind mount, say): copying it there would never end.
    bool holdsDestination(const QByteArray &topPath) const;
    // Display path helpers on the destination.
    QString destinationDisplayPath() const;

    // State (worker unless noted).
    QList<QByteArray> m_providedPaths; // exact bytes; set at start, read-only after
    QByteArray m_dest;                 // the destination's exact bytes
    PanelRef m_sndr, m_rcvr;           // main thread only
    QList<QByteArray> m_succededPaths; // worker; read after the end
    QByteArray m_topPath;              // the top-level item being walked
    QByteArray m_detectSource;         // the folder of the top-level item
    QByteArray m_lastPathComponent;    // its name
    QByteArray m_anotherName;          // its name at the destination
    Identity m_destIdentity;                   // worker, from the size pass
    std::vector<QByteArray> m_holdsDestination; // worker, from the size pass
    std::atomic<quint64> m_progressAmount{0};
    std::atomic<quint64> m_sizeToProcess{0};
    std::atomic<int> m_errorCode{0};
    std::atomic<bool> m_ignoreAllErrors{false};
    size_t m_chunkSize = 8u << 20;
    std::function<void()> m_chunkHook;

private:
    void doActualOperation();
    void workerMain();
    void finishOnMain();

    OperationView *m_view = nullptr;
    std::unique_ptr<OperationView> m_ownedView;
    bool m_autoDelete = true;
    std::atomic<bool> m_prompting{false}; // the confirmation is shown
    bool m_stopPostsAnswer = true;
    bool m_readsIgnoreAllDefault = true;
    int m_tickInterval = 500;            // ms
    std::atomic<bool> m_shouldContinue{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_quitting{false};   // set by stopAllAndWait
    std::atomic<bool> m_askingUser{false}; // the worker waits for a prompt's answer
    std::atomic<int> m_walkCancel{0};
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseCond;
    mutable std::mutex m_nameMutex;
    QString m_currentFilename;       // guarded by m_nameMutex
    AnswerQueue m_queue;
    QTimer *m_timer = nullptr;       // main thread
    quint64 m_ticks = 0;             // main thread
    std::thread m_thread;
    std::vector<std::pair<dev_t, ino_t>> m_ancestors; // worker: folders being walked
};

} // namespace pf
