/*
 * Feeds bytes to a terminal and its screen, with no widget and no child process, and checks how
 * TerminalText copies, marks and finds what lands there. Term ties the parts together: feed
 * changes the screen, and text, built on that same screen, is asked about the result. Places are a
 * column and a line, lines being counted from the oldest one kept in the scrollback, and the end
 * cell of a range belongs to it.
 */
#include "pftest.h"

#include "terminal/terminaltext.h"
#include "terminal/vt/vt100feed.h"
#include "terminal/vt/vt100screen.h"
#include "terminal/vt/vt100terminal.h"

#include <random>

using namespace pf;

namespace {

// The tests count two cells for a Chinese character, so the session given to the screen answers
// yes.
struct Wide : VT100ScreenSession {
    bool doubleWidth() const override { return true; }
};

struct Term {
    // Members are built in this order and destroyed in reverse: the screen exists before text is
    // built on it, and wide outlives the screen that is given its address.
    Wide wide;
    VT100Terminal terminal;
    VT100Screen screen;
    TerminalText text{screen};
    explicit Term(int w = 10, int h = 4, unsigned scrollback = 100)
    {
        // The terminal and the screen need each other's address before the first byte is fed.
        // These are addresses of this struct's own members, so a Term has to stay where it was
        // built.
        terminal.setScreen(&screen);
        screen.setTerminal(&terminal);
        screen.setSession(&wide);
        terminal.setEncoding(4);
        screen.initScreenWithWidth(w, h);
        screen.setScrollback(scrollback);
    }
    Term &feed(const QByteArray &b)
    {
        feedTerminal(terminal, screen, b);
        return *this;
    }
    // One character for each cell, scrollback included, and a bar after each line: 4 * 11 = 44 for
    // 10 columns and 4 lines.
    QString marks() const
    {
        QString out;
        for (int l = 0; l < screen.numberOfLines(); ++l) {
            for (int x = 0; x < screen.width(); ++x)
                out += text.isSelected(x, l) ? QLatin1Char('#') : QLatin1Char('.');
            out += QLatin1Char('|');
        }
        return out;
    }
};

} // namespace

