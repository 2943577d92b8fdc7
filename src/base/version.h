#pragma once
// The product's version, set in one place (project() in CMakeLists.txt): the
// window title, the About window, the plug-in host, the AppStream metadata
// and the package all take it from there.
#include <QString>

namespace pf {

// "3.21"
QString projectVersion();
// The version to one decimal ("3.2" for 3.21).
QString projectShortVersion();

} // namespace pf
