#pragma once
// The product name and version the windows show, from the one version the
// project sets (base/version.h).
#include "base/version.h"

#include <QString>

namespace pf {

// The main window's title ("Paneflux 3.21").
inline QString versionString()
{
    return QStringLiteral("Paneflux ") + projectVersion();
}
// Appended to the About window's version field ("3.21").
inline QString shortVersionString()
{
    return projectVersion();
}

} // namespace pf
