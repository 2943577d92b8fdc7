#include "panelopening.h"
#include "base/filenames.h"

#include "mytableview.h"
#include "panellocations.h"

#include "base/notificationcenter.h"
#include "base/paths.h"
#include "base/privatedir.h"
#include "panels/archiveopener.h"
#include "panels/keys.h"
#include "panels/rowopening.h"
#include "panels/textpaths.h"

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

PanelOpening::PanelOpening(MyTableView &panel) : QObject(&panel), m_p(panel)
{
    m_archiveOpener = new ArchiveOpener(this);
    connect(m_archiveOpener, &ArchiveOpener::opened, this, &PanelOpening::archiveOpened);
}

bool PanelOpening::isOpeningArchive() const
{
    return m_archiveOpener->isBusy();
}

void PanelOpening::abandonArchiveOpening()
{
    m_archiveOpener->cancel();
}

bool PanelOpening::opensInNewTab() const
{
    return m_p.m_tab && prefs::ChangeLocked.value() && m_p.m_tab->opensFoldersInNewTab();
}

void PanelOpening::activateItem(int row, bool ignoreApp)
{
    Q_UNUSED(ignoreApp) // no application bundles to browse on this platform
    FSItemPtr item = m_p.itemAtRow(row);
    if (row < 0 || !item)
        return;
    const bool newTab = opensInNewTab();
    if (m_p.m_mode == MyTableView::MountedFileSystem && m_p.m_currentArchive && !isReflectionOfNativeFileSystem(m_p.m_currentArchive.get())) {
        if (item->expandable() && !item->isLevelUp())
            displayArchiveLocation(m_p.m_currentArchive, item->fsPath());
        else
            activateArchiveItem(row);
        return;
    }
    // From here on the row names a local item: acted on by its exact bytes.
    const RowOpening o = rowOpeningFor(*item);
    switch (o.action) {
    case RowOpening::ShowFileSystem:
        if (PanelPluginHost *host = PanelServices::pluginHost())
            host->activateFileSystem(item->dictionary().fileSystem());
        else
            qCWarning(lcPanel) << "no plug-in host to show" << item->displayName();
        return;
    case RowOpening::NotFound:
        m_p.fireWarning(MyTableView::tr("Not found"));
        return;
    case RowOpening::AccessDenied:
        m_p.fireWarning(MyTableView::tr("Access denied"));
        return;
    case RowOpening::ShowDrives: {
        const QByteArray current = m_p.m_list.currentPath();
        m_p.showDrives();
        m_p.selectPath(current);
        return;
    }
    case RowOpening::ShowParent:
        if (newTab)
            m_p.m_tab->makeNewTab(o.path, nullptr);
        else
            m_p.displayLocation(o.path, m_p.m_list.currentPath());
        return;
    case RowOpening::ShowFolder:
        if (newTab) {
            m_p.m_tab->makeNewTab(o.path, nullptr);
        } else if (PanelWindow *w = PanelServices::window(); w && o.textExact) {
            w->displayLocation(textPaths::exactText(o.path));
        } else {
            // The window's display request carries text, which a name that
            // is not UTF-8 would not survive: this panel shows it itself.
            m_p.displayLocation(o.path);
        }
        return;
    case RowOpening::OpenLinkTarget:
        openWithDesktop(o.path);
        return;
    case RowOpening::OpenFile:
        break;
    }
    PanelPluginHost *host = PanelServices::pluginHost();
    // The archive classes name their file by text: a name that text cannot
    // carry exactly is reached through its alias (textPaths), which the
    // archive's class reads as the file itself.
    const QString text = o.textExact ? textPaths::exactText(o.path) : textPaths::forOpening(o.path);
    if (PanelPluginHost::ArchiveOpen open = host && !text.isNull() ? host->archiveOpener(text) : nullptr) {
        openArchive(text, std::move(open), newTab);
        return;
    }
    openWithDesktop(o.path);
}

void PanelOpening::openWithDesktop(const QByteArray &path)
{
    PanelWorkspace *ws = PanelServices::workspace();
    if (!ws || ws->openPath(path))
        return;
    // The desktop says nothing when no application takes the file: an
    // Open that does nothing reads as a lost key.
    m_p.beep();
    if (PanelWindow *w = PanelServices::window())
        w->showAlert(MyTableView::tr("The file could not be opened."),
                     MyTableView::tr("No application could open \u201c%1\u201d. Set one for its kind of file in your "
                                     "desktop's settings.")
                         .arg(fileNames::displayText(paths::lastComponent(path))),
                     MyTableView::tr("OK"));
}

