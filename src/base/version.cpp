#include "version.h"

// PF_VERSION and PF_SHORT_VERSION come from CMake (src/base/CMakeLists.txt).
namespace pf {

QString projectVersion()
{
    return QStringLiteral(PF_VERSION);
}

QString projectShortVersion()
{
    return QStringLiteral(PF_SHORT_VERSION);
}

} // namespace pf
