#include "fsupload.h"

#include "base/paths.h"
#include "operationtexts.h"

#include "base/notificationcenter.h"
#include "base/posix.h"
#include "panels/keys.h"
#include "panels/ksserveritems.h"
#include "base/filenames.h"
#include "base/filesystempath.h"
#include "panels/textpaths.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcOps)

namespace pf {

namespace {

QByteArray withoutTrailingSlash(QByteArray p)
{
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return p;
}

QByteArray childPath(const QByteArray &folder, const QByteArray &name)
{
    return folder == "/" ? folder + name : folder + '/' + name;
}

// The names in the folder at path (never through a link at its end);
// false when it cannot be read.
bool namesIn(const QByteArray &path, std::vector<std::string> &names)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    names = posix::readEntryNames(dir);
    ::closedir(dir);
    return true;
}

} // namespace

FSUpload::FSUpload(QObject *parent)
    : Operation(parent)
{
    setTickInterval(500);
}

QString FSUpload::remotePath(const QString &destination, const QString &relative)
{
    QString dest = destination;
    while (dest.size() > 1 && dest.endsWith(QLatin1Char('/')))
        dest.chop(1);
    if (dest.isEmpty() || dest == QLatin1String("/"))
        return QLatin1Char('/') + relative;
    return dest + QLatin1Char('/') + relative;
}

QString FSUpload::shown(const QString &remote)
{
    return fileNames::displayText(fileNames::bytesOfEditableText(remote));
}

QString FSUpload::windowTitle() const
{
    return QStringLiteral("Copy");
}

void FSUpload::promtFunction()
{
    if (view())
        view()->showConfirmation(QStringLiteral("Copy items to"), shown(destination()));
}

void FSUpload::mainThreadCancel()
{
    // The panels of the file system are told by the worker, when something
    // was sent; there is no local folder to refresh.
    closeWindowLater();
}

