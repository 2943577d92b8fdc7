#pragma once
// The host object's interface: everything a plug-in may ask of the file
// manager. A plug-in gets the one host object when it is started and may
// also reach it with pf::panefluxHost(). Every operation forwards at once to
// the main window, the panels, the mount registry, the file operations or
// the viewer. Main thread only: a plug-in working on a thread of its own
// hops to the main thread first (QMetaObject::invokeMethod with a context
// object on the main thread).
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace pf {

class KSFileSystemProtocol;

class PanefluxProtocol {
public:
    virtual ~PanefluxProtocol() = default;

    // The main window.
    virtual QWidget *mainWindow() = 0;
    // The active panel's folder (":DRIVES" for the drives list; inside a
    // mounted file system the path within it).
    virtual QString sourcePath() = 0;
    // The folder of the panel opposite the active one.
    virtual QString targetPath() = 0;
    // The selection of the panel that has the focus; empty (and `ok` false)
    // when no file panel has it.
    virtual QStringList selectedPaths(bool *ok = nullptr) = 0;
    // The side that has the focus shows the folder.
    virtual void switchPanefluxToPath(const QString &path) = 0;

    // Subscriptions. The receiver is called with the notification's object
    // until it is unsubscribed or `context` is destroyed. Selection changes
    // come from every list of the process, panels or not; location changes
    // carry the new location's path.
    using Receiver = std::function<void(const QVariant &object)>;
    virtual void subscribeTargetToSelectionChange(QObject *context, Receiver receiver) = 0;
    virtual void subscribeTargetToLocationChange(QObject *context, Receiver receiver) = 0;
    virtual void unsubscribeTargetFromSelectionChange(QObject *context) = 0;
    virtual void unsubscribeTargetFromLocationChange(QObject *context) = 0;

    // The mounted file systems in mount order (empty when none is mounted).
    virtual QList<std::shared_ptr<KSFileSystemProtocol>> mountedFileSystems() = 0;
    // The file system the active panel shows; nothing for a local folder.
    virtual std::shared_ptr<KSFileSystemProtocol> activeFileSystem() = 0;
    // A folder path: as switchPanefluxToPath. A file system: the side that has
    // the focus shows its current folder.
    virtual void activateFileSystem(const QString &path) = 0;
    virtual void activateFileSystem(const std::shared_ptr<KSFileSystemProtocol> &fs) = 0;
    // Hands the file system to the mount registry under its identifier (made
    // unique there).
    virtual void mountFileSystem(const std::shared_ptr<KSFileSystemProtocol> &fs) = 0;
    // A volume path: unmounts or ejects it. A file system: unmounts it from
    // the registry. False when refused (a busy file system stays mounted).
    virtual bool unmountFileSystem(const QString &volumePath) = 0;
    virtual bool unmountFileSystem(const std::shared_ptr<KSFileSystemProtocol> &fs) = 0;
    // Panels showing the folder refresh (of that file system, when given).
    virtual void updateDirectoryAtPath(const QString &path,
                                       const std::shared_ptr<KSFileSystemProtocol> &fs = nullptr) = 0;

    // The same operations as the menu commands, with their windows and
    // prompts; askOk shows the confirmation first. They answer at once.
    virtual void copyPaths(const QStringList &paths, const QString &destination, bool askOk) = 0;
    virtual void movePaths(const QStringList &paths, const QString &destination, bool askOk) = 0;
    virtual void moveToTrashFileAtPath(const QString &path, bool askOk) = 0;
    virtual void viewFileAtPath(const QString &path) = 0;
    virtual void editFileAtPath(const QString &path) = 0;
    virtual void getInfoForFileAtPath(const QString &path) = 0;
    // The side that has the focus shows the item's folder (of that file
    // system, when given) and selects the item.
    virtual void revealInPaneflux(const QString &path, const std::shared_ptr<KSFileSystemProtocol> &fs = nullptr) = 0;
    // Tabs: a new tab on the side that has the focus; a tab showing a
    // plug-in's view on that side or on the other. Nothing (nullptr) when no
    // side has the focus.
    virtual QObject *addNewTab() = 0;
    virtual QObject *addNewTabToActivePanelWithView(QWidget *view, const QString &name, QWidget *responderView) = 0;
    virtual QObject *addNewTabToNonactivePanelWithView(QWidget *view, const QString &name, QWidget *responderView) = 0;
    // The plug-in forgets its running object: the next start makes a new one.
    virtual void notifyPanefluxOnPluginUnload(const QString &bundleIdentifier) = 0;

    virtual QString versionString() const = 0;      // "Paneflux 3.21"
    virtual QString shortVersionString() const = 0; // "3.2"
};

} // namespace pf
