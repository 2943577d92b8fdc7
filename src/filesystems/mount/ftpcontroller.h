#pragma once
// FTPController: the mount registry of every mounted non-disk file system
// (server sessions it connects itself, file systems plug-ins hand over).
// It names each uniquely ("Site", "Site (1)", ...; the name becomes the
// file system's identifier), owns one reference to it while it is mounted,
// posts "PanefluxUpdatePath" and the synthetic did-mount workspace notice
// when the list changes, refuses to unmount a busy file system and
// unmounts everything at quit.
//
// The connect thread turns a connection into a logged-in session of the
// right class behind the wait sheet, lists its start folder once (so the
// panel's first listing comes from the cache) and mounts and shows it on
// the main thread, or shows why it failed. A cancelled connect leaves
// nothing behind.
//
// Threads: the list is read and changed on the main thread only; the
// connect body runs on a detached thread and reaches the main thread
// through runOnMainAndWait and the feedback (whose calls hop there).
#include "filesystems/mount/connection.h"
#include "panels/panelservices.h"

#include <QList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pf {

class FTPController : public PanelMountRegistry {
public:
    static FTPController &sharedInstance();

    // What the connect thread shows: the wait sheet (Cancel aborts the
    // working object), its error form, its closing. Called on the connect
    // thread; implementations do their work on the main thread.
    class ConnectFeedback {
    public:
        virtual ~ConnectFeedback() = default;
        virtual void displayWait(const QString &text, const FileSystemRef &workingObject) = 0;
        virtual void displayError(const QString &text) = 0; // the user closes it
        virtual void close() = 0;
        // Main thread, after a connection was mounted and shown.
        virtual void mounted(const FileSystemRef &fs) { Q_UNUSED(fs) }
    };
    // Not owned; installed by the interface layer (tests install their own).
    void setConnectFeedback(ConnectFeedback *feedback) { m_feedback = feedback; }
    // The busy alert; by default the main window's alert.
    using AlertHandler = std::function<void(const QString &title, const QString &message, const QString &button)>;
    void setAlertHandler(AlertHandler handler) { m_alert = std::move(handler); }

    // PanelMountRegistry
    QList<Session> availableSessions() override;
    FileSystemRef fileSystemAtMountPoint(const QString &mountName) override;
    bool unmountFileSystem(const QString &mountName) override;
    void openProtocolLog() override;
    bool isArchive(const KSFileSystemProtocol *fs) override;
    void showArchiveInfo(const FileSystemRef &fs, const QString &path) override;
    void unmountAllFileSystems() override;

    QList<FileSystemRef> mountedFileSystems() const;
    bool containsMountName(const QString &name) const;
    QString mountNameForFileSystem(const KSFileSystemProtocol *fs) const; // by identity
    int indexOfMountPoint(const QString &name) const;
    int indexOfSession(const KSFileSystemProtocol *fs) const;

    // Mounts under the wished name made unique; answers the name chosen.
    QString mountNewFileSystem(const FileSystemRef &fs, const QString &wishedName);
    // Mounts, then has the active panel show the file system.
    void mountAndDisplayFileSystem(const FileSystemRef &fs, const QString &wishedName);
    bool unmountFSystem(const KSFileSystemProtocol *fs);
    // No busy test, no workspace notice. A file system still busy after
    // its abort is left to the thread using it: it is never closed under
    // that thread's feet (the thread's reference keeps it alive).
    void forceUnmountSession(const QString &mountName);
    void updateWorkspace();

    // The unique name for a wished one, as mounting would choose it now.
    QString uniqueMountName(const QString &wishedName) const;

    // Starts the connect thread and returns at once.
    void performConnectToFTPServer(const ConnectionParams &params);
    // The connect thread's body (any thread but the main one).
    void _performConnectToFTPServer(const ConnectionParams &params);
    // The session object for a connection; nothing (with *why) for classes
    // this build cannot make.
    static FileSystemRef createSession(const ConnectionParams &params, QString *why);

    // Connects still running (their sessions), e.g. to stop them at quit.
    int runningConnects() const;
    // How long a forced unmount waits for an aborted file system to go idle.
    void setForcedUnmountWait(int ms) { m_forcedWaitMs = ms; }

    // Tests: forget every entry without closing anything.
    void resetForTests();

private:
    FTPController() = default;
    void removeEntryAt(int index, bool force);
    void alert(const QString &title, const QString &message, const QString &button);

    QList<Session> m_fileSystems; // main thread only
    ConnectFeedback *m_feedback = nullptr;
    AlertHandler m_alert;
    int m_forcedWaitMs = 3000;
    mutable std::mutex m_connectMutex;               // guards m_connecting
    std::vector<std::weak_ptr<KSFileSystemProtocol>> m_connecting;
};

} // namespace pf
