#pragma once
// The product name and version the windows show.
#include <QString>

namespace pf {

// The main window's title.
inline QString versionString()
{
    return QStringLiteral("Paneflux 3.21");
}
// Appended to the About window's version field.
inline QString shortVersionString()
{
    return QStringLiteral("3.21");
}

} // namespace pf
