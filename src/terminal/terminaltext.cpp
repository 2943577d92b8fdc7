/*
 * Reads text out of the screen's grid of cells and keeps the selection marks in it. content is the
 * base of the reading side: wordAt takes its answer from it, and findOnce searches its output and
 * uses the cells list to get from a character position back to a cell. markSelection is the
 * writing side; it remembers the range it marked last and, as long as that range still names the
 * same cells, touches only the difference to the new one.
 */
#include "terminaltext.h"

#include "vt/vt100screen.h"
#include "vt/vt100terminal.h"

namespace pf {

QString TerminalText::content(int sx, int sy, int ex, int ey, bool breakLines, bool pad, std::vector<qint64> *cells) const
{
    const int w = m_screen.width();
    const int n = m_screen.numberOfLines();
    QString out;
    // The screen must have at least one line and one column, since std::clamp needs its lower
    // bound not to exceed the upper one. A start that lies after the end gives an empty string.
    sy = std::clamp(sy, 0, n - 1);
    ey = std::clamp(ey, 0, n - 1);
    for (int y = sy; y <= ey; ++y) {
        const VT100Cell *line = m_screen.cellsOfLine(y);
        if (!line)
            break;
        const int from = y == sy ? std::clamp(sx, 0, w - 1) : 0;
        const int to = y == ey ? std::clamp(ex, 0, w - 1) : w - 1;
        for (int x = from; x <= to; ++x) {
            const char32_t ch = line[x].ch;
            // The marker fills the right half of a wide character; skipping it yields the
            // character once, under the index of its left cell.
            if (ch == kDoubleWidthMarker)
                continue;
            if (ch != 0) {
                appendCellCharacter(out, ch);
                if (cells) {
                    cells->push_back(qint64(y) * w + x);
                    // Such a character takes two QChars in the text, so its cell is entered twice
                    // to keep positions in cells and in out the same.
                    if (QChar::requiresSurrogates(ch))
                        cells->push_back(qint64(y) * w + x);
                }
                // A line filled up to its last cell gets a line feed only on request. Without
                // breakLines it runs straight into the next line, as wrapped text should.
                if (x == to && breakLines && y != ey) {
                    out += QLatin1Char('\n');
                    if (cells)
                        cells->push_back(-1);
                }
                continue;
            }
            bool restEmpty = true;
            for (int k = x + 1; k <= to; ++k) {
                if (line[k].ch != 0) {
                    restEmpty = false;
                    break;
                }
            }
            // Without pad, the empty rest of a line shrinks to one line feed, whatever breakLines
            // says: "ab" on a line of 80 columns gives "ab" and a line feed, with pad "ab" and 78
            // spaces.
            if (restEmpty && !pad && y != ey) {
                out += QLatin1Char('\n');
                if (cells)
                    cells->push_back(-1);
                break;
            }
            if (y == ey)
                return out;
            // A gap before further text becomes spaces, one for each empty cell, so the columns
            // are kept.
            out += QLatin1Char(' ');
            if (cells)
                cells->push_back(qint64(y) * w + x);
        }
    }
    return out;
}

bool TerminalText::isWordCell(qint64 index, const QString &wordChars) const
{
    const int w = m_screen.width();
    const VT100Cell *line = m_screen.cellsOfLine(int(index / w));
    if (!line)
        return false;
    const char32_t ch = line[index % w].ch;
    if (ch == 0 || ch == kDoubleWidthMarker)
        return false;
    // wordChars is not asked here, because a single QChar cannot hold this character.
    if (QChar::requiresSurrogates(ch))
        return QChar::isLetterOrNumber(ch);
    const QChar c{char16_t(ch)};
    return c.isLetterOrNumber() || wordChars.contains(c);
}

QString TerminalText::wordAt(int x, int y, const QString &wordChars, int *sx, int *sy, int *ex, int *ey) const
{
    const int w = m_screen.width();
    const qint64 last = qint64(m_screen.numberOfLines()) * w - 1;
    const qint64 clicked = std::clamp<qint64>(qint64(y) * w + x, 0, last);
    qint64 start = clicked, end = clicked;
    if (isWordCell(clicked, wordChars)) {
        while (start > 0 && isWordCell(start - 1, wordChars))
            --start;
        while (end < last && isWordCell(end + 1, wordChars))
            ++end;
    }
    *sx = int(start % w);
    *sy = int(start / w);
    *ex = int(end % w);
    *ey = int(end / w);
    return content(*sx, *sy, *ex, *ey, false, true);
}

bool TerminalText::isBlankLine(int line) const
{
    // A line the screen does not have counts as not blank.
    const VT100Cell *cells = m_screen.cellsOfLine(line);
    if (!cells)
        return false;
    for (int x = 0; x < m_screen.width(); ++x) {
        if (cells[x].ch != 0 && cells[x].ch != U' ')
            return false;
    }
    return true;
}

bool TerminalText::isSelected(int x, int line) const
{
    const VT100Cell *cells = m_screen.cellsOfLine(line);
    return cells && x >= 0 && x < m_screen.width() && (cells[x].bg & VT100::SELECTED_MASK);
}

void TerminalText::markSelection(const TerminalSelection &sel)
{
    const int w = m_screen.width();
    const int n = m_screen.numberOfLines();
    const qint64 total = qint64(n) * w;
    qint64 a = -1, b = -1;
    // From here a <= b holds, or both are -1 for no selection; the same -1 in m_markedFrom means
    // that nothing is marked.
    if (!sel.isEmpty()) {
        a = std::clamp<qint64>(qint64(sel.startY) * w + sel.startX, 0, total - 1);
        b = std::clamp<qint64>(qint64(sel.endY) * w + sel.endX, 0, total - 1);
        if (a > b)
            std::swap(a, b);
    }
    // Goes line by line, fetching each line's cells once. A range with from > to writes nothing.
    auto setRange = [&](qint64 from, qint64 to, bool on) {
        from = std::max<qint64>(from, 0);
        to = std::min<qint64>(to, total - 1);
        for (qint64 i = from; i <= to;) {
            VT100Cell *line = m_screen.mutableCellsOfLine(int(i / w));
            const qint64 lineEnd = std::min<qint64>(to, (i / w) * w + w - 1);
            for (; i <= lineEnd; ++i) {
                uint8_t &bg = line[i % w].bg;
                bg = on ? uint8_t(bg | VT100::SELECTED_MASK) : uint8_t(bg & ~VT100::SELECTED_MASK);
            }
        }
    };
    // The marks move with the cells: when lines have left the top of a full
    // scrollback since the last marking, the remembered range no longer
    // names the marked cells, and every cell is looked at once.
    // (A full ring can have turned any number of times since: always then.)
    const bool ringFull = m_screen.scrollbackInUse() >= m_screen.scrollbackLines();
    // While the scrollback is still filling, new lines only join at the bottom, so a larger n
    // leaves the remembered indices valid. With nothing marked there is nothing to go stale.
    const bool shifted = m_markedFrom >= 0 && (n < m_markedLines || m_markedWidth != w || ringFull);
    if (shifted) {
        // Every cell takes the mark it should have; only changed ones are written.
        for (int l = 0; l < n; ++l) {
            VT100Cell *line = m_screen.mutableCellsOfLine(l);
            for (int x = 0; x < w; ++x) {
                const qint64 i = qint64(l) * w + x;
                const bool on = a >= 0 && i >= a && i <= b;
                const bool is = line[x].bg & VT100::SELECTED_MASK;
                if (on != is)
                    line[x].bg = on ? uint8_t(line[x].bg | VT100::SELECTED_MASK) : uint8_t(line[x].bg & ~VT100::SELECTED_MASK);
            }
        }
        m_markedFrom = a;
        m_markedTo = b;
        m_markedLines = n;
        m_markedWidth = w;
        m_markedRingIndex = m_screen.lastBufferLineIndex();
        return;
    }
    // Clearing and setting both leave the overlap alone. With 10 to 20 marked and 15 to 25 wanted,
    // this step clears 10 to 14, the next one sets 21 to 25, and 15 to 20 are not written.
    if (m_markedFrom >= 0) {
        // Clear what the new range does not cover.
        if (a < 0) {
            setRange(m_markedFrom, m_markedTo, false);
        } else {
            if (m_markedFrom < a)
                setRange(m_markedFrom, std::min(m_markedTo, a - 1), false);
            if (m_markedTo > b)
                setRange(std::max(m_markedFrom, b + 1), m_markedTo, false);
        }
    }
    if (a >= 0) {
        if (m_markedFrom < 0) {
            setRange(a, b, true);
        } else {
            // Set only what the old range did not cover.
            if (a < m_markedFrom)
                setRange(a, std::min(b, m_markedFrom - 1), true);
            if (b > m_markedTo)
                setRange(std::max(a, m_markedTo + 1), b, true);
            if (b < m_markedFrom || a > m_markedTo)
                setRange(a, b, true);
        }
    }
    m_markedFrom = a;
    m_markedTo = b;
    m_markedLines = n;
    m_markedWidth = w;
    m_markedRingIndex = m_screen.lastBufferLineIndex();
}

TerminalText::FindResult TerminalText::findOnce(const QString &text, bool forward, bool ignoreCase, int &lastX,
                                                int &lastY, TerminalSelection &selection) const
{
    if (text.isEmpty())
        return FindResult::Empty;
    const int w = m_screen.width();
    const int n = m_screen.numberOfLines();
    int sx = 0, sy = 0, ex = w - 1, ey = n - 1;
    // The search starts one cell after the first cell of the last hit, so overlapping hits are
    // found: "aa" in "aaa" at 0, then at 1. Backward, the text ends one cell before it. Stepping
    // over a line end moves to the neighbouring line, and past either end of the text to the other
    // end.
    if (lastX >= 0) {
        if (forward) {
            sx = lastX + 1;
            sy = lastY;
            if (sx >= w) {
                sx = 0;
                sy = lastY + 1 >= n ? 0 : lastY + 1;
            }
        } else {
            ex = lastX - 1;
            ey = lastY;
            if (ex < 0) {
                ex = w - 1;
                ey = lastY > 0 ? lastY - 1 : n - 1;
            }
        }
    }
    std::vector<qint64> cells;
    // With pad and without breakLines no line feed enters the text, so cells holds no -1 and each
    // entry can be divided by the width below. It also lets a hit run across a line end.
    const QString haystack = content(sx, sy, ex, ey, false, true, &cells);
    if (haystack.isEmpty())
        return FindResult::Empty;
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const qsizetype at = forward ? haystack.indexOf(text, 0, cs) : haystack.lastIndexOf(text, -1, cs);
    if (at < 0)
        return FindResult::NotFound;
    // Each character maps to its own cell (a double-width character to its
    // left cell), so hits after wide characters land where they are.
    const qint64 first = cells[std::size_t(at)];
    qint64 lastCell = cells[std::size_t(at + text.size() - 1)];
    // A hit that ends in a wide character takes in its right half too, so the selection covers the
    // whole character.
    if (const VT100Cell *line = m_screen.cellsOfLine(int(lastCell / w));
        line && lastCell % w + 1 < w && line[lastCell % w + 1].ch == kDoubleWidthMarker)
        ++lastCell;
    lastX = int(first % w);
    lastY = int(first / w);
    selection = {lastX, lastY, int(lastCell % w), int(lastCell / w)};
    return FindResult::Found;
}

TerminalText::FindResult TerminalText::find(const QString &text, bool forward, bool ignoreCase, int &lastX, int &lastY,
                                            TerminalSelection &selection) const
{
    FindResult r = findOnce(text, forward, ignoreCase, lastX, lastY, selection);
    // Only an empty search text ends the search here; an empty stretch of screen still goes on to
    // the second pass.
    if (r == FindResult::Found || r == FindResult::Empty && text.isEmpty())
        return r;
    const int keptX = lastX, keptY = lastY;
    // The second pass covers the whole text, including the last hit, so a sole hit is found again
    // and again. If it fails as well, the old position is put back for the next search.
    lastX = -1;
    lastY = -1;
    r = findOnce(text, forward, ignoreCase, lastX, lastY, selection);
    if (r != FindResult::Found) {
        lastX = keptX;
        lastY = keptY;
    }
    return r;
}

} // namespace pf
