/*
 * Copies the items of an operation into a destination folder, asking the user whenever one cannot
 * simply be written. supposedOperation() checks the destination, sizes the work through evaluate()
 * and runs copying(), which resets the per-run state, hands over to retrieveSubPathsForOperation()
 * and reports at the end. Folders go through OperationOnDirectory(), which pushes a frame that
 * postProcessDirectory() pops to set the final attributes; files go through OperationOnFile() to
 * transferItem(), a retry loop around CopyEngine. The prompts share the answers remembered in m_r,
 * which starts fresh with each run. Negative results mean the item was not fully handled, and zero
 * means it was.
 */
#include "copyoperation.h"

#include "asidefolder.h"
#include "base/paths.h"
#include "operationtexts.h"

#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "base/posix.h"
#include "panels/fmextensions.h"
#include "panels/keys.h"
#include "panels/mainwindowinterface.h"
#include "panels/panelinterface.h"

#include <QFile>
#include <QRandomGenerator>
#include <QLoggingCategory>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcOps)

namespace pf {

namespace {

QString descr(const QByteArray &path) { return OperationTexts::descrForPath(path); }

// Resolves links and dot components through the file system. A path that cannot be resolved gives
// an empty array, which isSameOrInside() takes as "not inside".
QByteArray realPath(const QByteArray &path)
{
    char buf[PATH_MAX];
    if (::realpath(path.constData(), buf))
        return QByteArray(buf);
    return {};
}

// Compares whole path components, not bare prefixes: "/a/b" is inside "/a", but "/ab" is not,
// since the character after the prefix is 'b' and not a slash. Both paths are taken as written, so
// links have to be resolved beforehand.
bool isSameOrInside(const QByteArray &inner, const QByteArray &outer)
{
    if (inner.isEmpty() || outer.isEmpty())
        return false;
    if (inner == outer)
        return true;
    // The root needs its own case because it already ends in a slash: for "/home" the character at
    // index 1 is 'h', and the test below would say no.
    if (outer == "/")
        return true;
    // Equal paths have returned by now, so an inner path that starts with outer is longer, and the
    // index is in range.
    return inner.startsWith(outer) && inner.at(outer.size()) == '/';
}

// Inode numbers are unique only within one file system, so the device has to match as well.
bool sameIdentity(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The items inside a folder, at every depth (links not followed), counted
// up to a bound: a question must not wait on a walk of a whole disk.
struct ItemCount {
    quint64 items = 0;
    bool more = false; // the bound was reached: at least `items`
};
// One bound for the whole tree, not for each folder: the same ItemCount is passed down through the
// recursion.
constexpr quint64 kCountBound = 100000;

// Takes over dirFd: it is closed on every way out, by closedir() or by hand when no stream could
// be made from it. Folders that cannot be opened count as one item and add nothing from below.
void countInto(int dirFd, ItemCount &count, int depth)
{
    DIR *dir = ::fdopendir(dirFd);
    // A failed fdopendir() leaves the descriptor with the caller, so it would leak without this
    // close.
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const struct dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // Tested before counting, so a folder with exactly 100000 items is reported as exact; only
        // the next entry after that sets `more`, with items still at 100000.
        if (count.items >= kCountBound) {
            count.more = true;
            break;
        }
        ++count.items;
        bool folder = e->d_type == DT_DIR;
        // Some file systems leave d_type unset. The type is then read from the entry itself
        // without following links, so a link to a folder is not walked.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            folder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        // Each level keeps its directory stream open while the levels below it are read, so the
        // depth is limited to bound the open descriptors and the stack. A folder beyond the limit
        // is still counted, but not entered.
        if (folder && depth < 256) {
            const int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                countInto(sub, count, depth + 1);
            // A bound reached further down ends each level above it too; the break still leads to
            // closedir().
            if (count.more)
                break;
        }
    }
    ::closedir(dir);
}

// Gives zero items when the folder cannot be opened, and also when the path is a link, because of
// O_NOFOLLOW.
ItemCount countItemsBelow(const QByteArray &folder)
{
    ItemCount count;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        countInto(fd, count, 0);
    return count;
}

} // namespace

QString CopyOperation::windowTitle() const
{
    return QStringLiteral("Copy");
}

void CopyOperation::promtFunction()
{
    if (view())
        view()->showConfirmation(QStringLiteral("Copy items to"), destinationDisplayPath());
}

// Built anew for each transferItem() call, which then adds its own attributesRefused handler to
// the result.
CopyEngine::Control CopyOperation::engineControl() const
{
    CopyEngine::Control ctl;
    // Points at the live counter, not at a copy, so this object must outlive the engine call. The
    // cast is needed only because this method is const.
    ctl.bytes = const_cast<std::atomic<quint64> *>(&m_progressAmount);
    ctl.keepGoing = continueFlag();
    ctl.chunkSize = m_chunkSize;
    ctl.afterChunk = m_chunkHook;
    return ctl;
}

bool CopyOperation::isShownAttribute(const char *name)
{
    return std::strcmp(name, kCommentAttribute) == 0 || std::strcmp(name, kLabelAttribute) == 0;
}

// Decides whether an item may go on when its target refused some attributes. Only a refused
// comment or label matters; other names pass silently. A copy goes on and is noted for
// reportUnkeptAttributes(), while a move has to ask, as the source would be lost with them.
bool CopyOperation::goOnWithout(const QByteArray &source, const std::vector<xattrs::Refused> &refused)
{
    bool comment = false, label = false;
    for (const xattrs::Refused &r : refused) {
        comment = comment || r.name == kCommentAttribute;
        label = label || r.name == kLabelAttribute;
    }
    if (!comment && !label)
        return true;
    if (!isMove()) {
        if (m_unkeptAttributes.size() < 3)
            m_unkeptAttributes << source;
        ++m_unkeptCount;
        return true;
    }
    // The source still has them: it goes only when the user lets them go.
    // One answer for the whole move.
    const QString what = comment && label ? QStringLiteral("comment and label")
                         : comment        ? QStringLiteral("comment")
                                          : QStringLiteral("label");
    const int a = riseException(descr(source), QStringLiteral("The destination cannot keep this item's %1").arg(what),
                                QStringLiteral("Move it without? The answer holds for every such item of this move."),
                                QStringLiteral("Move"), QStringLiteral("Skip"), &m_r.attributesLost);
    // The stop flag is read after the prompt, so an answer to go on does not count once the
    // operation has been stopped.
    const bool go = a >= OperationAnswer::Do && shouldContinue();
    // Whatever was answered is widened to its "all" form, so a single Move or Skip also settles
    // the later items.
    m_r.attributesLost = go ? OperationAnswer::DoAll : OperationAnswer::SkipAll;
    if (!go)
        qCInfo(lcOps) << "left in place: its target cannot keep its" << qUtf8Printable(what) << source;
    return go;
}

// One message at the end in place of a prompt per item. It names the first item and counts the
// rest: with m_unkeptCount at 1 the name stands alone, at 2 it adds "and 1 other item", at 5 "and
// 4 other items". A stopped run reports nothing.
void CopyOperation::reportUnkeptAttributes()
{
    if (m_unkeptCount == 0 || wasStopped())
        return;
    QString line = descr(m_unkeptAttributes.first());
    if (m_unkeptCount == 2)
        line += QStringLiteral(" and 1 other item");
    else if (m_unkeptCount > 2)
        line += QStringLiteral(" and %1 other items").arg(m_unkeptCount - 1);
    riseException(line, QStringLiteral("Copied without comments and labels"),
                  QStringLiteral("The destination cannot keep them."), QString(), QStringLiteral("OK"), nullptr);
}

// Finds the spelling the folder really holds for a target that exists. On a volume that ignores
// case, a target "/d/readme" can be the entry "README"; the question should then show "/d/README".
// When nothing better is certain, the target comes back unchanged.
QByteArray CopyOperation::nameOnDisk(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray name = target.mid(slash + 1);
    // Three cases: "/a/b" gives "/a", "/b" gives the root, and a bare "b" gives the current
    // folder.
    const QByteArray folder = slash > 0 ? target.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    struct stat want;
    if (name.isEmpty() || ::lstat(target.constData(), &want) != 0)
        return target;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return target;
    const QString wanted = QFile::decodeName(name);
    QByteArray candidate;
    int candidates = 0;
    bool exact = false, same = false;
    while (struct dirent *d = ::readdir(dir)) {
        if (name == d->d_name) {
            exact = true;
            break;
        }
        // Both names are decoded to QString first, so that letters outside ASCII are compared
        // without regard to case too.
        if (QFile::decodeName(d->d_name).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        // The same item by identity where the file system keeps one.
        struct stat st;
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == want.st_dev
            && st.st_ino == want.st_ino) {
            candidate = d->d_name;
            same = true;
        } else if (!same) {
            candidate = d->d_name;
        }
        ++candidates;
    }
    ::closedir(dir);
    // An exact entry needs no correction. Without a match by identity, a name that differs only in
    // case is accepted only if it is the sole one; with two, picking either would be a guess.
    if (exact || candidate.isEmpty() || (!same && candidates > 1))
        return target;
    return target.left(slash + 1) + candidate;
}

// Runs the whole operation. The panels drop their subscriptions before the copying and take them
// up again afterwards, also when the run was stopped in between. The early return on a missing
// destination comes before they are dropped, so nothing has to be restored there.
void CopyOperation::supposedOperation()
{
    onView([](OperationView &v) { v.setPauseButton(OperationView::PauseButton::Hidden); });
    // Answers given "for all" hold for one run only; without this reset a second run would reuse
    // them unasked.
    m_r = Remembered{};
    if (!destinationIsThere(QStringLiteral("Cannot copy")))
        return;
    evaluate();
    const QString caption = QStringLiteral("Copying to \"%1\"").arg(paths::lastComponent(destinationDisplayPath()));
    onView([caption](OperationView &v) { v.setCaption(caption); });
    onMain([this] {
        if (auto *p = m_sndr.get())
            p->unSubscribe();
        if (auto *p = m_rcvr.get())
            p->unSubscribe();
    });
    if (shouldContinue())
        copying();
    onMain([this] {
        for (PanelInterface *p : {m_sndr.get(), m_rcvr.get()})
            if (p)
                p->SubscribeToPath(p->getRawPath());
    });
}

// Waits for the user to bring a missing destination back, checking again after each Retry. Giving
// up also clears the continue flag, so later steps see the operation as ended. An empty m_dest
// passes unchecked.
bool CopyOperation::destinationIsThere(const QString &title)
{
    while (shouldContinue()) {
        if (m_dest.isEmpty())
            return true;
        struct stat st;
        const bool found = ::stat(m_dest.constData(), &st) == 0;
        // Three cases ask: no such path, a path that runs through something that is not a folder,
        // and a path that exists but is not a folder itself. Other errors, such as EACCES, pass.
        if ((found && S_ISDIR(st.st_mode)) || (!found && errno != ENOENT && errno != ENOTDIR))
            return true; // there, or a failure the items' own prompts tell
        const int a = riseException(OperationTexts::displayPath(fileNames::displayText(m_dest)), title,
                                    OperationTexts::missingFolderText(m_dest), QStringLiteral("Retry"),
                                    QStringLiteral("Skip"), nullptr);
        if (a < OperationAnswer::Do)
            break;
    }
    setShouldContinue(false);
    return false;
}

// The state reset here must be ready before retrieveSubPathsForOperation(), and the report on
// unkept attributes comes after it, when the count is final.
void CopyOperation::copying()
{
    onView([](OperationView &v) { v.setRemains(QString()); }, false);
    initProgress(double(m_sizeToProcess.load()));
    onMain([this] { tryList(); }, false);
    m_succededPaths.clear();
    // Resolved once per run, since isInsideSource() compares every top-level folder with it.
    m_realDest = realPath(m_dest);
    m_unkeptAttributes.clear();
    m_unkeptCount = 0;
    retrieveSubPathsForOperation();
    // Lets go of the folders that transferItem() opened for its source and target, so none stays
    // held after the run.
    m_sourceFolder.release();
    m_targetFolder.release();
    reportUnkeptAttributes();
    onMain([this] {
        PanelInterface *active = nullptr;
        if (auto *w = MainWindowInterface::shared())
            active = w->activePanel();
        else
            active = m_sndr.get();
        if (active)
            active->deselect();
    });
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatePath, m_dest);
}

