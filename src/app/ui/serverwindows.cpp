/*
 * Joins the main window to the FTP controller. install() hands over adapters that pass registry
 * calls and connect progress along, and has to run before a connect if the wait sheet is to show.
 * The connect dialog, the sites window and the servers menu are each given
 * performConnectToFTPServer as their action, so their connects come together in that one function.
 */
#include "serverwindows.h"

#include "app/ui/ftpservers.h"
#include "app/ui/perferences.h"
#include "app/ui/preferenceswindow.h"
#include "app/ui/pfwindow.h"
#include "filesystems/ftp/ftpsession.h"
#include "filesystems/ftp/logcontroller.h"
#include "filesystems/mount/ftpcontroller.h"
#include "filesystems/ui/ftppanelcontroller.h"
#include "filesystems/ui/getftpinfo.h"
#include "filesystems/ui/newftpwindow.h"
#include "operations/ui/kscancelwindow.h"
#include "pluginhost/mountrequests.h"

#include <QDialog>

namespace pf::ServerWindows {

namespace {

// The panels and the host object reach the registry through this.
class MountRegistryService final : public PanelMountRegistry, public KSFileSystemMounter {
public:
    FTPController &r = FTPController::sharedInstance();
    QList<Session> availableSessions() override { return r.availableSessions(); }
    FileSystemRef fileSystemAtMountPoint(const QString &name) override { return r.fileSystemAtMountPoint(name); }
    bool unmountFileSystem(const QString &name) override { return r.unmountFileSystem(name); }
    void openProtocolLog() override { r.openProtocolLog(); }
    bool isArchive(const KSFileSystemProtocol *fs) override { return r.isArchive(fs); }
    void showArchiveInfo(const FileSystemRef &fs, const QString &path) override { r.showArchiveInfo(fs, path); }
    void unmountAllFileSystems() override { r.unmountAllFileSystems(); }
    bool mountNewFileSystem(const FileSystemRef &fs, const QString &wishedName) override
    {
        // The interface wants only success or failure, so an answer that is not empty counts as
        // mounted.
        return !r.mountNewFileSystem(fs, wishedName).isEmpty();
    }
};

// The connect thread's wait sheet over the main window.
class ConnectSheet final : public FTPController::ConnectFeedback {
public:
    void displayWait(const QString &text, const FileSystemRef &workingObject) override
    {
        KSCancelWindow::sharedInstance().displayWithText(text, true, PfWindow::sharedPfWindow(), workingObject);
    }
    void displayError(const QString &text) override { KSCancelWindow::sharedInstance().displayError(text); }
    void close() override { KSCancelWindow::sharedInstance().close(); }
    void mounted(const FileSystemRef &) override
    {
        // The log opens only when the preferences object exists and asks for it.
        if (Perferences *p = Perferences::sharedPreferences(); p && p->shouldDisplayFTPLog())
            LogController::sharedInstance().open();
    }
};

} // namespace

void install()
{
    // The adapters are static because only their addresses are handed over: they must outlive
    // install(), and a second call passes the same objects again.
    static MountRegistryService registry;
    PanelServices::setMountRegistry(&registry);
    static ConnectSheet sheet;
    FTPController::sharedInstance().setConnectFeedback(&sheet);
    FTPPanelController::installAsSessionStrip();
    GetFTPInfo::installAsInfoWindow();
    // A function is given, not a value, so the password is looked up when it is asked for.
    NewFTPWindow::setAnonymousPasswordProvider([] { return Perferences::setAnonymousPassword(); });
}

void performConnectToFTPServer(const ConnectionParams &params)
{
    FTPController::sharedInstance().performConnectToFTPServer(params);
}

void quickFTPConnect(QWidget *mainWindow)
{
    NewFTPWindow &dialog = NewFTPWindow::sharedLoad();
    dialog.setAction(performConnectToFTPServer);
    QDialog *w = dialog.window();
    // Changing the parent hides the widget and resets its window flags, so it is done only when
    // the parent differs, with the flags given again to keep the dialog a window of its own.
    if (mainWindow && w->parentWidget() != mainWindow)
        w->setParent(mainWindow, Qt::Sheet | Qt::Dialog);
    w->setWindowModality(Qt::WindowModal);
    if (mainWindow) {
        const QRect f = mainWindow->frameGeometry();
        // The size has to be settled before it is used for centring. With a main window at x 100
        // and 1000 wide, the centre is 599 and a 400 wide dialog goes to x 399, 40 below the
        // frame's top.
        w->adjustSize();
        w->move(f.center().x() - w->width() / 2, f.y() + 40);
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void openServersWindow()
{
    FTPServers &servers = FTPServers::sharedLoad();
    servers.setAction(performConnectToFTPServer);
    servers.makeKey();
}

void connectSite(const QVariantMap &site)
{
    NewFTPWindow &dialog = NewFTPWindow::sharedInstance();
    // The action is set on both objects before performMenuConnect, so it is in place when the site
    // is handled.
    dialog.setAction(performConnectToFTPServer);
    FTPServers::sharedInstance().setAction(performConnectToFTPServer);
    dialog.performMenuConnect(site);
}

} // namespace pf::ServerWindows
