/*
 * Runs each token on the screen before asking for the next, because a token's text can point into
 * a buffer that later parsing overwrites.
 */
#include "vt100feed.h"

#include "vt100screen.h"
#include "vt100terminal.h"

namespace pf {

void feedTerminal(VT100Terminal &terminal, VT100Screen &screen, QByteArrayView bytes)
{
    terminal.putStreamData(bytes);
    while (true) {
        const VT100Token token = terminal.getNextToken();
        if (token.type == VT100::VT100_END || token.type == VT100::VT100_WAIT)
            break;
        if (token.type != VT100::VT100_SKIP)
            screen.putToken(token);
    }
}

} // namespace pf
