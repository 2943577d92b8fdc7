#pragma once
// Selecting rows by name: the four ways a name matches the text of the
// Select and Deselect dialogs, ignoring letter case. An empty text matches
// nothing. Thread-safe.
#include <QString>

namespace pf::SelectByName {

enum Mode { Contains = 0, BeginsWith = 1, EndsWith = 2, Is = 3 };

bool matches(int mode, const QString &name, const QString &text);

} // namespace pf::SelectByName
