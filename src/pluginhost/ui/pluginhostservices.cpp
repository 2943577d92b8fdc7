/*
 * Connects the plug-in finder to the parts of the application that use plug-ins: panels, commands,
 * the plug-in list, the toolbar and the Compress dialog. One object implements the five interfaces
 * and mostly forwards to the shared PluginFinder, turning its results into the types each
 * interface expects. installPluginHost gives the finder its launch context and alert first and
 * then registers the object with the five users, so that no call arrives through it before the
 * finder can serve it. uninstallPluginHost takes the registrations back.
 */
#include "pluginhostservices.h"

#include "paneflux.h"
#include "pluginhost/archiveclasses.h"
#include "pluginhost/keys.h"
#include "pluginhost/pluginfinder.h"
#include "pluginhost/pluginrecords.h"

#include "services/commandservices.h"
#include "panels/mainwindowinterface.h"
#include "filesystems/ui/kscompressdialog.h"
#include "pluginhost/pluginlisthost.h"
#include "services/toolbaridentifiers.h"
#include "panels/mainwindowinterface.h"
#include "panels/ksfilesystemprotocol.h"
#include "panels/panelinterface.h"
#include "panels/panelservices.h"
#include "paneflux/plugininterfaces.h"
#include "panels/textpaths.h"

#include <QLoggingCategory>
#include <QMessageBox>

