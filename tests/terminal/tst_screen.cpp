/*
 * Drives a VT100 terminal and screen with raw bytes and checks what is left: cell text and
 * colours, cursor, scrollback, dirty flags, and the calls made to the session and display. A Term
 * wires the three parts together; its feed() pushes bytes through the terminal into the screen,
 * and its other helpers turn the state into strings that compare and print easily. Table-driven
 * tests describe an input and its expected end state per row and build a new Term for it, so no
 * row depends on an earlier one. Screen rows and columns are zero-based in the expectations but
 * one-based inside the escape sequences.
 */
#include "pftest.h"

#include "terminal/ptytask.h"
#include "terminal/vt/vt100feed.h"
#include "terminal/vt/vt100screen.h"
#include "terminal/vt/vt100terminal.h"

#include <random>

using namespace pf;

namespace {

// A session and view that record what the screen asks of them.
struct Recorder : VT100ScreenSession, VT100ScreenDisplay {
    // The answer to doubleWidth(). Tests that need two-cell characters set it before they feed any
    // text.
    bool wide = false;
    // Session and display calls go into one list, so a comparison also checks the order between
    // the two interfaces.
    QStringList calls;
    bool doubleWidth() const override { return wide; }
    void setWindowTitle(const QString &t) override { calls << "title:" + t; }
    void setName(const QString &t) override { calls << "name:" + t; }
    void setBell() override { calls << "bell"; }
    void beep() override { calls << "beep"; }
    void resizeWindow(int c, int r) override { calls << QStringLiteral("resize:%1x%2").arg(c).arg(r); }
    void scrollEnd() override { calls << "scrollEnd"; }
    void printContent(const QString &t) override { calls << "print:" + t; }
};

// A complete terminal for one test. The parts are handed each other's addresses, so a Term has to
// stay where it was built; tests keep it as a local variable.
struct Term {
    VT100Terminal terminal;
    VT100Screen screen;
    Recorder rec;
    // Connects terminal, screen, session and display first and sizes the grid last, so the screen
    // is fully wired before it gets its cells.
    explicit Term(int w = 80, int h = 25)
    {
        terminal.setScreen(&screen);
        screen.setTerminal(&terminal);
        screen.setSession(&rec);
        screen.setDisplay(&rec);
        // With this encoding the bytes E4 BD A0 arrive as U+4F60, that is, as UTF-8. The non-ASCII
        // input of the tests relies on it, except where a test sets another encoding.
        terminal.setEncoding(4);
        screen.initScreenWithWidth(w, h);
    }
    // One call is one chunk. Parser and screen state carry over to the next call, so a sequence or
    // a character may be split between two calls.
    Term &feed(const QByteArray &b)
    {
        feedTerminal(terminal, screen, b);
        return *this;
    }
    // Row y of the visible screen.
    QString row(int y) const { return screen.lineText(int(screen.scrollbackInUse()) + y); }
    // Gives "row,column", zero-based. The column equals the width while a wrap is pending: after
    // 80 characters on an 80-column row it reads "0,80", not "0,79".
    QString cursor() const { return QStringLiteral("%1,%2").arg(screen.cursorRow()).arg(screen.cursorColumn()); }
    // Fills every row with its number.
    void numberRows()
    {
        // Positions the cursor for each row instead of sending line feeds, so nothing scrolls and
        // the scrollback stays empty. CUP counts from 1, hence y + 1. The cursor ends on the last
        // row, behind its number.
        for (int y = 0; y < screen.height(); ++y)
            feed(QByteArray("\033[") + QByteArray::number(y + 1) + ";1H" + QByteArray::number(y));
    }
    QStringList scrollback() const
    {
        // Oldest line first. Line indices start with the scrollback and go on into the visible
        // rows, which is why row() adds scrollbackInUse() and this loop stops there.
        QStringList out;
        for (unsigned l = 0; l < screen.scrollbackInUse(); ++l)
            out << screen.lineText(int(l));
        return out;
    }
    QByteArray snapshot() const
    {
        // Takes the raw bytes of the cells, so colours and attributes count as well as text, and
        // covers the scrollback too, as numberOfLines() includes it. The cursor is appended
        // because two equal grids can still differ in where the next character goes. Calls
        // recorded by rec are not part of it.
        QByteArray out;
        for (int l = 0; l < screen.numberOfLines(); ++l)
            out.append(reinterpret_cast<const char *>(screen.cellsOfLine(l)), qsizetype(sizeof(VT100Cell)) * screen.width());
        out += cursor().toLatin1();
        return out;
    }
};

// Lists the rows that have at least one dirty cell, such as "5,6,7". The flags lie row after row,
// width() to a row; the break keeps a row from being listed twice.
QString dirtyRows(const VT100Screen &s)
{
    QStringList rows;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.dirty()[y * s.width() + x]) {
                rows << QString::number(y);
                break;
            }
    return rows.join(u',');
}

} // namespace

