#pragma once
// The base of the transfers that work inside a mounted file system (an
// archive, a server session, a plug-in's file system): copying out of it
// (Unpack and its fetch-and-open variants), deleting in it (FSDelete) and
// copying local items into it (FSUpload). They run on the machinery of the
// local operations (window, worker, prompts, answer queue), with these
// differences: no Pause, no "ignore all errors" box, the apply-to-all box
// keeps its state, a prompt widens the window by the length of its longest
// line, no completion sound, and Stop also aborts the file system's running
// command.
//
// Ownership: the operation holds the file system (and its own second
// connection, when it opens one) until its worker has returned, so an
// unmount or a closed panel never frees either under the worker; the
// operation deletes itself after its worker has joined.
//
// Threads: created and started on the main thread; the worker owns the
// walk; m_session is read by Stop on the main thread and switched by the
// worker, under m_sessionMutex.
#include "dynamicoperation.h"

#include "panels/ksfilesystemprotocol.h"

#include <QRect>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pf {

using FileSystemRef = std::shared_ptr<KSFileSystemProtocol>;

class Operation : public DynamicOperation {
    Q_OBJECT
public:
    explicit Operation(QObject *parent = nullptr);
    ~Operation() override;

    // Loads the window and places it over rect (the frame of the window the
    // operation comes from). Tests use setView instead.
    void initForRect(const QRect &rect);

    // Starts the operation on the file system; records are the callers' row
    // records (kept, not used). Then leave the object alone.
    void doSupposedOperation(const FileSystemRef &fs, const QStringList &paths, const QString &dest,
                             PanelInterface *active, PanelInterface *nonactive, bool prompt);

    // The base's Stop, then abortAction to the file system in use. Any thread.
    void Stop() override;

    FileSystemRef fileSystem() const { return m_panelSession; }
    // The destination as the caller gave it: a path of the file system in
    // its own path text (a server keeps each byte of a name that is not
    // valid text, so the text names that folder and no look-alike), or a
    // local folder's editable text. The file system's calls take it as it
    // is; decoding its bytes again would turn such a byte into U+FFFD.
    QString destination() const { return m_destination; }

    // How much wider a prompt makes a window of the given width: the number
    // of characters of the longer of the item line and the explanation, L;
    // 560 when L > 70, else 8 × L; the new width is the larger of the width
    // and width + that − 328.
    static int promptWidth(int width, const QString &itemLine, const QString &explanation);

    // A name that a file system listed, usable as one path component here
    // and on disk: not empty, not "." or "..", no "/" and no NUL.
    static bool isUsableName(const QString &name);

    // The end-of-run message after a Stop that left items uncopied: the
    // first by name, the others counted; toServer: they were going to a
    // server ("not on the server"), else "not copied".
    static QString stoppedText(const QString &first, quint64 count, bool toServer);

protected:
    // The subclass's work (worker thread); the base then ends the run.
    virtual void run() = 0;
    // Main thread, at the end of the run and when the confirmation is
    // cancelled: posts "PanefluxUpdatedLocation" for the destination and
    // closes the window (FSUpload posts nothing).
    virtual void mainThreadCancel();

    // DynamicOperation
    void supposedOperation() final;
    void beep() final;
    void runningStarted() override;
    void confirmationCancelled() override;
    void tryList() override;

    // The panel's file system is a server session.
    bool isServer() const;
    // The items go to a server (the Stop alert says they are not there).
    virtual bool sendsToServer() const { return false; }
    // An item a Stop left uncopied (worker), by the name the user reads;
    // count: how many items it stands for (a folder's files). After the
    // run, one alert names the first and counts the rest (never while
    // the program quits).
    // replace: the item was to replace a file of the same name there, which
    // the Stop left unchanged (Unchanged) or cut, the new one having been
    // written over it in place (Cut); the alert then says so.
    enum class StoppedReplace { None, Unchanged, Cut };
    void noteStopped(const QString &shownName, quint64 count = 1, StoppedReplace replace = StoppedReplace::None);

    // The file system in use: the panel's, or the second connection.
    FileSystemRef session() const;
    // Opens the second connection for FTP-family sessions (copy out and in):
    // a new session logged in from the panel's session's parameters, used
    // for the whole run. True when the run may go on (also when the file
    // system needs none); false after the failure prompt.
    bool openSecondConnection(const QString &itemLine, const QString &titleLine, int *remembered);
    // Ends the second connection, when one was opened.
    void closeSecondConnection();

    // The last reply of the file system in use, for a prompt's explanation.
    QString lastReply() const;
    // The name of a listed record: "Fname", else the last component of "Fpath".
    static QString recordName(const RowRecord &record);
    static bool isFolder(const RowRecord &record);

    // The per-tick progress display of the copying operations.
    void copyingTick(bool determinate);
    // The copying line: "Copying to " (ending in a double quote), the last
    // component of the destination's display form, a double quote.
    QString copyingLine() const;
    void setCaptionOnMain(const QString &text);
    // Main thread, waiting: the bar's total.
    void initProgressOnMain(quint64 total);

    // A folder of the file system listed, or nothing (the error in lastReply).
    std::optional<std::vector<RowRecord>> list(const QString &path);

    QStringList m_paths;                   // the paths given (in the file system, or local for an upload); set at start
    QString m_destination;                 // the destination given; set at start, read-only after
    quint64 m_ticks = 0;                   // main thread
    QRect m_rect;                          // the frame the window was placed over

private:
    void tellStopped();

    QString m_stoppedFirst;                // worker; read by the end step
    quint64 m_stoppedCount = 0;            // worker; read by the end step
    StoppedReplace m_stoppedFirstReplace = StoppedReplace::None; // worker; read by the end step
    QString m_stoppedCutName;              // worker: the first file a Stop left cut
    mutable std::mutex m_sessionMutex;
    FileSystemRef m_panelSession;          // set at start, read-only after
    FileSystemRef m_session;               // guarded by m_sessionMutex
    FileSystemRef m_secondConnection;      // worker
};

} // namespace pf
