// Panel commands without widgets: free names and creating new items under
// them (also while another process takes names), compare directories, and
// the server toolbar item's identifier.
#include "pftest.h"

#include "panels/panelcommands.h"

#include <thread>

using namespace pf;

class PanelCommandsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString make(const QString &rel, bool folder)
    {
        const QString p = m_dir.path() + QLatin1Char('/') + rel;
        if (folder)
            QDir().mkpath(p);
        else {
            QFile f(p);
            f.open(QIODevice::WriteOnly);
        }
        return p;
    }

private Q_SLOTS:
    // A leading "@" in the existing column stands for a symbolic link, other entries for plain
    // files. In the row where a file takes a folder's name, the new folder must therefore step
    // aside for an entry of another kind.
    void freeNames_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty folder, file") << QStringList() << true << "Untitled file";
        QTest::newRow("empty folder, folder") << QStringList() << false << "Untitled Folder";
        QTest::newRow("two taken") << QStringList{"Untitled Folder", "Untitled Folder1"} << false << "Untitled Folder2";
        QTest::newRow("a gap is filled") << QStringList{"Untitled file", "Untitled file2"} << true << "Untitled file1";
        QTest::newRow("a file takes a folder's name") << QStringList{"Untitled Folder"} << false << "Untitled Folder1";
        QTest::newRow("a dangling link takes a name") << QStringList{"@Untitled file"} << true << "Untitled file1";
    }
    void freeNames()
    {
        QFETCH(QStringList, existing);
        QFETCH(bool, isFile);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString &e : existing) {
            // The link's target does not exist. A check that follows links would call this name
            // free, although the directory entry is there.
            if (e.startsWith(QLatin1Char('@')))
                QVERIFY(QFile::link(QStringLiteral("/nonexistent/target"), dir.path() + QLatin1Char('/') + e.mid(1)));
            else {
                QFile f(dir.path() + QLatin1Char('/') + e);
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        const QByteArray folder = QFile::encodeName(dir.path()), want = folder + '/' + expected.toUtf8();
        // The name is only looked up here. Had this call made the item, createNewItem below would
        // move on to the next number and miss the expected path.
        QCOMPARE(PanelCommands::findSuitableName(folder, isFile), want);
        const Result<QByteArray> made = PanelCommands::createNewItem(folder, isFile);
        QVERIFY(made.ok());
        QCOMPARE(*made, want);
        QFileInfo fi(QFile::decodeName(*made));
        QVERIFY(fi.exists());
        QCOMPARE(fi.isDir(), !isFile);
        if (isFile)
            QCOMPARE(fi.size(), 0);
        // Nothing that was there was touched.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), existing.size() + 1);
    }

    void rootFolderName()
    {
        // The root already ends in a slash, so no second one may come before the name. Number 0
        // adds no digit, while the 3 in the next check is appended.
        QCOMPARE(PanelCommands::newItemName("/", true, 0), QByteArray("/Untitled file"));
        QCOMPARE(PanelCommands::newItemName("/a", false, 3), QByteArray("/a/Untitled Folder3"));
    }

    // Many creators at once: every one gets its own item, none is shared.
    void creationIsAtomic()
    {
        QTemporaryDir dir;
        constexpr int kThreads = 8, kEach = 25;
        // One list per thread, sized before the threads start, so each thread appends to its own
        // list without a lock and the vector never reallocates under them.
        std::vector<QList<QByteArray>> made(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    // Even threads make files and odd ones folders, 100 of each. A failure is not
                    // checked on the worker thread; it leaves that thread's list shorter than 25,
                    // which the size check after the join reports.
                    Result<QByteArray> r = PanelCommands::createNewItem(QFile::encodeName(dir.path()), t % 2 == 0);
                    if (r.ok())
                        made[size_t(t)] << *r;
                }
            });
        // All threads are joined before the first QCOMPARE, because a failing one returns from the
        // function, and destroying a thread that is still joinable ends the program.
        for (auto &th : threads)
            th.join();
        QSet<QByteArray> all;
        for (const QList<QByteArray> &l : made) {
            QCOMPARE(l.size(), kEach);
            for (const QByteArray &p : l)
                all.insert(p);
        }
        // The set drops equal paths, so 8 * 25 = 200 entries mean that no two calls returned the
        // same path.
        QCOMPARE(all.size(), kThreads * kEach);
    }

    void creationFails()
    {
        const Result<QByteArray> r = PanelCommands::createNewItem(QFile::encodeName(m_dir.path()) + "/missing/folder", true);
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, ENOENT);
    }

    void bucket()
    {
        // h = h*31 + signed byte, modulo 29989.
        QCOMPARE(CompareDirsHash::bucketOf(QStringLiteral("a")), 97u);
        QCOMPARE(CompareDirsHash::bucketOf(QStringLiteral("ab")), (97u * 31 + 98) % 29989);
        // Bytes from 0x80 up count negative: "é" is C3 A9.
        const quint32 h = quint32(-61) * 31u + quint32(-87);
        // -61 * 31 - 87 is -1978, which wraps to 4294965318 as an unsigned 32-bit value and lands
        // in bucket 716. Unsigned bytes would give 6214 instead.
        QCOMPARE(CompareDirsHash::bucketOf(QStringLiteral("é")), h % 29989);
    }

    void compare()
    {
        const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        const QDateTime t2 = t1.addSecs(60);
        // Rows are view rows: b's list has an expanded folder whose children
        // sit between its entries, so its rows are not 0..n-1.
        const QList<CompareEntry> a{
            {std::nullopt, std::nullopt, 0, 0},    // ".."
            {QStringLiteral("same"), t1, 10, 1},
            {QStringLiteral("newer"), t2, 10, 2},
            {QStringLiteral("Case"), t1, 5, 3},
            {QStringLiteral("onlyA"), t1, 1, 4},
        };
        const QList<CompareEntry> b{
            {std::nullopt, std::nullopt, 0, 0},
            {QStringLiteral("same"), t1, 10, 1},
            {QStringLiteral("newer"), t1, 10, 5},   // rows 2..4 are children of an expanded folder
            {QStringLiteral("case"), t1, 5, 6},     // differs only in letter case: not equal
            {QStringLiteral("onlyB"), t1, 1, 7},
            {QStringLiteral("same2"), t1, 11, 8},
        };
        const CompareResult r = compareDirectories(a, b);
        // "newer" differs in date, "Case" in letters, and "onlyA" has no partner. The results are
        // the row numbers stored in the entries, not list positions, and the nameless ".." entries
        // are not reported.
        QCOMPARE(r.unmatchedA, (QList<int>{2, 3, 4}));
        QCOMPARE(r.unmatchedB, (QList<int>{5, 6, 7, 8}));
        // The same folder on both sides leaves nothing.
        const CompareResult same = compareDirectories(a, a);
        QVERIFY(same.unmatchedA.isEmpty() && same.unmatchedB.isEmpty());
    }

    void sizeMatters()
    {
        CompareDirsHash h;
        const QDateTime t = QDateTime::fromSecsSinceEpoch(1);
        // Two entries with equal name, date and size but rows 7 and 9, so the returned row tells
        // which one was found; -1 stands for no match.
        h.add(QStringLiteral("x"), t, 1, 7);
        h.add(QStringLiteral("x"), t, 1, 9);
        QCOMPARE(h.containsName(QStringLiteral("x"), t, 1), 9); // the one added last
        QCOMPARE(h.containsName(QStringLiteral("x"), t, 2), -1);
        QCOMPARE(h.containsName(QStringLiteral("x"), std::nullopt, 1), 9); // a missing date matches any
    }

    void serverItems_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("folder"); // "-" when ignored
        // The split is at the double colon, so the single colon in "smb:" stays part of the share.
        // The rest, "/docs/a", is then appended to the mount folder.
        QTest::newRow("path") << "smb://srv/share::/docs/a" << "smb://srv/share" << "/mnt/share/docs/a";
        QTest::newRow("root") << "share::/" << "share" << "/mnt/share";
        // One colon is no separator, so parsing yields no value and the test returns before it
        // reads the share column.
        QTest::newRow("no separator") << "share:/x" << "" << "-";
    }
    void serverItems()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, folder);
        const auto item = PanelCommands::parseServerItem(identifier);
        QCOMPARE(item.has_value(), folder != QLatin1String("-"));
        if (!item)
            return;
        QTEST(item->share, "share");
        QCOMPARE(PanelCommands::serverItemFolder(QStringLiteral("/mnt/share"), item->rest), folder);
    }
};

PF_TEST_MAIN_CORE(PanelCommandsTest)
#include "tst_panelcommands.moc"
