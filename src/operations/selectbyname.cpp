/*
 * Compares a row's name with the typed text after lowering both, by the chosen mode; an unknown
 * mode matches nothing, like an empty text.
 */
#include "selectbyname.h"

namespace pf::SelectByName {

bool matches(int mode, const QString &name, const QString &text)
{
    if (text.isEmpty())
        return false;
    const QString n = name.toLower();
    const QString t = text.toLower();
    switch (mode) {
    case Contains: return n.contains(t);
    case BeginsWith: return n.startsWith(t);
    case EndsWith: return n.endsWith(t);
    case Is: return n == t;
    default: return false;
    }
}

} // namespace pf::SelectByName