// Ends the operation: tells listeners that the destination changed, plays the sound when one is
// due, and closes the window whether or not there was a sound.
void CopyOperation::beep()
{
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, m_dest);
    if (!wasStopped() && shouldSignalCompletion(m_sizeToProcess.load()) && view())
        view()->playCompletionSound();
    closeWindowLater();
}

// Guards against copying a folder into itself, where the walk would keep finding what it had just
// written. The plain path test comes first as it is cheapest; identity and resolved paths then
// catch mounts and links that text alone misses.
bool CopyOperation::isInsideSource(const Item &item) const
{
    const QByteArray &source = item.path;
    if (isSameOrInside(m_dest, source))
        return true;
    // By identity: the size pass met the destination inside this tree
    // (through a bind mount, say), or the walk has just reached it.
    if ((item.depth == 0 && holdsDestination(source))
        || destinationIdentity().isIdentityOf(item.st.st_dev, item.st.st_ino))
        return true;
    // Through links the destination may still lie inside: compare the
    // resolved paths (only a top-level folder can hold the destination).
    return item.depth == 0 && isSameOrInside(m_realDest, realPath(source));
}

QByteArray CopyOperation::tempNameBeside(const QByteArray &target)
{
    return CopyEngine::partialNameBeside(target);
}

// Puts the finished item `from` in the place of target and returns 0 or an error code. Anything
// but a folder is replaced by one rename, so the name never disappears in between. If it fails,
// `from` is still there for the caller to deal with.
int CopyOperation::commitReplacement(const QByteArray &from, const QByteArray &target)
{
    struct stat tst;
    if (::lstat(target.constData(), &tst) != 0 || !S_ISDIR(tst.st_mode))
        return ::rename(from.constData(), target.constData()) == 0 ? 0 : errno;
    // A folder cannot be renamed over: it steps aside, and goes only once
    // its replacement is in place (see asidefolder.h).
    int err = 0;
    const std::unique_ptr<AsideFolder> aside = AsideFolder::moveAside(target, &err);
    // Nothing has been moved at this point, so the old folder still stands under its name.
    if (!aside)
        return err;
    if (auto placed = posix::renameNoReplace(from, target); !placed.ok()) {
        // One that cannot go back stays noted: the next start puts it back.
        if (const int back = aside->putBack(); back != 0)
            qCWarning(lcOps) << "the folder" << target << "stays aside as" << aside->path() << std::strerror(back);
        return placed.error().code;
    }
    // The replacement stands: the old folder is told about when it cannot
    // go whole, after the item's step (see tellOldFoldersLeft).
    if (const int discarded = aside->discard(); discarded != 0) {
        // The list is guarded because this function can run inside the engine's commit callback,
        // while tellOldFoldersLeft() empties it.
        std::lock_guard lock(m_leftMutex);
        m_oldFoldersLeft.push_back({target, aside->leftAt().isEmpty() ? aside->path() : aside->leftAt(), discarded});
    }
    return 0;
}

