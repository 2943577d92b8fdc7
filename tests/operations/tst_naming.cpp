// The naming tools without widgets: the multi-rename mask language, the
// mask rename's stars, selecting by name, creating items, the rename agents,
// the multi-rename run and its undo, and the list source.
#include "opstest.h"
#include "fusemount.h"
#include "lockedfolder.h"
#include "sanitizers.h"

#include "base/filenames.h"
#include "base/privatedir.h"
#include "base/renameparks.h"
#include "base/temporaries.h"
#include "operations/copyengine.h"
#include "operations/createitem.h"
#include "operations/massrename.h"
#include "operations/multirename.h"
#include "operations/multirenamerun.h"
#include "operations/multirenamesource.h"
#include "operations/selectbyname.h"
#include "operations/unixfsproxy.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <linux/fs.h>
#include <sys/ioctl.h>

using namespace pf;
using namespace optest;

class TestNaming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void maskLanguage_data();
    void maskLanguage();
    void splitName_data();
    void splitName();
    void counterFollowsSorting();
    void maskRenameStars_data();
    void maskRenameStars();
    void selectModes_data();
    void selectModes();
    void duplicates();
    void runAndUndo();
    void undoWhateverTheOrder_data();
    void undoWhateverTheOrder();
    void renumberingAndItsUndo();
    void cycleThatCannotTurn_data();
    void cycleThatCannotTurn();
    void killedRenamesAreNotLeftParked_data();
    void killedRenamesAreNotLeftParked();
    void parksNoRecordNamesStay();
    void runAcrossFolders();
    void runRefusesNamesLeavingTheFolder();
    void runInTheRootFolder();
    void runByBytes();
    void caseOnlyNeverOverwrites();
    void massRenameRun();
    void massRenameByBytes();
    void massRenameWithoutAgent();
    void massRenameExistingAskedAndSkipped();
    void createItems();
    void sourceBasics();

private:
    QTemporaryDir m_tmp;
};

// ---- The mask language ------------------------------------------------------

void TestNaming::maskLanguage_data()
{
    QTest::addColumn<QString>("nameMask");
    QTest::addColumn<QString>("extMask");
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("counter"); // "start,step,digits"
    QTest::addColumn<int>("caseIndex");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<QString>("expected");

    auto row = [](const char *tag, const QString &n, const QString &e, const QString &old, const QString &expected,
                  int number = 0, const QString &counter = QStringLiteral("1,1,1"), int caseIndex = 0,
                  const QString &find = {}, const QString &replace = {}) {
        QTest::newRow(tag) << n << e << old << number << counter << caseIndex << find << replace << expected;
    };
    const QString err = MultiRenameTexts::NameMaskError;
    row("unchanged", "[N]", "[E]", "photo.jpg", "photo.jpg");
    row("empty ext mask", "[N]", "", "photo.jpg", "photo");
    row("no dot added", "[N]", "[E]", "README", "README");
    row("dot file", "[N]", "[E]", ".profile", ".profile");
    row("last dot splits", "[N]-x", "[E]", "a.b.c", "a.b-x.c");
    row("trailing dot", "[N]", "[E]", "name.", "name.");
    row("slice 1-3", "[N1-3]", "", "photo.jpg", "pho");
    row("slice reversed", "[N3-1]", "", "photo.jpg", "pho");
    row("slice past end", "[N4-99]", "", "photo.jpg", "to");
    row("slice beyond", "[N10-12]", "[E]", "photo.jpg", ".jpg");
    row("slice from 0", "[N0-2]", "", "photo.jpg", "ph");
    row("slice then counter", "[N1-3C]", "", "photo.jpg", "pho1");
    row("ext slice", "[N]", "[E1-2]", "photo.jpeg", "photo.jp");
    row("N2 fails", "[N2]", "[E]", "photo.jpg", err);
    row("N2- fails", "[N2-]", "[E]", "photo.jpg", err);
    row("unclosed fails", "x[N", "[E]", "photo.jpg", err);
    row("ext mask fails", "[N]", "[E1]", "photo.jpg", MultiRenameTexts::ExtMaskError);
    row("stray ] is text", "a]b[N]", "[E]", "photo.jpg", "a]bphoto.jpg");
    row("[[N] is the name", "[[N]", "[E]", "photo.jpg", "photo.jpg");
    row("counter", "IMG_[C]", "[E]", "x.jpg", "IMG_010.jpg", 0, QStringLiteral("10,5,3"));
    row("counter third", "IMG_[C]", "[E]", "x.jpg", "IMG_020.jpg", 2, QStringLiteral("10,5,3"));
    row("counter negative", "[C]", "", "x", "-005", 0, QStringLiteral("-5,1,3"));
    row("date parts", "[Y]-[M]-[D] [h].[m].[s]", "", "x.jpg", "2008-03-05 07.04.09");
    row("date group", "[YMD]", "", "x.jpg", "20080305");
    row("separators inside a group are dropped", "[Y-M-D]", "", "x.jpg", "20080305");
    row("case first", "[N]", "[E]", "hELLO wORLD.TXT", "Hello world.txt", 0, QStringLiteral("1,1,1"), 3);
    row("case words", "[N]", "[E]", "hELLO wORLD.TXT", "Hello World.Txt", 0, QStringLiteral("1,1,1"), 4);
    row("case lower", "[N]", "[E]", "ÄBC.TXT", "äbc.txt", 0, QStringLiteral("1,1,1"), 1);
    row("case upper", "[N]", "[E]", "abc.txt", "ABC.TXT", 0, QStringLiteral("1,1,1"), 2);
    // Bytes that are not UTF-8 (kept as lone surrogates) survive every case.
    const QString latin1 = fileNames::editableText("caf\xe9 bar.TXT");
    row("bytes lower", "[N]", "[E]", latin1, fileNames::editableText("caf\xe9 bar.txt"), 0, QStringLiteral("1,1,1"), 1);
    row("bytes upper", "[N]", "[E]", latin1, fileNames::editableText("CAF\xe9 BAR.TXT"), 0, QStringLiteral("1,1,1"), 2);
    row("bytes first", "[N]", "[E]", latin1, fileNames::editableText("Caf\xe9 bar.txt"), 0, QStringLiteral("1,1,1"), 3);
    row("bytes words", "[N]", "[E]", latin1, fileNames::editableText("Caf\xe9 Bar.Txt"), 0, QStringLiteral("1,1,1"), 4);
    row("find jpg", "[N]", "[E]", "my_JPG_photo.jpg", "my__photo.", 0, QStringLiteral("1,1,1"), 0,
        QStringLiteral("jpg"), QString());
    row("find replace", "[N]", "[E]", "a-b-c", "a_b_c", 0, QStringLiteral("1,1,1"), 0, QStringLiteral("-"),
        QStringLiteral("_"));
    row("non-ASCII literals", "Été_[N]_ü", "[E]", "x.txt", "Été_x_ü.txt");
    // Names that would leave their folder are refused like a mask error.
    row("slash in mask", "a/[N]", "[E]", "x.txt", err);
    row("slash from replace", "[N]", "[E]", "a-b", err, 0, QStringLiteral("1,1,1"), 0, QStringLiteral("-"),
        QStringLiteral("/"));
    row("dot dot", "..", "", "x.txt", err);
    row("single dot from a slice", "[N1-1]", "", ".profile", err);
    row("empty", "", "", "x.txt", err);
}

