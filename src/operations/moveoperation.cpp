/*
 * Moves the provided items into the destination folder, by rename where that works and by transfer
 * where the volumes differ. moving sizes the items, runs the inherited pass over them and finally
 * clears the source folders that were emptied. OperationOnDirectory first tries to rename a whole
 * folder and otherwise leaves it to CopyOperation, while OperationOnFile handles single items. The
 * clean-up must come last, because it removes only folders with nothing left in them. Remembered
 * answers in m_r are shared by all these steps and reset at the start of a run.
 */
#include "moveoperation.h"

#include "base/paths.h"
#include "ksfolderiterator.h"
#include "operationtexts.h"

#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "base/posix.h"
#include "panels/keys.h"
#include "panels/panelinterface.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcOps)

namespace pf {

namespace {

QString descr(const QByteArray &path) { return OperationTexts::descrForPath(path); }

} // namespace

QString MoveOperation::windowTitle() const
{
    return QStringLiteral("Move");
}

void MoveOperation::promtFunction()
{
    if (view())
        view()->showConfirmation(QStringLiteral("Move items to"), destinationDisplayPath());
}

void MoveOperation::supposedOperation()
{
    onView([](OperationView &v) { v.setPauseButton(OperationView::PauseButton::Hidden); });
    m_r = Remembered{};
    if (destinationIsThere(QStringLiteral("Cannot move")))
        moving();
}

void MoveOperation::moving()
{
    m_toCopy.clear();
    for (const QByteArray &p : std::as_const(m_providedPaths)) {
        if (!shouldContinue())
            break;
        // Kept as a list of its own because beep later goes through it to announce the source
        // folders. If the user stops during this loop, the paths not yet reached are dropped from
        // the run.
        m_toCopy << p;
    }
    if (!m_toCopy.isEmpty()) {
        m_providedPaths = m_toCopy;
        evaluate();
        const QString caption = QStringLiteral("Moving to \"%1\"").arg(paths::lastComponent(destinationDisplayPath()));
        onView([caption](OperationView &v) { v.setCaption(caption); });
        initProgress(double(m_sizeToProcess.load()));
        m_succededPaths.clear();
        m_unkeptAttributes.clear();
        m_unkeptCount = 0;
        m_keptFolders.clear();
        // The destination with its links resolved; it stays empty when realpath fails.
        m_realDest = [this] {
            char buf[PATH_MAX];
            return ::realpath(m_dest.constData(), buf) ? QByteArray(buf) : QByteArray();
        }();
        retrieveSubPathsForOperation();
        m_sourceFolder.release();
        m_targetFolder.release();
        for (const QByteArray &top : std::as_const(m_succededPaths)) {
            if (!shouldContinue())
                break;
            removeEmptiedFolders(top);
        }
    }
    onMain([this] {
        if (auto *p = m_sndr.get())
            p->deselect();
    });
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatePath, m_dest);
}

// Removes the folders left empty under one moved item. An item renamed as a whole is already gone,
// so lstat fails and there is nothing to do; a link to a folder is not a folder to lstat and is
// left alone.
void MoveOperation::removeEmptiedFolders(const QByteArray &top)
{
    struct stat st;
    if (::lstat(top.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // Deepest first; a folder that still holds an item that was not moved
    // stays, with that item.
    KSFolderIterator folders;
    bool refused = false;
    folders.setAction([&](const WalkRecord &r) {
        // Left in place when the user chose to keep what it had.
        if (!m_keptFolders.isEmpty() && m_keptFolders.contains(r.path()))
            return;
        // AT_REMOVEDIR removes a folder only when it is empty, so an item that stayed behind can't
        // be lost here.
        if (::unlinkat(r.dirFd, r.name, AT_REMOVEDIR) == 0)
            return;
        // A folder that still has content or has already gone is an expected outcome. Other errors
        // are only noted, so the user is asked once per top item and not once per folder.
        if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
            refused = true;
    });
    // Not set here: a stop takes effect between top items, in the loop of moving.
    std::atomic<int> cancel{0};
    folders.deiteratePath(top, &cancel);
    if (refused)
        riseException(descr(top), QStringLiteral("Can't delete"), QStringLiteral("Permission denied."), QString(),
                      QStringLiteral("Ignore"), &m_r.cantDelete);
}

void MoveOperation::beep()
{
    QByteArray previous;
    for (const QByteArray &p : std::as_const(m_toCopy)) {
        const QByteArray folder = paths::parent(p);
        // Neighbouring items of one folder share a notice: /a/1, /a/2 and /b/3 post /a and /b. The
        // destination follows once, after the loop.
        if (folder != previous)
            NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, folder);
        previous = folder;
    }
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, m_dest);
    closeWindowLater();
}

// Uses lstat for the item, since a link is moved as itself, but stat for the destination, which
// may be reached through a link. When either can't be read it answers true, so the caller tries
// the rename and lets that decide.
bool MoveOperation::isOnSameVolume(const QByteArray &a, const QByteArray &b)
{
    struct stat sa, sb;
    if (::lstat(a.constData(), &sa) != 0 || ::stat(b.constData(), &sb) != 0)
        return true;
    return sa.st_dev == sb.st_dev;
}