void PanelOpening::openArchive(const QString &path, PanelPluginHost::ArchiveOpen open, bool newTab)
{
    m_openingFrom = m_p.getRawPath();
    m_openingInNewTab = newTab;
    m_archiveOpener->open(path, std::move(open));
    m_p.setSpinner(true);
    // A small archive opens at once; a big one opens on while the panel
    // shows its busy state and the window stays responsive.
    m_archiveOpener->waitForResult(PanelLocations::kQuickListingMs);
}

void PanelOpening::archiveOpened(const QString &path, const FileSystemRef &fs)
{
    m_p.updateSpinner();
    if (m_p.m_mode != MyTableView::LocalFolder || m_p.getRawPath() != m_openingFrom)
        return; // the folder was left meanwhile
    if (!fs) {
        // No class can browse it after all: its application opens it (the
        // reader has said why it could not).
        if (PanelWorkspace *ws = PanelServices::workspace())
            ws->openPath(QFile::encodeName(path));
        return;
    }
    if (m_openingInNewTab && m_p.m_tab)
        m_p.m_tab->makeNewTab(textPaths::itemOf(fileNames::bytesOfEditableText(path)), fs);
    else
        enterArchive(path, QStringLiteral("/"), fs);
}

void PanelOpening::cancelArchiveOpening()
{
    if (!m_archiveOpener->isBusy())
        return;
    m_archiveOpener->cancel();
    m_p.updateSpinner();
}

void PanelOpening::goLevelUp()
{
    FSItemPtr first = m_p.itemAtRow(0);
    if (m_p.m_mode != MyTableView::DrivesList && first && first->isLevelUp())
        activateItem(0, false);
}

bool PanelOpening::busyAlert()
{
    // A listing on the worker is using the file system: the same answer
    // as a file system busy with something else.
    if (!m_p.m_currentArchive || !(m_p.m_currentArchive->isBusy() || (m_p.m_locations->isListerBusy() && m_p.m_mode == MyTableView::MountedFileSystem)))
        return false;
    if (PanelWindow *w = PanelServices::window())
        w->showAlert(MyTableView::tr("Cannot perform the action on FTP server"),
                     MyTableView::tr("Sorry, but there is already action performing on this session. Wait for its completion or "
                        "cancel it."),
                     MyTableView::tr("Close"));
    else
        qCWarning(lcPanel) << "file system busy";
    return true;
}

void PanelOpening::readOnlyAlert(const FileSystemRef &fs, const QString &title, const QString &message)
{
    m_p.beep();
    const QString name = fs ? shownNameOf(*fs) : QString();
    if (PanelWindow *w = PanelServices::window())
        w->showAlert(title, message.arg(name), MyTableView::tr("Close"));
    else
        qCWarning(lcPanel) << "read-only file system" << name;
}

void PanelOpening::enterArchive(const QString &archivePath, const QString &location, const FileSystemRef &fs)
{
    if (!fs) {
        if (PanelWindow *w = PanelServices::window())
            w->showAlert(MyTableView::tr("Cannot open archive"),
                         MyTableView::tr("Could not read archive's directory tree. The archive may be damaged or the it's format "
                            "is not supported."),
                         MyTableView::tr("Close"));
        qCWarning(lcPanel) << "cannot open archive" << archivePath;
        return;
    }
    m_p.addObjectsToHistory();
    m_p.m_currentArchive = fs;
    fs->setCurrentDirectory(location);
    m_p.displayArchiveList(location);
    if (m_p.m_tab)
        m_p.m_tab->makeArchiveTab();
}

void PanelOpening::displayArchiveLocation(const FileSystemRef &fs, const QString &path)
{
    if (!fs)
        return;
    // The location being left is recorded before the file system changes,
    // so that back returns to it.
    m_p.addObjectsToHistory();
    m_p.m_currentArchive = fs;
    fs->setCurrentDirectory(path);
    m_p.displayArchiveList(path);
    if (m_p.m_tab)
        m_p.m_tab->makeArchiveTab();
    NotificationCenter::defaultCenter().post(keys::PanefluxChangesCurrentLocation, m_p.locationText());
}

