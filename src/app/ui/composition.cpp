#include "composition.h"

#include "services/commandline.h"
#include "services/commandservices.h"
#include "app/ui/archivedialogservice.h"
#include "app/ui/infopanelservice.h"
#include "filesystems/ui/archiveinfo.h"
#include "filesystems/ui/logwindow.h"
#include "filesystems/ui/paswdialogwindow.h"
#include "filesystems/ui/sshquestionalert.h"
#include "app/ui/namingtools.h"
#include "app/ui/searchobject.h"
#include "app/ui/serverwindows.h"
#include "operations/ui/operationwindow.h"
#include "operations/ui/transferservice.h"
#include "operations/asidefolder.h"
#include "operations/copyengine.h"
#include "operations/trash.h"
#include "operations/unpack.h"
#include "filesystems/archivetools/workfolder.h"
#include "filesystems/serverparts.h"
#include "viewer/savetemporary.h"
#include "pluginhost/pluginfinder.h"
#include "pluginhost/ui/pluginhostservices.h"
#include "app/ui/perferences.h"
#include "app/ui/preferenceswindow.h"
#include "terminal/ui/pseudoterminal.h"
#include "terminal/ui/ptytextview.h"
#include "terminal/ui/terminalscripting.h"
#include "terminal/ui/zorazcontroller.h"
#include "terminal/networkservicebrowser.h"
#include "viewer/ui/pluginviewer.h"
#include "viewer/ui/viewerservice.h"

#include "paneflux/plugininterfaces.h"

