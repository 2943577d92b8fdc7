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
    if (!m_currentArchive || !m_currentArchive->isBusy())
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
    m_generation->fetch_add(1); // local listings and refreshes stop
    m_listing = false;
    clearTable();
    m_model->beginReload();
    m_list.addLine(makeUpRow(paths::parent(fs->realPathToFileSystem()), false, true));
    const bool listed = hDelegate::sharedInstance().collectArchiveItemsForPath(path, m_list, fs.get());
    QString failure;
    if (!listed) {
        failure = fs->lastError();
        if (failure.isEmpty())
            failure = tr("Cannot list %1").arg(path);
    }
    setMode(MountedFileSystem);
    FSItem::sortWithFlag(m_sortFlag, &m_list);
    m_list.compile(nullptr);
    m_list.changeCurrentPath(path);
    m_model->endReload();
    applySelectionRows({0});
    setLocked(!fs->isWritablePath(path));
    Q_EMIT locationChanged();
    if (m_tab) {
        auto *pc = asked<KSPanelControllerProvider>(fs.get());
        m_tab->setPanelController(pc ? pc->panelController() : nullptr);
    }
    setSpinner(false);
    echo();
    if (!failure.isEmpty()) {
        // A listing that fails leaves the ".." row and says why.
        m_status = failure;
        Q_EMIT statusTextChanged(failure);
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
            const QString real = fs->realPathToFileSystem();
            const QString folder = item->path();
            m_currentArchive.reset();
            fs.reset();
            struct stat st;
            if (::stat(QFile::encodeName(real).constData(), &st) == 0 && isVisible())
                displayLocation(folder, real);
            else if (::stat(QFile::encodeName(real).constData(), &st) == 0)
                displayLocation(folder, real);
            else
                showDrives();
            return;
        }
        const QString parent = paths::withTrailingSlash(paths::parent(here));
        fs->setCurrentDirectory(parent);
        displayArchiveList(parent);
        selectName(paths::lastComponent(here));
        if (m_tab)
            m_tab->makeArchiveTab();
        return;
    }
    if (item->type() == keys::TypeArchiveFolder) {
        fs->setCurrentDirectory(item->path());
        displayArchiveList(item->path());
        if (m_tab)
            m_tab->makeArchiveTab();
        return;
    }
    auto *activator = asked<KSItemActivator>(fs.get());
    if (!(activator && activator->activateItemAtPath(item->path())))
        getFileSystemInfoForPath(item->path(), fs);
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
        getFileSystemInfoForPath(r->path(), m_currentArchive);
}

void MyTableView::updateFSList(const QString &path)
{
    FileSystemRef fs = m_currentArchive;
    if (!fs || m_mode != MountedFileSystem)
        return;
    setSpinner(true);
    QSet<const FSItem *> remembered;
    int rememberedRow = -1;
    rememberSelection(remembered, rememberedRow);
    // The diff: rows by path; listed records joined to the folder by name.
    QSet<QString> existing;
    for (const FSItemPtr &row : m_list.rec())
        if (!row->isLevelUp())
            existing.insert(row->path());
    if (auto *reloader = asked<KSPathReloader>(fs.get()))
        reloader->reloadPath(path);
    const QString folder = fs->currentDirectory();
    auto listing = fs->directoryContentsAtPath(folder);
    std::vector<RowRecord> added;
    if (listing) {
        for (RowRecord &record : *listing) {
            const QString name = record.has(RowRecord::HasName) ? record.name : paths::lastComponent(record.path);
            const QString joined = paths::join(folder, name);
            if (existing.remove(joined))
                continue;
            record.setPath(joined);
            added.push_back(std::move(record));
        }
    }
    m_model->beginReload();
    m_list.removeItems(existing);
    for (const RowRecord &record : added)
        hDelegate::sharedInstance().addArchivePath(record, false, m_list);
    FSItem::sortWithFlag(m_sortFlag, &m_list);
    m_list.compile(nullptr);
    m_model->endReload();
    Q_EMIT locationChanged();
    restoreSelection(remembered, rememberedRow);
    echo();
    if (!listing) {
        const QString failure = fs->lastError().isEmpty() ? tr("Cannot list %1").arg(folder) : fs->lastError();
        m_status = failure;
        Q_EMIT statusTextChanged(failure);
    }
    setSpinner(false);
}

void MyTableView::startArchiveView()
{
    const QStringList paths = getSelectedPaths();
    PanelOperations *ops = PanelServices::operations();
    if (paths.size() != 1 || !m_currentArchive || !ops)
        return;
    auto temp = privateTempDir();
    if (!temp) {
        qCWarning(lcPanel) << temp.error().message;
        return;
    }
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
    if (!target || !target->isWritablePath(other->getPath())) {
        beep();
        return;
    }
    if (ops)
        ops->startTransfer(PanelOperations::Transfer::Upload, target, getSelectedPaths(), other->getPath(), this, other,
                           prompt);
}

void MyTableView::deleteFS()
{
    if (!m_currentArchive || !m_currentArchive->isWritablePath(getPath())) {
        beep();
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
    auto temp = privateTempDir();
    PanelOperations *ops = PanelServices::operations();
    if (!temp || !ops)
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
        const QString path = item->path();
        if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        if (::access(QFile::encodeName(paths::parent(path)).constData(), W_OK) != 0)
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
    const QString oldPath = item->path();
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
        const QString name = r.newPath.mid(r.newPath.lastIndexOf(QLatin1Char('/')) + 1);
        rec.setPath(r.newPath);
        rec.setName(name);
        rec.setDisplayName(name);
        item->reload();
        sortWithFlag(m_sortFlag);
        selectPath(r.newPath);
        const int slash = oldPath.lastIndexOf(QLatin1Char('/'));
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation,
                                                 slash <= 0 ? QStringLiteral("/") : oldPath.left(slash));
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
    const QString from = item->path();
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
