// Saved tab sets and their restore rules, tab geometry, tail truncation,
// the unmount rule, and the panel appearance tables.
#include "pftest.h"

#include "base/userdefaults.h"
#include "panels/keys.h"
#include "panels/panelappearance.h"
#include "panels/savedtabs.h"
#include "panels/tabgeometry.h"

#include <QRegularExpression>

using namespace pf;

namespace {

// Builds a tab record in the stored form that planRestore reads. The path is a QVariant so that a
// row can pass a wrong type such as 42, and an invalid one leaves the key out altogether, which is
// how the rows make a record with no path.
QVariantMap tabDict(const QString &title, const QVariant &path, const QString &selector = QStringLiteral("displayLocation:"))
{
    QVariantMap d{{tabkeys::TabTitle, title}, {tabkeys::SelectorName, selector}};
    if (path.isValid())
        d.insert(tabkeys::RepresentedObject, path);
    return d;
}

// Cuts a plan down to its titles, so that one list comparison shows both which tabs survived and
// in what order.
QStringList titles(const RestorePlan &p)
{
    QStringList out;
    for (const SavedTab &t : p.tabs)
        out << t.title;
    return out;
}

} // namespace

// The rules are called directly, with no tab bar or panel behind them. QtTest runs a function's
// _data table first and then calls the function once per row, so a row that fails is reported by
// its tag and the rest still run.
class TabRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void savedTabRoundTrip()
    {
        SavedTab t;
        // Title, lock and list mode differ from what SavedTab falls back to (empty, false, 1), so
        // a field lost on the way to the store or back shows up as a difference below.
        t.title = QStringLiteral("Docs");
        t.locked = true;
        t.path = QByteArray("/tmp");
        t.listMode = 2;
        t.sizes = {{QStringLiteral("Fdisplayname"), 200}, {QStringLiteral("Fsize"), 60}};
        t.operation = LocationOperation::DisplayLocation;
        // A drives-list tab has no path to save. It still gets its record, at index 0, but
        // planRestore does not bring it back.
        SavedTab drives;
        drives.operation = LocationOperation::ShowDrives;
        drives.title = QStringLiteral("Computer");

        // The process id in the name keeps test programs that run at the same time out of each
        // other's files.
        UserDefaults d(QDir::tempPath() + QStringLiteral("/pf-tabrules-%1.json").arg(QCoreApplication::applicationPid()));
        // savedTabSet puts the index of the current tab behind the records, so two tabs and the
        // index 1 make the three elements counted below.
        d.setObject(prefs::LeftTabs, savedTabSet({drives, t}, 1));
        d.synchronize();
        // Read back through a second object on the same file, so that the checks cover what
        // synchronize() wrote and not what d still holds in memory.
        UserDefaults again(d.filePath());
        const QVariantList stored = again.arrayForKey(prefs::LeftTabs);
        QCOMPARE(stored.size(), 3);
        QVERIFY(!stored.at(0).toMap().contains(tabkeys::RepresentedObject));
        QCOMPARE(stored.at(0).toMap().value(tabkeys::SelectorName).toString(), QStringLiteral("showDrives:"));

        // Amount 0 means every stored tab. Unlike the table tests below, this call passes no
        // folder check of its own, so the saved path has to be a folder that is really there,
        // hence /tmp.
        const RestorePlan p = planRestore(again.objectForKey(prefs::LeftTabs), 0);
        QVERIFY(p.stored);
        QCOMPARE(p.tabs.size(), 1); // the drives-list tab has no path and is skipped
        const SavedTab &r = p.tabs.at(0);
        QCOMPARE(r.title, t.title);
        QCOMPARE(r.locked, true);
        QCOMPARE(*r.path, *t.path);
        QCOMPARE(r.listMode, 2);
        QCOMPARE(r.sizes, t.sizes);
        QCOMPARE(r.operation, t.operation);
        QCOMPARE(p.currentIndex, 0); // index 1 is past the one restored tab
        QFile::remove(d.filePath());
    }

    // A folder whose name is not UTF-8 is stored as bytes and comes back as
    // itself; a UTF-8 path is still stored as text, and a record written
    // with a text path reads as that path's bytes.
    void savedPathsKeepTheirBytes_data()
    {
        // The kind of value stored depends on the bytes: a path that is valid UTF-8 is kept as a
        // QString, another one as a QByteArray.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("storedType");
        QTest::newRow("plain") << QByteArray("/tmp/a b") << int(QMetaType::QString);
        QTest::newRow("UTF-8") << QByteArray("/tmp/\xc3\xa9t\xc3\xa9") << int(QMetaType::QString);
        // The byte 0xff occurs nowhere in valid UTF-8, so this name cannot be kept as text.
        QTest::newRow("byte 0xff") << QByteArray("/tmp/\xff") << int(QMetaType::QByteArray);
        // The name really contains the replacement character, in valid UTF-8. It has to stay text,
        // so it is no use to decode a path and take a U+FFFD in the result as the sign of bad
        // bytes.
        QTest::newRow("U+FFFD") << QByteArray("/tmp/\xef\xbf\xbd") << int(QMetaType::QString);
        // In UTF-8 0xe9 opens a sequence of three bytes, but a slash follows it here, so the path
        // is not valid and is stored as bytes.
        QTest::newRow("Latin-1 e-acute") << QByteArray("/tmp/caf\xe9/x") << int(QMetaType::QByteArray);
    }
    void savedPathsKeepTheirBytes()
    {
        QFETCH(QByteArray, path);
        SavedTab t;
        t.path = path;
        t.operation = LocationOperation::DisplayLocation;
        UserDefaults d(QDir::tempPath() + QStringLiteral("/pf-tabbytes-%1.json").arg(QCoreApplication::applicationPid()));
        d.setObject(prefs::LeftTabs, savedTabSet({t}, 0));
        d.synchronize();
        UserDefaults again(d.filePath());
        const QVariantList stored = again.arrayForKey(prefs::LeftTabs);
        // The file goes before the first check, because a failing QCOMPARE leaves the function at
        // once and would leave the file behind.
        QFile::remove(d.filePath());
        QCOMPARE(stored.size(), 2);
        const QVariant value = stored.at(0).toMap().value(tabkeys::RepresentedObject);
        // The type is compared after the trip through the file, so the written form has to tell
        // bytes from text.
        QTEST(value.typeId(), "storedType");
        // The folder check accepts the exact bytes and nothing else. A path changed on the way
        // would be taken for a missing folder, and the plan would hold no tab.
        const RestorePlan p = planRestore(stored, 0, [&](const QByteArray &candidate) { return candidate == path; });
        QCOMPARE(p.tabs.size(), 1);
        QCOMPARE(*p.tabs.at(0).path, path);
    }

    // A saved tab whose folder is no absolute path is not brought back, even
    // where something exists at what the path would be cut or resolved to;
    // it is named with its reason.
    void badSavedPaths_data()
    {
        QTest::addColumn<QVariant>("path");
        QTest::addColumn<QString>("reason");
        // The length 7 is given because QByteArray would otherwise stop at the NUL and the row
        // would test the plain path "/a".
        QTest::newRow("NUL inside") << QVariant(QByteArray("/a\0tail", 7)) << QStringLiteral("holds a NUL byte");
        QTest::newRow("relative") << QVariant(QStringLiteral("a")) << QStringLiteral("is relative");
        // A path that is not text is stored as a map with the key "$bytes" and base64 in it; the
        // asterisk is outside the base64 alphabet.
        QTest::newRow("bad base64") << QVariant(QVariantMap{{QStringLiteral("$bytes"), QStringLiteral("L2E*")}})
                                    << QStringLiteral("is not valid base64");
        // The slash and 70000 letters make 70001 bytes, far above Linux's PATH_MAX of 4096. The
        // row also puts the length limit on the message, checked below, to the test.
        QTest::newRow("longer than PATH_MAX") << QVariant(QString(QLatin1Char('/') + QString(70000, QLatin1Char('a'))))
                                              << QStringLiteral("PATH_MAX");
        QTest::newRow("number") << QVariant(42) << QStringLiteral("is a number");
    }
    void badSavedPaths()
    {
        QFETCH(QVariant, path);
        QFETCH(QString, reason);
        QStringList refused;
        // An announced message that does not come fails the test, so this also demands the
        // warning. Tabs are counted from 1 in it: the bad record at index 0 is "Saved tab 1".
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Saved tab 1")));
        // The folder check says yes to whatever it is asked, so a tab can be dropped here for the
        // form of its path alone.
        const RestorePlan p = planRestore(QVariantList{tabDict("Bad", path), tabDict("B", QStringLiteral("/b")), 1}, 0,
                                          [](const QByteArray &) { return true; }, &refused);
        QCOMPARE(titles(p), QStringList{"B"});
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused.first().contains(reason), qPrintable(refused.first()));
        // The reason may quote the path, but not at full length: the row with 70001 bytes must
        // stay below 300 characters too.
        QVERIFY2(refused.first().size() < 300, qPrintable(refused.first().left(300)));
    }

    void restoreRules_data()
    {
        // Of the paths used in the rows, restoreRules() lets /a, /b and /c exist and /gone not. An
        // amount of 0 restores every tab, a higher one limits how many records are looked at.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("amount");
        QTest::addColumn<bool>("wasStored");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("index");

        const QString gone = QStringLiteral("/gone");
        const QString a = QStringLiteral("/a"), b = QStringLiteral("/b"), c = QStringLiteral("/c");
        // A missing value and one that is no list both count as nothing stored. The empty list two
        // rows down counts as stored, though it yields no tabs either.
        QTest::newRow("nothing stored") << QVariant() << 0 << false << QStringList() << 0;
        QTest::newRow("not a list") << QVariant(QStringLiteral("junk")) << 0 << false << QStringList() << 0;
        QTest::newRow("empty list") << QVariant(QVariantList()) << 0 << true << QStringList() << 0;
        QTest::newRow("all") << QVariant(QVariantList{tabDict("A", a), tabDict("B", b), tabDict("C", c), 2}) << 0 << true
                             << QStringList{"A", "B", "C"} << 2;
        // The saved index is not moved along with the tabs. It meant B at place 1, but with G gone
        // one tab is left, 1 is past its end, and the index falls back to 0.
        QTest::newRow("deleted folder shifts, index out of range")
            << QVariant(QVariantList{tabDict("G", gone), tabDict("B", b), 1}) << 0 << true << QStringList{"B"} << 0;
        QTest::newRow("negative index") << QVariant(QVariantList{tabDict("A", a), tabDict("B", b), -3}) << 0 << true
                                        << QStringList{"A", "B"} << 0;
        QTest::newRow("index not a number") << QVariant(QVariantList{tabDict("A", a), tabDict("B", b), "x"}) << 0 << true
                                            << QStringList{"A", "B"} << 0;
        // The amount cuts the list after A, so the saved index 1 points past the end and becomes
        // 0.
        QTest::newRow("amount 1") << QVariant(QVariantList{tabDict("A", a), tabDict("B", b), 1}) << 1 << true
                                  << QStringList{"A"} << 0;
        // The amount counts stored records, not tabs brought back: the first record is used up by
        // the missing folder, and B does not move up in its place.
        QTest::newRow("amount 1, first gone") << QVariant(QVariantList{tabDict("G", gone), tabDict("B", b), 0}) << 1
                                              << true << QStringList() << 0;
        QTest::newRow("amount above count") << QVariant(QVariantList{tabDict("A", a), 0}) << 5 << true
                                            << QStringList{"A"} << 0;
        // A record with no path, or in the next row a number for a path, costs only its own tab;
        // the ones after it are still read.
        QTest::newRow("missing path skipped") << QVariant(QVariantList{tabDict("N", QVariant()), tabDict("A", a), 0})
                                              << 0 << true << QStringList{"A"} << 0;
        QTest::newRow("path of wrong type") << QVariant(QVariantList{tabDict("N", 42), tabDict("A", a), 0}) << 0 << true
                                            << QStringList{"A"} << 0;
        // The selector read back only ever picks one of the three operations.
        QTest::newRow("unknown selector") << QVariant(QVariantList{tabDict("X", a, "removeItemAtPath:"), tabDict("B", b), 0})
                                          << 0 << true << QStringList{"B"} << 0;
        // No operation is assumed for a record that names none, although its path exists.
        QTest::newRow("missing selector") << QVariant(QVariantList{QVariantMap{{tabkeys::RepresentedObject, a}}, 0})
                                          << 0 << true << QStringList() << 0;
        // The string takes up a place in the list but gives no tab. A is then the only one, so the
        // index 1 is out of range and becomes 0.
        QTest::newRow("element not a dictionary") << QVariant(QVariantList{"x", tabDict("A", a), 1}) << 0 << true
                                                  << QStringList{"A"} << 0;
    }
    void restoreRules()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, amount);
        // The folders exist only in this list, which the check looks into, so the rules are tested
        // without touching the disk.
        const QList<QByteArray> existing{"/a", "/b", "/c"};
        const RestorePlan p = planRestore(stored, amount, [&](const QByteArray &path) { return existing.contains(path); });
        QTEST(p.stored, "wasStored");
        QTEST(titles(p), "expected");
        QTEST(p.currentIndex, "index");
    }

    void dictionaryDefaults()
    {
        // List mode 9 is not one of the modes 0 to 2 and reads as 1. The path that is not there
        // stays unset and does not turn into an empty one.
        const SavedTab t = SavedTab::fromDictionary({{tabkeys::SelectorName, "displayLocation:"}, {tabkeys::ListMode, 9}});
        QCOMPARE(t.title, QString());
        QCOMPARE(t.locked, false);
        QCOMPARE(t.listMode, 1);
        QVERIFY(t.sizes.isEmpty());
        QVERIFY(!t.path);
    }

    void restoreAmountFollowsSaveTabs()
    {
        UserDefaults d(QDir::tempPath() + QStringLiteral("/pf-tabamount-%1.json").arg(QCoreApplication::applicationPid()));
        // With the preference unset, the amount is the same as with it switched on: 0, every tab.
        // Switched off, it is 1, which looks at the first record alone.
        QCOMPARE(restoreAmount(d), 0);
        d.setBool(prefs::SaveTabs.key(), false);
        QCOMPARE(restoreAmount(d), 1);
        d.setBool(prefs::SaveTabs.key(), true);
        QCOMPARE(restoreAmount(d), 0);
        QFile::remove(d.filePath());
    }

    void volumeMembership_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<bool>("on");
        const auto row = [](const char *tag, const char *path, const char *device, bool on) {
            QTest::newRow(tag) << QByteArray(path) << QByteArray(device) << on;
        };
        row("root of volume", "/media/u/X", "/media/u/X", true);
        row("below", "/media/u/X/a/b", "/media/u/X", true);
        // The volume's path is the start of this text, but the next character is no slash, so the
        // folder is a neighbour and not on the volume.
        row("text prefix only", "/media/u/Xtra", "/media/u/X", false);
        row("text prefix, deeper", "/media/u/Xtra/a", "/media/u/X", false);
        row("device with slash", "/media/u/X/a", "/media/u/X/", true);
        row("elsewhere", "/home/u", "/media/u/X", false);
        // Every path begins with the empty string, so an empty device needs its own answer:
        // nothing is on it.
        row("empty device", "/home/u", "", false);
        // The comparison works on bytes. Decoded to text, 0xff would turn into U+FFFD, and the
        // folder in the next row would pass for one on this volume.
        row("byte name below", "/media/u/\xff/a", "/media/u/\xff", true);
        row("look-alike name", "/media/u/\xef\xbf\xbd/a", "/media/u/\xff", false);
    }
    void volumeMembership()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, device);
        QTEST(isPathOnVolume(path, device), "on");
    }

    void tabGeometry_data()
    {
        // The width is (bar - 25) / count, held between 50 and 100. For a bar of 300, one tab
        // would get 275 and two 137.5, both cut to 100; three get 91.67; ten would get 27.5 and
        // are raised to 50. A bar of 325 gives three exactly 100.
        QTest::addColumn<double>("bar");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("width");
        QTest::newRow("one tab") << 300.0 << 1 << 100.0;
        QTest::newRow("two fit") << 300.0 << 2 << 100.0;
        QTest::newRow("three share") << 300.0 << 3 << 275.0 / 3;
        QTest::newRow("ten at the minimum") << 300.0 << 10 << 50.0;
        QTest::newRow("exactly fits") << 325.0 << 3 << 100.0;
    }
    void tabGeometry()
    {
        QFETCH(double, bar);
        QFETCH(int, count);
        QFETCH(double, width);
        QCOMPARE(TabGeometry::tabWidth(bar, count), width);
    }

    void tabHits()
    {
        const double w = TabGeometry::tabWidth(300, 3); // 91.67
        // The first tab starts at x = 10, so 5 lies in the margin and hits no tab. The three tabs
        // end at 10 + 3 * 91.67 = 285, and past that the answer is -1 again.
        QCOMPARE(TabGeometry::tabIndexAt(5, w, 3), -1);
        QCOMPARE(TabGeometry::tabIndexAt(10, w, 3), 0);
        QCOMPARE(TabGeometry::tabIndexAt(10 + w, w, 3), 1);
        QCOMPARE(TabGeometry::tabIndexAt(10 + 3 * w - 0.01, w, 3), 2);
        QCOMPARE(TabGeometry::tabIndexAt(10 + 3 * w + 1, w, 3), -1);
        const double left = TabGeometry::tabLeft(1, w);
        // The close button reaches from 6 up to, but not including, 17 from the left edge of its
        // tab.
        QVERIFY(!TabGeometry::isOnCloseButton(left + 5, 1, w));
        QVERIFY(TabGeometry::isOnCloseButton(left + 6, 1, w));
        QVERIFY(TabGeometry::isOnCloseButton(left + 16.9, 1, w));
        QVERIFY(!TabGeometry::isOnCloseButton(left + 17, 1, w));

        // A single tab shows no close image, so its title starts 8 from the tab's edge. With two
        // tabs the image takes that place: the title starts 20 in, at 130 for the tab at 110, and
        // its width drops from 83 to 73.
        const TabGeometry::TabParts one = TabGeometry::partsOf(0, 100, 22, 1);
        QCOMPARE(one.titleX, 10 + 8);
        QCOMPARE(one.titleWidth, 88 - 5);
        QVERIFY(!one.closeImage);
        const TabGeometry::TabParts many = TabGeometry::partsOf(1, 100, 22, 2);
        QCOMPARE(many.x0, 110);
        QCOMPARE(many.H, 20);
        QCOMPARE(many.titleX, 130);
        QCOMPARE(many.titleWidth, 88 - 15);
        QVERIFY(many.closeImage);
    }

    void tailTruncation_data()
    {
        // Text that does not fit keeps the characters that go into the width less 20, the room set
        // aside for the dots. At 45 that is 25, so "ab" stays; at 5 nothing is left and the dots
        // stand alone.
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Each character is 10 wide, so "OO" is 20.
        QTest::newRow("fits") << 51.0 << "abcde" << "abcde";
        // The text has to be narrower than the space, not just as wide. Here 50 - 20 = 30 leaves
        // three characters.
        QTest::newRow("exactly as wide is cut") << 50.0 << "abcde" << "abc...";
        QTest::newRow("narrow") << 45.0 << "abcdefgh" << "ab...";
        QTest::newRow("nothing left") << 5.0 << "abc" << "...";
        QTest::newRow("empty fits") << 5.0 << "" << "";
    }
    void tailTruncation()
    {
        QFETCH(double, width);
        QFETCH(QString, text);
        // The measuring function is passed in, so the results depend on no font of the machine.
        const auto measure = [](const QString &s) { return 10.0 * s.size(); };
        QTEST(TabGeometry::truncateInTail(width, text, measure), "expected");
    }

    void colourStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QColor>("color");
        QTest::newRow("full") << "1.000 0.500 0.000 1.000" << true << QColor::fromRgbF(1, 0.5f, 0, 1);
        // Three numbers are enough; the missing alpha counts as 1.
        QTest::newRow("no alpha") << "0 0 1" << true << QColor::fromRgbF(0, 0, 1, 1);
        // Numbers out of range are brought to the nearest end, 2 to 1 and -1 to 0, while a word
        // among the numbers, as in the last row, spoils the whole string.
        QTest::newRow("clamped") << "2 -1 0.5 0.5" << true << QColor::fromRgbF(1, 0, 0.5f, 0.5f);
        QTest::newRow("junk") << "red" << false << QColor();
        QTest::newRow("too few") << "0.1 0.2" << false << QColor();
        QTest::newRow("word inside") << "0.1 x 0.2 1" << false << QColor();
    }
    void colourStrings()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QColor, color);
        const std::optional<QColor> c = PanelAppearance::colorFromString(text);
        QCOMPARE(c.has_value(), valid);
        // Compared as rgba(), at 8 bits a channel, so that small float differences between the two
        // ways of making the colour do not count.
        if (valid)
            QCOMPARE(c->rgba(), color.rgba());
    }

    void panelColours()
    {
        UserDefaults d(QDir::tempPath() + QStringLiteral("/pf-colours-%1.json").arg(QCoreApplication::applicationPid()));
        // None of these is a default colour, so the checks can tell a default from a colour kept
        // from before.
        const PanelAppearance::Colors previous{Qt::gray, Qt::blue, Qt::green};
        PanelAppearance::Colors c = PanelAppearance::readColors(d, previous);
        // With nothing stored the defaults are used, not the previous colours. Those come in only
        // when a stored string cannot be read, as with the text colour below.
        QCOMPARE(c.background, QColor(Qt::white));
        QCOMPARE(c.text, QColor(Qt::black));
        QCOMPARE(c.selection, QColor(Qt::red));
        d.setObject(prefs::TextColor.key(), QStringLiteral("unreadable"));
        d.setObject(prefs::SelectionColor.key(), QStringLiteral("0 0 1 1"));
        c = PanelAppearance::readColors(d, previous);
        QCOMPARE(c.text, QColor(Qt::blue)); // kept
        QCOMPARE(c.selection, QColor::fromRgbF(0, 0, 1, 1));

        // Stripes are on while nothing is stored; it takes a stored 0 to switch them off.
        QVERIFY(PanelAppearance::stripedRows(d));
        d.setInteger(prefs::Stripped.key(), 0);
        QVERIFY(!PanelAppearance::stripedRows(d));
        d.setInteger(prefs::Stripped.key(), 1);
        QVERIFY(PanelAppearance::stripedRows(d));
        QFile::remove(d.filePath());
    }

    void listModes()
    {
        using G = PanelAppearance::ListModeGeometry;
        const auto same = [](G a, G b) { return a.rowHeight == b.rowHeight && a.indentation == b.indentation && a.previews == b.previews; };
        // Mode 0 has previews and a row height of its own, 49, and ignores the 30 passed in. Modes
        // 1 and 2 use the 30 and differ in their indentation.
        QVERIFY(same(PanelAppearance::geometryFor(0, 30), G{49, 8, true}));
        QVERIFY(same(PanelAppearance::geometryFor(1, 30), G{30, 0, false}));
        QVERIFY(same(PanelAppearance::geometryFor(2, 30), G{30, 16, false}));
    }

    void pillStyles_data()
    {
        // Keys 2 and 3 share a shading, and keys outside the coloured range, negative ones
        // included, are drawn plainly and do not fail.
        QTest::addColumn<int>("colorKey");
        QTest::addColumn<int>("shading"); // -1: drawn plainly
        using S = PanelAppearance::Shading;
        QTest::newRow("0") << 0 << -1;
        QTest::newRow("1") << 1 << -1;
        QTest::newRow("2 gray") << 2 << int(S::Gray);
        QTest::newRow("3 like 2") << 3 << int(S::Gray);
        QTest::newRow("4 green") << 4 << int(S::Green);
        QTest::newRow("7 magenta") << 7 << int(S::Magenta);
        QTest::newRow("8 blue") << 8 << int(S::Blue);
        QTest::newRow("10 yellow") << 10 << int(S::Yellow);
        QTest::newRow("13 red") << 13 << int(S::Red);
        QTest::newRow("15 orange") << 15 << int(S::Orange);
        QTest::newRow("16") << 16 << -1;
        QTest::newRow("negative") << -2 << -1;
    }
    void pillStyles()
    {
        QFETCH(int, colorKey);
        QFETCH(int, shading);
        const auto s = PanelAppearance::shadingFor(colorKey);
        QCOMPARE(s ? int(*s) : -1, shading);
    }

    void shadingColours()
    {
        using PanelAppearance::shadingColor;
        using S = PanelAppearance::Shading;
        // The second argument is a level that lightens the shade: at 0 green is (0.25, 1, 0), and
        // at 1 magenta has become white. Gray has the level itself in its three channels and is
        // the one here that is not opaque, with alpha 0.6.
        QCOMPARE(shadingColor(S::Gray, 0.5), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.6f));
        QCOMPARE(shadingColor(S::Red, 0.5), QColor::fromRgbF(1, 0.5f, 0.5f, 1));  // red clipped at 1
        QCOMPARE(shadingColor(S::Green, 0), QColor::fromRgbF(0.25f, 1, 0, 1));
        QCOMPARE(shadingColor(S::Blue, 0), QColor::fromRgbF(0, 0.2f, 1, 1));
        QCOMPARE(shadingColor(S::Magenta, 1), QColor::fromRgbF(1, 1, 1, 1));
        QCOMPARE(shadingColor(S::Orange, 0), QColor::fromRgbF(1, 0.3f, 0, 1));
        QCOMPARE(shadingColor(S::Yellow, 0.2), QColor::fromRgbF(1, 1, 0.2f, 1));
    }
};

PF_TEST_MAIN_CORE(TabRulesTest)
#include "tst_tabrules.moc"
