// The paged byte views' arithmetic and texts, and the byte search against a
// naive reference (both directions, every option, small blocks so that
// borders are crossed often) and against grep.
#include "pftest.h"

#include "viewer/bytepaging.h"
#include "viewer/bytesearch.h"

#include <QRandomGenerator>

using namespace pf;
using namespace pf::bytepaging;

namespace {

// Answers reads as a file would: -1 for an offset outside 0..size, 0 bytes at exactly size, and a
// short count when the request runs past the end. The lambda holds its own copy of the byte array,
// so the reader stays valid after the argument is gone.
ByteReader readerOf(const QByteArray &data)
{
    return [data](qint64 offset, char *buf, qint64 length) -> qint64 {
        if (offset < 0 || offset > data.size())
            return -1;
        const qint64 n = std::min<qint64>(length, data.size() - offset);
        memcpy(buf, data.constData() + offset, size_t(n));
        return n;
    };
}

// Bytes from 0x80 up count as letters, so any part of a multi-byte UTF-8 character blocks a
// whole-word match. Digits and underscores do not.
bool letter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// The reference compares at one offset only, without blocks or skipping. An empty pattern would
// match at every offset in range, so callers pass at least one byte.
bool naiveMatch(const QByteArray &d, qint64 at, const QByteArray &p, const ByteSearchOptions &o)
{
    if (at < 0 || at + p.size() > d.size())
        return false;
    for (qsizetype j = 0; j < p.size(); ++j) {
        unsigned char a = d[at + j], b = p[j];
        // Only ASCII letters are folded; bytes from 0x80 up must be equal even when case is
        // ignored.
        if (!o.caseSensitive) {
            a = (a >= 'A' && a <= 'Z') ? a + 32 : a;
            b = (b >= 'A' && b <= 'Z') ? b + 32 : b;
        }
        if (a != b)
            return false;
    }
    // Only the two bytes beside the match are looked at, and the start and end of the data count
    // as word borders.
    if (o.wholeWords) {
        if (at > 0 && letter(d[at - 1]))
            return false;
        if (at + p.size() < d.size() && letter(d[at + p.size()]))
            return false;
    }
    return true;
}

} // namespace

