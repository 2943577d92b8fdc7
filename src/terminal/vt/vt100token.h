#pragma once
// The token record that the escape-sequence parser hands on: one control
// byte, one escape or CSI sequence, one title, or one run of text.
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>

namespace pf {

namespace VT100 {
// Token type codes. 1 to 31 are single C0 control bytes (the code is the
// byte), and 255 deletes one character (a DEL-like byte inside a CSI).
enum TokenType : int {
    VT100_END = 0,            // nothing left in the stream
    XTERMCC_WINICON = 86,     // ESC ] n ; text BEL (n other than 0, 1)
    XTERMCC_INSBLNK = 87,     // ICH
    XTERMCC_INSLN = 88,       // IL
    XTERMCC_DELCH = 89,       // DCH
    XTERMCC_DELLN = 90,       // DL
    XTERMCC_ICON = 91,        // ESC ] 1 ; text BEL
    XTERMCC_WIN_TITLE = 92,   // ESC ] 0 ; text BEL
    VT100_DELETE_ONE = 255,   // a 0xFF byte inside a CSI sequence
    VT100_WAIT = 1000,        // not enough bytes for a whole token yet
    VT100_NOTSUPPORT = 1001,  // a sequence this terminal does not support
    VT100_SKIP = 1002,        // a run of NUL bytes (or a discarded OSC tail)
    VT100_STRING = 1003,      // a run of text
    VT100_UNKNOWNCHAR = 1005, // a byte that cannot be text, or a bad CSI byte
    VT100CSI_DECSET = 1006,   // ESC [ ? Pm h
    VT100CSI_DECRST = 1007,   // ESC [ ? Pm l
    VT100CSI_CUB = 2001,
    VT100CSI_CUD = 2002,
    VT100CSI_CUF = 2003,
    VT100CSI_CUP = 2004,
    VT100CSI_CUU = 2005,
    VT100CSI_DA = 2006,
    VT100CSI_DECALN = 2007,
    VT100CSI_DECID = 2015,
    VT100CSI_DECKPAM = 2017,
    VT100CSI_DECKPNM = 2018,
    VT100CSI_DECLL = 2019,
    VT100CSI_DECRC = 2021,
    VT100CSI_DECREQTPARM = 2022,
    VT100CSI_DECREQTPARM_P = 2023,
    VT100CSI_DECSC = 2024,
    VT100CSI_DECSTBM = 2027,
    VT100CSI_DECTST = 2029,
    VT100CSI_DSR = 2030,
    VT100CSI_ED = 2031,
    VT100CSI_EL = 2032,
    VT100CSI_HTS = 2033,
    VT100CSI_HVP = 2034,
    VT100CSI_IND = 2035,
    VT100CSI_NEL = 2037,
    VT100CSI_RI = 2038,
    VT100CSI_RIS = 2039,
    VT100CSI_RM = 2040,
    VT100CSI_SCS0 = 2041,
    VT100CSI_SCS1 = 2042,
    VT100CSI_SCS2 = 2043,
    VT100CSI_SCS3 = 2044,
    VT100CSI_SGR = 2045,
    VT100CSI_SM = 2046,
    VT100CSI_TBC = 2047,
    VT100CSI_DECRQM = 2048,   // ESC [ ? Pd $ p, ESC [ Pa $ p: report a mode
    VT100_DECRQSS = 2049,     // ESC P $ q Pt ST: request a setting
    VT100CSI_DECSTR = 2050,   // ESC [ ! p: soft reset
    ANSICSI_CHA = 3000,
    ANSICSI_VPA = 3001,
    ANSICSI_VPR = 3002,
    ANSICSI_ECH = 3003,
    ANSICSI_PRINT = 3004,
    ANSICSI_SU = 3005,        // ESC [ n S: scroll the region up n lines
    ANSICSI_SD = 3006,        // ESC [ n T: scroll the region down n lines
    STRICT_ANSI_MODE = 4000,
};
constexpr int kMaxCSIParameters = 16;
} // namespace VT100

// Passed by value. The text view points into the parser's own buffer and
// stays valid only until the parser's next call.
struct VT100Token {
    // Only p[0] and p[1] start as -1; the rest are set for CSI tokens, up
    // to count (a token is made for every few bytes of output).
    VT100Token() { p[0] = p[1] = -1; }

    int type = VT100::VT100_END;
    std::size_t start = 0;  // where the token's bytes begin in the stream
    std::size_t length = 0; // stream bytes the token consumed
    // Text of a 1003 token, title of an 86/91/92 token (null when the title
    // could not be decoded).
    QStringView text;
    uint8_t code = 0; // designator (2041-2044) or undecodable byte (1005)
    // A control byte executed from inside a CSI sequence: it acts on the
    // screen directly and never goes into the print capture.
    bool embedded = false;
    // CSI parameters: -1 where missing; count is at most 16.
    int p[VT100::kMaxCSIParameters];
    int count = 0;
    bool question = false;
    int modifier = 0; // '>' (62) for ESC [ > ...
    // Bit i: parameter i followed a colon (a sub-parameter, as in 38:2:r:g:b).
    uint16_t colons = 0;

    QString textString() const { return text.toString(); }
};

} // namespace pf
