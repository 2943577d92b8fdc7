/*
 * Feeds raw byte strings to a VT100 parser and compares the tokens that come back, written out as
 * text, with expected dumps. Each table row gets a fresh parser with its encoding set before the
 * bytes arrive, so nothing carries over from row to row. The chunk tests keep one parser over
 * several putStreamData calls and drain it after each, which shows what it holds back until more
 * bytes come. The last two tests check the size of that held tail and the stream position reported
 * with each token.
 */
#include "pftest.h"

#include "tokendump.h"

using namespace pf;

class TestParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest pairs this with tokens() by name and runs that once per row. In a dump the number
    // after the slash is the count of bytes consumed: ESC [ 1 ; ; 5 r is 7 bytes, hence
    // "2027(1,-1,5)/7". The lengths matter as much as the types, since a wrong one would shift all
    // that follows.
    void tokens_data()
    {
        // QTest checks each streamed value against the type of its column, so the encoding must
        // stay a quint32 here, in row() and in the QFETCH.
        QTest::addColumn<quint32>("encoding");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        const quint32 utf8 = 4, ascii = 1;
        auto row = [](const char *name, quint32 e, const QByteArray &in, const char *out) {
            QTest::newRow(name) << e << in << QString::fromUtf8(out);
        };
        // CSI parameters, flags and defaults.
        row("empty parameter", utf8, "\033[1;;5r", "2027(1,-1,5)/7");
        // A semicolon at the end adds no parameter, while one at the start stands for a 0 before
        // it.
        row("trailing semicolon", utf8, "\033[1;m", "2045(1)/5");
        row("leading semicolon", utf8, "\033[;1m", "2045(0,1)/5");
        row("sgr without parameters", utf8, "\033[m", "2045/3");
        row("dec private", utf8, "\033[?25l", "1007?(25)/6");
        row("secondary DA", utf8, "\033[>c", "2006>(0)/4");
        row("primary DA", utf8, "\033[c", "2006(0)/3");
        // Only a missing parameter takes the default: ESC [ A gives 1, but the 0 written out in
        // ESC [ 0 B stays 0.
        row("cursor defaults", utf8, "\033[A\033[0B\033[G", "2005(1)/3 | 2002(0)/4 | 3000(1)/3");
        row("position defaults", utf8, "\033[f\033[5H", "2034(1,1)/3 | 2004(5,1)/4");
        row("region default", utf8, "\033[r", "2027(1,-1)/3");
        // The same final byte gives two types: a lone 1 makes 2023, while no parameter or the pair
        // 1;2 makes 2022.
        row("request parameters", utf8, "\033[x\033[1x\033[1;2x", "2022/3 | 2023(1)/4 | 2022(1,2)/6");
        row("confidence test", utf8, "\033[2;5y\033[5y", "2029(2,5)/6 | 1001(5)/4");
        row("private final unknown", utf8, "\033[?5n", "1001?(5)/5");
        row("final not in table", utf8, "\033[5Z", "1001(5)/4");
        row("every table entry", utf8,
            "\033[@\033[L\033[P\033[M\033[D\033[C\033[q\033[n\033[J\033[K\033[l\033[h\033[g\033[d\033[e\033[X\033[i",
            "87(1)/3 | 88(1)/3 | 89(1)/3 | 90(1)/3 | 2001(1)/3 | 2003(1)/3 | 2019(0)/3 | 2030(0)/3 | 2031(0)/3 | "
            "2032(0)/3 | 2040/3 | 2046/3 | 2047(0)/3 | 3001(1)/3 | 3002(1)/3 | 3003(1)/3 | 3004(0)/3");
        // Twenty digits clamp to 65535 instead of wrapping, and all of them are consumed: 2 + 20 +
        // 1 = 23 bytes.
        row("saturated number", utf8, "\033[99999999999999999999A", "2005(65535)/23");
        // Eighteen numbers go in and the first sixteen are kept. The rest are still read as part
        // of the sequence: 2 bytes of opening, 27 digits, 17 semicolons and the final m make 47.
        row("seventeen parameters", utf8, "\033[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m",
            "2045(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)/47");
        // The offending byte is not swallowed. The three bytes before it become one 1005 token,
        // and the é is then read as ordinary text.
        row("bad byte ends the sequence", utf8, "\033[5\xc3\xa9", "1005/3 | text:é/2");
        row("mode requests", utf8, "\033[?2004$p\033[4$p", "2048?(2004)/9 | 2048(4)/5");
        row("intermediates are consumed", utf8, "\033[2 q\033[1!p\033[5$", "1001(2)/5 | 1001(1)/5 | wait");
        row("soft reset", utf8, "\033[!p", "2050/4");
        row("scroll up and down", utf8, "\033[S\033[3T\033[2^", "3005(1)/3 | 3006(3)/4 | 3006(2)/4");
        row("key modifier settings", utf8, "\033[>4;2m\033[=c\033[<u", "1001>(4,2)/7 | 1001=/4 | 1001</4");
        // Colons separate like semicolons here, and the empty place between two of them counts as
        // 0.
        row("sub-parameters", utf8, "\033[38:2::1:2:3m", "2045(38,2,0,1,2,3)/14");
        row("marker inside", utf8, "\033[1?h", "1001(1)/5");
        row("horizontal position", utf8, "\033[7`", "3000(7)/4");
        // An ESC cuts the unfinished sequence and opens the next one, so the cursor command after
        // it survives.
        row("escape inside", utf8, "\033[5\033[H", "1005/3 | 2004(1,1)/3");
        row("locator", utf8, "\033['w\033[&x", "1001/4 | 1001/4");
        // Control bytes inside a CSI act first, once, then the sequence.
        row("CR inside", utf8, "\033[10\rA", "13e/0 | 2005(10)/6");
        // Controls carry length 0 because their bytes are counted in the enclosing sequence, whose
        // 8 bytes include all four. Counting them twice would move the stream too far.
        row("LF BS BEL HT inside", utf8, "\033[\n\b\a\t2J", "10e/0 | 8e/0 | 7e/0 | 9e/0 | 2031(2)/8");
        // The literal is split because a hex escape takes every hex digit that follows: \x05
        // directly before 2J would read the 2 as part of the escape.
        row("skipped inside", utf8, "\033[\x0e\x0f\x11\x13\x18\x1a\x05" "2J", "2031(2)/11");
        row("0xff inside", utf8, "\033[\xff" "1P", "255e/0 | 89(1)/5");
        // The CR is not reported yet. Were it given out now, it would act again when the sequence
        // is parsed anew from its ESC.
        row("cut with control inside", utf8, "\033[1\r", "wait");
        // OSC.
        row("title", utf8, "\033]0;title\a", "92:title/10");
        row("title, number left out", utf8, "\033];x\a", "92:x/5");
        row("icon", utf8, "\033]1;i\a", "91:i/6");
        row("other OSC", utf8, "\033]2;w\a", "86:w/6");
        row("title ended by ST", utf8, "\033]2;t\033\\after", "86:t/7 | text:after/5");
        row("title waits for its end", utf8, "\033]2;t", "wait");
        // The ESC may be the first half of the ST terminator or the start of another sequence;
        // only the next byte decides.
        row("title waits on ESC", utf8, "\033]2;t\033", "wait");
        row("no semicolon", utf8, "\033]7x", "1001/3 | text:x/1");
        row("no text", utf8, "\033]104\a\033]112\033\\z", "1002/6 | 1002/7 | text:z/1");
        // A skipped string comes in two tokens, first ESC ] 5 2 ; with 5 bytes, then the body with
        // its terminator, 7 bytes here.
        row("clipboard is no title", utf8, "\033]52;c;aGk=\az", "1002/5 | 1002/7 | text:z/1");
        row("link is no title", utf8, "\033]8;;http://x/\033\\L\033]8;;\033\\", "1002/4 | 1002/12 | text:L/1 | 1002/4 | 1002/3");
        row("long clipboard skipped", utf8, "\033]52;c;" + QByteArray(5000, 'Q') + "\az", "1002/5 | 1002/5003 | text:z/1");
        row("another sequence cuts a title", utf8, "\033]0;ab\033[H", "1001/6 | 2004(1,1)/3");
        row("utf-8 title", utf8, "\033]0;\xc3\xa9t\xc3\xa9\a", "92:été/10");
        row("undecodable title", ascii, "\033]0;\xe9\a", "92:<null>/6");
        // The first token takes the 4 opening bytes and 1024 of the payload, 1028 in all. The
        // remaining 76 letters and the BEL are skipped as 77 bytes, and the z is text again.
        row("over-long title", utf8, "\033]0;" + QByteArray(1100, 'a') + "\az",
            "1001/1028 | 1002/77 | text:z/1");
        // Exactly 1024 payload bytes still make a title: 4 + 1024 + 1 = 1029. One side of the
        // limit is checked here, the other in the row before.
        row("longest title", utf8, "\033]0;" + QByteArray(1024, 'b') + "\a", QByteArray("92:" + QByteArray(1024, 'b') + "/1029").constData());
        // ESC sequences.
        row("escape pairs", utf8, "\033Z\033c\033=\033>\033<\0338\0337\033D\033E\033H\033M",
            "2015/2 | 2039/2 | 2017/2 | 2018/2 | 4000/2 | 2021/2 | 2024/2 | 2035/2 | 2037/2 | 2033/2 | 2038/2");
        row("alignment", utf8, "\033#8\033#1", "2007/3 | 1001/3");
        row("device control string", utf8, "\033P1;2|17/ab\033\\x", "1002/2 | 1002/11 | text:x/1");
        row("application and private strings", utf8, "\033_Gi=1;AAAA\033\\\033^pm\033\\\033Xs\033\\y",
            "1002/2 | 1002/11 | 1002/2 | 1002/4 | 1002/2 | 1002/3 | text:y/1");
        // Unlike other device control strings, this one comes back whole as a single token of 7
        // bytes, so it has to wait for its end, as the next row shows.
        row("setting request", utf8, "\033P$qm\033\\", "2049/7");
        row("setting request waits", utf8, "\033P$q", "wait");
        row("designators", utf8, "\033(0\033)B\033*A\033+<", "2041:0/3 | 2042:B/3 | 2043:A/3 | 2044:</3");
        row("unknown escape", utf8, "\033qz", "1001/2 | text:z/1");
        row("lone escape", utf8, "\033", "wait");
        row("escape hash waits", utf8, "\033#", "wait");
        // Control bytes, NUL runs.
        row("controls", utf8, "\x01\r\n\x1f", "1/1 | 13/1 | 10/1 | 31/1");
        // The length is given because a plain literal would end at the first NUL and leave the
        // parser nothing to read.
        row("NUL run", utf8, QByteArray("\0\0\0a", 4), "1002/3 | text:a/1");
        row("nothing", utf8, "", "");
        // Text in the UTF-8 group.
        row("utf-8", utf8, "h\xc3\xa9llo w", "text:héllo w/8");
        row("astral", utf8, "\xf0\x9f\x98\x80", "text:😀/4");
        row("stray continuation", utf8, "a\x80" "b\xbf", "text:a#b#/4");
        row("0xfe 0xff", utf8, "\xfe\xff", "text:##/2");
        row("cut character waits", utf8, "ab\xe4\xbd", "text:ab/2 | wait");
        // Only the lead byte is refused. The A that failed as its continuation is looked at again
        // and becomes text.
        row("bad continuation", utf8, "\xc3" "A", "1005:c3/1 | text:A/1");
        row("overlong", utf8, "\xc0\x80", "1005:c0/1 | text:#/1");
        row("five-byte form", utf8, "\xf8\x88\x80\x80\x80", "1005:f8/1 | text:####/4");
        row("encoded surrogate", utf8, "x\xed\xa0\x80", "text:x/1 | 1005:ed/1 | text:##/2");
        row("DEL is no text", utf8, "a\x7f\x7f" "b", "text:a/1 | 1002/2 | text:b/1");
        row("DEL in a CSI", utf8, "\033[\x7f" "2J", "2031(2)/5");
        // Other groups.
        row("ascii keeps text around a bad byte", ascii, "ab\xe9" "cd", "text:ab/2 | 1005:e9/1 | text:cd/2");
        row("latin-1", 5, "\xe9t\xe9", "text:été/3");
        row("shift-jis", 0x80000A01, "\x82\xa0!", "text:あ!/3");
        // A lead byte at the end of the input may still find its trail byte, so the text before it
        // is given out and the lead is held.
        row("shift-jis lead waits", 0x80000A01, "a\x82", "text:a/1 | wait");
        row("gb18030", 0x80000632, "\xc4\xe3", "text:你/2");
        row("gbk bad trail", 0x80000631, "\xc4\x20", "text:# /2");
        row("gbk first byte refused", 0x80000631, "\x80", "1005:80/1");
        row("big5", 0x80000A03, "\xa7\x41", "text:你/2");
        row("big5 first byte refused", 0x80000A03, "\xa0", "1005:a0/1");
        // A3 CF has no character: the run stops before it, and AF, which
        // the first scan paired with nothing, pairs with CF as it would in
        // any other split of the stream.
        row("big5 lead byte kept when the conversion stops before it", 0x80000A03, "\xa3\xcf\xaf:",
            "1005:a3/1 | text:炟:/3");
        row("euc-kr", 0x80000940, "\xc7\xd1", "text:한/2");
        row("euc-kr lead waits", 0x80000940, "\xc7", "wait");
        row("japanese group refuses sjis lead", 8, "\x82\xa0", "1005:82/1 | 1005:a0/1");
        row("euc-jp in the other group", 3, "\xa4\xa2", "text:あ/2");
        row("euc-jp cut character waits", 3, "x\xa4", "text:x/1 | wait");
        row("koi8-r", 0x80000A02, "\xf0\xd2\xc9", "text:При/3");
    }
    void tokens()
    {
        QFETCH(quint32, encoding);
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        VT100Parser parser;
        parser.setEncoding(encoding);
        parser.putStreamData(input);
        QCOMPARE(pftest::dumpAll(parser).join(QStringLiteral(" | ")), expected);
    }

    // A sequence cut by a chunk boundary is parsed whole from its ESC once
    // the rest has arrived, and the buffer holds only the unconsumed tail.
    void cutSequences_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("expected");
        // The length 7 after the second chunk counts the three bytes kept from the first, ESC [ 1,
        // and the four new ones.
        QTest::newRow("csi") << QByteArray("ab\033[1") << QByteArray("0;5H") << "text:ab/2 | wait || 2004(10,5)/7";
        QTest::newRow("csi with CR acts once") << QByteArray("\033[\r") << QByteArray("10A")
                                               << "wait || 13e/0 | 2005(10)/6";
        QTest::newRow("title") << QByteArray("\033]0;ti") << QByteArray("tle\a") << "wait || 92:title/10";
        QTest::newRow("ST cut") << QByteArray("\033]0;t\033") << QByteArray("\\") << "wait || 92:t/7";
        QTest::newRow("utf-8") << QByteArray("\xe4\xbd") << QByteArray("\xa0") << "wait || text:你/3";
        QTest::newRow("escape") << QByteArray("\033") << QByteArray("(0") << "wait || 2041:0/3";
    }
    void cutSequences()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, expected);
        VT100Parser parser;
        parser.setEncoding(4);
        parser.putStreamData(first);
        const QString a = pftest::dumpAll(parser).join(QStringLiteral(" | "));
        parser.putStreamData(second);
        const QString b = pftest::dumpAll(parser).join(QStringLiteral(" | "));
        QCOMPARE(a + QStringLiteral(" || ") + b, expected);
        QCOMPARE(parser.pendingBytes(), std::size_t(0));
    }

    // Hostile streams never make the buffer grow without bound nor stall
    // the bytes after them.
    void boundedBuffer()
    {
        VT100Parser parser;
        parser.setEncoding(4);
        parser.putStreamData("\033[");
        // Sends 4000 parameter bytes without a final byte. The tokens are drained after each pair,
        // so what pendingBytes() reports is what the parser itself chose to keep.
        for (int i = 0; i < 2000; ++i) {
            parser.putStreamData("1;");
            while (true) {
                const VT100Token t = parser.getNextToken();
                if (t.type == VT100::VT100_END || t.type == VT100::VT100_WAIT)
                    break;
            }
            QVERIFY2(parser.pendingBytes() <= VT100Parser::kMaxCSILength, qPrintable(QString::number(parser.pendingBytes())));
        }
        // An endless title is skipped, never buffered.
        parser.cleanStream();
        // cleanStream() has dropped the unfinished CSI, so this ESC opens a title instead of
        // cutting a sequence.
        parser.putStreamData("\033]0;");
        for (int i = 0; i < 200; ++i) {
            parser.putStreamData(QByteArray(100, 'x'));
            while (true) {
                const VT100Token t = parser.getNextToken();
                if (t.type == VT100::VT100_END || t.type == VT100::VT100_WAIT)
                    break;
            }
            // The margin of 8 covers bytes beside the payload, such as the four of ESC ] 0 ;.
            QVERIFY(parser.pendingBytes() <= VT100Parser::kMaxOSCPayload + 8);
        }
        // The BEL ends the skipping and is the only byte of its token, which shows that no earlier
        // x was still held.
        parser.putStreamData("\aok");
        QCOMPARE(pftest::dumpAll(parser).join(u'|'), QStringLiteral("1002/1|text:ok/2"));
    }

    // Starts are offsets in the stream: the text fills 0 and 1, the three bytes of ESC [ H begin
    // at 2, and the c stands at 5.
    void tokenStartsFollowTheStream()
    {
        VT100Parser parser;
        parser.putStreamData("ab\033[Hc");
        QCOMPARE(parser.getNextToken().start, std::size_t(0));
        QCOMPARE(parser.getNextToken().start, std::size_t(2));
        QCOMPARE(parser.getNextToken().start, std::size_t(5));
        QCOMPARE(parser.getNextToken().type, int(VT100::VT100_END));
    }
};

// A Q_OBJECT class declared in a source file needs its moc output included in that same file,
// after the class; without it the link fails.
PF_TEST_MAIN_CORE(TestParser)
#include "tst_parser.moc"