void TestNaming::maskLanguage()
{
    QFETCH(QString, nameMask);
    QFETCH(QString, extMask);
    QFETCH(QString, oldName);
    QFETCH(int, number);
    QFETCH(QString, counter);
    QFETCH(int, caseIndex);
    QFETCH(QString, find);
    QFETCH(QString, replace);
    QFETCH(QString, expected);
    MultiRenameSettings s;
    s.nameMask = nameMask;
    s.extMask = extMask;
    const QStringList c = counter.split(u',');
    s.startAt = c[0];
    s.stepBy = c[1];
    s.digits = c[2];
    s.caseIndex = caseIndex;
    s.findText = find;
    s.replaceText = replace;
    const QDateTime date(QDate(2008, 3, 5), QTime(7, 4, 9)); // local time
    const MultiRenameNameBuilder b(s);
    QCOMPARE(b.build(oldName, date, number).text, expected);
}

void TestNaming::splitName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("ext");
    QTest::newRow("plain") << "photo.jpg" << "photo" << "jpg";
    QTest::newRow("none") << "README" << "README" << "";
    QTest::newRow("leading dot") << ".profile" << ".profile" << "";
    QTest::newRow("two dots") << "a.b.c" << "a.b" << "c";
    QTest::newRow("trailing dot") << "name." << "name." << "";
    QTest::newRow("dot file with ext") << ".config.bak" << ".config" << "bak";
}

void TestNaming::splitName()
{
    QFETCH(QString, name);
    QFETCH(QString, base);
    QFETCH(QString, ext);
    QString b, e;
    MultiRename::splitName(name, &b, &e);
    QCOMPARE(b, base);
    QCOMPARE(e, ext);
}

void TestNaming::counterFollowsSorting()
{
    MultiRenameSource src;
    src.setColumns({QStringLiteral("OldName"), QStringLiteral("NewName")});
    for (const char *n : {"b.jpg", "a.jpg", "c.jpg"})
        src.addFile({{QStringLiteral("OldName"), QString::fromLatin1(n)}, {QStringLiteral("Location"), QStringLiteral("/t/") + QLatin1String(n)}});
    MultiRenameSettings s;
    s.nameMask = QStringLiteral("IMG_[C]");
    s.startAt = QStringLiteral("10");
    s.stepBy = QStringLiteral("5");
    s.digits = QStringLiteral("3");
    const MultiRenameNameBuilder b(s);
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < src.count(); ++i)
            out << src.recordAtIndex(i).value(QStringLiteral("OldName")).toString() + u'=' +
                       b.build(src.recordAtIndex(i).value(QStringLiteral("OldName")).toString(), {}, i).text;
        return out;
    };
    src.sortUpKey(QStringLiteral("OldName"));
    QCOMPARE(names(), QStringList({"a.jpg=IMG_010.jpg", "b.jpg=IMG_015.jpg", "c.jpg=IMG_020.jpg"}));
    src.sortDownKey(QStringLiteral("OldName"));
    QCOMPARE(names(), QStringList({"c.jpg=IMG_010.jpg", "b.jpg=IMG_015.jpg", "a.jpg=IMG_020.jpg"}));
    // Records added later join the remembered order.
    src.addFile({{QStringLiteral("OldName"), QStringLiteral("d.jpg")}});
    src.sort();
    QCOMPARE(src.recordAtIndex(0).value(QStringLiteral("OldName")).toString(), QStringLiteral("d.jpg"));
}

// ---- Mask rename --------------------------------------------------------------

void TestNaming::maskRenameStars_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("readme");
    QTest::newRow("*.*") << "*.*" << "report.txt" << "README.";
    QTest::newRow("*.bak") << "*.bak" << "report.bak" << "README.bak";
    QTest::newRow("x.*") << "x.*" << "x.txt" << "x.";
    QTest::newRow("*") << "*" << "report" << "README";
    QTest::newRow("*_*") << "*_*" << "report_*" << "README_*";
    QTest::newRow("*.*.old") << "*.*.old" << "report.txt.old" << "README..old";
}

void TestNaming::maskRenameStars()
{
    QFETCH(QString, mask);
    QFETCH(QString, report);
    QFETCH(QString, readme);
    QCOMPARE(MassRename::nameFor(QStringLiteral("/d/report.txt"), mask), QStringLiteral("/d/") + report);
    QCOMPARE(MassRename::nameFor(QStringLiteral("/d/README"), mask), QStringLiteral("/d/") + readme);
    QCOMPARE(MassRename::nameFor(QStringLiteral("/report.txt"), mask), QStringLiteral("/") + report);
}

// ---- Select -------------------------------------------------------------------

void TestNaming::selectModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("matched");
    const QStringList all{"readme.txt", "Report.pdf", "re", "RE", "bare", "x.."};
    QTest::newRow("begins RE") << 1 << "RE" << QStringList{"readme.txt", "Report.pdf", "re", "RE"};
    QTest::newRow("is RE") << 3 << "RE" << QStringList{"re", "RE"};
    QTest::newRow("contains re") << 0 << "re" << QStringList{"readme.txt", "Report.pdf", "re", "RE", "bare"};
    QTest::newRow("ends re") << 2 << "RE" << QStringList{"re", "RE", "bare"};
    QTest::newRow("ends .PDF") << 2 << ".PDF" << QStringList{"Report.pdf"};
    QTest::newRow("contains dot") << 0 << "." << QStringList{"readme.txt", "Report.pdf", "x.."};
    for (int mode = 0; mode < 4; ++mode)
        QTest::addRow("empty text, mode %d", mode) << mode << "" << QStringList{};
}

void TestNaming::selectModes()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QStringList, matched);
    QStringList got;
    for (const QString &n : {"readme.txt", "Report.pdf", "re", "RE", "bare", "x.."})
        if (SelectByName::matches(mode, n, text))
            got << n;
    QCOMPARE(got, matched);
}

// ---- Multi-rename run -----------------------------------------------------------

