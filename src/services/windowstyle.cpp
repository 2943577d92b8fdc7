/*
 * Turns the smooth-backing setting into a window style mask and the choice of a custom frame; the
 * setting is passed in, so only currentSetting reads the user defaults.
 */
#include "windowstyle.h"

#include "services/keys.h"
#include "base/userdefaults.h"

namespace pf::WindowStyle {

namespace {
// A stored number, or -1 for anything that is not one.
int settingValue(const QVariant &v)
{
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : -1;
}
} // namespace

int adjustedStyleMask(int mask, const QVariant &smoothBacking)
{
    // The XOR toggles Textured rather than clearing it: a mask of 0x100 becomes 0x1000, and 0
    // becomes 0x1100.
    if (!smoothBacking.isValid())
        return (mask ^ Textured) | Unified;
    switch (settingValue(smoothBacking)) {
    case 2:
        return mask ^ Textured;
    case 3:
        return (mask ^ Textured) | Unified;
    default:
        return mask;
    }
}

QVariant currentSetting()
{
    return UserDefaults::standard().objectForKey(appkeys::PanefluxUsesSmoothBacking);
}

bool usesCustomFrame(const QVariant &smoothBacking)
{
    return smoothBacking.isValid() && settingValue(smoothBacking) == 1;
}

} // namespace pf::WindowStyle