class TestText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void content_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<int>>("range"); // sx, sy, ex, ey
        QTest::addColumn<bool>("breakLines");
        QTest::addColumn<bool>("pad");
        QTest::addColumn<QString>("expected");
        const QList<int> all{0, 0, 9, 3};
        QTest::newRow("short lines end in line feeds") << QByteArray("ab\r\ncd") << all << false << false << "ab\ncd\n\n";
        QTest::newRow("a full line runs on") << QByteArray("0123456789xy") << all << false << false << "0123456789xy\n\n";
        QTest::newRow("a full line broken") << QByteArray("0123456789xy") << all << true << false << "0123456789\nxy\n\n";
        QTest::newRow("padding keeps inner blanks") << QByteArray("a\033[1;4Hb\r\nc") << QList<int>{0, 0, 9, 1} << false << true << "a  b      c";
        QTest::newRow("end line stops at its first empty cell") << QByteArray("ab\r\ncd\033[2;6Hef") << QList<int>{0, 0, 9, 1} << false << false << "ab\ncd";
        QTest::newRow("wide character is one character") << QByteArray("a\xe4\xb8\xad" "b") << QList<int>{0, 0, 3, 0} << false << false << QString::fromUtf8("a\xe4\xb8\xad" "b");
    }

    void content()
    {
        QFETCH(QByteArray, input);
        QFETCH(QList<int>, range);
        QFETCH(bool, breakLines);
        QFETCH(bool, pad);
        QFETCH(QString, expected);
        Term t;
        t.feed(input);
        QCOMPARE(t.text.content(range[0], range[1], range[2], range[3], breakLines, pad), expected);
    }

    void words()
    {
        Term t;
        t.feed("   abc_def1234 x");
        int sx, sy, ex, ey;
        // Runs across the line end.
        QCOMPARE(t.text.wordAt(4, 0, QString(), &sx, &sy, &ex, &ey), QStringLiteral("abc"));
        QCOMPARE(t.text.wordAt(4, 0, QStringLiteral("_"), &sx, &sy, &ex, &ey), QStringLiteral("abc_def1234"));
        QCOMPARE((QList<int>{sx, sy, ex, ey}), (QList<int>{3, 0, 3, 1}));
        // A blank selects that one cell.
        QCOMPARE(t.text.wordAt(1, 0, QString(), &sx, &sy, &ex, &ey), QStringLiteral(" "));
        QCOMPARE((QList<int>{sx, ex}), (QList<int>{1, 1}));
        QVERIFY(t.text.isBlankLine(3));
        QVERIFY(!t.text.isBlankLine(0));
    }

    void marks()
    {
        Term t;
        t.feed("0123456789abcdefghij");
        t.text.markSelection({8, 0, 1, 1});
        QCOMPARE(t.marks(), QStringLiteral("........##|##........|..........|..........|"));
        t.text.markSelection({2, 1, 3, 1}); // the old marks go, the new come
        QCOMPARE(t.marks(), QStringLiteral("..........|..##......|..........|..........|"));
        t.text.markSelection({});
        QCOMPARE(t.marks(), QStringLiteral("..........|..........|..........|..........|"));
        // Marks move with the text once the scrollback is full.
        Term s(10, 2, 2);
        s.feed("a\r\nb\r\nc\r\nd");
        s.text.markSelection({0, 2, 0, 2}); // "c"
        s.feed("\r\ne\r\nf");
        s.text.markSelection({0, 0, 0, 0});
        QCOMPARE(s.marks().count(QLatin1Char('#')), 1);
    }

    void find()
    {
        Term t(10, 4);
        t.feed("x once y\r\nabc ABC\r\n0123456789wrap");
        // Both the place a search starts from and, after a hit, where the hit begins, so a call
        // goes on from the one before unless the test sets them again.
        int lx = -1, ly = -1;
        TerminalSelection sel;
        using R = TerminalText::FindResult;
        QCOMPARE(t.text.find(QStringLiteral("once"), true, false, lx, ly, sel), R::Found);
        QCOMPARE((QList<int>{sel.startX, sel.startY, sel.endX, sel.endY}), (QList<int>{2, 0, 5, 0}));
        // Found again by wrapping around.
        QCOMPARE(t.text.find(QStringLiteral("once"), true, false, lx, ly, sel), R::Found);
        QCOMPARE((QList<int>{lx, ly}), (QList<int>{2, 0}));
        // Case.
        lx = -1;
        QCOMPARE(t.text.find(QStringLiteral("ABC"), true, false, lx, ly, sel), R::Found);
        QCOMPARE(lx, 4);
        lx = -1;
        // Without regard to case both abc in column 0 and ABC in column 4 match; going backwards,
        // the later one is hit.
        QCOMPARE(t.text.find(QStringLiteral("abc"), false, true, lx, ly, sel), R::Found);
        QCOMPARE(lx, 4);
        // A string over the end of a full line.
        lx = -1;
        QCOMPARE(t.text.find(QStringLiteral("89wr"), true, false, lx, ly, sel), R::Found);
        QCOMPARE((QList<int>{sel.startX, sel.startY, sel.endX, sel.endY}), (QList<int>{8, 2, 1, 3}));
        // Backwards from column 1 finds column 0 of the same line.
        lx = 1;
        ly = 2;
        QCOMPARE(t.text.find(QStringLiteral("0"), false, false, lx, ly, sel), R::Found);
        QCOMPARE((QList<int>{lx, ly}), (QList<int>{0, 2}));
        // Not found keeps the last hit.
        QCOMPARE(t.text.find(QStringLiteral("zzz"), true, false, lx, ly, sel), R::NotFound);
        QCOMPARE((QList<int>{lx, ly}), (QList<int>{0, 2}));
        QCOMPARE(t.text.find(QString(), true, false, lx, ly, sel), R::Empty);
    }

    void findAfterWideCharacters()
    {
        Term t(12, 3);
        t.feed("\xe4\xb8\xad\xe6\x96\x87 key");
        int lx = -1, ly = -1;
        TerminalSelection sel;
        QCOMPARE(t.text.find(QStringLiteral("key"), true, false, lx, ly, sel), TerminalText::FindResult::Found);
        // Two wide characters take four cells: the hit starts in column 5.
        QCOMPARE((QList<int>{sel.startX, sel.endX}), (QList<int>{5, 7}));
        lx = -1;
        QCOMPARE(t.text.find(QString::fromUtf8("\xe6\x96\x87"), true, false, lx, ly, sel), TerminalText::FindResult::Found);
        QCOMPARE((QList<int>{sel.startX, sel.endX}), (QList<int>{2, 3}));
    }

    // A million scrollback lines: all selected, searched from both ends.
    void millionLines()
    {
        Term t(10, 3, 1000000);
        QByteArray chunk;
        for (int i = 0; i < 1000000; ++i) {
            chunk += QByteArray::number(i) + "\r\n";
            // Fed in pieces of about 64 KB, so the nearly 8 MB of input are never held at once.
            if (chunk.size() > 65536) {
                t.feed(chunk);
                chunk.clear();
            }
        }
        t.feed(chunk + "last");
        QCOMPARE(t.screen.numberOfLines(), 1000001); // a million lines and "last"
        t.text.markSelection({0, 0, 9, t.screen.numberOfLines() - 1});
        QVERIFY(t.text.isSelected(5, 500000));
        int lx = -1, ly = -1;
        TerminalSelection sel;
        QCOMPARE(t.text.find(QStringLiteral("999999"), true, false, lx, ly, sel), TerminalText::FindResult::Found);
        QCOMPARE(t.screen.lineText(ly), QStringLiteral("999999"));
        QCOMPARE(t.text.find(QStringLiteral("last"), false, false, lx, ly, sel), TerminalText::FindResult::Found);
        t.text.markSelection({});
        QVERIFY(!t.text.isSelected(5, 500000));
    }

    // Random output (pending wraps on the last row included), resizes,
    // selections, words and searches: nothing reads outside the grid.
    void randomOperations()
    {
        std::mt19937 rng(42);
        Term t(12, 4, 50);
        const QByteArray pieces[] = {"\033[4;12Hx", "0123456789abcdef", "\033[2B", "\033[A", "\r\n", "\xe4\xb8\xad",
                                     "\033[K", "\033[2J", "\033[5;1H\033[?25l", "\033[C", " w_rd "};
        for (int i = 0; i < 4000; ++i) {
            switch (rng() % 6) {
            case 0:
                t.screen.resizeWidth(10 + int(rng() % 20), 3 + int(rng() % 8));
                break;
            case 1: {
                const int n = t.screen.numberOfLines(), w = t.screen.width();
                // Columns from -1 to w + 1 and lines up to n + 1 lie partly outside the grid, and
                // the end may come before the start.
                t.text.markSelection({int(rng() % (w + 3)) - 1, int(rng() % (n + 2)), int(rng() % (w + 2)), int(rng() % (n + 2))});
                break;
            }
            case 2: {
                int a, b, c, d;
                t.text.wordAt(int(rng() % t.screen.width()), int(rng() % t.screen.numberOfLines()), QStringLiteral("_"), &a, &b, &c, &d);
                break;
            }
            case 3: {
                int lx = int(rng() % 3) - 1, ly = int(rng() % t.screen.numberOfLines());
                TerminalSelection sel;
                t.text.find(QStringLiteral("w_"), rng() % 2, rng() % 2, lx, ly, sel);
                break;
            }
            default:
                t.feed(pieces[rng() % std::size(pieces)]);
                break;
            }
            (void)t.text.content(0, 0, t.screen.width() - 1, t.screen.numberOfLines() - 1, true, rng() % 2);
        }
        // The column may equal the width, one past the last cell, but go no further.
        QVERIFY(t.screen.cursorColumn() <= t.screen.width());
    }
};

PF_TEST_MAIN_CORE(TestText)
#include "tst_text.moc"