void TestNaming::duplicates()
{
    QVERIFY(!MultiRenameRun::hasDuplicates({QStringLiteral("a")}));
    QVERIFY(!MultiRenameRun::hasDuplicates({QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(MultiRenameRun::hasDuplicates({QStringLiteral("x"), QStringLiteral("Photo.JPG"), QStringLiteral("photo.jpg")}));
    // Among 10,000 names one clash is found wherever it lies, in ASCII
    // and beyond it.
    for (const QString &prefix : {QStringLiteral("new-photo "), QStringLiteral("Übung ")}) {
        QStringList many;
        for (int i = 0; i < 10000; ++i)
            many << prefix + QString::number(i).rightJustified(5, u'0') + QStringLiteral(".jpg");
        QVERIFY(!MultiRenameRun::hasDuplicates(many));
        many.last() = many.first().toUpper();
        QVERIFY(MultiRenameRun::hasDuplicates(many));
    }

    // Equal names in different folders count; "No" renames nothing.
    const QString d = m_tmp.path() + QStringLiteral("/dups");
    QDir().mkpath(d + QStringLiteral("/one"));
    QDir().mkpath(d + QStringLiteral("/two"));
    QVERIFY(writeFile(d + QStringLiteral("/one/a.txt"), "1"));
    QVERIFY(writeFile(d + QStringLiteral("/two/B.txt"), "2"));
    const QList<MultiRenameItem> items{{QFile::encodeName(d + "/one/a.txt"), QStringLiteral("a.txt"), {}},
                                       {QFile::encodeName(d + "/two/B.txt"), QStringLiteral("B.txt"), {}}};
    MultiRenameSettings s;
    s.nameMask = QStringLiteral("same");
    s.caseIndex = 0;
    std::atomic<bool> cancel{false};
    int asked = 0;
    MultiRenameRun::Hooks hooks;
    hooks.confirmDuplicates = [&] {
        ++asked;
        return false;
    };
    const auto out = MultiRenameRun::run(items, s, UnixFSProxy::sharedInstance(), cancel, hooks);
    QCOMPARE(asked, 1);
    QVERIFY(out.refused);
    QVERIFY(exists(d + QStringLiteral("/one/a.txt")));
    QVERIFY(exists(d + QStringLiteral("/two/B.txt")));
    // "Yes" goes on: both folders get their own "same.txt".
    hooks.confirmDuplicates = [] { return true; };
    const auto yes = MultiRenameRun::run(items, s, UnixFSProxy::sharedInstance(), cancel, hooks);
    QCOMPARE(yes.renamed, 2);
    QVERIFY(exists(d + QStringLiteral("/one/same.txt")));
    QVERIFY(exists(d + QStringLiteral("/two/same.txt")));
}

void TestNaming::runAndUndo()
{
    const QString d = m_tmp.path() + QStringLiteral("/undo");
    QDir().mkpath(d);
    for (const char *n : {"a.txt", "b.txt", "c.txt", "new_2.txt"})
        QVERIFY(writeFile(d + u'/' + QLatin1String(n), n));
    QList<MultiRenameItem> items;
    for (const char *n : {"a.txt", "b.txt", "c.txt"})
        items << MultiRenameItem{QFile::encodeName(d + u'/' + QLatin1String(n)), QLatin1String(n), {}};
    MultiRenameSettings s;
    s.nameMask = QStringLiteral("new_[C]");
    std::atomic<bool> cancel{false};
    QMap<int, int> checks;
    MultiRenameRun::Hooks hooks;
    hooks.setCheck = [&](int i, int c) { checks[i] = c; };
    // c.txt → new_3.txt; b.txt → new_2.txt is taken and never replaced.
    const auto out = MultiRenameRun::run(items, s, UnixFSProxy::sharedInstance(), cancel, hooks);
    QVERIFY(!out.refused);
    QCOMPARE(out.renamed, 2);
    QCOMPARE(checks, (QMap<int, int>{{0, 1}, {1, -1}, {2, 1}}));
    QCOMPARE(readFile(d + QStringLiteral("/new_1.txt")), QByteArray("a.txt"));
    QCOMPARE(readFile(d + QStringLiteral("/new_2.txt")), QByteArray("new_2.txt"));
    QCOMPARE(readFile(d + QStringLiteral("/b.txt")), QByteArray("b.txt"));
    QCOMPARE(readFile(d + QStringLiteral("/new_3.txt")), QByteArray("c.txt"));
    QCOMPARE(out.undo.size(), 2);

    // Undo renames exactly those two back and leaves the failure alone.
    checks.clear();
    auto indexOf = [&](const QByteArray &p) {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].location == p)
                return i;
        return -1;
    };
    QCOMPARE(MultiRenameRun::undo(out.undo, UnixFSProxy::sharedInstance(), cancel, indexOf, hooks), 2);
    QCOMPARE(checks, (QMap<int, int>{{0, 0}, {2, 0}}));
    QCOMPARE(QDir(d).entryList(QDir::Files), QStringList({"a.txt", "b.txt", "c.txt", "new_2.txt"}));
    QCOMPARE(readFile(d + QStringLiteral("/new_2.txt")), QByteArray("new_2.txt"));

    // A run that keeps every name renames nothing: each item has its name
    // (Check 1), none counts as renamed and there is nothing to undo.
    s.nameMask = QStringLiteral("[N]");
    checks.clear();
    const auto same = MultiRenameRun::run(items, s, UnixFSProxy::sharedInstance(), cancel, hooks);
    QCOMPARE(same.renamed, 0);
    QCOMPARE(same.undo.size(), 0);
    QCOMPARE(checks, (QMap<int, int>{{0, 1}, {1, 1}, {2, 1}}));

    // Cancel stops before the next item; the undo list holds what was done.
    s.nameMask = QStringLiteral("z[C]");
    int seen = 0;
    hooks.setCheck = [&](int, int) {
        if (++seen == 1)
            cancel = true;
    };
    const auto part = MultiRenameRun::run(items, s, UnixFSProxy::sharedInstance(), cancel, hooks);
    QCOMPARE(part.renamed, 1);
    QCOMPARE(part.undo.size(), 1);
    QVERIFY(exists(d + QStringLiteral("/z1.txt")));
    QVERIFY(exists(d + QStringLiteral("/b.txt")));

    // Without an agent nothing is renamed and nothing counts as done.
    cancel = false;
    hooks.setCheck = {};
    const auto none = MultiRenameRun::run(items.mid(1), s, nullptr, cancel, hooks);
    QCOMPARE(none.renamed, 0);
}

// Each row renames a folder's files (each holds its first name) from the
// names before to the names after, then undoes it: both directions must
// leave exactly the expected names, with the right content, and nothing
// under a temporary name.
void TestNaming::undoWhateverTheOrder_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    // Through FUSE (bindfs), which cannot exchange two names: cycles turn
    // through a park there.
    QTest::addColumn<bool>("throughFuse");
    QTest::newRow("swap through FUSE") << QStringList{"a", "b"} << QStringList{"b", "a"} << true;
    QTest::newRow("cycle of three through FUSE")
        << QStringList{"x1", "x2", "x3"} << QStringList{"x2", "x3", "x1"} << true;
    QTest::newRow("cycle beside a chain through FUSE")
        << QStringList{"a", "b", "c", "d", "e"} << QStringList{"b", "a", "d", "e", "f"} << true;
    QTest::newRow("shift down by one") << QStringList{"p1", "p2", "p3", "p4"} << QStringList{"p0", "p1", "p2", "p3"} << false;
    QTest::newRow("shift up by one") << QStringList{"p1", "p2", "p3", "p4"} << QStringList{"p2", "p3", "p4", "p5"} << false;
    QTest::newRow("swap") << QStringList{"a", "b"} << QStringList{"b", "a"} << false;
    QTest::newRow("cycle of three") << QStringList{"x1", "x2", "x3"} << QStringList{"x2", "x3", "x1"} << false;
    QTest::newRow("cycle beside a chain")
        << QStringList{"a", "b", "c", "d", "e"} << QStringList{"b", "a", "d", "e", "f"} << false;
    QTest::newRow("letter case only") << QStringList{"readme", "Notes"} << QStringList{"README", "notes"} << false;
    QTest::newRow("swap by letter case") << QStringList{"a", "A"} << QStringList{"A", "a"} << false;
    QTest::newRow("case chain") << QStringList{"b", "B", "c"} << QStringList{"B", "c", "C"} << false;
}