quint64 FSUpload::sizeOf(const QByteArray &path)
{
    struct stat st;
    if (!shouldContinue() || ::lstat(path.constData(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return quint64(st.st_size);
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        return ::stat(path.constData(), &target) == 0 && S_ISREG(target.st_mode) ? quint64(target.st_size) : 0;
    }
    if (!S_ISDIR(st.st_mode))
        return 0;
    for (const auto &[dev, ino] : m_walking)
        if (dev == st.st_dev && ino == st.st_ino)
            return 0;
    std::vector<std::string> names;
    if (!namesIn(path, names))
        return 0;
    m_walking.emplace_back(st.st_dev, st.st_ino);
    quint64 total = 0;
    for (const std::string &n : names) {
        if (!shouldContinue())
            break;
        total += sizeOf(childPath(path, QByteArray(n.data(), qsizetype(n.size()))));
    }
    m_walking.pop_back();
    return total;
}

void FSUpload::run()
{
    m_hasSuccess = false;
    m_alreadyExists = m_folderExists = m_unknownExists = m_kindClash = m_serverError = m_special = m_noted = 0;
    m_topChoices.clear();
    if (!openSecondConnection(QStringLiteral("Could not login to server for uploading"),
                              QStringLiteral("Cannot start uploading"), &m_serverError))
        return;
    const FileSystemRef fs = session();
    const auto *replaces = asked<KSReplacesInPlace>(fs.get());
    m_inPlace = replaces && replaces->replacesInPlace();
    // Names compare exactly: a file system on Linux tells Readme from README.
    m_existing.clear();
    QHash<QString, bool> &existing = m_existing[QString()];
    if (const auto listing = list(destination()))
        for (const RowRecord &r : *listing)
            existing.insert(recordName(r), r.type == keys::TypeArchiveFolder);

    quint64 total = 0;
    for (const QString &p : std::as_const(m_paths)) {
        if (!shouldContinue())
            break;
        total += sizeOf(withoutTrailingSlash(textPaths::bytesOf(p)));
    }
    m_sizeToProcess = total;

    QString folder = paths::lastComponent(shown(destination()));
    if (folder == QLatin1String("/"))
        folder = fileSystem()->description();
    setCaptionOnMain(QStringLiteral("Copying to \"") + folder + QLatin1Char('"'));
    fs->resetAbortFlag();
    initProgressOnMain(total);

    for (const QString &p : std::as_const(m_paths)) {
        // The item by its exact bytes (a text the panel gave may be an alias);
        // on the server it gets the same bytes as its name (the server's path
        // text keeps each byte that is not UTF-8, fileNames::fileSystemPath).
        const QByteArray local = withoutTrailingSlash(textPaths::bytesOf(p));
        const QByteArray leaf = local.mid(local.lastIndexOf('/') + 1);
        const QString name = fileNames::fileSystemPath(leaf);
        if (name.isEmpty() || local == "/")
            continue;
        if (!shouldContinue()) {
            m_replacing = existingAt(name) != Existing::None;
            noteNotReached(local, name);
            continue;
        }
        setCurrentFilename(fileNames::displayText(local));
        struct stat localSt;
        const bool localFolder = ::lstat(local.constData(), &localSt) == 0 && S_ISDIR(localSt.st_mode);
        QString why;
        const Existing at = lookedUpAt(name, &why);
        m_replacing = at == Existing::File || at == Existing::Folder;
        const Send send = askAboutExisting(fileNames::displayText(leaf), at, localFolder, why);
        if (send == Send::Skip) {
            if (!shouldContinue())
                noteNotReached(local, name);
            continue;
        }
        // A folder merges: nothing of it is replaced at its own level.
        if (localFolder)
            m_replacing = false;
        m_topChoices.insert(name, send == Send::Replace);
        recursiveProcess(local, name);
    }
    m_replacing = false;

    session()->resetAbortFlag();
    setCurrentFilename(QStringLiteral("Updating list..."));
    qCInfo(lcOps, "hasSuccess = %d dest = %s", int(m_hasSuccess), qPrintable(shown(destination())));
    if (m_hasSuccess) {
        const QVariantList pair{QVariant::fromValue(fileSystem()), destination()};
        onMain([pair] { NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocationOnFileSystem, pair); });
    }
    closeSecondConnection();
}

void FSUpload::recursiveProcess(const QByteArray &local, const QString &relative)
{
    if (!shouldContinue()) {
        noteNotReached(local, relative);
        return;
    }
    struct stat st;
    if (::lstat(local.constData(), &st) != 0) {
        operationOnFile(local, relative); // reported as a failed upload
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (::stat(local.constData(), &target) == 0 && S_ISREG(target.st_mode))
            operationOnFile(local, relative);
        else
            skipSpecial(relative, QStringLiteral("Only links to files are copied."));
        return;
    }
    if (S_ISREG(st.st_mode)) {
        operationOnFile(local, relative);
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        skipSpecial(relative, QStringLiteral("Only files and folders are copied."));
        return;
    }
    for (const auto &[dev, ino] : m_walking)
        if (dev == st.st_dev && ino == st.st_ino)
            return; // a folder that holds itself (a bind mount)
    // A folder the server would not make holds nothing sent: said once,
    // for the folder, not again for each item in it.
    if (operationOnDirectory(relative) != 0) {
        noteNotReached(local, relative);
        return;
    }
    std::vector<std::string> names;
    if (!namesIn(local, names)) {
        qCWarning(lcOps) << "cannot list" << local;
        return;
    }
    m_walking.emplace_back(st.st_dev, st.st_ino);
    for (const std::string &n : names) {
        // After a Stop the rest are only noted as not copied.
        const QByteArray name(n.data(), qsizetype(n.size()));
        recursiveProcess(childPath(local, name), relative + QLatin1Char('/') + fileNames::fileSystemPath(name));
    }
    m_walking.pop_back();
}

int FSUpload::operationOnDirectory(const QString &relative)
{
    // An existing remote folder is entered and filled: its names are read
    // first, so that nothing in it is overwritten unasked.
    const QString remote = remotePath(destination(), relative);
    QString why;
    if (lookedUpAt(relative, &why) == Existing::Folder) {
        QHash<QString, bool> &names = m_existing[relative];
        if (const auto listing = list(remote))
            for (const RowRecord &r : *listing)
                names.insert(recordName(r), r.type == keys::TypeArchiveFolder);
    } else if (const FileSystemRef fs = session(); !fs->createDirectory(remote)) {
        // After a Stop the folder is only noted as not copied.
        if (fs->isAborted() || !shouldContinue())
            return -1;
        riseException(shown(remote), QStringLiteral("Cannot create folder"), fs->lastError(), QString(),
                      QStringLiteral("Ignore"), &m_serverError);
        return -1;
    }
    m_hasSuccess = true;
    return 0;
}

QString FSUpload::replaceQuestion() const
{
    // Where the session cannot write beside the file, the user learns
    // before what a failure would cost.
    return m_inPlace ? QStringLiteral("Do you want to replace it? This connection (through an HTTP proxy) "
                                      "cannot send the new file beside the old one: it overwrites the file on "
                                      "the server as it arrives, so a failed or stopped upload leaves that "
                                      "file cut.")
                     : QStringLiteral("Do you want to replace it?");
}

FSUpload::Send FSUpload::askAboutExisting(const QString &itemLine, Existing at, bool localFolder, const QString &why)
{
    int answer = OperationAnswer::Do;
    switch (at) {
    case Existing::None:
        return Send::New;
    case Existing::Folder:
        if (localFolder) {
            // Nothing is replaced: the folder's items go into the server's
            // folder, and each file there of the same name is asked about.
            // Its answer is remembered apart: "Apply to all" on it answers
            // the next folders, never a file inside.
            answer = riseException(itemLine, QStringLiteral("Folder already exists"),
                                   QStringLiteral("The server has a folder of this name. The items of "
                                                  "yours go into it; you are asked about each file "
                                                  "in it that has the same name."),
                                   QStringLiteral("Merge"), QStringLiteral("Skip"), &m_folderExists);
            return answer >= OperationAnswer::Do ? Send::New : Send::Skip;
        }
        // A file never takes a folder's place on a server: that would take
        // everything in the folder away, with no way back.
        riseException(itemLine, QStringLiteral("Item already exists"),
                      QStringLiteral("The item on the server is a folder. A file cannot replace it: remove or "
                                     "rename the folder first."),
                      QString(), QStringLiteral("Skip"), &m_kindClash);
        return Send::Skip;
    case Existing::File:
        if (localFolder) {
            riseException(itemLine, QStringLiteral("Item already exists"),
                          QStringLiteral("The item on the server is a file. A folder cannot replace it: remove or "
                                         "rename the file first."),
                          QString(), QStringLiteral("Skip"), &m_kindClash);
            return Send::Skip;
        }
        answer = riseException(itemLine, QStringLiteral("Item already exists"), replaceQuestion(),
                               QStringLiteral("Replace"), QStringLiteral("Skip"), &m_alreadyExists);
        return answer >= OperationAnswer::Do ? Send::Replace : Send::Skip;
    case Existing::Unknown:
        // A folder is made, or found there when it cannot be.
        if (localFolder)
            return Send::New;
        answer = riseException(itemLine, QStringLiteral("Item may already exist"),
                               QStringLiteral("The server's listing does not show an item of this name, and whether "
                                              "it has one could not be checked: %1. Upload replaces a file of this "
                                              "name if there is one.")
                                   .arg(why),
                               QStringLiteral("Upload"), QStringLiteral("Skip"), &m_unknownExists);
        return answer >= OperationAnswer::Do ? Send::Replace : Send::Skip;
    }
    return Send::Skip;
}

FSUpload::Existing FSUpload::lookedUpAt(const QString &relative, QString *why)
{
    const Existing listed = existingAt(relative);
    if (listed != Existing::None)
        return listed;
    // Only in a folder that was there before the copy: one it made holds
    // nothing else.
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const auto folder = m_existing.find(slash < 0 ? QString() : relative.left(slash));
    if (folder == m_existing.end())
        return Existing::None;
    const FileSystemRef fs = session();
    auto *lookup = asked<KSItemLookup>(fs.get());
    if (!lookup)
        return Existing::None;
    switch (lookup->lookUpItem(remotePath(destination(), relative), why)) {
    case KSItemLookup::Found::Nothing:
        return Existing::None;
    case KSItemLookup::Found::File:
        folder->insert(relative.mid(slash + 1), false);
        return Existing::File;
    case KSItemLookup::Found::Folder:
        folder->insert(relative.mid(slash + 1), true);
        return Existing::Folder;
    case KSItemLookup::Found::Unknown:
        return Existing::Unknown;
    }
    return Existing::None;
}

FSUpload::Existing FSUpload::existingAt(const QString &relative) const
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const auto folder = m_existing.constFind(slash < 0 ? QString() : relative.left(slash));
    if (folder == m_existing.cend())
        return Existing::None;
    const auto item = folder->constFind(relative.mid(slash + 1));
    if (item == folder->cend())
        return Existing::None;
    return *item ? Existing::Folder : Existing::File;
}

