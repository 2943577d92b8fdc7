#pragma once
// The one object that knows the installed plug-ins: it reconciles the
// plug-in registry in the user defaults with the bundles of the plug-ins
// folders at every launch, loads and validates bundles, writes one record
// per plug-in by kind, starts general and send-to plug-ins (keeping the
// running object of a single-instance plug-in) and chooses the archive class
// for a file. Main thread only.
//
// Loading a bundle is a sequence of steps, and the error of the step that
// failed is kept for the plug-in list (bundleError): Info.json read and
// checked (identifier, kind, executable, interface version), the library's
// metadata read without loading it (the interface's IID), the library
// loaded, the root object made and asked for its interface. A bundle that
// fails any step is never called. Libraries are never unloaded.
#include "archiveclasses.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QPluginLoader;

namespace pf {

class KSPanefluxPlugin;
class KSLegacyPanefluxPlugin;
class KSPluginClass;
class KSArchivePluginClass;
class PanefluxProtocol;
class UserDefaults;

struct PluginFolders {
    // Searched in this order; a bundle name found in an earlier folder hides
    // the same name in a later one.
    QStringList directories;
    QString installDirectory; // where the preferences install bundles
    QString executablePath;   // stored as "ExecutablePath"

    // PANEFLUX_PLUGINS_DIR when set (both folders), else "Plug-Ins" beside
    // the executable and $XDG_DATA_HOME/paneflux/Plug-Ins.
    static PluginFolders standard();
};

class PluginFinder : public QObject {
    Q_OBJECT
public:
    // The one finder of the process, over the standard folders and defaults.
    static PluginFinder &sharedInstance();
    // Tests make their own over private folders and defaults.
    PluginFinder(PluginFolders folders, UserDefaults &defaults);
    ~PluginFinder() override;

    // What a start hands the plug-in: the active panel's selection at that
    // moment and the host object. Until set, plug-ins get an empty selection
    // and no host object.
    void setLaunchContext(std::function<QStringList()> selectedPaths, std::function<PanefluxProtocol *()> host);
    // Shows classOfPlugin's alert (title, message); logged until set.
    void setAlert(std::function<void(const QString &, const QString &)> alert);

    // Folders.
    QString pluginsDirectory() const; // the first folder
    QStringList pluginsDirectories() const { return m_folders.directories; }
    QString installDirectory() const { return m_folders.installDirectory; }
    // The full path of a registered bundle file name: the first folder that
    // holds it (the first folder when none does).
    QString bundlePathForName(const QString &fileName) const;

    // Registry.
    std::optional<QString> pluginWithIdentifier(const QString &identifier) const;
    static bool findIdentifier(const QString &identifier, const QList<QVariantMap> &records);
    bool connectViewerPlugin(const QVariantMap &record);
    bool connectArchivePlugin(const QVariantMap &record);
    bool connectGeneralPlugin(const QVariantMap &record);
    bool connectSendToPlugin(const QVariantMap &record); // a general record with "Title"
    std::optional<QString> connectNewPlugin(const QString &bundlePath);
    void removePlugin(const QString &bundlePath);
    void checkPluginsExistance(); // spelled so
    void connectAvailablePlugins();
    void reloadPlugins();

    QList<QVariantMap> generalTypePlugins();
    QList<QVariantMap> toolbarPlugins();
    QStringList extrasMenuPlugins();
    std::optional<QVariantMap> toolbarPluinWithIdentifier(const QString &identifier); // spelled so
    QVariantList packerPlugins() const;
    QVariantList sendToPlugins() const;
    QVariantList viewerPlugins() const;

    void registerToolbarPlugins();
    void registerToolbarPluginWithIdentifier(const QString &identifier);
    void unregisterToolbarPluginWithIdentifier(const QString &identifier);
    void unloadPluginWithIdentifier(const QString &identifier);

    // Why the bundle failed to register at this run; empty otherwise.
    QString bundleError(const QString &bundlePath) const;

