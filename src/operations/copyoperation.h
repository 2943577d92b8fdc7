#pragma once
#include <mutex>
#include <vector>
// Copies the selected items into a destination folder: folders are
// recreated with the source's dates and attributes, files go through the
// copy engine. Behind the Copy command, drops and pastes, and the host
// object; the base of the move and duplicate operations.
#include "copyengine.h"
#include "dynamicoperation.h"

#include "base/heldfolder.h"

#include <QSet>

#include <vector>

namespace pf {

class CopyOperation : public DynamicOperation {
    Q_OBJECT
public:
    using DynamicOperation::DynamicOperation;

protected:
    // Remembered answers, one per kind of error (worker only).
    struct Remembered {
        int notEnoughFreeSpace = 0;
        int failedToReadFile = 0;
        int copyingRoot = 0;
        int copyToSubfolder = 0;
        int copyToItself = 0;
        int failedToReadFolder = 0;
        int failedFolderCreation = 0;
        int fileAlreadyExists = 0;
        int deleteError = 0;
        int unknownError = 0;
        int sourceChanged = 0;
        int nameRefused = 0; // a name the target's file system cannot hold
        int tooLarge = 0;    // a file larger than the target's file system keeps
        int cannotHold = 0;  // a link or special item the target cannot hold
        int cantDelete = 0; // the move's removal of emptied folders
        int attributesLost = 0; // a move whose target cannot keep comments or labels
    };

    QString windowTitle() const override;
    void promtFunction() override;
    void supposedOperation() override;
    void beep() override;
    int OperationOnFile(const Item &item) override;
    int OperationOnDirectory(const Item &item) override;
    void postProcessDirectory(const Item &item) override;
    void postProcessFrontDirectory(const Item &item) override;

    void copying();
    // A move: the source goes once its copy is complete.
    virtual bool isMove() const { return false; }
    // The "touch" of a finished top-level folder and its row's refresh.
    virtual void mainNotify(const QByteArray &targetFolder);

    // Copies (or, for a move across volumes, copies and then removes) one
    // non-folder item to target, with the prompts of the copy. 0 done,
    // below 0 not done.
    // replacing: the user already chose to replace what is at target.
    int transferItem(const Item &item, const QByteArray &target, bool move, bool replacing = false);
    // The existing-target prompt: 1 replace (nothing removed yet), below 0
    // the file step's answer.
    int replaceExisting(const QByteArray &source, const struct stat &sourceSt, const QByteArray &target,
                        const char *itselfTitle, const char *itselfText);
    // Puts the complete item at from in target's place. A file or link goes
    // by one rename over it; a folder steps aside first and is removed only
    // once the new item is in place (put back if that fails). 0 or an errno.
    // An old folder that could not be removed whole is kept for
    // tellOldFoldersLeft. Any thread (the engine's commit calls it).
    int commitReplacement(const QByteArray &from, const QByteArray &target);
    // Tells the user of each old folder a replacement could not remove
    // whole, and where what is left of it lies. Worker only.
    void tellOldFoldersLeft();
    // An unused-looking hidden name in target's folder.
    static QByteArray tempNameBeside(const QByteArray &target);
    // The prompt for a replacement that could not be put in place.
    int replacementFailed(const QByteArray &target, int err);
    bool isInsideSource(const Item &item) const;
    // Before anything is looked at: whether the destination folder is still
    // there; when it is not, the prompt names it (title: "Cannot copy" or
    // "Cannot move"), Retry looks again, and otherwise the run stops.
    bool destinationIsThere(const QString &title);
    static bool samePath(const QByteArray &a, const QByteArray &b) { return a == b; }
    CopyEngine::Control engineControl() const;
    // Before the first file is written into a folder in a run: the partial
    // files of an earlier copy into it that died are removed.
    void clearLeftovers(const QByteArray &folder);
    // The target of source refused some of its extended attributes. Whether
    // the copy goes on without them: a comment or label (what the panel and
    // Get Info show) lost by a move is asked about, once per operation; one
    // lost by a copy is noted for reportUnkeptAttributes; the rest go as
    // cp -a lets them go (the engine logged them).
    bool goOnWithout(const QByteArray &source, const std::vector<xattrs::Refused> &refused);
    // Whether the attribute is one the panel and Get Info show.
    static bool isShownAttribute(const char *name);
    // Says once, at the end of a copy, which items arrived without their
    // comment or label.
    void reportUnkeptAttributes();
    // The existing item at target as its own name on the disk says it: a
    // file system that ignores case answers for "Readme.txt" with README.txt.
    static QByteArray nameOnDisk(const QByteArray &target);

    Remembered m_r;
    struct OldFolderLeft {
        QByteArray target;
        QByteArray leftAt; // in sight ("NAME (old)"), or still hidden where that failed
        int err = 0;
    };
    std::mutex m_leftMutex;
    std::vector<OldFolderLeft> m_oldFoldersLeft; // guarded by m_leftMutex
    QByteArray m_realDest; // the destination with links resolved, once per run
    // The folders of the file being copied and of its target, held open
    // from one file to the next of the same folder (worker).
    posix::HeldFolder m_sourceFolder, m_targetFolder;

private:
    struct FolderFrame {
        QByteArray source;
        QByteArray target;
        struct stat st;
        bool created = false;
    };
    std::vector<FolderFrame> m_frames; // folders entered, innermost last
    QSet<QByteArray> m_cleanedFolders;  // worker: cleared of leftovers, or made by this run
    QByteArray m_lastCleaned;           // worker
protected:
    QList<QByteArray> m_unkeptAttributes; // worker: the first few copied without their comment or label
    qsizetype m_unkeptCount = 0;          // worker: all of them
    QSet<QByteArray> m_keptFolders;       // worker: folders a move left in place when asked
};

} // namespace pf