void PanelOpening::activateArchiveItem(int row)
{
    FileSystemRef fs = m_p.m_currentArchive;
    FSItemPtr item = m_p.itemAtRow(row);
    if (!fs || !item)
        return;
    const QString here = m_p.getFileSystemPath();
    if (item->isLevelUp()) {
        if (here == QLatin1String("/") || here.isEmpty()) {
            if (fs->shouldHaveMountpoint())
                return;
            // Leaving an archive the panel opened: nothing here refers to it
            // any longer.
            // An archive opened through its alias (a name that is not text)
            // is left for its own folder, never the alias's.
            const QByteArray named = QFile::encodeName(fs->realPathToFileSystem());
            const QByteArray real = textPaths::itemOf(named);
            const QByteArray folder = real != named ? paths::parent(real) : item->rawPath(); // the archive's local folder
            m_p.m_currentArchive.reset();
            fs.reset();
            struct stat st;
            if (::stat(real.constData(), &st) == 0)
                m_p.displayLocation(folder, real);
            else
                m_p.showDrives();
            return;
        }
        const QString parent = paths::withTrailingSlash(paths::parent(here));
        fs->setCurrentDirectory(parent);
        // The row left is found by what it shows (its name's bytes shown).
        m_p.m_locations->chooseName(fileNames::displayText(fileNames::bytesOfEditableText(paths::lastComponent(here))));
        m_p.displayArchiveList(parent);
        if (m_p.m_tab)
            m_p.m_tab->makeArchiveTab();
        return;
    }
    if (item->type() == keys::TypeArchiveFolder) {
        fs->setCurrentDirectory(item->fsPath());
        m_p.displayArchiveList(item->fsPath());
        if (m_p.m_tab)
            m_p.m_tab->makeArchiveTab();
        return;
    }
    auto *activator = asked<KSItemActivator>(fs.get());
    if (!(activator && activator->activateItemAtPath(item->fsPath())))
        getFileSystemInfoForPath(item->fsPath(), fs);
    if (m_p.m_tab)
        m_p.m_tab->makeArchiveTab();
}

void PanelOpening::getFileSystemInfoForPath(const QString &path, const FileSystemRef &fs)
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
        w->showAlert(MyTableView::tr("Info Window"), MyTableView::tr("Sorry, but Get Info feature is not defined for this kind of item."),
                     MyTableView::tr("OK"));
}

void PanelOpening::getArchiveInfo()
{
    if (FSItemPtr r = m_p.itemAtRow(m_p.selectedRow()))
        getFileSystemInfoForPath(r->fsPath(), m_p.m_currentArchive);
}

std::optional<QString> PanelOpening::viewFolder(const QString &prefix)
{
    // A folder of its own for every view: a copy fetched earlier (and still
    // open in a viewer) is never in the way, and nothing asks about it.
    auto dir = makePrivateSubdir(prefix);
    if (dir)
        return dir.value();
    qCWarning(lcPanel) << dir.error().message;
    if (PanelWindow *w = PanelServices::window())
        w->showAlert(MyTableView::tr("Cannot open the file"), dir.error().message, MyTableView::tr("Close"));
    return std::nullopt;
}

void PanelOpening::startArchiveView()
{
    const QStringList paths = m_p.getSelectedFileSystemPaths();
    PanelOperations *ops = PanelServices::operations();
    if (paths.size() != 1 || !m_p.m_currentArchive || !ops)
        return;
    auto temp = viewFolder(QStringLiteral("view-"));
    if (!temp)
        return;
    ops->startTransfer(PanelOperations::Transfer::UnpackAndView, m_p.m_currentArchive, paths, *temp, nullptr, nullptr,
                       false);
}

void PanelOpening::startArchiveDownload()
{
    const bool prompt = promptFlag();
    MyTableView *other = asPanel(m_p.oppositePanel());
    PanelOperations *ops = PanelServices::operations();
    if (!other || !m_p.m_currentArchive || !ops)
        return;
    // A local folder by the text that stands for its exact bytes (its name
    // need not be UTF-8); a file system's by its own path text.
    const QString destination =
        other->getFileSystemPath();
    ops->startTransfer(PanelOperations::Transfer::Unpack, m_p.m_currentArchive, m_p.getSelectedFileSystemPaths(), destination, this,
                       other, prompt);
}

