#pragma once
// A plug-in list host for the application's widget tests: plug-ins folders
// and nothing else; registering answers the identifier of a bundle whose
// Info.json is valid and records nothing. The plug-in host's own tests use
// the real one.
#include "pluginhost/pluginlisthost.h"

namespace pftest {

class FolderPluginHost : public pf::PluginListHost {
public:
    FolderPluginHost(QStringList directories, QString installDirectory)
        : m_directories(std::move(directories)), m_installDirectory(std::move(installDirectory))
    {
    }
    QStringList pluginsDirectories() const override { return m_directories; }
    QString installDirectory() const override { return m_installDirectory; }
    std::optional<QString> connectNewPlugin(const QString &bundlePath) override
    {
        const pf::PluginBundleInfo info = pf::readPluginBundleInfo(bundlePath);
        if (!info.valid || info.isScript || info.identifier.isEmpty())
            return std::nullopt;
        return info.identifier;
    }
    void removePlugin(const QString &) override {}

private:
    QStringList m_directories;
    QString m_installDirectory;
};

} // namespace pftest