// The slots share no state. Searches read through readerOf from memory; only the comparisons with
// xxd and grep start outside programs.
class TestBytes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lineArithmetic_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("top");
        QTest::addColumn<qint64>("lines");
        QTest::addColumn<qint64>("down");
        QTest::addColumn<qint64>("up");
        // W = 16.
        QTest::newRow("empty") << 0ll << 0ll << 1ll << 0ll << 0ll;
        QTest::newRow("shorter than ten lines") << 150ll << 0ll << 5ll << 0ll << 0ll;
        QTest::newRow("a line down") << 1600ll << 0ll << 1ll << 16ll << 0ll;
        QTest::newRow("page down within range") << 1600ll << 160ll << 5ll << 240ll << 80ll;
        // 1392 + 5 * 16 would be 1472, but the top stops at (1600 / 16 - 11) * 16 = 1424. Going up
        // has no such limit: 1392 - 80 = 1312.
        QTest::newRow("page down stops eleven lines before the end") << 1600ll << 1392ll << 5ll << 1424ll << 1312ll;
        // 1440 already lies beyond the stop at 1424, and moving down must not pull the view back
        // up to it.
        QTest::newRow("already past: stays") << 1600ll << 1440ll << 5ll << 1440ll << 1360ll;
        QTest::newRow("partial last line") << 1605ll << 1392ll << 5ll << 1424ll << 1312ll;
        // 32 - 80 is negative, so the result is held at 0.
        QTest::newRow("up past the start") << 1600ll << 32ll << 5ll << 112ll << 0ll;
        // Offsets this large do not fit in 32 bits. 176 is eleven lines of 16, so the top already
        // sits at the stop, while up still moves 40 * 16 = 640.
        QTest::newRow("100 GiB at its end") << (100ll << 30) << ((100ll << 30) - 176) << 40ll
                                            << ((100ll << 30) - 176) << ((100ll << 30) - 176 - 640);
    }
    void lineArithmetic()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, top);
        QFETCH(qint64, lines);
        QFETCH(qint64, down);
        QFETCH(qint64, up);
        QCOMPARE(nextLine(top, lines, 16, size), down);
        QCOMPARE(previousLine(top, lines, 16), up);
    }

    void scroller()
    {
        // The end: ten lines above the line that holds the end of the file.
        QCOMPARE(offsetForFraction(1.0, 1600, 16), 1440);
        QCOMPARE(offsetForFraction(1.0, 150, 16), 0); // shorter than ten lines
        QCOMPARE(offsetForFraction(0.0, 1600, 16), 0);
        // A fraction above 1 gives the same offset as 1.
        QCOMPARE(offsetForFraction(5.0, 1600, 16), 1440);
        // Far past 16 million lines every line is reachable exactly.
        const qint64 big = 100ll << 30;
        QCOMPARE(offsetForFraction(1.0, big, 80), (big / 80 - 10) * 80);
        QVERIFY(offsetForFraction(1.0, big, 80) < big);
        QCOMPARE(jumpOffset(800, 16), 640);
        // 100 rounds down to its line start, 96. Ten lines above would be before the file, and the
        // expected top is then that line itself, not 0.
        QCOMPARE(jumpOffset(100, 16), 96);
    }

    void hexTexts()
    {
        QCOMPARE(addressText(0x1'2345'6789ll), QString("0000000123456789:"));
        // The highest 16 bits are shown as zeros: ABCD does not appear in the text.
        QCOMPARE(addressText(0xABCD'0000'0000'0010ll), QString("0000000000000010:"));
        // The explicit length keeps the leading NUL, which would otherwise end the literal at
        // once.
        QCOMPARE(hexText(QByteArray("\x00\xff A", 4)), QString("00 FF 20 41 "));
        // A blank becomes a no-break space, and 7F, 01 and E9 each become a full stop, so one byte
        // stays one column.
        QCOMPARE(charText(QByteArray("a b\x7f\x01\xe9~", 7)), QString::fromUtf8("a\u00A0b...~"));
    }

    void hexRowsMatchXxd()
    {
        // 37 bytes make rows of 16, 16 and 5, so a short last row is compared as well.
        QByteArray data;
        for (int i = 0; i < 37; ++i)
            data.append(char(i * 7));
        QProcess xxd;
        xxd.start("xxd", {"-u", "-c", "16", "-g", "1"});
        xxd.write(data);
        // xxd reads until its input ends; without this it would keep waiting and waitForFinished
        // would time out.
        xxd.closeWriteChannel();
        QVERIFY(xxd.waitForFinished());
        const QStringList lines = QString::fromLatin1(xxd.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QByteArray row = data.mid(i * 16, 16);
            // xxd: "00000010: 0E 15 … " — the same offset and bytes.
            QCOMPARE(lines[i].left(8), addressText(i * 16).mid(8, 8));
            // The bytes start at column 10, after eight digits, a colon and a blank. n bytes take
            // 3n - 1 characters, 14 for the last row, so the text column is left out.
            QCOMPARE(lines[i].mid(10, row.size() * 3 - 1), hexText(row).trimmed());
        }
    }

    void hexParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("41 42") << "41 42" << true << QByteArray("AB");
        QTest::newRow("4142") << "4142" << true << QByteArray("AB");
        QTest::newRow("A") << "A" << true << QByteArray("\x0A");
        // With an odd number of digits the first one stands alone as a byte: ABC is 0A BC.
        QTest::newRow("ABC") << "ABC" << true << QByteArray("\x0A\xBC");
        QTest::newRow("ff00") << "ff00" << true << QByteArray("\xFF\x00", 2);
        // Blanks alone parse successfully to an empty pattern; it is the search that finds nothing
        // for one.
        QTest::newRow("blanks only") << "   " << true << QByteArray();
        QTest::newRow("zz") << "zz" << false << QByteArray();
        QTest::newRow("0x41") << "0x41" << false << QByteArray();
    }
    void hexParse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, bytes);
        Result<QByteArray> r = parseHexPattern(text);
        QCOMPARE(r.ok(), ok);
        if (ok)
            QCOMPARE(*r, bytes);
        // 131072 digits are valid hex but make 65536 bytes, which is refused as too long.
        QVERIFY(!parseHexPattern(QString(2 * 65536, 'a')).ok());
    }

    void search_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("found");
        // The attempt at 0 fails on its third byte. A search that then skipped all the bytes it
        // had compared would miss the match at 1.
        QTest::newRow("aab in aaab (overlapping a partial match)") << QByteArray("aaab") << QByteArray("aab") << true
                                                                    << false << 0ll << 1ll;
        QTest::newRow("case ignored: ABC") << QByteArray("xxABC") << QByteArray("abc") << false << false << 0ll << 2ll;
        QTest::newRow("case compared misses ABC") << QByteArray("xxABC") << QByteArray("abc") << true << false << 0ll
                                                  << -1ll;
        QTest::newRow("hex 41 matches a with case ignored") << QByteArray("xa") << QByteArray("A") << false << false
                                                            << 0ll << 1ll;
        QTest::newRow("whole word: not inside xabcx") << QByteArray("xabcx") << QByteArray("abc") << false << true
                                                      << 0ll << -1ll;
        QTest::newRow("whole word: blank and full stop") << QByteArray("xabcx abc.") << QByteArray("abc") << false
                                                         << true << 0ll << 6ll;
        QTest::newRow("whole word: file start") << QByteArray("abc x") << QByteArray("abc") << false << true << 0ll
                                                << 0ll;
        // The literal is split because a hex escape takes every hex digit that follows, and a, b
        // and c are hex digits.
        QTest::newRow("whole word: UTF-8 letters around") << QByteArray("\xC3\xA9" "abc") << QByteArray("abc")
                                                          << false << true << 0ll << -1ll;
        QTest::newRow("the next after the first") << QByteArray("abab") << QByteArray("ab") << true << false << 1ll
                                                  << 2ll;
        QTest::newRow("NUL and high bytes") << QByteArray("\x01\xFF\x00\x02", 4) << QByteArray("\xFF\x00", 2) << true
                                            << false << 0ll << 1ll;
    }
    void search()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, pattern);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, whole);
        QFETCH(qint64, from);
        QFETCH(qint64, found);
        ByteSearchOptions o{caseSensitive, whole};
        QCOMPARE(findForward(readerOf(data), data.size(), pattern, from, o), found);
    }

    // The start offset is an exclusive end: a match must finish at or before it. From 4 the
    // occurrence at 4..5 is out of reach, so 0 is found; from 1 not even the first one fits.
    void backward()
    {
        const QByteArray d("ab..ab");
        ByteSearchOptions o{true, false};
        QCOMPARE(findBackward(readerOf(d), d.size(), "ab", 6, o), 4);
        QCOMPARE(findBackward(readerOf(d), d.size(), "ab", 4, o), 0);
        QCOMPARE(findBackward(readerOf(d), d.size(), "ab", 2, o), 0); // right after an occurrence at 0
        QCOMPARE(findBackward(readerOf(d), d.size(), "ab", 1, o), kNotFound);
        QCOMPARE(findBackward(readerOf(d), d.size(), "", 6, o), kNotFound);
    }

    void acrossTheBlockBorder()
    {
        QByteArray d(65536 * 2, 'x');
        // The match covers 65534..65537, two bytes on each side of 65536. Its neighbours are x and
        // its case differs from the pattern, so the default options must ignore both.
        d.replace(65534, 4, "NEED");
        ByteSearchOptions o;
        QCOMPARE(findForward(readerOf(d), d.size(), "need", 0, o), 65534);
        QCOMPARE(findBackward(readerOf(d), d.size(), "need", d.size(), o), 65534);
        // The whole-word test reads its neighbour from the file at a border.
        o.wholeWords = true;
        // With blocks of 16 bytes, "word" starts the second block at 16 and its left neighbour,
        // the x at 15, ends the first.
        o.blockSize = 16;
        QByteArray w("0123456789abcdexword zz");
        QCOMPARE(findForward(readerOf(w), w.size(), "word", 0, o), -1);
        w[15] = ' ';
        QCOMPARE(findForward(readerOf(w), w.size(), "word", 0, o), 16);
    }

    void readErrors()
    {
        ByteReader failing = [](qint64, char *, qint64) -> qint64 { return -1; };
        QCOMPARE(findForward(failing, 100, "a", 0, {}), kReadError);
        QCOMPARE(findBackward(failing, 100, "a", 100, {}), kReadError);
    }

    // Random data and patterns against the naive reference: every option,
    // both directions, tiny blocks so most matches cross a border.
    void againstReference()
    {
        // The fixed seed repeats the same rounds on every run, so a failure can be reproduced.
        QRandomGenerator rng(1234);
        for (int round = 0; round < 300; ++round) {
            QByteArray d;
            const int size = int(rng.bounded(200));
            for (int i = 0; i < size; ++i)
                d.append("aAbB .\xC3"[rng.bounded(7)]);
            // The pattern never holds C3, which the data does, so that byte occurs only as a
            // mismatch or as a letter beside a match.
            QByteArray p;
            const int plen = 1 + int(rng.bounded(4));
            for (int i = 0; i < plen; ++i)
                p.append("aAbB ."[rng.bounded(6)]);
            // The block is 1 to 8 bytes longer than the pattern, so it always holds a whole match.
            ByteSearchOptions o{rng.bounded(2) == 1, rng.bounded(2) == 1, qint64(plen + 1 + rng.bounded(8))};
            const qint64 from = size ? rng.bounded(size + 1) : 0;
            qint64 expectF = -1, expectB = -1;
            for (qint64 i = from; i <= size - plen; ++i)
                if (naiveMatch(d, i, p, o)) {
                    expectF = i;
                    break;
                }
            // A backward match must end by from, so the first candidate is from - plen; a negative
            // one skips the loop and leaves -1.
            for (qint64 i = from - plen; i >= 0; --i)
                if (naiveMatch(d, i, p, o)) {
                    expectB = i;
                    break;
                }
            QCOMPARE(findForward(readerOf(d), size, p, from, o), expectF);
            QCOMPARE(findBackward(readerOf(d), size, p, from, o), expectB);
        }
    }

    void offsetsMatchGrep()
    {
        QTemporaryDir dir;
        QByteArray d;
        QRandomGenerator rng(99);
        for (int i = 0; i < 300000; ++i)
            d.append(char('a' + rng.bounded(3)));
        QFile f(dir.filePath("data"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(d);
        f.close();
        QProcess grep;
        // With -o, -b prints the offset of each match rather than of its line; -a keeps grep from
        // treating the data as binary, and -F takes the pattern literally.
        grep.start("grep", {"-boaF", "abcab", f.fileName()});
        QVERIFY(grep.waitForFinished());
        QList<qint64> expected;
        for (const QByteArray &line : grep.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                expected << line.split(':').first().toLongLong();
        // Guards against an empty list, with which the comparison would prove nothing.
        QVERIFY(expected.size() > 10);
        // grep reports non-overlapping matches; Find Next after a match goes on after it.
        QList<qint64> visited;
        // The step is the pattern's length. In "abcabcab" the second occurrence at 3 overlaps the
        // first, so both grep and this loop pass over it. Any negative result ends the loop.
        for (qint64 at = 0; (at = findForward(readerOf(d), d.size(), "abcab", at, {true, false})) >= 0; at += 5)
            visited << at;
        QCOMPARE(visited, expected);
    }
};

PF_TEST_MAIN_CORE(TestBytes)
#include "tst_bytes.moc"
