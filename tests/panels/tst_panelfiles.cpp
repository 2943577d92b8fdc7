// Panel logic over real files: folder sizes, in-place rename, last-visited
// places.
#include "pftest.h"

#include "base/places.h"
#include "panels/foldersize.h"
#include "panels/inlinerename.h"
#include "panels/placelocator.h"
#include "base/notificationcenter.h"
#include "panels/keys.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {
// Creates the missing parent folders first, so a test can name a nested path such as
// tree/sub/deeper/c directly. A failed QVERIFY returns from this helper only: the test is marked
// failed, but its caller runs on.
void writeFile(const QString &path, int bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}
// A file that cannot be opened reads as the nine bytes "<missing>", so it differs from an empty
// file and from the lengths 3, 5 and 7 that the callers expect.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// QDir::System is needed to list links whose target is gone. QDir::Name sorts by letter case,
// capitals first, so expected lists put "A.txt" before "a.txt".
QStringList namesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
}
} // namespace

// The size and calculator tests share one tree, built once in initTestCase and only read
// afterwards. Tests that change files work in a temporary folder of their own or beside the tree,
// because anything added below m_tree would make m_treeSize and the item count wrong.
class TestPanelFiles : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_tree;     // a folder with files, a sub-folder and links
    quint64 m_treeSize = 0;
    QString m_big;      // a folder the tree links to (never counted)

