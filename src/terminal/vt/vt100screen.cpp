/*
 * Holds the grid of character cells a terminal session shows, with its cursor, scrolling region,
 * tab stops and scrollback, and changes them as the session's control functions ask. Screen rows
 * are reached through m_rowMap, so a scroll rotates row numbers and blanks the freed row instead
 * of moving cells; code that treats m_screen as one block has to call linearize() first. Lines
 * leaving the top are copied by pushLine() into a ring whose slots are m_width cells wide, and
 * cellsOfLine() joins ring and screen into one numbering. Changes are noted in m_dirty or, for the
 * whole screen, in m_allDirty alone. A cursor column equal to m_width means a wrap is pending.
 */
#include "vt100screen.h"

#include "terminal/ptytask.h"
#include "terminal/terminallog.h"
#include "vt100terminal.h"

#include <algorithm>
#include <cstring>

namespace pf {

using namespace VT100;

VT100Screen::VT100Screen() : VT100Screen(80, 25, 1000) {}

VT100Screen::VT100Screen(int width, int height, unsigned scrollbackLines)
{
    // Stops lie at zero-based columns 8, 16, 24 and so on. A later change of size leaves them
    // alone; only reset() brings this pattern back.
    for (int c = 8; c < kTabStops; c += 8)
        m_tabStop[c] = true;
    // Has to be set before the call below, which caps this count to what the width allows.
    m_scrollbackLines = scrollbackLines;
    initScreenWithWidth(width, height);
}

QString VT100Screen::description() const
{
    return QStringLiteral("WIDTH %1, HEIGHT %2, CURSOR (%3,%4)\n").arg(m_width).arg(m_height).arg(m_cursorX).arg(m_cursorY);
}

namespace {

// Fills n cells with c. A cell is stored field by field, six stores each; a
// row is filled at every scroll, so the first cell is copied over in
// doubling blocks instead, each one a single wide copy.
void fillCells(VT100Cell *p, std::size_t n, const VT100Cell &c)
{
    // Needed because the first store below writes p[0] without looking at n.
    if (n == 0)
        return;
    p[0] = c;
    for (std::size_t done = 1; done < n;) {
        // The block never exceeds the part already filled, so source and target cannot overlap.
        // For n = 10 the copies are 1, 2, 4 and 2 cells long.
        const std::size_t k = std::min(done, n - done);
        // A raw byte copy is right only while VT100Cell stays trivially copyable; a member that
        // owns memory would break this.
        std::memcpy(static_cast<void *>(p + done), p, k * sizeof(VT100Cell));
        done += k;
    }
}

// A blank cell in the terminal's current colours (inlined where a scroll
// makes one for every line of output).
inline VT100Cell screenBlankCell(const VT100Terminal *terminal)
{
    VT100Cell c;
    // Without a terminal, as during construction, the cell keeps its default colours.
    if (terminal) {
        c.fg = terminal->foregroundColorCode();
        c.bg = terminal->backgroundColorCode();
        c.fgx = terminal->foregroundExtended();
        c.bgx = terminal->backgroundExtended();
    }
    return c;
}

} // namespace

VT100Cell VT100Screen::blankCell() const
{
    return screenBlankCell(m_terminal);
}

// Computes colours for indexes 16 to 255 and answers 0 for others. From 232 up come greys in steps
// of 10: 244 gives 8 + 120 = 128, or 0x808080. The rest is a 6x6x6 cube: 196 is offset 180, whose
// digits in base 6 are 5, 0, 0, giving 0xff0000.
uint32_t VT100Screen::paletteColor(int index)
{
    if (index < 16 || index > 255)
        return 0;
    if (index >= 232) {
        const uint32_t v = uint32_t(8 + 10 * (index - 232));
        return (v << 16) | (v << 8) | v;
    }
    static constexpr uint32_t levels[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return (levels[i / 36] << 16) | (levels[(i / 6) % 6] << 8) | levels[i % 6];
}

// Takes the best cube entry and the best grey and keeps the one with the smaller squared distance;
// on a tie the cube wins. 0x808080 gives cube index 102 (135 in each channel, distance 147) and
// grey 244 (distance 0), so the answer is 244.
int VT100Screen::nearestPaletteIndex(uint32_t rgb)
{
    const int r = int((rgb >> 16) & 0xff), g = int((rgb >> 8) & 0xff), b = int(rgb & 0xff);
    // The cut points lie midway between neighbouring cube levels: 48 parts 0 from 95, 115 parts 95
    // from 135, and from there the levels are 40 apart.
    auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    auto distance = [&](uint32_t c) {
        const int dr = int((c >> 16) & 0xff) - r, dg = int((c >> 8) & 0xff) - g, db = int(c & 0xff) - b;
        return dr * dr + dg * dg + db * db;
    };
    const int cube = 16 + 36 * level(r) + 6 * level(g) + level(b);
    // The clamp keeps very dark and very light input within the 24 greys, 232 to 255.
    const int grey = 232 + std::clamp(((r + g + b) / 3 - 3) / 10, 0, 23);
    return distance(paletteColor(grey)) < distance(paletteColor(cube)) ? grey : cube;
}

// Ids from kDirectColorBase up index m_directColors; lower ones are palette indexes. An id with no
// entry answers 0, the same value as black.
uint32_t VT100Screen::extendedColor(uint16_t id) const
{
    if (id >= kDirectColorBase) {
        const std::size_t k = std::size_t(id - kDirectColorBase);
        return k < m_directColors.size() ? m_directColors[k] : 0;
    }
    return paletteColor(id);
}

// Gives a 24-bit colour a 16-bit id that fits in a cell. The same colour gets the same id again,
// and once the table is full a new colour is rounded to the nearest palette index, which
// extendedColor() resolves just as well.
uint16_t VT100Screen::internColor(uint32_t rgb)
{
    rgb &= 0xffffff;
    if (auto it = m_directColorIds.find(rgb); it != m_directColorIds.end())
        return it->second;
    // Cells in the scrollback keep their ids, so entries are never reused.
    if (m_directColors.size() >= kMaxDirectColors)
        return uint16_t(nearestPaletteIndex(rgb));
    const auto id = uint16_t(kDirectColorBase + int(m_directColors.size()));
    m_directColors.push_back(rgb);
    m_directColorIds.emplace(rgb, id);
    return id;
}

// A change of the whole screen sets only the flag and leaves the bytes as they were, which spares
// a write per cell at each scroll. Readers therefore have to look at m_allDirty before they trust
// m_dirty.
void VT100Screen::markDirty(std::size_t from, std::size_t count)
{
    if (m_allDirty)
        return;
    if (from == 0 && count == m_dirty.size())
        m_allDirty = true;
    else
        std::memset(m_dirty.data() + from, 1, count);
}

// Both rows are inclusive, and an empty range does nothing.
void VT100Screen::markRowsDirty(int fromRow, int toRow)
{
    if (fromRow > toRow)
        return;
    markDirty(std::size_t(fromRow) * std::size_t(m_width), std::size_t(toRow - fromRow + 1) * std::size_t(m_width));
}

void VT100Screen::blankCells(std::size_t from, std::size_t count)
{
    // from counts cells in screen order; the rows may lie anywhere.
    const VT100Cell blank = screenBlankCell(m_terminal);
    const std::size_t w = std::size_t(m_width);
    while (count > 0) {
        const std::size_t x = from % w;
        // Stops at the end of the row, since the next screen row need not follow in memory. With
        // width 80, from = 70 and count = 30, it fills 10 cells of row 0 and then 20 of row 1.
        const std::size_t n = std::min(count, w - x);
        fillCells(row(int(from / w)) + x, n, blank);
        from += n;
        count -= n;
    }
}

void VT100Screen::identityRowMap() const
{
    m_rowMap.resize(std::size_t(m_height));
    for (int y = 0; y < m_height; ++y)
        m_rowMap[std::size_t(y)] = y;
}

// Puts the rows into screen order in memory and resets the map. It can be const because what each
// row shows stays the same; pointers into m_screen taken before the call, however, are no longer
// good.
void VT100Screen::linearize() const
{
    bool ordered = true;
    for (int y = 0; y < m_height && ordered; ++y)
        ordered = m_rowMap[std::size_t(y)] == y;
    if (ordered)
        return;
    std::vector<VT100Cell> grid(m_screen.size());
    const std::size_t w = std::size_t(m_width);
    for (int y = 0; y < m_height; ++y)
        std::copy_n(row(y), w, grid.data() + std::size_t(y) * w);
    m_screen.swap(grid);
    identityRowMap();
}

// Answers the smallest of the requested count, the line limit and the lines that fit into the cell
// limit at this width, so a wider screen may get fewer lines. The lower bound of 1 avoids a
// division by zero.
unsigned VT100Screen::capacityFor(unsigned lines, int width) const
{
    const std::size_t byCells = kMaxScrollbackCells / std::size_t(std::max(width, 1));
    return unsigned(std::min<std::size_t>({std::size_t(lines), std::size_t(kMaxScrollbackLines), byCells}));
}

// Drops the screen contents and the scrollback, unlike resizeWidth(), which keeps what fits. Sizes
// that are too small are ignored rather than clamped.
void VT100Screen::setWidth(int width, int height)
{
    if (width <= 9 || height < 3)
        return;
    // The grid always matches its size: a new size means new, blank arrays.
    initScreenWithWidth(width, height);
}

void VT100Screen::initScreenWithWidth(int width, int height)
{
    m_width = std::clamp(width, kMinWidth, kMaxWidth);
    m_height = std::clamp(height, kMinHeight, kMaxHeight);
    m_cursorX = m_cursorY = m_saveCursorX = m_saveCursorY = 0;
    m_scrollTop = 0;
    m_scrollBottom = m_height - 1;
    const std::size_t cells = std::size_t(m_width) * std::size_t(m_height);
    m_screen.assign(cells, VT100Cell());
    // The map must match the new grid before clearBuffer() below, which reaches the rows through
    // it.
    identityRowMap();
    m_dirty.assign(cells, 0);
    m_allDirty = false;
    m_tempBuffer.clear();
    // Uses the clamped width, so it has to come after m_width is set.
    m_scrollbackLines = capacityFor(m_scrollbackLines, m_width);
    clearBuffer();
    m_blinkShow = true;
}

void VT100Screen::clearBuffer()
{
    clearScreen();
    clearScrollbackBuffer();
}

void VT100Screen::clearScrollbackBuffer()
{
    // The ring holds only the slots in use: a session that never scrolls
    // pays nothing for its scroll-back.
    heap::BigVector<VT100Cell>().swap(m_ring);
    m_lastBufferLineIndex = 0;
    m_bufferWrapped = false;
    if (m_display)
        m_display->refresh();
}

// The copy holds cells without their row map, so the rows must be in order first. A second save
// replaces the first.
void VT100Screen::saveBuffer()
{
    linearize();
    m_tempBuffer = m_screen;
}

void VT100Screen::restoreBuffer()
{
    // Also covers the case of nothing saved, as an empty buffer never matches the grid. That makes
    // a second restore without a new save do nothing.
    if (m_tempBuffer.size() != m_screen.size())
        return;
    m_screen.swap(m_tempBuffer);
    // The saved cells are in screen order, while the map still describes the grid just swapped
    // out.
    identityRowMap();
    m_tempBuffer.clear();
    markDirty(0, m_dirty.size());
}

// Copies one line into the ring's next slot, cutting it at m_width or filling it up with default
// cells. The source must not lie in the ring itself, because growing the ring may move its cells.
// With no scrollback the line is dropped.
void VT100Screen::pushLine(const VT100Cell *cells, int count)
{
    if (m_scrollbackLines == 0)
        return;
    const std::size_t w = std::size_t(m_width);
    const std::size_t end = (std::size_t(m_lastBufferLineIndex) + 1) * w;
    if (m_ring.size() < end) {
        // Until the ring first wraps it grows a slot at a time. Its room is
        // taken for the whole ring at once unless that is huge: memory is
        // touched only as lines come, while moving the lines to a larger
        // room touches all of it at once (a long stall where page faults
        // are dear); a huge ring doubles its room.
        if (m_ring.capacity() < end) {
            const std::size_t whole = std::size_t(m_scrollbackLines) * w;
            // Never reserves more than the full ring, and the slot about to be written always
            // fits, since the index stays below m_scrollbackLines.
            m_ring.reserve(std::min(std::max({end, m_ring.capacity() * 2, kRingFirstRoomCells}), whole));
        }
        m_ring.resize(end);
    }
    // Taken only after the resize above, which may have moved the ring.
    VT100Cell *dst = m_ring.data() + std::size_t(m_lastBufferLineIndex) * w;
    const int n = std::min(count, m_width);
    std::copy_n(cells, n, dst);
    fillCells(dst + n, std::size_t(m_width - n), VT100Cell());
    // The index names the next slot to write. Once the ring has wrapped, that slot is also the
    // oldest line, which rebuildRing() and cellsOfLine() rely on.
    if (unsigned(++m_lastBufferLineIndex) >= m_scrollbackLines) {
        m_lastBufferLineIndex = 0;
        m_bufferWrapped = true;
    }
}

// The quick path for a region that covers the whole screen. The top row must be pushed before the
// rotation, because its cells then become the bottom row and are blanked.
void VT100Screen::scrollWholeScreen()
{
    pushLine(row(0), m_width);
    std::rotate(m_rowMap.begin(), m_rowMap.begin() + 1, m_rowMap.end());
    fillCells(row(m_height - 1), std::size_t(m_width), screenBlankCell(m_terminal));
    markDirty(0, m_dirty.size());
}

// Moves the cursor down a row, or, on the region's last row, scrolls the region while the cursor
// stays put. The column is left alone, so a carriage return is the caller's business.
void VT100Screen::setNewLine()
{
    const int y = m_cursorY;
    if (y < m_scrollBottom || (y > m_scrollBottom && y < m_height - 1))
        m_cursorY = y + 1;
    else if (m_scrollTop == 0 && m_scrollBottom == m_height - 1)
        scrollWholeScreen();
    else
        scrollUp();
}

// Scrolls the region by one row. The top line goes into the scrollback if the region touches the
// first or last screen row; for a region inside the screen it is lost.
void VT100Screen::scrollUp()
{
    const int top = m_scrollTop, bottom = m_scrollBottom;
    if (bottom == m_height - 1 || top == 0) {
        pushLine(row(top), m_width);
        markDirty(0, m_dirty.size());
    }
    // Only the map entries from top to bottom turn, so rows outside the region keep their cells.
    // The old top row's storage lands at bottom, where it is blanked next.
    if (bottom > top)
        std::rotate(m_rowMap.begin() + top, m_rowMap.begin() + top + 1, m_rowMap.begin() + bottom + 1);
    blankCells(std::size_t(bottom) * std::size_t(m_width), std::size_t(m_width));
    markRowsDirty(top, bottom);
}

// The mirror of scrollUp(): the bottom row's storage comes round to the top and is blanked. Its
// text is lost, as nothing is pushed into the scrollback.
void VT100Screen::scrollDown()
{
    const int top = m_scrollTop, bottom = m_scrollBottom;
    if (bottom > top)
        std::rotate(m_rowMap.begin() + top, m_rowMap.begin() + bottom, m_rowMap.begin() + bottom + 1);
    blankCells(std::size_t(top) * std::size_t(m_width), std::size_t(m_width));
    markRowsDirty(top, bottom);
}

void VT100Screen::clearScreen()
{
    blankCells(0, m_screen.size());
    markDirty(0, m_dirty.size());
    m_cursorX = m_cursorY = 0;
}

void VT100Screen::eraseScreenKeepingCursor()
{
    blankCells(0, m_screen.size());
    markDirty(0, m_dirty.size());
}

// Returns tab stops, character sets, scrolling region and both cursor positions to their start
// values and blanks the screen; the scrollback stays. The blank cells take the terminal's colours
// at this moment, so a caller wanting default colours has to reset those first.
void VT100Screen::reset()
{
    std::fill(std::begin(m_tabStop), std::end(m_tabStop), false);
    for (int c = 8; c < kTabStops; c += 8)
        m_tabStop[c] = true;
    std::fill(std::begin(m_charset), std::end(m_charset), 0);
    std::fill(std::begin(m_saveCharset), std::end(m_saveCharset), 0);
    m_tempBuffer.clear();
    m_scrollTop = 0;
    m_scrollBottom = m_height - 1;
    m_printToAnsi = false;
    m_printToAnsiString.clear();
    clearScreen();
    m_saveCursorX = m_saveCursorY = 0;
}

// Unlike reset(), leaves the text, the cursor, the tab stops and the saved screen as they are.
void VT100Screen::softReset()
{
    std::fill(std::begin(m_charset), std::end(m_charset), 0);
    std::fill(std::begin(m_saveCharset), std::end(m_saveCharset), 0);
    m_scrollTop = 0;
    m_scrollBottom = m_height - 1;
    m_saveCursorX = m_saveCursorY = 0;
}

void VT100Screen::eraseInDisplay(const VT100Token &token)
{
    const std::size_t w = std::size_t(m_width);
    // A pending wrap counts as the last column; otherwise the offset would point at the first cell
    // of the next row.
    const std::size_t cursor = std::size_t(m_cursorY) * w + std::size_t(std::min(m_cursorX, m_width - 1));
    std::size_t from, to; // inclusive
    int pushRows = 0;
    switch (token.p[0]) {
    case 1:
        from = 0;
        to = cursor;
        // Only the rows above the cursor are kept in the scrollback. The cursor's own row is
        // erased just in part, so it is not pushed.
        pushRows = m_cursorY;
        break;
    case 2:
        from = 0;
        to = m_screen.size() - 1;
        pushRows = m_height;
        break;
    default:
        from = cursor;
        to = m_screen.size() - 1;
        // Erasing from the home position clears the whole screen, so its rows are saved as in case
        // 2.
        if (cursor == 0)
            pushRows = m_height;
        break;
    }
    // Has to run before the cells are blanked, or the scrollback would receive empty lines.
    for (int y = 0; y < pushRows; ++y)
        pushLine(row(y), m_width);
    blankCells(from, to - from + 1);
    markDirty(from, to - from + 1);
}

// Erases within the cursor's row only and pushes nothing into the scrollback. An unknown parameter
// changes nothing.
void VT100Screen::eraseInLine(const VT100Token &token)
{
    const int x = std::min(m_cursorX, m_width - 1);
    int from, to; // inclusive columns
    switch (token.p[0]) {
    case 0: from = x; to = m_width - 1; break;
    case 1: from = 0; to = x; break;
    case 2: from = 0; to = m_width - 1; break;
    default: return;
    }
    const std::size_t base = std::size_t(m_cursorY) * std::size_t(m_width);
    blankCells(base + std::size_t(from), std::size_t(to - from + 1));
    markDirty(base + std::size_t(from), std::size_t(to - from + 1));
}

void VT100Screen::insertBlank(int n)
{
    const int x = m_cursorX;
    if (x >= m_width || n <= 0)
        return;
    // Limits the shift to the cells right of the cursor. At column 70 of 80, n = 20 becomes 10:
    // nothing is left to move and ten cells are blanked.
    const int k = std::min(n, m_width - x);
    VT100Cell *r = row(m_cursorY);
    // Source and target overlap whenever fewer cells are inserted than remain to their right,
    // hence memmove; cells pushed past the right edge are lost.
    std::memmove(r + x + k, r + x, sizeof(VT100Cell) * std::size_t(m_width - x - k));
    fillCells(r + x, std::size_t(k), blankCell());
    markDirty(std::size_t(m_cursorY) * std::size_t(m_width) + std::size_t(x), std::size_t(m_width - x));
}

void VT100Screen::deleteCharacters(int n)
{
    const int x = m_cursorX;
    if (x >= m_width || n <= 0)
        return;
    const int k = std::min(n, m_width - x);
    VT100Cell *r = row(m_cursorY);
    std::memmove(r + x, r + x + k, sizeof(VT100Cell) * std::size_t(m_width - x - k));
    // The rest of the row has moved left by k, so the k cells at the right edge are stale copies
    // and are blanked.
    fillCells(r + m_width - k, std::size_t(k), blankCell());
    markDirty(std::size_t(m_cursorY) * std::size_t(m_width) + std::size_t(x), std::size_t(m_width - x));
}

// Lines are inserted and deleted only inside the scrolling region; the
// cursor then goes to the start of its line (as on a VT102 and in xterm).
void VT100Screen::insertLines(int n)
{
    const int y = m_cursorY, bottom = m_scrollBottom;
    if (y < m_scrollTop || y > bottom || n <= 0)
        return;
    m_cursorX = 0;
    const int k = std::min(n, bottom - y + 1);
    // Brings the storage of the region's last k rows up to y, where it is blanked. With y = 20,
    // bottom = 23 and n = 2, old rows 20 and 21 become 22 and 23, and the old 22 and 23 are lost.
    std::rotate(m_rowMap.begin() + y, m_rowMap.begin() + bottom + 1 - k, m_rowMap.begin() + bottom + 1);
    blankCells(std::size_t(y) * std::size_t(m_width), std::size_t(k) * std::size_t(m_width));
    markRowsDirty(y, bottom);
}

void VT100Screen::deleteLines(int n)
{
    const int y = m_cursorY, bottom = m_scrollBottom;
    if (y < m_scrollTop || y > bottom || n <= 0)
        return;
    m_cursorX = 0;
    const int k = std::min(n, bottom - y + 1);
    // The k rows from y go round to the bottom of the region and are blanked there. If k covers
    // all rows down to bottom, the rotation does nothing and the blanking does the whole job.
    std::rotate(m_rowMap.begin() + y, m_rowMap.begin() + y + k, m_rowMap.begin() + bottom + 1);
    blankCells(std::size_t(bottom - k + 1) * std::size_t(m_width), std::size_t(k) * std::size_t(m_width));
    markRowsDirty(y, bottom);
}

// A cursor movement leaves a pending wrap (the cursor column equal to the
// width): the cursor is in the last column, as on a VT100 and xterm.
void VT100Screen::cursorLeft(int n)
{
    // Counts from the last column when a wrap is pending: with width 80, column 80 and n = 1 lead
    // to 78. A count of 0 moves by one, as in the other cursor movements.
    m_cursorX = std::max(std::min(m_cursorX, m_width - 1) - std::max(n, 1), 0);
}

void VT100Screen::cursorRight(int n)
{
    m_cursorX = std::min(m_cursorX + std::max(n, 1), m_width - 1);
}

void VT100Screen::cursorUp(int n)
{
    n = std::max(n, 1);
    // The region's top stops a cursor that starts in or below the region; one already above it may
    // go up to the first row.
    const int limit = m_cursorY >= m_scrollTop ? m_scrollTop : 0;
    m_cursorY = std::max(m_cursorY - n, limit);
    m_cursorX = std::min(m_cursorX, m_width - 1);
}

void VT100Screen::cursorDown(int n)
{
    n = std::max(n, 1);
    // The region's bottom stops a cursor that starts in or above the region; one already below it
    // may go down to the last row.
    const int limit = m_cursorY <= m_scrollBottom ? m_scrollBottom : m_height - 1;
    m_cursorY = std::min(m_cursorY + n, limit);
    m_cursorX = std::min(m_cursorX, m_width - 1);
}

void VT100Screen::cursorToX(int x)
{
    m_cursorX = std::clamp(x - 1, 0, m_width - 1);
}

// Both coordinates count from 1, and values off the screen end at its edge. In origin mode rows
// count from the top of the region: with m_scrollTop = 4, y = 3 leads to row index 6.
void VT100Screen::cursorToX(int x, int y)
{
    m_cursorX = std::clamp(x - 1, 0, m_width - 1);
    int row = y - 1;
    if (m_terminal && m_terminal->originMode())
        row += m_scrollTop;
    m_cursorY = std::clamp(row, 0, m_height - 1);
}

void VT100Screen::backSpace()
{
    // While a wrap is pending the cursor shows in the last column, and one
    // column left of it is the one before.
    if (m_cursorX >= m_width)
        m_cursorX = m_width - 2;
    else if (m_cursorX > 0)
        m_cursorX -= 1;
}

void VT100Screen::setTab()
{
    // To the next stop, or to the last column: a tab never starts a
    // pending wrap. One that is pending stays (as in xterm: the next
    // character goes to the next line).
    if (m_cursorX >= m_width)
        return;
    for (int c = m_cursorX + 1; c < m_width; ++c) {
        // The first test protects the array on screens wider than kTabStops; columns beyond it
        // have no stops.
        if (c < kTabStops && m_tabStop[c]) {
            m_cursorX = c;
            return;
        }
    }
    m_cursorX = m_width - 1;
}

void VT100Screen::clearTabStop()
{
    std::fill(std::begin(m_tabStop), std::end(m_tabStop), false);
}

void VT100Screen::setTopBottom(const VT100Token &token)
{
    // A bottom beyond the screen is the last row; a region holds at least
    // two rows, or the call is ignored (as on a VT100 and in xterm).
    const int top = token.p[0] <= 0 ? 0 : token.p[0] - 1;
    // Parameters count from 1 and are inclusive, with 0 standing for the screen's edge. On 25
    // rows, 5 and 100 give the region 4 to 24.
    const int bottom = token.p[1] <= 0 ? m_height - 1 : std::min(token.p[1], m_height) - 1;
    if (top >= bottom)
        return;
    m_scrollTop = top;
    m_scrollBottom = bottom;
    m_cursorX = 0;
    m_cursorY = m_terminal && m_terminal->originMode() ? m_scrollTop : 0;
}

void VT100Screen::saveCursorPosition()
{
    // Saving ends a pending wrap for the live cursor as well, so the saved column is always a real
    // one.
    m_cursorX = std::clamp(m_cursorX, 0, m_width - 1);
    m_cursorY = std::clamp(m_cursorY, 0, m_height - 1);
    m_saveCursorX = m_cursorX;
    m_saveCursorY = m_cursorY;
    std::copy(std::begin(m_charset), std::end(m_charset), std::begin(m_saveCharset));
}

void VT100Screen::restoreCursorPosition()
{
    // Clamped again so that a position kept from another size cannot leave the grid.
    m_cursorX = std::clamp(m_saveCursorX, 0, m_width - 1);
    m_cursorY = std::clamp(m_saveCursorY, 0, m_height - 1);
    std::copy(std::begin(m_saveCharset), std::end(m_saveCharset), std::begin(m_charset));
}

// Moves the scrollback into a new ring of the given capacity and slot width. It reads the old ring
// with m_width and m_scrollbackLines, so both must still hold their old values at the call; it
// updates only the latter.
void VT100Screen::rebuildRing(unsigned capacity, int newWidth, bool keepSlots)
{
    const unsigned inUse = scrollbackInUse();
    const int copyWidth = std::min(m_width, newWidth);
    heap::BigVector<VT100Cell> ring;
    // If a new width also lowers the capacity, the slots cannot stay where they are and the lines
    // are packed anew below. Here m_lastBufferLineIndex and m_bufferWrapped remain valid as they
    // stand.
    if (keepSlots && capacity == m_scrollbackLines) {
        // Every line stays in its slot; before the ring first wraps only the
        // first slots hold lines.
        const unsigned used = m_bufferWrapped ? capacity : std::min(capacity, inUse);
        ring.resize(std::size_t(used) * std::size_t(newWidth));
        for (unsigned s = 0; s < used; ++s)
            std::copy_n(m_ring.data() + std::size_t(s) * std::size_t(m_width), copyWidth,
                        ring.data() + std::size_t(s) * std::size_t(newWidth));
    } else {
        // The newest lines, oldest first, into slots 0 to k - 1.
        const unsigned k = std::min(capacity, inUse);
        ring.resize(std::size_t(k) * std::size_t(newWidth));
        for (unsigned i = 0; i < k; ++i) {
            const unsigned logical = inUse - k + i; // 0 is the oldest line in use
            unsigned slot = m_bufferWrapped ? (unsigned(m_lastBufferLineIndex) + logical) % m_scrollbackLines : logical;
            std::copy_n(m_ring.data() + std::size_t(slot) * std::size_t(m_width), copyWidth,
                        ring.data() + std::size_t(i) * std::size_t(newWidth));
        }
        // A full ring continues at slot 0, its oldest line. Cutting 1000 lines to 300 ends here;
        // growing to 2000 takes the other branch, with the next line going to slot 1000.
        if (k == capacity) {
            m_lastBufferLineIndex = 0;
            m_bufferWrapped = true;
        } else {
            m_lastBufferLineIndex = int(k);
            m_bufferWrapped = false;
        }
    }
    m_ring.swap(ring);
    m_scrollbackLines = capacity;
}

// Zero turns the scrollback off and frees its memory. Other counts are capped by capacityFor(),
// and if the ring shrinks its newest lines survive.
void VT100Screen::setScrollback(unsigned lines)
{
    if (lines == 0) {
        m_ring.clear();
        m_ring.shrink_to_fit();
        m_scrollbackLines = 0;
        m_lastBufferLineIndex = 0;
        m_bufferWrapped = false;
        return;
    }
    const unsigned capacity = capacityFor(lines, m_width);
    if (capacity == m_scrollbackLines)
        return; // already that size: nothing to move
    rebuildRing(capacity, m_width, false);
}

// Changes the size while keeping text, cursor and scrollback as far as they fit. Long lines are
// cut, not rewrapped, the scrolling region becomes the whole screen, and a screen kept by
// saveBuffer() is dropped.
void VT100Screen::resizeWidth(int width, int height)
{
    if (m_width == 0 || m_height == 0)
        return;
    const int w = std::clamp(width, kMinWidth, kMaxWidth);
    const int h = std::clamp(height, kMinHeight, kMaxHeight);
    if (w == m_width && h == m_height)
        return;
    // Comes first because rebuildRing() needs the old m_width to find its slots, and the rows
    // pushed further down need slots of the new width.
    if (w != m_width && m_scrollbackLines > 0)
        rebuildRing(capacityFor(m_scrollbackLines, w), w, true);

    const int c = std::min(m_width, w);
    const VT100Cell blank = blankCell();
    std::vector<VT100Cell> grid(std::size_t(w) * std::size_t(h), blank);
    auto copyRow = [&](int from, int to) {
        std::copy_n(row(from), c, grid.data() + std::size_t(to) * std::size_t(w));
    };
    if (h >= m_height) {
        for (int y = 0; y < m_height; ++y)
            copyRow(y, y);
    } else {
        // Blank rows below the cursor go first, from the bottom; only the
        // rows that still do not fit leave at the top (into the scrollback).
        int blankBelow = 0;
        for (int y = m_height - 1; y > m_cursorY && blankBelow < m_height - h; --y) {
            const VT100Cell *r = row(y);
            if (!std::all_of(r, r + m_width, [](const VT100Cell &cell) {
                    return (cell.ch == 0 || cell.ch == U' ') && cell.bg == 17 && cell.bgx == 0;
                }))
                break;
            ++blankBelow;
        }
        // The rows that leave at the top, never negative. Going from 25 to 20 rows with the cursor
        // in the last row gives d = 5 and cursor row 19; with five blank rows below the cursor d
        // is 0 and the text stays put.
        const int d = m_height - h - blankBelow;
        if (m_scrollbackLines > 0 && m_shell && m_shell->pid() >= 1) {
            // The ring already has the new width here.
            const int oldWidth = m_width;
            // pushLine() measures slots with m_width, so the new width is set just for these
            // calls. The old rows are therefore addressed by hand with oldWidth.
            m_width = w;
            for (int y = 0; y < d; ++y)
                pushLine(m_screen.data() + std::size_t(m_rowMap[std::size_t(y)]) * std::size_t(oldWidth), c);
            m_width = oldWidth;
        }
        for (int y = d; y < d + h; ++y)
            copyRow(y, y - d);
        m_cursorY = std::max(m_cursorY - d, 0);
        m_saveCursorY = std::max(m_saveCursorY - d, 0);
    }
    // The new grid was filled in screen order, so the map is reset to match once m_height is
    // updated.
    m_screen.swap(grid);
    m_dirty.assign(m_screen.size(), 1);
    m_allDirty = false;
    m_width = w;
    m_height = h;
    identityRowMap();
    if (m_display)
        m_display->setForceUpdate(true);

    if (m_cursorX >= w)
        m_cursorX = w - 1;
    if (m_saveCursorX >= w)
        m_saveCursorX = w - 1;
    m_cursorY = std::min(m_cursorY, h - 1);
    m_saveCursorY = std::min(m_saveCursorY, h - 1);
    m_scrollTop = 0;
    m_scrollBottom = h - 1;
    m_tempBuffer.clear();
}

void VT100Screen::activateBell()
{
    if (!m_session)
        return;
    if (m_playBell)
        m_session->beep();
    if (m_showBell)
        m_session->setBell();
}

// Sends an answer to the child process; without a shell, or with nothing to say, it does nothing.
void VT100Screen::writeReply(const QByteArray &bytes)
{
    if (m_shell && !bytes.isEmpty())
        m_shell->writeReply(bytes);
}

void VT100Screen::deviceReport(const VT100Token &token)
{
    if (!m_shell || !m_terminal)
        return;
    if (token.p[0] == 5) {
        writeReply(m_terminal->reportStatus());
    } else if (token.p[0] == 6) {
        int y = m_cursorY + 1;
        // In origin mode the reported row counts from the region's top, matching cursorToX(): row
        // index 9 with m_scrollTop = 4 is reported as 6.
        if (m_terminal->originMode())
            y -= m_scrollTop;
        // A pending wrap is reported as the last column, since the program must not see a column
        // beyond the width.
        writeReply(m_terminal->reportActivePositionWithX(std::min(m_cursorX, m_width - 1) + 1, y));
    }
}

void VT100Screen::deviceAttribute(const VT100Token &token)
{
    if (!m_shell || !m_terminal)
        return;
    writeReply(token.modifier == '>' ? m_terminal->reportSecondaryDeviceAttribute()
                                     : m_terminal->reportDeviceAttribute());
}

void VT100Screen::blink()
{
    // Testing m_allDirty first matters for more than speed: after a change of the whole screen the
    // bytes may all still be 0.
    if (m_display && (m_allDirty || std::find(m_dirty.begin(), m_dirty.end(), 1) != m_dirty.end()))
        m_display->refresh();
}

void VT100Screen::updateScreen()
{
    if (m_display)
        m_display->refresh();
}

void VT100Screen::resetDirty()
{
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
    m_allDirty = false;
}

void VT100Screen::setDirty()
{
    m_allDirty = true;
    if (m_display)
        m_display->setForceUpdate(true);
}

const VT100Cell *VT100Screen::cellsOfLine(int line) const
{
    const int s = int(scrollbackInUse());
    if (line < 0 || line >= s + m_height)
        return nullptr;
    if (line >= s)
        return row(line - s);
    int slot = m_lastBufferLineIndex - s + line;
    if (slot < 0)
        slot += int(m_scrollbackLines);
    return m_ring.data() + std::size_t(slot) * std::size_t(m_width);
}

// Gives the line's text without trailing spaces, whether typed or blank. Unwritten cells inside it
// become spaces.
QString VT100Screen::lineText(int line) const
{
    const VT100Cell *cells = cellsOfLine(line);
    if (!cells)
        return {};
    QString s;
    s.reserve(m_width);
    for (int x = 0; x < m_width; ++x) {
        const char32_t ch = cells[x].ch;
        // The marker cell yields no text, so a position in the result may be smaller than the
        // screen column it came from.
        if (ch == kDoubleWidthMarker)
            continue;
        appendCellCharacter(s, ch == 0 ? U' ' : ch);
    }
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

} // namespace pf
