// The look-up field and the last-visited places menu (widgets).
#include "pftest.h"

#include "base/places.h"
#include "panels/panelpaging.h"
#include "panels/ui/filelookup.h"
#include "panels/ui/placelocatormenu.h"

using namespace pf;

class TestLookUpMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lookUpTakesBackWhatMatchesNothing_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("cursor"); // row given the cursor last, -1 none
        QTest::newRow("b then x") << "bx" << "b" << 1;
        QTest::newRow("nothing matches") << "x" << "" << -1;
        QTest::newRow("upper case") << "B" << "B" << 1;
        QTest::newRow("longer prefix") << "alz" << "al" << 0;
    }
    // The field is one shared instance that the data rows take in turn, so the Escape at the end
    // has to close it, or the next row would begin with a field already up.
    void lookUpTakesBackWhatMatchesNothing()
    {
        QFETCH(QString, keys);
        QFETCH(QString, field);
        QFETCH(int, cursor);
        const QStringList names{"alpha", "beta"};
        int moved = -1;
        QObject panel;
        FileLookUp *look = FileLookUp::sharedInstance();
        // Answers whether a name starts with the typed prefix, and notes its row. A refused prefix
        // leaves moved alone: with "alz", the prefixes "a" and "al" both give row 0, "alz" matches
        // nothing, and the field falls back to "al".
        look->setTarget(&panel, [&](const QString &prefix) {
            for (int i = 0; i < names.size(); ++i)
                if (names[i].startsWith(prefix, Qt::CaseInsensitive)) {
                    moved = i;
                    return true;
                }
            return false;
        });
        // The key press that opens the field carries the first letter as its text only, the key
        // code being 0. The remaining letters are typed into whichever widget then has the focus.
        QKeyEvent first(QEvent::KeyPress, 0, Qt::ShiftModifier, keys.left(1));
        look->popUpAtpoint(QPoint(10, 10), &first);
        QVERIFY(look->isUp());
        QTest::keyClicks(QApplication::focusWidget(), keys.mid(1));
        QCOMPARE(look->text(), field);
        QCOMPARE(moved, cursor);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!look->isUp());
        QCOMPARE(look->text(), QString()); // every pop-up starts empty
    }

    void paging_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        // A page of 10 rows.
        QTest::newRow("top") << 3 << 100 << 0 << 12;
        QTest::newRow("middle") << 50 << 100 << 40 << 59;
        QTest::newRow("last page") << 92 << 100 << 82 << 99;
        // 89 plus the page of 10 is already 99, the last row, so the cursor goes there. Further
        // up, a page down moves 9 rows, as from 50 to 59.
        QTest::newRow("exactly reaches last") << 89 << 100 << 79 << 99;
    }
    void paging()
    {
        QFETCH(int, cursor);
        QFETCH(int, rows);
        QFETCH(int, up);
        QFETCH(int, down);
        // The row height has to lose its fraction before the division: 220 / 20.7 leaves only 10
        // whole rows and would make a page of 9.
        const int page = paging::pageSize(220, 20.7, 0); // 220 / 20 = 11, minus 1
        QCOMPARE(page, 10);
        QCOMPARE(paging::pageUpRow(cursor, page), up);
        QCOMPARE(paging::pageDownRow(cursor, page, rows), down);
    }

    void placesMenuOffersEachVolume()
    {
        QTemporaryDir dir;
        const QList<QByteArray> none;
        // An empty mount list keeps the machine's own volumes out of the count of actions below.
        // The override points at a local, so it is set back to null before that list goes out of
        // scope.
        Places::setMountListOverrideForTesting(&none);
        PlaceLocatorMenu menu;
        QByteArray chosen;
        menu.setHost([&](const QByteArray &p) { chosen = p; });
        menu.locator().tryAdd(QFile::encodeName(dir.path()));
        menu.update();
        QCOMPARE(menu.actions().size(), 1);
        QCOMPARE(menu.actions().first()->data().toByteArray(), QFile::encodeName(dir.path()));
        QVERIFY(menu.actions().first()->text().endsWith(QFileInfo(dir.path()).fileName() + "/"));
        menu.actions().first()->trigger();
        QCOMPARE(chosen, QFile::encodeName(dir.path()));
        Places::setMountListOverrideForTesting(nullptr);
    }
};

PF_TEST_MAIN_WIDGETS(TestLookUpMenu)
#include "tst_lookupmenu.moc"
