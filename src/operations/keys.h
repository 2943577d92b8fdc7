#pragma once
// Settings of the file operations (written by the preferences).
#include "base/pref.h"

namespace pf::prefs {

// Errors are skipped without asking, from the start of every operation.
inline const Pref<bool> ShouldAlwaysIgnoreErrors{QStringLiteral("PanefluxShouldAlwaysIgnoreErrors"), false};
// Despite its name: YES (1) turns the completion sound off.
inline const Pref<bool> PlaysSounds{QStringLiteral("PanefluxPlaysSounds"), false};

} // namespace pf::prefs
