#include "pftest.h"

#include "base/notificationcenter.h"
#include "panels/filessource.h"
#include "panels/hdelegate.h"
#include "panels/panelmodel.h"

#include <QElapsedTimer>
#include <QMimeData>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

using namespace pf;

namespace {

QDateTime day(int n)
{
    return QDateTime(QDate(2020, 1, 1).addDays(n), QTime(12, 0), Qt::UTC);
}

FSItemPtr makeRow(const QString &name, bool folder, quint64 size, const QDateTime &date, const QString &kind)
{
    auto r = std::make_shared<FSItem>();
    RowRecord &rec = r->dictionary();
    rec.setFsPath(QStringLiteral("/base/") + name);
    rec.setName(name);
    rec.setDisplayName(name);
    rec.setRealSize(size);
    if (date.isValid())
        rec.setDate(date);
    if (!kind.isNull())
        rec.setKind(kind);
    rec.setType(folder ? keys::TypeDirectory : keys::TypeRegular);
    return r;
}

// The rows in the order a list of mixed files and folders sorted by flag shows them.
std::vector<FSItemPtr> sortedRows(const std::vector<FSItemPtr> &rows, int flag)
{
    filesSource m;
    m.setSortingMode(2);
    for (const auto &r : rows)
        m.addFile(r);
    FSItem::sortWithFlag(flag, &m);
    m.compile(nullptr);
    return m.rec();
}

// The ".." row a list leads with.
FSItemPtr upRow()
{
    auto up = std::make_shared<FSUpItem>();
    up->dictionary().setDisplayName(keys::LevelUpName);
    up->dictionary().setFsPath(QStringLiteral("/"));
    return up;
}

// Folders alpha (day 4) and Beta (day 0); files A.txt (10 bytes, day 1, no
// kind), b.txt (10, day 2, "Text"), c.jpg (5, day 3, "Image"), plus "..".
void fill(filesSource &m)
{
    m.addLine(upRow());
    m.addFolder(makeRow("alpha", true, 0, day(4), "Folder"));
    m.addFolder(makeRow("Beta", true, 0, day(0), "Folder"));
    m.addFile(makeRow("c.jpg", false, 5, day(3), "Image"));
    m.addFile(makeRow("b.txt", false, 10, day(2), "Text"));
    m.addFile(makeRow("A.txt", false, 10, day(1), QString()));
}

QStringList shown(const filesSource &m)
{
    QStringList out;
    for (const FSItemPtr &r : m.rec())
        out << r->displayName();
    return out;
}

constexpr int kBigRows = 200000;
constexpr int kFirstRows = 32768;

// A listing of kBigRows files, its first kFirstRows already in the model.
struct BigListing {
    filesSource listing;
    filesSource shownList;
    PanelModel model;
    BigListing()
    {
        listing.setSortingMode(2);
        for (int i = 0; i < kBigRows; ++i)
            listing.addFile(
                makeRow(QStringLiteral("f%1").arg(i, 6, 10, QLatin1Char('0')), false, 1, day(0), QString()));
        FSItem::sortWithFlag(1, &listing);
        listing.compile(nullptr);
        model.setSource(&shownList);
        model.takeRows(listing, kFirstRows);
    }
};

} // namespace

class TestListModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sortOrders_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QStringList>("order");
        using L = QStringList;
        QTest::newRow("folders first, name up") << 0 << 1 << L{"..", "alpha", "Beta", "A.txt", "b.txt", "c.jpg"};
        QTest::newRow("folders first, name down") << 0 << 2 << L{"..", "alpha", "Beta", "c.jpg", "b.txt", "A.txt"};
        QTest::newRow("folders first, size down") << 0 << 4 << L{"..", "alpha", "Beta", "b.txt", "A.txt", "c.jpg"};
        QTest::newRow("folders first, kind up") << 0 << 7 << L{"..", "alpha", "Beta", "A.txt", "c.jpg", "b.txt"};
        QTest::newRow("folders first, kind down") << 0 << 8 << L{"..", "alpha", "Beta", "b.txt", "c.jpg", "A.txt"};
        QTest::newRow("folders by key, size down") << 1 << 4 << L{"..", "Beta", "alpha", "b.txt", "A.txt", "c.jpg"};
        QTest::newRow("folders by key, size up") << 1 << 3 << L{"..", "alpha", "Beta", "c.jpg", "A.txt", "b.txt"};
        QTest::newRow("folders by key, date down") << 1 << 6 << L{"..", "alpha", "Beta", "c.jpg", "b.txt", "A.txt"};
        QTest::newRow("mixed, date up") << 2 << 5 << L{"..", "Beta", "A.txt", "b.txt", "c.jpg", "alpha"};
        QTest::newRow("mixed, date down") << 2 << 6 << L{"..", "alpha", "c.jpg", "b.txt", "A.txt", "Beta"};
        QTest::newRow("mixed, kind up") << 2 << 7 << L{"..", "A.txt", "alpha", "Beta", "c.jpg", "b.txt"};
        QTest::newRow("mixed, name down") << 2 << 2 << L{"..", "c.jpg", "Beta", "b.txt", "alpha", "A.txt"};
    }
    void sortOrders()
    {
        QFETCH(int, mode);
        QFETCH(int, flag);
        QFETCH(QStringList, order);
        filesSource m;
        m.start();
        m.setSortingMode(mode);
        fill(m);
        FSItem::sortWithFlag(flag, &m);
        m.compile(nullptr);
        QCOMPARE(shown(m), order);
        for (int i = 0; i < m.count(); ++i) {
            QCOMPARE(m.recordAtIndex(i)->row(), i);
            QCOMPARE(m.recordAtIndex(i)->parent(), nullptr);
        }
    }

    // Rows added to a sorted list in one batch (a refresh) land where a
    // whole sort of every row puts them, in every mode and key; rows that
    // look alike keep one order, and the list is never sorted again.
    void batchInsertMatchesWholeSort_data() { sortOrders_data(); }
    void batchInsertMatchesWholeSort()
    {
        QFETCH(int, mode);
        QFETCH(int, flag);
        // New rows among and around the old ones: case twins, a missing
        // date and kind, equal sizes, and two folders.
        const auto extra = [] {
            std::vector<FSItemPtr> rows;
            const QStringList names{"a.txt", "a.TXT", "zeta", "0first", "b.txt2", "c.jpg", "Äpfel", "alpha2"};
            for (int i = 0; i < names.size(); ++i)
                rows.push_back(makeRow(names[i], i % 3 == 2, quint64(i % 4) * 5, i % 5 ? day(i % 4) : QDateTime(),
                                       i % 2 ? QStringLiteral("Text") : QString()));
            return rows;
        };
        filesSource batch, whole;
        for (filesSource *m : {&batch, &whole}) {
            m->start();
            m->setSortingMode(mode);
            fill(*m);
        }
        FSItem::sortWithFlag(flag, &batch);
        batch.insertSortedRows(extra());
        batch.compile(nullptr);
        for (FSItemPtr &r : extra()) {
            if (r->isFolderType())
                whole.addFolder(r);
            else
                whole.addFile(r);
        }
        FSItem::sortWithFlag(flag, &whole);
        whole.compile(nullptr);
        QCOMPARE(shown(batch), shown(whole));
    }

    // A list long enough to be sorted in parts side by side and merged
    // comes out whole and in order, by name and by size, both ways.
    void longListSortedInParts()
    {
        const int n = 40000;
        std::vector<FSItemPtr> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back(makeRow(QStringLiteral("n%1").arg(i, 6, 10, QLatin1Char('0')), false, quint64(i), QDateTime(),
                                   QString()));
        std::shuffle(rows.begin(), rows.end(), std::mt19937(11));
        for (int flag : {1, 2, 3, 4}) {
            const std::vector<FSItemPtr> sorted = sortedRows(rows, flag);
            QCOMPARE(sorted.size(), size_t(n));
            const bool ascending = flag % 2 == 1;
            for (int i = 0; i < n; ++i) {
                const quint64 expected = quint64(ascending ? i : n - 1 - i);
                const quint64 size = sorted[size_t(i)]->dictionary().realSize;
                if (size != expected)
                    QFAIL(qPrintable(QStringLiteral("flag %1: row %2 is %3").arg(flag).arg(i).arg(size)));
            }
        }
    }

    // Missing values, equal keys and names that differ only in case: every
    // starting order gives the same result (a strict weak ordering with a
    // complete tie-break).
    void sortIsAStrictOrder()
    {
        std::mt19937 rng(7);
        std::vector<FSItemPtr> rows;
        const QStringList names{"a", "A", "b", "B", "a", "é", "E", "e", ""};
        for (int i = 0; i < 200; ++i) {
            const QString name = names[i % names.size()] + QString::number(i % 3);
            const bool hasSize = i % 4 != 0;
            auto r = makeRow(name, false, quint64(i % 5), i % 3 ? day(i % 6) : QDateTime(), i % 5 ? QStringLiteral("k%1").arg(i % 2) : QString());
            r->dictionary().setFsPath(QStringLiteral("/p/%1").arg(i));
            if (!hasSize)
                r->dictionary().clear(RowRecord::HasRealSize);
            rows.push_back(r);
        }
        for (int flag = 1; flag <= 8; ++flag) {
            QStringList first;
            for (int round = 0; round < 4; ++round) {
                std::shuffle(rows.begin(), rows.end(), rng);
                QStringList paths;
                for (const auto &r : sortedRows(rows, flag))
                    paths << r->pathText();
                if (round == 0)
                    first = paths;
                else
                    QCOMPARE(paths, first);
            }
        }
    }

    void sortingModeNotification()
    {
        filesSource m;
        m.start();
        NotificationCenter::defaultCenter().post(keys::PanefluxSortingModeChanged, 2);
        QCOMPARE(m.sortingMode(), 2);
        NotificationCenter::defaultCenter().post(keys::PanefluxSortingModeChanged, 7); // not a mode
        QCOMPARE(m.sortingMode(), 2);
        NotificationCenter::defaultCenter().post(keys::PanefluxVisualisationChanged, true);
        QVERIFY(m.showsHidden());
        auto copy = m.copy();
        QCOMPARE(copy->sortingMode(), 0);
        NotificationCenter::defaultCenter().post(keys::PanefluxVisualisationChanged, false);
        QVERIFY(copy->showsHidden()); // a copy observes nothing
        QVERIFY(!m.showsHidden());
    }

    void hiddenRules_data()
    {
        QTest::addColumn<QString>("path"); // "@" stands for the test folder
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("showHidden");
        QTest::addColumn<int>("answer");
        QTest::newRow("dot name") << "@/.cache" << "@" << false << 0;
        QTest::newRow("dot name shown") << "@/.cache" << "@" << true << 1;
        QTest::newRow("plain name") << "@/tmp" << "@" << false << 1;
        QTest::newRow("listed in /.hidden, at the root") << "/tmp" << "/" << false << 0;
        QTest::newRow("listed in /.hidden, shown") << "/tmp" << "/" << true << 1;
        QTest::newRow("same name below the root") << "@/tmp" << "@" << false << 1;
        QTest::newRow("no built-in root list") << "/etc" << "/" << false << 1;
        QTest::newRow("network folder") << "/Network/x/y" << "/Network/x" << false << 1;
        QTest::newRow("missing item") << "@/gone" << "@" << false << -ENOENT;
        QTest::newRow("missing item, shown") << "@/gone" << "@" << true << 1;
    }
    void hiddenRules()
    {
        QFETCH(QString, path);
        QFETCH(QString, root);
        QFETCH(bool, showHidden);
        QFETCH(int, answer);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(".cache");
        QDir(dir.path()).mkdir("tmp");
        QFile hidden(dir.filePath("root.hidden"));
        QVERIFY(hidden.open(QIODevice::WriteOnly));
        hidden.write("tmp\nproc\n");
        hidden.close();
        filesSource::setRootHiddenFileForTesting(hidden.fileName());
        filesSource m;
        m.setVisu(showHidden);
        m.start();
        filesSource::setRootHiddenFileForTesting(QStringLiteral("/.hidden"));
        QVERIFY(m.hiddenList().contains("/tmp"));
        path.replace('@', dir.path());
        root.replace('@', dir.path());
        QCOMPARE(m.isVisible(QFile::encodeName(path), QFile::encodeName(root)), answer);
    }

    void removeItemComparesExactly()
    {
        filesSource m;
        m.start();
        m.addFile(makeRow("a", false, 1, day(1), "k"));
        m.addFile(makeRow("A", false, 1, day(1), "k"));
        m.compile(nullptr);
        QVERIFY(!m.removeItem(QFile::encodeName(QStringLiteral("/base/B"))));
        QVERIFY(m.removeItem(QFile::encodeName(QStringLiteral("/base/A"))));
        QCOMPARE(shown(m), QStringList{"a"});
        QCOMPARE(m.files().size(), size_t(1));
        QCOMPARE(m.indexOfPath("/base/a"), 0);
        QCOMPARE(m.indexOfPath("/base/A"), -1);
        QCOMPARE(m.indexOfPath(QByteArray()), -1);
        QCOMPARE(m.removeItems({"/base/a", "/base/zzz"}), 1);
        QCOMPARE(m.count(), 0);
    }

    // Removing many rows of a long list, the ".." row not asked for
    // among them, leaves the others in their order in every list.
    void removeItemsKeepsTheOrder()
    {
        filesSource m;
        m.start();
        m.addLine(upRow());
        QSet<QByteArray> gone;
        QStringList kept;
        for (int i = 0; i < 300; ++i) {
            const QString name = QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
            if (i % 10 == 0)
                m.addFolder(makeRow(name, true, 0, day(1), "Folder"));
            else
                m.addFile(makeRow(name, false, 1, day(1), "k"));
            if (i % 7 == 3 || i == 299)
                gone.insert("/base/" + name.toUtf8());
        }
        m.compile(nullptr);
        for (const QString &name : shown(m))
            if (!gone.contains("/base/" + name.toUtf8()))
                kept << name;
        gone.insert("/base/missing");
        QCOMPARE(m.removeItems(gone), int(gone.size()) - 1);
        QCOMPARE(shown(m), kept);
        QCOMPARE(m.folders().size() + m.files().size(), size_t(kept.size() - 1));
        for (const auto *list : {&m.folders(), &m.files()})
            for (size_t i = 1; i < list->size(); ++i)
                QVERIFY((*list)[i - 1]->displayName() < (*list)[i]->displayName());
    }

    void dragData()
    {
        filesSource m;
        fill(m);
        m.compile(nullptr);
        FSItem *up = m.recordAtIndex(0);
        QVERIFY(!m.writeItems({up}, 0, true));
        std::unique_ptr<QMimeData> two(m.writeItems({m.recordAtIndex(1), m.recordAtIndex(3)}, 0, false));
        QVERIFY(two);
        QCOMPARE(two->urls().size(), 2);
        QCOMPARE(two->urls().first().toLocalFile(), QStringLiteral("/base/alpha"));
        QVERIFY(two->hasFormat(keys::NSToolbarIndividualItemDragType));
        std::unique_ptr<QMimeData> promised(m.writeItems({m.recordAtIndex(3)}, 4, false));
        QVERIFY(promised->urls().isEmpty());
        QCOMPARE(promised->data(keys::PromisedFilesType), QByteArray("txt"));
        // ".." dragged with one other row answers nothing.
        QVERIFY(!m.writeItems({up, m.recordAtIndex(3)}, 0, false));
    }

    void itemModelShowsRows()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("sub/deeper");
        QFile f(dir.filePath("file.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
        f.close();
        filesSource m;
        m.start();
        QVERIFY(hDelegate::sharedInstance().collectItemsForPath(QFile::encodeName(dir.path()), m));
        FSItem::sortWithFlag(1, &m);
        m.compile(nullptr);
        PanelModel model;
        model.setSource(&m);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 4);
        const QModelIndex sub = model.index(0, 0);
        QCOMPARE(sub.data().toString(), QStringLiteral("sub"));
        QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("3"));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QVERIFY(model.hasChildren(sub));
        QVERIFY(model.canFetchMore(sub));
        QCOMPARE(model.rowCount(sub), 0);
        model.fetchMore(sub);
        QCOMPARE(model.rowCount(sub), 1);
        const QModelIndex deeper = model.index(0, 0, sub);
        QCOMPARE(deeper.data().toString(), QStringLiteral("deeper"));
        QCOMPARE(model.parent(deeper), sub);
        QCOMPARE(PanelModel::itemOf(deeper)->parent(), PanelModel::itemOf(sub));
        QVERIFY(!model.parent(sub).isValid());
        QCOMPARE(model.indexOf(PanelModel::itemOf(deeper)), deeper);
    }

    // A big listing reaches the view in slices; the view lays out every row
    // it holds at each one, so what all the slices cost together must stay
    // within a small multiple of one layout of the whole list, however long
    // each layout takes.
    void bigListingSlicesLayOutEachRowAFewTimes()
    {
        BigListing big;
        PanelModel &model = big.model;
        QCOMPARE(model.rowCount(), kFirstRows);
        // Each slice "laid out" as a view does: at a cost per row shown.
        qint64 laidOut = 0;
        int slices = 0;
        bool finished = false;
        model.showRowsInSlices(30, [&] {
            ++slices;
            const int rows = model.rowCount();
            laidOut += rows;
            QElapsedTimer t;
            t.start();
            while (t.nsecsElapsed() < qint64(rows) * 300) {
            }
        }, [&] { finished = true; });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        QCOMPARE(model.rowCount(), kBigRows);
        QVERIFY2(laidOut <= 3 * qint64(kBigRows), qPrintable(QStringLiteral("%1 rows laid out in %2 slices")
                                                                .arg(laidOut).arg(slices)));
    }

    // A view puts the records of rows new to it in memory it never touched,
    // a page fault per few dozen rows, each far dearer than laying a row
    // out: slices that take fresh memory grow by what their time allows
    // (here well under half the rows shown, where they used to double), so
    // the last slices of a huge folder do not hold the window up for most
    // of the faults at once.
    void slicesTakingFreshMemoryStaySmall()
    {
        BigListing big;
        PanelModel &model = big.model;
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<std::pair<int, int>> slices; // rows shown before, rows added
        int before = model.rowCount();
        bool finished = false;
        model.showRowsInSlices(30, [&] {
            const int rows = model.rowCount();
            const int added = rows - before;
            // 40 bytes of fresh memory for each new row, and 2 µs per new row.
            const size_t bytes = size_t(added) * 40;
            void *fresh = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            QVERIFY(fresh != MAP_FAILED);
            ::madvise(fresh, bytes, MADV_NOHUGEPAGE);
            for (size_t at = 0; at < bytes; at += size_t(page))
                static_cast<volatile char *>(fresh)[at] = 1;
            ::munmap(fresh, bytes);
            QElapsedTimer t;
            t.start();
            while (t.nsecsElapsed() < qint64(added) * 2000) {
            }
            slices.push_back({before, added});
            before = rows;
        }, [&] { finished = true; });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        QCOMPARE(model.rowCount(), kBigRows);
        QVERIFY(slices.size() > 2);
        for (size_t i = 1; i < slices.size(); ++i)
            QVERIFY2(slices[i].second <= slices[i].first / 2,
                     qPrintable(QStringLiteral("slice %1 added %2 rows to %3").arg(i).arg(slices[i].second)
                                    .arg(slices[i].first)));
    }
};

PF_TEST_MAIN_CORE(TestListModel)
#include "tst_listmodel.moc"
