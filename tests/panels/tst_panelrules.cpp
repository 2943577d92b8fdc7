// Panel logic that needs no files: back/forward history, quick search and
// the look-up rule, the marked selection's rules, selection restore and
// how the columns share the panel's width.
#include "pftest.h"

#include "panels/columnlayout.h"
#include "panels/panelappearance.h"
#include "panels/navigationhistory.h"
#include "panels/selectionrules.h"
#include "panels/typeahead.h"

using namespace pf;

namespace {
QString describe(const HistoryEntry &e)
{
    switch (e.kind) {
    case HistoryEntry::Drives: return QStringLiteral(":DRIVES");
    case HistoryEntry::LocalFolder: return e.path;
    case HistoryEntry::FileSystemFolder: return QStringLiteral("fs:") + e.path;
    }
    return {};
}

// A tiny panel that navigates the way a real one does: it records the
// location it leaves, then shows the new one.
struct FakePanel {
    NavigationHistory history;
    HistoryEntry where = HistoryEntry::drives();
    QStringList existing{"/a", "/b", "/c", "/d"};

    void show(const HistoryEntry &e)
    {
        if (e.kind == HistoryEntry::LocalFolder && !existing.contains(e.path))
            return; // a folder that has gone: nothing happens
        history.record(where);
        where = e;
    }
    void back() { history.goBack([this](const HistoryEntry &e) { show(e); }); }
    void forward() { history.goForward([this](const HistoryEntry &e) { show(e); }); }
};
} // namespace

class TestPanelRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void historyBackBackForwardNew()
    {
        FakePanel p;
        p.show(HistoryEntry::folder(QStringLiteral("/a")));
        p.show(HistoryEntry::folder(QStringLiteral("/b")));
        p.show(HistoryEntry::folder(QStringLiteral("/c")));
        p.back();
        p.back();
        QCOMPARE(describe(p.where), QString("/a"));
        p.forward();
        QCOMPARE(describe(p.where), QString("/b"));
        QVERIFY(p.history.canGoForward());
        p.show(HistoryEntry::folder(QStringLiteral("/d")));
        QVERIFY(!p.history.canGoForward());
        p.back();
        QCOMPARE(describe(p.where), QString("/b"));
        p.back();
        p.back();
        QCOMPARE(describe(p.where), QString(":DRIVES")); // the panel started in the drives list
        QVERIFY(!p.history.canGoBack());
        p.back(); // nothing left: no change
        QCOMPARE(describe(p.where), QString(":DRIVES"));
    }

    void historyEntryWhoseFolderWentIsUsedUp()
    {
        FakePanel p;
        p.show(HistoryEntry::folder(QStringLiteral("/a")));
        p.show(HistoryEntry::folder(QStringLiteral("/b")));
        p.existing.removeAll("/a");
        p.back();
        QCOMPARE(describe(p.where), QString("/b"));
        QVERIFY(!p.history.canGoForward());
        p.back();
        QCOMPARE(describe(p.where), QString(":DRIVES"));
    }

    void historyKeepsFileSystemEntries()
    {
        FakePanel p;
        p.show(HistoryEntry::fileSystem(nullptr, "/inside"));
        p.show(HistoryEntry::folder(QStringLiteral("/a")));
        p.back();
        QCOMPARE(describe(p.where), QString("fs:/inside"));
        p.forward();
        QCOMPARE(describe(p.where), QString("/a"));
    }

    void quickSearchTiming_data()
    {
        // Keys with their times (seconds); the row the last key selects.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("one key") << QStringList{"b"} << QList<double>{10} << 2 << "b";
        QTest::newRow("two keys in a second") << QStringList{"b", "E"} << QList<double>{10, 10.5} << 3 << "bE";
        QTest::newRow("pause starts anew") << QStringList{"b", "a"} << QList<double>{10, 11.2} << 0 << "a";
        // The second runs from the first key of the prefix, not the latest.
        QTest::newRow("fast typing still expires") << QStringList{"b", "e", "t"} << QList<double>{10, 10.6, 11.1}
                                                   << 4 << "t";
        QTest::newRow("no match") << QStringList{"q"} << QList<double>{10} << -1 << "q";
        QTest::newRow("upper case") << QStringList{"A"} << QList<double>{10} << 0 << "A";
    }
    void quickSearchTiming()
    {
        QFETCH(QStringList, keys);
        QFETCH(QList<double>, times);
        QFETCH(int, row);
        QFETCH(QString, prefix);
        const QStringList names{"alpha", "apple", "Bravo", "beta", "tango"};
        double now = 0;
        TypeAhead t([&] { return now; });
        int found = -2;
        for (int i = 0; i < keys.size(); ++i) {
            now = times[i];
            found = t.keyTyped(keys[i], int(names.size()), [&](int r) { return names[r]; });
        }
        QCOMPARE(found, row);
        QCOMPARE(t.prefix(), prefix);
    }

    void quickSearchContinuesFromLastMatch()
    {
        // "a" finds alpha; "ap" then searches from alpha on and finds apple.
        const QStringList names{"zeta", "alpha", "apex", "apple"};
        double now = 5;
        TypeAhead t([&] { return now; });
        QCOMPARE(t.keyTyped("a", 4, [&](int r) { return names[r]; }), 1);
        now = 5.3;
        QCOMPARE(t.keyTyped("p", 4, [&](int r) { return names[r]; }), 2);
        QCOMPARE(TypeAhead::lastMatchRow(), 2);
    }

    void lookUpKeepsLongestMatchingPrefix_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("bx keeps b") << "bx" << "b";
        QTest::newRow("first char matches nothing") << "x" << "";
        QTest::newRow("upper case") << "AL" << "AL";
    }
    void lookUpKeepsLongestMatchingPrefix()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        const QStringList names{"alpha", "beta"};
        auto matches = [&](const QString &p) {
            return findNamePrefix(p, 0, int(names.size()), [&](int r) { return names[r]; }) >= 0;
        };
        QCOMPARE(longestAcceptedPrefix(typed, matches), kept);
    }

    void markRules_data()
    {
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("command");
        QTest::addColumn<bool>("lookUp");
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("anchorAfter");
        using E = CursorMoveEvent;
        using M = MarkChange;
        QTest::newRow("shift key-down next row") << 3 << 4 << int(E::KeyDown) << true << false << false << int(M::None) << -1 << -1 << 4;
        QTest::newRow("shift mouse-down next row") << 3 << 4 << int(E::MouseDown) << true << false << false << int(M::None) << -1 << -1 << 4;
        QTest::newRow("shift mouse-up next row") << 3 << 4 << int(E::LeftMouseUp) << true << false << false << int(M::MarkRange) << 3 << 4 << 4;
        QTest::newRow("shift range upwards") << 7 << 2 << int(E::MouseDown) << true << false << false << int(M::MarkRange) << 2 << 7 << 2;
        QTest::newRow("shift command keeps all") << 7 << 2 << int(E::MouseDown) << true << true << false << int(M::None) << -1 << -1 << 7;
        QTest::newRow("command clears cursor") << 7 << 2 << int(E::MouseDown) << false << true << false << int(M::ClearCursorMark) << 2 << 2 << 2;
        QTest::newRow("drag marks") << 7 << 8 << int(E::LeftMouseDragged) << false << false << false << int(M::MarkCursor) << 8 << 8 << 8;
        QTest::newRow("plain click") << 7 << 1 << int(E::MouseDown) << false << false << false << int(M::None) << -1 << -1 << 1;
        QTest::newRow("look-up showing") << 7 << 1 << int(E::MouseDown) << true << false << true << int(M::None) << -1 << -1 << 1;
    }
    void markRules()
    {
        QFETCH(int, anchor);
        QFETCH(int, row);
        QFETCH(int, kind);
        QFETCH(bool, shift);
        QFETCH(bool, command);
        QFETCH(bool, lookUp);
        QFETCH(int, change);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, anchorAfter);
        MarkRules::setAnchor(anchor);
        MarkChange c = MarkRules::cursorMoved(row, CursorMoveEvent{CursorMoveEvent::Kind(kind), shift, command}, lookUp);
        QCOMPARE(int(c.kind), change);
        if (change != MarkChange::None) {
            QCOMPARE(c.first, first);
            QCOMPARE(c.last, last);
        }
        QCOMPARE(MarkRules::anchor(), anchorAfter);
    }

    void restoreSelection_data()
    {
        QTest::addColumn<QList<int>>("rows");       // identities in row order
        QTest::addColumn<QList<int>>("remembered"); // identities
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("kept rows moved") << QList<int>{0, 9, 2, 3, 5} << QList<int>{3, 9} << true << 0 << QList<int>{1, 3};
        QTest::newRow("single: last wins") << QList<int>{0, 9, 2, 3} << QList<int>{3, 9} << false << 0 << QList<int>{3};
        QTest::newRow("gone: fallback row") << QList<int>{0, 1, 2} << QList<int>{7} << true << 1 << QList<int>{1};
        QTest::newRow("empty set beyond end") << QList<int>{0, 1, 2} << QList<int>{} << true << 10 << QList<int>{2};
        QTest::newRow("no rows") << QList<int>{} << QList<int>{1} << true << 0 << QList<int>{};
    }
    void restoreSelection()
    {
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, remembered);
        QFETCH(bool, multiple);
        QFETCH(int, fallback);
        QFETCH(QList<int>, expected);
        std::vector<int> r(rows.begin(), rows.end());
        QSet<int> s(remembered.begin(), remembered.end());
        QCOMPARE(rowsToRestore(r, s, multiple, fallback), expected);
    }

    // Name, size, date, kind: the names need nameFit px (never less than
    // 120); sizes 100 (read whole); dates 140, 90 without their time; kinds
    // 150, 60 for the header.
    void columnWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("nameFit");
        QTest::addColumn<int>("userDate"); // 0: not sized by the user
        QTest::addColumn<int>("userName");
        QTest::addColumn<QList<int>>("expected");
        // Room for all: every column as wide as its texts, the name the rest.
        QTest::newRow("wide") << 1000 << 300 << 0 << 0 << QList<int>{610, 100, 140, 150};
        // Less: the names stay whole; the date, then the kind, get what is left.
        QTest::newRow("names first") << 600 << 300 << 0 << 0 << QList<int>{300, 100, 140, 60};
        // Less still: the others at their minimum, the names cut.
        QTest::newRow("narrow") << 480 << 300 << 0 << 0 << QList<int>{230, 100, 90, 60};
        // Too narrow: the name at its floor, past the edge.
        QTest::newRow("too narrow") << 300 << 300 << 0 << 0 << QList<int>{120, 100, 90, 60};
        // Short names leave the others their room.
        QTest::newRow("short names") << 480 << 80 << 0 << 0 << QList<int>{90, 100, 140, 150};
        // The user's widths are kept; the name makes room around them.
        QTest::newRow("user's date") << 1000 << 300 << 300 << 0 << QList<int>{450, 100, 300, 150};
        QTest::newRow("user's date, narrow") << 480 << 300 << 300 << 0 << QList<int>{120, 100, 300, 60};
        QTest::newRow("user's name") << 1000 << 300 << 0 << 200 << QList<int>{200, 100, 140, 150};
        QTest::newRow("user's name, narrow") << 480 << 300 << 0 << 400 << QList<int>{400, 100, 90, 60};
    }
    void columnWidths()
    {
        QFETCH(int, width);
        QFETCH(int, nameFit);
        QFETCH(int, userDate);
        QFETCH(int, userName);
        QFETCH(QList<int>, expected);
        std::vector<ColumnLayout::Column> columns(4);
        const auto column = [](int fitting, int minimum) {
            ColumnLayout::Column c;
            c.fitting = fitting;
            c.minimum = minimum;
            return c;
        };
        columns[0] = column(nameFit, 120);
        columns[1] = column(100, 100);
        columns[2] = column(140, 90);
        columns[3] = column(150, 60);
        if (userDate)
            columns[2].user = userDate;
        if (userName)
            columns[0].user = userName;
        const std::vector<int> got = ColumnLayout::widths(width, columns);
        QCOMPARE(QList<int>(got.begin(), got.end()), expected);
    }

    // A date column too narrow for the time shows the day: the format
    // without its time of day.
    void dateOnlyFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("day");
        QTest::newRow("numeric") << "dd.MM.yy HH:mm" << "dd.MM.yy";
        QTest::newRow("month names") << "d MMMM yyyy HH:mm" << "d MMMM yyyy";
        QTest::newRow("quoted, 12-hour") << "MMM d, yyyy 'at' h:mm AP" << "MMM d, yyyy";
        QTest::newRow("time first") << "HH:mm dd.MM.yy" << "HH:mm dd.MM.yy";
        QTest::newRow("no time") << "dd.MM.yyyy" << "dd.MM.yyyy";
    }
    void dateOnlyFormats()
    {
        QFETCH(QString, format);
        QFETCH(QString, day);
        QCOMPARE(PanelAppearance::dateOnlyFormat(format), day);
    }

    // A wider panel never gives the name less, whatever the others need
    // and whichever the user sized: the last column coming back from giving
    // way takes only what the name can spare.
    void columnWidthsNeverNarrowTheName()
    {
        for (const int kindFit : {150, 260})
            for (const bool userDate : {false, true}) {
                std::vector<ColumnLayout::Column> columns(4);
                columns[1].fitting = 90;
                columns[1].minimum = 40;
                columns[2].fitting = 175;
                columns[2].minimum = 40;
                columns[3].fitting = kindFit;
                columns[3].minimum = 40;
                if (userDate)
                    columns[2].user = 215;
                int before = 0;
                for (int width = 200; width <= 1600; ++width) {
                    const int name = ColumnLayout::widths(width, columns)[0];
                    QVERIFY2(name >= before, qPrintable(QStringLiteral("kind %1, user's date %2: %3 px at %4, %5 px at %6")
                                                            .arg(kindFit).arg(userDate).arg(before).arg(width - 1).arg(name).arg(width)));
                    before = name;
                }
            }
    }
};

PF_TEST_MAIN_CORE(TestPanelRules)
#include "tst_panelrules.moc"
