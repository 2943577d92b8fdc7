/*
 * Keeps the modes and text rendition that escape sequences set, and builds the byte strings that
 * answer keys, mouse events and queries. Each token passes through getNextToken(), which applies
 * its effect on this state before handing it on, so the caller already sees the new state. The
 * same members then steer the key builders and are read back by the mode and setting reports. The
 * builders are const and return bytes without sending them. The screen pointer may be null, and
 * each use tests it first.
 */
#include "vt100terminal.h"

#include "vt100screen.h"

#include <algorithm>

namespace pf {

using namespace VT100;

VT100Terminal::VT100Terminal() = default;

VT100Token VT100Terminal::getNextToken()
{
    VT100Token t = m_parser.getNextToken();
    // A scrolling region given without its bottom row reaches down to the last row. The parser
    // does not know the height, so it is filled in here.
    if (t.type == VT100CSI_DECSTBM && t.p[1] < 0)
        t.p[1] = m_screen ? m_screen->height() : 25;
    // An alternate-screen switch reaches the screen inside this call, before the caller gets the
    // token.
    _setMode(t);
    _setCharAttr(t);
    return t;
}

// Modifiers win over cursor key mode: Control with Shift and key 'A' gives ESC [ 6 A in either
// mode. Only a plain arrow changes its prefix to ESC O when the mode is on.
QByteArray VT100Terminal::arrow(char key, unsigned modifiers) const
{
    const bool control = modifiers & ControlKeyMask;
    const bool shift = modifiers & ShiftKeyMask;
    QByteArray out("\033[");
    if (control && shift)
        out += '6';
    else if (control)
        out += '5';
    else if (shift)
        out += '2';
    else if (m_cursorMode)
        out = "\033O";
    out += key;
    return out;
}

QByteArray VT100Terminal::keyFunction(int n) const
{
    int k;
    if (n < 1 || n > 20)
        return {};
    // The codes skip 16, 22, 27 and 30, hence the growing offset: 5 gives 15, 6 gives 17, 10 gives
    // 21, 11 gives 23, 15 gives 28 and 20 gives 34.
    if (n <= 5)
        k = n + 10;
    else if (n <= 10)
        k = n + 11;
    else if (n <= 14)
        k = n + 12;
    else if (n <= 16)
        k = n + 13;
    else
        k = n + 14;
    return "\033[" + QByteArray::number(k) + '~';
}

QByteArray VT100Terminal::keyPFn(int n) const
{
    // Any number other than 2, 3 or 4 gets the sequence of PF1.
    switch (n) {
    case 2: return QByteArrayLiteral("\033OQ");
    case 3: return QByteArrayLiteral("\033OR");
    case 4: return QByteArrayLiteral("\033OS");
    default: return QByteArrayLiteral("\033OP");
    }
}

QByteArray VT100Terminal::keypadData(char16_t key, const QString &keystr) const
{
    // In keypad mode the digits map to 'p' to 'y', so '5' sends ESC O u. A key without a case of
    // its own falls through to its ordinary text below.
    if (m_keypadMode) {
        if (key >= u'0' && key <= u'9')
            return QByteArray("\033O") + char('p' + (key - u'0'));
        switch (key) {
        case u'-': return QByteArrayLiteral("\033Om");
        case u'+': return QByteArrayLiteral("\033Ol");
        case u'.': return QByteArrayLiteral("\033On");
        case KEYPAD_ENTER: return QByteArrayLiteral("\033OM");
        default: break;
        }
    }
    return keystr.toUtf8();
}

static QByteArray x10Report(int buttonByte, int x, int y)
{
    QByteArray out("\033[M");
    // x and y count from 0; 33 is the protocol's offset of 32 plus 1 for counting from 1. The
    // largest position that fits in a byte is 222, sent as 255.
    for (int v : {buttonByte, x + 33, y + 33}) {
        const char c = char(unsigned(v) & 0xff);
        if (c == 0)
            break; // the report ends at a zero byte
        out += c;
    }
    return out;
}

// Packs the button into the low bits and adds the modifiers as separate bits: button 2 with
// Control and Shift is 2 + 16 + 4 = 22. Callers add the 32 that every report carries.
static int buttonCode(int button, unsigned modifiers)
{
    // C++ keeps the sign of the dividend, so -1 % 3 is -1; adding 3 brings it back into 0 to 2.
    int b = button % 3;
    if (b < 0)
        b += 3;
    if (button >= 4)
        b += 64;
    if (modifiers & ControlKeyMask)
        b += 16;
    if (modifiers & ShiftKeyMask)
        b += 4;
    if (modifiers & OptionKeyMask)
        b += 8;
    return b;
}

QByteArray VT100Terminal::mousePress(int button, unsigned modifiers, int x, int y) const
{
    return x10Report(buttonCode(button, modifiers) + 32, x, y);
}

QByteArray VT100Terminal::mouseWheel(bool up, unsigned modifiers, int x, int y) const
{
    // buttonCode() of button 3 is 0: add the wheel's 64 and the direction.
    return x10Report(buttonCode(3, modifiers) + (up ? 64 : 65) + 32, x, y);
}

QByteArray VT100Terminal::mouseReleaseAtX(int x, int y) const
{
    // 35 is 32 plus code 3, which stands for a release in this encoding and does not tell which
    // button it was.
    return x10Report(35, x, y);
}

QByteArray VT100Terminal::mouseMotion(int button, unsigned modifiers, int x, int y) const
{
    // 32 for motion in place of a press's 32: left-button motion is 64 ("@").
    // With both (96, "`") a drag would read as the wheel turning up.
    return x10Report(buttonCode(button, modifiers) + 32 + 32, x, y);
}

QByteArray VT100Terminal::reportActivePositionWithX(int x, int y) const
{
    // The row goes first, then the column. Nothing is added to them, so the caller passes
    // positions counted from 1.
    return "\033[" + QByteArray::number(y) + ';' + QByteArray::number(x) + 'R';
}

void VT100Terminal::setPrivateMode(int mode, bool on)
{
    switch (mode) {
    case 1: m_cursorMode = on; break;
    case 2: m_ansiMode = on; break;
    case 3: m_columnMode = on; break;
    case 4: m_scrollMode = on; break;
    case 5:
        m_screenMode = on;
        // The mode alters no cell, so the whole grid is marked as changed to have the view draw it
        // again.
        if (m_screen)
            m_screen->setDirty();
        break;
    case 6: m_originMode = on; break;
    case 7: m_wraparoundMode = on; break;
    case 8: m_autorepeatMode = on; break;
    case 9: m_interlaceMode = on; break;
    case 20: m_lineMode = on; break;
    case 40: m_allowColumnMode = on; break;
    case 25: m_cursorVisible = on; break;
    case 47: case 1047: case 1049:
        // The alternate screen: 1049 also saves the cursor and starts
        // blank. A repeated set or reset changes nothing.
        if (m_screen && on != m_alternateScreen) {
            // The cursor and cells must be saved before the erase, which would otherwise blank the
            // very content to be kept. Leaving runs the other way round, with the cursor put back
            // last.
            if (on) {
                if (mode == 1049)
                    m_screen->saveCursorPosition();
                m_screen->saveBuffer();
                if (mode != 47)
                    m_screen->eraseScreenKeepingCursor();
            } else {
                if (mode != 47)
                    m_screen->eraseScreenKeepingCursor();
                m_screen->restoreBuffer();
                if (mode == 1049)
                    m_screen->restoreCursorPosition();
            }
        }
        // One flag serves all three mode numbers, so a screen entered with 1049 can be left with
        // 47; that brings back the cells but not the cursor.
        m_alternateScreen = on;
        break;
    case 2004: m_bracketedPasteMode = on; break;
    case 1000: case 1002: case 1003:
        // The three tracking modes exclude each other: 1002 stores 2 and replaces whatever was
        // there, and resetting any of them stores -1, tracking off.
        m_mouseMode = on ? mode - 1000 : -1;
        break;
    default:
        break;
    }
}

void VT100Terminal::_setMode(const VT100Token &token)
{
    switch (token.type) {
    case VT100CSI_DECSET:
    case VT100CSI_DECRST: {
        // Every parameter is applied, in order (ESC [ ? 1 ; 25 ; 1049 h).
        const bool on = token.type == VT100CSI_DECSET;
        // The clamp keeps the index inside the token's parameter array, and still looks at the
        // first entry when the count is 0.
        const int count = std::clamp(token.count, 1, kMaxCSIParameters);
        for (int i = 0; i < count; ++i)
            setPrivateMode(token.p[i], on);
        break;
    }
    case VT100CSI_SM:
    case VT100CSI_RM: {
        const int count = std::clamp(token.count, 1, kMaxCSIParameters);
        for (int i = 0; i < count; ++i)
            if (token.p[i] == 4)
                m_insertMode = token.type == VT100CSI_SM;
        break;
    }
    case VT100CSI_RIS: reset(); break;
    case VT100CSI_DECSTR: softReset(); break;
    case VT100CSI_DECKPAM: m_keypadMode = true; break;
    case VT100CSI_DECKPNM: m_keypadMode = false; break;
    case 0x0f: m_charset = 0; break; // SI
    case 0x0e: m_charset = 1; break; // SO
    case 0x11: m_xon = true; break;
    case 0x13: m_xon = false; break;
    case VT100CSI_DECSC:
        // There is a single slot, so a second save replaces the first.
        m_saveBold = m_bold;
        m_saveUnder = m_under;
        m_saveBlink = m_blink;
        m_saveReversed = m_reversed;
        m_saveHighlight = m_highlight;
        m_saveCharset = m_charset;
        break;
    case VT100CSI_DECRC:
        m_bold = m_saveBold;
        m_under = m_saveUnder;
        m_blink = m_saveBlink;
        m_reversed = m_saveReversed;
        m_highlight = m_saveHighlight;
        m_charset = m_saveCharset;
        break;
    default:
        break;
    }
}

// A full reset: what a soft reset sets, and every other mode too.
void VT100Terminal::reset()
{
    // Must stay in step with modeState(), which reports these same members to programs.
    softReset();
    m_lineMode = m_ansiMode = m_columnMode = m_scrollMode = false;
    m_screenMode = m_autorepeatMode = m_interlaceMode = false;
    m_xon = true;
    m_mouseMode = -1;
    m_bracketedPasteMode = false;
    // Only the flag changes: no cells are restored here, and a later reset of mode 1049 finds the
    // flag already off and does nothing.
    m_alternateScreen = false;
    m_strictAnsiMode = false;
}

void VT100Terminal::softReset()
{
    m_cursorVisible = true;
    m_insertMode = false;
    m_originMode = false;
    m_wraparoundMode = true;
    m_cursorMode = false;
    m_keypadMode = false;
    m_charset = 0;
    resetCharAttr();
    // A restore that follows without a save of its own thus yields plain text and character set 0.
    m_saveBold = m_saveUnder = m_saveBlink = m_saveReversed = m_saveHighlight = m_saveCharset = 0;
}

QByteArray VT100Terminal::reportTerminalParameters(int p) const
{
    // No parity, 8 bits, 38400 baud both ways, clock multiplier 1.
    if (p != 0 && p != 1)
        return {};
    // The first number repeats the request plus 2: request 0 is answered with 2, request 1 with 3.
    return "\033[" + QByteArray::number(p + 2) + ";1;1;128;128;1;0x";
}

// Returns the state codes of a DECRQM reply: 0 for a mode not known, 1 set, 2 reset, 4 permanently
// reset. A mode number means different things with and without dec, hence the two switches.
int VT100Terminal::modeState(int mode, bool dec) const
{
    auto state = [](bool on) { return on ? 1 : 2; };
    if (!dec) {
        switch (mode) {
        case 4: return state(m_insertMode);
        case 20: return state(m_lineMode);
        case 2: case 12: return 4; // keyboard action, send/receive
        default: return 0;
        }
    }
    switch (mode) {
    case 1: return state(m_cursorMode);
    case 2: return 1; // ANSI, never VT52
    case 3: return state(m_columnMode);
    case 4: return state(m_scrollMode);
    case 5: return state(m_screenMode);
    case 6: return state(m_originMode);
    case 7: return state(m_wraparoundMode);
    case 8: return state(m_autorepeatMode);
    case 9: return state(m_interlaceMode);
    case 25: return state(m_cursorVisible);
    case 40: return state(m_allowColumnMode);
    case 47: case 1047: case 1049: return state(m_alternateScreen);
    case 66: return state(m_keypadMode);
    // Only the tracking mode in force reads as set: after 1002 the member is 2, so 1000 and 1003
    // read as reset.
    case 1000: case 1002: case 1003: return state(m_mouseMode == mode - 1000);
    case 2004: return state(m_bracketedPasteMode);
    default: return 0;
    }
}

QByteArray VT100Terminal::reportMode(int mode, bool dec) const
{
    // A missing parameter is negative and becomes 0, which is reported as not known. A query for
    // private mode 25 with the cursor visible gives ESC [ ? 25 ; 1 $ y.
    mode = std::max(mode, 0);
    return QByteArray("\033[") + (dec ? "?" : "") + QByteArray::number(mode) + ';'
        + QByteArray::number(modeState(mode, dec)) + "$y";
}

QByteArray VT100Terminal::reportSetting(QStringView request) const
{
    // Only the scrolling region and the rendition are reported; any other
    // request is answered as not valid, so that no program waits for it.
    if (m_screen && request == u"r")
        return "\033P1$r" + QByteArray::number(m_screen->scrollTop() + 1) + ';'
            + QByteArray::number(m_screen->scrollBottom() + 1) + "r\033\\";
    // The 1 before $r marks a valid answer, the 0 below an invalid one.
    if (request == u"m")
        return "\033P1$r" + renditionParameters() + "m\033\\";
    return QByteArrayLiteral("\033P0$r\033\\");
}

void VT100Terminal::resetCharAttr()
{
    m_bold = m_under = m_blink = m_reversed = m_highlight = 0;
    m_fgColorCode = DEFAULT_FG_COLOR;
    m_bgColorCode = DEFAULT_BG_COLOR;
    // 0 means no extended colour, which lets the colour codes above count.
    m_fgExt = m_bgExt = 0;
}

// Reads the colour that follows a 38 or 48 at index i and returns how many parameters after i
// belong to it. The caller skips that many, so that colour values are not taken for attributes of
// their own.
int VT100Terminal::setExtendedColor(const VT100Token &token, int i, bool foreground)
{
    // 38;5;n and 38;2;r;g;b, or with colons 38:5:n, 38:2:r:g:b and
    // 38:2:space:r:g:b.
    const int count = std::min(token.count, kMaxCSIParameters);
    // Bit k of colons tells that parameter k is joined to the one before it by a colon.
    auto colonAt = [&](int k) { return k < count && ((token.colons >> k) & 1); };
    // An empty parameter counts as 0, while one past the end gives -1, which makes a colour cut
    // short be ignored.
    auto at = [&](int k) { return k < count ? std::max(token.p[k], 0) : -1; };
    int used;
    int index = -1;
    int rgb[3] = {-1, -1, -1};
    if (colonAt(i + 1)) {
        int subs = 0;
        while (colonAt(i + 1 + subs))
            ++subs;
        used = subs;
        const int kind = at(i + 1);
        if (kind == 5) {
            index = at(i + 2);
        } else if (kind == 2) {
            // With five sub-parameters the second is the colour space and is skipped: in
            // 38:2:0:10:20:30 red is at i + 3, in 38:2:10:20:30 at i + 2.
            const int first = subs >= 5 ? i + 3 : i + 2;
            for (int c = 0; c < 3; ++c)
                rgb[c] = at(first + c);
        }
    } else {
        const int kind = at(i + 1);
        if (kind == 5) {
            index = at(i + 2);
            used = 2;
        } else if (kind == 2) {
            for (int c = 0; c < 3; ++c)
                rgb[c] = at(i + 2 + c);
            used = 4;
        } else {
            // An unknown kind is swallowed too, so the 7 in 38;7 does not turn on reverse video.
            used = kind < 0 ? 0 : 1;
        }
    }
    uint16_t ext = 0;
    int code = -1;
    if (index >= 0) {
        // Entries 0 to 15 go through the ordinary colour codes, and ext stays 0 to cancel an
        // earlier extended colour. Entries 16 to 255 are stored as they are.
        index = std::min(index, 255);
        if (index < 16)
            code = index;
        else
            ext = uint16_t(index);
    } else if (rgb[0] >= 0 && rgb[1] >= 0 && rgb[2] >= 0) {
        const uint32_t value = (uint32_t(std::min(rgb[0], 255)) << 16) | (uint32_t(std::min(rgb[1], 255)) << 8)
                             | uint32_t(std::min(rgb[2], 255));
        // The screen hands out an id for the direct colour, since a cell has just 16 bits for it.
        // With no screen to keep it, the nearest palette entry is used.
        ext = m_screen ? m_screen->internColor(value) : uint16_t(VT100Screen::nearestPaletteIndex(value));
    } else {
        return used; // no colour given: nothing changes
    }
    if (foreground) {
        m_fgExt = ext;
        if (code >= 0) {
            // The bright half as 90-97 gives it.
            m_fgColorCode = code & 7;
            // Entry 12 becomes code 4 with the highlight on, the same state that 94 sets.
            m_highlight = code >= 8;
        }
    } else {
        m_bgExt = ext;
        if (code >= 0)
            m_bgColorCode = code;
    }
    return used;
}

QByteArray VT100Terminal::renditionParameters() const
{
    // Starting with 0 makes the string complete by itself: sent back as SGR, it first clears
    // everything. Bold with foreground code 1 gives 0;1;31 when the background is the default.
    QByteArray out("0");
    if (m_bold)
        out += ";1";
    if (m_under)
        out += ";4";
    if (m_blink)
        out += ";5";
    if (m_reversed)
        out += ";7";
    auto color = [&](bool fg) {
        const uint16_t ext = fg ? m_fgExt : m_bgExt;
        const int code = fg ? m_fgColorCode : m_bgColorCode;
        const QByteArray lead = fg ? "38" : "48";
        // Ids from 256 up mean something only to the screen that issued them, so they are turned
        // back into red, green and blue.
        if (ext >= VT100Screen::kDirectColorBase && m_screen) {
            const uint32_t c = m_screen->extendedColor(ext);
            out += ';' + lead + ";2;" + QByteArray::number((c >> 16) & 0xff) + ';' + QByteArray::number((c >> 8) & 0xff) + ';'
                 + QByteArray::number(c & 0xff);
        } else if (ext) {
            // A palette entry, 16 to 255, is its own id and needs no lookup.
            out += ';' + lead + ";5;" + QByteArray::number(ext);
        } else if (code < 16) {
            // Codes from 16 up write nothing here, as the leading 0 already asks for the default
            // colours.
            const int base = fg ? (m_highlight ? 90 : 30) : 40;
            out += ';' + QByteArray::number(base + (code & 7));
        }
    };
    color(true);
    color(false);
    return out;
}

void VT100Terminal::_setCharAttr(const VT100Token &token)
{
    if (token.type != VT100CSI_SGR)
        return;
    // ESC [ m without parameters means the same as ESC [ 0 m.
    if (token.count == 0) {
        resetCharAttr();
        return;
    }
    // Parameters act from left to right, so 1;0;4 ends with underline alone.
    for (int i = 0; i < token.count && i < kMaxCSIParameters; ++i) {
        const int n = token.p[i];
        switch (n) {
        case 0: resetCharAttr(); break;
        case 1: m_bold = 1; break;
        case 22: m_bold = 0; break;
        case 4: m_under = 1; break;
        case 24: m_under = 0; break;
        case 5: m_blink = 1; break;
        case 25: m_blink = 0; break;
        case 7: m_reversed = 1; break;
        case 27: m_reversed = 0; break;
        case 39: m_fgColorCode = DEFAULT_FG_COLOR; m_fgExt = 0; break;
        case 49: m_bgColorCode = DEFAULT_BG_COLOR; m_bgExt = 0; break;
        case 38: i += setExtendedColor(token, i, true); break;
        case 48: i += setExtendedColor(token, i, false); break;
        default:
            if (n >= 30 && n <= 37) {
                m_fgColorCode = n - 30;
                // An extended colour takes precedence over the code, so it has to be cleared for
                // the new code to show.
                m_fgExt = 0;
                m_highlight = 0;
            } else if (n >= 40 && n <= 47) {
                m_bgColorCode = n - 40;
                m_bgExt = 0;
                m_highlight = 0;
            } else if (n >= 90 && n <= 97) {
                m_fgColorCode = n - 90;
                m_fgExt = 0;
                m_highlight = 1;
            } else if (n >= 100 && n <= 107) {
                m_bgColorCode = n - 100;
                m_bgExt = 0;
                m_highlight = 1;
            }
            break;
        }
    }
}

} // namespace pf
