// The panel's side of mounted file systems (archives, server sessions,
// search results, plug-in file systems) and in-place rename.
#include "mytableview.h"

#include "base/notificationcenter.h"
#include "base/paths.h"
#include "base/privatedir.h"
#include "base/userdefaults.h"
#include "panels/extensions.h"
#include "panels/hdelegate.h"
#include "panels/iconloader.h"
#include "panels/panelmodel.h"
#include "panels/updatetracker.h"
#include "panelnamedelegate.h"
#include "panels/inlinerename.h"
#include "panels/keys.h"
#include "panels/textpaths.h"

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>

#include <sys/stat.h>
#include <unistd.h>

namespace pf {

Q_DECLARE_LOGGING_CATEGORY(lcPanel)

namespace {

bool promptFlag()
{
    return prefs::ShouldPromptOperations.value();
}

MyTableView *asPanel(QObject *o)
{
    return qobject_cast<MyTableView *>(o);
}

} // namespace

bool MyTableView::busyAlert()
{
    // A listing on the worker is using the file system: the same answer
    // as a file system busy with something else.
    if (!m_currentArchive || !(m_currentArchive->isBusy() || (m_lister->isBusy() && m_mode == MountedFileSystem)))
        return false;
    if (PanelWindow *w = PanelServices::window())
        w->showAlert(tr("Cannot perform the action on FTP server"),
                     tr("Sorry, but there is already action performing on this session. Wait for its completion or "
                        "cancel it."),
                     tr("Close"));
    else
        qCWarning(lcPanel) << "file system busy";
    return true;
}

void MyTableView::readOnlyAlert(const FileSystemRef &fs, const QString &title, const QString &message)
{
    beep();
    QString name = fs ? fs->description() : QString();
    if (name.isEmpty() && fs)
        name = fs->identifier();
    if (PanelWindow *w = PanelServices::window())
        w->showAlert(title, message.arg(name), tr("Close"));
    else
        qCWarning(lcPanel) << "read-only file system" << name;
}

void MyTableView::enterArchive(const QString &archivePath, const QString &location, const FileSystemRef &fs)
{
    if (!fs) {
        if (PanelWindow *w = PanelServices::window())
            w->showAlert(tr("Cannot open archive"),
                         tr("Could not read archive's directory tree. The archive may be damaged or the it's format "
                            "is not supported."),
                         tr("Close"));
        qCWarning(lcPanel) << "cannot open archive" << archivePath;
        return;
    }
    addObjectsToHistory();
    m_currentArchive = fs;
    fs->setCurrentDirectory(location);
    displayArchiveList(location);
    if (m_tab)
        m_tab->makeArchiveTab();
}

void MyTableView::displayArchiveLocation(const FileSystemRef &fs, const QString &path)
{
    if (!fs)
        return;
    // The location being left is recorded before the file system changes,
    // so that back returns to it.
    addObjectsToHistory();
    m_currentArchive = fs;
    fs->setCurrentDirectory(path);
    displayArchiveList(path);
    if (m_tab)
        m_tab->makeArchiveTab();
    NotificationCenter::defaultCenter().post(keys::PanefluxChangesCurrentLocation, getPath());
}

void MyTableView::displayArchiveList(const QString &path)
{
    FileSystemRef fs = m_currentArchive;
    if (!fs)
        return;
    setSpinner(true);
    unSubscribe();
    cancelSizes();
    m_generation->fetch_add(1); // a running label loader stops
    clearTable();               // and a running listing or refresh
    m_model->clearRows(makeUpRow(QFile::encodeName(paths::parent(fs->realPathToFileSystem())), false, true));
    setMode(MountedFileSystem);
    m_list.changeCurrentPath(path.toUtf8());
    m_listing = true;
    // The worker numbers the rows after the ".." row, as for local folders.
    FolderLister::ListOptions options;
    options.compileAfter = m_list.leadingRows();
    m_lister->list({path.toUtf8(), fs}, m_list, m_sortFlag, options);
    // A quick file system shows its rows at once; a slow one lists on while
    // the panel shows its busy state and stays responsive.
    m_lister->waitForResult(kQuickListingMs);
}

void MyTableView::finishArchiveListing(FolderLister::Listing &listing)
{
    FileSystemRef fs = m_currentArchive;
    if (!fs || fs != listing.location.fs || m_mode != MountedFileSystem)
        return;
    const QString path = listing.location.fsPath();
    if (m_climbing) {
        m_climbing = false;
        // Climbing from a folder that went away: the parent failed too.
        if (listing.error && climbFromFailedFolder(path))
            return;
    }
    m_model->takeRows(*listing.rows);
    m_list.changeCurrentPath(listing.location.path);
    m_listing = false;
    if (m_chooseName.isEmpty())
        applySelectionRows({0});
    else
        selectName(m_chooseName);
    m_chooseName.clear();
    setLocked(!fs->isWritablePath(path));
    Q_EMIT locationChanged();
    if (m_tab) {
        auto *pc = asked<KSPanelControllerProvider>(fs.get());
        m_tab->setPanelController(pc ? pc->panelController() : nullptr);
    }
    setSpinner(false);
    echo();
    if (listing.error) {
        // A listing that fails leaves the ".." row and says why.
        const QString failure = listing.error->message.isEmpty() ? tr("Cannot list %1").arg(path) : listing.error->message;
        showListingError(failure);
        if (PanelWindow *w = PanelServices::window())
            w->showAlert(tr("Failed to display directory"), failure, tr("OK"));
    }
    Q_EMIT listingFinished();
    if (m_refreshPending) {
        m_refreshPending = false;
        updateFSList(path);
    }
}

void MyTableView::activateArchiveItem(int row)
{
    FileSystemRef fs = m_currentArchive;
    FSItemPtr item = itemAtRow(row);
    if (!fs || !item)
        return;
    const QString here = getPath();
    if (item->isLevelUp()) {
        if (here == QLatin1String("/") || here.isEmpty()) {
            if (fs->shouldHaveMountpoint())
                return;
            // Leaving an archive the panel opened: nothing here refers to it
            // any longer.
            const QByteArray real = QFile::encodeName(fs->realPathToFileSystem());
            const QByteArray folder = item->rawPath(); // the archive's local folder
            m_currentArchive.reset();
            fs.reset();
            struct stat st;
            if (::stat(real.constData(), &st) == 0)
                displayLocation(folder, real);
            else
                showDrives();
            return;
        }
        const QString parent = paths::withTrailingSlash(paths::parent(here));
        fs->setCurrentDirectory(parent);
        m_chooseName = paths::lastComponent(here);
        displayArchiveList(parent);
        if (m_tab)
            m_tab->makeArchiveTab();
        return;
    }
    if (item->type() == keys::TypeArchiveFolder) {
        fs->setCurrentDirectory(item->pathText());
        displayArchiveList(item->pathText());
        if (m_tab)
            m_tab->makeArchiveTab();
        return;
    }
    auto *activator = asked<KSItemActivator>(fs.get());
    if (!(activator && activator->activateItemAtPath(item->pathText())))
        getFileSystemInfoForPath(item->pathText(), fs);
    if (m_tab)
        m_tab->makeArchiveTab();
}

void MyTableView::getFileSystemInfoForPath(const QString &path, const FileSystemRef &fs)
{
    if (!fs)
        return;
    if (auto *info = asked<KSInfoWindowProvider>(fs.get())) {
        info->displayInfoWindowForPath(path);
        return;
    }
    PanelMountRegistry *reg = PanelServices::mountRegistry();
    if (reg && reg->isArchive(fs.get())) {
        reg->showArchiveInfo(fs, path);
        return;
    }
    if (PanelWindow *w = PanelServices::window())
        w->showAlert(tr("Info Window"), tr("Sorry, but Get Info feature is not defined for this kind of item."),
                     tr("OK"));
}

void MyTableView::getArchiveInfo()
{
    if (FSItemPtr r = itemAtRow(selectedRow()))
        getFileSystemInfoForPath(r->pathText(), m_currentArchive);
}

void MyTableView::updateFSList(const QString &path)
{
    Q_UNUSED(path) // the panel's own folder is listed
    FileSystemRef fs = m_currentArchive;
    if (!fs || m_mode != MountedFileSystem)
        return;
    if (m_refreshRunning || m_listing) {
        m_refreshPending = true;
        return;
    }
    setSpinner(true);
    m_refreshRunning = true;
    // The file system forgets its cached listing first, then the rows are
    // diffed by path.
    // The folder the panel shows, not the file system's current folder: an
    // operation on the same session (a delete walking into the folders it
    // removes) may have left that elsewhere.
    m_lister->refresh({m_list.currentPath(), fs}, m_list, m_list.rec(), m_rowsVersion, true);
    m_lister->waitForResult(kQuickListingMs);
}

bool MyTableView::climbFromFailedFolder(const QString &path)
{
    // A folder that was shown and can no longer be listed (deleted on the
    // server, say) is left for the nearest folder above it that lists; a
    // root that fails keeps its ".." row and the reason.
    FileSystemRef fs = m_currentArchive;
    if (!fs || path.isEmpty() || path == QLatin1String("/"))
        return false;
    QString parent = paths::parent(path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path);
    if (parent.isEmpty())
        parent = QStringLiteral("/");
    qCInfo(lcPanel).noquote() << "cannot list" << path << "any more; showing" << parent;
    m_chooseName = paths::lastComponent(path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path);
    // What the file system remembers of the parent still holds the folder
    // that went away.
    if (auto *reloader = asked<KSPathReloader>(fs.get()))
        reloader->reloadPath(parent);
    fs->setCurrentDirectory(parent);
    m_climbing = true;
    displayArchiveList(parent);
    return true;
}

void MyTableView::applyArchiveRefresh(FolderLister::Changes &diff)
{
    FileSystemRef fs = m_currentArchive;
    if (!fs || fs != diff.location.fs || m_mode != MountedFileSystem)
        return;
    setSpinner(false);
    if (diff.error && climbFromFailedFolder(diff.location.fsPath()))
        return;
    if (diff.error) {
        // The rows go: what they showed may no longer be there.
        QSet<QByteArray> all;
        for (const FSItemPtr &row : m_list.rec())
            if (!row->isLevelUp())
                all.insert(row->rawPath());
        diff.removed = all;
        diff.added.clear();
    }
    QSet<const FSItem *> remembered;
    int rememberedRow = -1;
    rememberSelection(remembered, rememberedRow);
    m_model->resetRows([&] {
        m_list.removeItems(diff.removed);
        for (FSItemPtr &row : diff.added) {
            if (row->isFolderType())
                m_list.addFolder(std::move(row));
            else
                m_list.addFile(std::move(row));
        }
        FSItem::sortWithFlag(m_sortFlag, &m_list);
        m_list.compile(nullptr);
    });
    Q_EMIT locationChanged();
    restoreSelection(remembered, rememberedRow);
    m_statusLine->clearListingError();
    echo();
    if (diff.error)
        showListingError(diff.error->message.isEmpty() ? tr("Cannot list %1").arg(diff.location.path) : diff.error->message);
}

std::optional<QString> MyTableView::viewFolder(const QString &prefix)
{
    // A folder of its own for every view: a copy fetched earlier (and still
    // open in a viewer) is never in the way, and nothing asks about it.
    auto dir = makePrivateSubdir(prefix);
    if (dir)
        return dir.value();
    qCWarning(lcPanel) << dir.error().message;
    if (PanelWindow *w = PanelServices::window())
        w->showAlert(tr("Cannot open the file"), dir.error().message, tr("Close"));
    return std::nullopt;
}

void MyTableView::startArchiveView()
{
    const QStringList paths = getSelectedPaths();
    PanelOperations *ops = PanelServices::operations();
    if (paths.size() != 1 || !m_currentArchive || !ops)
        return;
    auto temp = viewFolder(QStringLiteral("view-"));
    if (!temp)
        return;
    ops->startTransfer(PanelOperations::Transfer::UnpackAndView, m_currentArchive, paths, *temp, nullptr, nullptr,
                       false);
}

void MyTableView::startArchiveDownload()
{
    const bool prompt = promptFlag();
    MyTableView *other = asPanel(oppositePanel());
    PanelOperations *ops = PanelServices::operations();
    if (!other || !m_currentArchive || !ops)
        return;
    ops->startTransfer(PanelOperations::Transfer::Unpack, m_currentArchive, getSelectedPaths(), other->getPath(), this,
                       other, prompt);
}

void MyTableView::startArchiveUpload()
{
    const bool prompt = promptFlag();
    MyTableView *other = asPanel(oppositePanel());
    PanelOperations *ops = PanelServices::operations();
    if (!other)
        return;
    FileSystemRef target = other->currentFileSystemRef();
    if (!target) {
        beep();
        return;
    }
    if (!target->isWritablePath(other->getPath())) {
        // Said, not only beeped: an archive is shown read-only.
        readOnlyAlert(target, tr("Destination is not writable!"),
                      tr("\u201c%1\u201d is read-only: items cannot be copied into it."));
        return;
    }
    // The upload reads local items by text: texts that name them exactly.
    QStringList sources;
    for (const QByteArray &p : getSelectedRawPaths())
        if (const QString t = textPaths::forOpening(p); !t.isEmpty())
            sources << t;
    if (ops)
        ops->startTransfer(PanelOperations::Transfer::Upload, target, sources, other->getPath(), this, other, prompt);
}

void MyTableView::deleteFS()
{
    if (!m_currentArchive) {
        beep();
        return;
    }
    if (!m_currentArchive->isWritablePath(getPath())) {
        readOnlyAlert(m_currentArchive, tr("Cannot delete"),
                      tr("\u201c%1\u201d is read-only: items cannot be deleted in it."));
        return;
    }
    if (busyAlert())
        return;
    if (PanelOperations *ops = PanelServices::operations())
        ops->startTransfer(PanelOperations::Transfer::Delete, m_currentArchive, getSelectedPaths(), QString(), this,
                           nullptr, true);
}

void MyTableView::startFSEdit()
{
    if (!m_currentArchive || busyAlert())
        return;
    const QStringList paths = getSelectedPaths();
    if (paths.size() != 1)
        return;
    auto attrs = m_currentArchive->getAttributesForItemAtPath(paths.first());
    if (!attrs || attrs->type != keys::TypeArchiveFile || !m_currentArchive->isWritablePath(paths::parent(paths.first())))
        return;
    PanelOperations *ops = PanelServices::operations();
    if (!ops)
        return;
    auto temp = viewFolder(QStringLiteral("edit-"));
    if (!temp)
        return;
    ops->startTransfer(PanelOperations::Transfer::Edit, m_currentArchive, paths, *temp, this, oppositePanel(), false);
}

void MyTableView::showFTPLog()
{
    if (PanelMountRegistry *reg = PanelServices::mountRegistry())
        reg->openProtocolLog();
}

// ---- In-place rename ----------------------------------------------------------

bool MyTableView::isEditingName() const
{
    return m_nameDelegate && m_nameDelegate->isEditing();
}

QLineEdit *MyTableView::nameEditor() const
{
    return m_nameDelegate ? m_nameDelegate->editor() : nullptr;
}

bool MyTableView::editName(int row)
{
    FSItemPtr item = itemAtRow(row);
    if (!item || item->isLevelUp())
        return false;
    if (m_currentArchive && m_mode == MountedFileSystem) {
        if (!m_currentArchive->isWritablePath(getPath()))
            return false;
    } else {
        if (m_mode != LocalFolder)
            return false;
        struct stat st;
        const QByteArray path = item->rawPath();
        if (path.isEmpty() || ::lstat(path.constData(), &st) != 0)
            return false;
        if (::access(paths::parent(path).constData(), W_OK) != 0)
            return false;
    }
    const QModelIndex idx = indexAtRow(row, NameColumn);
    scrollTo(idx);
    edit(idx);
    return isEditingName();
}

void MyTableView::tryEdit()
{
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    if ((QApplication::mouseButtons() & Qt::LeftButton)
        || (mods & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier)))
        return;
    editName(selectedRow());
}

