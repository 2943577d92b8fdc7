#include "fsdelete.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "operationtexts.h"

#include "base/notificationcenter.h"
#include "panels/keys.h"

namespace pf {

FSDelete::FSDelete(QObject *parent)
    : Operation(parent)
{
    setTickInterval(300);
}

QString FSDelete::windowTitle() const
{
    return QStringLiteral("Delete");
}

QString FSDelete::confirmationList(const QStringList &paths)
{
    QStringList names;
    names.reserve(paths.size());
    for (const QString &p : paths)
        names << QLatin1Char('"') + fileNames::displayTextOfEditable(paths::lastComponent(p)) + QLatin1Char('"');
    return names.join(QStringLiteral(", "));
}

void FSDelete::promtFunction()
{
    if (view())
        view()->showConfirmation(
            m_paths.size() == 1 ? QStringLiteral("Remove item?") : QStringLiteral("Remove items?"),
            confirmationList(m_paths));
}

void FSDelete::run()
{
    m_hasSuccess = false;
    m_cantdeletefolder = m_badName = 0;
    const FileSystemRef fs = session();
    // Listing a folder changes a server session's current folder: the walk
    // below leaves it inside what it deleted unless it is put back.
    const QString folderBefore = fs->currentDirectory();
    m_currentDirectory = paths::parent(m_paths.value(0));
    for (const QString &path : std::as_const(m_paths)) {
        if (!shouldContinue())
            break;
        setCurrentFilename(path);
        const QString name = paths::lastComponent(path);
        auto record = fs->getAttributesForItemAtPath(path);
        if (!isUsableName(name) || (record && !isUsableName(recordName(*record)))) {
            badName(paths::parent(path), record ? recordName(*record) : name);
            continue;
        }
        if (record && isFolder(*record))
            recursiveDelete(path);
        else
            operationOnFile(path);
    }
    fs->resetAbortFlag();
    setCurrentFilename(QStringLiteral("Updating list..."));
    if (m_hasSuccess) {
        const QVariantList pair{QVariant::fromValue(fileSystem()), m_currentDirectory};
        onMain([pair] { NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocationOnFileSystem, pair); });
    }
    fs->resetAbortFlag();
    restoreCurrentDirectory(fs, folderBefore);
}

void FSDelete::restoreCurrentDirectory(const FileSystemRef &fs, const QString &folder)
{
    // The folder it was in, or the nearest one above it that still exists
    // (it may have been deleted itself).
    QString dir = folder;
    for (int depth = 0; !dir.isEmpty() && depth < 256; ++depth) {
        if (fs->currentDirectory() == dir)
            return;
        fs->setCurrentDirectory(dir);
        if (fs->currentDirectory() == dir || dir == QLatin1String("/"))
            return;
        const QString trimmed = dir.size() > 1 && dir.endsWith(QLatin1Char('/')) ? dir.chopped(1) : dir;
        dir = paths::parent(trimmed);
        if (dir.isEmpty())
            dir = QStringLiteral("/");
    }
}

void FSDelete::recursiveDelete(const QString &folder)
{
    setCurrentFilename(folder);
    if (!shouldContinue())
        return;
    const FileSystemRef fs = session();
    if (auto entries = fs->directoryContentsAtPath(folder); entries && !entries->empty()) {
        for (const RowRecord &entry : *entries) {
            if (!shouldContinue())
                break;
            const QString name = recordName(entry);
            if (!isUsableName(name)) {
                badName(folder, name);
                continue;
            }
            const QString path = listingPath(folder, name);
            if (isFolder(entry))
                recursiveDelete(path);
            else
                operationOnFile(path);
        }
        setCurrentFilename(folder);
        // Stopped while emptying: the folder stays.
        if (!shouldContinue())
            return;
    }
    if (fs->deletePath(folder))
        m_hasSuccess = true;
    else
        cannotDelete(folder, true);
}

void FSDelete::operationOnFile(const QString &path)
{
    setCurrentFilename(path);
    if (session()->deletePath(path))
        m_hasSuccess = true;
    else
        cannotDelete(path, false);
}

void FSDelete::cannotDelete(const QString &path, bool folder)
{
    // After Stop the file system's refusal is the abort itself.
    if (!shouldContinue())
        return;
    riseException(fileNames::displayTextOfEditable(path),
                  folder ? QStringLiteral("Can't delete directory") : QStringLiteral("Can't delete file"), lastReply(), QString(), QStringLiteral("Ignore"), &m_cantdeletefolder);
}

void FSDelete::badName(const QString &folder, const QString &name)
{
    riseException(fileNames::displayTextOfEditable(folder) + QStringLiteral(": \"") + fileNames::displayTextOfEditable(name)
                      + QLatin1Char('"'),
                  QStringLiteral("Can't delete file"),
                  QStringLiteral("The item's name is not a valid file name."), QString(), QStringLiteral("Ignore"),
                  &m_badName);
}

void FSDelete::tryList()
{
    ++m_ticks;
    if (!view())
        return;
    view()->setItem(QLatin1Char('"') + fileNames::displayTextOfEditable(paths::lastComponent(currentFilename()))
                    + QLatin1Char('"'));
    view()->setCaption(QStringLiteral("Deleting ..."));
}

} // namespace pf