void TestNaming::undoWhateverTheOrder()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(bool, throughFuse);
    QTemporaryDir dir;
    QString d = dir.path();
    std::unique_ptr<fusetest::FuseMount> fuse;
    if (throughFuse) {
        QVERIFY(QDir().mkpath(dir.filePath("real")));
        fuse = fusetest::FuseMount::bind(dir.filePath("real"), dir.filePath("fuse"));
        FUSETEST_REQUIRE(fuse);
        d = dir.filePath("fuse");
    }
    QList<MultiRenameRun::Move> moves;
    for (int i = 0; i < before.size(); ++i) {
        QVERIFY(writeFile(d + u'/' + before[i], before[i].toUtf8()));
        moves << MultiRenameRun::Move{QFile::encodeName(d + u'/' + before[i]), QFile::encodeName(d + u'/' + after[i])};
    }
    auto namesNow = [&] {
        QMap<QString, QString> m; // name → content
        for (const QString &n : QDir(d).entryList(QDir::Files | QDir::Hidden | QDir::System))
            m.insert(n, QString::fromUtf8(readFile(d + u'/' + n)));
        return m;
    };
    QMap<QString, QString> expectAfter, expectBefore;
    for (int i = 0; i < before.size(); ++i) {
        expectAfter.insert(after[i], before[i]);
        expectBefore.insert(before[i], before[i]);
    }
    std::atomic<bool> cancel{false};
    QList<MultiRenameUndoRecord> undo;
    const int renamed = MultiRenameRun::renameAll(moves, UnixFSProxy::sharedInstance(), cancel, [&](int m, bool ok) {
        QVERIFY(ok);
        undo << MultiRenameUndoRecord{moves[m].from, moves[m].to};
    });
    QCOMPARE(renamed, before.size());
    QCOMPARE(namesNow(), expectAfter);

    QList<int> checks(before.size(), 1);
    MultiRenameRun::Hooks hooks;
    hooks.setCheck = [&](int i, int c) { checks[i] = c; };
    auto rowOf = [&](const QByteArray &oldPath) {
        for (int i = 0; i < moves.size(); ++i)
            if (moves[i].from == oldPath)
                return i;
        return -1;
    };
    QCOMPARE(MultiRenameRun::undo(undo, UnixFSProxy::sharedInstance(), cancel, rowOf, hooks), before.size());
    QCOMPARE(namesNow(), expectBefore);
    QCOMPARE(checks, QList<int>(before.size(), 0));
}