namespace pf {

namespace {
// The same category name as in the host object, so one logging rule governs both.
Q_LOGGING_CATEGORY(lcServices, "pf.pluginhost")

// The parent of the host's alerts and of older plug-ins' windows.
QWidget *mainWindowWidget()
{
    MainWindowInterface *w = MainWindowInterface::shared();
    return w ? w->window() : nullptr;
}

// One object, the finder's face towards each caller.
class PluginHostServices final : public PanelPluginHost,
                                 public PluginLauncher,
                                 public PluginListHost,
                                 public ToolbarPluginHost,
                                 public PackerPlugins {
public:
    PluginFinder &finder() const { return PluginFinder::sharedInstance(); }

    // Panels.
    void activateFileSystem(const FileSystemRef &fs) override { Paneflux::sharedInstance()->activateFileSystem(fs); }
    // Archives go through free functions rather than through the finder held above.
    FileSystemRef openArchive(const QString &path) override { return openArchiveForFile(path); }
    ArchiveOpen archiveOpener(const QString &path) override { return archiveOpenerForFile(path); }
    void connectAvailablePlugins() override { finder().connectAvailablePlugins(); }
    void autostartPlugins() override { finder().autostartPlugins(); }

    // Commands and the Extras menu.
    bool hasGeneralPlugin(const QString &identifier) override
    {
        // An identifier counts as a general plug-in when the finder has a toolbar record for it.
        return finder().toolbarPluinWithIdentifier(identifier).has_value();
    }
    void launchPlugIn(const QString &identifier) override { finder().launchPlugInWithIdentifier(identifier, false); }
    QStringList extrasMenuPlugins() override { return finder().extrasMenuPlugins(); }
    QString pluginName(const QString &identifier) override
    {
        const auto record = finder().toolbarPluinWithIdentifier(identifier);
        // An unknown identifier gives an empty name.
        return record ? PluginRecords::text(record->value(pluginkeys::Name)) : QString();
    }
    LegacyResult launchLegacyBundle(const QString &bundlePath, const QStringList &selection, PanelInterface *current,
                                    PanelInterface *inactive) override
    {
        const PluginFinder::Loaded &b = finder().loadBundle(bundlePath);
        // A bundle that loads without error but has no legacy interface also counts as not loaded.
        if (!b.error.isEmpty() || !b.legacy)
            return LegacyResult::NotLoaded;
        // The plug-in's code runs inside this process, and an exception that left it would travel
        // on into the caller. Both handlers log it and fall through to NotStarted, which callers
        // can tell from NotLoaded: the bundle was there but its operation failed.
        try {
            b.legacy->startOperationWithPaths(selection, current, inactive, mainWindowWidget());
            return LegacyResult::Started;
        } catch (const std::exception &e) {
            qCWarning(lcServices) << "the plug-in" << bundlePath << "failed:" << e.what();
        } catch (...) {
            qCWarning(lcServices) << "the plug-in" << bundlePath << "failed with an exception";
        }
        return LegacyResult::NotStarted;
    }

    // The preferences' plug-in list.
    QStringList pluginsDirectories() const override { return finder().pluginsDirectories(); }
    QString installDirectory() const override { return finder().installDirectory(); }
    std::optional<QString> connectNewPlugin(const QString &bundlePath) override
    {
        return finder().connectNewPlugin(bundlePath);
    }
    void removePlugin(const QString &bundlePath) override { finder().removePlugin(bundlePath); }
    QString bundleError(const QString &bundlePath) const override { return finder().bundleError(bundlePath); }

    // The toolbar.
    std::optional<QVariantMap> toolbarPluinWithIdentifier(const QString &identifier) override
    {
        return finder().toolbarPluinWithIdentifier(identifier);
    }
    QString pluginsDirectory() const override { return finder().pluginsDirectory(); }
    QString folderOfBundle(const QString &bundleName) const override
    {
        const QString path = finder().bundlePathForName(bundleName);
        // Cuts the path at its last slash: "/a/b/X" gives "/a/b". An empty path stays empty.
        return path.left(path.lastIndexOf(QLatin1Char('/')));
    }
    void launchPlugInWithIdentifier(const QString &identifier, bool ignoreAlreadyLaunched) override
    {
        finder().launchPlugInWithIdentifier(identifier, ignoreAlreadyLaunched);
    }
    void registerToolbarPlugins() override { finder().registerToolbarPlugins(); }

    // The Compress dialog's plug-in formats.
    QList<Packer> packers() override
    {
        QList<Packer> out;
        // The finder's Packer and the interface's are separate types, so the name and the bundle
        // path are copied over, in the finder's order.
        for (const PluginFinder::Packer &p : finder().packers())
            out.append({p.name, p.bundlePath});
        return out;
    }
    std::optional<QString> defaultExtension(const QString &bundlePath) override
    {
        KSArchivePluginClass *cls = finder().archiveClassOfPlugin(bundlePath);
        // A bundle without an archive class has no extension to offer, and the finder is not asked
        // for one.
        return cls ? finder().defaultExtensionOf(cls) : std::nullopt;
    }
    bool createArchive(const QString &bundlePath, const QStringList &paths, const QString &archivePath,
                       QString *error) override
    {
        return finder().createArchiveWith(finder().archiveClassOfPlugin(bundlePath), paths, archivePath, error);
    }
};

// Created by the first install and kept after an uninstall, so a second install registers the same
// object again.
PluginHostServices *g_services = nullptr;

} // namespace

void installPluginHost()
{
    if (!g_services)
        g_services = new PluginHostServices;
    PluginFinder &finder = PluginFinder::sharedInstance();
    finder.setLaunchContext(
        [] {
            // Runs when the finder asks for it, not at install time, so a plug-in gets the
            // selection as it is then. Without a window or an active panel the list is empty.
            MainWindowInterface *w = MainWindowInterface::shared();
            return Paneflux::selectedPathsForPlugins(w ? w->activePanel() : nullptr);
        },
        [] { return static_cast<PanefluxProtocol *>(Paneflux::sharedInstance()); });
    finder.setAlert([](const QString &title, const QString &message) {
        QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::NoButton, mainWindowWidget());
        // Titles and messages can contain text from plug-ins, which must not be read as markup.
        box.setTextFormat(Qt::PlainText);
        box.addButton(QObject::tr("Close"), QMessageBox::AcceptRole);
        box.exec();
    });
    // Takes effect only once the application object exists; a later selection subscription tries
    // again.
    Paneflux::watchSelectionChanges();
    PanelServices::setPluginHost(g_services);
    KSCompressDialog::setPackerPlugins(g_services);
    CommandServices::setPluginLauncher(g_services);
    PluginListHost::setCurrent(g_services);
    ToolbarPluginHost::setCurrent(g_services);
}

void uninstallPluginHost()
{
    // Must name the same five places as installPluginHost, or one of them would keep the pointer.
    // The finder's launch context and alert and the selection watcher stay as they are.
    PanelServices::setPluginHost(nullptr);
    KSCompressDialog::setPackerPlugins(nullptr);
    CommandServices::setPluginLauncher(nullptr);
    PluginListHost::setCurrent(nullptr);
    ToolbarPluginHost::setCurrent(nullptr);
}

} // namespace pf
