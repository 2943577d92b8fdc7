// The colouring engine as a pure function, the edit widening, the bounded
// property-list reader and the definition tables (folder order, later
// definitions winning an extension).
#include "pftest.h"

#include "plistreader.h"
#include "syntaxengine.h"
#include "syntaxfiles.h"

using namespace hilitor;

namespace {

QVariantList red() { return {1.0, 0.0, 0.0}; }
QVariantList green() { return {0.0, 1.0, 0.0}; }

QVariantMap component(const QString &type, const QString &name, const QVariantMap &more = {},
                      const QVariant &colour = red())
{
    QVariantMap c{{"Type", type}, {"Name", name}};
    if (colour.isValid())
        c.insert("Color", colour);
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        c.insert(it.key(), it.value());
    return c;
}

// Runs as "mark@start+length" texts, easy to read in a table.
QStringList describe(const QList<Run> &runs)
{
    QStringList out;
    for (const Run &r : runs)
        out << QStringLiteral("%1@%2+%3").arg(r.mark).arg(r.start).arg(r.length);
    return out;
}

const QString ident = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

} // namespace

class TestEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colouring_data()
    {
        QTest::addColumn<QVariantMap>("definition");
        QTest::addColumn<QVariantMap>("defaults");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("runs");

        const QVariantMap block = component("BlockComment", "C", {{"Start", "/*"}, {"End", "*/"}});
        const QVariantMap str = component("String", "S", {{"Start", "\""}, {"End", "\""}, {"EscapeChar", "\\"}});
        const QVariantMap bracket = component("String", "B", {{"Start", "["}, {"End", "]"}});
        const QVariantMap word = component("Keywords", "K", {{"Keywords", QStringList{"int"}}, {"Charset", ident}});
        auto def = [](const QVariantList &components) { return QVariantMap{{"Components", components}}; };

        QTest::newRow("block comment") << def({block}) << QVariantMap() << "a /* b */ c" << QStringList{"C@2+7"};
        QTest::newRow("block end missing") << def({block}) << QVariantMap() << "a /* b" << QStringList{"C@2+4"};
        QTest::newRow("escaped end delimiter") << def({str}) << QVariantMap() << "x \"a\\\"b\" y" << QStringList{"S@2+6"};
        QTest::newRow("unterminated string ends the step")
            << def({bracket}) << QVariantMap() << "[ab] [cd [ef" << QStringList{"B@0+4"};
        QTest::newRow("string at the very end") << def({str}) << QVariantMap() << "ab\"" << QStringList{"S@2+1"};
        QTest::newRow("keyword inside identifiers") << def({word}) << QVariantMap() << "xint inty _int int"
                                                    << QStringList{"K@15+3"};
        QTest::newRow("keyword at both edges") << def({word}) << QVariantMap() << "int x int" << QStringList{"K@0+3", "K@6+3"};
        QTest::newRow("keyword without charset: every occurrence")
            << def({component("Keywords", "K", {{"Keywords", QStringList{"in"}}})}) << QVariantMap() << "in pint"
            << QStringList{"K@0+2", "K@4+2"};
        QTest::newRow("keyword outside the charset")
            << def({component("Keywords", "P", {{"Keywords", QStringList{"#if"}}, {"Charset", ident}})}) << QVariantMap()
            << "x #if #ifdef" << QStringList{"P@2+3"};
        QTest::newRow("one-line comment stops at the line break")
            << def({component("OneLineComment", "L", {{"Start", "//"}})}) << QVariantMap() << "a // b\nc // d"
            << QStringList{"L@2+4", "L@9+4"};
        QTest::newRow("later components win") << def({word, str}) << QVariantMap() << "int \"int\"" << QStringList{"K@0+3", "S@4+5"};
        QTest::newRow("comment over a string") << def({str, block}) << QVariantMap() << "\"a/*\" */"
                                                << QStringList{"S@0+2", "C@2+6"};
        QTest::newRow("tag ignored inside a comment")
            << def({component("BlockComment", "Comments", {{"Start", "<!--"}, {"End", "-->"}}),
                    component("Tag", "T", {{"Start", "<"}, {"End", ">"}, {"IgnoredComponent", "Comments"}})})
            << QVariantMap() << "<!-- <a> --><b>" << QStringList{"Comments@0+12", "T@12+3"};
        QTest::newRow("tag end inside an ignored run is passed over")
            << def({component("String", "Q", {{"Start", "'"}, {"End", "'"}}),
                    component("Tag", "T", {{"Start", "<"}, {"End", ">"}, {"IgnoredComponent", "Q"}})})
            << QVariantMap() << "<a '>'>" << QStringList{"T@0+7"};
        QTest::newRow("tag without end runs to the end")
            << def({component("Tag", "T", {{"Start", "<"}, {"End", ">"}})}) << QVariantMap() << "x <a b" << QStringList{"T@2+4"};
        QTest::newRow("no colour writes nothing")
            << def({component("Keywords", "K", {{"Keywords", QStringList{"int"}}}, QVariant())}) << QVariantMap() << "int"
            << QStringList();
        QTest::newRow("the user's colour wins over the component's")
            << def({word}) << QVariantMap{{"SyntaxColoring:Color:K", green()}} << "int" << QStringList{"K@0+3"};
        QTest::newRow("keywords from the user defaults")
            << def({component("Keywords", "UserIdentifiers", {{"Charset", ident}})})
            << QVariantMap{{"SyntaxColoring:UserIdentifiers", QStringList{"mine"}}} << "mine x" << QStringList{"UserIdentifiers@0+4"};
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
        QTest::newRow("older form: only preprocessor directives")
            << QVariantMap{{"PreprocessorDirectives", QStringList{"#include", "#define"}}} << olderColours
            << "#include <x>\nint\n#define A" << QStringList{"SyntaxColoring:Preprocessor@0+12", "SyntaxColoring:Preprocessor@17+9"};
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
        const QList<Run> got = colourText(text, definition, [&](const QString &k) { return defaults.value(k); });
        QCOMPARE(describe(got), runs);
    }

    void coloursAndJoins()
    {
        const QVariantMap def{{"Components", QVariantList{component("Keywords", "K", {{"Keywords", QStringList{"a"}}}, QVariantList{0.0, 0.5, 1.0, 0.25})}}};
        const QList<Run> runs = colourText(u"aa", def, {});
        QCOMPARE(runs.size(), 1); // adjacent runs of one component join
        QCOMPARE(runs[0].length, 2);
        QCOMPARE(runs[0].colour, (Rgba{0.0, 0.5, 1.0, 0.25}));
        Rgba c;
        QVERIFY(!colourFromValue(QVariantList{1.0, 0.0}, &c));
        QVERIFY(!colourFromValue(QVariantList{"1", 0.0, 0.0}, &c));
        QVERIFY(colourFromValue(QVariantList{2.0, 0, -1.0}, &c));
        QCOMPARE(c, (Rgba{1.0, 0.0, 0.0, 1.0}));
    }

    // An edit inside a multi-line comment colours the whole comment again;
    // an edit elsewhere only its lines (a deletion first widened around it).
    void editRanges()
    {
        const QString text = "int a;\n/* one\ntwo\nthree */\nint b;\n";
        QList<Run> runs = colourText(text, {{"Components", QVariantList{component("BlockComment", "C", {{"Start", "/*"}, {"End", "*/"}})}}}, {});
        QCOMPARE(describe(runs), QStringList{"C@7+19"});
        const qsizetype inTwo = text.indexOf("two") + 1;
        Range r = rangeToRecolour(text, inTwo, 1, 1, false, runs);
        QCOMPARE(r.start, 7);
        QCOMPARE(r.length, 19);
        const qsizetype inB = text.indexOf("b;");
        r = rangeToRecolour(text, inB, 1, 1, false, runs);
        QCOMPARE(r.start, text.indexOf("int b"));
        QCOMPARE(r.length, 6);
        // A deletion widens by one character back and two forward first.
        r = rangeToRecolour(text, 6, 0, -1, false, runs);
        QCOMPARE(r.start, 0);
        QCOMPARE(r.length, 13); // the first line and the next

        // Runs follow edits: text typed inside a run widens it.
        moveRuns(runs, inTwo, 0, 3);
        QCOMPARE(describe(runs), QStringList{"C@7+22"});
        moveRuns(runs, 0, 2, 0);
        QCOMPARE(describe(runs), QStringList{"C@5+22"});
        replaceRuns(runs, {5, 4}, {Run{0, 2, {}, "X"}});
        QCOMPARE(describe(runs), (QStringList{"X@5+2", "C@9+18"}));
    }

    void plistReader_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("ok");
        const QByteArray head = "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\">";
        QTest::newRow("every kind") << head + "<dict><key>s</key><string>a&lt;b</string><key>i</key><integer>-3</integer>"
                                              "<key>r</key><real>0.5</real><key>t</key><true/><key>f</key><false/>"
                                              "<key>a</key><array><string>x</string><dict/></array></dict></plist>"
                                    << true;
        QTest::newRow("array at the top") << head + "<array/></plist>" << false;
        QTest::newRow("data") << head + "<dict><key>d</key><data>AA==</data></dict></plist>" << false;
        QTest::newRow("date") << head + "<dict><key>d</key><date>2020-01-01T00:00:00Z</date></dict></plist>" << false;
        QTest::newRow("value without key") << head + "<dict><string>x</string></dict></plist>" << false;
        QTest::newRow("key without value") << head + "<dict><key>x</key></dict></plist>" << false;
        QTest::newRow("bad integer") << head + "<dict><key>i</key><integer>1x</integer></dict></plist>" << false;
        QTest::newRow("entity declared") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]>"
                                                       "<plist><dict><key>k</key><string>&a;</string></dict></plist>")
                                         << false;
        QTest::newRow("not well-formed") << head + "<dict><key>k</key><string>x</dict></plist>" << false;
        QTest::newRow("no plist") << QByteArray("<dict/>") << false;
        QTest::newRow("empty") << QByteArray() << false;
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
        if (ok) {
            QCOMPARE(r.dictionary.value("s").toString(), QString("a<b"));
            QCOMPARE(r.dictionary.value("i").toLongLong(), -3);
            QCOMPARE(r.dictionary.value("r").toDouble(), 0.5);
            QCOMPARE(r.dictionary.value("t").toBool(), true);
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
        pftest::writeFixture(tmp, "user/Mine.plist",
                             "<plist><dict><key>Title</key><string>Mine</string><key>FileNameSuffixes</key>"
                             "<array><string>m</string><string>zz</string></array></dict></plist>");
        pftest::writeFixture(tmp, "user/broken.plist", "<plist><dict><key>Title</key>");
        pftest::writeFixture(tmp, "user/.hidden.plist", "<plist><dict><key>Title</key><string>Hidden</string></dict></plist>");
        const SyntaxTables t = buildSyntaxTables({user, bundle + "/Resources/Syntax Dictionaries"});
        QStringList titles;
        for (const auto &p : t.titles)
            titles << p.second;
        QCOMPARE(titles, (QStringList{"Mine", "C", "C++", "C#", "Objective-C", "Pascal", "XML"}));
        QCOMPARE(firstDefinition(t), user + "/Mine.plist");
        QVERIFY(t.files.contains(user + "/sub")); // folders are entries that read as nothing
        QVERIFY(definitionForExtension(t, "m").endsWith("ObjectiveC.plist"));
        QCOMPARE(definitionForExtension(t, "zz"), user + "/Mine.plist");
        QVERIFY(definitionForExtension(t, "C").isEmpty()); // compared as written
        for (const QString &ext : {"c", "h", "cpp", "cs", "pas", "xml", "plist"})
            QVERIFY2(!definitionForExtension(t, ext).isEmpty(), qPrintable(ext));
        QVERIFY(syntaxFolders("/b").last() == "/b/Resources/Syntax Dictionaries/");
    }
};

PF_TEST_MAIN_CORE(TestEngine)
#include "tst_engine.moc"
