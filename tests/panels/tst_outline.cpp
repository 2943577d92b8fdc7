// The file panel's outline (list mode 2): folder rows expand in place, the
// children are watched and refreshed, and row numbers count visible rows.
#include "pftest.h"
#include "listed.h"
#include "sanitizers.h"

#include "base/notificationcenter.h"
#include "panels/filemimedata.h"
#include "panels/keys.h"
#include "panels/panelmodel.h"
#include "panels/updatetracker.h"
#include "panels/ui/mytableview.h"
#include "panels/ui/paneldragdrop.h"

using namespace pf;
using pftest::shown;

namespace {

// Creates missing parent folders as well, which is how init() gets w and w/dir. A failing QVERIFY
// returns from this helper only, and the calling test runs on.
void writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Goes by visible row number, so the children of an expanded folder appear between their folder
// and the row after it.
QStringList names(const MyTableView &p)
{
    QStringList out;
    for (int i = 0; i < p.rowCount(); ++i)
        out << p.itemAtRow(i)->displayName();
    return out;
}

} // namespace

// Each test gets a new panel on a freshly written tree, while the tracker and its target are
// shared by the whole run. Collapsed, the rows are ".." 0, dir 1, b.txt 2. With dir expanded they
// are ".." 0, dir 1, sub 2, a.txt 3, c.txt 4, b.txt 5, and the row numbers in the tests rest on
// this.
class TestOutline : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString W; // w/: dir/ (c.txt, a.txt, sub/), b.txt
    QString D; // w/dir
    std::unique_ptr<MyTableView> m_panel;
    QObject m_trackerContext;

    void expandDir()
    {
        const int row = m_panel->indexOfPath(D);
        // Row 0 is "..", so a found folder has to lie below it; a negative answer fails here too.
        QVERIFY(row > 0);
        m_panel->setRowExpanded(row, true);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // What the main window does with the watcher's reports.
        UpdateTracker::sharedInstance().setDelays(50, 200);
        // The tracker reports a changed folder only to this callback, and the notification carries
        // it on to whoever observes it. The context object is a member, so it lives through all
        // the tests.
        UpdateTracker::sharedInstance().setTarget(&m_trackerContext, [](const QByteArray &folder) {
            NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, folder);
        });
    }
    void init()
    {
        W = m_dir.filePath(QStringLiteral("w"));
        D = W + QStringLiteral("/dir");
        // Clears what the test before left behind, such as b2.txt, which would shift the expected
        // rows.
        QDir(W).removeRecursively();
        writeFile(D + QStringLiteral("/c.txt"));
        writeFile(D + QStringLiteral("/a.txt"));
        QDir().mkpath(D + QStringLiteral("/sub"));
        writeFile(W + QStringLiteral("/b.txt"));
        m_panel = std::make_unique<MyTableView>();
        m_panel->resize(600, 400);
        m_panel->show();
        QVERIFY(shown(*m_panel, W));
        m_panel->setListMode(2);
    }
    // Runs before the next init(), so no panel is still showing the tree when it is deleted.
    void cleanup() { m_panel.reset(); }

    void expandListsChildrenSortedUnderTheRow()
    {
        QVERIFY(m_panel->rootIsDecorated());
        expandDir();
        // c.txt was written first, yet a.txt comes ahead of it: children are sorted by name, with
        // the folder sub before the files.
        QCOMPARE(names(*m_panel), (QStringList{"..", "dir", "sub", "a.txt", "c.txt", "b.txt"}));
        QVERIFY(m_panel->itemAtRow(1)->isExpanded());
        QVERIFY(UpdateTracker::sharedInstance().isWatched(D));
        // Row numbers and indexes agree, child rows included.
        for (int i = 0; i < m_panel->rowCount(); ++i)
            QCOMPARE(m_panel->rowOfIndex(m_panel->indexAtRow(i)), i);
        // Row 3 is a.txt, whose parent index has to be the dir row rather than the invisible root.
        QCOMPARE(PanelModel::itemOf(m_panel->indexAtRow(3).parent())->pathText(), D);
        QCOMPARE(m_panel->indexOfPath(D + QStringLiteral("/c.txt")), 4);
        // The panel's sort order reaches the children.
        m_panel->sortWithFlag(2);
        // Flag 2 sorts names downwards. It swaps the two files in dir, while folders stay ahead of
        // files on both levels.
        QCOMPARE(names(*m_panel), (QStringList{"..", "dir", "sub", "c.txt", "a.txt", "b.txt"}));
        QVERIFY(m_panel->isExpanded(m_panel->indexAtRow(1))); // kept across the re-sort
    }

    void keysAndCollapse()
    {
        m_panel->selectPath(D);
        QTest::keyClick(m_panel.get(), Qt::Key_Right);
        // The three top-level rows plus the three children of dir.
        QCOMPARE(m_panel->rowCount(), 6);
        QVERIFY(UpdateTracker::sharedInstance().isWatched(D));
        QTest::keyClick(m_panel.get(), Qt::Key_Left);
        QCOMPARE(names(*m_panel), (QStringList{"..", "dir", "b.txt"}));
        QVERIFY(!m_panel->itemAtRow(1)->isExpanded());
        QVERIFY(!UpdateTracker::sharedInstance().isWatched(D));
        // A file row does not expand.
        m_panel->setRowExpanded(2, true);
        // Row 2 is b.txt once dir is closed again.
        QCOMPARE(m_panel->rowCount(), 3);
    }

    void createdFileAppearsAndSelectionStays()
    {
        expandDir();
        const QString c = D + QStringLiteral("/c.txt");
        m_panel->selectPath(c);
        QCOMPARE(m_panel->getSelectedDisplayPaths(), QStringList{c});
        writeFile(D + QStringLiteral("/b2.txt"));
        // Nothing here asks the panel to refresh. The new file has to arrive through the watch on
        // dir, hence the wait with a time limit.
        QTRY_COMPARE_WITH_TIMEOUT(names(*m_panel),
                                  (QStringList{"..", "dir", "sub", "a.txt", "b2.txt", "c.txt", "b.txt"}), 5000);
        QVERIFY(m_panel->isExpanded(m_panel->indexAtRow(1)));
        QCOMPARE(m_panel->getSelectedDisplayPaths(), QStringList{c});
        // b2.txt takes row 4 and pushes c.txt to row 5, so the selection has to follow the path,
        // not the row number. Removing a.txt afterwards moves the row again.
        QCOMPARE(m_panel->selectedRow(), 5);
        // Removed the same way.
        QFile::remove(D + QStringLiteral("/a.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(names(*m_panel), (QStringList{"..", "dir", "sub", "b2.txt", "c.txt", "b.txt"}), 5000);
        QCOMPARE(m_panel->getSelectedDisplayPaths(), QStringList{c});
    }

    void selectionCountsVisibleRows()
    {
        expandDir();
        const QString a = D + QStringLiteral("/a.txt");
        m_panel->selectRow(3, false);
        // The second argument true adds this row to the selection without filling the gap: c.txt
        // on row 4 stays unselected.
        m_panel->selectRow(5, true);
        QCOMPARE(m_panel->getSelectedDisplayPaths(), (QStringList{a, W + QStringLiteral("/b.txt")}));
        QVERIFY(m_panel->isSelectedRow(3));
        QVERIFY(!m_panel->isSelectedRow(4));
        // The marked selection marks the row under the cursor, not the
        // top-level row with the same number.
        m_panel->setNativeSelection(false);
        // Only the rows 0 to 2 exist at the top level, so the number 3 finds a.txt only if child
        // rows are counted.
        m_panel->selectRow(3, false);
        m_panel->select_Row(3);
        QCOMPARE(m_panel->getSelectedDisplayPaths(), QStringList{a});
        QCOMPARE(m_panel->amountOfSelectedRows(), 1);
    }

    void dropOntoAChildFileGoesIntoItsFolder()
    {
        expandDir();
        PanelDragDrop::attach(m_panel.get());
        QTemporaryDir other;
        const QString f = other.filePath(QStringLiteral("x.txt"));
        writeFile(f);
        std::unique_ptr<QMimeData> data(FileMimeData::forPaths({f}, false));
        PanelDragDrop::DragInfo d{data.get(), nullptr,
                                  m_panel->visualRect(m_panel->indexAtRow(m_panel->indexOfPath(D + "/c.txt"))).center()};
        PanelDragDrop *dd = PanelDragDrop::of(m_panel.get());
        dd->dragEnter(d);
        dd->dragMove(d);
        // The pointer is over c.txt, so the target is the folder holding it, not the panel's own
        // folder W, and the row marked for the drop is dir, row 1.
        QCOMPARE(dd->dragPath(), D);
        QVERIFY(dd->isDropRow(m_panel->indexAtRow(1)));
        dd->dragLeave();
    }

    // A drag resting on a folder row opens it in place; a file row opens
    // nothing.
    void restingDragSpringsTheFolderOpen()
    {
        PanelDragDrop::attach(m_panel.get());
        QTemporaryDir other;
        const QString f = other.filePath(QStringLiteral("x.txt"));
        writeFile(f);
        std::unique_ptr<QMimeData> data(FileMimeData::forPaths({f}, false));
        PanelDragDrop *dd = PanelDragDrop::of(m_panel.get());
        const QPoint onFile = m_panel->visualRect(m_panel->indexAtRow(m_panel->indexOfPath(W + "/b.txt"))).center();
        const QPoint onDir = m_panel->visualRect(m_panel->indexAtRow(m_panel->indexOfPath(D))).center();
        PanelDragDrop::DragInfo d{data.get(), nullptr, onFile};
        dd->dragEnter(d);
        dd->dragMove(d);
        // Waits well past the spring delay, so that the unchanged count of 3 rows shows that no
        // folder opened.
        QTest::qWait(PanelDragDrop::kSpringDelayMs + 300);
        QCOMPARE(m_panel->rowCount(), 3);
        // Resting on the folder opens it.
        d.pos = onDir;
        dd->dragMove(d);
        // A single move is enough: the drag then rests while the event loop runs, and the limit
        // allows for the spring delay plus three seconds.
        QTRY_COMPARE_WITH_TIMEOUT(names(*m_panel), (QStringList{"..", "dir", "sub", "a.txt", "c.txt", "b.txt"}),
                                  PanelDragDrop::kSpringDelayMs + 3000);
        dd->dragLeave();
    }

    void otherModesHaveNoOutline()
    {
        expandDir();
        // The first pass leaves mode 2 with dir open, so the switch itself has to close it and
        // drop its watch. The second pass starts from a flat list.
        for (int mode : {0, 1}) {
            m_panel->setListMode(mode);
            QVERIFY(!m_panel->rootIsDecorated());
            QVERIFY(!m_panel->itemsExpandable());
            QCOMPARE(names(*m_panel), (QStringList{"..", "dir", "b.txt"}));
            QVERIFY(!UpdateTracker::sharedInstance().isWatched(D));
            m_panel->setRowExpanded(1, true);
            QCOMPARE(m_panel->rowCount(), 3);
            // Right and Left keep their list meaning: last and first row.
            m_panel->selectRow(1, false);
            // Starting from the middle row, Right has to reach row 2 and Left row 0, so neither
            // result can come from a key that did nothing.
            QTest::keyClick(m_panel.get(), Qt::Key_Right);
            QCOMPARE(m_panel->selectedRow(), 2);
            QTest::keyClick(m_panel.get(), Qt::Key_Left);
            QCOMPARE(m_panel->selectedRow(), 0);
        }
    }

    void leavingTheFolderDropsTheWatch()
    {
        expandDir();
        QVERIFY(UpdateTracker::sharedInstance().isWatched(D));
        // Lists the parent of w, where dir has no row, without collapsing dir first; the change of
        // folder alone has to end the watch.
        QVERIFY(shown(*m_panel, m_dir.path()));
        QVERIFY(!UpdateTracker::sharedInstance().isWatched(D));
    }
};

PF_TEST_MAIN_WIDGETS(TestOutline)
#include "tst_outline.moc"
