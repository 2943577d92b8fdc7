// The token executor and text writing of VT100Screen.
#include "terminal/terminallog.h"
#include "vt100screen.h"
#include "vt100terminal.h"
#include "charwidth.h"

#include <algorithm>
#include <cstring>

namespace pf {

using namespace VT100;

namespace {

// DEC special graphics for the units 0x5F to 0x7E; identity elsewhere.
constexpr char16_t kGraphics[] = {
    0x00A0, // 5F
    0x2022, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, // 60-67
    0x2415, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x2500, // 68-6F
    0x2500, 0x2500, 0x2500, 0x2500, 0x251C, 0x2524, 0x2534, 0x252C, // 70-77
    0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x2022,         // 78-7E
};

void logBug(int type)
{
    qCDebug(lcTerminal, "%s(%d): bug?? token.type = %d", "VT100Screen", 727, type);
}

} // namespace

// Maps code points from 0x5F to 0x7E in place through kGraphics, indexed by the distance from
// 0x5F: 'q' is 0x71, so entry 18, a horizontal line (0x2500). Others pass unchanged.
void VT100Screen::translate(char32_t *units, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t u = units[i];
        if (u >= 0x5f && u <= 0x7e)
            units[i] = kGraphics[u - 0x5f];
    }
}

void VT100Screen::printStringToAnsi(QStringView text)
{
    if (text.isEmpty())
        return;
    // A program that never ends its capture cannot grow it without bound.
    const qsizetype room = kMaxPrintCapture - m_printToAnsiString.size();
    if (room <= 0)
        return;
    m_printToAnsiString.append(text.left(room));
}

// Handles a mark that opens a text, when its base letter was written by an earlier call and is
// already on the grid: an e on screen followed by U+0301 becomes U+00E9 in the same cell. Only the
// cursor's row is searched, so a mark at column 0 is dropped, and the cursor does not move.
void VT100Screen::combineWithPreviousCell(char32_t mark)
{
    // A full line leaves the cursor at m_width, one past the last column, so it is brought back
    // before stepping left.
    int x = std::min(m_cursorX, m_width) - 1;
    if (x < 0)
        return;
    VT100Cell *r = row(m_cursorY);
    if (r[x].ch == kDoubleWidthMarker && x > 0)
        --x;
    if (r[x].ch == 0 || r[x].ch == kDoubleWidthMarker)
        return;
    if (const char32_t composed = composeCharacters(r[x].ch, mark)) {
        r[x].ch = composed;
        m_dirty[std::size_t(m_cursorY) * std::size_t(m_width) + std::size_t(x)] = 1;
    }
}

