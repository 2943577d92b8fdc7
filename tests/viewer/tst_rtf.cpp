// Reading RTF and HTML without widgets: the RTF reader's plain text against
// unrtf's, its formatting, Unicode and code pages, and its limits; the
// HTML decoding and what a page may load.
#include "pftest.h"

#include "viewer/htmlfile.h"
#include "viewer/rtfreader.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {

// Feeds small RTF and HTML samples to the viewer's readers and checks the results in a
// QTextDocument, a decoded string or raw bytes, so no window is needed. The RTF tests call readRtf
// and then look at the text, at the format of a named run, or at the error. The HTML tests cover
// charset decoding and which URLs a local page may load. Files live in one temporary folder shared
// by the tests, each of which writes the fixtures it needs. The helpers at the top make texts
// comparable whatever their spacing, and find a run by its words.
QString simplified(QString s)
{
    return s.replace(QChar::LineSeparator, '\n').simplified();
}

// The format of the first fragment holding the text.
QTextCharFormat formatOf(QTextDocument &doc, const QString &text)
{
    // Walks the blocks and their fragments in document order, so the earliest run wins: "under"
    // also occurs inside "notunder", but the underlined run comes first. A fragment holds one
    // format only, so a text that crosses a format change is not found.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text))
                return it.fragment().charFormat();
    // An empty format has a point size of 0 rather than 12, so a size check on a text that was not
    // found fails.
    return {};
}

} // namespace

