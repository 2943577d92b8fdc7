#pragma once
// What the preferences' plug-in list needs of the plug-in host, and what it
// reads of a plug-in bundle without loading its code.
//
// A bundle is a folder "Name.bundle/" holding "Info.json", the plug-in
// library and "Resources/". Info.json is an object with, besides
// "identifier", "principalClass" and "version", the five descriptive values
// every plug-in answers: "plugInName", "authorName", "pluginDescription",
// "menuItemString" (strings) and "interfaceVersion" (a number). A bundle is
// valid when all five are there. An entry with the extension "script" is a
// script plug-in and always valid.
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
    QString problem; // why an invalid bundle is invalid, for the log
};

// Reads Info.json (at most 1 MiB). Never loads the plug-in's library.
PluginBundleInfo readPluginBundleInfo(const QString &path);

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

    // The host in use. Until the plug-in host installs its own, a
    // BundleFolderHost over the standard folders.
    static PluginListHost &current();
    static void setCurrent(PluginListHost *host); // not owned; nullptr restores the default. Main thread
};

// Plug-in folders without a registry: PANEFLUX_PLUGINS_DIR when set (it
// stands for both folders), else "Plug-Ins" beside the executable and
// $XDG_DATA_HOME/paneflux/Plug-Ins. Registering answers the identifier of a
// valid bundle and records nothing.
class BundleFolderHost : public PluginListHost {
public:
    BundleFolderHost(); // the standard folders
    BundleFolderHost(QStringList directories, QString installDirectory);

    QStringList pluginsDirectories() const override { return m_directories; }
    QString installDirectory() const override { return m_installDirectory; }
    std::optional<QString> connectNewPlugin(const QString &bundlePath) override;
    void removePlugin(const QString &) override {}

private:
    QStringList m_directories;
    QString m_installDirectory;
};

} // namespace pf
