/*
 * Feeds escape sequences to a terminal wired to a screen and checks the state they leave: colour
 * codes, extended colours, modes and saved attributes. It also checks the opposite direction, the
 * bytes made for keys, mouse events and replies, and a few string helpers. Each row starts from a
 * fresh pair of terminal and screen, so no mode leaks from one row to the next. Expected values
 * are the raw codes that cells carry or the exact bytes sent to the program.
 */
#include "pftest.h"

#include "terminal/vt/vt100feed.h"
#include "terminal/vt/vt100screen.h"
#include "terminal/vt/vt100terminal.h"
#include "terminal/zorazstring.h"
#include "tokendump.h"

using namespace pf;

namespace {

// A terminal and a screen that are given each other's address, so the object has to stay where it
// was built. Encoding 4 is UTF-8. feed() runs the bytes through both halves, so tokens that change
// the terminal and those that draw are both carried out.
struct Wired {
    VT100Terminal terminal;
    VT100Screen screen;
    Wired()
    {
        terminal.setScreen(&screen);
        screen.setTerminal(&terminal);
        terminal.setEncoding(4);
    }
    void feed(const QByteArray &b) { feedTerminal(terminal, screen, b); }
};

} // namespace

class TestModes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sgr_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("fg");
        QTest::addColumn<int>("bg");
        // 16 and 17 are the codes for the default foreground and background. On top of a colour, 8
        // makes it bright, 32 marks bold, 64 blink and 128 underline.
        QTest::newRow("initial") << QByteArray() << 16 << 17;
        // Red is 1, and bold adds both the bright 8 and its own 32: 1 + 8 + 32 = 41. The default
        // colour follows the same rule in the next row.
        QTest::newRow("bold red") << QByteArray("\033[1;31m") << 41 << 17;
        QTest::newRow("bold default") << QByteArray("\033[1m") << 24 + 32 << 17;
        // 91 sets the foreground to 1 + 8 = 9, and the plain background 44 then takes the
        // brightness away again, leaving 1.
        QTest::newRow("bright then plain background") << QByteArray("\033[91m\033[44m") << 1 << 4;
        // A bright background is stored as its plain colour 1, and the brightness goes to the
        // foreground instead: 16 + 8 = 24.
        QTest::newRow("bright background brightens fg") << QByteArray("\033[101m") << 24 << 1;
        QTest::newRow("bright fg") << QByteArray("\033[92m") << 10 << 17;
        QTest::newRow("empty resets") << QByteArray("\033[1;4;5;31;42m\033[m") << 16 << 17;
        QTest::newRow("zero resets") << QByteArray("\033[1;4;5;31;42m\033[0m") << 16 << 17;
        // Parameters act from left to right: the red is wiped by the 0 and only the green after it
        // stays.
        QTest::newRow("reset inside one sequence") << QByteArray("\033[31;0;32m") << 2 << 17;
        // Reverse swaps the two codes, 3 and 4, and the next row shows that 27 swaps them back.
        QTest::newRow("reverse") << QByteArray("\033[33;44;7m") << 4 << 3;
        QTest::newRow("reverse off") << QByteArray("\033[33;44;7;27m") << 3 << 4;
        QTest::newRow("underline blink") << QByteArray("\033[4;5m") << 16 + 64 + 128 << 17;
        QTest::newRow("attributes off") << QByteArray("\033[1;4;5m\033[22;24;25m") << 16 << 17;
        QTest::newRow("default colours") << QByteArray("\033[31;41m\033[39;49m") << 16 << 17;
        QTest::newRow("unknown ignored") << QByteArray("\033[3;9;53m") << 16 << 17;
        // The 5 after 38 and 48 selects the palette and must not be read as blink. Colours beyond
        // the first sixteen are kept apart from these codes, which stay at the defaults.
        QTest::newRow("palette colour is no blink") << QByteArray("\033[38;5;200;48;5;17m") << 16 << 17;
        // The first sixteen palette entries become ordinary codes, so 9 in the next row is red 1
        // with the bright 8.
        QTest::newRow("palette's first sixteen") << QByteArray("\033[38;5;1;48;5;4m") << 1 << 4;
        QTest::newRow("palette's bright eight") << QByteArray("\033[38;5;9m") << 9 << 17;
    }

    // 256 colours and direct colours, with semicolons or colons; cells
    // and erased cells take them; a plain colour ends them.
    void extendedColours_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("fg");
        QTest::addColumn<QString>("bg");
        // Entries from 16 on form a 6 × 6 × 6 cube. 196 - 16 = 180 = 5 × 36 is full red, and 21 -
        // 16 = 5 is full blue.
        QTest::newRow("palette") << QByteArray("\033[38;5;196;48;5;21m") << "ff0000" << "0000ff";
        // Greys start at 232 with level 8 and rise by 10, so 255 has 8 + 23 × 10 = 238, which is
        // ee.
        QTest::newRow("grey ramp") << QByteArray("\033[38;5;232;48;5;255m") << "080808" << "eeeeee";
        QTest::newRow("direct") << QByteArray("\033[38;2;1;2;3;48;2;250;128;7m") << "010203" << "fa8007";
        QTest::newRow("colons") << QByteArray("\033[38:2:1:2:3;48:5:46m") << "010203" << "00ff00";
        // With colons an extra field for the colour space may precede the three components. It is
        // empty here and must not be taken for red.
        QTest::newRow("colons with colour space") << QByteArray("\033[38:2::9:8:7m") << "090807" << "-";
        QTest::newRow("then bold") << QByteArray("\033[38;2;1;2;3;1m") << "010203" << "-";
        QTest::newRow("plain colour ends it") << QByteArray("\033[38;5;99;48;5;99m\033[31;49m") << "-" << "-";
        // The extended colour moves to the background, and the foreground gets the default
        // background, which has no extended colour.
        QTest::newRow("reverse swaps") << QByteArray("\033[38;5;196;7m") << "-" << "ff0000";
        QTest::newRow("reset ends it") << QByteArray("\033[38;5;99m\033[m") << "-" << "-";
        // Sequences that end before the colour is complete set nothing.
        QTest::newRow("missing parameters") << QByteArray("\033[38;5m\033[48;2;1m") << "-" << "-";
        // Components above 255 are held at ff rather than wrapped.
        QTest::newRow("saturated") << QByteArray("\033[38;2;999;0;0m") << "ff0000" << "-";
    }
    void extendedColours()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, fg);
        QFETCH(QString, bg);
        Wired w;
        // The x takes the current colours, and the erase to the end of the line fills the cells
        // after it. The row then holds one written and one erased cell to compare.
        w.feed(input + "x\033[K");
        // Cells store an id, not the colour itself. An id of 0 means there is no extended colour
        // and is shown as "-".
        auto name = [&](uint16_t id) {
            return id ? QString::number(w.screen.extendedColor(id), 16).rightJustified(6, u'0') : QStringLiteral("-");
        };
        const VT100Cell *row = w.screen.screenLines();
        QCOMPARE(name(row[0].fgx), fg);
        QCOMPARE(name(row[0].bgx), bg);
        QCOMPARE(name(row[1].bgx), bg); // erased with the current background
        QCOMPARE(int(row[0].fg) & 64, 0); // never blinks
        // Text after them keeps its place.
        QCOMPARE(w.screen.lineText(0), QStringLiteral("x"));
    }
    // The codes are checked twice, first as the terminal reports them and then in a cell written
    // with them.
    void sgr()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, fg);
        QFETCH(int, bg);
        Wired w;
        w.feed(input);
        QCOMPARE(int(w.terminal.foregroundColorCode()), fg);
        QCOMPARE(int(w.terminal.backgroundColorCode()), bg);
        // Cells written afterwards take the codes.
        w.feed("x");
        QCOMPARE(int(w.screen.screenLines()[0].fg), fg);
        QCOMPARE(int(w.screen.screenLines()[0].bg), bg);
    }

    void modes_data()
    {
        QTest::addColumn<QByteArray>("input");
        // The text lists only modes that differ from their initial values, and in the order of the
        // list in modes(), not in the order of the input.
        QTest::addColumn<QString>("expected"); // name=value of the changed modes
        QTest::newRow("several parameters") << QByteArray("\033[?1;1000h") << "cursor=1 mouse=0";
        // The empty parameter between the two semicolons must not stop the rest from being
        // handled: paste goes off again and the cursor is hidden.
        QTest::newRow("several parameters reset") << QByteArray("\033[?1;25;2004h\033[?2004;;25l") << "cursor=1 cursorVisible=0";
        QTest::newRow("SM several parameters") << QByteArray("\033[20;4h") << "insert=1";
        // Everything set here goes back to its initial value except mouse reporting and bracketed
        // paste. The attributes saved by ESC 7 are reset as well, otherwise the ESC 8 at the end
        // would bring back charset 1.
        QTest::newRow("soft reset") << QByteArray("\033[?7l\033[?1;6;1000;2004h\033[4h\033=\033[?25l\x0e\033[1m\0337\033[!p\0338")
                                   << "mouse=0 paste=1";
        // Mouse modes are stored as a kind, with -1 for off, so 0 is a mode that is on.
        QTest::newRow("mouse 1000") << QByteArray("\033[?1000h") << "mouse=0";
        QTest::newRow("mouse 1002 on") << QByteArray("\033[?1002h") << "mouse=2";
        QTest::newRow("mouse 1002 off") << QByteArray("\033[?1002h\033[?1002l") << "mouse=-1";
        QTest::newRow("mouse 1003") << QByteArray("\033[?1003h") << "mouse=3";
        QTest::newRow("dec modes on") << QByteArray("\033[?2h\033[?3h\033[?4h\033[?5h\033[?6h\033[?8h\033[?9h\033[?20h")
                                     << "ansi=1 column=1 scroll=1 screen=1 origin=1 autorepeat=1 interlace=1 line=1";
        QTest::newRow("wrap off") << QByteArray("\033[?7l") << "wrap=0";
        QTest::newRow("column mode refused") << QByteArray("\033[?40l") << "allowColumn=0";
        QTest::newRow("insert") << QByteArray("\033[4h") << "insert=1";
        QTest::newRow("insert off") << QByteArray("\033[4h\033[4l") << "";
        // Without the question mark, 20 does not set line mode; only ?20 in the row of DEC modes
        // does.
        QTest::newRow("other SM") << QByteArray("\033[20h") << "";
        QTest::newRow("keypad") << QByteArray("\033=") << "keypad=1";
        QTest::newRow("keypad off") << QByteArray("\033=\033>") << "";
        QTest::newRow("SO") << QByteArray("\x0e") << "charset=1";
        QTest::newRow("SO SI") << QByteArray("\x0e\x0f") << "";
        QTest::newRow("XOFF") << QByteArray("\x13") << "xon=0";
        QTest::newRow("XOFF XON") << QByteArray("\x13\x11") << "";
        QTest::newRow("strict ansi flips") << QByteArray("\033<") << "strict=1";
        // Unlike the soft reset, ESC c also turns bracketed paste off.
        QTest::newRow("reset restores modes") << QByteArray("\033[?7l\033[?1;2004h\033[4h\033=\033[?25l\x0e\033c") << "";
        QTest::newRow("bracketed paste") << QByteArray("\033[?2004h") << "paste=1";
        QTest::newRow("cursor hidden") << QByteArray("\033[?25l") << "cursorVisible=0";
    }
    void modes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        Wired w;
        w.feed(input);
        const VT100Terminal &t = w.terminal;
        const QList<QPair<QString, int>> now = {
            {"cursor", t.cursorMode()}, {"ansi", t.ansiMode()}, {"column", t.columnMode()},
            {"scroll", t.scrollMode()}, {"screen", t.screenMode()}, {"origin", t.originMode()},
            {"wrap", t.wraparoundMode()}, {"autorepeat", t.autorepeatMode()}, {"interlace", t.interlaceMode()},
            {"line", t.lineMode()}, {"allowColumn", t.allowColumnMode()}, {"insert", t.insertMode()},
            {"keypad", t.keypadMode()}, {"charset", t.charset()}, {"xon", t.xon()}, {"mouse", t.mouseMode()},
            {"strict", t.strictAnsiMode()}, {"paste", t.bracketedPasteMode()}, {"cursorVisible", t.cursorVisible()}};
        // Names the modes whose initial value is not 0; any mode missing here counts as 0.
        const QMap<QString, int> initial = {{"wrap", 1}, {"allowColumn", 1}, {"xon", 1}, {"mouse", -1}, {"cursorVisible", 1}};
        QStringList changed;
        // A mode is also listed when the expected text names it, so a row can pin down a mode that
        // keeps its initial value. The search respects case, and so "allowColumn=" does not match
        // "column".
        for (const auto &m : now)
            if (m.second != initial.value(m.first, 0) || expected.contains(m.first + u'='))
                changed << m.first + u'=' + QString::number(m.second);
        QCOMPARE(changed.join(u' '), expected);
    }

    void saveRestoreAttributes()
    {
        Wired w;
        // ESC 7 saves bold, underline, reverse and charset 1. SGR 0 and SI then clear them, so
        // that only the restore below can bring them back.
        w.feed("\033[1;4;7m\x0e\0337\033[0m\x0f");
        QCOMPARE(int(w.terminal.foregroundColorCode()), 16);
        w.feed("\0338");
        QCOMPARE(w.terminal.charset(), 1);
        // Reversed, bold and underlined; the colours stayed the defaults.
        QCOMPARE(int(w.terminal.foregroundColorCode()), 17 | 32 | 128);
    }

    void regionDefaultIsScreenHeight()
    {
        Wired w;
        w.screen.resizeWidth(80, 30);
        // Given to the parser without running the token, so the test sees its parameters. The
        // missing ones are filled in as 1 and the current 30 rows, not a fixed 24; the 3 is the
        // length in bytes.
        w.terminal.putStreamData("\033[r");
        QCOMPARE(pftest::dumpToken(w.terminal.getNextToken()), QStringLiteral("2027(1,30)/3"));
    }

    void keys_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        // The byte strings are made while the rows are built, from one terminal in its initial
        // modes. applicationModes() covers the other modes.
        VT100Terminal t;
        const unsigned shift = VT100::ShiftKeyMask, control = VT100::ControlKeyMask, option = VT100::OptionKeyMask;
        QTest::newRow("up") << t.keyArrowUp(0) << QByteArray("\033[A");
        // The modifier comes before the final letter: 2 for shift, 5 for control and 6 for both.
        // Option on its own changes nothing, as the "up option" row shows.
        QTest::newRow("down shift") << t.keyArrowDown(shift) << QByteArray("\033[2B");
        QTest::newRow("left control") << t.keyArrowLeft(control) << QByteArray("\033[5D");
        QTest::newRow("right control shift") << t.keyArrowRight(control | shift) << QByteArray("\033[6C");
        QTest::newRow("up option") << t.keyArrowUp(option) << QByteArray("\033[A");
        QTest::newRow("insert") << t.keyInsert() << QByteArray("\033[2~");
        QTest::newRow("home") << t.keyHome() << QByteArray("\033[1~");
        QTest::newRow("delete") << t.keyDelete() << QByteArray("\033[3~");
        QTest::newRow("backspace") << t.keyBackspace() << QByteArray("\b");
        QTest::newRow("end") << t.keyEnd() << QByteArray("\033[4~");
        QTest::newRow("page up") << t.keyPageUp() << QByteArray("\033[5~");
        QTest::newRow("page down") << t.keyPageDown() << QByteArray("\033[6~");
        // The codes skip 16, 22, 27 and 30, so they cannot be computed from the key number and are
        // listed instead, with F1 at index 0.
        const int fcodes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
        for (int n = 1; n <= 20; ++n)
            QTest::newRow(qPrintable(QStringLiteral("F%1").arg(n)))
                << t.keyFunction(n) << QByteArray("\033[" + QByteArray::number(fcodes[n - 1]) + "~");
        QTest::newRow("F21") << t.keyFunction(21) << QByteArray();
        QTest::newRow("F0") << t.keyFunction(0) << QByteArray();
        QTest::newRow("PF1") << t.keyPFn(1) << QByteArray("\033OP");
        QTest::newRow("PF2") << t.keyPFn(2) << QByteArray("\033OQ");
        QTest::newRow("PF3") << t.keyPFn(3) << QByteArray("\033OR");
        QTest::newRow("PF4") << t.keyPFn(4) << QByteArray("\033OS");
        // A number outside 1 to 4 gives the bytes of PF1, while function keys out of range give
        // nothing.
        QTest::newRow("PF9") << t.keyPFn(9) << QByteArray("\033OP");
        QTest::newRow("keypad numeric") << t.keypadData(u'5', QStringLiteral("5")) << QByteArray("5");
        // A character without a keypad code of its own is sent as its text in UTF-8, two bytes
        // here.
        QTest::newRow("keypad text") << t.keypadData(u'é', QStringLiteral("é")) << QByteArray("\xc3\xa9");
        // Mouse: X10 form, +33 per coordinate, a zero byte ends the report.
        QTest::newRow("press 0 at origin") << t.mousePress(0, 0, 0, 0) << QByteArray("\033[M !!");
        // The button byte is 32 + 1 + 16 for control = 49, which is '1'. The column 4 + 33 = 37 is
        // '%' and the row 2 + 33 = 35 is '#'.
        QTest::newRow("press 1 control") << t.mousePress(1, control, 4, 2) << QByteArray("\033[M1%#");
        // Button 4 counts as 65. With 32, 4 for shift and 8 for option that makes 109, or 6d in
        // hex.
        QTest::newRow("press 4 shift option") << t.mousePress(4, shift | option, 0, 0) << QByteArray("\033[M\x6d!!");
        // A release does not say which button it was: the code is 3, so the byte is 32 + 3 = 35,
        // '#'.
        QTest::newRow("release") << t.mouseReleaseAtX(9, 9) << QByteArray("\033[M#**");
        QTest::newRow("motion") << t.mouseMotion(0, 0, 1, 1) << QByteArray("\033[M@\"\"");
        QTest::newRow("wheel up") << t.mouseWheel(true, 0, 1, 1) << QByteArray("\033[M`\"\"");
        QTest::newRow("wheel down") << t.mouseWheel(false, 0, 1, 1) << QByteArray("\033[Ma\"\"");
        // 223 + 33 = 256 becomes 0 in a byte, and as a zero ends the report, the row is missing
        // too.
        QTest::newRow("column wraps to zero") << t.mousePress(0, 0, 223, 5) << QByteArray("\033[M ");
        // 300 + 33 = 333 wraps to 77, which is 'M'. Only a result of exactly zero cuts the report
        // short.
        QTest::newRow("large row") << t.mousePress(0, 0, 0, 300) << QByteArray("\033[M !M");
        // Replies: no text of the application in any of them.
        QTest::newRow("position") << t.reportActivePositionWithX(7, 3) << QByteArray("\033[3;7R");
        QTest::newRow("status") << t.reportStatus() << QByteArray("\033[0n");
        QTest::newRow("attributes") << t.reportDeviceAttribute() << QByteArray("\033[?1;2c");
        QTest::newRow("secondary attributes") << t.reportSecondaryDeviceAttribute() << QByteArray("\033[>1;0;0c");
    }
    void keys()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(bytes, expected);
    }

    void applicationModes()
    {
        Wired w;
        w.feed("\033[?1h\033=");
        QCOMPARE(w.terminal.keyArrowUp(0), QByteArray("\033OA"));
        // With a modifier the arrow goes back to the bracket form even in application mode, since
        // that form has room for the 5.
        QCOMPARE(w.terminal.keyArrowUp(VT100::ControlKeyMask), QByteArray("\033[5A"));
        // Application mode gives these keys codes of their own, which win over the text passed
        // along. The asterisk has none, so its text is sent unchanged.
        const QList<QPair<char16_t, QByteArray>> keypad = {
            {u'0', "\033Op"}, {u'9', "\033Oy"}, {u'-', "\033Om"}, {u'+', "\033Ol"}, {u'.', "\033On"},
            {VT100::KEYPAD_ENTER, "\033OM"}, {u'*', "*"}};
        for (const auto &k : keypad)
            QCOMPARE(w.terminal.keypadData(k.first, QString(QChar(k.first))), k.second);
    }

    void stringExtension_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("expected");
        // The replacement contains the searched text, so what was put in must not be searched
        // again.
        QTest::newRow("hyphens") << "a-b-c" << "-" << "--" << "a--b--c";
        QTest::newRow("absent") << "abc" << "x" << "y" << "abc";
        // Matches are taken from the left and do not overlap, which gives two in four letters and
        // not three.
        QTest::newRow("no overlap") << "aaaa" << "aa" << "b" << "bb";
        // An empty search text matches nothing and the string comes back unchanged.
        QTest::newRow("empty old") << "abc" << "" << "y" << "abc";
        QTest::newRow("to empty") << "a,b" << "," << "" << "ab";
    }
    void stringExtension()
    {
        QFETCH(QString, text);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, expected);
        QCOMPARE(zOraz::stringReplaceSubstringFrom(text, from, to), expected);
    }
    void stringHelpers()
    {
        QCOMPARE(zOraz::stringWithInt(-42), QStringLiteral("-42"));
        QVERIFY(zOraz::isDoubleWidthCharacter(u'你'));
        QVERIFY(zOraz::isDoubleWidthCharacter(0xAC00));
        // Box drawing characters count as wide, as do Chinese characters and Hangul syllables.
        QVERIFY(zOraz::isDoubleWidthCharacter(0x2500));
        QVERIFY(!zOraz::isDoubleWidthCharacter(u'a'));
        // The ideographic space and the halfwidth forms from FF61 are not counted as wide,
        // although they lie close to ranges that are.
        QVERIFY(!zOraz::isDoubleWidthCharacter(0x3000));
        QVERIFY(!zOraz::isDoubleWidthCharacter(0xFF61));
    }
};

PF_TEST_MAIN_CORE(TestModes)
#include "tst_modes.moc"