FSUpload::Send FSUpload::replaceInside(const QString &relative)
{
    if (relative.indexOf(QLatin1Char('/')) < 0) // a top-level item was asked about already
        return m_topChoices.value(relative) ? Send::Replace : Send::New;
    QString why;
    const Existing at = lookedUpAt(relative, &why);
    return askAboutExisting(shown(remotePath(destination(), relative)), at, false, why);
}

int FSUpload::operationOnFile(const QByteArray &local, const QString &relative)
{
    setCurrentFilename(fileNames::displayText(local));
    const Send send = replaceInside(relative);
    if (send == Send::Skip)
        return -1;
    const FileSystemRef fs = session();
    const QString remote = remotePath(destination(), relative);
    // The session holds the upload to the user's choice: what it finds
    // under the name as the file is about to take it is replaced only when
    // the user chose so.
    auto *lookup = asked<KSItemLookup>(fs.get());
    if (lookup)
        lookup->setReplaceChoice(remote, send == Send::Replace);
    // The file system opens the local file by text: one that names it exactly.
    const QString source = textPaths::forOpening(local);
    const int r = source.isEmpty() ? TransferResult::Failed : fs->uploadFileTo(remote, source, &m_progressAmount);
    if (lookup)
        lookup->setReplaceChoice(remote, std::nullopt);
    if (r == TransferResult::Done) {
        m_hasSuccess = true;
        // Sent, but not quite as asked: said, never dropped.
        if (auto *notes = asked<KSUploadNotes>(fs.get()))
            if (const KSUploadNotes::Note note = notes->takeUploadNote(); !note.text.isEmpty())
                riseException(shown(remote), note.title, note.text, QString(), QStringLiteral("OK"), &m_noted);
        return 0;
    }
    // A Stop leaves no file under the name (the file system removes what
    // it had sent) and is never counted as a success.
    if (fs->isAborted()) {
        // A file it was to replace is there as it was, unless the session
        // writes over it in place.
        const bool replaced = m_replacing && relative.indexOf(QLatin1Char('/')) < 0;
        noteStopped(shown(relative), 1,
                    !replaced ? StoppedReplace::None : m_inPlace ? StoppedReplace::Cut : StoppedReplace::Unchanged);
        return -1;
    }
    riseException(shown(remote), QStringLiteral("Can't upload file"), fs->lastError(), QString(), QStringLiteral("Ignore"),
                  &m_serverError);
    return -1;
}

