// The colouring engine (the scan against Pygments on everyday C and C++,
// colouring in slices), the bounded property-list reader and the definition
// tables (folder order, later definitions winning an extension).
#include "pftest.h"

#include "plistreader.h"
#include "syntaxengine.h"
#include "syntaxfiles.h"

#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hilitor;

namespace {

// Three numbers with no alpha; colourFromValue accepts that form and fills in an alpha of 1.
QVariantList red() { return {1.0, 0.0, 0.0}; }
QVariantList green() { return {0.0, 1.0, 0.0}; }

// Builds one entry for a definition's "Components" list. A colour is given by default, because a
// component without one produces no runs; passing an invalid QVariant() leaves the "Color" key out
// to test exactly that.
QVariantMap component(const QString &type, const QString &name, const QVariantMap &more = {},
                      const QVariant &colour = red())
{
    QVariantMap c{{"Type", type}, {"Name", name}};
    if (colour.isValid())
        c.insert("Color", colour);
    // Inserted last, so an entry in more replaces a Type, Name or Color set above under the same
    // key.
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        c.insert(it.key(), it.value());
    return c;
}

// Runs as "mark@start+length" texts, easy to read in a table.
QStringList describe(const QList<Run> &runs)
{
    QStringList out;
    // Start and length count UTF-16 units, as QString indexes do. The colour is not part of the
    // text, so a test that cares about it has to look at Run::colour itself.
    for (const Run &r : runs)
        out << QStringLiteral("%1@%2+%3").arg(r.mark).arg(r.start).arg(r.length);
    return out;
}

// The characters that make up a word. Given as a component's "Charset", it stops a keyword from
// matching when the character right before or after it belongs to this set.
const QString ident = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

} // namespace

