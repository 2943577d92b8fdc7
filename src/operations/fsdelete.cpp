/*
 * Deletes the selected paths depth first, emptying each folder before removing the folder itself,
 * and keeps count of what went and what stayed. run() walks the selection and passes folders to
 * recursiveDelete() and the rest to operationOnFile(); both report failures through
 * cannotDelete(). When the user stops the walk, run() turns the counters into a sentence that
 * mainThreadCancel() later shows as an alert. The counters and the stopped folder are members
 * shared by these steps, so run() clears them first. The session's current folder is put back
 * last, after the other session calls.
 */
#include "fsdelete.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "operationtexts.h"

#include "base/notificationcenter.h"
#include "panels/keys.h"
#include "panels/panelinterface.h"
#include "panels/panelservices.h"

#include <QCoreApplication>
#include <QLocale>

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

// Quotes each last path component and joins them with commas, so two paths give "a.txt", "b.txt".
// An empty selection gives an empty text.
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
    // riseException gets the addresses of these two, so values left by an earlier run would reach
    // its calls.
    m_cantdeletefolder = m_badName = 0;
    m_deleted = m_leftIn = m_notReached = 0;
    m_stoppedIn.clear();
    m_stoppedText.clear();
    const FileSystemRef fs = session();
    // Listing a folder changes a server session's current folder: the walk
    // below leaves it inside what it deleted unless it is put back.
    const QString folderBefore = fs->currentDirectory();
    m_currentDirectory = paths::parent(m_paths.value(0));
    for (const QString &path : std::as_const(m_paths)) {
        // Goes on instead of breaking, so that each remaining path is counted for the stopped
        // text.
        if (!shouldContinue()) {
            ++m_notReached;
            continue;
        }
        setCurrentFilename(path);
        const QString name = paths::lastComponent(path);
        auto record = fs->getAttributesForItemAtPath(path);
        // Both the name in the path and the name the file system reports must be usable; either
        // one failing skips the item. Without a record the path alone is checked and the item is
        // then deleted as a file.
        if (!isUsableName(name) || (record && !isUsableName(recordName(*record)))) {
            badName(paths::parent(path), record ? recordName(*record) : name);
            continue;
        }
        if (record && isFolder(*record))
            recursiveDelete(path, true);
        else
            operationOnFile(path);
    }
    // Cleared before the session is used again: after a Stop the file system would refuse the
    // listing below too.
    fs->resetAbortFlag();
    if (wasStopped() && !m_stoppedIn.isEmpty()) {
        // What the server holds now: a deletion whose answer the Stop cut
        // may have been carried out all the same.
        if (auto *reloader = asked<KSPathReloader>(fs.get()))
            reloader->reloadPath(m_stoppedIn);
        // Only a smaller listing corrects the counts, which also keeps the unsigned subtraction
        // from wrapping. With 5 items left by our count and 4 in the listing, one more counts as
        // deleted and 4 remain.
        if (const auto now = fs->directoryContentsAtPath(m_stoppedIn); now && quint64(now->size()) < m_leftIn) {
            m_deleted += m_leftIn - quint64(now->size());
            m_leftIn = quint64(now->size());
        }
    }
    if (wasStopped() && !isQuitting())
        m_stoppedText = stoppedDeleteText(m_deleted, fileNames::displayTextOfEditable(paths::lastComponent(m_stoppedIn)),
                                          m_leftIn, m_notReached);
    fs->resetAbortFlag();
    setCurrentFilename(QStringLiteral("Updating list..."));
    if (m_hasSuccess) {
        // Built here and captured by value, so the main thread does not read this object's
        // members. The folder is the parent of the first selected path.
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
    // Success is judged by reading the current folder back after the change. If "/a/b" was
    // deleted, "/a/b/c" leads to "/a/b" and then "/a"; the root is the last try whatever comes of
    // it. The depth limit ends the climb in any case.
    for (int depth = 0; !dir.isEmpty() && depth < 256; ++depth) {
        if (fs->currentDirectory() == dir)
            return;
        fs->setCurrentDirectory(dir);
        if (fs->currentDirectory() == dir || dir == QLatin1String("/"))
            return;
        // The trailing slash goes first, so that the parent is taken of the folder's name and not
        // of an empty last component.
        const QString trimmed = dir.size() > 1 && dir.endsWith(QLatin1Char('/')) ? dir.chopped(1) : dir;
        dir = paths::parent(trimmed);
        if (dir.isEmpty())
            dir = QStringLiteral("/");
    }
}