// Turns the text into cell units first and then copies them to the grid in runs. The first pass
// settles widths, marks and wide-cell markers, so the second only has to count cells.
// Character-set mapping sits between them and acts on the whole text with the set that is active
// now.
void VT100Screen::setString(QStringView text)
{
    if (text.isEmpty()) {
        qCDebug(lcTerminal) << "-[VT100Screen setString:]: invalid string";
        return;
    }
    const bool doubleWidth = m_session && m_session->doubleWidth();
    // Two units for each UTF-16 unit is the most the first pass can write: a wide character from
    // one unit takes itself and a marker, and a surrogate pair gives at most two units for its
    // two.
    if (m_units.size() < std::size_t(text.size()) * 2)
        m_units.resize(std::size_t(text.size()) * 2); // grows only: no refill per call
    char32_t *units = m_units.data();
    const int set = m_terminal ? m_terminal->charset() : 0;
    const int designation = set >= 0 && set < 4 ? m_charset[set] : 0;

    // Code points, each with the cells it takes: a wide character is
    // followed by the marker of its right half; a combining mark joins the
    // character before it (as one composed character where Unicode has
    // one; otherwise the mark is not shown) and takes no cell.
    std::size_t len = 0;
    const char16_t *in = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype k = 0; k < size; ++k) {
        char32_t c = in[k];
        if (c < 0x80) {
            units[len++] = c;
            continue;
        }
        if (QChar::isHighSurrogate(c) && k + 1 < size && QChar::isLowSurrogate(in[k + 1]))
            c = QChar::surrogateToUcs4(char16_t(c), in[++k]);
        else if (QChar::isSurrogate(c) || c == kDoubleWidthMarker)
            c = 0xfffd; // text never forges a wide-cell marker
        const int w = terminalCharWidth(c);
        if (w == 0) {
            if (len == 0) {
                combineWithPreviousCell(c);
            } else {
                // The unit before may be the marker of a wide character, and then the base is the
                // one before that: U+304B, marker, U+3099 becomes U+304C, marker.
                char32_t &base = units[len - 1] == kDoubleWidthMarker && len > 1 ? units[len - 2] : units[len - 1];
                if (const char32_t composed = composeCharacters(base, c))
                    base = composed;
            }
            continue;
        }
        units[len++] = c;
        if (w == 2 && doubleWidth)
            units[len++] = kDoubleWidthMarker;
    }
    if (len == 0)
        return;
    if (designation == 1)
        translate(units, len);
    else if (designation == 2)
        std::replace(units, units + len, char32_t(u'#'), char32_t(0x00a3)); // the United Kingdom set

    const bool wrap = !m_terminal || m_terminal->wraparoundMode();
    const bool insert = m_terminal && m_terminal->insertMode();
    const uint8_t fg = m_terminal ? m_terminal->foregroundColorCode() : uint8_t(DEFAULT_FG_COLOR);
    const uint8_t bg = m_terminal ? m_terminal->backgroundColorCode() : uint8_t(DEFAULT_BG_COLOR);
    const uint16_t fgx = m_terminal ? m_terminal->foregroundExtended() : 0;
    const uint16_t bgx = m_terminal ? m_terminal->backgroundExtended() : 0;

    std::size_t i = 0;
    while (i < len) {
        // The wrap is put off until another character arrives: filling column 79 of 80 leaves the
        // cursor at 80, and only the next character moves it to a new line. Five narrow characters
        // written from column 78 thus go as a run of 2, a new line and a run of 3.
        if (m_cursorX >= m_width) {
            if (wrap) {
                m_cursorX = 0;
                setNewLine();
            } else {
                m_cursorX = m_width - 1;
                if (len - i > 1)
                    i = len - 1; // only the last character lands, in the last column
                if (units[i] == kDoubleWidthMarker) {
                    --i;
                    m_cursorX = m_width - 2;
                }
            }
        }
        int n = int(std::min<std::size_t>(std::size_t(m_width - m_cursorX), len - i));
        // A wide character never splits across lines: when only its left
        // half fits, the line ends before it.
        if (i + std::size_t(n) < len && units[i + std::size_t(n)] == kDoubleWidthMarker) {
            // A wide character at column 79 of 80 gives n = 1, then 0 here. With wrap on, moving
            // the cursor to m_width makes the next pass start a new line; with wrap off, both
            // halves overwrite the last two columns.
            --n;
            if (n == 0) {
                if (wrap) {
                    m_cursorX = m_width;
                    continue;
                }
                m_cursorX = m_width - 2;
                n = 2;
            }
        }
        VT100Cell *r = row(m_cursorY);
        const std::size_t base = std::size_t(m_cursorY) * std::size_t(m_width);
        // Insert mode shifts the rest of the line right by n and lets the overflow fall off the
        // end: at column 10 of 80 with n = 3, 67 cells move to column 13. A run that reaches the
        // end of the line leaves nothing to shift.
        if (insert && m_cursorX + n < m_width) {
            std::memmove(r + m_cursorX + n, r + m_cursorX, sizeof(VT100Cell) * std::size_t(m_width - m_cursorX - n));
            markDirty(base + std::size_t(m_cursorX), std::size_t(m_width - m_cursorX));
        }
        VT100Cell *dst = r + m_cursorX;
        const char32_t *src = units + i;
        for (int k = 0; k < n; ++k)
            dst[k] = VT100Cell{src[k], fg, bg, fgx, bgx};
        if (!m_allDirty)
            std::memset(m_dirty.data() + base + std::size_t(m_cursorX), 1, std::size_t(n));
        m_cursorX += n;
        i += std::size_t(n);
    }
}

// Writes at a clamped position by moving the real cursor and putting it back, so the text follows
// the same wrap, insert and colour rules as in setString. Long text can therefore still run on to
// a new line.
void VT100Screen::setStringToX(int x, int y, QStringView text)
{
    const int saveX = m_cursorX, saveY = m_cursorY;
    m_cursorX = std::clamp(x, 0, m_width - 1);
    m_cursorY = std::clamp(y, 0, m_height - 1);
    setString(text);
    m_cursorX = saveX;
    m_cursorY = std::min(saveY, m_height - 1);
}