void MyTableView::textDidEndEditing(int row, const QString &text, bool withReturn)
{
    if (m_currentArchive && m_mode == MountedFileSystem) {
        renameOnArchivePanel(row, text, withReturn);
        m_nameDelegate->finish();
        return;
    }
    FSItemPtr item = itemAtRow(row);
    if (!withReturn || !item) {
        m_nameDelegate->finish();
        return;
    }
    // The item is renamed by its exact bytes; an unchanged field (the
    // name's display text) renames nothing.
    const QByteArray oldPath = item->rawPath();
    const InlineRenameResult r = renameInPlace(oldPath, text);
    switch (r.outcome) {
    case InlineRenameResult::KeepEditing:
        return; // the field stays open for correction
    case InlineRenameResult::ItemExists:
        fireWarning(tr("Item Exists"));
        break;
    case InlineRenameResult::Failed:
        qCInfo(lcPanel) << r.message;
        break;
    case InlineRenameResult::Unchanged:
        break;
    case InlineRenameResult::Renamed: {
        m_nameDelegate->finish();
        // The row follows its item at once; the folder's refresh then finds
        // it kept.
        ++m_rowsVersion;
        RowRecord &rec = item->dictionary();
        const qsizetype slash = r.newRawPath.lastIndexOf('/');
        const QString name = hDelegate::displayNameOf(QByteArrayView(r.newRawPath).sliced(slash + 1));
        rec.setRawPath(r.newRawPath);
        rec.setName(name);
        rec.setDisplayName(name);
        item->reload();
        sortWithFlag(m_sortFlag);
        selectPath(r.newRawPath);
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, paths::parent(oldPath));
        return;
    }
    }
    m_nameDelegate->finish();
}

void MyTableView::renameOnArchivePanel(int row, const QString &text, bool withReturn)
{
    FileSystemRef fs = m_currentArchive;
    FSItemPtr item = itemAtRow(row);
    if (!fs || !item)
        return;
    if (busyAlert())
        return;
    if (text.contains(QLatin1Char('/')) || !withReturn || text.isEmpty())
        return;
    const QString from = item->pathText();
    const QString folder = paths::parent(from);
    const QString to = paths::join(folder, text);
    if (to == from)
        return;
    if (fs->renamePath(from, to)) {
        // The host object's update of a file system's folder: every panel
        // showing it refreshes.
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocationOnFileSystem,
                                                 QVariantList{QVariant::fromValue(fs), getPath()});
    }
}

int MyTableView::renamePath(const QString &from, const QString &to, bool checkExist)
{
    return pf::renamePath(from, to, checkExist);
}

} // namespace pf
