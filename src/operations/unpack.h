#pragma once
// Copying items (files and whole folders) out of a mounted file system into
// a local folder, and the three variants that fetch items into the private
// temporary folder and then open them: with their default application
// (UnpackAndRun, never executed), in a viewer (UnpackAndView), or in the
// editor bound to the file system so that saving writes back (FSEdit).
//
// Every listed name becomes one checked path component: a name that is
// empty, ".", "..", or holds "/" or NUL is skipped with a prompt. Every
// file is written under a hidden partial name beside its target (never
// through a link) and takes its name only once complete, without replacing
// anything the user was not asked about; a failed or stopped download
// removes what it wrote. A file larger than the local file system keeps
// (by the size its listing gives) is refused before anything of it is
// fetched or made. A folder gets its stored time (archives) once its
// items are in.
//
// Threads: as Operation; the opening step runs on the main thread.
#include "operation.h"

#include <QHash>
#include <QSet>

#include <sys/types.h>

#include <functional>

namespace pf {

class Unpack : public Operation {
    Q_OBJECT
public:
    explicit Unpack(QObject *parent = nullptr);

protected:
    QString windowTitle() const override;
    void promtFunction() override;
    void run() override;

    // Adds the sizes of the files at and below the item.
    void recursiveEvaluate(const RowRecord &record, const QString &fsPath);
    // Copies one item (descending into folders); relName is its path below
    // the destination, fsPath its path in the file system.
    void recursiveProcess(const RowRecord &record, const QString &relName, const QString &fsPath);
    // 0 when the local folder exists (a real folder) or was made, -1 otherwise.
    // 0, or -1 when the folder cannot be made; created says whether it is new.
    int operationOnDirectory(const QString &relName, bool *created);
    // A folder's mode and date once its items are in.
    void settleFolder(const QString &relName, const QString &fsPath, bool created);
    // 0 when the file was copied, -1 otherwise.
    virtual int operationOnFile(const RowRecord &record, const QString &relName, const QString &fsPath);
    // Gives the complete partial file its name at path (replacing: over
    // what the user agreed to replace); a name taken meanwhile is asked
    // about. False after a prompt when it did not.
    bool placeCopy(QByteArray &partial, const QByteArray &path, const QString &name, bool replacing);
    // Whether a file at or below the items is larger than the destination's
    // file system keeps (by the sizes listed).
    bool holdsTooLarge(const QStringList &items);
    // Removes the partial files of copies that died in folder, once per run.
    void clearLeftovers(const QByteArray &folder);
    // A top-level path's record and relative name; false (after a prompt
    // when the name is unusable) when it cannot be copied.
    bool topLevelItem(const QString &path, RowRecord *record, QString *relName);
    // The prompt for a listed name that cannot become a local name.
    void badName(const QString &name);
    QString localPath(const QString &relName) const;
    // Whether the items come from a server (copied) rather than an archive (unpacked).
    bool fromServer() const;
    // The title of a prompt for an item that could not be fetched.
    QString cannotFetchTitle() const;
    // The prompts after the file system's own copy of paths failed.
    void extractionFailed(const FileSystemRef &fs, const QStringList &paths);
    // Items a file system copied itself: a fresh staging folder inside the
    // destination for them (see StagingFolder), then each moved into the
    // destination (folders merged, a clash asked about as for one file),
    // then the folder removed with whatever was skipped.
    void moveIn(const QByteArray &from, const QByteArray &to);

    // A transfer that cannot go on (the password prompt cancelled, the
    // connection lost) stops the copy; the items it never reached are
    // noted and named in one prompt at the end, never dropped silently.
    void noteNotTried(const QString &relName);
    void reportNotTried();

    // Remembered answers (worker only).
    int m_cantcreate = 0;
    int m_alreadyExists = 0;
    int m_serverError = 0;
    int m_badName = 0;
    int m_tooLarge = 0;
    int m_noted = 0;           // the answer to a download's note, when applied to all
    bool m_broken = false;     // a transfer answered Fatal (worker only)
    bool m_privateCopies = false; // fetched files are made private, not executable
    QSet<QByteArray> m_cleanedFolders; // worker only
    // Files written in this run that other items share their data with (a
    // tar's hard links), by the path of the item holding the data: where
    // the copy went and what it is, so a later item becomes another name
    // of it only while it is still that file (worker only).
    struct SharedCopy {
        QByteArray path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    QHash<QString, SharedCopy> m_sharedCopies;
    // The copy the item at fsPath can become another name of; empty when
    // there is none (dataKey: what the item's data is known by, or empty).
    QByteArray sharedCopyOf(const FileSystemRef &fs, const QString &fsPath, QString *dataKey);
    QStringList m_notTried;    // the first few names not reached (worker only)
    qsizetype m_notTriedCount = 0;
};

// Fetches the first path into the temporary folder (every file of it, when
// it is a folder) and opens each file fetched. A private temporary folder
// given as the destination is held while the job runs: it goes at the end
// unless a window shows a file of it (then it goes with the last such
// window) or another program was given one (then it stays while this
// instance runs).
class UnpackAndRun : public Unpack {
    Q_OBJECT
public:
    using Unpack::Unpack;

protected:
    void run() override;
    int operationOnFile(const RowRecord &record, const QString &relName, const QString &fsPath) override;
    // Opens the local copy (main thread hand-off).
    virtual void applyAction(const QString &localPath);
};

class UnpackAndView : public UnpackAndRun {
    Q_OBJECT
public:
    using UnpackAndRun::UnpackAndRun;

    // The viewer: opens a viewer window on the local copies; false when
    // there is none, and the copy opens with its default application.
    using ViewerOpener = std::function<bool(const QStringList &paths)>;
    static void setViewerOpener(ViewerOpener opener);

protected:
    void applyAction(const QString &localPath) override;
    virtual void mainThreadView(const QString &localPath);
};

class FSEdit : public UnpackAndView {
    Q_OBJECT
public:
    using UnpackAndView::UnpackAndView;

    // The editor bound to a file system: edits the local copy and saves it
    // back to remotePath through fs. Without one, the copy opens in a viewer.
    using EditorOpener = std::function<void(const QString &localPath, const QRect &frame, const FileSystemRef &fs,
                                            const QString &remotePath)>;
    static void setEditorOpener(EditorOpener opener);

protected:
    // The file comes as its bytes, whatever the transfer mode: the editor
    // keeps each line's end, and its save goes back as bytes too.
    void run() override;
    void mainThreadView(const QString &localPath) override;
};

} // namespace pf
