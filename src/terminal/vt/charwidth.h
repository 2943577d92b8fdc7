#pragma once
// How many cells a character takes on the terminal's grid, by the Unicode
// properties wcwidth() follows: East Asian Wide and Fullwidth characters
// and emoji shown as emoji take two; combining and enclosing marks, format
// characters and the Hangul vowel and final jamo take none; the rest one
// (East Asian Ambiguous included: box drawing, arrows, the euro sign, and
// the regional indicators that make flags, as wcwidth() has them).
#include <cstdint>

namespace pf {

int terminalCharWidth(char32_t c);

// The one character a base and a combining mark compose into (canonical
// composition), or 0 when they do not compose.
char32_t composeCharacters(char32_t base, char32_t mark);

} // namespace pf
