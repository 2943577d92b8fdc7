#include "unpack.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "copyengine.h"
#include "operationtexts.h"

#include "base/editrecovery.h"
#include "base/posix.h"
#include "base/privatedir.h"
#include "base/safejoin.h"
#include "base/stagingfolder.h"
#include "panels/ksserveritems.h"
#include "panels/ksstoredfoldertime.h"
#include "panels/panelinterface.h"
#include "panels/panelservices.h"
#include "panels/textpaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcOps)

namespace pf {

namespace {

std::mutex g_openersMutex;
UnpackAndView::ViewerOpener g_viewerOpener; // guarded by g_openersMutex
FSEdit::EditorOpener g_editorOpener;        // guarded by g_openersMutex

bool lexists(const QByteArray &path, struct stat *st)
{
    return ::lstat(path.constData(), st) == 0;
}

// The stored time of a folder copied out, set once its items are in (each
// item written changes it). Never through a link.
void keepFolderTime(const QByteArray &path, qint64 seconds)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
    if (::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        qCInfo(lcOps) << "cannot set the date of" << path << std::strerror(errno);
}

// A file system's path text as the user reads it: a name that is not
// UTF-8 (an archive's stored bytes) shown with its other bytes as escapes.
QString shownName(const QString &fsText)
{
    return fileNames::displayText(fileNames::bytesOfEditableText(fsText));
}

} // namespace

Unpack::Unpack(QObject *parent)
    : Operation(parent)
{
    setTickInterval(300);
}

QString Unpack::windowTitle() const
{
    return QStringLiteral("Copy");
}

void Unpack::promtFunction()
{
    if (view())
        view()->showConfirmation(QStringLiteral("Copy items to"), destinationDisplayPath());
}

bool Unpack::fromServer() const
{
    return asked<KSSessionLogin>(fileSystem().get()) != nullptr;
}

QString Unpack::cannotFetchTitle() const
{
    // A file from a server is copied, one from an archive unpacked.
    return fromServer() ? QStringLiteral("Cannot copy file") : QStringLiteral("Cannot unpack file");
}

void Unpack::extractionFailed(const FileSystemRef &fs, const QStringList &paths)
{
    // Each prompt names the item its text is about: the file system says
    // which items failed where it can.
    if (const auto *report = asked<KSExtractionReport>(fs.get())) {
        const QList<KSExtractionReport::Failure> failed = report->failedItems();
        for (const KSExtractionReport::Failure &f : failed) {
            if (!shouldContinue())
                return;
            riseException(shownName(paths::lastComponent(f.path)), cannotFetchTitle(), f.reason, QString(),
                          QStringLiteral("Ignore"), &m_serverError);
        }
        if (!failed.isEmpty())
            return;
    }
    // Otherwise the items handed over, all of them: the text may be about any.
    QStringList names;
    for (const QString &p : paths.mid(0, 3))
        names << shownName(paths::lastComponent(p));
    QString line = names.join(QStringLiteral(", "));
    if (paths.size() > 3)
        line += QStringLiteral(" and %1 more").arg(paths.size() - 3);
    riseException(line, cannotFetchTitle(), fs->lastError(), QString(), QStringLiteral("Ignore"), &m_serverError);
}

QString Unpack::localPath(const QString &relName) const
{
    auto joined = safeJoin(fileNames::editableText(m_dest), relName);
    return joined ? joined.value() : QString();
}

void Unpack::badName(const QString &name)
{
    riseException(name.isEmpty() ? QStringLiteral("\"\"") : shownName(name), cannotFetchTitle(),
                  fromServer() ? QStringLiteral("The server's name cannot be used for a local file.")
                               : QStringLiteral("The item's name cannot be used for a local file."),
                  QString(), QStringLiteral("Ignore"), &m_badName);
}

bool Unpack::topLevelItem(const QString &path, RowRecord *record, QString *relName)
{
    // A hostile name is refused before the file system is asked about it.
    if (const QString last = paths::lastComponent(path); !isUsableName(last)) {
        badName(last);
        return false;
    }
    const FileSystemRef fs = session();
    auto attrs = fs->getAttributesForItemAtPath(path);
    if (!attrs) {
        riseException(shownName(paths::lastComponent(path)), cannotFetchTitle(), lastReply(), QString(),
                      QStringLiteral("Ignore"), &m_serverError);
        return false;
    }
    *record = std::move(*attrs);
    *relName = recordName(*record);
    if (!isUsableName(*relName)) {
        badName(*relName);
        return false;
    }
    return true;
}

void Unpack::run()
{
    m_cantcreate = m_alreadyExists = m_serverError = m_badName = m_tooLarge = m_noted = 0;
    m_broken = false;
    if (openSecondConnection(QStringLiteral("Could not login to server for downloading"),
                             QStringLiteral("Cannot start downloading"), &m_serverError)) {
        const FileSystemRef fs = session();
        const QStringList paths = m_paths;
        bool handedOver = false;
        if (auto *extractor = asked<KSMultiFileExtractor>(fs.get()); extractor && !paths.isEmpty()) {
            const auto first = fs->getAttributesForItemAtPath(paths.first());
            // A file larger than the target keeps goes the way of single
            // files, where it is refused before anything of it is written
            // and the others still arrive: the file system's own copy
            // would write it until the target refuses more.
            if ((paths.size() > 1 || (first && isFolder(*first))) && !holdsTooLarge(paths)) {
                // The file system copies them itself, with its own progress,
                // into a private folder inside the destination: its tool
                // would replace what is there without asking. Each item
                // then moves in through the same prompt as a single file.
                const QByteArray dest = m_dest;
                // Staging folders of copies here that never ended go first.
                StagingFolder::removeLeftoversIn(dest);
                const std::unique_ptr<StagingFolder> staging = StagingFolder::create(dest);
                const QByteArray stage = staging ? staging->itemsPath() : QByteArray();
                // The heading says what happens while the items come out
                // and while each is asked about as it moves in.
                setCaptionOnMain(copyingLine());
                if (stage.isEmpty()) {
                    riseException(shownName(paths::lastComponent(paths.first())), QStringLiteral("Cannot create folder"),
                                  QString(), QString(), QStringLiteral("Ignore"), &m_cantcreate);
                } else {
                    if (!extractor->getFiles(paths, fileNames::editableText(stage)) && !fs->isAborted()) {
                        qCWarning(lcOps) << "the file system could not copy" << paths << "to" << destination();
                        extractionFailed(fs, paths);
                    }
                    if (!fs->isAborted())
                        moveIn(stage, dest);
                }
                handedOver = true;
            }
        }
        if (!handedOver) {
            fs->resetAbortFlag();
            for (const QString &path : paths) {
                if (!shouldContinue())
                    break;
                if (auto record = fs->getAttributesForItemAtPath(path))
                    recursiveEvaluate(*record, path);
            }
            setCaptionOnMain(copyingLine());
            initProgressOnMain(m_sizeToProcess.load());
            for (qsizetype i = 0; i < paths.size(); ++i) {
                if (!shouldContinue()) {
                    for (; (m_broken || wasStopped()) && i < paths.size(); ++i)
                        noteNotTried(paths::lastComponent(paths[i]));
                    break;
                }
                const QString &path = paths[i];
                setCurrentFilename(path);
                RowRecord record;
                QString relName;
                if (topLevelItem(path, &record, &relName))
                    recursiveProcess(record, relName, path);
            }
            reportNotTried();
        }
        closeSecondConnection();
    }
    onMain([this] {
        if (PanelInterface *p = m_sndr.get())
            p->deselect();
    });
    fileSystem()->resetAbortFlag();
}

void Unpack::moveIn(const QByteArray &from, const QByteArray &to)
{
    std::vector<QByteArray> names;
    const Result<void> scanned = posix::scanDirectory(from, [&](const char *name, size_t length, const posix::DirEntry &) {
        names.emplace_back(name, qsizetype(length));
    });
    if (!scanned) {
        // Nothing of it comes in (the staging folder then goes, and the
        // items stay where they came from): said, never taken for done.
        riseException(fileNames::displayText(paths::lastComponent(to)), QStringLiteral("Cannot create file"),
                      scanned.error().message, QString(), QStringLiteral("Ignore"), &m_cantcreate);
        return;
    }
    // In name order, as the items were chosen in a panel.
    std::sort(names.begin(), names.end());
    for (const QByteArray &n : names) {
        if (!shouldContinue())
            return;
        const QByteArray source = from + '/' + n;
        const QByteArray target = to + '/' + n;
        const QString shown = fileNames::displayText(n);
        auto moved = posix::renameNoReplace(source, target);
        if (moved || moved.error().code != EEXIST) {
            if (!moved)
                riseException(shown, QStringLiteral("Cannot create file"), QString(), QString(),
                              QStringLiteral("Ignore"), &m_cantcreate);
            continue;
        }
        struct stat in, there;
        if (::lstat(source.constData(), &in) != 0 || ::lstat(target.constData(), &there) != 0)
            continue;
        if (S_ISDIR(in.st_mode)) {
            // A folder joins the real folder of its name (never one behind
            // a link); anything else there keeps its place.
            if (S_ISDIR(there.st_mode)) {
                moveIn(source, target);
                // The folder keeps the time it came with (taken before
                // its items moved out of it), as one moved whole does.
                const struct timespec times[2] = {{0, UTIME_OMIT}, in.st_mtim};
                ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
            } else
                riseException(shown, QStringLiteral("Cannot create folder"), QString(), QString(),
                              QStringLiteral("Ignore"), &m_cantcreate);
            continue;
        }
        const int answer = riseException(shown, QStringLiteral("File already exists"),
                                         QStringLiteral("Do you want to replace it?"), QStringLiteral("Replace"),
                                         QStringLiteral("Skip"), &m_alreadyExists);
        if (answer < OperationAnswer::Do)
            continue;
        // The complete copy takes the old item's place in one step; a
        // folder there is not replaced by a file.
        if (S_ISDIR(there.st_mode) || ::rename(source.constData(), target.constData()) != 0)
            riseException(shown, QStringLiteral("Cannot create file"), QString(), QString(),
                          QStringLiteral("Ignore"), &m_cantcreate);
    }
}

void Unpack::recursiveEvaluate(const RowRecord &record, const QString &fsPath)
{
    if (!shouldContinue())
        return;
    if (!isFolder(record)) {
        if (record.has(RowRecord::HasRealSize))
            m_sizeToProcess += record.realSize;
        return;
    }
    const auto entries = list(fsPath);
    if (!entries)
        return;
    for (const RowRecord &entry : *entries) {
        if (!shouldContinue())
            break;
        const QString name = recordName(entry);
        if (isUsableName(name))
            recursiveEvaluate(entry, listingPath(fsPath, name));
    }
}

void Unpack::recursiveProcess(const RowRecord &record, const QString &relName, const QString &fsPath)
{
    if (!shouldContinue())
        return;
    if (!isFolder(record)) {
        operationOnFile(record, relName, fsPath);
        return;
    }
    // The folder first, so an empty folder arrives as an empty folder.
    bool created = false;
    if (operationOnDirectory(relName, &created) < 0)
        return;
    const auto entries = list(fsPath);
    if (!entries) {
        settleFolder(relName, fsPath, created);
        return;
    }
    for (auto it = entries->cbegin(); it != entries->cend(); ++it) {
        const QString name = recordName(*it);
        if (!shouldContinue()) {
            if (!m_broken && !wasStopped())
                break;
            for (; it != entries->cend(); ++it)
                noteNotTried(relName + QLatin1Char('/') + recordName(*it));
            break;
        }
        if (!isUsableName(name)) {
            badName(name);
            continue;
        }
        recursiveProcess(*it, relName + QLatin1Char('/') + name, listingPath(fsPath, name));
    }
    settleFolder(relName, fsPath, created);
}

void Unpack::settleFolder(const QString &relName, const QString &fsPath, bool created)
{
    const QByteArray local = fileNames::bytesOfEditableText(localPath(relName));
    auto *stored = asked<KSStoredFolderTime>(session().get());
    // A folder made here was made private; once its items are in (a folder
    // stored without write permission would refuse them) it gets its
    // stored mode, or a new folder's where none is stored, less the
    // umask's bits, as a new file does. One that was there keeps its own.
    if (created) {
        const auto mode = stored ? stored->storedFolderMode(fsPath) : std::nullopt;
        if (::chmod(local.constData(), mode_t(mode.value_or(0777)) & ~CopyEngine::umaskValue()) != 0)
            qCInfo(lcOps) << "cannot set the mode of" << local << std::strerror(errno);
    }
    if (stored)
        if (const auto time = stored->storedFolderTime(fsPath))
            keepFolderTime(local, *time);
}

void Unpack::noteNotTried(const QString &relName)
{
    if (!m_broken && wasStopped()) {
        noteStopped(shownName(relName)); // said after the run, once the window is gone
        return;
    }
    constexpr qsizetype Named = 10; // a prompt names no more; the rest are counted
    if (m_notTried.size() < Named)
        m_notTried << shownName(relName);
    ++m_notTriedCount;
}

void Unpack::reportNotTried()
{
    if (m_notTriedCount == 0)
        return;
    QString line = m_notTried.join(QStringLiteral(", "));
    if (m_notTriedCount > m_notTried.size())
        line += QCoreApplication::translate("Unpack", " and %n more", nullptr, int(m_notTriedCount - m_notTried.size()));
    m_notTried.clear();
    m_notTriedCount = 0;
    int once = 0;
    riseException(line, QStringLiteral("Not copied"), QStringLiteral("The copy stopped before these items."), QString(),
                  QStringLiteral("Ignore"), &once);
}

int Unpack::operationOnDirectory(const QString &relName, bool *created)
{
    setCurrentFilename(relName);
    const QString local = localPath(relName);
    const QByteArray path = fileNames::bytesOfEditableText(local);
    struct stat st;
    // An existing folder is entered; anything else there (a file, a link,
    // even one to a folder) is never written through.
    if (!local.isEmpty()) {
        if (lexists(path, &st) && S_ISDIR(st.st_mode))
            return 0;
        // Private until its stored mode is set once its items are in.
        if (::mkdir(path.constData(), 0700) == 0) {
            *created = true;
            return 0;
        }
    }
    riseException(shownName(paths::lastComponent(relName)), QStringLiteral("Cannot create folder"), QString(), QString(),
                  QStringLiteral("Ignore"), &m_cantcreate);
    return -1;
}

int Unpack::operationOnFile(const RowRecord &record, const QString &relName, const QString &fsPath)
{
    setCurrentFilename(relName);
    const QString name = shownName(paths::lastComponent(relName));
    const QString local = localPath(relName);
    const QByteArray path = fileNames::bytesOfEditableText(local);
    // The listing says the size: a file larger than the target's file
    // system keeps is refused before a byte is fetched or anything made.
    if (!local.isEmpty() && record.has(RowRecord::HasRealSize)) {
        if (const quint64 limit = CopyEngine::sizeLimitExceeded(record.realSize, AT_FDCWD, path)) {
            refuseTooLarge(name, limit, &m_tooLarge);
            return -1;
        }
    }
    struct stat st;
    const bool replacing = !local.isEmpty() && lexists(path, &st);
    if (replacing) {
        const int answer = riseException(name, QStringLiteral("File already exists"),
                                         QStringLiteral("Do you want to replace it?"), QStringLiteral("Replace"),
                                         QStringLiteral("Skip"), &m_alreadyExists);
        if (answer < OperationAnswer::Do)
            return -1;
    }
    // The data arrives under a hidden partial name beside the target and
    // takes its name only once complete: a copy that fails, is stopped or
    // dies (a kill, a log-out at a password prompt) never leaves a short
    // file under the final name, and an old file being replaced stays
    // until then. Partial files of copies that died here go first.
    QByteArray partial;
    int held = -1;
    // Until the partial file has its name or is gone (see the close below).
    temporaries::Noted noted;
    if (!local.isEmpty()) {
        clearLeftovers(paths::parent(path));
        int err = 0;
        held = CopyEngine::createPartialFile(path, &partial, &err, &noted);
    }
    if (held < 0) {
        riseException(name, QStringLiteral("Cannot create file"), QString(), QString(), QStringLiteral("Ignore"),
                      &m_cantcreate);
        return -1;
    }
    // The mode a new file gets; a file system that keeps an item's own
    // mode sets that while it writes.
    ::fchmod(held, 0666 & ~CopyEngine::umaskValue());
    const FileSystemRef fs = session();
    QString dataKey;
    const QByteArray sharedCopy = local.isEmpty() ? QByteArray() : sharedCopyOf(fs, fsPath, &dataKey);
    int r = -1;
    struct stat shared;
    if (!sharedCopy.isEmpty() && replacing && ::lstat(sharedCopy.constData(), &shared) == 0
        && shared.st_dev == st.st_dev && shared.st_ino == st.st_ino) {
        // Already a name of that file: replaced by itself, nothing to do
        // (a rename between two names of one file would not move either).
        ::unlink(partial.constData());
        ::close(held);
        return 0;
    }
    if (!sharedCopy.isEmpty()) {
        // Another name of a file this run wrote: the partial name becomes a
        // link to it and takes its place as a written copy would. Killed on
        // the way, the partial name is gone or names that file (swept like
        // any partial file: a name removed, no data). No bytes are counted:
        // the data was counted once, as the archive lists it once (a tar's
        // link entry has no size).
        if (::unlink(partial.constData()) == 0) {
            if (::linkat(AT_FDCWD, sharedCopy.constData(), AT_FDCWD, partial.constData(), 0) == 0) {
                r = TransferResult::Done;
            } else {
                // No hard links here (FAT) or across file systems: the data
                // is copied as for any file, into a partial file made anew.
                qCInfo(lcOps) << "cannot link" << partial << "to" << sharedCopy << std::strerror(errno);
                ::close(held);
                int err = 0;
                held = CopyEngine::createPartialFile(path, &partial, &err, &noted);
                if (held < 0) {
                    riseException(name, QStringLiteral("Cannot create file"), QString(), QString(),
                                  QStringLiteral("Ignore"), &m_cantcreate);
                    return -1;
                }
                ::fchmod(held, 0666 & ~CopyEngine::umaskValue());
            }
        }
    }
    const bool linked = r == TransferResult::Done;
    const QString partialText = fileNames::editableText(partial);
    if (!linked)
        r = fs->downloadFileFrom(fsPath, partialText, &m_progressAmount);
    int answer = -1;
    if (r == TransferResult::Done) {
        // Opened as documents, never run: private and not executable.
        if (m_privateCopies)
            ::fchmod(held, 0600);
        answer = placeCopy(partial, path, name, replacing) ? 0 : -1;
        struct stat written;
        if (answer == 0 && !linked && !dataKey.isEmpty() && ::fstat(held, &written) == 0)
            m_sharedCopies.insert(dataKey, {path, written.st_dev, written.st_ino});
    }
    // The lock goes after the partial file has its name or is gone.
    if (answer != 0)
        ::unlink(partial.constData());
    ::close(held);
    if (r == TransferResult::Done) {
        // Arrived, but not quite as a copy should (its length unchecked):
        // said, never dropped.
        if (auto *notes = asked<KSDownloadNotes>(fs.get()))
            if (const KSDownloadNotes::Note note = notes->takeDownloadNote(); !note.text.isEmpty() && answer == 0)
                riseException(name, note.title, note.text, QString(), QStringLiteral("OK"), &m_noted);
        return answer;
    }
    if (fs->isAborted()) {
        // A copy the user asked for; a fetch to open stopped needs no word.
        if (!m_privateCopies)
            noteStopped(shownName(relName));
    } else {
        // The file system's own reason where it gives one ("The track's file
        // is outside the player", a damaged item's CRC); the generic text
        // only where it has none. A reason that names the local file names
        // it by its own name, not the partial one.
        QString reason = fs->lastError();
        reason.replace(partialText, local);
        const bool none = reason.isEmpty() || reason == QLatin1String("Error");
        riseException(name, cannotFetchTitle(),
                      !none ? reason : fromServer() ? QStringLiteral("The download failed.") : QStringLiteral("Error in archive"),
                      QString(), QStringLiteral("Ignore"), &m_serverError);
    }
    if (r == TransferResult::Fatal) {
        m_broken = true;
        setShouldContinue(false);
    }
    return -1;
}

QByteArray Unpack::sharedCopyOf(const FileSystemRef &fs, const QString &fsPath, QString *dataKey)
{
    // Fetched to be opened, each file is a private copy of its own.
    auto *shared = m_privateCopies ? nullptr : asked<KSSharedData>(fs.get());
    if (!shared)
        return {};
    *dataKey = shared->sharedDataPath(fsPath);
    const auto it = dataKey->isEmpty() ? m_sharedCopies.cend() : m_sharedCopies.constFind(*dataKey);
    if (it == m_sharedCopies.cend())
        return {};
    // Still the file this run wrote: anything else under its name (the
    // user replaced or removed it meanwhile) is not linked to.
    struct stat st;
    if (::lstat(it->path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != it->device
        || st.st_ino != it->inode)
        return {};
    return it->path;
}

bool Unpack::placeCopy(QByteArray &partial, const QByteArray &path, const QString &name, bool replacing)
{
    if (!replacing) {
        const int err = CopyEngine::placePartialFile(AT_FDCWD, partial, path.constData());
        if (err == 0)
            return true;
        // Something took the name while the data came: asked about as an
        // item that was there from the start, never replaced unasked.
        if (err == EEXIST) {
            replacing = riseException(name, QStringLiteral("File already exists"),
                                      QStringLiteral("Do you want to replace it?"), QStringLiteral("Replace"),
                                      QStringLiteral("Skip"), &m_alreadyExists)
                >= OperationAnswer::Do;
            if (!replacing)
                return false;
        }
    }
    // The complete copy takes the old item's place in one step; a folder
    // there is not replaced by a file.
    struct stat st;
    if (replacing && !(::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        && ::rename(partial.constData(), path.constData()) == 0)
        return true;
    riseException(name, QStringLiteral("Cannot create file"), QString(), QString(), QStringLiteral("Ignore"),
                  &m_cantcreate);
    return false;
}

bool Unpack::holdsTooLarge(const QStringList &items)
{
    // Only a target whose file system has a limit known here needs the walk.
    quint64 limit = ~quint64(0);
    if (const int fd = ::open(m_dest.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        limit = posix::largestFileSize(fd);
        ::close(fd);
    }
    if (limit == ~quint64(0))
        return false;
    const FileSystemRef fs = session();
    std::function<bool(const RowRecord &, const QString &)> over = [&](const RowRecord &record, const QString &fsPath) {
        if (!shouldContinue())
            return false;
        if (!isFolder(record))
            return record.has(RowRecord::HasRealSize) && record.realSize > limit;
        const auto entries = list(fsPath);
        if (!entries)
            return false;
        for (const RowRecord &entry : *entries) {
            const QString name = recordName(entry);
            if (isUsableName(name) && over(entry, listingPath(fsPath, name)))
                return true;
        }
        return false;
    };
    for (const QString &item : items)
        if (const auto record = fs->getAttributesForItemAtPath(item); record && over(*record, item))
            return true;
    return false;
}

void Unpack::clearLeftovers(const QByteArray &folder)
{
    if (m_cleanedFolders.contains(folder))
        return;
    m_cleanedFolders.insert(folder);
    CopyEngine::clearLeftoversIn(folder);
}

// --- UnpackAndRun

void UnpackAndRun::run()
{
    m_cantcreate = m_alreadyExists = m_serverError = m_badName = m_tooLarge = m_noted = 0;
    m_privateCopies = true;
    // A private folder made for this fetch goes when the job ends, unless
    // a window or another program was given a file of it meanwhile.
    const QByteArray folder = m_dest;
    holdPrivateSubdir(folder);
    const auto release = qScopeGuard([&folder] { releasePrivateSubdir(folder); });
    const FileSystemRef fs = session();
    fs->resetAbortFlag();
    const QString path = m_paths.value(0);
    RowRecord record;
    QString relName;
    const bool usable = !path.isEmpty() && topLevelItem(path, &record, &relName);
    if (usable)
        recursiveEvaluate(record, path);
    setCaptionOnMain(QStringLiteral("Unpacking..."));
    initProgressOnMain(m_sizeToProcess.load());
    if (usable && shouldContinue()) {
        setCurrentFilename(path);
        recursiveProcess(record, relName, path);
    }
    fs->resetAbortFlag();
}

int UnpackAndRun::operationOnFile(const RowRecord &record, const QString &relName, const QString &fsPath)
{
    if (Unpack::operationOnFile(record, relName, fsPath) != 0)
        return -1;
    applyAction(localPath(relName));
    return 0;
}

namespace {
// The fetched copy could not be opened: said, not only beeped (main thread).
void cannotOpen(const QString &localPath)
{
    PanelWindow *w = PanelServices::window();
    if (!w)
        return;
    w->showAlert(QCoreApplication::translate("Unpack", "The file could not be opened."),
                 QCoreApplication::translate("Unpack", "No application could open \u201c%1\u201d. Set one for its kind "
                                                       "of file in your desktop's settings, or copy it out of the archive.")
                     .arg(shownName(paths::lastComponent(localPath))),
                 QCoreApplication::translate("Unpack", "OK"));
}
} // namespace

void UnpackAndRun::applyAction(const QString &localPath)
{
    // Another program reads the copy whenever it likes: it stays as long
    // as this instance runs.
    holdPrivateSubdir(privateSubdirOf(fileNames::bytesOfEditableText(localPath)));
    onMain(
        [localPath] {
            PanelWorkspace *workspace = PanelServices::workspace();
            if (workspace && workspace->openPath(fileNames::bytesOfEditableText(localPath)))
                return;
            cannotOpen(localPath);
        },
        false);
}

// --- UnpackAndView

void UnpackAndView::setViewerOpener(ViewerOpener opener)
{
    std::lock_guard lock(g_openersMutex);
    g_viewerOpener = std::move(opener);
}

void UnpackAndView::applyAction(const QString &localPath)
{
    onMain([this, localPath] { mainThreadView(localPath); });
}

void UnpackAndView::mainThreadView(const QString &localPath)
{
    ViewerOpener opener;
    {
        std::lock_guard lock(g_openersMutex);
        opener = g_viewerOpener;
    }
    // The viewer opens a path by its text: a copy whose name is not UTF-8
    // (its entry's own bytes) is reached through an alias.
    const QByteArray bytes = fileNames::bytesOfEditableText(localPath);
    if (const QString text = textPaths::forOpening(bytes); !text.isEmpty() && opener && opener({text}))
        return;
    holdPrivateSubdir(privateSubdirOf(fileNames::bytesOfEditableText(localPath)));
    PanelWorkspace *workspace = PanelServices::workspace();
    if (!workspace || !workspace->openPath(bytes))
        cannotOpen(localPath);
}

// --- FSEdit

void FSEdit::setEditorOpener(EditorOpener opener)
{
    std::lock_guard lock(g_openersMutex);
    g_editorOpener = std::move(opener);
}

void FSEdit::run()
{
    const FileSystemRef fs = session();
    auto *exact = asked<KSExactBytes>(fs.get());
    const QString path = m_paths.value(0);
    if (exact)
        exact->keepBytesExact(path, true);
    const auto end = qScopeGuard([&] {
        if (exact)
            exact->keepBytesExact(path, false);
    });
    UnpackAndView::run();
}

void FSEdit::mainThreadView(const QString &localPath)
{
    EditorOpener opener;
    {
        std::lock_guard lock(g_openersMutex);
        opener = g_editorOpener;
    }
    if (!opener) {
        qCWarning(lcOps) << "no editor that saves back to a file system; viewing" << localPath;
        UnpackAndView::mainThreadView(localPath);
        return;
    }
    // By its text, as the viewer (an alias for a name that is not UTF-8):
    // the editor saves through it into the copy, which then goes back to
    // the entry by the entry's own path.
    const QByteArray copy = fileNames::bytesOfEditableText(localPath);
    const QString text = textPaths::forOpening(copy);
    if (text.isEmpty()) {
        cannotOpen(localPath);
        return;
    }
    // What the copy is, should this instance end before an edit reaches
    // the server: the start after it keeps the copy and says where from.
    const QString remote = m_paths.value(0);
    auto *full = asked<KSFullPathProvider>(fileSystem().get());
    if (!editrecovery::noteFetched(copy, full ? full->getFullPathToFile(remote) : remote))
        qCWarning(lcOps) << "no recovery record for the edited copy" << localPath;
    opener(text, m_rect, fileSystem(), remote);
}

} // namespace pf
