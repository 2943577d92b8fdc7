/*
 * Checks how a folder's known rows are compared with a fresh listing, and how changes in watched
 * folders are reported. The comparison cases turn short text specs into listed entries and feed
 * them to a DirUpdateHash; one further case runs a refresh over real files through hDelegate and a
 * filesSource. The remaining cases write into temporary folders and let the event loop run until
 * UpdateTracker reports. The tracker is one shared instance, so its target and delays carry over
 * from case to case. A case that changes them puts back 300 and 1500 and clears the target, whose
 * callback captures locals by reference.
 */
#include "pftest.h"

#include "base/posix.h"
#include "panels/dirupdatehash.h"
#include "panels/filessource.h"
#include "panels/hdelegate.h"
#include "panels/updatetracker.h"

#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {

// "name:size:seconds[.milliseconds]" → a listed entry; a name ending in
// "/" is a folder.
posix::DirEntry entry(const QString &spec)
{
    // All three fields must be present, since p[1] and p[2] are read without a check.
    const QStringList p = spec.split(':');
    posix::DirEntry e;
    QString name = p[0];
    // The mode's high bits hold the file type: 0100644 is a regular file, 040755 a folder. The
    // diff case derives the item kind from them.
    e.mode = 0100644;
    if (name.endsWith('/')) {
        name.chop(1);
        e.mode = 040755;
    }
    e.name = name.toUtf8();
    e.size = p[1].toULongLong();
    const QStringList t = p[2].split('.');
    e.mtimeSec = t[0].toLongLong();
    // The part after the dot is a whole number of milliseconds, not a decimal fraction: "10.250"
    // gives 250000000 ns, but "10.5" would give 5 ms.
    e.mtimeNsec = t.size() > 1 ? t[1].toUInt() * 1000000u : 0;
    return e;
}