    // Launching.
    // Starts a general plug-in; answers the kept object when the ignore flag
    // found one running, otherwise nothing.
    QObject *launchPlugInWithIdentifier(const QString &identifier, bool ignoreAlreadyLaunched);
    void launchSendToPlugInWithIdentifier(const QString &identifier, const QVariant &paramObj);
    void autostartPlugins();
    // The principal object of a general plug-in's bundle (the library's root
    // object, owned by the library), or nothing.
    KSPanefluxPlugin *getInstanceOfToolbarPluginWithIdentifier(const QString &identifier);
    // The work class of the bundle with that file name; shows the alert
    // "Failded to load plugin!" when the bundle does not load.
    KSPluginClass *classOfPlugin(const QString &bundlePathOrName);
    // The archive class for a file: the built-in table by the extension as
    // written, then the archive plug-ins' records by the lower-cased
    // extension, whose class must answer supportsFileSystemProtocol.
    const ArchiveClass *findArchivePluginForFile(const QString &path);
    // The Compress dialog's archive plug-ins: one per packer record that
    // names its bundle, in stored order.
    struct Packer {
        QString name;
        QString bundlePath; // the record's "BundlePath" (the bundle's file name)
    };
    QList<Packer> packers() const;
    // The archive class of a packer's bundle: classOfPlugin, which shows its
    // alert when the bundle does not load; nothing then, and nothing for a
    // bundle whose class is no archive class.
    KSArchivePluginClass *archiveClassOfPlugin(const QString &bundlePath);
    // The archive class's own calls, each guarded: an exception thrown by
    // the plug-in is logged and answers nothing or false (error says why).
    std::optional<QString> defaultExtensionOf(KSArchivePluginClass *cls);
    bool createArchiveWith(KSArchivePluginClass *cls, const QStringList &paths, const QString &archivePath,
                           QString *error = nullptr);
    // The plug-in's UnpackResult; Failed with error set when it threw.
    int unpackArchive(KSArchivePluginClass *cls, const QString &archivePath, const QString &destination,
                      QString *error = nullptr);
    // The kept running object of a single-instance plug-in.
    QObject *runningInstance(const QString &identifier) const;

    // Loads the bundle (once; later calls answer the same objects). The
    // error is kept for bundleError.
    struct Loaded {
        QString path;
        QString identifier;
        QString error;                            // empty when loaded
        QPluginLoader *loader = nullptr;          // owned by the finder
        KSPanefluxPlugin *plugin = nullptr;       // current interface
        KSLegacyPanefluxPlugin *legacy = nullptr; // older interface
    };
    const Loaded &loadBundle(const QString &bundlePath);

private:
    struct GeneralRecord {
        QString identifier;
        QVariantMap record;
    };
    void ensureLoaded();
    QObject *startGeneral(const QString &identifier, bool ignoreAlreadyLaunched, bool sendTo, const QVariant &paramObj);
    QStringList selectedPaths() const;
    PanefluxProtocol *host() const;
    void setError(const QString &bundlePath, const QString &error);
    void writeArray(const QString &key, const QList<QVariantMap> &records);

    PluginFolders m_folders;
    UserDefaults &m_defaults;
    std::function<QStringList()> m_selectedPaths;
    std::function<PanefluxProtocol *()> m_host;
    std::function<void(const QString &, const QString &)> m_alert;

    bool m_tableLoaded = false;
    std::vector<GeneralRecord> m_general;              // in stored order
    std::map<QString, QPointer<QObject>> m_running;    // identifier -> kept work object (owned)
    std::map<QString, std::unique_ptr<Loaded>> m_bundles; // cleaned path -> load state
    QHash<QString, QString> m_errors;                  // cleaned path -> error
    std::deque<ArchiveClass> m_pluginArchiveClasses;   // stable addresses
    std::map<KSPluginClass *, const ArchiveClass *> m_archiveClassFor;
};

} // namespace pf
