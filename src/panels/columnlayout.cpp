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

    // The others at their text width or share, the user's own as chosen.
    const auto others = [&](bool withShares) {
        int sum = 0;
        for (int c = 1; c < n; ++c) {
            const Column &col = columns[c];
            out[c] = col.user ? *col.user
                              : std::max(col.fitting, withShares ? int(w * col.share) : 0);
            if (!col.hidden)
                sum += out[c];
        }
        return sum;
    };
    const Column &name = columns[0];
    int rest = others(true);
    if (name.user) {
        out[0] = *name.user;
    } else {
        out[0] = std::max(std::min(w / 2, w - rest), w / 3);
        if (out[0] + rest > w) {
            rest = others(false);
            out[0] = std::max(std::min(w / 2, w - rest), w / 4);
        }
    }
    const int used = (name.hidden ? 0 : out[0]) + rest;
    if (used > w && last > 0 && !columns[last].user)
        out[last] = std::max(columns[last].minimum, out[last] - (used - w));
    return out;
}

} // namespace pf::ColumnLayout
