#pragma once
// The interfaces a plug-in bundle implements. A bundle is a folder
// "Name.bundle/" holding Info.json, the plug-in library named there and
// "Resources/". The library is a Qt plug-in (Q_PLUGIN_METADATA with one of
// the IIDs below); its root object is the principal object:
//
//   - current interface: the root object implements KSPanefluxPlugin; its
//     pluginType() says the kind and pluginClass() answers the work class, a
//     factory (KSGeneralPluginClass, KSArchivePluginClass or
//     KSViewerPluginClass) whose objects do the plug-in's job;
//   - older interface: the root object implements KSLegacyPanefluxPlugin and
//     is itself started from the Extras menu.
//
// Plug-ins include only the headers of this folder and link only to
// libpaneflux. The host never unloads a library. Every call into a plug-in
// happens on the main thread; the host catches exceptions a plug-in throws
// and reports the plug-in, so a plug-in must not rely on throwing either.
#include "paneflux/panefluxprotocol.h"
#include "panels/ksfilesystemprotocol.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtPlugin>
#include <memory>
#include <optional>

class QAction;
class QWidget;

namespace pf {

class PanelInterface;

// The interface version a bundle's Info.json "interfaceVersion" must carry,
// and the version part of every IID below.
constexpr int kPluginInterfaceVersion = 1;

// pluginType() values.
enum PluginKind : int {
    GeneralPluginKind = 1, // general, or send-to when the work object adopts KSSendToPanefluxPlugin
    ArchivePluginKind = 2,
    ViewerPluginKind = 3,
};

// What every plug-in answers about itself.
class KSPluginDescription {
public:
    virtual ~KSPluginDescription() = default;
    virtual QString plugInName() const = 0;
    virtual quint32 interfaceVersion() const = 0;
    virtual QString authorName() const = 0;
    virtual QString pluginDescription() const = 0;
    virtual QString menuItemString() const = 0;
};

// A work class: class operations of the plug-in's kind, and a factory.
class KSPluginClass {
public:
    virtual ~KSPluginClass() = default;
};

// The principal object of a current-interface plug-in.
class KSPanefluxPlugin : public KSPluginDescription {
public:
    virtual int pluginType() const = 0;
    // The work class; owned by the plug-in, alive as long as the process.
    virtual KSPluginClass *pluginClass() = 0;
};

// The work class of a general or send-to plug-in: a new work object (a
// QObject implementing KSGeneralPanefluxPlugin, and KSSendToPanefluxPlugin
// for a send-to plug-in). The caller owns it.
class KSGeneralPluginClass : public KSPluginClass {
public:
    virtual QObject *create() = 0;
};

// A general plug-in's work object.
class KSGeneralPanefluxPlugin {
public:
    virtual ~KSGeneralPanefluxPlugin() = default;
    virtual bool shouldAppeaarInToolbar() const = 0; // spelled so
    // An image file name inside the bundle's "Resources/" folder.
    virtual QString toolBarIconName() const = 0;
    virtual QString uniqueIdentifier() const = 0; // declared; the host never asks
    // Starts the plug-in's work on the active panel's selection. The answer
    // is ignored. A plug-in that allows many instances owns itself from here.
    virtual int startOperationWithPaths(const QStringList &paths, PanefluxProtocol *paneflux) = 0;
    virtual bool shouldAutostart() const = 0;
    virtual bool shouldAppearInExtrasMenu() const = 0;
    virtual bool allowsManyInstances() const = 0;
    // Sent to the kept object of a plug-in that is being removed.
    virtual void unload() = 0;
};

// A send-to plug-in's work object (a general plug-in besides). The host
// asks qobject_cast whether a work object adopts it.
class KSSendToPanefluxPlugin : public KSGeneralPanefluxPlugin {
public:
    // The title of the plug-in's own entry in the Send To menu.
    virtual QString itemTitle() const = 0;
    // Runs a Send To item: paramObj is the item's "ParamObj" (invalid for
    // the plug-in's own entry and for items without one).
    virtual int startOperationWithPaths(const QStringList &paths, PanefluxProtocol *paneflux,
                                        const QVariant &paramObj) = 0;
    using KSGeneralPanefluxPlugin::startOperationWithPaths;
    // A new item {"Name", "ParamString", optional "ParamObj"} made in a
    // sheet over parentWindow, or nothing when the user cancelled.
    virtual std::optional<QVariantMap> getNewItemAttributes(QWidget *parentWindow) = 0;
    // The item changed in a sheet, or nothing when the user cancelled.
    virtual std::optional<QVariantMap> changeAttributesForItemWithTitle(const QString &title,
                                                                        const QString &paramString,
                                                                        const QVariant &paramObj,
                                                                        QWidget *parentWindow) = 0;
};

// An opened archive of an archive plug-in: a file system a panel browses.
class KSArchivePanefluxPlugin : public KSFileSystemProtocol {
public:
    virtual void addFiles(const QStringList &paths, const QString &toArchivedPath) = 0;
    // Copies the items (of one folder) into the local folder itself; false
    // with lastError saying why when it failed or was stopped.
    virtual bool getFiles(const QStringList &paths, const QString &toLocation) = 0;
};

// What an archive plug-in's unpackArchive answers.
namespace UnpackResult {
constexpr int Done = 0;     // every item arrived whole
constexpr int Failed = -1;  // the plug-in has told the user why
constexpr int Stopped = -2; // the user stopped it
} // namespace UnpackResult

// The work class of an archive plug-in.
class KSArchivePluginClass : public KSPluginClass {
public:
    // Lower-case extensions this class opens.
    virtual QStringList formats() const = 0;
    virtual QString defaultExtension() const = 0;
    // Whether archives of the format can be browsed in a panel.
    virtual bool supportsFileSystemProtocol() const = 0;
    // Opens the archive; nothing when it cannot be read. Progress of the
    // file system's transfers goes into the same TransferCounter the
    // built-in archive classes use.
    virtual std::shared_ptr<KSArchivePanefluxPlugin> initWithArchiveAtPath(const QString &path) = 0;
    // Return when the work is done.
    virtual void createArchiveWith(const QStringList &paths, const QString &archivePath) = 0;
    // Unpacks the whole archive into the existing, empty folder destination
    // and answers an UnpackResult. What is in the folder after a failure or
    // a stop is not taken: the host removes it.
    virtual int unpackArchive(const QString &archivePath, const QString &destination) = 0;
};

// A viewer object, as the file viewer places it.
class KSViewerPanefluxPlugin {
public:
    virtual ~KSViewerPanefluxPlugin() = default;
    virtual void openPath(const QString &path) = 0; // declared; the viewer never sends it
    virtual bool saveToPath(const QString &path) = 0;
    virtual void reload() = 0;
    virtual void setEditable(bool editable) = 0;
    virtual QWidget *view() = 0;
    virtual void viewPlacedHandler() = 0;
    virtual QList<QAction *> menuItems() = 0;
    virtual bool usesSearchField() = 0;
    virtual void performNextSearchActionForString(const QString &text) = 0;
    virtual bool switchToFullScreen() = 0;
    virtual bool setWrapStrings(bool wrap) = 0;
    virtual bool wrapsString() = 0;
};

// The work class of a viewer plug-in.
class KSViewerPluginClass : public KSPluginClass {
public:
    virtual QStringList fileExtensions() const = 0;
    virtual QStringList fileTypes() const = 0; // declared; the host never asks
    virtual QString name() const = 0;
    // A new viewer for the file, sized for its parent view. The caller owns it.
    virtual KSViewerPanefluxPlugin *initWithPath(const QString &path, const QSizeF &parentViewSize) = 0;
};

// The principal object of an older-interface plug-in: it is itself started,
// with the focused panel's selection, that panel, the inactive panel (the
// focused one again when there is none) and the main window.
class KSLegacyPanefluxPlugin : public KSPluginDescription {
public:
    virtual QString otherComment() const { return {}; }
    virtual int startOperationWithPaths(const QStringList &paths, PanelInterface *activePanel,
                                        PanelInterface *inactivePanel, QWidget *mainWindow) = 0;
};

} // namespace pf

#define PANEFLUX_PLUGIN_IID "org.paneflux.KSPanefluxPlugin/1"
#define PANEFLUX_LEGACY_PLUGIN_IID "org.paneflux.KSLegacyPanefluxPlugin/1"

Q_DECLARE_INTERFACE(pf::KSPanefluxPlugin, PANEFLUX_PLUGIN_IID)
Q_DECLARE_INTERFACE(pf::KSLegacyPanefluxPlugin, PANEFLUX_LEGACY_PLUGIN_IID)
Q_DECLARE_INTERFACE(pf::KSGeneralPanefluxPlugin, "org.paneflux.KSGeneralPanefluxPlugin/1")
Q_DECLARE_INTERFACE(pf::KSSendToPanefluxPlugin, "org.paneflux.KSSendToPanefluxPlugin/1")
