#include "columnlayout.h"

#include <algorithm>

namespace pf::ColumnLayout {

std::vector<int> widths(int width, const std::vector<Column> &columns)
{
    const int n = int(columns.size());
    std::vector<int> out(n, 0);
    if (n == 0)
        return out;
    const int w = std::max(width, 0);

    // The others at the least they are read at; the user's own as chosen.
    int rest = 0;
    for (int c = 1; c < n; ++c) {
        const Column &col = columns[c];
        if (col.user)
            out[c] = *col.user;
        else if (col.hidden)
            out[c] = col.fitting; // as it comes back when shown
        else
            out[c] = std::min(col.minimum, col.fitting);
        if (!col.hidden)
            rest += out[c];
    }
    const Column &name = columns[0];
    const bool nameHidden = name.hidden;
    int spare = 0;
    if (name.user) {
        out[0] = *name.user;
        spare = w - rest - (nameHidden ? 0 : out[0]);
    } else {
        // The name first, up to its texts' width; its floor holds only for
        // names that need it (short names leave the others their texts).
        const int floor = std::min(name.minimum, name.fitting);
        out[0] = std::max(std::min(name.fitting, w - rest), floor);
        spare = w - rest - (nameHidden ? 0 : out[0]);
    }
    // Then the others toward their texts' width, in column order.
    for (int c = 1; c < n && spare > 0; ++c) {
        const Column &col = columns[c];
        if (col.user || col.hidden || out[c] >= col.fitting)
            continue;
        const int give = std::min(spare, col.fitting - out[c]);
        out[c] += give;
        spare -= give;
    }
    // What is left is the name's.
    if (!name.user && spare > 0)
        out[0] += spare;
    return out;
}

} // namespace pf::ColumnLayout