quint64 FSUpload::itemsIn(const QByteArray &local)
{
    struct stat st;
    if (::lstat(local.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 1;
    for (const auto &[dev, ino] : m_walking)
        if (dev == st.st_dev && ino == st.st_ino)
            return 0;
    std::vector<std::string> names;
    if (!namesIn(local, names))
        return 1;
    m_walking.emplace_back(st.st_dev, st.st_ino);
    quint64 n = 0;
    for (const std::string &c : names)
        n += itemsIn(childPath(local, QByteArray(c.data(), qsizetype(c.size()))));
    m_walking.pop_back();
    return std::max<quint64>(n, 1);
}

void FSUpload::noteNotReached(const QByteArray &local, const QString &relative)
{
    if (!wasStopped())
        return;
    // A file not reached that was to replace one: that one is untouched.
    struct stat st;
    const bool replacedFile = m_replacing && relative.indexOf(QLatin1Char('/')) < 0 && ::lstat(local.constData(), &st) == 0
                              && !S_ISDIR(st.st_mode);
    noteStopped(shown(relative), itemsIn(local), replacedFile ? StoppedReplace::Unchanged : StoppedReplace::None);
}

void FSUpload::skipSpecial(const QString &relative, const QString &why)
{
    riseException(shown(remotePath(destination(), relative)), QStringLiteral("Can't upload file"), why, QString(),
                  QStringLiteral("Ignore"), &m_special);
}

} // namespace pf