namespace pf::Composition {

namespace {
// The command line's "Run Terminal Command" and F9 open their shells in
// the built-in terminal: a session in the front terminal window.
class BuiltInTerminal final : public TerminalService {
public:
    Result<void> openSession(const QString &program, const QStringList &arguments, const QString &input) override
    {
        // A new session (the default bookmark's command started on it), told
        // to close when its program ends; then the program replaces that
        // command as the session's only child, and the entry is typed.
        zOrazController &controller = zOrazController::sharedInstance();
        auto made = controller.newSession();
        if (!made)
            return made.error();
        PseudoTerminal *window = controller.currentTerminal();
        if (!window || !window->currentSession())
            return makeError(-1, QObject::tr("No terminal window is open"));
        window->currentSession()->setAutoClose(true);
        if (auto started = window->startProgram(program, arguments); !started)
            return started.error();
        if (!input.isEmpty()) {
            if (PTYTextView *view = controller.frontTextView(); view && view->session())
                view->session()->insertText(input);
        }
        return success();
    }
};
} // namespace

// Every service the subsystems reach each other through, installed here and
// nowhere else (nothing installs itself from a static initialiser). A
// service that is missing leaves its caller on its documented fallback.
//
// Order:
//  0. The clean-up of the temporaries that instances which died left in
//     the user's folders, run by the start's clearing of their private
//     folders (base/temporaries.h): copies' partial files — CopyEngine;
//     the editor's new texts — savetemporary; archivers' work folders —
//     WorkFolder; Trash records whose items never moved — Trash.
//  1. Prompts that any later service may need while it starts:
//     the password prompt (PaswDilog) — PaswDialogWindow; the SFTP
//     host-key question (SFTPSession's asker) — SshQuestionAlert.
//  2. Windows the core subsystems open without knowing widgets:
//     operation windows (DynamicOperation view factory) — OperationWindow;
//     an archive's info window (KSArchive info opener) and the alerts its
//     readers raise while opening (KSArchive alert handler) — ArchiveInfo;
//     the protocol log's window (LogController's opener) — LogWindow;
//     the mount registry (PanelServices::mountRegistry, the host object's
//     mounting) with the connect thread's wait sheet, the server
//     sessions' control strip and item info window — ServerWindows.
//  3. The plug-in host the panels open archives and file systems through
//     (PanelServices::pluginHost), the plug-in launcher, plug-in list and
//     toolbar plug-ins — the plug-in host services; before the main window,
//     which registers the toolbar plug-ins as it wakes.
//  4. What the application's commands hand work to (CommandServices):
//     copying out of, into and deleting inside mounted file systems —
//     TransferService (its viewed copies open in the viewer service once
//     one is installed); Create, Select, Deselect and multi-rename —
//     NamingToolsService; the Get Info panels — InfoPanelService; the
//     Compress dialog and Decompress — ArchiveDialogService; the viewer,
//     the editor, the editor of copies of mounted file systems' files and
//     the preferences' viewer order — ViewerServiceImpl.
//  5. The file search window behind the main window's find field and Find
//     command (FileSearchHost) — SearchObject, built on first use.
//  6. The terminal the command line and F9 run shells in
//     (TerminalService) — BuiltInTerminal over zOrazController; the
//     terminal's D-Bus scripting — TerminalScripting; the network services
//     its bookmarks show (ZOAddressBookMgr's browser) — NetworkServiceBrowser
//     over Avahi.
//
// Installed elsewhere, by design:
//  - the main window installs itself as PanelServices::window and
//    MainWindowInterface::shared when main creates it, and removes itself
//    when it is destroyed (it is created after this, in ApplicationShell);
//  - built-in fallbacks that need no installing: the GIO workspace
//    (PanelServices::workspace) and the local file operations
//    (CommandServices::localOperations).
void installServices()
{
    // 0. Clean-ups of temporaries.
    CopyEngine::installCleaner();
    AsideFolder::installCleaner();
    savetemporary::installCleaner();
    WorkFolder::installCleaner();
    Trash::installCleaner();
    serverParts::installCleaner();

    // 1. Prompts.
    PaswDialogWindow::installAsPrompt();
    SshQuestionAlert::install();

    // 2. Windows of the core subsystems.
    OperationWindow::install();
    ArchiveInfo::installAsInfoWindow();
    ArchiveInfo::installAlerts();
    LogWindow::install();
    ServerWindows::install();

    // 3. The plug-in host.
    installPluginHost();

    // 4. Command services.
    TransferService::install();
    UnpackAndView::setViewerOpener([](const QStringList &paths) {
        ViewerService *viewer = CommandServices::viewer();
        if (viewer)
            viewer->view(paths, false);
        return viewer != nullptr;
    });
    NamingToolsService::install();
    static InfoPanelService infoPanels;
    CommandServices::setInfoPanels(&infoPanels);
    static ArchiveDialogService archiveDialogs;
    CommandServices::setArchiveDialogs(&archiveDialogs);
    ViewerServiceImpl::install([] { Perferences::sharedPreferences()->start(); });
    // Viewer plug-ins: a table record (class 255) becomes the registered
    // bundle's viewer class, loaded on first use; one viewer per file shown.
    ViewerClassTable::setPluginMaker(
        [](const QVariantMap &record, const QString &path, const QSize &size) -> std::unique_ptr<ViewerInterface> {
            PluginFinder &finder = PluginFinder::sharedInstance();
            const QString id = record.value(QStringLiteral("UniqueIdentifier")).toString();
            const std::optional<QString> bundle = finder.pluginWithIdentifier(id);
            if (!bundle)
                return nullptr;
            auto *cls = dynamic_cast<KSViewerPluginClass *>(finder.classOfPlugin(*bundle));
            if (!cls)
                return nullptr;
            std::unique_ptr<KSViewerPanefluxPlugin> viewer;
            try {
                viewer.reset(cls->initWithPath(path, QSizeF(size)));
            } catch (...) {
                qWarning().noquote() << id << "failed to make a viewer for" << path;
                return nullptr;
            }
            if (!viewer)
                return nullptr;
            return std::make_unique<PluginViewer>(std::move(viewer), id);
        });

    // 5. The file search.
    SearchObject::install();

    // 6. The terminal.
    static BuiltInTerminal terminal;
    TerminalService::setCurrent(&terminal);
    ZOAddressBookMgr::setBrowserFactory(NetworkServiceBrowser::factory());
    // Its scripting on the user's bus (the terminal itself is made on the
    // first call that needs it).
    if (auto scripting = TerminalScripting::install(); !scripting)
        qInfo("%s", qPrintable(scripting.error().message));
}

} // namespace pf::Composition
