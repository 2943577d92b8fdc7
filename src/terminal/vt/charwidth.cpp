#include "charwidth.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <array>

namespace pf {

namespace {

int widthFromProperties(char32_t c)
{
    if (c == 0)
        return 0;
    if (c == 0x00ad)
        return 1; // the soft hyphen shows
    if ((c >= 0x1160 && c <= 0x11ff) || c == 0x200b)
        return 0;
    // Regional indicators (a pair makes a flag) take one cell each, as the
    // C library's wcwidth() counts them, and so the shell's line editor.
    if (c >= 0x1f1e6 && c <= 0x1f1ff)
        return 1;
    const auto cp = UChar32(c);
    switch (u_charType(cp)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
        return 0;
    default:
        break;
    }
    const int eaw = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
    if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH)
        return 2;
    if (u_hasBinaryProperty(cp, UCHAR_EMOJI_PRESENTATION))
        return 2;
    return 1;
}

// The Basic Multilingual Plane, looked up once: text is written cell by
// cell and most of it lies there.
const std::array<uint8_t, 0x10000> &bmpWidths()
{
    static const auto table = [] {
        std::array<uint8_t, 0x10000> t{};
        for (char32_t c = 0; c < 0x10000; ++c)
            t[c] = uint8_t(widthFromProperties(c));
        return t;
    }();
    return table;
}

} // namespace

int terminalCharWidth(char32_t c)
{
    if (c < 0x300)
        return c >= 0x20 && (c < 0x7f || c >= 0xa0) ? 1 : 0;
    if (c < 0x10000)
        return bmpWidths()[c];
    if (c > 0x10ffff)
        return 1;
    return widthFromProperties(c);
}

char32_t composeCharacters(char32_t base, char32_t mark)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status) || !nfc)
        return 0;
    const UChar32 composed = unorm2_composePair(nfc, UChar32(base), UChar32(mark));
    return composed < 0 ? 0 : char32_t(composed);
}

} // namespace pf
