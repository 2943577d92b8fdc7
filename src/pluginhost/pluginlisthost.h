#pragma once
// What the preferences' plug-in list needs of the plug-in host, and what it
// reads of a plug-in bundle without loading its code.
//
// A bundle is a folder "Name.bundle/" holding "Info.json", the plug-in
// library and "Resources/". Info.json is an object with:
//   "identifier"        the bundle's identifier (text, not empty)
//   "kind"              "general", "send-to", "archive", "viewer" or "legacy"
//   "executable"        the library's file name inside the bundle
//   "interfaceVersion"  the plug-in interface version (a whole number); only
//                       the host's own version loads
// and the descriptive values shown before the library is loaded:
// "plugInName", "authorName", "pluginDescription", "menuItemString" (texts);
// "version" is optional. A bundle lacking any of these is invalid. An entry
// with the extension "script" is a script plug-in and always valid.
#include <QString>
#include <QStringList>
#include <optional>

namespace pf {

struct PluginBundleInfo {
    QString path;
    bool valid = false;
    bool isScript = false;
    QString identifier;
    QString plugInName;
    QString authorName;
    QString pluginDescription;
    QString menuItemString;
    QString kind;
    QString executable;  // a bare file name
    int interfaceVersion = 0;
    QString version;
    QString problem; // why an invalid bundle is invalid, for the list and the log
};

// The interface version this host loads.
constexpr int kHostPluginInterfaceVersion = 1;

// Reads Info.json (at most 1 MiB). Never loads the plug-in's library.
PluginBundleInfo readPluginBundleInfo(const QString &path);
// The same over Info.json's bytes (`info.path` is kept as given).
void parsePluginBundleInfo(const QByteArray &json, PluginBundleInfo &info);

class PluginListHost {
public:
    virtual ~PluginListHost() = default;

    // The plug-ins folders, listed in this order: the one beside the
    // executable, then the user's own, where plug-ins are installed.
    virtual QStringList pluginsDirectories() const = 0;
    virtual QString installDirectory() const = 0;
    // Registers a bundle just copied into the install folder; answers its
    // identifier, or nothing when it is not a valid plug-in.
    virtual std::optional<QString> connectNewPlugin(const QString &bundlePath) = 0;
    // Drops the bundle's registration (matched by its file name); the bundle
    // itself is not touched.
    virtual void removePlugin(const QString &bundlePath) = 0;
    // Why the bundle could not be registered at this run; empty when it was
    // (or was not tried).
    virtual QString bundleError(const QString &bundlePath) const { return {}; }

    // The host the plug-in host installed. Without one (widget tests of
    // other panes) there are no plug-ins folders and nothing registers.
    static PluginListHost &current();
    static void setCurrent(PluginListHost *host); // not owned; nullptr restores the default. Main thread
};

} // namespace pf