// Replaces the whole content if the file exists; the data is flushed when f closes on return. A
// failed QVERIFY leaves only this helper, so the calling test is marked as failed but runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase first; diff_data
// supplies the rows for diff.
class TestUpdates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The waits in the cases that keep these delays are chosen around 300: a pause of 100 ms
        // falls within the quiet time, one of 500 ms outlasts it.
        UpdateTracker::sharedInstance().setDelays(300, 1500);
    }

    void diff_data()
    {
        QTest::addColumn<QStringList>("existing"); // name:size:seconds
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("retired");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("changed");
        using L = QStringList;
        QTest::newRow("nothing changed") << L{"a:1:10", "b:2:10"} << L{"b:2:10", "a:1:10"} << L{} << L{} << L{};
        QTest::newRow("same size, newer date") << L{"a:5:10"} << L{"a:5:11"} << L{} << L{} << L{"a"};
        QTest::newRow("size changed") << L{"a:5:10"} << L{"a:6:10"} << L{} << L{} << L{"a"};
        // Paths are matched by exact case, so a rename from a to A is one row gone and one new,
        // not a change.
        QTest::newRow("letter case: two items") << L{"a:1:10"} << L{"A:1:10"} << L{"a"} << L{"A"} << L{};
        QTest::newRow("a and A both kept") << L{"a:1:10", "A:1:10"} << L{"A:1:10", "a:1:10"} << L{} << L{} << L{};
        // The expected lists are compared in order: z comes before w because the listing has them
        // so, which shows that new paths are not sorted.
        QTest::newRow("gone and new") << L{"x:1:1", "y:1:1"} << L{"y:1:1", "z:1:1", "w:1:1"} << L{"x"} << L{"z", "w"} << L{};
        QTest::newRow("empty listing") << L{"x:1:1"} << L{} << L{"x"} << L{} << L{};
        // Size and date are equal here, so only the kind differs. That retires the old row and
        // adds a new one under the same path instead of marking it as changed.
        QTest::newRow("file replaced by a folder of the same name") << L{"a:0:10", "b:1:1"} << L{"b:1:1", "a/:0:10"}
                                                                    << L{"a"} << L{"a"} << L{};
        // Both dates lie in second 10, at 250 and 750 ms, so comparing whole seconds would miss
        // the rewrite.
        QTest::newRow("rewritten at the same size within the same second") << L{"a:5:10.250"} << L{"a:5:10.750"}
                                                                           << L{} << L{} << L{"a"};
    }
    void diff()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, retired);
        QFETCH(QStringList, added);
        QFETCH(QStringList, changed);
        DirUpdateHash hash;
        // Owns the items, while the hash gets bare pointers and hands them back from
        // changedObjects(), so they must live until the last comparison. Growing the vector moves
        // the owning pointers, not the items.
        std::vector<std::unique_ptr<FSItem>> rows;
        for (const QString &s : existing) {
            const posix::DirEntry e = entry(s);
            auto row = std::make_unique<FSItem>();
            row->dictionary().setFsPath("/f/" + QString::fromUtf8(e.name));
            // The known side carries its date in milliseconds, the listed side in seconds and
            // nanoseconds. For "10.250" this is 10 * 1000 + 250 = 10250, which must count as equal
            // to the listed entry with the same spec.
            hash.addExistingPath(QFile::encodeName(row->pathText()),
                                 QDateTime::fromMSecsSinceEpoch(e.mtimeSec * 1000 + e.mtimeNsec / 1000000, Qt::UTC),
                                 e.size, row.get(), itemKindOfMode(e.mode));
            rows.push_back(std::move(row));
        }
        for (const QString &s : listed) {
            const posix::DirEntry e = entry(s);
            hash.addNewPath("/f/" + e.name, e);
        }
        // The specs hold bare names but the hash works on full paths, so the expected names get
        // the same "/f/" prefix.
        auto withFolder = [](const QStringList &l) {
            QList<QByteArray> out;
            for (const QString &s : l)
                out << "/f/" + s.toUtf8();
            return out;
        };
        QCOMPARE(hash.retiredPaths(), withFolder(retired));
        QCOMPARE(hash.newPaths(), withFolder(added));
        QCOMPARE(hash.newInfos().size(), size_t(added.size()));
        QList<QByteArray> changedPaths;
        // A changed entry comes back as the existing row, so its path is read from the item
        // itself.
        for (FSItem *r : hash.changedObjects())
            changedPaths << r->rawPath();
        QCOMPARE(changedPaths, withFolder(changed));
    }

    void diffOfListingRecords()
    {
        DirUpdateHash hash;
        // Known paths can also be given without date, size or kind; such rows are matched by path.
        hash.addExistingPath(QByteArray("/z/old"));
        hash.addExistingPath(QByteArray("/z/kept"));
        RowRecord r;
        r.setFsPath("/z/new");
        r.setKind("K");
        // An empty record for a known path counts as neither new nor changed.
        hash.addNewPath(QByteArray("/z/kept"), RowRecord());
        hash.addNewPath(QByteArray("/z/new"), r);
        QCOMPARE(hash.retiredPaths(), QList<QByteArray>{"/z/old"});
        QCOMPARE(hash.newObjects().size(), size_t(1));
        QCOMPARE(hash.newObjects().front().kind, QStringLiteral("K"));
        QVERIFY(hash.changedObjects().empty());
    }

    // A refresh keeps the rows that stay (objects, marks, icons), drops the
    // gone ones, adds new ones and reloads changed ones.
    void refreshInPlace()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("keep"), "1");
        writeFile(dir.filePath("grow"), "1");
        writeFile(dir.filePath("gone"), "1");
        filesSource m;
        m.start();
        QVERIFY(hDelegate::sharedInstance().collectItemsForPath(QFile::encodeName(dir.path()), m));
        m.compile(nullptr);
        // This pointer is compared again after the refresh, to prove that the row is the same
        // object and not a new one for the same path.
        FSItem *keep = m.itemForPath(QFile::encodeName(dir.filePath("keep")));
        keep->setSelected(true);
        // Growing from 1 to 5 bytes makes the change visible by size, even if both writes get the
        // same timestamp.
        writeFile(dir.filePath("grow"), "12345");
        QFile::remove(dir.filePath("gone"));
        writeFile(dir.filePath("fresh"), "");
        // Two files are created but r.added is expected to be 1, because the dot file is left out.
        writeFile(dir.filePath(".quiet"), "");
        const hDelegate::Refresh r = hDelegate::sharedInstance().updateItemsForPath(QFile::encodeName(dir.path()), m);
        QVERIFY(r.listed);
        QCOMPARE(r.removed, 1);
        QCOMPARE(r.added, 1);
        QCOMPARE(r.changed, 1);
        QCOMPARE(m.itemForPath(QFile::encodeName(dir.filePath("keep"))), keep);
        QVERIFY(keep->isSelected());
        QCOMPARE(m.itemForPath(QFile::encodeName(dir.filePath("grow")))->size(), quint64(5));
        QVERIFY(!m.itemForPath(QFile::encodeName(dir.filePath("gone"))));
        QVERIFY(m.itemForPath(QFile::encodeName(dir.filePath("fresh"))));
        QVERIFY(!m.itemForPath(QFile::encodeName(dir.filePath(".quiet"))));
        // A folder that does not exist gives a result with listed false.
        QVERIFY(!hDelegate::sharedInstance().updateItemsForPath(QFile::encodeName(dir.filePath("none")), m).listed);
    }

    // Changes within the quiet time are reported once, on the main thread.
    void watcherReportsOnce()
    {
        QTemporaryDir dir;
        QList<QByteArray> reports;
        QObject context;
        UpdateTracker &t = UpdateTracker::sharedInstance();
        t.setTarget(&context, [&](const QByteArray &p) {
            // On failure QVERIFY returns from the callback only, so a report on the wrong thread
            // is also missing from the list.
            QVERIFY(QThread::currentThread() == QCoreApplication::instance()->thread());
            reports << p;
        });
        t.addPollPath(dir.path());
        QVERIFY(t.isWatched(dir.path()));
        writeFile(dir.filePath("one"), "1");
        // Shorter than the quiet time of 300 ms, so both writes belong to one report.
        QTest::qWait(100);
        writeFile(dir.filePath("two"), "2");
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, 3000);
        QCOMPARE(reports.first(), QFile::encodeName(dir.path()));
        // Longer than the quiet time, so a second report for the same writes would have arrived by
        // now.
        QTest::qWait(500);
        QCOMPARE(reports.size(), 1);
        t.removePollPath(dir.path());
        QVERIFY(!t.isWatched(dir.path()));
        writeFile(dir.filePath("three"), "3");
        // Twice the quiet time, enough for a report if the removed folder were still watched.
        QTest::qWait(600);
        QCOMPARE(reports.size(), 1);
        t.setTarget(nullptr, {});
    }

    // A folder that keeps changing is still reported before it stops.
    void busyFolderIsReportedMeanwhile()
    {
        QTemporaryDir dir;
        int reports = 0;
        UpdateTracker &t = UpdateTracker::sharedInstance();
        // Writes come about every 50 ms and so leave no quiet gap of 200 ms. Reports during the
        // loop therefore depend on the second delay.
        t.setDelays(200, 600);
        t.setTarget(nullptr, [&](const QByteArray &) { ++reports; });
        t.addPollPath(dir.path());
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; clock.elapsed() < 1500; ++i) {
            writeFile(dir.filePath(QString::number(i)), "x");
            QTest::qWait(50);
        }
        // With 600 ms as the longest wait, 1500 ms of steady writing has room for two reports,
        // near 600 and 1200.
        QVERIFY2(reports >= 2, qPrintable(QString::number(reports)));
        t.removePollPath(dir.path());
        t.setTarget(nullptr, {});
        t.setDelays(300, 1500);
    }

    // A suspended folder reports none of its changes; when the last
    // suspend is resumed it is reported once, and its own and its
    // entries' changes are watched again. A folder not watched stays so.
    void suspendedFolderIsReportedOnResume()
    {
        QTemporaryDir dir, other;
        const QByteArray path = QFile::encodeName(dir.path());
        QList<QByteArray> reports;
        UpdateTracker &t = UpdateTracker::sharedInstance();
        t.setDelays(50, 200);
        t.setTarget(nullptr, [&](const QByteArray &p) { reports << p; });
        t.addPollPath(path);
        writeFile(dir.filePath("a"), "a");
        QTRY_VERIFY(reports.contains(path));
        // Lets late reports of the first write arrive before the list is cleared, so they are not
        // taken for reports made while suspended.
        QTest::qWait(200);
        reports.clear();

        t.suspend(path);
        // Suspends are counted: after two of them the first resume must still report nothing.
        t.suspend(path);
        // Renames one file along a chain, a to 0, 0 to 1 and so on up to 49, giving 50 changes
        // that must end in a single report.
        for (int i = 0; i < 50; ++i)
            QCOMPARE(::rename(QFile::encodeName(dir.filePath(i ? QString::number(i - 1) : "a")).constData(),
                              QFile::encodeName(dir.filePath(QString::number(i))).constData()),
                     0);
        writeFile(dir.filePath("b"), "b");
        t.resume(path);
        // Longer than both delays (50 and 200), so a report let through by the first resume would
        // show.
        QTest::qWait(300);
        QVERIFY(reports.isEmpty());
        t.resume(path);
        QTRY_COMPARE(reports, QList<QByteArray>{path});
        QTest::qWait(200);
        QCOMPARE(reports.size(), 1);
        // Watched again: an entry's attributes, then a new entry.
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath("b")).constData(), 0600), 0);
        QTRY_COMPARE(reports.size(), 2);
        writeFile(dir.filePath("c"), "c");
        QTRY_COMPARE(reports.size(), 3);
        t.resume(path); // one too many does nothing
        QTest::qWait(200);
        QCOMPARE(reports.size(), 3);

        const QByteArray unwatched = QFile::encodeName(other.path());
        // A suspend and resume pair must not start a watch on a folder that had none.
        t.suspend(unwatched);
        t.resume(unwatched);
        QVERIFY(!t.isWatched(unwatched));
        writeFile(other.filePath("x"), "x");
        QTest::qWait(200);
        QVERIFY(!reports.contains(unwatched));
        t.removePollPath(path);
        t.setTarget(nullptr, {});
        t.setDelays(300, 1500);
    }

    // Two watchers of one folder: the folder stays watched until both stop.
    void watchesAreCounted()
    {
        QTemporaryDir dir;
        UpdateTracker &t = UpdateTracker::sharedInstance();
        t.addPollPath(dir.path());
        t.addPollPath(dir.path());
        t.removePollPath(dir.path());
        QVERIFY(t.isWatched(dir.path()));
        t.removePollPath(dir.path());
        QVERIFY(!t.isWatched(dir.path()));
        t.removePollPath(dir.path()); // one too many does nothing
        // Adding a path that does not exist leaves it unwatched.
        t.addPollPath(dir.filePath("missing"));
        QVERIFY(!t.isWatched(dir.filePath("missing")));
    }

    // A folder is watched and reported by its exact bytes: of two siblings
    // "\xff" and the bytes of U+FFFD, a change in the watched one is
    // reported as itself, a change in the other not at all.
    void foldersAreBytes()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        // The byte ff is not valid UTF-8 and decodes to U+FFFD, whose own UTF-8 bytes are ef bf
        // bd. A detour through QString would thus turn both siblings into the same path.
        const QByteArray ff = root + "/\xff", fffd = root + "/\xef\xbf\xbd";
        QCOMPARE(::mkdir(ff.constData(), 0755), 0);
        QCOMPARE(::mkdir(fffd.constData(), 0755), 0);
        QList<QByteArray> reports;
        UpdateTracker &t = UpdateTracker::sharedInstance();
        t.setDelays(50, 200);
        t.setTarget(nullptr, [&](const QByteArray &p) { reports << p; });
        t.addPollPath(ff);
        QVERIFY(t.isWatched(ff));
        QVERIFY(!t.isWatched(fffd));
        // Uses the system call because QFile takes its name as text, which cannot carry the ff
        // byte. It returns the outcome so that the caller can verify it.
        const auto touch = [](const QByteArray &path) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        };
        // (Reports of folders that earlier cases watched may still arrive.)
        QVERIFY(touch(fffd + "/other"));
        QTest::qWait(400);
        QVERIFY(!reports.contains(fffd) && !reports.contains(ff));
        QVERIFY(touch(ff + "/mine"));
        QTRY_VERIFY(reports.contains(ff));
        QVERIFY(!reports.contains(fffd));
        t.removePollPath(ff);
        QVERIFY(!t.isWatched(ff));
        t.setTarget(nullptr, {});
        t.setDelays(300, 1500);
        // QTemporaryDir removes by text: names that are not text go first.
        QCOMPARE(QProcess::execute("rm", {"-rf", "--", dir.path()}), 0);
    }

    void readOnlyFolderIsNotWatched()
    {
        if (::geteuid() == 0)
            QSKIP("root may write everywhere");
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("ro");
        // The owner may list and enter the folder but not write to it, so the missing write
        // permission alone keeps it unwatched.
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        UpdateTracker::sharedInstance().addPollPath(dir.filePath("ro"));
        QVERIFY(!UpdateTracker::sharedInstance().isWatched(dir.filePath("ro")));
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a .cpp file and
// not in a header.
PF_TEST_MAIN_CORE(TestUpdates)
#include "tst_updates.moc"
