#pragma once
// The terminal's character grid: the visible screen of width x height
// cells, the scrollback ring of lines that scrolled off the top, cursor,
// scrolling region, tab stops, saved cursor and saved screen, and a map of
// the cells changed since the view last drew them. putToken() carries out
// one parser token on it (the token executor); setString() writes text.
//
// Main thread only; it takes no lock.
#include "vt100token.h"

#include "base/heap.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pf {

class PTYTask;
class VT100Terminal;

// One grid cell. ch 0 is a blank cell that was never written; 0xFFFF is the
// right half of the double-width character in the cell to its left. fg and
// bg are the attribute codes of VT100Terminal; bit 5 of bg is the view's
// selection mark, which moves with the cell. fgx and bgx, when not 0, give
// the colour instead of the codes' palette entry: 16 to 255 an entry of the
// 256-colour palette, 256 and up a direct colour the screen keeps
// (VT100Screen::extendedColor).
struct VT100Cell {
    char32_t ch = 0;
    uint8_t fg = 16;
    uint8_t bg = 17;
    uint16_t fgx = 0;
    uint16_t bgx = 0;
    // Spelled out, so that every byte of a cell is set: rows are compared
    // and copied as bytes.
    uint16_t padding = 0;
    bool operator==(const VT100Cell &) const = default;
};
static_assert(sizeof(VT100Cell) == 12, "cells are packed into rows");

constexpr char32_t kDoubleWidthMarker = 0xffff;

// Appends a cell's character (one or two UTF-16 units).
inline void appendCellCharacter(QString &s, char32_t ch)
{
    if (QChar::requiresSurrogates(ch)) {
        s += QChar(QChar::highSurrogate(ch));
        s += QChar(QChar::lowSurrogate(ch));
    } else {
        s += QChar(char16_t(ch));
    }
}

// What the screen asks of its session. Every call is optional.
class VT100ScreenSession {
public:
    virtual ~VT100ScreenSession() = default;
    virtual bool doubleWidth() const { return false; }
    virtual void setWindowTitle(const QString &) {}
    virtual void setName(const QString &) {}
    virtual void setBell() {}                     // mark the session's tab
    virtual void beep() {}                        // the system beep
    virtual void resizeWindow(int /*columns*/, int /*rows*/) {} // 80/132 column switch
};

// What the screen asks of the view that draws it.
class VT100ScreenDisplay {
public:
    virtual ~VT100ScreenDisplay() = default;
    virtual void refresh() {}
    virtual void setForceUpdate(bool) {}
    virtual void scrollEnd() {}
    virtual void printContent(const QString &) {}
};

class VT100Screen {
public:
    static constexpr int kMinWidth = 10, kMinHeight = 3;
    static constexpr int kMaxWidth = 1024, kMaxHeight = 1024;
    static constexpr int kTabStops = 300;
    static constexpr unsigned kMaxScrollbackLines = 1000000;
    // The ring never holds more cells than this (768 MiB of cells).
    static constexpr std::size_t kMaxScrollbackCells = std::size_t(1) << 26;
    // The room the ring takes at its first line, up to the whole ring (48 MiB of cells).
    static constexpr std::size_t kRingFirstRoomCells = std::size_t(1) << 22;
    // Extended colours: ids from kDirectColorBase on name direct colours.
    static constexpr int kDirectColorBase = 256;
    static constexpr std::size_t kMaxDirectColors = 65536 - kDirectColorBase;
    static constexpr int kMaxPrintCapture = 1 << 20; // UTF-16 units

    // 80 by 25 with 1,000 lines of scroll-back.
    VT100Screen();
    // A screen of this size from the start, without making the default grid
    // and scroll-back first (a short-lived screen pays for those each time).
    VT100Screen(int width, int height, unsigned scrollbackLines);
    VT100Screen(const VT100Screen &) = delete;
    VT100Screen &operator=(const VT100Screen &) = delete;

    QString description() const;