void PanelOpening::startArchiveUpload()
{
    const bool prompt = promptFlag();
    MyTableView *other = asPanel(m_p.oppositePanel());
    PanelOperations *ops = PanelServices::operations();
    if (!other)
        return;
    FileSystemRef target = other->currentFileSystemRef();
    if (!target) {
        m_p.beep();
        return;
    }
    if (!target->isWritablePath(other->getFileSystemPath())) {
        // Said, not only beeped: an archive is shown read-only.
        readOnlyAlert(target, MyTableView::tr("Destination is not writable!"),
                      MyTableView::tr("\u201c%1\u201d is read-only: items cannot be copied into it."));
        return;
    }
    // The upload reads local items by text: texts that name them exactly.
    QStringList sources;
    for (const QByteArray &p : m_p.getSelectedRawPaths())
        if (const QString t = textPaths::forOpening(p); !t.isEmpty())
            sources << t;
    if (ops)
        ops->startTransfer(PanelOperations::Transfer::Upload, target, sources, other->getFileSystemPath(), this, other, prompt);
}

void PanelOpening::deleteFS()
{
    if (!m_p.m_currentArchive) {
        m_p.beep();
        return;
    }
    if (!m_p.m_currentArchive->isWritablePath(m_p.getFileSystemPath())) {
        readOnlyAlert(m_p.m_currentArchive, MyTableView::tr("Cannot delete"),
                      MyTableView::tr("\u201c%1\u201d is read-only: items cannot be deleted in it."));
        return;
    }
    if (busyAlert())
        return;
    if (PanelOperations *ops = PanelServices::operations())
        ops->startTransfer(PanelOperations::Transfer::Delete, m_p.m_currentArchive, m_p.getSelectedFileSystemPaths(), QString(), this,
                           nullptr, true);
}

void PanelOpening::startFSEdit()
{
    if (!m_p.m_currentArchive || busyAlert())
        return;
    // Every refusal is said: F4 that does nothing reads as a lost key.
    auto refuse = [this](const QString &message) {
        m_p.beep();
        if (PanelWindow *w = PanelServices::window())
            w->showAlert(MyTableView::tr("Cannot edit"), message, MyTableView::tr("Close"));
        else
            qCWarning(lcPanel) << "not editable:" << message;
    };
    const QStringList paths = m_p.getSelectedFileSystemPaths();
    if (paths.size() != 1) {
        refuse(paths.isEmpty() ? MyTableView::tr("Select the file to edit.")
                               : MyTableView::tr("Only one file can be edited at a time."));
        return;
    }
    // A read-only file system (an archive) is said first: nothing in it
    // can be edited, whatever is chosen.
    if (!m_p.m_currentArchive->isWritablePath(paths::parent(paths.first()))) {
        readOnlyAlert(m_p.m_currentArchive, MyTableView::tr("Cannot edit"),
                      MyTableView::tr("\u201c%1\u201d is read-only: items in it cannot be edited. View them with F3, "
                                      "or copy them out to edit them."));
        return;
    }
    // The row says what the item is; a server session is never asked on
    // the window's thread (its answer may wait for another panel's listing).
    QString type;
    for (const FSItemPtr &row : m_p.selectedPathRows())
        if (row && row->fsPath() == paths.first())
            type = row->type();
    if (type.isEmpty() && !dynamic_cast<KSRequestStopper *>(m_p.m_currentArchive.get()))
        if (const auto attrs = m_p.m_currentArchive->getAttributesForItemAtPath(paths.first()))
            type = attrs->type;
    if (type != keys::TypeArchiveFile) {
        refuse(MyTableView::tr("\u201c%1\u201d is not a file: only files can be edited.")
                   .arg(paths::lastComponent(paths.first())));
        return;
    }
    PanelOperations *ops = PanelServices::operations();
    if (!ops)
        return;
    auto temp = viewFolder(QStringLiteral("edit-"));
    if (!temp)
        return;
    ops->startTransfer(PanelOperations::Transfer::Edit, m_p.m_currentArchive, paths, *temp, this, m_p.oppositePanel(), false);
}

void PanelOpening::showFTPLog()
{
    if (PanelMountRegistry *reg = PanelServices::mountRegistry())
        reg->openProtocolLog();
}

} // namespace pf