// The renumbering users do: photo_001… renamed with "photo_[C]" counting
// from 0 (each name is the next one's old name) or from 2 (each new name is
// still taken when its turn comes in list order), then undone.
void TestNaming::renumberingAndItsUndo()
{
    for (const char *startAt : {"0", "2"}) {
        QTemporaryDir dir;
        const QString d = dir.path();
        QList<MultiRenameItem> items;
        for (int i = 1; i <= 200; ++i) {
            const QString name = QStringLiteral("photo_%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(writeFile(d + u'/' + name, name.toUtf8()));
            items << MultiRenameItem{QFile::encodeName(d + u'/' + name), name, {}};
        }
        MultiRenameSettings s;
        s.nameMask = QStringLiteral("photo_[C]");
        s.startAt = QLatin1String(startAt);
        s.digits = QStringLiteral("3");
        std::atomic<bool> cancel{false};
        const auto out = MultiRenameRun::run(items, s, UnixFSProxy::sharedInstance(), cancel, {});
        QCOMPARE(out.renamed, 200);
        const int first = QByteArray(startAt).toInt();
        QCOMPARE(readFile(d + QStringLiteral("/photo_%1.jpg").arg(first + 199, 3, 10, QLatin1Char('0'))),
                 QByteArray("photo_200.jpg"));
        QCOMPARE(MultiRenameRun::undo(out.undo, UnixFSProxy::sharedInstance(), cancel, {}, {}), 200);
        const QStringList now = QDir(d).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(now.size(), 200);
        for (const MultiRenameItem &item : items)
            QCOMPARE(readRaw(item.location), QFile::encodeName(item.oldName));
    }
}

namespace {

// The names in a folder (hidden ones too) with what each file holds.
QMap<QString, QByteArray> contentsOf(const QString &folder)
{
    QMap<QString, QByteArray> m;
    for (const QString &n : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        m.insert(n, readFile(folder + u'/' + n));
    return m;
}

// The item names of killedRenamesAreNotLeftParked: cycles of `length`
// consecutive names, each item taking the next name of its cycle.
QString itemName(int i)
{
    return QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0'));
}

QList<MultiRenameRun::Move> cycleMoves(const QString &folder, int items, int length)
{
    QList<MultiRenameRun::Move> moves;
    for (int i = 0; i < items; ++i) {
        const int next = i - i % length + (i % length + 1) % length;
        moves << MultiRenameRun::Move{enc(folder + u'/' + itemName(i)), enc(folder + u'/' + itemName(next))};
    }
    return moves;
}

// The local agent of the child, which kills itself (SIGKILL) right after
// the file system has done `killAfter` renames or exchanges.
class KillingAgent final : public RenameAgent {
public:
    explicit KillingAgent(int killAfter) : m_inner(UnixFSProxy::sharedInstance()->forRun()), m_left(killAfter) {}
    int rename(const QByteArray &from, const QByteArray &to) override { return counted(m_inner->rename(from, to)); }
    int exchange(const QByteArray &a, const QByteArray &b) override { return counted(m_inner->exchange(a, b)); }
    bool renamesLocalPaths() const override { return true; }

private:
    int counted(int r)
    {
        if (r == 0 && --m_left == 0)
            ::raise(SIGKILL);
        return r;
    }
    std::unique_ptr<RenameAgent> m_inner;
    int m_left;
};

// The child process of killedRenamesAreNotLeftParked: turns the cycles
// and is killed on its way. PF_TEST_RENAME_CHILD: folder, cycle length,
// items, renames before the kill (one a line).
int renameChild()
{
    const QStringList a = qEnvironmentVariable("PF_TEST_RENAME_CHILD").split(u'\n');
    if (a.size() != 4)
        return 2;
    KillingAgent agent(a[3].toInt());
    std::atomic<bool> cancel{false};
    MultiRenameRun::renameAll(cycleMoves(a[0], a[2].toInt(), a[1].toInt()), &agent, cancel,
                              std::function<void(int, bool)>());
    return 3; // never killed
}

} // namespace

// The cycle 1 → 3, 2 → 2, 3 → 1 where 1 or 3 may not be renamed: the cycle
// cannot turn and every item keeps its own name, nothing stays under a
// temporary name, and no item counts as renamed (2 keeps its name).
void TestNaming::cycleThatCannotTurn_data()
{
    QTest::addColumn<bool>("throughFuse"); // bindfs: no exchange, the cycle turns through a park
    QTest::addColumn<QString>("refused");
    QTest::addColumn<bool>("sticky"); // another user's in a sticky folder; else immutable
    QTest::newRow("exchange, 3 immutable") << false << "3" << false;
    QTest::newRow("exchange, 1 immutable") << false << "1" << false;
    QTest::newRow("exchange, 3 another user's in a sticky folder") << false << "3" << true;
    QTest::newRow("park, 3 immutable") << true << "3" << false;
    QTest::newRow("park, 1 immutable") << true << "1" << false;
}

void TestNaming::cycleThatCannotTurn()
{
    QFETCH(bool, throughFuse);
    QFETCH(QString, refused);
    QFETCH(bool, sticky);
    QTemporaryDir dir;
    const QString real = dir.filePath("real");
    QVERIFY(QDir().mkpath(real));
    for (const QString n : {"1", "2", "3"})
        QVERIFY(writeFile(real + u'/' + n, "item " + n.toUtf8()));
    const QMap<QString, QByteArray> before = contentsOf(real);
    std::unique_ptr<fusetest::FuseMount> fuse;
    QString at = real;
    if (throughFuse) {
        fuse = fusetest::FuseMount::bind(real, dir.filePath("fuse"));
        FUSETEST_REQUIRE(fuse);
        at = dir.filePath("fuse");
    }
    std::optional<pftest::WithoutRoot> asOther;
    auto unlock = qScopeGuard([&] { optest::setImmutable(real + u'/' + refused, false); });
    if (sticky) {
        if (::geteuid() != 0)
            QSKIP("only root can give an item to another user here");
        QCOMPARE(::chmod(enc(dir.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(enc(real).constData(), 01777), 0);
        for (const QString n : {"1", "2", "3"})
            if (n != refused)
                QCOMPARE(::chown(enc(real + u'/' + n).constData(), pftest::kNobody, pftest::kNobody), 0);
        asOther.emplace();
    } else if (!optest::setImmutable(real + u'/' + refused, true)) {
        QSKIP("the immutable flag cannot be set here");
    }
    const QList<MultiRenameRun::Move> moves{{enc(at + "/1"), enc(at + "/3")},
                                            {enc(at + "/2"), enc(at + "/2")},
                                            {enc(at + "/3"), enc(at + "/1")}};
    std::atomic<bool> cancel{false};
    QMap<int, bool> oks;
    const int renamed = MultiRenameRun::renameAll(moves, UnixFSProxy::sharedInstance(), cancel,
                                                  [&](int m, bool ok) { oks[m] = ok; });
    asOther.reset();
    QCOMPARE(renamed, 0);
    QCOMPARE(oks, (QMap<int, bool>{{0, false}, {1, true}, {2, false}}));
    QCOMPARE(contentsOf(real), before);
}

// A child process turns many cycles of names and is killed (SIGKILL) in
// the middle of one. Where the file system exchanges names no item is ever
// without its name; through FUSE the killed cycle's park is put back by the
// next start. Either way each cycle ends whole: turned, or as it was.
void TestNaming::killedRenamesAreNotLeftParked_data()
{
    QTest::addColumn<bool>("throughFuse");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("killAfter"); // renames done before the kill
    QTest::addColumn<bool>("nextRun"); // what comes next: another run, else a start
    QTest::addColumn<bool>("reboot"); // the runtime folder emptied before it (a power cut)
    // A start first finds the folder refusing every rename (immutable): the
    // park stays, and so does its record, for the start after.
    QTest::addColumn<bool>("refusedFirst");
    // The FUSE volume after the kill: "" as it is; "later": not mounted at
    // a first start (its empty mount point in its place), mounted for the
    // next; "again": mounted again (another device number) before the start.
    QTest::addColumn<QString>("remount");
    // Through a park a swap takes 3 renames and a cycle of three 4: these
    // kills come right after a park, and after a park and one more move.
    QTest::newRow("swap of 10,000 names") << false << 2 << 10000 << 3001 << false << false << false << "";
    QTest::newRow("swap through FUSE, then a start") << true << 2 << 2000 << 1501 << false << false << false << "";
    QTest::newRow("swap through FUSE, a reboot, then a start") << true << 2 << 400 << 301 << false << true << false
                                                               << "";
    QTest::newRow("cycles of three through FUSE, then a run") << true << 3 << 1500 << 1202 << true << false << false
                                                              << "";
    QTest::newRow("swap through FUSE, a start refused, then a start") << true << 2 << 400 << 301 << false << false
                                                                      << true << "";
    QTest::newRow("swap through FUSE, a reboot, a start before the mount, then a start")
        << true << 2 << 400 << 301 << false << true << false << "later";
    QTest::newRow("swap through FUSE, a reboot, mounted again, then a start")
        << true << 2 << 400 << 301 << false << true << false << "again";
}

void TestNaming::killedRenamesAreNotLeftParked()
{
    QFETCH(bool, throughFuse);
    QFETCH(int, length);
    QFETCH(int, items);
    QFETCH(int, killAfter);
    QFETCH(bool, nextRun);
    QFETCH(bool, reboot);
    QFETCH(bool, refusedFirst);
    QFETCH(QString, remount);
    QTemporaryDir dir;
    const QString real = dir.filePath("real");
    QVERIFY(QDir().mkpath(real));
    for (int i = 0; i < items; ++i)
        QVERIFY(writeFile(real + u'/' + itemName(i), itemName(i).toUtf8()));
    std::unique_ptr<fusetest::FuseMount> fuse;
    QString at = real;
    if (throughFuse) {
        fuse = fusetest::FuseMount::bind(real, dir.filePath("fuse"));
        FUSETEST_REQUIRE(fuse);
        at = dir.filePath("fuse");
    }
    QProcess child;
    pftest::endWithTest(child);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PF_TEST_RENAME_CHILD"),
               QStringList{at, QString::number(length), QString::number(items), QString::number(killAfter)}.join(u'\n'));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(pftest::scaledTimeout(120000)));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    auto parks = [&] {
        return QDir(real).entryList({QStringLiteral(".pf-rename-*")}, QDir::Files | QDir::Hidden | QDir::System);
    };
    if (throughFuse)
        QCOMPARE(parks().size(), 1); // the kill came while an item was parked
    if (reboot)
        QVERIFY(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/paneflux").removeRecursively());
    if (remount == "later") {
        fuse.reset();
        removeLeftoverInstances();
        QCOMPARE(parks().size(), 1);
    }
    if (!remount.isEmpty()) {
        fuse.reset();
        fuse = fusetest::FuseMount::bind(real, dir.filePath("fuse"));
        FUSETEST_REQUIRE(fuse);
    }
    (void)temporaries::takeTold();
    if (refusedFirst) {
        auto unlock = qScopeGuard([&] { optest::setImmutable(real, false); });
        if (!optest::setImmutable(real, true))
            QSKIP("the immutable flag cannot be set here");
        removeLeftoverInstances();
        QCOMPARE(parks().size(), 1);
    }
    if (nextRun) {
        // Any run of renames in a local folder.
        QVERIFY(writeFile(dir.filePath("other"), "other"));
        std::atomic<bool> cancel{false};
        QCOMPARE(MultiRenameRun::renameAll({{enc(dir.filePath("other")), enc(dir.filePath("other2"))}},
                                           UnixFSProxy::sharedInstance(), cancel, std::function<void(int, bool)>()),
                 1);
    } else {
        removeLeftoverInstances(); // the next start
    }
    QCOMPARE(parks(), QStringList());
    if (throughFuse && !nextRun) {
        // The start says what it put back.
        const QList<temporaries::Told> told = temporaries::takeTold();
        QCOMPARE(int(std::count_if(told.begin(), told.end(),
                                   [](const temporaries::Told &t) { return t.kind == temporaries::Told::PutBack; })),
                 1);
    }
    const QMap<QString, QByteArray> now = contentsOf(real);
    QCOMPARE(now.size(), items);
    int turned = 0;
    for (int first = 0; first < items; first += length) {
        // Every item of a cycle under its own name, or every one turned.
        bool asItWas = true, whole = true;
        for (int i = first; i < first + length; ++i) {
            const int next = first + (i - first + 1) % length;
            asItWas = asItWas && now.value(itemName(i)) == itemName(i).toUtf8();
            whole = whole && now.value(itemName(next)) == itemName(i).toUtf8();
        }
        QVERIFY2(asItWas || whole, qPrintable(itemName(first)));
        turned += whole ? 1 : 0;
    }
    QVERIFY(turned > 0 && turned < items / length);
}

// A park is put back only from its record (which names the parked item by
// its device, inode and owner): an item that only looks like a park stays
// where it is under its name, whoever made it and whatever its digits say:
// one of the form a park of ours has, another owner's, and one of the older
// form beside a taken name its digits check out for.
void TestNaming::parksNoRecordNamesStay()
{
    QTemporaryDir dir;
    auto olderPark = [](const QByteArray &random, const QByteArray &name) {
        return ".pf-rename-" + random + temporaries::markDigits(random + '\n' + name, "rename park", 6);
    };
    const QString ours = QFileInfo(QFile::decodeName(renameparks::parkPathFor(enc(dir.filePath("f1"))))).fileName();
    const QString theirs = QFileInfo(QFile::decodeName(renameparks::parkPathFor(enc(dir.filePath("0258"))))).fileName();
    const QString older = olderPark("abcd1234", "a");
    QVERIFY(writeFile(dir.filePath(ours), "ours") && writeFile(dir.filePath(theirs), "theirs")
            && writeFile(dir.filePath(older), "older") && writeFile(dir.filePath("a"), "a now"));
    if (::geteuid() == 0)
        QCOMPARE(::chown(enc(dir.filePath(theirs)).constData(), 65534, 65534), 0);
    std::atomic<bool> cancel{false};
    QList<QByteArray> putBack;
    QCOMPARE(MultiRenameRun::renameAll({{enc(dir.filePath("a")), enc(dir.filePath("b"))}}, UnixFSProxy::sharedInstance(),
                                       cancel, std::function<void(int, bool, const QString &)>(), &putBack),
             1);
    QCOMPARE(putBack, QList<QByteArray>());
    QCOMPARE(contentsOf(dir.path()),
             (QMap<QString, QByteArray>{{ours, "ours"}, {theirs, "theirs"}, {older, "older"}, {"b", "a now"}}));
}

// A run's renames go by name in the folder of the last one: items of two
// folders taken in turns land in their own folder, a name that is not UTF-8
// is renamed as itself, and a taken name fails without replacing.
void TestNaming::runAcrossFolders()
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir().mkpath(dir.path() + "/a") && QDir().mkpath(dir.path() + "/b"));
    const QByteArray odd = "caf\xe9";
    for (const QByteArray &f : {root + "/a/1", root + "/b/1", root + "/a/" + odd, root + "/b/2", root + "/b/taken"})
        QVERIFY(writeRaw(f, f));
    const QList<MultiRenameRun::Move> moves{{root + "/a/1", root + "/a/x1"},
                                            {root + "/b/1", root + "/b/x1"},
                                            {root + "/a/" + odd, root + "/a/x" + odd},
                                            {root + "/b/2", root + "/b/taken"}};
    std::atomic<bool> cancel{false};
    QList<bool> oks;
    QCOMPARE(MultiRenameRun::renameAll(moves, UnixFSProxy::sharedInstance(), cancel,
                                       [&](int, bool ok) { oks << ok; }),
             3);
    QCOMPARE(oks, (QList<bool>{true, true, true, false}));
    QCOMPARE(readRaw(root + "/a/x1"), root + "/a/1");
    QCOMPARE(readRaw(root + "/b/x1"), root + "/b/1");
    QCOMPARE(readRaw(root + "/a/x" + odd), root + "/a/" + odd);
    QCOMPARE(readRaw(root + "/b/taken"), root + "/b/taken");
    QCOMPARE(readRaw(root + "/b/2"), root + "/b/2");
    QCOMPARE(CopyEngine::removeTree(root), 0);
}

void TestNaming::runRefusesNamesLeavingTheFolder()
{
    const QString d = m_tmp.path() + QStringLiteral("/escape");
    QDir().mkpath(d + QStringLiteral("/sub"));
    QVERIFY(writeFile(d + QStringLiteral("/sub-x"), "x"));
    const QList<MultiRenameItem> items{{QFile::encodeName(d + "/sub-x"), QStringLiteral("sub-x"), {}}};
    MultiRenameSettings s;
    s.findText = QStringLiteral("-");
    s.replaceText = QStringLiteral("/");
    std::atomic<bool> cancel{false};
    QList<int> checks;
    MultiRenameRun::Hooks hooks;
    hooks.setCheck = [&](int, int c) { checks << c; };
    const auto out = MultiRenameRun::run(items, s, UnixFSProxy::sharedInstance(), cancel, hooks);
    QCOMPARE(out.renamed, 0);
    QCOMPARE(checks, QList<int>{-1});
    QVERIFY(exists(d + QStringLiteral("/sub-x")));
    QVERIFY(!exists(d + QStringLiteral("/sub/x")));
}

void TestNaming::runInTheRootFolder()
{
    QCOMPARE(MultiRenameRun::newPath("/a.txt", QStringLiteral("b.txt")), QByteArray("/b.txt"));
    QCOMPARE(MultiRenameRun::newPath("/x/a.txt", QStringLiteral("b")), QByteArray("/x/b"));
    // A folder and a name that are not UTF-8 keep their bytes.
    QCOMPARE(MultiRenameRun::newPath("/\xfe/a", fileNames::editableText("\xff") + u'!'), QByteArray("/\xfe/\xff!"));
}

// An item whose name is not UTF-8 is renamed from its own bytes, through a
// case change, and its look-alike sibling (the bytes of U+FFFD) is never
// touched; the undo gives back the exact old name.
void TestNaming::runByBytes()
{
    const QByteArray d = QFile::encodeName(m_tmp.path()) + "/bytes";
    QVERIFY(::mkdir(d.constData(), 0755) == 0);
    const QByteArray ff = d + "/a\xff.txt", fffd = d + "/a\xef\xbf\xbd.txt";
    for (const QByteArray &p : {ff, fffd}) {
        const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, p.constData(), size_t(p.size())), ssize_t(p.size()));
        ::close(fd);
    }
    const QList<MultiRenameItem> items{{ff, fileNames::editableText("a\xff.txt"), {}}};
    MultiRenameSettings s;
    s.nameMask = QStringLiteral("new_[N]");
    s.caseIndex = 2; // upper case
    std::atomic<bool> cancel{false};
    const auto out = MultiRenameRun::run(items, s, UnixFSProxy::sharedInstance(), cancel, {});
    QCOMPARE(out.renamed, 1);
    const QByteArray renamed = d + "/NEW_A\xff.TXT";
    QCOMPARE(out.undo.size(), 1);
    QCOMPARE(out.undo.first().newPath, renamed);
    QCOMPARE(readRaw(renamed), ff);
    QCOMPARE(readRaw(fffd), fffd);
    QCOMPARE(readRaw(ff), QByteArray("<missing>"));

    QCOMPARE(MultiRenameRun::undo(out.undo, UnixFSProxy::sharedInstance(), cancel, {}, {}), 1);
    QCOMPARE(readRaw(ff), ff);
    QCOMPARE(readRaw(fffd), fffd);
    QCOMPARE(readRaw(renamed), QByteArray("<missing>"));
}

