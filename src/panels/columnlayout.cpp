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
    int last = -1;
    for (int c = 0; c < n; ++c)
        if (!columns[c].hidden)
            last = c;

    // The others as wide as their texts, the user's own as chosen.
    int rest = 0;
    for (int c = 1; c < n; ++c) {
        out[c] = columns[c].user ? *columns[c].user : columns[c].fitting;
        if (!columns[c].hidden)
            rest += out[c];
    }
    const bool lastGives = last > 0 && !columns[last].user;
    if (columns[0].user) {
        out[0] = *columns[0].user;
    } else {
        // The name takes what the others leave. Below a third of the panel
        // the last column gives way first, down to its header; then the
        // name, down to a quarter.
        out[0] = w - rest;
        if (out[0] < w / 3 && lastGives) {
            const int give = std::min(w / 3 - out[0], out[last] - columns[last].minimum);
            if (give > 0) {
                out[last] -= give;
                rest -= give;
                out[0] = w - rest;
            }
        }
        out[0] = std::max(out[0], w / 4);
    }
    const int used = (columns[0].hidden ? 0 : out[0]) + rest;
    if (used > w && lastGives)
        out[last] = std::max(columns[last].minimum, out[last] - (used - w));
    return out;
}

} // namespace pf::ColumnLayout
