#pragma once
// One run of a command-line archiver (zip, unzip, tar, gzip, bzip2) as a
// child process, with progress, the "Compression error" prompt and Stop.
//
// The tool gets an argument vector (never a shell) that holds only fixed
// option texts: every path reaches it through a descriptor we opened from
// the path's exact bytes (its working folder, its standard input and
// output, or "/proc/self/fd/N"), and names to archive come as a list on its
// standard input. So no file name is ever read as an option, and names that
// are not valid UTF-8 survive.
//
// The tool ends with the program (it is killed when the program ends, however
// that happens), so it never goes on writing alone.
//
// run() keeps the caller waiting in a local event loop while the tool runs,
// so the windows stay served (the progress window's Stop, the prompts).
// Main thread only.
#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcArchiveTools)

class QProcess;
class QTimer;

namespace pf {

// What a run shows. The application shows a progress window and alert
// boxes; tests answer from a script. Main thread only.
class ToolFeedback {
public:
    virtual ~ToolFeedback() = default;
    // Opens (or re-titles) the run's progress window; stop is called when the
    // user presses its Stop button.
    virtual void openProgress(const QString &title, std::function<void()> stop) = 0;
    virtual void setCurrentString(const QString &text) = 0;
    virtual void setPercentString(const QString &text) = 0;
    virtual void setComplimentString(const QString &text) = 0;
    virtual void setMaxValue(double value) = 0;
    virtual void setValue(double value) = 0;
    virtual void closeProgress() = 0;
    // The "Compression error" prompt with the tool's text shown as it is.
    // Answers 1 Stop, 2 Ignore, 3 Ignore All. Waits for the user.
    virtual int displayError(const QString &text) = 0;
    // An alert with one "Close" button.
    virtual void alert(const QString &title, const QString &message) = 0;
};

// A descriptor opened by us (closed with the object).
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd &&o) noexcept : m_fd(o.release()) {}
    Fd &operator=(Fd &&o) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd();
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();

private:
    int m_fd = -1;
};

// The path a child uses to reach a descriptor it inherited.
QString fdPath(int fd);
QString fdPath(int fd, const QByteArray &name);

// The item count of the names in a folder (what zip and a verbose tar list:
// 1 per folder and 1 per other item, links not followed). Any thread; stops
// early when stop becomes true.
quint64 countArchiveItems(int dirFd, const std::vector<QByteArray> &names, const std::atomic<bool> &stop);

struct ToolCommand {
    QString program;          // absolute path of the tool
    QStringList arguments;    // fixed option texts only
    int workingDirFd = -1;    // the child's working folder (fchdir), or ours
    int stdinFd = -1;         // fed to the tool as its standard input
    QByteArray stdinData;     // else written to it, then closed (empty: nothing to read)
    int stdoutFd = -1;        // the tool writes here directly; else its lines are counted
    std::vector<int> passFds; // reachable in the child as /proc/self/fd/N
    bool tarErrors = false;   // tar's form of the error text
    // Error texts are gathered and told once, when the tool has ended with
    // a failure (one prompt naming every item it could not write), instead
    // of a prompt for each text while it runs.
    bool errorsAtEnd = false;
    // With errorsAtEnd: lines that are only warnings about something the
    // tool still did as asked (bsdtar's word about a name it wrote as its
    // stored bytes). They are logged, never shown, and a run whose only
    // error texts they are (with bsdtar's closing "Error exit delayed"
    // line, and its status 1) has ended well.
    QStringList warningLines;
    // With errorsAtEnd: lines about how the archive ends that the caller
    // checks itself once the tool has ended (bsdtar reading on past a tar's
    // end marker into other bytes). A run whose only error texts they are
    // (and bsdtar's closing line, status 1) ends as Finished, with
    // endLeftToCaller() saying so; it is the caller's to refuse.
    QStringList endLines;
    // With errorsAtEnd and tarErrors: "<name>: Can't restore time: …" of an
    // item that is a symbolic link in workingDirFd is a note, not a failure
    // (a file system that cannot set a link's own time, as sshfs): the link
    // was written. The notes are told once the run has ended well.
    bool linkTimesAreNotes = false;
};