void TestNaming::caseOnlyNeverOverwrites()
{
    const QString d = m_tmp.path() + QStringLiteral("/case");
    QDir().mkpath(d);
    QVERIFY(writeFile(d + QStringLiteral("/a"), "lower"));
    QVERIFY(writeFile(d + QStringLiteral("/A"), "upper"));
    UnixFSProxy *proxy = UnixFSProxy::sharedInstance();
    QCOMPARE(proxy->rename(QFile::encodeName(d + "/a"), QFile::encodeName(d + "/A")), -1);
    QCOMPARE(proxy->renamePath(QFile::encodeName(d + "/a"), QFile::encodeName(d + "/A"), true), MaskRenameAgent::Exists);
    QCOMPARE(readFile(d + QStringLiteral("/a")), QByteArray("lower"));
    QCOMPARE(readFile(d + QStringLiteral("/A")), QByteArray("upper"));
    // A case-only change where nothing else has the name is a plain rename.
    QVERIFY(::unlink(QFile::encodeName(d + QStringLiteral("/A")).constData()) == 0);
    QCOMPARE(proxy->rename(QFile::encodeName(d + "/a"), QFile::encodeName(d + "/A")), 0);
    QCOMPARE(readFile(d + QStringLiteral("/A")), QByteArray("lower"));
    // "b" taken: -1, both untouched.
    QVERIFY(writeFile(d + QStringLiteral("/b"), "b"));
    QCOMPARE(proxy->rename(QFile::encodeName(d + "/A"), QFile::encodeName(d + "/b")), -1);
    QCOMPARE(readFile(d + QStringLiteral("/b")), QByteArray("b"));
    // Another hard link of the same file under the other spelling is a
    // taken name here (the folder keeps letter case): a rename of one link
    // onto the other would do nothing and say it was done.
    QVERIFY(::link(QFile::encodeName(d + QStringLiteral("/b")).constData(), QFile::encodeName(d + QStringLiteral("/B")).constData()) == 0);
    QCOMPARE(proxy->rename(QFile::encodeName(d + "/b"), QFile::encodeName(d + "/B")), -1);
    QCOMPARE(proxy->renamePath(QFile::encodeName(d + "/b"), QFile::encodeName(d + "/B"), true), MaskRenameAgent::Exists);
    QVERIFY(exists(d + QStringLiteral("/b")) && exists(d + QStringLiteral("/B")));
    // Asked to replace, the old link goes as a replacing rename's would.
    QCOMPARE(proxy->renamePath(QFile::encodeName(d + "/b"), QFile::encodeName(d + "/B"), false), 0);
    QVERIFY(!exists(d + QStringLiteral("/b")));
    QCOMPARE(readFile(d + QStringLiteral("/B")), QByteArray("b"));
}

