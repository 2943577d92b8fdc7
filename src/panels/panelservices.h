#pragma once
// What a file panel needs from the subsystems around it: the plug-in host,
// the file operations, the mount registry, the desktop (opening files) and
// the main window with its tabs. Each is a small interface that its
// subsystem implements and installs here at start-up; until one is
// installed, the panel does without it and says so in the log (pf.panels).
// Tests install recording doubles. Main thread only.
#include "ksfilesystemprotocol.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace pf {

using FileSystemRef = std::shared_ptr<KSFileSystemProtocol>;

// The plug-in host's host object and plug-in finder.
class PanelPluginHost {
public:
    virtual ~PanelPluginHost() = default;
    // Shows a mounted file system's current folder in the active panel.
    virtual void activateFileSystem(const FileSystemRef &fs) = 0;
    // The archive file system for a file (archive class chosen by its
    // extension, opened on the file), or nothing when no class takes it.
    virtual FileSystemRef openArchive(const QString &path) = 0;
    // Opening an archive in two steps, so that the file is read off the
    // main thread: the class that takes the file is found now (main thread;
    // plug-ins may be loaded), and the function answered opens it on any
    // thread, answering nothing when the file cannot be browsed. No
    // function: no class takes the file.
    using ArchiveOpen = std::function<FileSystemRef()>;
    virtual ArchiveOpen archiveOpener(const QString &path)
    {
        return [this, path] { return openArchive(path); };
    }
    // Start-up, in this order, once the main window is up: register the
    // bundles of the plug-ins folders, then start those that ask to start
    // by themselves. Failures stay inside the plug-in host.
    virtual void connectAvailablePlugins() {}
    virtual void autostartPlugins() {}
};

// The file operations' transfers on mounted file systems and the wait sheet.
class PanelOperations {
public:
    virtual ~PanelOperations() = default;
    enum class Transfer {
        Unpack,        // copy paths out of fs into the local destination folder
        UnpackAndView, // copy one item into the temporary folder and view it
        Upload,        // copy local paths into the destination folder of fs
        Delete,        // delete paths in fs (destination empty)
        Edit,          // copy one file out, edit it, save it back
        UnpackAndRun,  // copy one item into a private folder and open it with its application
    };
    // Starts the transfer; the operation owns itself from here on.
    virtual void startTransfer(Transfer kind, const FileSystemRef &fs, const QStringList &paths,
                               const QString &destination, QObject *activePanel, QObject *otherPanel,
                               bool prompt) = 0;
    // The shared wait sheet's error form, over the main window.
    virtual void displayError(const QString &error, const QString &title) = 0;
};

// The mount registry of every mounted non-disk file system.
class PanelMountRegistry {
public:
    virtual ~PanelMountRegistry() = default;
    struct Session {
        QString mountName; // "MountName": unique
        FileSystemRef fs;  // "FTPSession"
        QDateTime date;    // "FTPDate"
    };
    virtual QList<Session> availableSessions() = 0; // in mount order
    virtual FileSystemRef fileSystemAtMountPoint(const QString &mountName) = 0;
    // False when refused (the file system is busy; the registry says so).
    virtual bool unmountFileSystem(const QString &mountName) = 0;
    virtual void openProtocolLog() = 0;
    // The archive item window, for archive file systems.
    virtual bool isArchive(const KSFileSystemProtocol *fs) = 0;
    virtual void showArchiveInfo(const FileSystemRef &fs, const QString &path) = 0;
    // At quit: every mounted file system is unmounted, busy or not. The
    // registry overrides this; the fallback unmounts each session in turn.
    virtual void unmountAllFileSystems()
    {
        for (const Session &s : availableSessions())
            unmountFileSystem(s.mountName);
    }
};

// The desktop: opening documents and applications, volumes.
class PanelWorkspace {
public:
    virtual ~PanelWorkspace() = default;
    // Opens a file with its default application. False when nothing could.
    virtual bool openPath(const QByteArray &path) = 0;
    // Unmounts or ejects the volume mounted at path (on a thread of its own).
    virtual void ejectVolume(const QByteArray &path) = 0;
    virtual bool isEjectable(const QByteArray &mountPoint) = 0;
};

// The main window and the application controller, as far as a panel uses them.
class PanelWindow {
public:
    virtual ~PanelWindow() = default;
    virtual void fireWarning(const QString &text) = 0;          // fading warning
    virtual void showAlert(const QString &title, const QString &message, const QString &button) = 0;
    virtual void beep() = 0;
    // Shows a folder in the panel of the side that has the focus.
    virtual void displayLocation(const QString &path) = 0;
    virtual void setCurrentPanel(QObject *panel) = 0;
    virtual QObject *oppositePanel(QObject *panel) = 0;        // may be a view tab's view
    virtual QObject *inactivePanel() = 0;
    // Application controller commands a panel forwards.
    virtual void select() = 0;                                 // select by pattern ("=")
    virtual void open() = 0;                                   // Open: the cursor row
    virtual void deleteOrEject() = 0;                          // Delete: (ejects in the drives list)
    virtual void moveToTrash() = 0;
    // Paths and destination as their exact bytes.
    virtual void copyFromOutside(const QList<QByteArray> &paths, QObject *sender, QObject *receiver,
                                 const QByteArray &destination) = 0;
    // The other drop hand-offs (none asks for confirmation). Until the
    // application controller implements them they only log.
    virtual void moveFromOutside(const QList<QByteArray> &paths, QObject *sender, QObject *receiver,
                                 const QByteArray &destination);
    virtual void linkFromOutside(const QList<QByteArray> &paths, QObject *sender, QObject *receiver,
                                 const QByteArray &destination);
    virtual void duplicateFromOutside(const QList<QByteArray> &paths, QObject *sender, QObject *receiver,
                                      const QByteArray &destination);
    // Pins the items to the drives list; the number pinned.
    virtual int addFavourites(const QList<QByteArray> &paths, QObject *panel);
    virtual QWidget *menuForFiles() = 0;                       // the context menu (a QMenu)
};

// The tab that owns a panel.
class PanelTab {
public:
    virtual ~PanelTab() = default;
    // The locked-tab rule: folders open in a new tab while this answers true.
    virtual bool opensFoldersInNewTab() = 0;
    // path: a local folder's exact bytes, or with fs a place in it (its text
    // in UTF-8); null: the drives list.
    virtual void makeNewTab(const QByteArray &path, const FileSystemRef &fs) = 0;
    virtual void makeNewEmptyTab() = 0;
    // Retitling after a location change.
    virtual void makeDiskTab() = 0;
    virtual void makeComputerTab() = 0;
    virtual void makeArchiveTab() = 0;
    virtual void setPanelController(QObject *controller) = 0;
    virtual int listMode() = 0;
};

// Where the installed implementations live. Not owned. Installed on the
// main thread (by the composition, the window by itself) before they are
// used; the slots are plain pointers, so install before any worker reads.
struct PanelServices {
    static PanelPluginHost *pluginHost();
    static PanelOperations *operations();
    static PanelMountRegistry *mountRegistry();
    static PanelWorkspace *workspace(); // a GIO implementation unless replaced
    static PanelWindow *window();

    static void setPluginHost(PanelPluginHost *p);
    static void setOperations(PanelOperations *p);
    static void setMountRegistry(PanelMountRegistry *p);
    static void setWorkspace(PanelWorkspace *p); // nullptr: back to the GIO one
    static void setWindow(PanelWindow *p);
};

} // namespace pf
