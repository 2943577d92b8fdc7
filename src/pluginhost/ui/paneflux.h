#pragma once
// The host object: the one `Paneflux`, through which plug-ins drive the file
// manager. It keeps no state of its own; every operation forwards at once
// to the main window, the panels, the mount registry, the file operations
// (the same ones the menu commands use, with their windows and prompts) or
// the viewer. Main thread only.
#include "paneflux/panefluxprotocol.h"

#include <QObject>

namespace pf {

class PanelInterface;

class Paneflux final : public QObject, public PanefluxProtocol {
    Q_OBJECT
public:
    static Paneflux *sharedInstance();

    QWidget *mainWindow() override;
    QString sourcePath() override;
    QString targetPath() override;
    QStringList selectedPaths(bool *ok = nullptr) override;
    void switchPanefluxToPath(const QString &path) override;
    void subscribeTargetToSelectionChange(QObject *context, Receiver receiver) override;
    void subscribeTargetToLocationChange(QObject *context, Receiver receiver) override;
    void unsubscribeTargetFromSelectionChange(QObject *context) override;
    void unsubscribeTargetFromLocationChange(QObject *context) override;
    QList<std::shared_ptr<KSFileSystemProtocol>> mountedFileSystems() override;
    std::shared_ptr<KSFileSystemProtocol> activeFileSystem() override;
    void activateFileSystem(const QString &path) override;
    void activateFileSystem(const std::shared_ptr<KSFileSystemProtocol> &fs) override;
    void mountFileSystem(const std::shared_ptr<KSFileSystemProtocol> &fs) override;
    bool unmountFileSystem(const QString &volumePath) override;
    bool unmountFileSystem(const std::shared_ptr<KSFileSystemProtocol> &fs) override;
    void updateDirectoryAtPath(const QString &path, const std::shared_ptr<KSFileSystemProtocol> &fs = nullptr) override;
    void copyPaths(const QStringList &paths, const QString &destination, bool askOk) override;
    void movePaths(const QStringList &paths, const QString &destination, bool askOk) override;
    void moveToTrashFileAtPath(const QString &path, bool askOk) override;
    void viewFileAtPath(const QString &path) override;
    void editFileAtPath(const QString &path) override;
    void getInfoForFileAtPath(const QString &path) override;
    void revealInPaneflux(const QString &path, const std::shared_ptr<KSFileSystemProtocol> &fs = nullptr) override;
    QObject *addNewTab() override;
    QObject *addNewTabToActivePanelWithView(QWidget *view, const QString &name, QWidget *responderView) override;
    QObject *addNewTabToNonactivePanelWithView(QWidget *view, const QString &name, QWidget *responderView) override;
    void notifyPanefluxOnPluginUnload(const QString &bundleIdentifier) override;
    QString versionString() const override;
    QString shortVersionString() const override;

    // Every list view of the process posts this on the default centre when
    // its selection changes (object: the view). Installed with the host.
    static const QString SelectionDidChange; // "NSOutlineViewSelectionDidChangeNotification"
    static void watchSelectionChanges();
    // A panel's selected items as plug-ins take them: local items (search
    // results too) by texts that reach them (their exact text, or an alias,
    // see textPaths), a mounted file system's items by its own path text.
    static QStringList selectedPathsForPlugins(PanelInterface *panel);

private:
    Paneflux() = default;
};

} // namespace pf