void TestNaming::massRenameRun()
{
    const QString d = m_tmp.path() + QStringLiteral("/mass");
    QDir().mkpath(d);
    QVERIFY(writeFile(d + QStringLiteral("/report.txt"), "r"));
    QVERIFY(writeFile(d + QStringLiteral("/README"), "m"));
    MassRename op;
    op.setMask(QStringLiteral("*.bak"));
    op.setAgent(UnixFSProxy::sharedInstance());
    ScriptedView view;
    RecordingPanel panel(d);
    NoticeRecorder notices;
    QVERIFY(run(op, view, {d + QStringLiteral("/report.txt"), d + QStringLiteral("/README")}, d, &panel));
    QCOMPARE(view.title, QStringLiteral("Rename"));
    QVERIFY(view.captions.contains(QStringLiteral("Renaming...")));
    QVERIFY(view.prompts.isEmpty());
    QCOMPARE(QDir(d).entryList(QDir::Files), QStringList({"README.bak", "report.bak"}));
    QCOMPARE(op.renamedCount(), 2);
    QCOMPARE(op.firstNewPath(), QFile::encodeName(d + QStringLiteral("/report.bak")));
    QVERIFY(panel.calls.contains(QStringLiteral("deselect")));
    QCOMPARE(notices.objectsOf(QStringLiteral("PanefluxUpdatedLocation")), QStringList{d});
}

// The mask rename takes the chosen item by its bytes: "\xff" is renamed
// with its undecodable byte kept, its look-alike sibling (U+FFFD) and a
// file literally named by the display escape stay as they were.
void TestNaming::massRenameByBytes()
{
    const QByteArray d = QFile::encodeName(m_tmp.path()) + "/massbytes";
    QVERIFY(::mkdir(d.constData(), 0755) == 0);
    const QByteArray ff = d + "/\xff.txt", fffd = d + "/\xef\xbf\xbd.txt", decoy = d + "/\\xFF.txt";
    for (const QByteArray &p : {ff, fffd, decoy})
        QVERIFY(writeRaw(p, p));
    MassRename op;
    op.setMask(QStringLiteral("*_old.*"));
    op.setAgent(UnixFSProxy::sharedInstance());
    ScriptedView view;
    QVERIFY(run(op, view, QList<QByteArray>{ff}, d));
    QVERIFY(view.prompts.isEmpty());
    QCOMPARE(op.renamedCount(), 1);
    QCOMPARE(op.firstNewPath(), d + "/\xff_old.txt");
    QCOMPARE(readRaw(d + "/\xff_old.txt"), ff);
    QCOMPARE(readRaw(ff), QByteArray("<missing>"));
    QCOMPARE(readRaw(fffd), fffd);
    QCOMPARE(readRaw(decoy), decoy);
}

