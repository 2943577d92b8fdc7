/*
 * Reads a plug-in's description without loading its code, and supplies the host object that
 * answers for the plug-in folders. readPluginBundleInfo does the reading and reports failure
 * through the valid and problem fields of its result; connectNewPlugin relies on it to find the
 * identifier of a bundle. PluginListHost::current answers the host set by setCurrent, or else one
 * default host over the standard folders. Both go through one plain global pointer, which has no
 * locking.
 */
#include "pluginlisthost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace pf {

namespace {

constexpr qint64 kMaxInfoSize = 1 << 20;

PluginListHost *g_host = nullptr;

// Made on first use, not at program start: its constructor asks for the application's folder,
// which needs the QCoreApplication to exist. The environment is read at that moment too.
BundleFolderHost &defaultHost()
{
    static BundleFolderHost host;
    return host;
}

} // namespace

PluginBundleInfo readPluginBundleInfo(const QString &path)
{
    PluginBundleInfo info;
    info.path = path;
    // The suffix is what follows the last dot, compared with its case: "Sort.script" is a script,
    // "Sort.SCRIPT" is read as a bundle.
    if (QFileInfo(path).suffix() == QLatin1String("script")) {
        info.valid = true;
        info.isScript = true;
        info.plugInName = QFileInfo(path).completeBaseName();
        return info;
    }
    QFile file(path + QStringLiteral("/Info.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        info.problem = QStringLiteral("no readable Info.json");
        return info;
    }
    if (file.size() > kMaxInfoSize) {
        info.problem = QStringLiteral("Info.json is too large");
        return info;
    }
    QJsonParseError err{};
    // The read has its own bound, as the file may have grown since its size was tested.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxInfoSize), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        info.problem = QStringLiteral("Info.json is not a JSON object");
        return info;
    }
    const QJsonObject o = doc.object();
    // Not required for validity: a missing or non-text identifier gives an empty string here, and
    // connectNewPlugin then refuses the bundle.
    info.identifier = o.value(QStringLiteral("identifier")).toString();
    // The five values every plug-in answers, tested in this order.
    const struct {
        const char *key;
        QString *target;
    } texts[] = {{"plugInName", &info.plugInName},
                 {"authorName", &info.authorName},
                 {"pluginDescription", &info.pluginDescription},
                 {"menuItemString", &info.menuItemString}};
    // Stops at the first value that is missing or not text, leaving those before it filled in. An
    // empty string passes.
    for (const auto &t : texts) {
        const QJsonValue v = o.value(QLatin1String(t.key));
        if (!v.isString()) {
            info.problem = QStringLiteral("Info.json has no text \"%1\"").arg(QLatin1String(t.key));
            return info;
        }
        *t.target = v.toString();
    }
    if (!o.value(QStringLiteral("interfaceVersion")).isDouble()) {
        info.problem = QStringLiteral("Info.json has no number \"interfaceVersion\"");
        return info;
    }
    info.valid = true;
    return info;
}

PluginListHost &PluginListHost::current()
{
    return g_host ? *g_host : defaultHost();
}

void PluginListHost::setCurrent(PluginListHost *host)
{
    g_host = host;
}

BundleFolderHost::BundleFolderHost()
{
    // A variable that is set but empty counts as unset.
    const QString overridden = qEnvironmentVariable("PANEFLUX_PLUGINS_DIR");
    if (!overridden.isEmpty()) {
        m_directories = {overridden};
        m_installDirectory = overridden;
        return;
    }
    m_installDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/paneflux/Plug-Ins");
    m_directories = {QCoreApplication::applicationDirPath() + QStringLiteral("/Plug-Ins"), m_installDirectory};
}

BundleFolderHost::BundleFolderHost(QStringList directories, QString installDirectory)
    : m_directories(std::move(directories))
    , m_installDirectory(std::move(installDirectory))
{
}

std::optional<QString> BundleFolderHost::connectNewPlugin(const QString &bundlePath)
{
    const PluginBundleInfo info = readPluginBundleInfo(bundlePath);
    if (!info.valid || info.isScript || info.identifier.isEmpty())
        return std::nullopt;
    return info.identifier;
}

} // namespace pf
