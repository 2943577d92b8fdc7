// The listing pipeline as the panel uses it: the item model stays
// consistent through listing, refresh and outline expansion; a folder that
// cannot be listed says so; a slow file system lists while the window
// stays responsive.
#include "pftest.h"

#include "gapmeter.h"
#include "memoryfilesystem.h"
#include "base/notificationcenter.h"
#include "base/privatedir.h"
#include "panels/folderlister.h"
#include "panels/keys.h"
#include "panels/panelmodel.h"
#include "panels/updatetracker.h"
#include "panels/ui/mytableview.h"
#include "support/recordingservices.h"
#include "listed.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QScrollBar>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

using namespace pf;
using namespace pftest;

namespace {

void writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QStringList names(const MyTableView &p)
{
    QStringList out;
    for (int i = 0; i < p.rowCount(); ++i)
        out << p.itemAtRow(i)->displayName();
    return out;
}

// Takes away this thread's power to pass over file permissions (tests may
// run as root), and so that of the threads it starts meanwhile; given back
// when it goes.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride()
    {
        m_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_ok)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_ok = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (m_ok)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};

// The longest stall the meter sees (how long the event loop stood still,
// less the time the main thread only waited for a processor: a busy machine
// or a test run at low priority adds that on its own) is held to a limit
// well under the simulated waits (a call that blocked the main thread would
// stand still for 600-800 ms).
constexpr qint64 kStallLimitMs = 250;
using pftest::GapMeter;

// A file system that takes its time to list.
class SlowFileSystem : public MemoryFileSystem {
public:
    int delayMs = 800;
    std::optional<std::vector<RowRecord>> directoryContentsAtPath(const QString &path) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return MemoryFileSystem::directoryContentsAtPath(path);
    }
};

} // namespace

class TestListing : public QObject {
    Q_OBJECT
    std::unique_ptr<RecordingServices> m_services;

private Q_SLOTS:
    void init() { m_services = std::make_unique<RecordingServices>(); }
    void cleanup() { m_services.reset(); }