// Scrolls only from the bottom margin itself. Below the margin the cursor moves down to the last
// row and stays there, so the scroll region is left alone.
void VT100Screen::index()
{
    if (m_cursorY == m_scrollBottom)
        scrollUp();
    else
        m_cursorY = std::min(m_cursorY + 1, m_height - 1);
}

void VT100Screen::reverseIndex()
{
    if (m_cursorY == m_scrollTop)
        scrollDown();
    else
        m_cursorY = std::max(m_cursorY - 1, 0);
}

void VT100Screen::putToken(const VT100Token &token)
{
    const int p0 = token.p[0];
    switch (token.type) {
    case 0x07: activateBell(); break;
    case 0x08: backSpace(); break;
    case 0x09: setTab(); break;
    // While a print capture is on, line feeds go to the capture, but one that came inside a CSI
    // sequence still moves the cursor.
    case 0x0a: case 0x0b: case 0x0c:
        if (m_printToAnsi && !token.embedded)
            printStringToAnsi(u"\n");
        else
            setNewLine();
        break;
    case 0x0d: m_cursorX = 0; break;
    case 0x05: case 0x0e: case 0x0f: case 0x11: case 0x13: case 0x18: case 0x1a:
        break;
    // Going by the numbers the parser reads, command 0 sets both the window title and the session
    // name, 1 only the name and 2 only the window title.
    case XTERMCC_WINICON:
        if (m_session)
            m_session->setWindowTitle(token.textString());
        break;
    case XTERMCC_ICON:
        if (m_session)
            m_session->setName(token.textString());
        break;
    case XTERMCC_WIN_TITLE:
        if (m_session) {
            m_session->setWindowTitle(token.textString());
            m_session->setName(token.textString());
        }
        break;
    case XTERMCC_INSBLNK: insertBlank(p0); break;
    case XTERMCC_INSLN: insertLines(p0); break;
    case XTERMCC_DELCH: deleteCharacters(p0); break;
    case XTERMCC_DELLN: deleteLines(p0); break;
    case VT100_DELETE_ONE: deleteCharacters(1); break;
    case VT100_NOTSUPPORT:
    case VT100_UNKNOWNCHAR:
        break;
    case VT100_STRING:
        if (m_printToAnsi)
            printStringToAnsi(token.text);
        else
            setString(token.text);
        break;
    // Of the private modes only number 3 needs work here, wherever it stands among the parameters.
    // The width comes from columnMode() and not from the token, so the terminal must have taken in
    // the mode before this runs.
    case VT100CSI_DECSET:
    case VT100CSI_DECRST:
        if (m_terminal && m_terminal->allowColumnMode()
            && std::find(token.p, token.p + std::clamp(token.count, 1, kMaxCSIParameters), 3)
                   != token.p + std::clamp(token.count, 1, kMaxCSIParameters)) {
            // As on the VT100: the switch clears the screen, resets the
            // margins and homes the cursor, at the new width.
            if (m_session)
                m_session->resizeWindow(m_terminal->columnMode() ? 132 : 80, m_height);
            m_scrollTop = 0;
            m_scrollBottom = m_height - 1;
            clearScreen();
            if (m_display)
                m_display->scrollEnd();
        }
        break;
    case VT100CSI_DECRQM:
        if (m_terminal)
            writeReply(m_terminal->reportMode(p0, token.question));
        break;
    case VT100_DECRQSS:
        if (m_terminal)
            writeReply(m_terminal->reportSetting(token.text));
        break;
    case VT100CSI_DECREQTPARM:
    case VT100CSI_DECREQTPARM_P:
        if (m_terminal)
            writeReply(m_terminal->reportTerminalParameters(token.type == VT100CSI_DECREQTPARM_P ? p0 : std::max(p0, 0)));
        break;
    case VT100CSI_RIS:
        reset();
        break;
    case VT100CSI_DECSTR:
        softReset();
        break;
    case ANSICSI_SU:
        // More steps than the region has rows change nothing further, so the count is capped: rows
        // 0 to 23 give at most 24 scrolls, whatever the program asks for.
        for (int k = std::min(p0, m_scrollBottom - m_scrollTop + 1); k > 0; --k)
            scrollUp();
        break;
    case ANSICSI_SD:
        for (int k = std::min(p0, m_scrollBottom - m_scrollTop + 1); k > 0; --k)
            scrollDown();
        break;
    case VT100CSI_CUB: cursorLeft(p0); break;
    case VT100CSI_CUD: cursorDown(p0); break;
    case VT100CSI_CUF: cursorRight(p0); break;
    case VT100CSI_CUP:
    case VT100CSI_HVP: cursorToX(token.p[1], p0); break;
    case VT100CSI_CUU: cursorUp(p0); break;
    case VT100CSI_DA: deviceAttribute(token); break;
    case VT100CSI_DECALN: {
        VT100Cell e = blankCell();
        e.ch = u'E';
        std::fill(m_screen.begin(), m_screen.end(), e);
        markDirty(0, m_dirty.size());
        break;
    }
    case VT100CSI_DECID: case VT100CSI_DECKPAM: case VT100CSI_DECKPNM: case VT100CSI_DECLL:
    case VT100CSI_DECTST: case VT100CSI_RM: case VT100CSI_SM:
        break;
    case VT100CSI_DECRC: restoreCursorPosition(); break;
    case VT100CSI_DECSC: saveCursorPosition(); break;
    case VT100CSI_DECSTBM: setTopBottom(token); break;
    case VT100CSI_DSR: deviceReport(token); break;
    case VT100CSI_ED: eraseInDisplay(token); break;
    case VT100CSI_EL: eraseInLine(token); break;
    case VT100CSI_HTS:
        if (m_cursorX < kTabStops)
            m_tabStop[m_cursorX] = true;
        break;
    case VT100CSI_IND: index(); break;
    case VT100CSI_NEL:
        m_cursorX = 0;
        index();
        break;
    case VT100CSI_RI: reverseIndex(); break;
    // The subtraction needs the four SCS types to be consecutive, as the parser's addition does.
    // setString reads the stored 1 as the graphics set, 2 as the United Kingdom set and 0 as plain
    // text.
    case VT100CSI_SCS0: case VT100CSI_SCS1: case VT100CSI_SCS2: case VT100CSI_SCS3:
        m_charset[token.type - VT100CSI_SCS0] = token.code == '0' ? 1 : token.code == 'A' ? 2 : 0;
        break;
    case VT100CSI_SGR: selectGraphicRendition(token); break;
    case VT100CSI_TBC:
        if (p0 == 0) {
            if (m_cursorX < kTabStops)
                m_tabStop[m_cursorX] = false;
        } else if (p0 == 3) {
            clearTabStop();
        }
        break;
    case ANSICSI_CHA: cursorToX(p0); break;
    case ANSICSI_VPA: cursorToX(m_cursorX + 1, p0); break;
    case ANSICSI_VPR:
        // Relative to the cursor's own row, whatever the origin mode.
        m_cursorX = std::min(m_cursorX, m_width - 1);
        m_cursorY = int(std::clamp<long long>((long long)m_cursorY + std::max(p0, 0), 0, m_height - 1));
        break;
    // Blanks cells in place, without moving the cursor or the rest of the line. A cursor at
    // m_width gives k = 0, and a large count stops at the line's end.
    case ANSICSI_ECH: {
        const int x = std::min(m_cursorX, m_width);
        const int k = std::clamp(p0, 0, m_width - x);
        const std::size_t from = std::size_t(m_cursorY) * std::size_t(m_width) + std::size_t(x);
        blankCells(from, std::size_t(k));
        markDirty(from, std::size_t(k));
        break;
    }
    // 5 starts a capture; 4 ends it and hands the text to the display. In between, strings and
    // line feeds are held back from the screen, while other tokens, such as a carriage return,
    // still act on it.
    case ANSICSI_PRINT:
        if (p0 == 5) {
            m_printToAnsi = true;
            m_printToAnsiString.clear();
        } else if (p0 == 4) {
            if (!m_printToAnsiString.isEmpty() && m_display)
                m_display->printContent(m_printToAnsiString);
            m_printToAnsi = false;
            m_printToAnsiString.clear();
        }
        break;
    case STRICT_ANSI_MODE:
        if (m_terminal)
            m_terminal->setStrictAnsiMode(!m_terminal->strictAnsiMode());
        break;
    default:
        logBug(token.type);
        break;
    }
}

} // namespace pf