    void setWidth(int width, int height);
    void resizeWidth(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    unsigned scrollbackLines() const { return m_scrollbackLines; }
    void setScrollback(unsigned lines);

    // Not owned; the session owns them all and clears these when it ends.
    VT100ScreenSession *session() const { return m_session; }
    void setSession(VT100ScreenSession *session) { m_session = session; }
    VT100Terminal *terminal() const { return m_terminal; }
    void setTerminal(VT100Terminal *terminal) { m_terminal = terminal; }
    PTYTask *shellTask() const { return m_shell; }
    void setShellTask(PTYTask *task) { m_shell = task; }
    VT100ScreenDisplay *display() const { return m_display; }
    void setDisplay(VT100ScreenDisplay *display) { m_display = display; }

    bool blinkingCursor() const { return m_blinkingCursor; }
    void setBlinkingCursor(bool on) { m_blinkingCursor = on; }

    void initScreenWithWidth(int width, int height);
    void clearBuffer();
    void clearScrollbackBuffer();
    void saveBuffer();
    void restoreBuffer();

    // Editing operations (also called by the parser's in-sequence controls).
    void setNewLine();
    void deleteCharacters(int n);
    void backSpace();
    void setTab();
    void clearScreen();
    // Blanks every cell of the screen; the cursor stays and nothing goes
    // into the scrollback (the alternate screen's start and end).
    void eraseScreenKeepingCursor();
    // RIS: a blank screen, the cursor home, default margins, tab stops,
    // character sets and no saved screen. The scrollback stays.
    void reset();
    // DECSTR: margins, character sets and the saved cursor as at start; the
    // cells and the cursor stay.
    void softReset();
    void eraseInDisplay(const VT100Token &token);
    void eraseInLine(const VT100Token &token);
    void cursorLeft(int n);
    void cursorRight(int n);
    void cursorUp(int n);
    void cursorDown(int n);
    void cursorToX(int x);
    void cursorToX(int x, int y);
    void saveCursorPosition();
    void restoreCursorPosition();
    void setTopBottom(const VT100Token &token);
    void scrollUp();
    void scrollDown();
    void insertBlank(int n);
    void insertLines(int n);
    void deleteLines(int n);

    void setPlayBellFlag(bool on) { m_playBell = on; }
    void setShowBellFlag(bool on) { m_showBell = on; }
    void activateBell();
    void deviceReport(const VT100Token &token);
    void deviceAttribute(const VT100Token &token);

    void blink();
    // Cursor column and row counted from 1.
    int cursorX() const { return m_cursorX + 1; }
    int cursorY() const { return m_cursorY + 1; }
    void clearTabStop();
    int numberOfLines() const { return int(scrollbackInUse()) + m_height; }
    int lastBufferLineIndex() const { return m_lastBufferLineIndex; }
    void updateScreen();

    // The grid as rows of width cells, top to bottom. Rows are kept in any
    // order inside (a scroll moves no cells), so this puts them in order
    // first: for tests and tools; row by row, cellsOfLine() costs nothing.
    const VT100Cell *screenLines() const { linearize(); return m_screen.data(); }
    VT100Cell *screenLines() { linearize(); return m_screen.data(); }
    const uint8_t *dirty() const
    {
        if (m_allDirty) {
            std::fill(m_dirty.begin(), m_dirty.end(), uint8_t(1));
            m_allDirty = false;
        }
        return m_dirty.data();
    }
    // The ring: scrollbackLines() rows of width cells; the newest line is
    // in the row before lastBufferLineIndex().
    const VT100Cell *bufferLines() const { return m_ring.data(); }
    VT100Cell *bufferLines() { return m_ring.data(); }
    void resetDirty();
    void setDirty();

    // Token executor and text writing.
    void putToken(const VT100Token &token);
    void setString(QStringView text);
    void setStringToX(int x, int y, QStringView text);
    bool printToAnsi() const { return m_printToAnsi; }
    void setPrintToAnsi(bool on) { m_printToAnsi = on; }
    void printStringToAnsi(QStringView text);
    const QString &printToAnsiString() const { return m_printToAnsiString; }
    void selectGraphicRendition(const VT100Token &) {}
    static void translate(char32_t *units, std::size_t count);

    // Extended colours as 0xRRGGBB: an id of a cell's fgx or bgx.
    uint32_t extendedColor(uint16_t id) const;
    // The id of a direct colour; once the screen keeps the most it can,
    // the nearest entry of the 256-colour palette.
    uint16_t internColor(uint32_t rgb);
    static uint32_t paletteColor(int index); // 16 to 255
    static int nearestPaletteIndex(uint32_t rgb);

    // Reading helpers. Lines count from the top of the scrollback, 0 to
    // numberOfLines() - 1.
    unsigned scrollbackInUse() const { return m_bufferWrapped ? m_scrollbackLines : unsigned(m_lastBufferLineIndex); }
    const VT100Cell *cellsOfLine(int line) const;
    // For the view's selection marks (bit 5 of bg), which move with the cells.
    VT100Cell *mutableCellsOfLine(int line) { return const_cast<VT100Cell *>(cellsOfLine(line)); }
    // The line's characters; blank cells as spaces, wide-cell markers left
    // out, trailing blanks dropped.
    QString lineText(int line) const;
    // The raw cursor column (0 to width, width while a wrap is pending) and row.
    int cursorColumn() const { return m_cursorX; }
    int cursorRow() const { return m_cursorY; }
    int scrollTop() const { return m_scrollTop; }
    int scrollBottom() const { return m_scrollBottom; }
    int savedCursorColumn() const { return m_saveCursorX; }
    int savedCursorRow() const { return m_saveCursorY; }
    bool tabStopAt(int column) const { return column >= 0 && column < kTabStops && m_tabStop[column]; }
    int charsetDesignation(int set) const { return set >= 0 && set < 4 ? m_charset[set] : 0; }
    bool hasSavedBuffer() const { return !m_tempBuffer.empty(); }

private:
    VT100Cell blankCell() const;
    VT100Cell *row(int y) { return m_screen.data() + std::size_t(m_rowMap[std::size_t(y)]) * std::size_t(m_width); }
    const VT100Cell *row(int y) const
    {
        return m_screen.data() + std::size_t(m_rowMap[std::size_t(y)]) * std::size_t(m_width);
    }
    // Puts the rows of m_screen in screen order (the row map the identity).
    void linearize() const;
    void identityRowMap() const;
    void markDirty(std::size_t from, std::size_t count);
    void markRowsDirty(int fromRow, int toRow);
    void blankCells(std::size_t from, std::size_t count);
    // A combining mark that comes first in a text joins the cell before the cursor.
    void combineWithPreviousCell(char32_t mark);
    void pushLine(const VT100Cell *cells, int count);
    void scrollWholeScreen();
    void rebuildRing(unsigned capacity, int newWidth, bool keepSlots);
    unsigned capacityFor(unsigned lines, int width) const;
    void writeReply(const QByteArray &bytes);
    void index();
    void reverseIndex();

    int m_width = 80, m_height = 25;
    int m_cursorX = 0, m_cursorY = 0;
    int m_saveCursorX = 0, m_saveCursorY = 0;
    int m_scrollTop = 0, m_scrollBottom = 24;
    bool m_tabStop[kTabStops] = {};
    VT100Terminal *m_terminal = nullptr;
    PTYTask *m_shell = nullptr;
    VT100ScreenSession *m_session = nullptr;
    VT100ScreenDisplay *m_display = nullptr;
    int m_charset[4] = {0, 0, 0, 0};
    int m_saveCharset[4] = {0, 0, 0, 0};
    bool m_blinkShow = false;
    bool m_playBell = true;
    bool m_showBell = true;
    bool m_blinkingCursor = false;
    // The grid's rows, in the order m_rowMap gives: screen row y is row
    // m_rowMap[y] of m_screen, so scrolling rotates the map, not the cells.
    mutable std::vector<VT100Cell> m_screen;
    mutable std::vector<int> m_rowMap;
    // The change map; m_allDirty stands for a map of ones (a scroll marks
    // every cell, once per line of output: the map is filled when read).
    mutable std::vector<uint8_t> m_dirty;
    mutable bool m_allDirty = false;
    heap::BigVector<VT100Cell> m_ring;
    unsigned m_scrollbackLines = 1000;
    bool m_bufferWrapped = false;
    int m_lastBufferLineIndex = 0;
    std::vector<VT100Cell> m_tempBuffer; // the saved screen; empty when none
    bool m_printToAnsi = false;
    QString m_printToAnsiString;
    std::vector<char32_t> m_units; // scratch for setString
    std::vector<uint32_t> m_directColors;
    std::unordered_map<uint32_t, uint16_t> m_directColorIds;
};

} // namespace pf
