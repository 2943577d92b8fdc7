/*
 * Turns a bundle's Info.json into a PluginBundleInfo and keeps the process-wide pointer to the
 * plug-in host. readPluginBundleInfo settles script entries by their extension and hands the bytes
 * of other bundles to parsePluginBundleInfo, which tests one condition after another and stops at
 * the first failure, leaving the reason in `problem`. `valid` turns true at the very end of that
 * chain, so a caller can rely on it alone. The host pointer is plain shared state without a lock.
 */
#include "pluginlisthost.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace pf {

namespace {

// 1 << 20 is 1048576 bytes. The size tests use `>`, so a file of exactly that size is still
// accepted.
constexpr qint64 kMaxInfoSize = 1 << 20;

PluginListHost *g_host = nullptr;

// No plug-in host installed: no folders, nothing registers.
class NoPluginHost final : public PluginListHost {
public:
    QStringList pluginsDirectories() const override { return {}; }
    QString installDirectory() const override { return {}; }
    std::optional<QString> connectNewPlugin(const QString &) override { return std::nullopt; }
    void removePlugin(const QString &) override {}
};

// Keeps the library inside its bundle folder: "lib.so" passes, while "../lib.so", ".." and an
// empty name do not. An embedded NUL is refused because C file calls would end the name there.
bool isBareFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

const QStringList &knownKinds()
{
    static const QStringList kinds{QStringLiteral("general"), QStringLiteral("send-to"), QStringLiteral("archive"),
                                   QStringLiteral("viewer"), QStringLiteral("legacy")};
    return kinds;
}

} // namespace

// Fields are written as they are read, so after a failure `info` still holds the values that came
// before it.
void parsePluginBundleInfo(const QByteArray &json, PluginBundleInfo &info)
{
    info.valid = false;
    if (json.size() > kMaxInfoSize) {
        info.problem = QStringLiteral("Info.json is too large");
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        info.problem = QStringLiteral("Info.json is not a JSON object");
        return;
    }
    const QJsonObject o = doc.object();
    const struct {
        const char *key;
        QString *target;
    } texts[] = {{"identifier", &info.identifier},
                 {"kind", &info.kind},
                 {"executable", &info.executable},
                 // The descriptive values every plug-in answers, tested in this order.
                 {"plugInName", &info.plugInName},
                 {"authorName", &info.authorName},
                 {"pluginDescription", &info.pluginDescription},
                 {"menuItemString", &info.menuItemString}};
    // A missing key gives an undefined value, which is not a string, so absent and wrongly typed
    // keys end here alike. Empty texts pass the loop: an empty "authorName" is accepted, an empty
    // "identifier" is refused below.
    for (const auto &t : texts) {
        const QJsonValue v = o.value(QLatin1String(t.key));
        if (!v.isString()) {
            info.problem = QStringLiteral("Info.json has no text \"%1\"").arg(QLatin1String(t.key));
            return;
        }
        *t.target = v.toString();
    }
    if (info.identifier.isEmpty()) {
        info.problem = QStringLiteral("Info.json has an empty \"identifier\"");
        return;
    }
    if (!knownKinds().contains(info.kind)) {
        info.problem = QStringLiteral("Info.json names an unknown kind \"%1\"").arg(info.kind.left(40));
        return;
    }
    // The library lies in the bundle itself: no folders, no climbing out.
    if (!isBareFileName(info.executable)) {
        info.problem = QStringLiteral("Info.json's \"executable\" is not a file name inside the bundle");
        return;
    }
    const QJsonValue version = o.value(QStringLiteral("interfaceVersion"));
    // A non-number becomes -1 and is refused. 1.5 differs from its floor and is refused too, and
    // the 1e6 ceiling keeps the conversion to int in range.
    const double number = version.toDouble(-1);
    if (!version.isDouble() || number != std::floor(number) || number < 0 || number > 1e6) {
        info.problem = QStringLiteral("Info.json has no number \"interfaceVersion\"");
        return;
    }
    info.interfaceVersion = int(number);
    if (o.value(QStringLiteral("version")).isString())
        info.version = o.value(QStringLiteral("version")).toString();
    // Compared after the other values are stored, so a bundle built for another version still has
    // its name and author to show.
    if (info.interfaceVersion != kHostPluginInterfaceVersion) {
        info.problem = QStringLiteral("The plug-in is built for interface version %1; this Paneflux loads version %2")
                           .arg(info.interfaceVersion)
                           .arg(kHostPluginInterfaceVersion);
        return;
    }
    info.valid = true;
}

PluginBundleInfo readPluginBundleInfo(const QString &path)
{
    PluginBundleInfo info;
    info.path = path;
    if (QFileInfo(path).suffix() == QLatin1String("script")) {
        info.valid = true;
        info.isScript = true;
        info.plugInName = QFileInfo(path).completeBaseName();
        return info;
    }
    QFile file(path + QStringLiteral("/Info.json"));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly)) {
        info.problem = QStringLiteral("no readable Info.json");
        return info;
    }
    if (file.size() > kMaxInfoSize) {
        info.problem = QStringLiteral("Info.json is too large");
        return info;
    }
    // Asks for one byte beyond the limit: a file that grew after the size test then fails the
    // parser's own size test instead of being parsed cut short.
    parsePluginBundleInfo(file.read(kMaxInfoSize + 1), info);
    return info;
}

PluginListHost &PluginListHost::current()
{
    // The fallback lives as long as the process, so the returned reference is usable before a host
    // is set and after it is reset to nullptr.
    static NoPluginHost none;
    return g_host ? *g_host : static_cast<PluginListHost &>(none);
}

void PluginListHost::setCurrent(PluginListHost *host)
{
    g_host = host;
}

} // namespace pf
