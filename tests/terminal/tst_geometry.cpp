/*
 * Checks the arithmetic behind the terminal window: splitting a command line, cell and window
 * sizes, the grid that fits an area, font sizes, zooming and tab label widths. Invented font
 * metrics stand in for real fonts, so the expected numbers can be worked out by hand and do not
 * depend on installed fonts. Most tests are table driven: Qt Test runs a slot once for each row of
 * the slot with the same name and _data at the end, and the columns are fetched by name, so names
 * and types must agree in both.
 */
#include "pftest.h"

#include "terminal/windowgeometry.h"
#include "terminal/zorazstring.h"

using namespace pf;
using namespace pf::geometry;

namespace {

// Exact metrics: "W" is 0.6 of the size wide (+ a fraction), a line 1.25.
class Metrics final : public FontMetrics {
public:
    // At 12 points this gives a "W" of 7.6 and a line of 15; at 32 points, 19.6 and 40. The
    // constant part of the width keeps it from being proportional to the size.
    double wFactor = 0.6, extraW = 0.4, lineFactor = 1.25;
    double widthOfW(double size) const override { return size * wFactor + extraW; }
    double lineHeight(double size) const override { return size * lineFactor; }
};

// Ignores the point size, for tests that need one particular width and height.
class Fixed final : public FontMetrics {
public:
    double w, h;
    Fixed(double w, double h) : w(w), h(h) {}
    double widthOfW(double) const override { return w; }
    double lineHeight(double) const override { return h; }
};

} // namespace

class TestGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void breakDown_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QList<QByteArray>>("arguments");
        using L = QList<QByteArray>;
        QTest::newRow("empty") << QByteArray() << QByteArray() << L{};
        QTest::newRow("two blanks between words") << QByteArray("/bin/ls  -l  /tmp") << QByteArray("/bin/ls") << L{"-l", "/tmp"};
        QTest::newRow("quoted blanks kept") << QByteArray("/bin/echo \"a  b\" c") << QByteArray("/bin/echo") << L{"a  b", "c"};
        // Quotes may open and close inside a word. The quote marks are dropped, the blank between
        // them is kept, and a" "b stays one argument.
        QTest::newRow("mixed stretches") << QByteArray("x a\" \"b") << QByteArray("x") << L{"a b"};
        // The blank at the very start ends a first word that is still empty, and that word becomes
        // the program. Further runs of blanks, as in the row with two blanks, add no empty
        // arguments.
        QTest::newRow("leading blank: empty program") << QByteArray(" ssh host") << QByteArray() << L{"ssh", "host"};
        // Text after an opening quote that is never closed is lost, blank and all, so only "one"
        // remains.
        QTest::newRow("unterminated quote drops the last token") << QByteArray("prog one \"two three") << QByteArray("prog") << L{"one"};
        QTest::newRow("tabs and newlines separate") << QByteArray("a\tb\n\nc") << QByteArray("a") << L{"b", "c"};
        QTest::newRow("trailing blanks") << QByteArray("bash -l   ") << QByteArray("bash") << L{"-l"};
        // Dollar signs, parentheses and semicolons are ordinary characters; the blank inside the
        // parentheses still splits.
        QTest::newRow("no shell meaning") << QByteArray("sh -c $(touch z);x") << QByteArray("sh") << L{"-c", "$(touch", "z);x"};
        // A pair of quotes makes a word even with nothing in it, unlike a run of blanks.
        QTest::newRow("empty quotes give an empty argument") << QByteArray("p \"\" q") << QByteArray("p") << L{"", "q"};
    }
    void breakDown()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, program);
        QFETCH(QList<QByteArray>, arguments);
        const zOraz::CommandParts parts = zOraz::breakDown(command);
        QCOMPARE(parts.program, program);
        QCOMPARE(parts.arguments, arguments);
    }

    void cellSizeTakesTheWholePart()
    {
        // "W" 7.6 wide at factor 1.0 → 7; line 15 at factor 1.5 → 22.
        QCOMPARE(cellSize(Fixed(7.6, 15), 12, 1.0, 1.5), QSize(7, 22));
        // The factor is applied before the fraction is cut: 7.6 × 2 = 15.2 gives 15, whereas
        // cutting first would give 14.
        QCOMPARE(cellSize(Fixed(7.6, 15), 12, 2.0, 1.0), QSize(15, 15));
    }

    void windowContent_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QSize>("content");
        // A 7 × 16 cell, 80 × 24, a 15-pixel scroller: the frame is 585 × 384.
        QTest::newRow("top") << 0 << QSize(585, 384 + 29);
        // Tabs at the top or bottom add their 29 pixels to the height, tabs at the left or right
        // add them to the width.
        QTest::newRow("left") << 1 << QSize(585 + 29, 384);
        QTest::newRow("bottom") << 2 << QSize(585, 384 + 29);
        QTest::newRow("right") << 3 << QSize(585 + 29, 384);
        QTest::newRow("no tabs: the frame itself") << 4 << QSize(585, 384);
        QTest::newRow("above 4: no tabs") << 7 << QSize(585, 384);
    }
    void windowContent()
    {
        QFETCH(int, type);
        QFETCH(QSize, content);
        const QSize frame = scrollFrameSize(QSize(7, 16), 80, 24, 15);
        // The width is 560 for the cells, 10 besides them and 15 for the scroller; the height is
        // the rows alone.
        QCOMPARE(frame, QSize(80 * 7 + 10 + 15, 24 * 16));
        QCOMPARE(windowContentSize(frame, type, 29), content);
    }

    void gridForArea()
    {
        // The same 10 extra pixels come off the width first: (570 - 10) / 7 = 80. Without that,
        // 570 would give 81 columns.
        QCOMPARE(geometry::gridForArea(QSize(570, 384), QSize(7, 16)), QSize(80, 24));
        // These are the largest sizes that still give 80 × 24. One more pixel would make 567 / 7 =
        // 81 columns or 400 / 16 = 25 rows.
        QCOMPARE(geometry::gridForArea(QSize(576, 399), QSize(7, 16)), QSize(80, 24)); // whole cells only
        // The grid never shrinks below one cell, even for an empty area.
        QCOMPARE(geometry::gridForArea(QSize(0, 0), QSize(7, 16)), QSize(1, 1));
    }

    void fontLadder_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("larger");
        QTest::addColumn<double>("smaller");
        QTest::newRow("on the ladder: neighbours") << 14.0 << 18.0 << 13.0;
        // 15 lies between 14 and 18, yet the answers are 24 and 13, one entry beyond the nearest
        // on either side.
        QTest::newRow("between entries: skip one") << 15.0 << 24.0 << 13.0;
        QTest::newRow("top") << 288.0 << 288.0 << 144.0;
        // A size off the end counts as the end entry, so asking for a larger size than 400 gives
        // 288.
        QTest::newRow("above the top") << 400.0 << 288.0 << 144.0;
        QTest::newRow("bottom") << 8.0 << 9.0 << 8.0;
        // Treated like 8, the lowest entry, so even the "smaller" size is above the 5 that was
        // asked about.
        QTest::newRow("below the bottom") << 5.0 << 9.0 << 8.0;
    }
    void fontLadder()
    {
        QFETCH(double, size);
        QFETCH(double, larger);
        QFETCH(double, smaller);
        QCOMPARE(largerSizeForSize(size), larger);
        QCOMPARE(smallerSizeForSize(size), smaller);
    }

    void maxFont()
    {
        // In the case with spacing 2.0, an 8-point line takes 8 × 1.25 × 2 = 20, so 24 lines fill
        // the 480 exactly and no larger size fits.
        Metrics m; // line = 1.25 × size
        // 24 lines of a 12-point font need 360; 480 fits up to 16 points.
        QCOMPARE(maxFontSize(m, 12, 480, 24, 1.0), 16.0);
        // Too small even for the start size: the start size.
        QCOMPARE(maxFontSize(m, 12, 100, 24, 1.0), 12.0);
        // Spacing counts.
        QCOMPARE(maxFontSize(m, 8, 480, 24, 2.0), 8.0);
        // The font follows a resize: 12 points, cell 15, 24 rows; the view
        // grows to 600 → scaled 16, enlarged to 20.
        QCOMPARE(followingFontSize(m, 12, 600, 24, 15, 1.0), 20.0);
        // Zero rows leave nothing to divide the height by, and the point size stays as it was.
        QCOMPARE(followingFontSize(m, 12, 600, 0, 15, 1.0), 12.0);
    }

    void zoom_data()
    {
        QTest::addColumn<bool>("follows");
        QTest::addColumn<bool>("maxVertically");
        QTest::addColumn<QRect>("frame");
        const QRect screen(0, 30, 1920, 1000);
        const QRect current(300, 200, 600, 400);
        Q_UNUSED(screen);
        Q_UNUSED(current);
        // Without the font following: MaxVertically keeps x and width.
        QTest::newRow("max vertically") << false << true << QRect(300, 30, 600, 1000);
        QTest::newRow("the default frame") << false << false << QRect(0, 30, 1920, 1000);
        // Following: 24 rows in 1000 − 40 = 960 → 32 points, 80 × 19.6 wide.
        QTest::newRow("follows, max vertically") << true << true << QRect(300, 30, int(80 * (32 * 0.6 + 0.4)), 40 + 24 * 40);
        // Here x comes from the default frame instead of the window's 300. The width is spelled
        // out with the arithmetic of Metrics because 0.6 and 0.4 are not exact in binary and int()
        // cuts the fraction: a product just under 1568 becomes 1567, so a literal could be off by
        // one.
        QTest::newRow("follows") << true << false << QRect(0, 30, int(80 * (32 * 0.6 + 0.4)), 40 + 24 * 40);
    }
    void zoom()
    {
        QFETCH(bool, follows);
        QFETCH(bool, maxVertically);
        QFETCH(QRect, frame);
        Metrics m;
        ZoomInput in;
        // The expected frames are worked out from these two rectangles and the numbers below, so a
        // change here needs new rows in zoom_data().
        in.defaultFrame = QRect(0, 30, 1920, 1000);
        in.currentFrame = QRect(300, 200, 600, 400);
        in.fontFollows = follows;
        in.maxVertically = maxVertically;
        // Taken off the 1000 pixels before the rows share the rest, then added to the final height
        // again.
        in.extraHeight = 40;
        in.columns = 80;
        in.rows = 24;
        in.charHeight = 15;
        in.pointSize = 12;
        const ZoomResult r = standardFrame(m, in);
        QCOMPARE(r.frame, frame);
        if (follows)
            QCOMPARE(r.pointSize, 32.0);
    }

    void labelWidths()
    {
        // 20 pixels come off the whole width once and 17 off each label's share, which makes about
        // 176.3 here.
        QCOMPARE(maxLabelSize(600, 3), (600.0 - 20) / 3 - 17);
        // 580 / 100 - 17 is negative, so the lower limit of 20 applies.
        QCOMPARE(maxLabelSize(600, 100), 20.0);
        // With no labels the result is negative and is not raised to 20, so a caller can tell this
        // case apart.
        QVERIFY(maxLabelSize(600, 0) < 0);
    }
};

PF_TEST_MAIN_CORE(TestGeometry)
#include "tst_geometry.moc"