// Moves one item by rename and returns 0 on success or a negative code when it was refused,
// skipped or failed. EXDEV hands the item to transferItem, EEXIST goes through the replace
// question, and other errors are reported to the user.
int MoveOperation::OperationOnFile(const Item &item)
{
    if (!shouldContinue())
        return -1;
    const QByteArray &P = item.path;
    setCurrentFilename(fileNames::displayText(P.mid(P.lastIndexOf('/') + 1)));
    const QByteArray target = targetPath(P);
    if (P == target) {
        riseException(descr(target), QStringLiteral("Can't copy to itself"),
                      QStringLiteral("You cannot copy item into itself"), QString(), QStringLiteral("Ignore"),
                      &m_r.copyToItself);
        return -255;
    }
    for (;;) {
        if (!shouldContinue())
            return -1;
        // The link itself, never what it points to.
        auto renamed = posix::renameNoReplace(P, target);
        if (renamed.ok()) {
            struct stat st = item.st;
            // The stored details may be partial, so they are read again, from the target because
            // the source path is gone by now. Only regular files add to the progress: a file of
            // 500 bytes adds 500, a link adds nothing.
            if (!item.complete)
                ::lstat(target.constData(), &st);
            if (S_ISREG(st.st_mode))
                m_progressAmount += quint64(st.st_size);
            return 0;
        }
        // Saved before anything else runs, because the access call below changes errno.
        const int err = renamed.error().code;
        if (err == EXDEV)
            return transferItem(item, target, true);
        if (err == EEXIST) {
            const int r = replaceExisting(P, item.st, target, "Can't copy to itself", "You cannot copy item into itself");
            if (r < 0)
                return r;
            // One rename over the old item; it is never removed first.
            const int replaced = commitReplacement(P, target);
            tellOldFoldersLeft();
            // The volume difference can also show up only at this point, after the user has agreed
            // to replace, so the transfer is told so by its last argument.
            if (replaced == EXDEV)
                return transferItem(item, target, true, true);
            if (replaced != 0)
                return replacementFailed(target, replaced);
            struct stat st = item.st;
            if (!item.complete)
                ::lstat(target.constData(), &st);
            if (S_ISREG(st.st_mode))
                m_progressAmount += quint64(st.st_size);
            return 0;
        }
        // ENOENT from a rename can mean either a missing source or a missing target folder. access
        // tells them apart: only a missing source is reported here, the rest falls through to the
        // general message. The errno tested is the one access has just set.
        if (err == ENOENT && ::access(P.constData(), F_OK) != 0 && errno == ENOENT) {
            riseException(descr(P), QStringLiteral("Cannot copy file"), QStringLiteral("This file cannot be read."),
                          QString(), QStringLiteral("Ignore"), &m_r.failedToReadFile);
            return -2;
        }
        if (err == ENOSPC || err == EDQUOT) {
            riseException(descr(P), QStringLiteral("Cannot copy file"),
                          OperationTexts::noRoomText(err, paths::parent(target)), QString(),
                          QStringLiteral("Skip"), &m_r.notEnoughFreeSpace);
            return -6;
        }
        qCWarning(lcOps) << "cannot move" << P << std::strerror(err);
        riseException(descr(P), QStringLiteral("Cannot copy file"), OperationTexts::unknownError(err),
                      QString(), QStringLiteral("Ignore"), &m_r.unknownError);
        return -6;
    }
}

// Checks whether a folder may be renamed to target and moves nothing itself. 0 means go ahead; a
// negative value means the user has been told why not, and the caller returns it as the item's
// result.
int MoveOperation::moveToSameVolume(const Item &item, const QByteArray &target)
{
    const QByteArray &S = item.path;
    if (S == "/") {
        riseException(descr(S), QStringLiteral("Can't move this item"), QStringLiteral("You cannot copy/move this item"),
                      QString(), QStringLiteral("Ignore"), &m_r.copyingRoot);
        return -255;
    }
    if (isInsideSource(item)) {
        riseException(descr(S), QStringLiteral("Cannot move"), QStringLiteral("You can't move folder to its own subfolder."),
                      QString(), QStringLiteral("Ignore"), &m_r.copyToSubfolder);
        return -3;
    }
    if (S == target) {
        riseException(descr(S), QStringLiteral("Can't move to itself"), QStringLiteral("You cannot copy/move item into itself"),
                      QString(), QStringLiteral("Ignore"), &m_r.copyToItself);
        return -255;
    }
    return 0;
}

int MoveOperation::OperationOnDirectory(const Item &item)
{
    const QByteArray target = targetPath(item.path);
    struct stat tst;
    // The quick way is only for a target that does not exist, as an existing folder can't simply
    // be renamed over. stat follows links, so a link with a missing target passes this test, but
    // renameNoReplace then refuses to overwrite it.
    if (::stat(target.constData(), &tst) != 0 && isOnSameVolume(item.path, m_dest)) {
        // A refusal answered here is the item's answer: the copy below would
        // only ask the same question again in other words.
        if (const int refused = moveToSameVolume(item, target); refused != 0)
            return refused;
        // One rename carries the whole tree. A failure is not reported here, because CopyOperation
        // below then takes the folder on.
        if (posix::renameNoReplace(item.path, target).ok())
            return Handled;
    }
    return CopyOperation::OperationOnDirectory(item);
}

// Tells by the source path which way the folder went: when it is gone, only the row at the target
// is reloaded; when it is still there, CopyOperation finishes the folder.
void MoveOperation::postProcessFrontDirectory(const Item &item)
{
    struct stat st;
    if (::lstat(item.path.constData(), &st) != 0) {
        // Renamed into place as a whole: its dates came along.
        NotificationCenter::defaultCenter().post(keys::PanefluxReloadItem, targetPath(item.path));
        return;
    }
    CopyOperation::postProcessFrontDirectory(item);
}

} // namespace pf