// Qt Test runs the private slots as tests, and a slot with the suffix _data fills the table for
// the slot of the same name. The names and types given to QFETCH must match those of addColumn. As
// the class with Q_OBJECT lives in a .cpp file, the generated .moc has to be included at the end.
class TestScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A cursor movement leaves a pending wrap: the next character lands in
    // the last column of the row moved to (as on a VT100 and xterm).
    void movementEndsPendingWrap_data()
    {
        // The row and column say where the X should land, starting from a pending wrap on row 1 of
        // a 10-column screen. "back" expects column 8: the pending wrap counts as standing in
        // column 9, and one step left of that is 8.
        QTest::addColumn<QByteArray>("move");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::newRow("down") << QByteArray("\033[2B") << 3 << 9;
        QTest::newRow("up") << QByteArray("\033[A") << 0 << 9;
        QTest::newRow("forward") << QByteArray("\033[C") << 1 << 9;
        QTest::newRow("back") << QByteArray("\033[D") << 1 << 8;
        QTest::newRow("column") << QByteArray("\033[10G") << 1 << 9;
        QTest::newRow("position") << QByteArray("\033[2;10H") << 1 << 9;
    }

    void movementEndsPendingWrap()
    {
        QFETCH(QByteArray, move);
        QFETCH(int, row);
        QFETCH(int, column);
        Term t(10, 5);
        t.feed("\033[2;1H0123456789"); // pending wrap on row 1
        // A column equal to the width is how the screen shows a pending wrap; without this check
        // the test could pass with no wrap to end.
        QCOMPARE(t.screen.cursorColumn(), 10);
        // Had the wrap survived the move, the X would land in column 0 of the following row.
        t.feed(move + "X");
        // cellsOfLine() counts from the oldest scrollback line, so the index equals the screen row
        // only while the scrollback is empty, which the last check of this test confirms.
        QCOMPARE(int(t.screen.cellsOfLine(row)[column].ch), int('X'));
        QCOMPARE(t.screen.cursorRow(), row);
        QCOMPARE(t.scrollback(), QStringList());
    }

    void lineFeeds()
    {
        Term t(80, 25);
        t.numberRows();
        // A line feed on the bottom row with no margins set scrolls the whole screen: the "0" goes
        // into the scrollback and a blank row comes in below.
        t.feed("\033[25;1H\n");
        QCOMPARE(t.scrollback(), QStringList{"0"});
        QCOMPARE(t.row(0), QStringLiteral("1"));
        QCOMPARE(t.row(24), QString());
        QCOMPARE(t.cursor(), QStringLiteral("24,0"));

        // Region rows 5 to 10, cursor on 10: only the region scrolls.
        Term r(80, 25);
        r.numberRows();
        // numberRows() has written to all rows; unless the flags are cleared here, dirtyRows()
        // would list the whole screen and not just what the scroll touched.
        r.screen.resetDirty();
        r.feed("\033[6;11r\033[11;1H\n");
        // The region does not start on row 0, so the row pushed out of its top, "5", is discarded.
        QCOMPARE(r.scrollback(), QStringList());
        QCOMPARE(r.row(5), QStringLiteral("6"));
        QCOMPARE(r.row(10), QString());
        QCOMPARE(r.row(11), QStringLiteral("11"));
        QCOMPARE(dirtyRows(r.screen), QStringLiteral("5,6,7,8,9,10"));
        // Below the region on the last row: the region scrolls.
        r.feed("\033[25;1H\n");
        // This is the region's second scroll, so row 5 has gone from "6" to "7".
        QCOMPARE(r.row(5), QStringLiteral("7"));
        QCOMPARE(r.cursor(), QStringLiteral("24,0"));
        // A region starting on row 0 feeds the scrollback.
        Term z(80, 25);
        z.numberRows();
        z.feed("\033[1;11r\033[11;1H\n");
        QCOMPARE(z.scrollback(), QStringList{"0"});
        QCOMPARE(z.row(11), QStringLiteral("11"));
    }

    void indexAndReverseIndex()
    {
        Term t(80, 10);
        t.numberRows();
        // The region is rows 2 to 4. ESC D on its bottom row scrolls it up by one: "2" is lost,
        // "3" moves to row 2 and row 4 turns blank.
        t.feed("\033[3;5r\033[5;1H\033D");
        QCOMPARE(t.row(2), QStringLiteral("3"));
        QCOMPARE(t.row(4), QString());
        // ESC M on the region's top row is the reverse: a blank row comes in at row 2 and "3"
        // moves back down to row 3.
        t.feed("\033[3;1H\033M");
        QCOMPARE(t.row(2), QString());
        QCOMPARE(t.row(3), QStringLiteral("3"));
        // ESC E goes down one row and also to column 0, here from 7,3 to 8,0. That is below the
        // region, so nothing scrolls.
        t.feed("\033[8;4H\033E");
        QCOMPARE(t.cursor(), QStringLiteral("8,0"));
        t.feed("\033[1;1H\033M"); // above the region: no scrolling
        QCOMPARE(t.cursor(), QStringLiteral("0,0"));
        QCOMPARE(t.row(0), QStringLiteral("0"));
    }

    void erase_data()
    {
        QTest::addColumn<QByteArray>("input");
        // Erased cells at the end of a row do not show in its text, while those before other text
        // read as spaces. So "klmn" means that columns 4 to 9 are blank.
        QTest::addColumn<QStringList>("rows");      // rows 0 to 2 after
        QTest::addColumn<QStringList>("scrollback");
        // The common start on a 10 by 5 screen: three full rows, two blank ones, and the cursor on
        // the "o" at row 1, column 4. The final move also ends the pending wrap that the full
        // third row left.
        const QByteArray fill = "abcdefghij\r\nklmnopqrst\r\nuvwxyz0123\033[2;5H";
        QTest::newRow("ED 0") << fill + "\033[J" << QStringList{"abcdefghij", "klmn", ""} << QStringList();
        // The cell under the cursor is erased too, which makes five spaces and not four. The
        // wholly erased row 0 goes into the scrollback, while the partly erased row 1 does not.
        QTest::newRow("ED 1") << fill + "\033[1J" << QStringList{"", "     pqrst", "uvwxyz0123"} << QStringList{"abcdefghij"};
        // All five rows go into the scrollback, blank ones included. The cursor remains at column
        // 4, so one step back puts the x in column 3.
        QTest::newRow("ED 2 keeps the cursor") << fill + "\033[2J\033[Dx" << QStringList{"", "   x", ""}
                                                << QStringList{"abcdefghij", "klmnopqrst", "uvwxyz0123", "", ""};
        // From the home position ED 0 clears the whole screen and then saves the rows as ED 2
        // does; from the middle of the screen it saves nothing.
        QTest::newRow("ED 0 at home") << fill + "\033[H\033[J" << QStringList{"", "", ""}
                                      << QStringList{"abcdefghij", "klmnopqrst", "uvwxyz0123", "", ""};
        // An unknown ED parameter acts like 0, whereas an unknown EL parameter, tested below, does
        // nothing.
        QTest::newRow("ED 9") << fill + "\033[9J" << QStringList{"abcdefghij", "klmn", ""} << QStringList();
        QTest::newRow("EL 0") << fill + "\033[K" << QStringList{"abcdefghij", "klmn", "uvwxyz0123"} << QStringList();
        QTest::newRow("EL 1") << fill + "\033[1K" << QStringList{"abcdefghij", "     pqrst", "uvwxyz0123"} << QStringList();
        QTest::newRow("EL 2") << fill + "\033[2K" << QStringList{"abcdefghij", "", "uvwxyz0123"} << QStringList();
        QTest::newRow("EL 3 nothing") << fill + "\033[3K" << QStringList{"abcdefghij", "klmnopqrst", "uvwxyz0123"} << QStringList();
        // ECH blanks "opq" in place, and "rst" does not move. ICH and DCH below shift the rest of
        // the row instead.
        QTest::newRow("ECH") << fill + "\033[3X" << QStringList{"abcdefghij", "klmn   rst", "uvwxyz0123"} << QStringList();
        QTest::newRow("ECH past the end") << fill + "\033[999X" << QStringList{"abcdefghij", "klmn", "uvwxyz0123"} << QStringList();
        // The two blanks push "opqr" to the right, and "st" falls off the edge without wrapping to
        // the next row.
        QTest::newRow("ICH") << fill + "\033[2@" << QStringList{"abcdefghij", "klmn  opqr", "uvwxyz0123"} << QStringList();
        QTest::newRow("ICH 200 blanks the rest") << fill + "\033[200@" << QStringList{"abcdefghij", "klmn", "uvwxyz0123"} << QStringList();
        QTest::newRow("DCH") << fill + "\033[2P" << QStringList{"abcdefghij", "klmnqrst", "uvwxyz0123"} << QStringList();
        QTest::newRow("DCH past the end") << fill + "\033[99P" << QStringList{"abcdefghij", "klmn", "uvwxyz0123"} << QStringList();
        QTest::newRow("IL") << fill + "\033[L" << QStringList{"abcdefghij", "", "klmnopqrst"} << QStringList();
        QTest::newRow("DL") << fill + "\033[M" << QStringList{"abcdefghij", "uvwxyz0123", ""} << QStringList();
        // IL and DL act only with the cursor inside the scroll region; the cursor is on row 2 here
        // and the region ends on row 1.
        QTest::newRow("IL below the region") << fill + "\033[1;2r\033[3;1H\033[L"
                                             << QStringList{"abcdefghij", "klmnopqrst", "uvwxyz0123"} << QStringList();
        QTest::newRow("IL above the region") << fill + "\033[2;3r\033[1;1H\033[L"
                                             << QStringList{"abcdefghij", "klmnopqrst", "uvwxyz0123"} << QStringList();
        QTest::newRow("DL above the region") << fill + "\033[2;3r\033[1;1H\033[M"
                                             << QStringList{"abcdefghij", "klmnopqrst", "uvwxyz0123"} << QStringList();
        // Both text rows from the cursor down are pushed out of the region's bottom and lost. They
        // do not move on into row 3.
        QTest::newRow("IL 2 in region") << fill + "\033[1;3r\033[2;1H\033[2L"
                                        << QStringList{"abcdefghij", "", ""} << QStringList();
        QTest::newRow("SU") << fill + "\033[S" << QStringList{"klmnopqrst", "uvwxyz0123", ""} << QStringList{"abcdefghij"};
        // Rows leave through the top of the region, but as it begins on row 1 they are dropped,
        // not kept in the scrollback.
        QTest::newRow("SU 2 in region") << fill + "\033[2;3r\033[2S"
                                        << QStringList{"abcdefghij", "", ""} << QStringList();
        // The count is cut to the five rows of the screen. Without that limit the scrollback would
        // gain 99 lines instead of five.
        QTest::newRow("SU 99 is the region's height") << fill + "\033[99S" << QStringList{"", "", ""}
                                                       << QStringList{"abcdefghij", "klmnopqrst", "uvwxyz0123", "", ""};
        QTest::newRow("SD") << fill + "\033[T" << QStringList{"", "abcdefghij", "klmnopqrst"} << QStringList();
        QTest::newRow("SD 2 in region") << fill + "\033[1;2r\033[2T"
                                        << QStringList{"", "", "uvwxyz0123"} << QStringList();
        QTest::newRow("SD with ^") << fill + "\033[2^" << QStringList{"", "", "abcdefghij"} << QStringList();
        // In xterm, T with five parameters belongs to highlight mouse tracking, so it must not be
        // taken for SD.
        QTest::newRow("T with 5 parameters is no scroll") << fill + "\033[1;1;1;1;1T"
                                                          << QStringList{"abcdefghij", "klmnopqrst", "uvwxyz0123"} << QStringList();
        // The count is cut to the region's two rows. Deleted lines do not go into the scrollback
        // even when the region starts on row 0, unlike lines scrolled out by SU.
        QTest::newRow("DL 99 in region") << fill + "\033[1;2r\033[1;1H\033[99M"
                                         << QStringList{"", "", "uvwxyz0123"} << QStringList();
    }
    void erase()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, scrollback);
        Term t(10, 5);
        t.feed(input);
        QCOMPARE((QStringList{t.row(0), t.row(1), t.row(2)}), rows);
        QCOMPARE(t.scrollback(), scrollback);
    }

    void erasedCellsTakeTheCurrentColours()
    {
        Term t(10, 3);
        // Under background 4, EL 2 erases row 0, then ECH erases one cell at row 1, column 2. With
        // 10 columns that cell has index 1 * 10 + 2 = 12.
        t.feed("abc\033[44m\033[2K\033[2;3H\033[1X");
        QCOMPARE(int(t.screen.screenLines()[0].bg), 4);
        QCOMPARE(int(t.screen.screenLines()[0].ch), 0);
        QCOMPARE(int(t.screen.screenLines()[12].bg), 4);
        // Cell 13 lies just behind the erased one and keeps the background of an untouched cell,
        // so ECH coloured no more than it erased.
        QCOMPARE(int(t.screen.screenLines()[13].bg), 17);
    }

    void cursorMovement_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("cursor");
        QTest::newRow("CUP") << QByteArray("\033[3;7H") << "2,6";
        // Clamped to the last real column, 79. Only writing a character leads to the pending-wrap
        // column 80.
        QTest::newRow("CUP clamped") << QByteArray("\033[65535;65535H") << "24,79";
        QTest::newRow("HVP") << QByteArray("\033[2;2f") << "1,1";
        QTest::newRow("CUU stops at top") << QByteArray("\033[5;1H\033[99A") << "0,0";
        QTest::newRow("CUU 0 is 1") << QByteArray("\033[5;1H\033[0A") << "3,0";
        // The region is rows 3 to 9. A cursor that starts inside it stops at its margin; one that
        // starts outside, as in the next row, runs to the edge of the screen.
        QTest::newRow("CUU stops at region top") << QByteArray("\033[4;10r\033[8;1H\033[99A") << "3,0";
        QTest::newRow("CUU above region") << QByteArray("\033[4;10r\033[3;1H\033[99A") << "0,0";
        QTest::newRow("CUD stops at region bottom") << QByteArray("\033[4;10r\033[5;1H\033[99B") << "9,0";
        QTest::newRow("CUD below region") << QByteArray("\033[4;10r\033[12;1H\033[99B") << "24,0";
        QTest::newRow("CUF") << QByteArray("\033[99999C") << "0,79";
        QTest::newRow("CUB") << QByteArray("\033[1;10H\033[3D") << "0,6";
        QTest::newRow("CHA") << QByteArray("\033[200G") << "0,79";
        QTest::newRow("VPA") << QByteArray("\033[1;5H\033[7d") << "6,4";
        QTest::newRow("VPR") << QByteArray("\033[3;5H\033[2e") << "4,4";
        // In origin mode CUP counts from the region's top, row 4, so 3;5 means row 6. VPR then
        // adds 2 to give 8; the origin must not be added a second time.
        QTest::newRow("VPR in origin mode") << QByteArray("\033[5;20r\033[?6h\033[3;5H\033[2e") << "8,4";
        QTest::newRow("origin mode CUP") << QByteArray("\033[5;20r\033[?6h\033[2;3H") << "5,2";
        QTest::newRow("origin mode region homes to top") << QByteArray("\033[?6h\033[5;20r") << "4,0";
        // A refused region must not home the cursor either, which is why these rows first move it
        // to 2,2.
        QTest::newRow("region ignored") << QByteArray("\033[3;3H\033[5;3r") << "2,2";
        QTest::newRow("region of one row ignored") << QByteArray("\033[3;3H\033[5;5r") << "2,2";
        // The bottom margin is cut to the screen and the region is accepted. Column 0 in the
        // result shows that the cursor was homed, and row 24 that the region reaches the last row.
        QTest::newRow("region past the screen ends at its bottom") << QByteArray("\033[3;3H\033[5;99r\033[99B") << "24,0";
        QTest::newRow("region from past the screen ignored") << QByteArray("\033[3;3H\033[99r") << "2,2";
        QTest::newRow("IL goes to column 0") << QByteArray("\033[5;10r\033[7;9H\033[2L") << "6,0";
        QTest::newRow("DL goes to column 0") << QByteArray("\033[5;10r\033[7;9H\033[2M") << "6,0";
        QTest::newRow("IL above the region stays") << QByteArray("\033[5;10r\033[2;9H\033[2L") << "1,8";
        QTest::newRow("SU and SD stay") << QByteArray("\033[5;10r\033[7;9H\033[2S\033[3T") << "6,8";
        QTest::newRow("region reset homes") << QByteArray("\033[3;3H\033[r") << "0,0";
        QTest::newRow("BS") << QByteArray("ab\b") << "0,1";
        QTest::newRow("BS at column 0") << QByteArray("\b") << "0,0";
        // The pending column 80 counts as 79, so one backspace leads to 78.
        QTest::newRow("BS with a wrap pending") << QByteArray("\033[1;80Hx\b") << "0,78";
        QTest::newRow("CR") << QByteArray("abc\r") << "0,0";
        QTest::newRow("tab") << QByteArray("\t") << "0,8";
        QTest::newRow("tab to the edge") << QByteArray("\033[1;75H\t") << "0,79";
        QTest::newRow("tab at the edge stays") << QByteArray("\033[1;75H\t\t") << "0,79";
        QTest::newRow("save restore") << QByteArray("\033[4;9H\0337\033[H\0338") << "3,8";
        // Saving alone moves the cursor back from 80 to 79, with no restore involved.
        QTest::newRow("save clamps a pending wrap") << QByteArray("\033[1;80Hx\0337") << "0,79";
        QTest::newRow("restore without save") << QByteArray("\033[4;9H\0338") << "0,0";
    }
    void cursorMovement()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, cursor);
        Term t(80, 25);
        t.feed(input);
        QCOMPARE(t.cursor(), cursor);
    }

    void tabStops()
    {
        // Wide enough to have columns beyond the stored tab stops.
        Term t(400, 5);
        // Clears all stops and sets a single one at column 4, where the tab from column 0 then
        // ends.
        t.feed("\033[3g\033[1;5H\033H\033[1;1H\t");
        QCOMPARE(t.cursor(), QStringLiteral("0,4"));
        // CSI g clears the stop under the cursor, which still stands on column 4. With none left,
        // the tab runs to the last column.
        t.feed("\033[g\033[1;1H\t");
        QCOMPARE(t.cursor(), QStringLiteral("0,399"));
        // Beyond the 300 kept stops nothing is set or read.
        t.feed("\033[1;350H\033H\033[0g\033[1;340H\t");
        QCOMPARE(t.cursor(), QStringLiteral("0,399"));
        // A tab stops in the last column without a pending wrap, also
        // after a backspace from one; a wrap already pending stays (xterm).
        Term w(80, 5);
        w.feed("\033[1;75H\tX");
        QCOMPARE(w.row(0), QString(79, u' ') + u'X');
        QCOMPARE(w.row(1), QString());
        // The O in column 79 leaves a wrap pending, the backspace goes to 78 and the tab returns
        // to 79. The o must replace the O there and not wrap.
        w.feed("\033[2;80HO\b\to");
        QCOMPARE(w.row(1), QString(79, u' ') + u'o');
        QCOMPARE(w.row(2), QString());
        // Here nothing ends the wrap: the tab leaves the cursor where it is, and the b starts the
        // next row.
        w.feed("\033[3;1H" + QByteArray(80, 'a') + "\tb");
        QCOMPARE(w.row(2), QString(80, u'a'));
        QCOMPARE(w.row(3), QStringLiteral("b"));
        w.feed("\033[?7l\033[5;75H\tY");
        QCOMPARE(w.row(4), QString(79, u' ') + u'Y');
    }

    void writing_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("cursor");
        const QByteArray a85 = QByteArray(80, 'a') + "bcdef";
        QTest::newRow("wrap") << a85 << false << QStringList{QString(80, u'a'), "bcdef"} << "1,5";
        QTest::newRow("exactly a line") << QByteArray(80, 'a') << false << QStringList{QString(80, u'a'), ""} << "0,80";
        // The a and b take columns 77 and 78; c to f then overwrite one another in column 79, and
        // only the f stays.
        QTest::newRow("wrap off") << QByteArray("\033[?7l\033[1;78Habcdef") << false
                                  << QStringList{QString(77, u' ') + "abf", ""} << "0,80";
        QTest::newRow("insert") << QByteArray("abcdef\033[4h\033[1;3HX") << false << QStringList{"abXcdef", ""} << "0,3";
        // The row is 79 times "a" and a "z". Inserting the X pushes the z off the edge, and it
        // does not appear on the next row.
        QTest::newRow("insert on a full line") << QByteArray(80, 'a').replace(79, 1, "z") + "\033[4h\033[1;3HX" << false
                                               << QStringList{"aaXaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", ""} << "0,3";
        // ESC ( 0 switches G0 to line drawing and ESC ( B switches it back, so the same letter q
        // gives first a line and then a plain q.
        QTest::newRow("line drawing") << QByteArray("\033(0lqk\033(Bq") << false << QStringList{"┌─┐q", ""} << "0,4";
        // ESC ) 0 changes G1 alone. SO (0x0e) selects G1 for the first x, and SI (0x0f) goes back
        // to G0 for the second.
        QTest::newRow("G1 with SO") << QByteArray("\033)0\x0ex\x0fx") << false << QStringList{"│x", ""} << "0,2";
        QTest::newRow("graphics table") << QByteArray("\033(0_`afgjmnorsuvwy{|}~\033(B") << false
                                        << QStringList{QString::fromUtf8("\u00a0•▒°±┘└┼───┤┴┬≤π≠£•"), ""} << "0,19";
        QTest::newRow("double width") << QByteArray("\xe4\xbd\xa0x") << true << QStringList{QString::fromUtf8("你x"), ""} << "0,3";
        QTest::newRow("single width") << QByteArray("\xe4\xbd\xa0x") << false << QStringList{QString::fromUtf8("你x"), ""} << "0,2";
        // A wide character that does not fit goes whole to the next line.
        QTest::newRow("wide in the last column") << QByteArray("\033[1;80H\xe4\xbd\xa0") << true
                                                 << QStringList{"", QString::fromUtf8("你")} << "1,2";
        // With a and b in columns 78 and 79 and wrapping off, the wide character cannot go to the
        // next line. It takes the last two columns and replaces both letters.
        QTest::newRow("wide in the last column, no wrap") << QByteArray("\033[?7l\033[1;79Hab\xe4\xbd\xa0") << true
                                                          << QStringList{QString(78, u' ') + QString::fromUtf8("你"), ""} << "0,80";
        // Widths by Unicode's properties: what is not East Asian wide takes one cell.
        QTest::newRow("box drawing, euro, arrows") << QByteArray("┌──┐|€→←✓") << true
                                                   << QStringList{QString::fromUtf8("┌──┐|€→←✓"), ""} << "0,9";
        QTest::newRow("fullwidth and hangul") << QByteArray("Ａ한x") << true << QStringList{QString::fromUtf8("Ａ한x"), ""} << "0,5";
        // Each emoji lies outside the 16-bit range but still takes two cells: 2 + 1 + 2 + 1 = 6.
        QTest::newRow("emoji") << QByteArray("\xf0\x9f\x98\x80|\xf0\x9f\x8d\xa3|") << true
                               << QStringList{QString::fromUtf8("😀|🍣|"), ""} << "0,6";
        QTest::newRow("emoji across the edge") << QByteArray("\033[1;80H\xf0\x9f\x98\x80") << true
                                               << QStringList{"", QString::fromUtf8("😀")} << "1,2";
        QTest::newRow("combining marks compose") << QByteArray("e\xcc\x81|a\xcc\x8a|") << true
                                                 << QStringList{QString::fromUtf8("é|å|"), ""} << "0,4";
        // The mark is dropped when it cannot be composed with its letter; it takes no cell of its
        // own.
        QTest::newRow("mark without a composed form") << QByteArray("x\xcc\x81|") << true << QStringList{"x|", ""} << "0,2";
        // The zero width space and the joiner take no cell, but the soft hyphen takes one, hence
        // column 4. The literal is split because a hex escape would otherwise swallow the
        // following b or c as another digit.
        QTest::newRow("zero width") << QByteArray("a\xe2\x80\x8b" "b\xe2\x80\x8d" "c\xc2\xad") << true
                                    << QStringList{QString::fromUtf8("abc\u00ad"), ""} << "0,4";
        QTest::newRow("stray SOH") << QByteArray("ab\x01" "c") << false << QStringList{"abc", ""} << "0,3";
        QTest::newRow("DECALN") << QByteArray("\033[2;3H\033#8") << false << QStringList{QString(80, u'E'), QString(80, u'E')} << "1,2";
        // Between CSI 5i and CSI 4i text goes to the capture and not to the screen. The line feed
        // is captured as well, so "cd" continues on row 0.
        QTest::newRow("print capture") << QByteArray("ab\033[5ihidden\ntext\033[4icd") << false << QStringList{"abcd", ""} << "0,4";
    }
    void writing()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, wide);
        QFETCH(QStringList, rows);
        QFETCH(QString, cursor);
        Term t(80, 5);
        t.rec.wide = wide;
        t.feed(input);
        QCOMPARE((QStringList{t.row(0), t.row(1)}), rows);
        QCOMPARE(t.cursor(), cursor);
    }

    // A mark that arrives apart from its character (another chunk, after a
    // pending wrap) still joins it.
    void markJoinsTheCellBefore()
    {
        Term t(10, 3);
        t.feed("cafe");
        t.feed("\xcc\x81");
        QCOMPARE(t.row(0), QString::fromUtf8("café"));
        // The cursor now stands at column 10, one past the last cell. The mark that follows has to
        // look at column 9 and must not carry out the wrap.
        t.feed("\033[2;1H0123456789");
        t.feed("\xcc\x88"); // on the 9 in the last column: no composed form
        t.feed("\033[3;1Ho\xcc\x88");
        QCOMPARE(t.row(1), QStringLiteral("0123456789"));
        QCOMPARE(t.row(2), QString::fromUtf8("ö"));
        QCOMPARE(t.cursor(), QStringLiteral("2,1"));
    }

    void wideCellsCarryAMarker()
    {
        Term t(80, 5);
        t.rec.wide = true;
        t.feed("\xe4\xbd\xa0");
        QCOMPARE(int(t.screen.screenLines()[0].ch), 0x4f60);
        // The second cell of a wide character holds a marker, which keeps column numbers true
        // while lineText() leaves it out.
        QCOMPARE(int(t.screen.screenLines()[1].ch), int(kDoubleWidthMarker));
        // Text never forges a marker.
        Term f(80, 5);
        // These bytes encode U+FFFF, a noncharacter; the cell receives the replacement character
        // U+FFFD instead.
        f.feed("\xef\xbf\xbf");
        QCOMPARE(int(f.screen.screenLines()[0].ch), 0xfffd);
    }

    void sessionCalls()
    {
        Term t(80, 25);
        // OSC 0 sets title and name, OSC 1 the name alone, OSC 2 the title alone. The first BEL
        // after "win" ends the sequence and only the second rings. The carriage return is missing
        // from the printed text, and the empty capture prints nothing. After mode 40 is reset, the
        // final ?3l asks for no resize.
        t.feed("\033]0;both\a\033]1;icon\a\033]2;win\a\a\033[5iab\r\ncd\033[4i\033[5i\033[4i\033[?3h\033[?40l\033[?3l");
        QCOMPARE(t.rec.calls, (QStringList{"title:both", "name:both", "name:icon", "title:win", "beep", "bell",
                                           "print:ab\ncd", "resize:132x25", "scrollEnd"}));
        t.rec.calls.clear();
        // The flag silences the sound only; the session still hears of the bell.
        t.screen.setPlayBellFlag(false);
        t.feed("\a");
        QCOMPARE(t.rec.calls, QStringList{"bell"});
        // The column switch among other modes of one sequence.
        t.rec.calls.clear();
        // Mode 40 is still off from the first input, so the resize shows that setting it takes
        // effect before the 3 later in the same sequence.
        t.feed("\033[?40;7;3h");
        QCOMPARE(t.rec.calls, (QStringList{"resize:132x25", "scrollEnd"}));
    }

    void printCaptureIsCapped()
    {
        Term t(80, 5);
        t.feed("\033[5i");
        // Twenty chunks of 64 KiB make 1,310,720 bytes, which must stay above kMaxPrintCapture for
        // the cap to be tested. The capture is left open, so the text is read straight from the
        // screen object, and what exceeds the cap must not spill onto the grid.
        const QByteArray chunk(64 * 1024, 'p');
        for (int i = 0; i < 20; ++i)
            t.feed(chunk);
        QCOMPARE(t.screen.printToAnsiString().size(), qsizetype(VT100Screen::kMaxPrintCapture));
        QCOMPARE(t.row(0), QString());
    }

    void savedScreen()
    {
        Term t(10, 3);
        // Mode 47 saves a copy but leaves the contents and the cursor alone, so "two" is written
        // right behind "one".
        t.feed("one\033[?47htwo");
        QCOMPARE(t.row(0), QStringLiteral("onetwo"));
        t.feed("\033[2J\033[?47l");
        QCOMPARE(t.row(0), QStringLiteral("one"));
        QVERIFY(!t.screen.hasSavedBuffer());
        t.feed("\033[?47l"); // nothing saved: nothing happens
        QCOMPARE(t.row(0), QStringLiteral("one"));
        t.feed("\033[?47h");
        // A resize discards the saved copy, so a later reset of mode 47 has nothing to restore.
        t.screen.resizeWidth(12, 3);
        QVERIFY(!t.screen.hasSavedBuffer());
    }

    // 1049: the cursor saved, a blank alternate screen, and back.
    void alternateScreen()
    {
        Term t(10, 3);
        t.feed("one\033[?1049h");
        QCOMPARE(t.row(0), QString());
        QCOMPARE(t.cursor(), QStringLiteral("0,3"));
        // If the second set saved again, "two" would replace the saved "one" and the reset below
        // would bring back the wrong screen.
        t.feed("\033[Htwo\033[?1049h");
        QCOMPARE(t.row(0), QStringLiteral("two")); // a second set changes nothing
        t.feed("\033[?1049l");
        QCOMPARE(t.row(0), QStringLiteral("one"));
        QCOMPARE(t.cursor(), QStringLiteral("0,3"));
        QCOMPARE(t.scrollback(), QStringList());

        // Among other modes of one sequence, either way round.
        Term m(10, 3);
        // Mode 25 is switched off first, so that finding the cursor visible afterwards proves the
        // combined sequence handled it. The switch of screens must not stop the parameters beside
        // it from being applied, whether they come before or after it.
        m.feed("one\033[?25l\033[?1;25;1049h");
        QCOMPARE(m.row(0), QString());
        QVERIFY(m.terminal.cursorMode());
        QVERIFY(m.terminal.cursorVisible());
        m.feed("\033[?1049;1l");
        QCOMPARE(m.row(0), QStringLiteral("one"));
        QVERIFY(!m.terminal.cursorMode());
    }

    // DECSTR: margins, character sets and the saved cursor as at start;
    // the cells and the cursor stay (as in xterm).
    void softReset()
    {
        Term t(10, 5);
        // Sets margins, line drawing and a saved cursor at 2,5, then writes "ab" as graphics
        // before the reset. Those two cells keep their graphics form, and the cursor stays behind
        // them at 0,4.
        t.feed("\033[2;4r\033(0\033[3;6H\0337\033[1;3Hab\033[!p");
        QCOMPARE(t.row(0), QStringLiteral("  \u2592\u2409"));
        QCOMPARE(t.cursor(), QStringLiteral("0,4"));
        QCOMPARE(t.screen.scrollTop(), 0);
        QCOMPARE(t.screen.scrollBottom(), 4);
        // The q comes out as a plain letter because the character set was reset. ESC 8 goes to 0,0
        // and not to 2,5 because the saved cursor was forgotten.
        t.feed("q\0338");
        QCOMPARE(t.row(0), QStringLiteral("  \u2592\u2409q"));
        QCOMPARE(t.cursor(), QStringLiteral("0,0"));
    }

    void reverseScreenMarksEverything()
    {
        Term t(10, 3);
        // Clears earlier marks, so that those found below come from the mode switch.
        t.screen.resetDirty();
        t.feed("\033[?5h");
        QCOMPARE(dirtyRows(t.screen), QStringLiteral("0,1,2"));
        QVERIFY(t.terminal.screenMode());
    }

    void resize()
    {
        // Shrinking before any child has started drops the top rows.
        Term t(80, 25);
        t.numberRows();
        // The cursor is on row 22. Five rows go at the top, so it must follow its text to row 17.
        t.feed("\033[23;5H");
        t.screen.resizeWidth(80, 20);
        QCOMPARE(t.scrollback(), QStringList());
        QCOMPARE(t.row(0), QStringLiteral("5"));
        QCOMPARE(t.cursor(), QStringLiteral("17,4"));
        QCOMPARE(t.screen.scrollBottom(), 19);

        // With a child they go into the scrollback.
        PTYTask task;
        QVERIFY(task.launchWithPath(QStringLiteral("/bin/sleep"), {QStringLiteral("10")}, {}, 80, 25).ok());
        Term c(80, 25);
        c.screen.setShellTask(&task);
        c.numberRows();
        c.screen.resizeWidth(80, 20);
        QCOMPARE(c.scrollback(), (QStringList{"0", "1", "2", "3", "4"}));
        QCOMPARE(c.screen.numberOfLines(), 25);
        // Blank rows below the cursor go first; only what still does not fit
        // leaves at the top.
        for (int lines : {3, 22}) {
            Term b(80, 25);
            b.screen.setShellTask(&task);
            for (int i = 1; i <= lines; ++i)
                b.feed(QByteArray::number(i) + "\r\n");
            b.screen.resizeWidth(80, 20);
            // With 3 lines the cursor is on row 3 and five blank rows go, so nothing scrolls out.
            // With 22 lines it is on row 22: the two blank rows below go first, then 22 - 19 = 3
            // lines leave at the top, row 0 shows "4" and the cursor ends on row 19.
            QStringList gone;
            for (int i = 1; i <= lines - 19; ++i)
                gone << QString::number(i);
            QCOMPARE(b.scrollback(), gone);
            QCOMPARE(b.row(0), QString::number(lines - 19 > 0 ? lines - 18 : 1));
            QCOMPARE(b.cursor(), QStringLiteral("%1,0").arg(std::min(lines, 19)));
        }
        task.stop();

        // Narrower then wider: rows keep what fits; the scrollback too.
        Term w(20, 4);
        // The three CR LF pairs lead to the bottom row, and the last line feed scrolls the full
        // first row into the scrollback. "second" is then on row 0.
        w.feed("0123456789abcdefghij\r\nsecond\r\n\r\n\n");
        QCOMPARE(w.scrollback(), QStringList{"0123456789abcdefghij"});
        w.feed("\033[2;18H");
        w.screen.resizeWidth(10, 4);
        QCOMPARE(w.scrollback(), QStringList{"0123456789"});
        QCOMPARE(w.cursor(), QStringLiteral("1,9"));
        // Lines are cut and not rewrapped: the "abcdefghij" lost at width 10 does not return when
        // the screen grows again.
        w.screen.resizeWidth(30, 6);
        QCOMPARE(w.scrollback(), QStringList{"0123456789"});
        QCOMPARE(w.row(0), QStringLiteral("second"));
        QCOMPARE(w.screen.height(), 6);

        // A minimum and a maximum keep the grid usable.
        w.screen.resizeWidth(0, -5);
        QCOMPARE(w.screen.width(), VT100Screen::kMinWidth);
        QCOMPARE(w.screen.height(), VT100Screen::kMinHeight);
        // Writes past the edges and scrolls on the smallest grid, to exercise wrapping there
        // before the next resize.
        w.feed("\033[99;99Hxyz\n\n\n");
        w.screen.resizeWidth(100000, 100000);
        QCOMPARE(w.screen.width(), VT100Screen::kMaxWidth);
        // Too small to use: ignored.
        w.screen.setWidth(9, 20);
        QCOMPARE(w.screen.width(), VT100Screen::kMaxWidth);
        w.screen.setWidth(40, 10);
        QCOMPARE(w.screen.width(), 40);
        // The e fills the last cell of the last row. The n wraps, which scrolls the screen, so the
        // e is found on row 8 and "nd" on row 9.
        w.feed("\033[10;40Hend");
        QCOMPARE(w.row(8), QString(39, u' ') + u'e');
        QCOMPARE(w.row(9), QStringLiteral("nd"));
    }

    void scrollbackCapacity()
    {
        Term t(10, 3);
        // The first two line feeds only move the cursor down the three rows. The other 1000 each
        // scroll one line out, which puts "0" to "999" into the scrollback.
        for (int i = 0; i < 1002; ++i)
            t.feed(QByteArray::number(i) + "\r\n");
        QCOMPARE(t.screen.scrollbackInUse(), 1000u);
        QCOMPARE(t.screen.numberOfLines(), 1003);
        QCOMPARE(t.scrollback().first(), QStringLiteral("0"));
        // Shrinking keeps the newest lines, here "900" to "999".
        t.screen.setScrollback(100);
        QCOMPARE(t.screen.scrollbackLines(), 100u);
        QCOMPARE(t.screen.scrollbackInUse(), 100u);
        QCOMPARE(t.scrollback().first(), QStringLiteral("900"));
        QCOMPARE(t.scrollback().last(), QStringLiteral("999"));
        // The ring is full: "1000" enters from the top of the screen and "900", the oldest, is
        // dropped.
        t.feed("x\r\n");
        QCOMPARE(t.scrollback().first(), QStringLiteral("901"));
        // With no capacity, lines scrolled off the top are simply discarded, and raising it again
        // later does not bring back old ones.
        t.screen.setScrollback(0);
        QCOMPARE(t.screen.numberOfLines(), 3);
        t.feed("y\r\n");
        QCOMPARE(t.screen.numberOfLines(), 3);
        t.screen.setScrollback(1000);
        QCOMPARE(t.screen.scrollbackInUse(), 0u);
        // Growing keeps the lines in order.
        for (int i = 0; i < 40; ++i)
            t.feed(QByteArray::number(i) + "\r\n");
        t.screen.setScrollback(5000);
        QCOMPARE(t.scrollback().size(), 40);
        QCOMPARE(t.scrollback().at(39), QStringLiteral("37"));
        Term n(80, 25);
        // 24 line feeds reach the bottom row and the other 40 scroll: 25 + 40 = 65 lines.
        for (int i = 0; i < 64; ++i)
            n.feed("\n");
        QCOMPARE(n.screen.numberOfLines(), 65);
        // A huge capacity is bounded by the cells the ring may hold.
        Term h(1000, 3);
        h.screen.setScrollback(4000000000u);
        // The cast comes before the multiplication, so the product is computed as size_t and not
        // in the narrower unsigned type.
        QVERIFY(std::size_t(h.screen.scrollbackLines()) * 1000 <= VT100Screen::kMaxScrollbackCells);
        // On three rows the third line feed puts a blank line into the scrollback. The three after
        // "line" lift it from the bottom row out of the top, which shows that the bounded ring
        // still stores lines.
        h.feed("\n\n\nline\n\n\n");
        QCOMPARE(h.scrollback().last(), QStringLiteral("line"));
    }

    // Any split of an input into chunks leaves the same screen as the whole.
    void anySplitGivesTheSameScreen_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<quint32>("encoding");
        // Besides ordinary sequences this has a carriage return inside a CSI, broken UTF-8,
        // numbers too large for 32 bits and both ways to end an OSC string, so a split can fall
        // inside each of them.
        QTest::newRow("mixed") << QByteArray("ab\033[1;31mred\033[0m\r\n\xe4\xbd\xa0\xf0\x9f\x98\x80\033]0;t\033\\"
                                             "\033[10\rA\033[2;5r\033[4h\033(0lqk\033(B\033[?7lxyz\033[?7h\033#8\033[5;5H\033[2J"
                                             "\x80\xc3" "A\033]7x\033[5iab\033[4i\033[3;9H\033[1@\033[2P\033[L\033[M\t\tq\b\033M\033D"
                                             "\033[99999999999;99999999999H\0337\033[H\0338\033[6n\033[c")
                               << quint32(4);
        // The second byte of a pair can be plain ASCII here, as in 83 41. A split between the two
        // must not print an A.
        QTest::newRow("shift-jis") << QByteArray("\x82\xa0\x82\xa2 abc\r\n\x83\x41\x83\x43\033[1m\x82\xa4") << quint32(0x80000A01);
        // Ends with a lone lead byte, so the input stops in the middle of a character.
        QTest::newRow("euc-jp") << QByteArray("\xa4\xa2\xa4\xa4\r\n\xa4\xa6x\xa4") << quint32(3);
        QTest::newRow("gbk") << QByteArray("\xc4\xe3\xba\xc3\r\n\x81\x30x") << quint32(0x80000631);
        // Shift JIS read by the Japanese EUC group: the scanner and the
        // converter pair bytes differently.
        QTest::newRow("sjis in the euc group") << QByteArray("*c\xe4\xd7\xcf\x93\x8e\x41x\xcf\x93\x8e") << quint32(8);
        // One character of four bytes, two of them ASCII digits, with three places to split it.
        QTest::newRow("gb18030 four bytes") << QByteArray("a\x81\x30\x81\x30\xc4\xe3") << quint32(0x80000632);
        // A fixed seed makes the noise the same on every run, so a reported split position can be
        // reproduced. The engine's output is set by the C++ standard, and taking it modulo 10
        // avoids the library distributions, whose results may differ.
        std::mt19937 rng(7);
        QByteArray noise;
        for (int i = 0; i < 600; ++i) {
            // Nine draws in ten add a fragment of a sequence, a character or a control; the tenth
            // adds a random byte. Pure random bytes would seldom form anything that looks like a
            // sequence.
            const int pick = int(rng() % 10);
            static const char *pieces[] = {"\033[", "\033]", ";", "7", "m", "\xe4", "\xbd", "\a", "\r\n", "x"};
            noise += pick < 9 ? QByteArray(pieces[pick]) : QByteArray(1, char(rng() & 0xff));
        }
        QTest::newRow("noise") << noise << quint32(4);
    }
    void anySplitGivesTheSameScreen()
    {
        QFETCH(QByteArray, input);
        QFETCH(quint32, encoding);
        // Starts from a new Term for every run, with the row's encoding set before the first byte,
        // so only the chunk borders differ between two runs.
        auto run = [&](const QList<QByteArray> &chunks) {
            Term t(40, 8);
            t.rec.wide = true;
            t.terminal.setEncoding(encoding);
            for (const auto &c : chunks)
                t.feed(c);
            return t.snapshot();
        };
        // The uncut input is the reference. The test thus checks that results agree, not that they
        // match a fixed screen.
        const QByteArray whole = run({input});
        // From 1 to size - 1, so neither part is empty. The message names the position that
        // failed.
        for (int i = 1; i < input.size(); ++i)
            QVERIFY2(run({input.left(i), input.mid(i)}) == whole, qPrintable(QStringLiteral("split at %1").arg(i)));
        // One byte per chunk cuts at every border at once, which catches state that survives a
        // single split but not several within one sequence.
        QList<QByteArray> bytes;
        for (char c : input)
            bytes << QByteArray(1, c);
        QVERIFY(run(bytes) == whole);
    }
};

PF_TEST_MAIN_CORE(TestScreen)
#include "tst_screen.moc"
