// A bundle's Info.json under random bytes: the reader answers valid or a
// problem text, and a valid answer never names a library outside the bundle
// or another interface version.
#include "pluginhost/pluginlisthost.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    pf::PluginBundleInfo info;
    info.path = QStringLiteral("/fuzz/Test.bundle");
    pf::parsePluginBundleInfo(bytes, info);
    if (info.valid) {
        if (info.executable.contains(QLatin1Char('/')) || info.executable == QLatin1String("..")
            || info.executable.isEmpty() || info.identifier.isEmpty()
            || info.interfaceVersion != pf::kHostPluginInterfaceVersion)
            std::abort();
    } else if (info.problem.isEmpty()) {
        std::abort();
    }
    return 0;
}