void TestNaming::massRenameWithoutAgent()
{
    const QString d = m_tmp.path() + QStringLiteral("/noagent");
    QDir().mkpath(d);
    QVERIFY(writeFile(d + QStringLiteral("/x.txt"), "x"));
    MassRename op;
    op.setMask(QStringLiteral("y.*"));
    ScriptedView view;
    view.answers = {OperationAnswer::Skip};
    QVERIFY(run(op, view, {d + QStringLiteral("/x.txt")}, d));
    QCOMPARE(op.renamedCount(), 0);
    QCOMPARE(view.prompts.size(), 1);
    QCOMPARE(view.prompts[0].titleLine, QStringLiteral("Cannot rename"));
    QVERIFY(exists(d + QStringLiteral("/x.txt")));
}

void TestNaming::massRenameExistingAskedAndSkipped()
{
    const QString d = m_tmp.path() + QStringLiteral("/massexists");
    QDir().mkpath(d);
    QVERIFY(writeFile(d + QStringLiteral("/a.txt"), "lower"));
    QVERIFY(writeFile(d + QStringLiteral("/A.txt"), "upper"));
    QVERIFY(writeFile(d + QStringLiteral("/b.txt"), "b"));
    QVERIFY(writeFile(d + QStringLiteral("/B.txt"), "B"));
    // Mask "A.*" on a.txt meets A.txt: asked; Skip leaves both.
    {
        MassRename op;
        op.setMask(QStringLiteral("A.*"));
        op.setAgent(UnixFSProxy::sharedInstance());
        ScriptedView view;
        view.answers = {OperationAnswer::Skip};
        QVERIFY(run(op, view, {d + QStringLiteral("/a.txt")}, d));
        QCOMPARE(view.prompts.size(), 1);
        QCOMPARE(view.prompts[0].titleLine, QStringLiteral("Item exists. Do you want to replace"));
        QCOMPARE(view.prompts[0].functionTitle, QStringLiteral("Replace"));
        QCOMPARE(readFile(d + QStringLiteral("/a.txt")), QByteArray("lower"));
        QCOMPARE(readFile(d + QStringLiteral("/A.txt")), QByteArray("upper"));
    }
    // Replace, when the user chooses it, replaces.
    {
        MassRename op;
        op.setMask(QStringLiteral("B.*"));
        op.setAgent(UnixFSProxy::sharedInstance());
        ScriptedView view;
        view.answers = {OperationAnswer::Do};
        QVERIFY(run(op, view, {d + QStringLiteral("/b.txt")}, d));
        QCOMPARE(readFile(d + QStringLiteral("/B.txt")), QByteArray("b"));
        QVERIFY(!exists(d + QStringLiteral("/b.txt")));
    }
    // A mask giving "." is refused for the item, not renamed.
    {
        MassRename op;
        op.setMask(QStringLiteral(".*"));
        op.setAgent(UnixFSProxy::sharedInstance());
        ScriptedView view;
        view.answers = {OperationAnswer::Skip};
        QVERIFY(writeFile(d + QStringLiteral("/noext"), "n"));
        QVERIFY(run(op, view, {d + QStringLiteral("/noext")}, d));
        QCOMPARE(view.prompts.size(), 1);
        QCOMPARE(view.prompts[0].titleLine, QStringLiteral("Cannot rename"));
        QVERIFY(exists(d + QStringLiteral("/noext")));
    }
    QVERIFY(!MassRename::isAcceptableMask(QStringLiteral("a/*")));
    QVERIFY(!MassRename::isAcceptableMask(QStringLiteral("..")));
    QVERIFY(MassRename::isAcceptableMask(QStringLiteral("*.*")));
}

// ---- Create ---------------------------------------------------------------------

void TestNaming::createItems()
{
    const QString d = m_tmp.path() + QStringLiteral("/create");
    QDir().mkpath(d);
    const QByteArray folder = QFile::encodeName(d);
    using O = CreateItem::Outcome;
    QCOMPARE(CreateItem::createFile(folder, QStringLiteral("new.txt")), O::Created);
    QCOMPARE(CreateItem::createFile(folder, QStringLiteral("new.txt")), O::Exists);
    QCOMPARE(CreateItem::createFolder(folder, QStringLiteral("new.txt")), O::Exists);
    QCOMPARE(CreateItem::createFolder(folder, QStringLiteral("folder")), O::Created);
    QVERIFY(QFileInfo(d + QStringLiteral("/folder")).isDir());
    // A dangling link is a taken name, never followed.
    QVERIFY(::symlink("/nonexistent-target-x", QFile::encodeName(d + QStringLiteral("/dangling")).constData()) == 0);
    QCOMPARE(CreateItem::createFile(folder, QStringLiteral("dangling")), O::Exists);
    QVERIFY(!exists(QStringLiteral("/nonexistent-target-x")));
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("../x")}) {
        QCOMPARE(CreateItem::createFile(folder, bad), O::BadName);
        QCOMPARE(CreateItem::createFolder(folder, bad), O::BadName);
    }
    QCOMPARE(CreateItem::createFile(folder + "/missing", QStringLiteral("x")), O::Failed);
}

// ---- The list source --------------------------------------------------------------

void TestNaming::sourceBasics()
{
    MultiRenameSource src;
    src.setColumns({QStringLiteral("OldName"), QStringLiteral("Size")});
    src.addFile({{QStringLiteral("OldName"), QStringLiteral("b")}, {QStringLiteral("Size"), 20}, {QStringLiteral("Location"), QStringLiteral("/b")}});
    src.addFile({{QStringLiteral("OldName"), QStringLiteral("A")}, {QStringLiteral("Size"), 3}, {QStringLiteral("Location"), QStringLiteral("/A")}});
    src.addFile({{QStringLiteral("OldName"), QStringLiteral("c")}, {QStringLiteral("Location"), QStringLiteral("/c")}});
    QCOMPARE(src.data(src.index(0, 0)).toString(), QStringLiteral("b"));
    QCOMPARE(src.data(src.index(5, 0)).toString(), QStringLiteral("X"));
    QCOMPARE(src.recordAtIndex(7), QVariantMap());
    QVERIFY(!src.setRecordValue(7, QStringLiteral("OldName"), QStringLiteral("x")));
    src.sortUpKey(QStringLiteral("OldName"));
    QCOMPARE(src.recordAtIndex(0).value(QStringLiteral("OldName")).toString(), QStringLiteral("A"));
    // Numbers by value; the record without a size first.
    src.sortUpKey(QStringLiteral("Size"));
    QStringList order;
    for (int i = 0; i < src.count(); ++i)
        order << src.recordAtIndex(i).value(QStringLiteral("OldName")).toString();
    QCOMPARE(order, QStringList({"c", "A", "b"}));
    QCOMPARE(src.indexOfPath(QStringLiteral("/b")), 2);
    QCOMPARE(src.indexOfRecord(src.recordAtIndex(1)), 1);
    src.removeFileAtIndex(0);
    QCOMPARE(src.count(), 2);
    src.removeRecords();
    QCOMPARE(src.count(), 0);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("PF_TEST_RENAME_CHILD")) {
        QCoreApplication app(argc, argv);
        return renameChild();
    }
    pftest::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    TestNaming tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_naming.moc"