// Tells the user about replaced folders that could not be fully removed. transferItem() calls it
// after each step whose commit did not fail.
void CopyOperation::tellOldFoldersLeft()
{
    std::vector<OldFolderLeft> left;
    {
        // The entries are swapped out under the lock and told about after it is released, so a
        // prompt waiting for the user does not block commitReplacement().
        std::lock_guard lock(m_leftMutex);
        left.swap(m_oldFoldersLeft);
    }
    for (const OldFolderLeft &l : left) {
        // The reason is in the log (the last refusal of many need not be
        // the one that matters).
        qCWarning(lcOps) << "the replaced folder" << l.target << "is left in part at" << l.leftAt
                         << std::strerror(l.err);
        const QString where = fileNames::displayText(paths::lastComponent(l.leftAt));
        riseException(descr(l.target), QStringLiteral("The old folder could not be removed whole"),
                      QStringLiteral("It was replaced, but some of what it held could not be removed. What is left "
                                     "of it is in \u201c%1\u201d.")
                          .arg(where),
                      QString(), QStringLiteral("Ignore"), &m_r.deleteError);
    }
}

// Cleans a folder the first time something is copied into it; folders in m_cleanedFolders are
// skipped. It must come before the item is written.
void CopyOperation::clearLeftovers(const QByteArray &folder)
{
    // Files of one folder tend to follow each other, so this comparison saves a set lookup for all
    // but the first of them.
    if (folder == m_lastCleaned)
        return;
    m_lastCleaned = folder;
    if (m_cleanedFolders.contains(folder))
        return;
    m_cleanedFolders.insert(folder);
    CopyEngine::clearLeftoversIn(folder);
}