    // The model tester checks every signal the model sends and every
    // answer it gives, through a listing, refreshes by row and by reset,
    // a sort, and expanding and collapsing outline rows.
    void modelStaysConsistent()
    {
        QTemporaryDir dir;
        for (const char *n : {"b.txt", "a.txt", "dir/one", "dir/two", "été.txt"})
            writeFile(dir.filePath(QString::fromUtf8(n)));
        MyTableView p;
        p.resize(600, 400);
        p.show();
        QAbstractItemModelTester tester(p.itemModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(shown(p, dir.path()));
        QCOMPARE(names(p), (QStringList{"..", "dir", "a.txt", "b.txt", "été.txt"}));

        // A few rows come and go: row by row.
        writeFile(dir.filePath("c.txt"));
        QFile::remove(dir.filePath("a.txt"));
        QSignalSpy applied(&p, &MyTableView::refreshApplied);
        p.updateLocation(dir.path());
        QVERIFY(applied.wait(5000));
        QCOMPARE(names(p), (QStringList{"..", "dir", "b.txt", "c.txt", "été.txt"}));

        // Many: one reset.
        for (int i = 0; i < 100; ++i)
            writeFile(dir.filePath(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0'))));
        p.updateLocation(dir.path());
        QVERIFY(applied.wait(5000));
        QCOMPARE(p.rowCount(), 105);
        p.sortWithFlag(2);
        QCOMPARE(p.itemAtRow(1)->displayName(), QString("dir"));

        // Outline rows.
        p.setListMode(2);
        const int row = p.indexOfPath(dir.filePath("dir"));
        p.setRowExpanded(row, true);
        QTRY_VERIFY(names(p).contains("one"));
        writeFile(dir.filePath("dir/three"));
        QFile::remove(dir.filePath("dir/one"));
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, dir.filePath("dir"));
        QTRY_VERIFY(names(p).contains("three"));
        QVERIFY(!names(p).contains("one"));
        p.setRowExpanded(row, false);
        p.setRowExpanded(row, true);
        QVERIFY(names(p).contains("two"));
        p.collapseAll();
        QVERIFY(!names(p).contains("two"));
    }

    // A big folder comes in whole and goes again: it is watched from the
    // moment its rows show, every row answers its own flags, and leaving it
    // lets go of its rows (freed off the main thread) and of its watches,
    // an expanded row's included.
    void bigFolderComesAndGoes()
    {
        QTemporaryDir dir, other;
        for (int i = 0; i < 6000; ++i)
            QFile(dir.filePath(QStringLiteral("f%1.txt").arg(i))).open(QIODevice::WriteOnly);
        writeFile(dir.filePath("sub/inner.txt"));
        MyTableView p;
        p.resize(600, 400);
        p.show();
        QAbstractItemModelTester tester(p.itemModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(shown(p, dir.path()));
        QVERIFY(UpdateTracker::sharedInstance().isWatched(dir.path()));
        // Its entries' changes too: a file written in place is reported.
        QVERIFY(UpdateTracker::sharedInstance().watchesEntries(QFile::encodeName(dir.path())));
        {
            QObject context;
            QList<QByteArray> reported;
            UpdateTracker::sharedInstance().setDelays(20, 100);
            UpdateTracker::sharedInstance().setTarget(&context, [&](const QByteArray &folder) { reported << folder; });
            writeFile(dir.filePath("f5.txt"));
            QTRY_VERIFY(reported.contains(QFile::encodeName(dir.path())));
            UpdateTracker::sharedInstance().setDelays(300, 1500);
        }
        QCOMPARE(p.rowCount(), 6002);
        for (int i = 0; i < p.rowCount(); ++i) {
            const QModelIndex index = p.indexAtRow(i);
            QCOMPARE(p.rowOfIndex(index), i);
            const Qt::ItemFlags f = p.itemModel()->flags(index);
            const bool folder = p.itemAtRow(i)->expandable();
            QCOMPARE(bool(f & Qt::ItemNeverHasChildren), !folder);
            QCOMPARE(bool(f & Qt::ItemIsDropEnabled), p.itemAtRow(i)->dictionary().acceptDrop);
        }
        p.setListMode(2);
        const int sub = p.indexOfPath(dir.filePath("sub"));
        p.setRowExpanded(sub, true);
        QTRY_VERIFY(names(p).contains("inner.txt"));
        QVERIFY(UpdateTracker::sharedInstance().isWatched(dir.filePath("sub")));
        const std::weak_ptr<FSItem> file = p.itemAtRow(p.rowCount() - 1);
        QVERIFY(!file.expired());

        QVERIFY(shown(p, other.path()));
        // The rows are freed by the release worker, or, when something still
        // held one as the worker judged it, handed back and freed here.
        filesSource::waitForReleasedRows();
        QTRY_VERIFY(file.expired());
        QTRY_VERIFY(!UpdateTracker::sharedInstance().isWatched(dir.filePath("sub")));
        QTRY_VERIFY(!UpdateTracker::sharedInstance().isWatched(dir.path()));
        QVERIFY(UpdateTracker::sharedInstance().isWatched(other.path()));
        QVERIFY(shown(p, dir.path()));
        QCOMPARE(p.rowCount(), 6002);
    }

    // A listing counts as running from the moment it is started, so rows
    // let go of meanwhile wait for it to end before they are freed.
    void listingCountsFromItsStart()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 200; ++i)
            writeFile(dir.filePath(QStringLiteral("f%1").arg(i)));
        filesSource rules;
        rules.start();
        FolderLister lister;
        lister.list({QFile::encodeName(dir.path()), nullptr}, rules, 1);
        QVERIFY(FolderLister::runningJobs() > 0);
        QVERIFY(FolderLister::waitForNoJobs(std::chrono::seconds(10)));
        QCOMPARE(FolderLister::runningJobs(), 0);
        QVERIFY(lister.waitForResult(5000));
    }

    // A folder whose permission to read was taken away shows the error in
    // the status line, not an empty list that looks real; a folder that
    // stops being readable keeps its rows and says why.
    // Icons arriving for a big folder change what is painted only: no
    // signal tells the view that all its rows changed (it measured every
    // row of the folder for each batch, and the window stood still).
    void iconsChangeNoRows()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 3000; ++i)
            QFile(dir.filePath(QStringLiteral("f%1.txt").arg(i))).open(QIODevice::WriteOnly);
        MyTableView p;
        p.resize(600, 400);
        p.show();
        qsizetype widest = 0;
        connect(p.itemModel(), &QAbstractItemModel::dataChanged, &p,
                [&](const QModelIndex &a, const QModelIndex &b) { widest = std::max<qsizetype>(widest, b.row() - a.row() + 1); });
        QVERIFY(shown(p, dir.path()));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 1; i < p.rowCount(); ++i)
                    if (!p.itemAtRow(i)->isIconLoaded())
                        return false;
                return true;
            }(),
            20000);
        QCOMPARE(widest, qsizetype(0));
    }

    // A fresh listing sets its cursor and selection without the view
    // placing every row: the cursor still lands on the row asked for, alone
    // selected, scrolled into view and drawn there; a folder entered
    // without a row to choose starts at its top.
    void freshListingPlacesTheCursor()
    {
        QTemporaryDir big, small;
        for (int i = 0; i < 3000; ++i)
            QFile(big.filePath(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')))).open(QIODevice::WriteOnly);
        writeFile(small.filePath("one.txt"));
        MyTableView p;
        p.resize(600, 400);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        auto selectedRows = [&] {
            QList<int> rows;
            for (int i = 0; i < p.rowCount(); ++i)
                if (p.isSelectedRow(i))
                    rows << i;
            return rows;
        };
        // Drawn in a selection colour (the focused or the other panel's)
        // along most of its width.
        auto rowDrawnSelected = [&](int row) {
            const QImage img = p.viewport()->grab().toImage();
            const int y = p.visualRect(p.indexAtRow(row)).center().y();
            const QColor colours[] = {MyTableView::inactiveHighlightColor(), p.palette().color(QPalette::Active, QPalette::Highlight)};
            int hits = 0, samples = 0;
            for (int x = 0; x < img.width(); x += 3, ++samples) {
                const QColor c = img.pixelColor(x, y);
                for (const QColor &h : colours)
                    if (qAbs(c.red() - h.red()) + qAbs(c.green() - h.green()) + qAbs(c.blue() - h.blue()) < 24) {
                        ++hits;
                        break;
                    }
            }
            return hits * 2 > samples;
        };
        QVERIFY(shown(p, big.path()));
        QCOMPARE(p.selectedRow(), 0);
        QCOMPARE(selectedRows(), QList<int>{0});
        QCOMPARE(p.verticalScrollBar()->value(), 0);
        p.verticalScrollBar()->setValue(p.verticalScrollBar()->maximum() / 2);

        const struct {
            const char *name;
            int from; // the row asked for counted from the end; -1: none
        } cases[] = {{"near the end", 5}, {"the last row", 1}, {"none asked for", -1}};
        for (const auto &c : cases) {
            QVERIFY(shown(p, small.path()));
            QCOMPARE(p.verticalScrollBar()->value(), 0);
            const QString chosen = c.from < 0 ? QString() : big.filePath(QStringLiteral("f%1.txt").arg(3000 - c.from, 4, 10, QLatin1Char('0')));
            QVERIFY2(shown(p, big.path(), chosen), c.name);
            const int row = c.from < 0 ? 0 : p.indexOfPath(chosen);
            QVERIFY2(row > 0 || c.from < 0, c.name);
            QCOMPARE(p.selectedRow(), row);
            QCOMPARE(selectedRows(), QList<int>{row});
            QCOMPARE(p.currentIndex(), p.indexAtRow(row));
            QCoreApplication::processEvents();
            QVERIFY2(p.viewport()->rect().contains(p.visualRect(p.indexAtRow(row))), c.name);
            if (c.from < 0)
                QCOMPARE(p.verticalScrollBar()->value(), 0);
            QVERIFY2(rowDrawnSelected(row), c.name);
            QVERIFY2(!rowDrawnSelected(row == 0 ? 1 : row - 1), c.name);
        }
    }

    // A listing too big to reach the view in one go comes in slices, each
    // in an event of its own; the panel counts as listing until the last
    // one, and the cursor asked for lands on its row once that row's slice
    // has come, past the first.
    void bigListingComesInSlices()
    {
        QTemporaryDir dir, small;
        constexpr int kRows = 40000;
        for (int i = 0; i < kRows; ++i)
            QFile(dir.filePath(QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0')))).open(QIODevice::WriteOnly);
        writeFile(small.filePath("one.txt"));
        MyTableView p;
        p.resize(600, 400);
        p.show();
        QVERIFY(shown(p, small.path()));
        QAbstractItemModelTester tester(p.itemModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        int slices = 0;
        bool listingThrough = true;
        connect(p.itemModel(), &QAbstractItemModel::rowsInserted, &p, [&](const QModelIndex &parent) {
            if (!parent.isValid())
                ++slices;
            listingThrough = listingThrough && p.isListing();
        });
        const QString chosen = dir.filePath(QStringLiteral("f%1.txt").arg(kRows - 10, 5, 10, QLatin1Char('0')));
        QSignalSpy done(&p, &MyTableView::listingFinished);
        p.displayLocation(dir.path(), chosen);
        QVERIFY(done.wait(60000) || !done.isEmpty());
        QCOMPARE(done.size(), 1);
        QVERIFY(slices > 0);
        QVERIFY(listingThrough);
        QVERIFY(!p.isListing());
        QCOMPARE(p.rowCount(), kRows + 1);
        QCOMPARE(p.itemModel()->rowCount(), kRows + 1);
        const int row = p.indexOfPath(chosen);
        QVERIFY(row > 32768);
        QCOMPARE(p.selectedRow(), row);
        QCOMPARE(p.currentIndex(), p.indexAtRow(row));
        QCoreApplication::processEvents();
        QVERIFY(p.viewport()->rect().contains(p.visualRect(p.indexAtRow(row))));
    }

    void unreadableFolderSaysWhy()
    {
        QTemporaryDir dir;
        const QString locked = dir.filePath("locked");
        writeFile(locked + "/inside");
        QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        {
            WithoutPermissionOverride drop;
            QVERIFY(drop.ok());
            MyTableView p;
            QVERIFY(shown(p, locked));
            QCOMPARE(names(p), QStringList{".."});
            QVERIFY2(p.statusText().contains(locked) && p.statusText().contains("Permission denied"),
                     qPrintable(p.statusText()));
            p.echo(); // the cursor moving does not hide it
            QVERIFY(p.statusText().contains("Permission denied"));
        }
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        MyTableView p;
        QVERIFY(shown(p, locked));
        QCOMPARE(names(p), (QStringList{"..", "inside"}));
        QVERIFY(!p.statusText().contains("Permission denied"));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        {
            WithoutPermissionOverride drop;
            QSignalSpy applied(&p, &MyTableView::statusTextChanged);
            p.updateLocation(locked);
            QTRY_VERIFY(p.statusText().contains("Permission denied"));
        }
        QCOMPARE(names(p), (QStringList{"..", "inside"}));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // A mounted file system that fails to list: the alert and the status line.
    void failedFileSystemListingAlerts()
    {
        auto fs = makeMemoryFs<>();
        fs->addFile("/a");
        fs->failListing = true;
        MyTableView p;
        QVERIFY(listed(p, [&] { p.displayArchiveLocation(fs, "/"); }));
        QCOMPARE(names(p), QStringList{".."});
        QCOMPARE(m_services->window.calls.last(), QString("alert Failed to display directory | \u201c/\u201d could not be read: Cannot list / | OK"));
    }

    // Every view of an item of a file system gets its own private folder,
    // so a second view never meets the first copy; a refused private
    // temporary folder (a link planted in its place) is an alert.
    void viewsGetFoldersOfTheirOwn()
    {
        auto fs = makeMemoryFs<>();
        fs->addFile("/a.txt");
        MyTableView p;
        QVERIFY(listed(p, [&] { p.displayArchiveLocation(fs, "/"); }));
        p.selectAll();
        QCOMPARE(p.getSelectedDisplayPaths(), QStringList{"/a.txt"});
        m_services->clear();
        p.startArchiveView();
        p.startArchiveView();
        const QStringList calls = m_services->operations.calls;
        QCOMPARE(calls.size(), 2);
        const QString base = pf::privateTempDir().value();
        QStringList folders;
        for (const QString &c : calls) {
            QVERIFY2(c.startsWith("UnpackAndView /a.txt -> " + pf::instanceTempDir().value() + "/view-"), qPrintable(c));
            folders << c.section(" -> ", 1);
            struct stat st;
            QCOMPARE(::lstat(QFile::encodeName(folders.last()).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, 0700u);
        }
        QVERIFY(folders[0] != folders[1]);

        // A link in the private folder's place is not followed: the view
        // goes to a fresh private folder beside it.
        QTemporaryDir other;
        QVERIFY(QDir(base).removeRecursively());
        QVERIFY(QFile::link(other.path(), base));
        m_services->clear();
        p.startArchiveView();
        QCOMPARE(m_services->operations.calls.size(), 1);
        QVERIFY2(m_services->operations.calls[0].startsWith("UnpackAndView /a.txt -> " + base + "-"),
                 qPrintable(m_services->operations.calls[0]));
        QCOMPARE(QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(QFile::remove(base));
    }

    // A slow file system lists on a worker: the window keeps handling
    // events, the panel shows its busy state, its own calls on the file
    // system get the busy answer, and the rows arrive when the listing ends.
    void slowFileSystemKeepsWindowResponsive()
    {
        auto fs = std::make_shared<SlowFileSystem>();
        fs->addFile("/docs/one.txt");
        fs->addFile("/top.txt");
        MyTableView p;
        p.resize(400, 300);
        p.show();
        QSignalSpy spinner(&p, &MyTableView::spinnerChanged);
        QSignalSpy done(&p, &MyTableView::listingFinished);
        // Events are handled all along, the request itself included.
        GapMeter meter;
        p.displayArchiveLocation(fs, "/");
        QVERIFY(p.isListing());
        QCOMPARE(spinner.first().first().toBool(), true);
        // The panel's own use of the file system waits its turn.
        const QString busy = "alert Cannot perform the action on FTP server | Sorry, but there is already action "
                             "performing on this session. Wait for its completion or cancel it. | Close";
        p.deleteFS();
        QCOMPARE(m_services->window.calls.last(), busy);
        m_services->window.calls.clear();
        p.startFSEdit();
        QCOMPARE(m_services->window.calls, QStringList{busy});
        QVERIFY(done.wait(5000));
        QVERIFY2(meter.worstStallMs() < kStallLimitMs, qPrintable(QString::number(meter.worstStallMs())));
        QCOMPARE(names(p), (QStringList{"..", "docs", "top.txt"}));
        QVERIFY(!p.isListing());
        QCOMPARE(spinner.last().first().toBool(), false);

        // A newer listing wins over one still running.
        fs->delayMs = 300;
        p.activateItem(1, false); // into docs (slow)
        p.activateItem(0, false); // ".." while it lists
        QTRY_COMPARE_WITH_TIMEOUT(p.getDisplayPath(), QString("/"), 3000);
        QTest::qWait(700);
        QCOMPARE(p.getDisplayPath(), QString("/"));
        QCOMPARE(names(p), (QStringList{"..", "docs", "top.txt"}));
    }

    // Opening an archive reads it on a worker: the window keeps handling
    // events, the panel shows its busy state, and Escape or leaving the
    // folder abandons the open. A file that cannot be browsed after all
    // opens in its application, as before.
    void archiveOpensOffTheMainThread_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("outcome"); // "archive", "abandoned", "application"
        QTest::newRow("opened") << "wait" << "archive";
        QTest::newRow("Escape abandons") << "escape" << "abandoned";
        QTest::newRow("leaving the folder abandons") << "leave" << "abandoned";
        QTest::newRow("unreadable opens in its application") << "broken" << "application";
    }
    void archiveOpensOffTheMainThread()
    {
        QFETCH(QString, how);
        QFETCH(QString, outcome);
        QTemporaryDir dir;
        const QString arc = dir.filePath("f/arc.zip");
        writeFile(arc);
        writeFile(dir.filePath("other/x"));
        auto fs = makeMemoryFs<>();
        fs->addFile("/inside.txt", "x");
        fs->realPath = arc;
        m_services->host.archives.insert(arc, how == "broken" ? nullptr : fs);
        m_services->host.openDelayMs = 600;
        MyTableView p;
        p.resize(400, 300);
        p.show();
        QVERIFY(shown(p, dir.filePath("f")));
        m_services->clear();
        QSignalSpy spinner(&p, &MyTableView::spinnerChanged);
        GapMeter meter;
        p.activateItem(p.indexOfPath(arc), false);
        QVERIFY(p.isOpeningArchive());
        QCOMPARE(p.panelMode(), int(MyTableView::LocalFolder));
        QCOMPARE(spinner.count(), 1);
        QCOMPARE(spinner.first().first().toBool(), true);
        if (how == "escape")
            QTest::keyClick(&p, Qt::Key_Escape);
        else if (how == "leave")
            p.displayLocation(dir.filePath("other"));
        if (outcome == "archive")
            QTRY_COMPARE_WITH_TIMEOUT(p.panelMode(), int(MyTableView::MountedFileSystem), 5000);
        else if (outcome == "application")
            QTRY_COMPARE_WITH_TIMEOUT(m_services->workspace.calls, QStringList{"openPath " + arc}, 5000);
        else
            QTest::qWait(900); // the open ends meanwhile, and nobody wants it
        QVERIFY2(meter.worstStallMs() < kStallLimitMs, qPrintable(QString::number(meter.worstStallMs())));
        QVERIFY(!p.isOpeningArchive());
        QTRY_COMPARE(spinner.last().first().toBool(), false);
        if (outcome == "archive") {
            QCOMPARE(names(p), (QStringList{"..", "inside.txt"}));
        } else {
            QCOMPARE(p.panelMode(), int(MyTableView::LocalFolder));
            QCOMPARE(p.getDisplayPath(), dir.filePath(how == "leave" ? "other" : "f"));
        }
        if (outcome != "application")
            QVERIFY(m_services->workspace.calls.isEmpty());
    }
};

PF_TEST_MAIN_WIDGETS(TestListing)
#include "tst_listing.moc"