enum class RunStatus {
    Finished, // the tool ended with status 0, or its failure was accepted (Ignore)
    Failed,   // could not start, ended with an error, or output could not be written
    Stopped,  // Stop in the progress window, or Stop answered in the error prompt
};

class ToolRun {
public:
    explicit ToolRun(ToolFeedback *feedback);
    ~ToolRun();
    ToolRun(const ToolRun &) = delete;
    ToolRun &operator=(const ToolRun &) = delete;

    ToolFeedback *feedback() const { return m_feedback; }

    // Progress by output lines (one per item: zip, verbose tar, unzip)
    // against itemsToProcess, or by the bytes the tool has read of its
    // standard input against the window's maximum.
    enum class Progress { Lines, InputBytes };
    // Runs the tool and waits for its end.
    RunStatus run(const ToolCommand &command, Progress progress);

    // The progress window's Stop: the run stops and the tool is ended.
    void abortAction();
    bool shouldContinue() const { return m_shouldContinue; }
    // The last answer of the error prompt: 0 none yet, 1 Stop, 2 Ignore,
    // 3 Ignore All. Kept for the whole life of the object (both phases of a
    // two-phase run).
    int errorRet() const { return m_errorRet; }

    // The progress total by items; the window's maximum follows it.
    void setItemsToProcess(quint64 n);
    quint64 itemsToProcess() const { return m_itemsToProcess; }
    // Counts the items under the names in the folder on a worker while the
    // tool already runs (a folder counts 1 and so does each item in it;
    // links are not followed, as zip -y and tar do not follow them); the
    // count becomes itemsToProcess when it is known.
    void startCounting(int dirFd, const std::vector<QByteArray> &names);
    // The progress total by input bytes.
    void setInputTotal(quint64 bytes);
    // Shows an error through the prompt (nothing once Ignore All was
    // answered); answers the code.
    int displayError(const QString &text);
    // The links whose time the file system did not keep (linkTimesAreNotes).
    const QList<QByteArray> &linkTimesNotKept() const { return m_linkTimes; }
    // The last run ended as Finished although the tool failed, its only
    // error texts being ToolCommand::endLines: the caller checks the end.
    bool endLeftToCaller() const { return m_endLeftToCaller; }

    // The text of a failure that ended the last run (empty otherwise).
    QString failureText() const { return m_failure; }

private:
    void readOutput();
    // Whole lines only (a tool writes a line in pieces), unless the tool
    // has ended: then whatever is left.
    void readErrors(bool ended = false);
    void handleErrorText(const QString &text);
    void pollInput();
    void finish();
    void showLines(bool force);
    // The tool's error bytes without its "Can't restore time" lines of
    // links (linkTimesAreNotes), which are noted instead.
    QByteArray withoutLinkTimes(const QByteArray &data);
    QPointer<QObject> m_loop;

    ToolFeedback *m_feedback;
    QProcess *m_process = nullptr;
    QTimer *m_poll = nullptr;
    QTimer *m_kill = nullptr;
    bool m_shouldContinue = true;
    bool m_stopAnswered = false;
    bool m_done = false;
    bool m_prompting = false;
    bool m_tarErrors = false;
    int m_errorRet = 0;
    bool m_promptShown = false;
    quint64 m_itemsToProcess = 0;
    quint64 m_inputTotal = 0;
    struct Counting;
    std::unique_ptr<Counting> m_counting;
    quint64 m_lines = 0;
    QElapsedTimer m_lastShown;
    QStringList m_pendingErrors;
    QString m_errorTail; // the last error texts, for the exit-status message
    QByteArray m_errorPiece; // the start of a line not yet ended
    bool m_errorsAtEnd = false;
    QStringList m_gathered;   // errorsAtEnd: the first lines of error text
    QStringList m_warningLines; // see ToolCommand::warningLines
    QStringList m_endLines;     // see ToolCommand::endLines
    bool m_endLeftToCaller = false;
    quint64 m_warnings = 0;     // how many of them came
    quint64 m_gatheredMore = 0; // and how many more there were
    int m_workingDirFd = -1;     // the run's working folder (linkTimesAreNotes)
    bool m_linkTimesAreNotes = false;
    QList<QByteArray> m_linkTimes; // the links whose time was not kept, as the tool named them
    QByteArray m_outputTail;
    QString m_failure;
    QString m_program;
};

} // namespace pf