class TestRtf : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void plainTextMatchesUnrtf()
    {
        if (QStandardPaths::findExecutable("unrtf").isEmpty())
            QSKIP("unrtf is not installed");
        // The font, colour and style tables and the ignorable generator group hold words that must
        // not reach the text. The rest mixes paragraphs, tabs, escaped braces, a field with its
        // result, a forced line break and a page header.
        const QByteArray rtf =
            "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}{\\f1 Courier;}}{\\colortbl;\\red0\\green0\\blue255;}\n"
            "{\\stylesheet{\\s0 Normal;}}\\pard\\qc\\b Title\\b0\\par\\pard Plain {\\i italic {\\ul nested}} done.\\par\n"
            "A\\tab B\\tab C\\par\n"
            "{\\*\\generator Writer 1.0;}After \\{braces\\} and \\\\ slash.\\par\n"
            "{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt Link}} end\\line second line\\par\n"
            "{\\header Running head}Body {\\cf1\\fs40 big blue} words.\\par}";
        const QString path = pftest::writeFixture(m_dir, "oracle.rtf", rtf);
        QProcess unrtf;
        unrtf.start("unrtf", {"--text", path});
        QVERIFY(unrtf.waitForFinished());
        // unrtf's header lines ("###" and the rule under them) dropped.
        QStringList lines;
        for (const QString &l : QString::fromLatin1(unrtf.readAllStandardOutput()).split('\n'))
            if (!l.startsWith("###") && !l.startsWith("-----"))
                lines << l;
        QTextDocument doc;
        QVERIFY(readRtf(rtf, &doc).ok());
        // Only words and their order count here: both sides have runs of spaces, tabs and line
        // ends collapsed to one space, since the two programs lay text out differently.
        QCOMPARE(simplified(doc.toPlainText()), simplified(lines.join('\n')));
    }

    void formatting()
    {
        QTextDocument doc;
        // The leading semicolon in the colour table makes entry 0 the automatic colour, so \cf1 is
        // red and \cf2 is green.
        QVERIFY(readRtf("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}"
                        "normal {\\b bold {\\i both}} {\\ul under\\ul0 notunder} {\\fs40 large} {\\cf2 green}"
                        "\\plain\\strike struck\\strike0\\par\\qr right}",
                        &doc)
                    .ok());
        QCOMPARE(formatOf(doc, "normal").fontWeight(), int(QFont::Normal));
        QCOMPARE(formatOf(doc, "bold").fontWeight(), int(QFont::Bold));
        QVERIFY(formatOf(doc, "both").fontItalic() && formatOf(doc, "both").fontWeight() == QFont::Bold);
        QVERIFY(formatOf(doc, "under").fontUnderline());
        QVERIFY(!formatOf(doc, "notunder").fontUnderline());
        // \fs counts half points: \fs40 gives 20 points, and a text without \fs gets the RTF
        // default of 24 half points, which is 12.
        QCOMPARE(formatOf(doc, "large").fontPointSize(), 20.0);
        QCOMPARE(formatOf(doc, "normal").fontPointSize(), 12.0);
        QCOMPARE(formatOf(doc, "green").foreground().color(), QColor(0, 128, 0));
        QVERIFY(formatOf(doc, "struck").fontStrikeOut());
        QCOMPARE(doc.lastBlock().text(), QString("right"));
        // The mask drops the vertical bits, leaving just the side the paragraph is set to.
        QCOMPARE(doc.lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }

    void text_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("text");
        QTest::newRow("default code page 1252") << QByteArray("{\\rtf1\\ansi caf\\'e9 \\'80}") << QString::fromUtf8("café €");
        QTest::newRow("ansicpg1251") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}") << QString::fromUtf8("При");
        QTest::newRow("mac") << QByteArray("{\\rtf1\\mac caf\\'8e}") << QString::fromUtf8("café");
        QTest::newRow("u with a fallback byte") << QByteArray("{\\rtf1 na\\u239?ve}") << QString::fromUtf8("naïve");
        // A hex escape counts as one fallback character. It takes no delimiter, so the space after
        // it is text.
        QTest::newRow("u with a hex fallback") << QByteArray("{\\rtf1 \\u8364\\'80 euro}") << QString::fromUtf8("€ euro");
        QTest::newRow("uc0") << QByteArray("{\\rtf1\\uc0 a\\u946 b}") << QString::fromUtf8("aβb");
        QTest::newRow("uc2") << QByteArray("{\\rtf1\\uc2 a\\u946 xyb}") << QString::fromUtf8("aβb");
        // The parameter is a signed 16-bit number: -3913 + 65536 = 61623, which is 0xF0B7.
        QTest::newRow("negative u") << QByteArray("{\\rtf1 \\u-3913 ?}") << QString(QChar(0xF0B7));
        // Within the inner group two characters are skipped. Once it closes the count is one
        // again, so z goes and q stays.
        QTest::newRow("uc is per group") << QByteArray("{\\rtf1 {\\uc2 \\u946 xy}\\u947 zq}") << QString::fromUtf8("βγq");
        QTest::newRow("escapes") << QByteArray("{\\rtf1 \\{a\\}\\\\b\\~c}") << QString::fromUtf8("{a}\\b\u00A0c");
        // \bin3 takes the three bytes after its delimiting space as raw data, so three of the four
        // braces are data and the fourth closes the object group.
        QTest::newRow("pict and bin skipped") << QByteArray("{\\rtf1 a{\\pict\\wmetafile8 0a0b}b{\\object\\bin3 }}}}c}")
                                              << QString("abc");
        QTest::newRow("bin in text") << QByteArray("{\\rtf1 x\\bin2 {}y}") << QString("xy");
        QTest::newRow("ignorable unknown") << QByteArray("{\\rtf1 a{\\*\\shpinst text}b}") << QString("ab");
        // A bare CR or LF is dropped, while a backslash before a line end means \par.
        QTest::newRow("line ends are not text") << QByteArray("{\\rtf1 a\r\nb\\\nc}") << QString("ab\nc");
        QTest::newRow("text after the end is ignored") << QByteArray("{\\rtf1 a}trailing") << QString("a");
        QTest::newRow("unclosed") << QByteArray("{\\rtf1 a{\\b b") << QString("ab");
        // The number is too big for any integer type, yet the reading must succeed and keep the
        // text after it.
        QTest::newRow("long parameter") << QByteArray("{\\rtf1 \\fs99999999999999999999 a}") << QString("a");
    }
    void text()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        QTextDocument doc;
        QVERIFY(readRtf(rtf, &doc).ok());
        // The raw text keeps no-break spaces (the plain text turns them into spaces).
        QCOMPARE(doc.toRawText().replace(QChar::ParagraphSeparator, '\n'), text);
    }

    void limits()
    {
        // One document serves all the readings below. The exact comparisons thus also show that
        // each reading replaces what the one before left.
        QTextDocument doc;
        // Not RTF: an error and an empty document.
        QVERIFY(!readRtf("just text", &doc).ok());
        QVERIFY(doc.isEmpty());
        // Nested past the limit: an error; the text before stays.
        QByteArray deep = "{\\rtf1 before";
        deep += QByteArray(kMaxRtfDepth + 10, '{') + "inside";
        Result<void> r = readRtf(deep, &doc);
        QVERIFY(!r.ok());
        QVERIFY(r.error().message.contains("nested"));
        QCOMPARE(doc.toPlainText(), QString("before"));
        // Just inside the limit reads.
        QByteArray ok = "{\\rtf1 " + QByteArray(kMaxRtfDepth - 2, '{') + "x" + QByteArray(kMaxRtfDepth - 2, '}') + "}";
        QVERIFY(readRtf(ok, &doc).ok());
        QCOMPARE(doc.toPlainText(), QString("x"));
        // \bin past the end is not trusted.
        QVERIFY(!readRtf("{\\rtf1 a\\bin999999999 bc}", &doc).ok());
        QCOMPARE(doc.toPlainText(), QString("a"));
    }

    void htmlDecoding()
    {
        // Without a declared charset the bytes C3 A9 are read as UTF-8; the next page names its
        // own in a meta tag, which must be followed.
        QCOMPARE(decodeHtml("<html><body>caf\xC3\xA9</body></html>").contains(QString::fromUtf8("café")), true);
        QCOMPARE(decodeHtml("<html><head><meta charset=\"windows-1251\"></head><body>\xCF\xF0\xE8</body></html>")
                     .contains(QString::fromUtf8("При")),
                 true);
    }

    void htmlResources()
    {
        // The page lies in site, so that folder is the boundary, and secret.txt sits just outside
        // it.
        QDir root(m_dir.path());
        root.mkpath("site/img");
        const QString page = pftest::writeFixture(m_dir, "site/page.html", "<html/>");
        pftest::writeFixture(m_dir, "site/img/a.png", "PNGDATA");
        pftest::writeFixture(m_dir, "site/b.css", "p{}");
        pftest::writeFixture(m_dir, "secret.txt", "secret");
        QFile::link(m_dir.filePath("secret.txt"), m_dir.filePath("site/link.txt"));
        QFile::link(m_dir.filePath("site/img/a.png"), m_dir.filePath("site/inner.png"));
        ::mkfifo(QFile::encodeName(m_dir.filePath("site/fifo")).constData(), 0600);
        QFile big(m_dir.filePath("site/big.png"));
        big.open(QIODevice::WriteOnly);
        // Resizing sets the length without writing 16 MiB of data.
        big.resize(kMaxHtmlResourceBytes + 1);
        big.close();
        QFile limit(m_dir.filePath("site/limit.png"));
        limit.open(QIODevice::WriteOnly);
        limit.resize(kMaxHtmlResourceBytes);
        limit.close();

        struct Case {
            QString url;
            bool loads;
        };
        const QList<Case> cases{
            {"img/a.png", true},
            {"b.css", true},
            {QUrl::fromLocalFile(m_dir.filePath("site/img/a.png")).toString(), true},
            {"inner.png", true},                      // a link that stays inside
            {"limit.png", true},                      // exactly 16 MiB
            {"big.png", false},                       // one byte more
            {"../secret.txt", false},                 // above the folder
            {"img/../../secret.txt", false},
            {"link.txt", false},                      // a link pointing out
            {QUrl::fromLocalFile(m_dir.filePath("secret.txt")).toString(), false},
            {"http://127.0.0.1:9/a.png", false},
            {"https://example.invalid/a.png", false},
            {"file://otherhost/etc/passwd", false},
            {"missing.png", false},
            {"img", false},                           // a folder
            {"fifo", false},                          // never opened, never blocks
        };
        for (const Case &c : cases) {
            const std::optional<QByteArray> bytes = loadHtmlResource(page, QUrl(c.url));
            // A failed check leaves the test at once and names the URL, so the dereference below
            // runs only after img/a.png has loaded in this loop.
            QVERIFY2(bytes.has_value() == c.loads, qPrintable(c.url));
        }
        QCOMPARE(*loadHtmlResource(page, QUrl("img/a.png")), QByteArray("PNGDATA"));
    }
};

int main(int argc, char **argv)
{
    pftest::setUpPrivateEnvironment();
    // QTextDocument needs the fonts that QGuiApplication sets up; the private environment comes
    // first so that the application already starts in it.
    QGuiApplication app(argc, argv);
    TestRtf tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_rtf.moc"