// Prepares the target for one source folder. On 0 a frame was pushed, which postProcessDirectory()
// will pop; on a negative result there is no frame. The refusals come before anything is created,
// so they leave the destination untouched.
int CopyOperation::OperationOnDirectory(const Item &item)
{
    const QByteArray &S = item.path;
    if (S == "/") {
        riseException(OperationTexts::displayPath(QFile::decodeName(S)), QStringLiteral("Cannot copy"),
                      QStringLiteral("This item cannot be copied/moved."), QString(), QStringLiteral("Ignore"),
                      &m_r.copyingRoot);
        return -255;
    }
    // Listing needs read permission, and reaching the items inside needs search permission.
    // AT_EACCESS checks with the effective user, the one that opening the folder will use.
    if (::faccessat(AT_FDCWD, S.constData(), R_OK | X_OK, AT_EACCESS) != 0) {
        riseException(descr(S), QStringLiteral("Cannot copy folder"), QStringLiteral("This folder cannot be read."),
                      QString(), QStringLiteral("Ignore"), &m_r.failedToReadFolder);
        return -2;
    }
    if (isInsideSource(item)) {
        riseException(descr(S), QStringLiteral("Cannot copy folder"),
                      QStringLiteral("You can't copy folder to its own subfolder."), QString(), QStringLiteral("Ignore"),
                      &m_r.copyToSubfolder);
        return -3;
    }
    const QByteArray target = targetPath(S);
    struct stat tst;
    // stat() follows links, so a link to a folder at the target counts as that folder, and the
    // items go into it.
    const bool targetExists = ::stat(target.constData(), &tst) == 0;
    // The paths can differ while the folder is the same, for example through a link or on a volume
    // that ignores case; the identity test catches that.
    if (samePath(S, target) || (targetExists && sameIdentity(tst, item.st))) {
        riseException(descr(target), QStringLiteral("Can't copy"), QStringLiteral("You cannot copy/move item into itself"),
                      QString(), QStringLiteral("Ignore"), &m_r.copyToItself);
        return -255;
    }
    // What copies that died left in the folder this one goes into: a
    // folder copied there clears it as a file does.
    clearLeftovers(paths::parent(target));
    bool created = false;
    // An existing folder is merged into and keeps its mode. For a new one the owner bits are
    // added: a source of 0555 asks for 0755, as otherwise nothing could be written into it. If a
    // file holds the name, mkdir fails with EEXIST and the user is asked.
    if (!targetExists || !S_ISDIR(tst.st_mode)) {
        // Ours to fill (owner rights), otherwise no wider than the source's
        // mode; the exact mode, special bits included, is set at the end.
        // A run that dies on the way leaves the source's rights, not 0700.
        while (::mkdir(target.constData(), (item.st.st_mode & 0777) | 0700) != 0) {
            const int err = errno;
            qCWarning(lcOps) << "cannot create" << target << std::strerror(err);
            const int a = riseException(descr(S), QStringLiteral("Cannot copy folder"),
                                        OperationTexts::folderNotCreatedText(err), QStringLiteral("Retry"),
                                        QStringLiteral("Skip"), &m_r.failedFolderCreation);
            if (a < OperationAnswer::Do)
                return -4;
        }
        created = true;
        m_cleanedFolders.insert(target); // new: nothing left over in it
    }
    if (isMove()) {
        // The source folder goes once emptied: whether its comment and
        // label can come along is known before anything of it moves.
        std::vector<xattrs::Refused> refused;
        const int sfd = ::open(S.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int dfd = ::open(target.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sfd >= 0 && dfd >= 0)
            refused = xattrs::copy(sfd, dfd, isShownAttribute);
        for (int fd : {sfd, dfd})
            if (fd >= 0)
                ::close(fd);
        if (!refused.empty() && !goOnWithout(S, refused)) {
            // Undoes only what this call made. rmdir() removes nothing but an empty folder, so
            // items that appeared there meanwhile are kept.
            if (created)
                ::rmdir(target.constData());
            m_keptFolders.insert(S);
            return -7;
        }
    }
    // The source's stat is kept in the frame because the attributes are set only after the
    // contents have been written.
    m_frames.push_back(FolderFrame{S, target, item.st, created});
    return 0;
}

// Finishes a folder after its contents. Setting dates earlier would be undone by each item written
// into it, and an early read-only mode would block those writes.
void CopyOperation::postProcessDirectory(const Item &item)
{
    // Folders that OperationOnDirectory() refused have no frame. The top frame then belongs to an
    // outer folder and must stay.
    if (m_frames.empty() || m_frames.back().source != item.path)
        return;
    // A copy, not a reference: pop_back() destroys the element.
    const FolderFrame f = m_frames.back();
    m_frames.pop_back();
    // A folder the copy made gets the source's mode; an existing one keeps
    // its own. (A move asked about the comment and label on the way in.)
    std::vector<xattrs::Refused> refused;
    CopyEngine::copyFolderAttributes(f.source, f.st, f.target, f.created, true, &refused);
    if (!isMove() && !refused.empty())
        goOnWithout(f.source, refused);
}

void CopyOperation::postProcessFrontDirectory(const Item &item)
{
    if (m_frames.empty() || m_frames.back().source != item.path)
        return;
    // Taken before postProcessDirectory() pops the frame, since the notification at the end still
    // needs it.
    const QByteArray target = m_frames.back().target;
    // The touch first, then the source's dates: the copy keeps them.
    ::utimensat(AT_FDCWD, target.constData(), nullptr, AT_SYMLINK_NOFOLLOW);
    postProcessDirectory(item);
    mainNotify(target);
}

void CopyOperation::mainNotify(const QByteArray &targetFolder)
{
    NotificationCenter::defaultCenter().post(keys::PanefluxReloadItem, targetFolder);
}

// Handles one item that is not walked as a folder. Only equal paths are refused here; the same
// file under another path is found in replaceExisting(), once the target turns out to exist.
int CopyOperation::OperationOnFile(const Item &item)
{
    if (!shouldContinue())
        return -1;
    const QByteArray &P = item.path;
    setCurrentFilename(fileNames::displayText(P.mid(P.lastIndexOf('/') + 1)));
    const QByteArray target = targetPath(P);
    if (samePath(P, target)) {
        riseException(descr(target), QStringLiteral("Can't copy to itself"),
                      QStringLiteral("You cannot copy item into itself"), QString(), QStringLiteral("Ignore"),
                      &m_r.copyToItself);
        return -255;
    }
    return transferItem(item, target, false);
}

// Asks whether an existing target may be replaced. Returns 1 for yes, -5 for skip and -255 when
// source and target are the same item. Nothing is removed here: the old item stays until
// commitReplacement().
int CopyOperation::replaceExisting(const QByteArray &source, const struct stat &sourceSt, const QByteArray &target,
                                   const char *itselfTitle, const char *itselfText)
{
    struct stat tst;
    if (::lstat(target.constData(), &tst) == 0) {
        struct stat followed;
        const bool sourceFollowed = ::stat(source.constData(), &followed) == 0;
        // The second test covers a source link whose target is the very file to be replaced: its
        // data would be overwritten by its own copy.
        if (sameIdentity(tst, sourceSt) || (sourceFollowed && sameIdentity(tst, followed))) {
            riseException(descr(target), QString::fromLatin1(itselfTitle), QString::fromLatin1(itselfText), QString(),
                          QStringLiteral("Ignore"), &m_r.copyToItself);
            return -255;
        }
    }
    QString question = QStringLiteral("with %1?").arg(descr(source));
    // Replace takes a folder away with everything in it: the question says so.
    if (struct stat now; ::lstat(target.constData(), &now) == 0 && S_ISDIR(now.st_mode)) {
        const ItemCount count = countItemsBelow(target);
        question += QLatin1Char('\n') + OperationTexts::replacedFolderText(count.items, count.more);
    }
    const int a = riseException(descr(nameOnDisk(target)), QStringLiteral("File exists. Do you want to replace"),
                                question, QStringLiteral("Replace"), QStringLiteral("Skip"), &m_r.fileAlreadyExists);
    if (a < OperationAnswer::Do)
        return -5;
    return 1;
}

// Reports a failed commit and returns the code for it. The target is looked at again, as the
// wording depends on whether a folder or a file is standing there now.
int CopyOperation::replacementFailed(const QByteArray &target, int err)
{
    qCWarning(lcOps) << "cannot replace" << target
                     << (err == AsideFolder::kNotNoted ? "the folder's note cannot be written" : std::strerror(err));
    struct stat st;
    const bool folder = ::lstat(target.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    riseException(descr(target), folder ? QStringLiteral("Can't remove folder") : QStringLiteral("Can't remove file"),
                  OperationTexts::replaceRefusedText(err, folder), QString(), QStringLiteral("Ignore"), &m_r.deleteError);
    return -255;
}

// Copies one item, going round again after a Retry, after a Replace, or when a temporary name was
// taken. With `move` set, the source is unlinked once the copy stands. `replacing` may start out
// true or be switched on by the user's answer, and stays on for later rounds.
int CopyOperation::transferItem(const Item &item, const QByteArray &target, bool move, bool replacing)
{
    const QByteArray &P = item.path;
    CopyEngine::Control ctl = engineControl();
    clearLeftovers(paths::parent(target));
    int tempClashes = 0;
    for (;;) {
        if (!shouldContinue())
            return -1;
        // The progress before this attempt. Failures go back to it, so bytes are not counted
        // twice: 1000 before and 300 written in a failed round give 1000 again, not 1300.
        const quint64 before = m_progressAmount.load();
        CopyEngine::Status s;
        const bool regular = S_ISREG(item.st.st_mode);
        bool linkToFile = false;
        if (!move && item.isLink()) {
            // A link among the copied items is copied as the file it points
            // to; a link to anything else is copied as a link.
            struct stat followed;
            // A broken link makes stat() fail, so it is copied as a link. In a move this test is
            // skipped and links stay links.
            linkToFile = ::stat(P.constData(), &followed) == 0 && S_ISREG(followed.st_mode);
        }
        // A file is written under a partial name and takes its name only
        // when complete; a replacement takes the old item's place the same
        // way, so a failed copy leaves the old one as it was.
        int commitErr = 0;
        // mode 0: the item could not be read; the engine reports why.
        if (regular || linkToFile || item.st.st_mode == 0) {
            CopyEngine::Commit commit;
            if (replacing)
                commit = [&](const QByteArray &written) { return commitErr = commitReplacement(written, target); };
            ctl.attributesRefused = [&](const std::vector<xattrs::Refused> &refused) { return goOnWithout(P, refused); };
            const qsizetype slash = P.lastIndexOf('/');
            // AT_FDCWD is negative, so a source path without a slash takes the copy by path below,
            // as does a folder that could not be opened.
            const int srcDir = slash >= 0 ? m_sourceFolder.open(paths::parent(P)) : AT_FDCWD;
            const int dstDir = m_targetFolder.open(paths::parent(target));
            if (srcDir < 0 || dstDir < 0)
                s = CopyEngine::copyFile(P, target, linkToFile, ctl, commit); // reports why, by path
            else
                s = CopyEngine::copyFileAt(srcDir, P.constData() + slash + 1, dstDir, target, linkToFile, ctl, commit);
        } else {
            const QByteArray writeTo = replacing ? tempNameBeside(target) : target;
            s = CopyEngine::copySpecial(P, writeTo, item.st);
            // A special item has no commit callback, so it is created under a temporary name and
            // then put in place here; if that fails, the temporary item has to be removed.
            if (s.ok() && replacing && (commitErr = commitReplacement(writeTo, target)) != 0)
                ::unlink(writeTo.constData());
        }
        // Checked before the engine's own status, because a refused replacement needs its own
        // message and not the general one for a failed copy.
        if (commitErr != 0) {
            m_progressAmount = before;
            return replacementFailed(target, commitErr);
        }
        tellOldFoldersLeft();
        if (s.ok()) {
            // ENOENT is no failure here: the source was to disappear, and it already has.
            if (move && ::unlink(P.constData()) != 0 && errno != ENOENT) {
                // The copy is complete and closed; only the source stays.
                const int err = errno;
                qCWarning(lcOps) << "cannot remove the moved" << P << std::strerror(err);
                riseException(descr(P), QStringLiteral("Cannot copy file"), OperationTexts::unknownError(err),
                              QString(), QStringLiteral("Ignore"), &m_r.unknownError);
                return -6;
            }
            return 0;
        }
        m_progressAmount = before;
        if (s.stage == CopyEngine::Status::Declined)
            return shouldContinue() ? -5 : -1; // left as it was, when asked
        // Cancelling is the user's own doing, so it returns without a prompt.
        if (s.err == ECANCELED)
            return -1;
        if (s.stage == CopyEngine::Status::Changed) {
            // Nothing was put at the target: the source may be copied again
            // once it is left alone.
            const int a = riseException(descr(P), QStringLiteral("Cannot copy file"),
                                        QStringLiteral("The file changed while it was being copied."),
                                        QStringLiteral("Retry"), QStringLiteral("Skip"), &m_r.sourceChanged);
            if (a >= OperationAnswer::Do)
                continue;
            return -6;
        }
        if (s.stage == CopyEngine::Status::Source) {
            riseException(descr(P), QStringLiteral("Cannot copy file"), QStringLiteral("This file cannot be read."),
                          QString(), QStringLiteral("Ignore"), &m_r.failedToReadFile);
            return -2;
        }
        if (s.stage == CopyEngine::Status::Target && s.err == EEXIST) {
            // While replacing, the item is written under a temporary name, so EEXIST refers to
            // that name and not to the target. Eight clashes are retried; the ninth gives up.
            if (replacing) {
                if (++tempClashes > 8)
                    return replacementFailed(target, EEXIST);
                continue; // the temporary name was taken: another one
            }
            const int r = replaceExisting(P, item.st, target, "Can't copy to itself", "You cannot copy item into itself");
            if (r < 0)
                return r;
            // The next round writes beside the target and swaps it in, so the user is not asked
            // about the same item again.
            replacing = true;
            continue;
        }
        if (s.stage == CopyEngine::Status::TooLarge) {
            // The limit is read from the target's own file system for the message; it is 0 when
            // the folder cannot be opened.
            const int folder = m_targetFolder.open(paths::parent(target));
            const quint64 limit = folder >= 0 ? posix::largestFileSize(folder) : 0;
            refuseTooLarge(descr(P), limit, &m_r.tooLarge);
            return -6;
        }
        if (s.stage == CopyEngine::Status::Unsupported) {
            qCWarning(lcOps) << "the target cannot hold" << target << std::strerror(s.err);
            riseException(descr(P), QStringLiteral("Cannot copy file"),
                          OperationTexts::cannotHoldText(item.st.st_mode & S_IFMT), QString(),
                          QStringLiteral("Skip"), &m_r.cannotHold);
            return -6;
        }
        if (s.stage == CopyEngine::Status::Name) {
            qCWarning(lcOps) << "the target refuses the name" << target << std::strerror(s.err);
            riseException(descr(P), QStringLiteral("Cannot copy file"), OperationTexts::nameRefusedText(s.err),
                          QString(), QStringLiteral("Ignore"), &m_r.nameRefused);
            return -6;
        }
        if (s.err == ENOSPC || s.err == EDQUOT) {
            riseException(descr(P), QStringLiteral("Cannot copy file"),
                          OperationTexts::noRoomText(s.err, paths::parent(target)), QString(),
                          QStringLiteral("Skip"), &m_r.notEnoughFreeSpace);
            return -6;
        }
        qCWarning(lcOps) << "cannot copy" << P << std::strerror(s.err);
        riseException(descr(P), QStringLiteral("Cannot copy file"), OperationTexts::unknownError(s.err),
                      QString(), QStringLiteral("Ignore"), &m_r.unknownError);
        return -6;
    }
}

} // namespace pf