private Q_SLOTS:
    // Runs once before the tests. The 100000-byte file lies outside the tree and is reachable only
    // through the two links, so a walk that followed either of them would overshoot the expected
    // total by far.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_tree = m_dir.filePath("tree");
        m_big = m_dir.filePath("big");
        writeFile(m_tree + "/a", 10);
        writeFile(m_tree + "/sub/b", 20);
        writeFile(m_tree + "/sub/deeper/c", 5);
        QDir().mkpath(m_tree + "/empty");
        writeFile(m_big + "/huge", 100000);
        const QByteArray toBig = QFile::encodeName(m_big);
        const QByteArray toHuge = QFile::encodeName(m_big + "/huge");
        QCOMPARE(::symlink(toBig.constData(), QFile::encodeName(m_tree + "/linkdir").constData()), 0);
        QCOMPARE(::symlink(toHuge.constData(), QFile::encodeName(m_tree + "/sub/linkfile").constData()), 0);
        // A link counts with its own size: the length of what it stores.
        m_treeSize = 10 + 20 + 5 + quint64(toBig.size()) + quint64(toHuge.size());
    }

    void folderSizeNeverFollowsLinks()
    {
        std::atomic<bool> cancel{false};
        FolderSizeTotal t = computeFolderSize(m_tree, cancel);
        QCOMPARE(t.bytes, m_treeSize);
        // Five items are the files a, b and c and the two links. The folders sub, deeper and empty
        // are walked but not counted.
        QCOMPARE(t.items, quint64(5));
        QVERIFY(!t.cancelled);
        // A link given as the item itself: its own size, not its target's.
        t = computeFolderSize(m_tree + "/linkdir", cancel);
        QCOMPARE(t.bytes, quint64(QFile::encodeName(m_big).size()));
        t = computeFolderSize(m_tree + "/a", cancel);
        QCOMPARE(t.bytes, quint64(10));
        t = computeFolderSize(m_dir.filePath("missing"), cancel);
        QCOMPARE(t.bytes, quint64(0));
    }

    // The walk reads the flag that its own progress callback sets, so the cancellation comes at a
    // fixed point, without a second thread or a timer. The total is then a partial sum and must
    // stay below the full size.
    void folderSizeCancelsWithinOneChild()
    {
        std::atomic<bool> cancel{false};
        int reports = 0;
        FolderSizeTotal t = computeFolderSize(m_tree, cancel, [&](const FolderSizeTotal &) {
            if (++reports == 2)
                cancel = true; // Esc while entering the first sub-folder
        });
        QVERIFY(t.cancelled);
        QVERIFY(t.bytes < m_treeSize);
    }

    void calculatorComputesEveryItem()
    {
        // A link first must not stop the folders after it.
        Calculator c;
        QMap<int, quint64> done;
        // Starts at -2 because the signal itself reports -1 for a run that was not cancelled, or
        // else the index of the item it stopped in. The wait below can therefore not pass before
        // finished has arrived.
        int cancelledAt = -2;
        connect(&c, &Calculator::itemFinished, [&](int i, quint64 bytes) { done[i] = bytes; });
        connect(&c, &Calculator::finished, [&](int at) { cancelledAt = at; });
        QVERIFY(c.startCalculationForPaths({m_tree + "/linkdir", m_tree + "/sub", m_tree + "/empty"}));
        QTRY_COMPARE(cancelledAt, -1);
        QCOMPARE(done.size(), 3);
        QCOMPARE(done[0], quint64(QFile::encodeName(m_big).size()));
        // For sub: 20 bytes of b, 5 of deeper/c, and the length of the path stored in linkfile.
        QCOMPARE(done[1], quint64(20 + 5 + QFile::encodeName(m_big + "/huge").size()));
        QCOMPARE(done[2], quint64(0));
        QVERIFY(!c.isRunning());
    }

    // An item cut short must not be announced as finished: the first progress report cancels,
    // finished then names item 0, and itemFinished is emitted neither for it nor for the item
    // after it.
    void calculatorCancel()
    {
        Calculator c;
        int cancelledAt = -2;
        QList<int> finishedItems;
        // Cancel from the walk itself, so the test does not race the walk.
        connect(&c, &Calculator::progress, &c, [&c](int, quint64) { c.cancel(); }, Qt::DirectConnection);
        connect(&c, &Calculator::itemFinished, [&](int i, quint64) { finishedItems << i; });
        connect(&c, &Calculator::finished, [&](int at) { cancelledAt = at; });
        QVERIFY(c.startCalculationForPaths({m_tree, m_tree + "/sub"}));
        QTRY_COMPARE(cancelledAt, 0);
        QVERIFY(finishedItems.isEmpty());
    }

    void renameInPlace_data()
    {
        // Files present before (name=content), the item renamed, the new name;
        // the outcome and the folder's names afterwards.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("after");
        using R = InlineRenameResult;
        QTest::newRow("plain") << QStringList{"a.txt"} << "a.txt" << "b.txt" << int(R::Renamed) << QStringList{"b.txt"};
        QTest::newRow("case only") << QStringList{"a.txt"} << "a.txt" << "A.txt" << int(R::Renamed) << QStringList{"A.txt"};
        // These two files can exist side by side only where the file system keeps letter case
        // apart, which this row and the next one rely on.
        QTest::newRow("case collision") << QStringList{"a.txt", "A.txt"} << "a.txt" << "A.txt" << int(R::ItemExists)
                                        << QStringList{"A.txt", "a.txt"};
        // "NAME@OTHER": NAME is another hard link of OTHER. In a folder that
        // keeps letter case, another link's spelling is a taken name.
        QTest::newRow("case only onto another link") << QStringList{"a.txt", "A.txt@a.txt"} << "a.txt" << "A.txt"
                                                     << int(R::ItemExists) << QStringList{"A.txt", "a.txt"};
        QTest::newRow("taken") << QStringList{"a.txt", "b.txt"} << "a.txt" << "b.txt" << int(R::ItemExists)
                               << QStringList{"a.txt", "b.txt"};
        // A name with a slash and ".." cannot be a name within the folder, so the edit stays open
        // and the disk is left alone. An empty name, further down, counts as no change instead.
        QTest::newRow("slash") << QStringList{"a.txt"} << "a.txt" << "x/y" << int(R::KeepEditing) << QStringList{"a.txt"};
        QTest::newRow("dot dot") << QStringList{"a.txt"} << "a.txt" << ".." << int(R::KeepEditing) << QStringList{"a.txt"};
        QTest::newRow("same name") << QStringList{"a.txt"} << "a.txt" << "a.txt" << int(R::Unchanged) << QStringList{"a.txt"};
        QTest::newRow("empty") << QStringList{"a.txt"} << "a.txt" << "" << int(R::Unchanged) << QStringList{"a.txt"};
        QTest::newRow("folder") << QStringList{"d/"} << "d" << "e" << int(R::Renamed) << QStringList{"e"};
        // Nothing is created beforehand, so the rename finds no item and reports failure.
        QTest::newRow("gone") << QStringList{} << "a.txt" << "b.txt" << int(R::Failed) << QStringList{};
    }
    void renameInPlace()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, item);
        QFETCH(QString, newName);
        QFETCH(int, outcome);
        QFETCH(QStringList, after);
        QTemporaryDir d;
        for (const QString &n : before) {
            if (n.endsWith('/'))
                QDir().mkpath(d.filePath(n));
            else if (n.contains('@'))
                QCOMPARE(::link(QFile::encodeName(d.filePath(n.section('@', 1))).constData(),
                                QFile::encodeName(d.filePath(n.section('@', 0, 0))).constData()),
                         0);
            else
                writeFile(d.filePath(n), n.size()); // content length tells the files apart
        }
        // The pf:: is required: inside the class, the plain name means this test slot and hides
        // the function under test.
        InlineRenameResult r = pf::renameInPlace(d.filePath(item), newName);
        QCOMPARE(int(r.outcome), outcome);
        QCOMPARE(namesIn(d.path()), after);
        if (r.outcome == InlineRenameResult::Renamed)
            QCOMPARE(r.newPath, d.filePath(newName));
        // Covers the rows that renamed nothing. Folder and "@" entries are skipped, since they do
        // not name a plain file written with a known length.
        for (const QString &n : before) // nothing was ever replaced
            if (!n.endsWith('/') && !n.contains('@') && after.contains(n) && outcome != InlineRenameResult::Renamed)
                QCOMPARE(readFile(d.filePath(n)).size(), n.size());
    }

    // The parent of "/a" already ends in a slash, so joining must not give "//b".
    void renamedPathAtRoot()
    {
        QCOMPARE(renamedPath("/a", "b"), QString("/b"));
        QCOMPARE(renamedPath("/x/a", "b"), QString("/x/b"));
    }

    // With true as the last argument a taken target answers 255, with false it answers -1; a
    // missing source answers -1 even with true. Neither refusal may touch the files: src has 3
    // bytes and dst 7, so a replaced dst would show up as 3.
    void renamePathAnswers()
    {
        QTemporaryDir d;
        writeFile(d.filePath("src"), 3);
        writeFile(d.filePath("dst"), 7);
        QCOMPARE(pf::renamePath(d.filePath("src"), d.filePath("dst"), true), 255);
        QCOMPARE(pf::renamePath(d.filePath("src"), d.filePath("dst"), false), -1);
        QCOMPARE(readFile(d.filePath("src")).size(), 3);
        QCOMPARE(readFile(d.filePath("dst")).size(), 7);
        QCOMPARE(pf::renamePath(d.filePath("src"), d.filePath("new"), true), 0);
        QCOMPARE(pf::renamePath(d.filePath("missing"), d.filePath("other"), true), -1);
    }

    void placesOnePerVolume()
    {
        // A second volume: /dev/shm, when it is a file system of its own.
        QTemporaryDir shm("/dev/shm/pftest-XXXXXX");
        // The test needs two volumes it can tell apart, and the temporary folder has to be on the
        // root volume because "/" is expected below as its mount point.
        if (!shm.isValid() || PlaceLocator::refForPath(QFile::encodeName(shm.path())) == PlaceLocator::refForPath(QFile::encodeName(m_dir.path()))
            || PlaceLocator::refForPath("/") != PlaceLocator::refForPath(QFile::encodeName(m_dir.path())))
            QSKIP("needs the temporary folder on / and /dev/shm on another file system");
        const QList<QByteArray> mounts{"/dev/shm"};
        // The override replaces the machine's real mounts, so the result does not depend on what
        // else is mounted. It lists only /dev/shm, yet "/" still gets an entry.
        Places::setMountListOverrideForTesting(&mounts);
        const QString docs = m_dir.filePath("docs");
        const QByteArray apps = QFile::encodeName(m_dir.filePath("apps"));
        const QByteArray shmA = QFile::encodeName(shm.filePath("a")), shmB = QFile::encodeName(shm.filePath("b"));
        for (const QString &p : {docs, QString::fromUtf8(apps), QString::fromUtf8(shmA), QString::fromUtf8(shmB)})
            QDir().mkpath(p);

        PlaceLocator menu;
        // The menu exists before docs is announced as the current location. docs and apps share a
        // volume, so after the later tryAdd only apps may be left for it.
        NotificationCenter::defaultCenter().post(keys::PanefluxChangesCurrentLocation, docs);
        menu.tryAdd(apps);
        QCOMPARE(menu.places(), QList<QByteArray>{apps});
        menu.tryAdd(shmA);
        // An empty path and a folder that does not exist are both ignored, and the places already
        // held stay as they are.
        menu.tryAdd("");
        menu.tryAdd(QFile::encodeName(m_dir.filePath("no-such-folder")));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(menu.places(), (QList<QByteArray>{apps, shmA}));

        QList<PlaceLocator::Entry> e = menu.update();
        QCOMPARE(e.size(), 2);
        QCOMPARE(e[0].path, apps);
        QCOMPARE(e[0].mountPoint, QByteArray("/"));
        QCOMPARE(e[1].path, shmA);
        QCOMPARE(e[1].mountPoint, QByteArray("/dev/shm"));

        // Unreadable places are dropped, neighbours included; the volume's
        // own mount point comes back.
        QVERIFY(QDir(QString::fromUtf8(apps)).removeRecursively());
        QVERIFY(QDir(QString::fromUtf8(shmA)).removeRecursively());
        // docs and the folder b on /dev/shm still exist, but they are not taken as substitutes:
        // both volumes keep their entry, now pointing at the mount point.
        e = menu.update();
        QVERIFY(menu.places().isEmpty());
        QCOMPARE(e[0].path, QByteArray("/"));
        QCOMPARE(e[1].path, QByteArray("/dev/shm"));
        // The override is static state that was given the address of a local list, so it has to be
        // cleared before that list goes out of scope.
        Places::setMountListOverrideForTesting(nullptr);
    }
};

PF_TEST_MAIN_CORE(TestPanelFiles)
#include "tst_panelfiles.moc"
