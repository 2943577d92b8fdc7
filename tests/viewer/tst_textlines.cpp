// A text held with its line starts: where lines start and end for every
// kind of break, which line a position is in, copies with plain breaks,
// and the search without regard to case.
#include "pftest.h"

#include "viewer/textfile.h"
#include "viewer/textlines.h"

using namespace pf;

class TestTextLines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QString() << QStringList{""};
        QTest::newRow("no break") << QString("one") << QStringList{"one"};
        QTest::newRow("LF, last line empty") << QString("a\nb\n") << QStringList{"a", "b", ""};
        QTest::newRow("CRLF is one break") << QString("a\r\nb") << QStringList{"a", "b"};
        QTest::newRow("lone CR, CR CR LF") << QString("a\rb\r\r\nc") << QStringList{"a", "b", "", "c"};
        QTest::newRow("LF CR is two") << QString("a\n\rb") << QStringList{"a", "", "b"};
        QTest::newRow("paragraph and frame marks")
            << (QString("a") + QChar(0x2029) + "b" + QChar(0xFDD0) + QChar(0xFDD1) + "c")
            << QStringList{"a", "b", "", "c"};
        // A line separator and a no-break space stay inside their line.
        QTest::newRow("U+2028 and U+00A0 are no breaks")
            << (QString("a") + QChar(0x2028) + QChar(0xA0) + "b") << QStringList{QString("a") + QChar(0x2028) + QChar(0xA0) + "b"};
    }
    void lines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        const TextLines t(text);
        QCOMPARE(t.lineCount(), lines.size());
        QStringList got;
        for (qsizetype i = 0; i < t.lineCount(); ++i) {
            got << t.lineText(i).toString();
            // Every position from a line's start to the next one's is in it.
            for (qsizetype p = t.lineStart(i); p < (i + 1 < t.lineCount() ? t.lineStart(i + 1) : t.size()); ++p)
                QCOMPARE(t.lineOf(p), i);
        }
        QCOMPARE(got, lines);
        QCOMPARE(t.lineOf(t.size()), t.lineCount() - 1);
        // The breaks are the text's own: as many as the reading counts.
        QCOMPARE(qsizetype(lineEnds(text).size()), t.lineCount() - 1);
        QCOMPARE(t.text(), text);
    }

    // A long line is held in pieces, never between the halves of a pair;
    // the text and its copies stay whole.
    void longLinesInPieces()
    {
        const qsizetype max = TextLines::kMaxLineChars;
        const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString text = QString(max - 1, QLatin1Char('a')) + pair + QString(max + 10, QLatin1Char('b')) + "\r\nc";
        const TextLines t(text);
        QCOMPARE(t.lineCount(), 4);
        QCOMPARE(t.lineStart(1), max + 1); // after the pair, not inside it
        QCOMPARE(t.lineEnd(0), max + 1);
        QCOMPARE(t.lineText(1).size(), max);
        QCOMPARE(t.lineText(2).toString(), QString(10, QLatin1Char('b'))); // the CRLF ends it
        QCOMPARE(t.lineText(3).toString(), QString("c"));
        QCOMPARE(t.lineOf(max), 0);
        QCOMPARE(t.lineOf(max + 1), 1);
        QCOMPARE(t.plainText(0, t.size()), QString(text).replace("\r\n", "\n"));
        QCOMPARE(t.find(pair + "b", 0), max - 1); // a match across pieces
        // A break right at the limit makes no empty piece.
        const TextLines exact(QString(max, QLatin1Char('x')) + "\ny");
        QCOMPARE(exact.lineCount(), 2);
        QCOMPARE(exact.lineText(0).size(), max);
    }

    void plainTextOfARange()
    {
        const TextLines t(QString("ab\r\ncd\ref") + QChar(0x2029) + "g");
        QCOMPARE(t.plainText(0, t.size()), QString("ab\ncd\nef\ng"));
        QCOMPARE(t.plainText(1, 5), QString("b\nc")); // a whole CRLF is one "\n"
        QCOMPARE(t.plainText(3, 5), QString("\nc"));  // from inside a CRLF: its last half
        QCOMPARE(t.plainText(2, 3), QString("\n"));   // to inside it: its first half
        QCOMPARE(t.plainText(4, 4), QString());
        QCOMPARE(t.plainText(-5, 100), t.plainText(0, t.size()));
    }

    void find()
    {
        const TextLines t(QString::fromUtf8("Caf\xC3\xA9 x CAF\xC3\x89\nline\r\nend"));
        QCOMPARE(t.find(QString::fromUtf8("caf\xC3\xA9"), 0), 0);
        QCOMPARE(t.find(QString::fromUtf8("caf\xC3\xA9"), 1), 7);
        QCOMPARE(t.find(QString::fromUtf8("caf\xC3\xA9"), 8), -1); // no wrap-around
        QCOMPARE(t.find("END", 0), t.size() - 3);
        QCOMPARE(t.find("", 0), -1);
        QCOMPARE(t.find("x", t.size() + 10), -1);
    }
};

PF_TEST_MAIN_CORE(TestTextLines)
#include "tst_textlines.moc"