// Returns true only when the folder itself is gone, which is what lets the caller lower its own
// count. Each nested item adds to m_deleted, so a folder with two files counts as 3. A folder that
// is empty or cannot be listed goes straight to its own deletion.
bool FSDelete::recursiveDelete(const QString &folder, bool top)
{
    setCurrentFilename(folder);
    if (!shouldContinue()) {
        if (top)
            ++m_notReached;
        return false;
    }
    const FileSystemRef fs = session();
    if (auto entries = fs->directoryContentsAtPath(folder); entries && !entries->empty()) {
        // Counts direct children only; a subfolder is one item however much it holds. Stopping
        // after 2 of 5 are deleted leaves 3.
        quint64 left = entries->size();
        for (const RowRecord &entry : *entries) {
            if (!shouldContinue())
                break;
            const QString name = recordName(entry);
            // Checked before the name is joined to the folder's path. A skipped entry stays in the
            // count of what is left.
            if (!isUsableName(name)) {
                badName(folder, name);
                continue;
            }
            const QString path = listingPath(folder, name);
            if (isFolder(entry) ? recursiveDelete(path) : operationOnFile(path))
                --left;
        }
        // The children have replaced the current name, so it is set back to the folder.
        setCurrentFilename(folder);
        // Stopped while emptying: the folder stays.
        if (!shouldContinue()) {
            // A nested folder only returns false, and its parent keeps counting it as left. The
            // figures thus describe the folder the user selected.
            if (top) {
                m_stoppedIn = folder;
                m_leftIn = left;
            }
            return false;
        }
    }
    if (fs->deletePath(folder)) {
        m_hasSuccess = true;
        ++m_deleted;
        return true;
    }
    cannotDelete(folder, true);
    return false;
}

bool FSDelete::operationOnFile(const QString &path)
{
    setCurrentFilename(path);
    if (session()->deletePath(path)) {
        m_hasSuccess = true;
        ++m_deleted;
        return true;
    }
    cannotDelete(path, false);
    return false;
}

// Joins up to three sentences, leaving out the folder when its name is empty and the rest when
// nothing was unreached. For 12, "photos", 3 and 0 it says that 12 items were deleted and that
// “photos” still has 3 items left in it.
QString FSDelete::stoppedDeleteText(quint64 deleted, const QString &folder, quint64 leftIn, quint64 notReached)
{
    const QLocale locale;
    QString text = deleted == 1 ? QStringLiteral("1 item was deleted.")
                                : QStringLiteral("%1 items were deleted.").arg(locale.toString(deleted));
    if (!folder.isEmpty())
        text += leftIn == 1 ? QStringLiteral(" \u201c%1\u201d is still on the server with 1 item left in it.").arg(folder)
                            : QStringLiteral(" \u201c%1\u201d is still on the server with %2 items left in it.")
                                  .arg(folder, locale.toString(leftIn));
    if (notReached > 0)
        text += notReached == 1 ? QStringLiteral(" 1 other selected item was not deleted.")
                                : QStringLiteral(" %1 other selected items were not deleted.").arg(locale.toString(notReached));
    return text;
}

void FSDelete::mainThreadCancel()
{
    Operation::mainThreadCancel();
    if (m_stoppedText.isEmpty() || isQuitting())
        return;
    // Taken out of the member, so a second call shows no second alert. The queued call holds its
    // own copy of the text and runs on the application object, so it does not need this operation
    // to be alive by then.
    const QString text = std::exchange(m_stoppedText, QString());
    // After the window has closed: the alert waits for the user.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [text] {
            if (PanelWindow *w = PanelServices::window())
                w->showAlert(QStringLiteral("Deleting stopped"), text, QStringLiteral("OK"));
        },
        Qt::QueuedConnection);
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
