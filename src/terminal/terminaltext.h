#pragma once
// The text side of a terminal view, apart from widgets: the text of a range
// of cells, word bounds, blank lines, the selection marks in the cells and
// find. Lines count over scrollback and screen together (0 at the top of
// the scrollback); a cell is (column, line), ordered by line × width +
// column.
//
// Main thread only.
#include <QString>

#include <vector>

namespace pf {

class VT100Screen;

struct TerminalSelection {
    int startX = -1, startY = 0, endX = 0, endY = 0; // startX -1: none
    bool isEmpty() const { return startX < 0; }
};

class TerminalText {
public:
    explicit TerminalText(VT100Screen &screen) : m_screen(screen) {}

    // contentFromX:Y:ToX:Y:breakLines:pad:. cells (when given) receives,
    // for each character of the answer, the index (line × width + column)
    // of its cell, or -1 for a line feed.
    QString content(int startX, int startY, int endX, int endY, bool breakLines, bool pad,
                    std::vector<qint64> *cells = nullptr) const;
    // The word around a cell (word characters: letters, digits and wordChars).
    QString wordAt(int x, int y, const QString &wordChars, int *startX, int *startY, int *endX, int *endY) const;
    // Every cell empty or a blank.
    bool isBlankLine(int line) const;
    // Marks the cells from a to b (either order, both included) and clears
    // every other mark; an empty selection clears all. Only cells whose mark
    // changes are written.
    void markSelection(const TerminalSelection &selection);
    bool isSelected(int x, int line) const;

    // One search (the view's _findString): from after (or before) the last
    // hit, or over the whole text when lastX is -1. On a hit, the selection
    // covers it and lastX/lastY move to its first cell.
    enum class FindResult { Found, NotFound, Empty };
    FindResult findOnce(const QString &text, bool forward, bool ignoreCase, int &lastX, int &lastY,
                        TerminalSelection &selection) const;
    // With wrap-around (findString:forwardDirection:ignoringCase:).
    FindResult find(const QString &text, bool forward, bool ignoreCase, int &lastX, int &lastY,
                    TerminalSelection &selection) const;

private:
    bool isWordCell(qint64 index, const QString &wordChars) const;
    VT100Screen &m_screen;
    // The cells last marked, to clear them without walking the whole text.
    mutable qint64 m_markedFrom = -1, m_markedTo = -1;
    mutable int m_markedLines = 0;
    mutable int m_markedWidth = 0;
    mutable int m_markedRingIndex = 0;
};

} // namespace pf
