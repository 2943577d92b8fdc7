// The plug-in registry as the user defaults hold it (a JSON settings file),
// under random bytes: every record reader and the Send To tree skip what
// does not fit, and what the tree saves back reads again unchanged.
#include "pluginhost/keys.h"
#include "pluginhost/pluginrecords.h"
#include "pluginhost/sendtosource.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace pf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QVariantMap defaults = QJsonDocument::fromJson(bytes).toVariant().toMap();
    namespace K = pluginkeys;
    PluginRecords::pluginsDictionary(defaults.value(K::PanefluxPlugIns));
    PluginRecords::texts(defaults.value(K::PanefluxLegacyPlugIns), K::PanefluxLegacyPlugIns);
    for (const QString &key : {K::PanefluxGeneralPlugIns, K::PanefluxPackerPlugIns, K::PanefluxViewerPlugIns}) {
        for (const QVariantMap &r : PluginRecords::records(defaults.value(key), key)) {
            PluginRecords::truthValue(r.value(K::ShouldAppearInToolbar), false);
            PluginRecords::formats(r.value(K::Formats));
            PluginRecords::lastComponent(PluginRecords::text(r.value(K::BundlePath)));
        }
    }
    KSSendToSource source(defaults.value(K::PanefluxSendToPlugIns));
    const QVariantList saved = source.saved();
    KSSendToSource again{QVariant(saved)};
    if (again.saved() != saved)
        std::abort();
    if (source.count() > 0 && !source.recordAtIndex(0)->items.empty())
        source.setItem(source.recordAtIndex(0)->items.back().get(), 0, source.recordAtIndex(0));
    return 0;
}