// Qt Test runs a slot named with _data first and then calls its partner once for each row. The
// class has no members, so the slots share no state and can run alone or in any order.
class TestEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colouring_data()
    {
        // Each row gives a definition, the user defaults it may look up, a text, and the runs
        // expected from it in text order, written as describe() writes them.
        QTest::addColumn<QVariantMap>("definition");
        QTest::addColumn<QVariantMap>("defaults");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("runs");

        const QVariantMap block = component("BlockComment", "C", {{"Start", "/*"}, {"End", "*/"}});
        const QVariantMap str = component("String", "S", {{"Start", "\""}, {"End", "\""}, {"EscapeChar", "\\"}});
        // Start and end differ here and there is no escape character, so the row using it shows a
        // missing end without quotes being able to pair up by chance.
        const QVariantMap bracket = component("String", "B", {{"Start", "["}, {"End", "]"}});
        const QVariantMap word = component("Keywords", "K", {{"Keywords", QStringList{"int"}}, {"Charset", ident}});
        auto def = [](const QVariantList &components) { return QVariantMap{{"Components", components}}; };

        QTest::newRow("block comment") << def({block}) << QVariantMap() << "a /* b */ c" << QStringList{"C@2+7"};
        // A block comment that is never closed still colours up to the end of the text, here the 4
        // characters from index 2.
        QTest::newRow("block end missing") << def({block}) << QVariantMap() << "a /* b" << QStringList{"C@2+4"};
        // The text is x "a\"b" y. The quote at index 5 follows the escape character and is passed
        // over, so the string closes at index 7 and measures 6.
        QTest::newRow("escaped end delimiter") << def({str}) << QVariantMap() << "x \"a\\\"b\" y" << QStringList{"S@2+6"};
        // Unlike a block comment, a string without its end gets no run: "[ab]" is coloured, and
        // nothing is from the "[" at index 5 onwards.
        QTest::newRow("unterminated string ends the step")
            << def({bracket}) << QVariantMap() << "[ab] [cd [ef" << QStringList{"B@0+4"};
        // The exception to the row above: a start delimiter that is the very last character is
        // coloured by itself, with length 1.
        QTest::newRow("string at the very end") << def({str}) << QVariantMap() << "ab\"" << QStringList{"S@2+1"};
        // The first three occurrences each touch a letter or an underscore from the charset; only
        // the word at index 15 stands free.
        QTest::newRow("keyword inside identifiers") << def({word}) << QVariantMap() << "xint inty _int int"
                                                    << QStringList{"K@15+3"};
        // The start and the end of the text count as word boundaries, so neither occurrence needs
        // a neighbour to be accepted.
        QTest::newRow("keyword at both edges") << def({word}) << QVariantMap() << "int x int" << QStringList{"K@0+3", "K@6+3"};
        // Without a charset there is no boundary check, so the "in" within "pint" matches too, at
        // index 4.
        QTest::newRow("keyword without charset: every occurrence")
            << def({component("Keywords", "K", {{"Keywords", QStringList{"in"}}})}) << QVariantMap() << "in pint"
            << QStringList{"K@0+2", "K@4+2"};
        // The "#" is not in the charset itself, yet the neighbours are still checked: "#if" at
        // index 2 is followed by a space and matches, while in "#ifdef" the next character is "d",
        // which is in the set.
        QTest::newRow("keyword outside the charset")
            << def({component("Keywords", "P", {{"Keywords", QStringList{"#if"}}, {"Charset", ident}})}) << QVariantMap()
            << "x #if #ifdef" << QStringList{"P@2+3"};
        // The line break at index 6 is not part of the first run, which covers indexes 2 to 5.
        QTest::newRow("one-line comment stops at the line break")
            << def({component("OneLineComment", "L", {{"Start", "//"}})}) << QVariantMap() << "a // b\nc // d"
            << QStringList{"L@2+4", "L@9+4"};
        // The keyword also occurs inside the quotes, at index 5, but the string is listed after it
        // and takes over those characters, so one unbroken run of 5 remains.
        QTest::newRow("later components win") << def({word, str}) << QVariantMap() << "int \"int\"" << QStringList{"K@0+3", "S@4+5"};
        // Whatever starts first runs to its end: no comment inside a string,
        // no string inside a comment, whatever the components' order.
        QTest::newRow("comment start inside a string") << def({str, block}) << QVariantMap() << "\"a/*\" */"
                                                        << QStringList{"S@0+5"};
        // The quote at index 3 lies within the comment and opens nothing. Had it done so, it would
        // have paired with the quote at index 10 and left the real string uncoloured.
        QTest::newRow("quote inside a comment") << def({block, str}) << QVariantMap() << "/* \" */ x \"y\""
                                                << QStringList{"C@0+7", "S@10+3"};
        // The text is "a\\" b "c". The second backslash is itself escaped, so it does not escape
        // the quote at index 4, and that quote ends the first string after 5 characters.
        QTest::newRow("escaped backslash before the end") << def({str}) << QVariantMap() << "\"a\\\\\" b \"c\""
                                                          << QStringList{"S@0+5", "S@8+3"};
        // An apostrophe directly after a digit separates digits and opens no string; otherwise
        // index 1 would pair with the quote at index 8.
        QTest::newRow("quote in a number") << def({component("String", "Q", {{"Start", "'"}, {"End", "'"}})})
                                           << QVariantMap() << "1'000 x 'a'" << QStringList{"Q@8+3"};
        // The ">" at index 6 is inside the attribute string, so the tag goes on to index 8. The
        // string, listed later, is painted over the tag and splits it into 0+5 and 8+1. The quoted
        // word after the tag gets no run, since strings listed after a tag component colour only
        // within tags.
        QTest::newRow("string inside a tag hides its end")
            << def({component("Tag", "T", {{"Start", "<"}, {"End", ">"}}), component("String", "A", {{"Start", "\""}, {"End", "\""}})})
            << QVariantMap() << "<a x=\">\"> \"text\"" << QStringList{"T@0+5", "A@5+3", "T@8+1"};
        // As the shipped XML definition lists them: attribute strings after
        // the tag, so an apostrophe in the text starts nothing.
        QTest::newRow("markup")
            << def({component("BlockComment", "Comments", {{"Start", "<!--"}, {"End", "-->"}}),
                    component("Tag", "T", {{"Start", "<"}, {"End", ">"}, {"IgnoredComponent", "Comments"}}),
                    component("String", "A", {{"Start", "'"}, {"End", "'"}})})
            << QVariantMap() << "<a x='>'>it's</a><!-- <b> -->"
            << QStringList{"T@0+5", "A@5+3", "T@8+1", "T@13+4", "Comments@17+12"};
        // "<a>" at index 5 lies inside a run of the component named by IgnoredComponent, so it
        // starts no tag; the next "<", at index 12, does.
        QTest::newRow("tag ignored inside a comment")
            << def({component("BlockComment", "Comments", {{"Start", "<!--"}, {"End", "-->"}}),
                    component("Tag", "T", {{"Start", "<"}, {"End", ">"}, {"IgnoredComponent", "Comments"}})})
            << QVariantMap() << "<!-- <a> --><b>" << QStringList{"Comments@0+12", "T@12+3"};
        // The ">" at index 4 belongs to the quoted run and does not close the tag. As the tag is
        // listed after the string here, its colour covers the quotes as well and a single run of 7
        // remains.
        QTest::newRow("tag end inside an ignored run is passed over")
            << def({component("String", "Q", {{"Start", "'"}, {"End", "'"}}),
                    component("Tag", "T", {{"Start", "<"}, {"End", ">"}, {"IgnoredComponent", "Q"}})})
            << QVariantMap() << "<a '>'>" << QStringList{"T@0+7"};
        // A missing end is treated as for block comments: the run reaches the end of the text.
        QTest::newRow("tag without end runs to the end")
            << def({component("Tag", "T", {{"Start", "<"}, {"End", ">"}})}) << QVariantMap() << "x <a b" << QStringList{"T@2+4"};
        // The keyword is found, but with neither a colour of its own nor one in the defaults there
        // is nothing to paint.
        QTest::newRow("no colour writes nothing")
            << def({component("Keywords", "K", {{"Keywords", QStringList{"int"}}}, QVariant())}) << QVariantMap() << "int"
            << QStringList();
        // The key for a user's colour is "SyntaxColoring:Color:" followed by the component's Name.
        QTest::newRow("the user's colour wins over the component's")
            << def({word}) << QVariantMap{{"SyntaxColoring:Color:K", green()}} << "int" << QStringList{"K@0+3"};
        // The component carries no "Keywords" list, so the words come from the defaults under
        // "SyntaxColoring:" followed by its Name.
        QTest::newRow("keywords from the user defaults")
            << def({component("Keywords", "UserIdentifiers", {{"Charset", ident}})})
            << QVariantMap{{"SyntaxColoring:UserIdentifiers", QStringList{"mine"}}} << "mine x" << QStringList{"UserIdentifiers@0+4"};
        // A Type the engine does not know is passed over without failing the whole definition.
        QTest::newRow("unknown type skipped") << def({component("Regex", "R", {{"Start", "a"}})}) << QVariantMap() << "aaa"
                                              << QStringList();
        // Empty delimiters and keywords never move the scan: skipped.
        QTest::newRow("empty delimiters are skipped")
            << def({component("BlockComment", "C", {{"Start", ""}, {"End", "*/"}}),
                    component("BlockComment", "D", {{"Start", "/*"}, {"End", ""}}),
                    component("OneLineComment", "L", {{"Start", ""}}),
                    component("String", "S", {{"Start", "\""}, {"End", ""}}),
                    component("Tag", "T", {{"Start", ""}, {"End", ">"}}),
                    component("Keywords", "K", {{"Keywords", QStringList{"", "x"}}, {"Charset", ident}})})
            << QVariantMap() << "/* \"a\" <b> x */" << QStringList{"K@11+1"};
        // The older form.
        const QVariantMap olderColours{{"SyntaxColoring:Color:Preprocessor", red()},
                                       {"SyntaxColoring:Color:Comments", green()},
                                       {"SyntaxColoring:Color:Strings", red()},
                                       {"SyntaxColoring:Color:Identifiers", red()}};
        // A directive colours its whole line and not just the word: "#include <x>" is 12
        // characters, and the run stops before the line break. The second directive starts at
        // index 17.
        QTest::newRow("older form: only preprocessor directives")
            << QVariantMap{{"PreprocessorDirectives", QStringList{"#include", "#define"}}} << olderColours
            << "#include <x>\nint\n#define A" << QStringList{"SyntaxColoring:Preprocessor@0+12", "SyntaxColoring:Preprocessor@17+9"};
        // The second "int", at index 11, lies in the one-line comment and is covered by the
        // comment's run from 8 to 13. In this form the marks are fixed names rather than component
        // names.
        QTest::newRow("older form: order of steps")
            << QVariantMap{{"Identifiers", QStringList{"int"}},
                           {"Identifiers:Charset", ident},
                           {"String:EscapeChar", "\\"},
                           {"OneLineComment:Start", "//"},
                           {"BlockComment:Start", "/*"},
                           {"BlockComment:End", "*/"}}
            << olderColours << "int \"s\" // int\n/* x */"
            << QStringList{"SyntaxColoring:Identifier@0+3", "SyntaxColoring:DoubleQuotedString@4+3",
                           "SyntaxColoring:OneLineComment@8+6", "SyntaxColoring:MultiLineComment@15+7"};
        QTest::newRow("older form without colours writes nothing")
            << QVariantMap{{"OneLineComment:Start", "//"}} << QVariantMap() << "// x" << QStringList();
    }
    void colouring()
    {
        QFETCH(QVariantMap, definition);
        QFETCH(QVariantMap, defaults);
        QFETCH(QString, text);
        QFETCH(QStringList, runs);
        // A key the row does not define yields an invalid QVariant, which the engine has to read
        // as "not set".
        const QList<Run> got = colourText(text, definition, [&](const QString &k) { return defaults.value(k); });
        QCOMPARE(describe(got), runs);
    }

    void coloursAndJoins()
    {
        // There is no charset, so each "a" in "aa" matches separately, at 0 and at 1; that gives
        // two touching runs to join. The fourth number of the colour is its alpha.
        const QVariantMap def{{"Components", QVariantList{component("Keywords", "K", {{"Keywords", QStringList{"a"}}}, QVariantList{0.0, 0.5, 1.0, 0.25})}}};
        const QList<Run> runs = colourText(u"aa", def, {});
        QCOMPARE(runs.size(), 1); // adjacent runs of one component join
        QCOMPARE(runs[0].length, 2);
        QCOMPARE(runs[0].colour, (Rgba{0.0, 0.5, 1.0, 0.25}));
        Rgba c;
        // Fewer than three numbers, or text in place of a number, is refused. Numbers outside 0 to
        // 1 are accepted and clamped: 2.0 becomes 1.0 and -1.0 becomes 0.0.
        QVERIFY(!colourFromValue(QVariantList{1.0, 0.0}, &c));
        QVERIFY(!colourFromValue(QVariantList{"1", 0.0, 0.0}, &c));
        QVERIFY(colourFromValue(QVariantList{2.0, 0, -1.0}, &c));
        QCOMPARE(c, (Rgba{1.0, 0.0, 0.0, 1.0}));
    }

    // Everyday C and C++ with the shipped C++ definition and colours: each
    // character's class (c comment, s string or character, . other) as
    // Pygments' C++ lexer sees it, for tricky snippets and for some of this
    // project's own sources, compared character by character (preprocessor
    // lines and string prefixes, which the definition reads differently,
    // left out).
    void agreesWithPygments()
    {
        const QString root = pftest::sourceDir();
        QTemporaryDir tmp;
        const QList<QPair<QString, QByteArray>> snippets{
            {"windows path", "const char *p = \"C:\\\\dir\\\\\";\nint after = 1; // after\n"},
            {"url", "const char *u = \"http://example.org/x\"; int v = 2;\n"},
            {"quote in a block comment", "/* say \"hi */\nint f() { return 'a'; }\nconst char *s = \"x\";\n"},
            {"apostrophe in a line comment", "// don't stop\nint g(int x) { return x; }\nchar c = '\\'';\n"},
            {"raw string", "auto r = R\"(a /* b)\";\nint h = 3; /* real */\n"},
            {"digit separators", "long n = 1'000'000; char q = 'q'; unsigned m = 0xFF'FF;\n"},
            {"comment markers in strings", "s = \"/*\"; t = \"//\"; u = '\"'; /* \"*/ v = \"*/\";\n"},
        };
        // The order of this list matters: the script gets the paths in it, and its output is
        // matched back to them by position.
        QStringList files;
        for (const auto &[name, code] : snippets)
            files << pftest::writeFixture(tmp, name + ".cpp", code);
        // This test file is among the inputs, read from the source tree at run time. Code and
        // comments added here, or in the other files listed, must therefore also be classed alike
        // by both sides.
        for (const char *own : {"plugins/hilitor/syntaxengine.cpp", "tests/hilitor/tst_engine.cpp",
                                "src/viewer/textfile.cpp", "src/base/filenames.cpp", "src/filesystems/sftp/sftpclient.cpp"})
            files << root + "/" + own;
        QProcess py;
        py.start("python3", QStringList{root + "/tests/hilitor/pygments_classes.py"} + files);
        // This fails as well when python3 cannot be started; the exit code check after it reports
        // what the script wrote to its error output.
        QVERIFY(py.waitForFinished(30000));
        QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
        // The script prints one line per file with one class letter per character. Skipping empty
        // parts drops the piece after the final line break, so the counts can be compared.
        const QStringList expected = QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(expected.size(), files.size());

        // The defaults supply colours by component name. They are needed because a component
        // without any colour yields no runs and would look like plain code.
        const QVariantMap colours = readPlistFile(root + "/plugins/hilitor/Resources/SyntaxColorDefaults.plist").dictionary;
        const QVariantMap cpp = readPlistFile(root + "/plugins/hilitor/Resources/Syntax Dictionaries/CPlusPlus.plist").dictionary;
        QVERIFY(!cpp.isEmpty());
        for (int f = 0; f < files.size(); ++f) {
            const QString text = QString::fromUtf8(pftest::readFixture(files[f]));
            // One letter for each UTF-16 unit, since run positions index the QString; characters
            // no run touches stay ".".
            QString ours(text.size(), u'.');
            for (const Run &r : colourText(text, cpp, [&](const QString &k) { return colours.value(k); })) {
                // Keywords and other marks count as plain code, because only comments and strings
                // are compared.
                const QChar cls = r.mark == "Comments" ? u'c' : (r.mark == "Strings" || r.mark == "Characters") ? u's' : u'.';
                for (qsizetype i = r.start; i < r.start + r.length; ++i)
                    ours[i] = cls;
            }
            // Pygments counts code points.
            QString oursByCodePoint;
            // A character outside the basic plane takes two units in the QString but one place in
            // the script's line. The class of its first unit is kept and the second unit is
            // skipped.
            for (qsizetype i = 0; i < text.size(); ++i) {
                oursByCodePoint += ours[i];
                if (text[i].isHighSurrogate())
                    ++i;
            }
            const QList<uint> points = text.toUcs4();
            const QString &theirs = expected[f];
            // Checked before the loop, which uses one index for the letters of both sides and for
            // the code points.
            QCOMPARE(theirs.size(), oursByCodePoint.size());
            for (qsizetype i = 0; i < theirs.size(); ++i) {
                // "p" is the script's letter for the places left out of the comparison. White
                // space is skipped too, so it does not matter which side counts a blank or line
                // break as part of a comment.
                if (theirs[i] == u'p' || QChar::isSpace(points[i]) || theirs[i] == oursByCodePoint[i])
                    continue;
                // Cuts out up to 60 code points beginning 30 before the mismatch, clamped to the
                // text: a mismatch at 10 shows the text from 0.
                const QString where = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()) + std::max<qsizetype>(0, i - 30),
                                                        std::min<qsizetype>(60, points.size() - std::max<qsizetype>(0, i - 30)));
                QFAIL(qPrintable(QString("%1 at %2: Pygments '%3', ours '%4' in:\n%5")
                                     .arg(QFileInfo(files[f]).fileName()).arg(i).arg(theirs[i]).arg(oursByCodePoint[i]).arg(where)));
            }
        }
    }

    // A text coloured in slices, in any order, is coloured as a whole: the
    // constructs found once from the start, each slice painted on its own.
    void slicesInAnyOrder()
    {
        const QVariantMap def{{"Components", QVariantList{
            component("Keywords", "K", {{"Keywords", QStringList{"int", "#if"}}, {"Charset", ident}}),
            component("String", "S", {{"Start", "\""}, {"End", "\""}, {"EscapeChar", "\\"}}),
            component("BlockComment", "C", {{"Start", "/*"}, {"End", "*/"}}),
            component("OneLineComment", "L", {{"Start", "//"}})}}};
        QString text;
        // Each round sets traps that depend on what came before: a comment start inside a string,
        // a block comment across a line break with a quote in it, and a quote in a line comment. A
        // slice scanned without knowing the constructs ahead of it would get these wrong.
        for (int i = 0; i < 200; ++i)
            text += QString("int a%1 = \"s /* %1\"; #if x\n/* int\n \" */ intx // \"\n").arg(i);
        const QList<Run> whole = colourText(text, def, {});
        auto syntax = std::make_shared<const Syntax>(def, DefaultsLookup());
        Colourer c(syntax, text);
        std::vector<Span> spans;
        // The slices become 211, 248 and 1211 units wide, so the cuts fall at different places in
        // the repeated lines. One Colourer serves all three passes.
        for (qsizetype cut : {qsizetype(0), qsizetype(37), qsizetype(1000)}) {
            // Slices cut anywhere (even inside a word), painted back to front.
            QList<std::pair<qsizetype, qsizetype>> slices;
            // Prepending makes the last slice come first, and std::min keeps that slice within the
            // text.
            for (qsizetype from = 0; from < text.size(); from += 211 + cut)
                slices.prepend({from, std::min(text.size(), from + 211 + cut)});
            // Run over the whole text before any painting, because the first slice painted is the
            // one at the end.
            c.findConstructs(text.size());
            QList<Run> runs;
            // Span starts count from the beginning of the text, not of the slice, so a map keyed
            // by start puts the spans back in text order whatever order they were painted in.
            QMap<qsizetype, Run> byStart;
            for (const auto &[from, to] : slices)
                for (const Span &s : c.paint(from, to))
                    byStart.insert(s.start, {qsizetype(s.start), qsizetype(s.length), syntax->styles()[s.style].colour,
                                             syntax->styles()[s.style].mark});
            // A run from 200 to 215 cut at 211 comes back as 200+11 and 211+4 and is joined to
            // 200+15. colourText joins touching runs of one component as well, so both lists have
            // the same form.
            for (const Run &r : byStart) // join what a cut split
                if (!runs.isEmpty() && runs.last().start + runs.last().length == r.start && runs.last().mark == r.mark)
                    runs.last().length += r.length;
                else
                    runs.append(r);
            QCOMPARE(describe(runs), describe(whole));
        }
    }

    void plistReader_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("ok");
        // Leaves the plist element open, so each row that uses it has to end with "</plist>". It
        // also shows that a document type with a public identifier is accepted, in contrast to one
        // that declares entities.
        const QByteArray head = "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\">";
        QTest::newRow("every kind") << head + "<dict><key>s</key><string>a&lt;b</string><key>i</key><integer>-3</integer>"
                                              "<key>r</key><real>0.5</real><key>t</key><true/><key>f</key><false/>"
                                              "<key>a</key><array><string>x</string><dict/></array></dict></plist>"
                                    << true;
        // The top value must be a dictionary, even though an array is fine further down.
        QTest::newRow("array at the top") << head + "<array/></plist>" << false;
        // Data and date values make the whole read fail; they are not dropped as single entries.
        QTest::newRow("data") << head + "<dict><key>d</key><data>AA==</data></dict></plist>" << false;
        QTest::newRow("date") << head + "<dict><key>d</key><date>2020-01-01T00:00:00Z</date></dict></plist>" << false;
        QTest::newRow("value without key") << head + "<dict><string>x</string></dict></plist>" << false;
        QTest::newRow("key without value") << head + "<dict><key>x</key></dict></plist>" << false;
        // The number has to fill the element: "1x" is refused instead of being read as 1.
        QTest::newRow("bad integer") << head + "<dict><key>i</key><integer>1x</integer></dict></plist>" << false;
        // Brings its own document type instead of the common head. Apart from the declared entity
        // the content is an ordinary dictionary, so the declaration alone decides the result.
        QTest::newRow("entity declared") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]>"
                                                       "<plist><dict><key>k</key><string>&a;</string></dict></plist>")
                                         << false;
        QTest::newRow("not well-formed") << head + "<dict><key>k</key><string>x</dict></plist>" << false;
        QTest::newRow("no plist") << QByteArray("<dict/>") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Forty arrays within each other, all properly closed, so the depth is the only reason for
        // refusal.
        QByteArray deep = head + "<dict><key>k</key>";
        for (int i = 0; i < 40; ++i)
            deep += "<array>";
        for (int i = 0; i < 40; ++i)
            deep += "</array>";
        QTest::newRow("nested too deeply") << deep + "</dict></plist>" << false;
    }
    void plistReader()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, ok);
        const PlistResult r = readPlistDictionary(xml);
        QCOMPARE(r.ok(), ok);
        // The values are those of the "every kind" row. Another row expected to succeed would have
        // to hold the same keys and values.
        if (ok) {
            QCOMPARE(r.dictionary.value("s").toString(), QString("a<b"));
            QCOMPARE(r.dictionary.value("i").toLongLong(), -3);
            QCOMPARE(r.dictionary.value("r").toDouble(), 0.5);
            QCOMPARE(r.dictionary.value("t").toBool(), true);
            // Checks the type, because toBool() on a missing key would return false as well.
            QCOMPARE(r.dictionary.value("f").typeId(), QMetaType::Bool);
            QCOMPARE(r.dictionary.value("a").toList().size(), 2);
        }
    }

    // The shipped definitions all read, and the tables keep folder order:
    // the bundle's definition beats the user's for an extension.
    void tablesAndShippedDefinitions()
    {
        QTemporaryDir tmp;
        const QString user = tmp.filePath("user"), bundle = pftest::sourceDir() + "/plugins/hilitor";
        QDir().mkpath(user + "/sub");
        // "m" is also claimed by a definition in the bundle and "zz" by this one alone, so the two
        // lookups below show both outcomes.
        pftest::writeFixture(tmp, "user/Mine.plist",
                             "<plist><dict><key>Title</key><string>Mine</string><key>FileNameSuffixes</key>"
                             "<array><string>m</string><string>zz</string></array></dict></plist>");
        // The XML breaks off, so the file must add no title and must not stop the scan of the
        // others.
        pftest::writeFixture(tmp, "user/broken.plist", "<plist><dict><key>Title</key>");
        // Readable and complete, so only the leading dot of its name can keep it out of the
        // titles.
        pftest::writeFixture(tmp, "user/.hidden.plist", "<plist><dict><key>Title</key><string>Hidden</string></dict></plist>");
        const QByteArray userBytes = QFile::encodeName(user);
        // The user's folder is given first. Titles are listed in that order, while for an
        // extension the later folder wins.
        const SyntaxTables t = buildSyntaxTables({userBytes, QFile::encodeName(bundle) + "/Resources/Syntax Dictionaries"});
        QStringList titles;
        for (const auto &p : t.titles)
            titles << p.second;
        QCOMPARE(titles, (QStringList{"Mine", "C", "C++", "C#", "Objective-C", "Pascal", "XML"}));
        QCOMPARE(firstDefinition(t), userBytes + "/Mine.plist");
        QVERIFY(t.files.contains(userBytes + "/sub")); // folders are entries that read as nothing
        QVERIFY(definitionForExtension(t, "m").endsWith("ObjectiveC.plist"));
        QCOMPARE(definitionForExtension(t, "zz"), userBytes + "/Mine.plist");
        // "c" has a definition, but a capital "C" is not folded to it.
        QVERIFY(definitionForExtension(t, "C").isEmpty()); // compared as written
        for (const QString &ext : {"c", "h", "cpp", "cs", "pas", "xml", "plist"})
            QVERIFY2(!definitionForExtension(t, ext).isEmpty(), qPrintable(ext));
        QVERIFY(syntaxFolders("/b").last() == "/b/Resources/Syntax Dictionaries/");
    }

    // Definitions are read by their bytes: a folder and a file whose names
    // are not text hold definitions as any other, and the look-alike
    // folders beside them (the four characters "\xFF", U+FFFD) keep theirs.
    void tablesReadNamesAsBytes()
    {
        QTemporaryDir tmp;
        const QByteArray root = QFile::encodeName(tmp.path());
        auto plist = [](const QByteArray &title, const QByteArray &suffix) {
            return "<plist><dict><key>Title</key><string>" + title + "</string><key>FileNameSuffixes</key>"
                   "<array><string>" + suffix + "</string></array></dict></plist>";
        };
        // Three folder names that are easily confused once decoded: a raw 0xFF byte, the four
        // typed characters \xFF, and the UTF-8 form of U+FFFD. Each definition has its own suffix,
        // so a mix-up shows in the lookup.
        const QList<std::tuple<QByteArray, QByteArray, QByteArray>> made{
            {"dir\xff/lang\xff.plist", "Byte", "b1"},
            {"dir\\xFF/lang.plist", "Lookalike", "b2"},
            {"dir\xef\xbf\xbd/lang.plist", "Replaced", "b3"}};
        for (const auto &[rel, title, suffix] : made) {
            const QByteArray path = root + "/" + rel;
            // Creates the folder part of the path. The result must be 0, so each entry needs a
            // folder of its own.
            QCOMPARE(::mkdir(path.left(path.lastIndexOf('/')).constData(), 0755), 0);
            // The system calls take the name as plain bytes, without passing through QString,
            // which could not hold the 0xFF byte unchanged.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            const QByteArray body = plist(title, suffix);
            QCOMPARE(::write(fd, body.constData(), body.size()), ssize_t(body.size()));
            ::close(fd);
        }
        // Only the root is given, so the definitions one level down are found by descending into
        // its folders.
        const SyntaxTables t = buildSyntaxTables({root});
        QStringList titles;
        for (const auto &p : t.titles)
            titles << p.second;
        // Sorted because the order in which these three folders are visited is not what this test
        // checks.
        titles.sort();
        QCOMPARE(titles, (QStringList{"Byte", "Lookalike", "Replaced"}));
        // Compares whole paths byte by byte, so a path that had been decoded and encoded again
        // would not match.
        for (const auto &[rel, title, suffix] : made)
            QCOMPARE(definitionForExtension(t, QString::fromLatin1(suffix)), root + "/" + rel);
        // The first entry is the one with raw 0xFF bytes in both its folder and its file name, so
        // opening it also has to work on bytes.
        QCOMPARE(readPlistFile(root + "/" + std::get<0>(made.first())).dictionary.value("Title").toString(),
                 QStringLiteral("Byte"));
        // The rm command deletes the entries by their bytes; only the path of the temporary folder
        // itself is passed as text.
        QProcess::execute("rm", {"-rf", "--", tmp.path()});
    }
};

PF_TEST_MAIN_CORE(TestEngine)
#include "tst_engine.moc"
