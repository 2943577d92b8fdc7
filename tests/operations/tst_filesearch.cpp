// The file search engine on a fixture tree, the search results file system,
// the results list's keys and histories, and the volume checklist.
#include "../common/inodes.h"
#include "../common/pftest.h"

#include "base/filenames.h"
#include "base/places.h"
#include "operations/filesearch.h"
#include "operations/kssearchresultsfilesystem.h"
#include "panels/hdelegate.h"
#include "operations/searchresults.h"
#include "operations/selectvolumesource.h"
#include "base/notificationcenter.h"
#include "panels/volumewatcher.h"

#include <QIcon>
#include <QSignalSpy>

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace pf;

namespace {

// Records what the searcher reports.
struct Recorder : KSMetaSearcherDelegate {
    int starts = 0, finishes = 0, reports = 0;
    // Each report replaces this list, so a test reading it sees the latest report and not a sum of
    // them all.
    std::vector<QByteArray> last;
    // Kept apart from last, so what came with the finish can be compared with what the searcher
    // holds later. A second finish overwrites it.
    std::vector<QByteArray> atFinish;
    void metaSearcherDidStartSearching(KSMetaSearcher *) override { ++starts; }
    void metaSearcherFoundPaths(KSMetaSearcher *, const std::vector<QByteArray> &p) override
    {
        ++reports;
        last = p;
    }
    void metaSearcherDidFinishSearching(KSMetaSearcher *, const std::vector<QByteArray> &p) override
    {
        ++finishes;
        atFinish = p;
    }
};

// The real walker, held after its first batch until it is stopped: however
// fast or loaded the machine, the walk is still running (and has more to
// report) when the test stops it.
class HeldWalker final : public SearchBackend {
public:
    // Runs the real walker with its batch callback wrapped: the first batch goes straight through,
    // and each later one blocks its walker thread until stop() sets m_stopping. The done callback
    // is passed on unchanged.
    void start(const SearchQuery &query, std::function<void(Batch &&)> batch, std::function<void()> done) override
    {
        m_inner.start(
            query,
            [this, batch](Batch &&paths) {
                {
                    // The lock covers only the count and the wait. It is released before batch()
                    // runs, so delivering paths never happens with the mutex held and stop() can
                    // always get it.
                    std::unique_lock lock(m_mutex);
                    // The post-increment lets exactly one batch pass: the first caller sees 0, the
                    // second sees 1 and waits. With the predicate, a batch that arrives after the
                    // stop returns at once instead of waiting for a notification already sent.
                    if (m_batches++ > 0)
                        m_released.wait(lock, [this] { return m_stopping; });
                }
                batch(std::move(paths)); // after the stop began: must be dropped
            },
            done);
    }
    // Held callbacks are released before the inner walker is stopped. The other way round, an
    // inner stop that waits for its threads would wait for a callback that nothing could wake.
    void stop() override
    {
        {
            // The flag is set under the mutex, so a callback that has just tested it and is about
            // to sleep cannot miss the notification.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_released.notify_all();
        m_inner.stop();
    }

private:
    WalkerBackend m_inner;
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Guarded by m_mutex, like m_stopping, as batches may come from a walker thread while stop()
    // is called from another.
    int m_batches = 0;
    bool m_stopping = false;
};

// Reports one path every millisecond from a thread of its own for
// `batches` batches, then the end: a walk finding matches in folder after
// folder.
class SteadyBackend final : public SearchBackend {
public:
    explicit SteadyBackend(int batches) : m_batches(batches) {}
    // A std::thread destroyed while still joinable ends the program, so the destructor goes
    // through stop() to join it.
    ~SteadyBackend() override { stop(); }
    // The query is ignored. Both callbacks are copied into the thread's lambda, because start()
    // returns while the thread is still running and the parameters are gone by then.
    void start(const SearchQuery &, std::function<void(Batch &&)> batch, std::function<void()> done) override
    {
        m_thread = std::thread([this, batch, done] {
            // The stop flag is read before each batch, so a stop lets at most the batch in
            // progress out. With 400 batches the paths run from /found/0 to /found/399.
            for (int i = 0; i < m_batches && !m_stop; ++i) {
                batch(Batch{"/found/" + QByteArray::number(i)});
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // A stopped run ends silently: done is called only when the loop ran its full course.
            if (!m_stop)
                done();
        });
    }
    void stop() override
    {
        m_stop = true;
        // A thread cannot join itself, so a stop made from inside a callback only sets the flag.
        // Once joined the thread is no longer joinable, which makes a second stop(), such as the
        // destructor's, harmless.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    int m_batches;
    // Atomic because the worker thread reads it while another thread sets it, with no lock between
    // them.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

using pftest::writeWithInode;

// Creates missing parent folders, then replaces the file's content. A negative mtime leaves the
// time the system gave it. A failed check returns from this helper only: the test is marked
// failed, but its caller runs on.
void writeFile(const QByteArray &path, const QByteArray &data, qint64 mtime = -1)
{
    QDir().mkpath(QFileInfo(QFile::decodeName(path)).path());
    // Opened with the raw bytes rather than through QFile, so a name that is not valid UTF-8
    // reaches the disk exactly as given.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
    // The time is set after the file is closed, so that no later write moves it. Access and
    // modification time get the same value.
    if (mtime >= 0) {
        struct utimbuf t {mtime, mtime};
        ::utime(path.constData(), &t);
    }
}

// Cuts the root and the slash after it: with root /t/tree, /t/tree/sub/a becomes sub/a. Sorting
// makes the result independent of the order of the walk. Duplicates are kept, so a path found
// twice makes a comparison fail.
QStringList relative(const std::vector<QByteArray> &paths, const QByteArray &root)
{
    QStringList out;
    for (const QByteArray &p : paths)
        out << QString::fromUtf8(p.mid(root.size() + 1));
    out.sort();
    return out;
}

} // namespace

// The slots share one fixture tree, built once in initTestCase and searched by name, content, date
// and size. Its exact contents are part of the expected results, so a test that needs more files
// puts them in a folder beside the tree, or removes them again before it ends.
class TestFileSearch : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    QByteArray m_root;
    // The fixed time that stands for now, both for the fixture's file times and for the searcher's
    // clock.
    QDateTime m_now;

    // Runs a search to its end over the fixture; the found paths relative
    // to the fixture, sorted.
    QStringList search(const QString &name, std::vector<KSMetaSearchCondition> conditions = {})
    {
        KSMetaSearcher s(name);
        Recorder r;
        s.setDelegate(&r);
        // Without the fixed clock, conditions such as "not older than 3 weeks" would count back
        // from the real date and find none of the fixture's files of 2009.
        s.setClock([this] { return m_now; });
        // The folder to search is itself a condition, of type 1, and the caller's conditions are
        // added to it.
        s.addCondition(KSMetaSearchCondition(1, QFile::decodeName(m_root)));
        for (const auto &c : conditions)
            s.addCondition(c);
        s.startSearching();
        // qWaitFor keeps the event loop running while it waits. On a timeout the marker is
        // returned instead of a partial list, so it equals no expected result, not even the empty
        // one.
        if (!QTest::qWaitFor([&] { return r.finishes > 0; }, 10000))
            return {"<timed out>"};
        return relative(s.getFoundPaths(), m_root);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A subfolder of the temporary folder, so that other tests can create siblings such as
        // /wide and /many without adding to what search() finds.
        m_root = QFile::encodeName(m_tmp.path()) + "/tree";
        // Local noon on 10 March 2009 is "now" for the date conditions.
        m_now = QDateTime(QDate(2009, 3, 10), QTime(12, 0));
        const qint64 day = 86400;
        const qint64 now = m_now.toSecsSinceEpoch();
        // The upper-case DRAFT here and the lower-case one in the quote file tell searches with
        // and without case apart. The text is 23 bytes long, a size resultsFileSystem() checks.
        writeFile(m_root + "/report.txt", "Quarterly DRAFT numbers", now - 2 * day);
        writeFile(m_root + "/annual report.txt", "final text", now);
        // One byte below 5 Mbytes (5242879), with the next file exactly on it (5242880): the pair
        // pins down both sides of the size limits.
        writeFile(m_root + "/sub/notes.md", QByteArray(5 * 1024 * 1024 - 1, 'x'), now - 20 * day);
        writeFile(m_root + "/sub/big.bin", QByteArray(5 * 1024 * 1024, 'y'), now - 400 * day);
        writeFile(m_root + "/sub/empty", "", now);
        writeFile(m_root + "/odd/quote\"name%.txt", "a \"quoted\" 100% draft", now);
        // Read as a set of characters, the pattern [x] would match each name with an x in it, such
        // as x.txt below. Only a literal reading finds this file alone.
        writeFile(m_root + "/odd/[x].txt", "brackets", now);
        writeFile(m_root + "/odd/x.txt", "plain", now);
        writeFile(m_root + "/odd/caf\xc3\xa9.TXT", "Caf\xc3\xa9 au lait", now);
        // A link to a folder outside: never followed.
        QVERIFY(::symlink("/usr", (m_root + "/odd/usr-link").constData()) == 0);
    }

    void namePatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("found");
        // A pattern with no wildcard matches anywhere in the name, which is why "annual
        // report.txt" is found too.
        QTest::newRow("wrapped") << "report.txt" << QStringList{"annual report.txt", "report.txt"};
        QTest::newRow("star used as is") << "*.md" << QStringList{"sub/notes.md"};
        QTest::newRow("case ignored") << "REPORT" << QStringList{"annual report.txt", "report.txt"};
        // The é is two bytes on disk but one character, so the question mark must count characters
        // and not bytes.
        QTest::newRow("question mark is one character") << "caf?.txt" << QStringList{"odd/caf\xc3\xa9.TXT"};
        QTest::newRow("bracket is literal") << "[x]" << QStringList{"odd/[x].txt"};
        QTest::newRow("quote and percent are literal") << "\"name%" << QStringList{"odd/quote\"name%.txt"};
        // The pattern holds É and the file name é, whose UTF-8 bytes differ, so folding ASCII
        // letters alone would miss it.
        QTest::newRow("non-ASCII case ignored") << "CAF\xc3\x89" << QStringList{"odd/caf\xc3\xa9.TXT"};
        QTest::newRow("link found, not followed") << "usr" << QStringList{"odd/usr-link"};
        QTest::newRow("no match") << "nothing-like-this" << QStringList{};
    }
    void namePatterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, found);
        // search() returns its paths sorted, so the expected ones must be sorted the same way.
        found.sort();
        QCOMPARE(search(pattern), found);
    }

    void emptyNameFindsEverything()
    {
        const QStringList all = search(QString());
        // The searched folder itself is not among the results, and nothing below the link is
        // counted.
        QCOMPARE(all.size(), 12); // 9 files, 2 folders, 1 link
        QVERIFY(all.contains("sub") && all.contains("odd"));
    }

    // A folder of more entries than one read of the folder returns, with
    // many folders in it, each with folders and files of its own: every
    // name is found once, however the walk shares out the folders it finds
    // while the wide one is still being read.
    void wideFolderFoundWhole()
    {
        const QByteArray root = QFile::encodeName(m_tmp.path()) + "/wide";
        QStringList expected;
        // Names of 125 to 128 bytes, 3000 of them, come to roughly 380 KB, which is what makes the
        // folder too long for a single read.
        const QByteArray longName(120, 'n');
        for (int i = 0; i < 3000; ++i) {
            const QByteArray name = longName + QByteArray::number(i) + ".jpg";
            writeFile(root + "/" + name, {});
            expected << QString::fromUtf8(name);
        }
        for (int d = 0; d < 150; ++d) {
            const QByteArray dir = "d" + QByteArray::number(d);
            writeFile(root + "/" + dir + "/inner/x" + QByteArray::number(d) + ".jpg", {});
            // Does not match *.jpg and so is not expected: it gives each folder a file that the
            // search has to pass over.
            writeFile(root + "/" + dir + "/y.txt", {});
            expected << QString::fromUtf8(dir + "/inner/x" + QByteArray::number(d) + ".jpg");
        }
        expected.sort();
        KSMetaSearcher s(QStringLiteral("*.jpg"));
        Recorder r;
        s.setDelegate(&r);
        s.addCondition(KSMetaSearchCondition(1, QFile::decodeName(root)));
        s.startSearching();
        QVERIFY(QTest::qWaitFor([&] { return r.finishes > 0; }, 30000));
        QCOMPARE(r.finishes, 1);
        // The comparison is on the whole list, duplicates included, so it fails for a missing name
        // as well as for one reported twice.
        QCOMPARE(relative(r.atFinish, root), expected);
    }

    void conditions_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QList<QVariantList>>("terms"); // type, first, second, [subtypes…]
        QTest::addColumn<QStringList>("found");
        // Must stay the same moment as m_now, since search() sets that as the clock and the
        // fixture's file times are counted from it.
        const qint64 now = QDateTime(QDate(2009, 3, 10), QTime(12, 0)).toSecsSinceEpoch();
        const QDateTime weekAgo = QDateTime::fromSecsSinceEpoch(now - 7 * 86400);
        const QDateTime later = QDateTime::fromSecsSinceEpoch(now + 3600);
        QTest::newRow("content, case ignored") << "*" << QList<QVariantList>{{3, "draft"}}
                                               << QStringList{"odd/quote\"name%.txt", "report.txt"};
        // The empty QVariant holds the place of the second value, so that the 4 lands at index 3,
        // where conditions() starts reading subconditions.
        QTest::newRow("content, case matters") << "*" << QList<QVariantList>{{3, "DRAFT", QVariant(), 4}}
                                               << QStringList{"report.txt"};
        QTest::newRow("content, quote and percent") << "*" << QList<QVariantList>{{3, "100% dr"}}
                                                    << QStringList{"odd/quote\"name%.txt"};
        // Subcondition 5 turns the content term round: of the six .txt files, report.txt and the
        // quote file contain "draft" in some case and drop out, leaving four.
        QTest::newRow("not containing") << "*.txt" << QList<QVariantList>{{3, "draft", QVariant(), 5}}
                                        << QStringList{"annual report.txt", "odd/[x].txt", "odd/caf\xc3\xa9.TXT", "odd/x.txt"};
        // With 4 added, the quote file's lower-case "draft" no longer counts as a match, so it
        // joins the results and only report.txt stays out.
        QTest::newRow("not containing, case matters")
            << "*.txt" << QList<QVariantList>{{3, "DRAFT", QVariant(), 4, 5}}
            << QStringList{"annual report.txt", "odd/[x].txt", "odd/caf\xc3\xa9.TXT", "odd/quote\"name%.txt", "odd/x.txt"};
        QTest::newRow("non-ASCII content, case ignored") << "*" << QList<QVariantList>{{3, "CAF\xc3\x89"}}
                                                         << QStringList{"odd/caf\xc3\xa9.TXT"};
        // The range runs from seven days before now to an hour after it. report.txt is two days
        // old and fits; notes.md at 20 days and big.bin at 400 do not. The pattern *.* also keeps
        // out "empty", which is recent but has no dot in its name.
        QTest::newRow("between dates") << "*.*" << QList<QVariantList>{{6, weekAgo, later}}
                                       << QStringList{"annual report.txt", "odd/[x].txt", "odd/caf\xc3\xa9.TXT",
                                                      "odd/quote\"name%.txt", "odd/x.txt", "report.txt"};
        QTest::newRow("reversed dates give nothing") << "*" << QList<QVariantList>{{6, later, weekAgo}} << QStringList{};
        QTest::newRow("not older than 1 day") << "*.md" << QList<QVariantList>{{7, 1, KSNotOlderDays}} << QStringList{};
        // Three weeks back from 10 March is 17 February, and notes.md, 20 days old, dates from 18
        // February.
        QTest::newRow("not older than 3 weeks") << "*.md" << QList<QVariantList>{{7, 3, KSNotOlderWeeks}}
                                                << QStringList{"sub/notes.md"};
        QTest::newRow("not older than 1 year") << "*.bin" << QList<QVariantList>{{7, 1, KSNotOlderYears}}
                                               << QStringList{};
        // 400 days before now falls in February 2008, which is outside one year and inside two.
        QTest::newRow("not older than 2 years") << "*.bin" << QList<QVariantList>{{7, 2, KSNotOlderYears}}
                                                << QStringList{"sub/big.bin"};
        // The only name matching "sub" is the folder, and a folder never passes a size condition.
        QTest::newRow("less than 5 Mbytes") << "sub" << QList<QVariantList>{{9, 5, KSMbytes}} << QStringList{};
        // Both terms must hold. notes.md with 5242879 bytes passes; big.bin, one byte larger,
        // fails the first term, and the short text files fail the second.
        QTest::newRow("size less than 5 Mbytes") << "*" << QList<QVariantList>{{9, 5, KSMbytes}, {10, 1000, KSBytes}}
                                                 << QStringList{"sub/notes.md"};
        QTest::newRow("size equal to 5 Mbytes") << "*" << QList<QVariantList>{{8, 5, KSMbytes}}
                                                << QStringList{"sub/big.bin"};
        QTest::newRow("empty files") << "*" << QList<QVariantList>{{8, 0, KSBytes}} << QStringList{"sub/empty"};
        // A condition of a type the searcher does not know must not empty the result: the name
        // alone decides.
        QTest::newRow("unknown type ignored") << "notes" << QList<QVariantList>{{42, 1}} << QStringList{"sub/notes.md"};
    }
    void conditions()
    {
        QFETCH(QString, pattern);
        QFETCH(QList<QVariantList>, terms);
        QFETCH(QStringList, found);
        std::vector<KSMetaSearchCondition> conditions;
        for (const QVariantList &t : terms) {
            // value() gives an invalid QVariant past the end of the list, so a term may leave out
            // its second value.
            KSMetaSearchCondition c(t.value(0).toInt(), t.value(1), t.value(2));
            for (int i = 3; i < t.size(); ++i)
                c.addSubcondition(KSMetaSearchCondition(t.at(i).toInt()));
            conditions.push_back(c);
        }
        found.sort();
        QCOMPARE(search(pattern, conditions), found);
    }

    void notOlderRanges()
    {
        const QDateTime now(QDate(2009, 3, 10), QTime(15, 30));
        // The range covers whole days: it starts at midnight of the day counted back to and ends
        // with the last second of today, whatever the time of day in now.
        auto r = notOlderRange(1, KSNotOlderDays, now);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(r.from), QDateTime(QDate(2009, 3, 9), QTime(0, 0)));
        QCOMPARE(QDateTime::fromSecsSinceEpoch(r.to), QDateTime(QDate(2009, 3, 10), QTime(23, 59, 59)));
        r = notOlderRange(2, KSNotOlderWeeks, now);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(r.from), QDateTime(QDate(2009, 2, 24), QTime(0, 0)));
        // A month is a calendar month and not 30 days: 10 March leads to 10 February, 28 days
        // back.
        r = notOlderRange(1, KSNotOlderMonths, now);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(r.from), QDateTime(QDate(2009, 2, 10), QTime(0, 0)));
        QCOMPARE(sizeLimit(5, KSMbytes), quint64(5242880));
        QCOMPARE(sizeLimit(2, KSGbytes), quint64(2) << 30);
        // The largest number times 1024 would wrap round to a small limit. It stays at the maximum
        // instead.
        QCOMPARE(sizeLimit(~quint64(0), KSKbytes), ~quint64(0));
    }

    // Stop: the walk ends, nothing it found reaches the delegate after the
    // finish report, and the finish is reported again when gathering had
    // already finished.
    void stop()
    {
        const QByteArray big = QFile::encodeName(m_tmp.path()) + "/many";
        for (int d = 0; d < 200; ++d) {
            QDir().mkpath(QFile::decodeName(big + "/d" + QByteArray::number(d)));
            for (int f = 0; f < 50; ++f)
                writeFile(big + "/d" + QByteArray::number(d) + "/f" + QByteArray::number(f), "x");
        }
        KSMetaSearcher s;
        Recorder r;
        s.setDelegate(&r);
        // The searcher gets its backend from this factory, so the test decides how far the walk
        // has come when it is stopped.
        s.setBackendFactory([] { return std::make_unique<HeldWalker>(); });
        s.addCondition(KSMetaSearchCondition(1, QFile::decodeName(big)));
        s.startSearching();
        QTRY_VERIFY_WITH_TIMEOUT(r.reports > 0, 30000);
        // Cannot have finished yet: the batches after the first are waiting in HeldWalker.
        QCOMPARE(r.finishes, 0);
        s.stopSearching();
        // Checked with no event loop run in between, so stopSearching() must report the finish
        // before it returns.
        QCOMPARE(r.finishes, 1);
        const size_t reported = r.atFinish.size();
        const int reports = r.reports;
        // Gives the batches that the stop released time to arrive, and the event loop a chance to
        // deliver any call still queued. Neither the report count nor the found paths may change.
        QTest::qWait(200);
        QCOMPARE(r.reports, reports);
        QCOMPARE(s.getFoundPaths().size(), reported);

        // Gathering finished, then Stop: told twice.
        Recorder done;
        s.setDelegate(&done);
        // Clearing the factory gives the searcher its own walker again, so this second run goes to
        // its end unheld.
        s.setBackendFactory(nullptr);
        s.startSearching();
        QTRY_COMPARE_WITH_TIMEOUT(done.finishes, 1, 10000);
        // 200 folders and 200 times 50 files, 10200 in all. A larger number would mean that paths
        // of the stopped run were still in the list.
        QCOMPARE(done.atFinish.size(), size_t(200 + 200 * 50));
        s.stopSearching();
        QCOMPARE(done.finishes, 2);
    }

    void resultsFileSystem()
    {
        const QString folder = QFile::decodeName(m_root + "/sub");
        const QString file = QFile::decodeName(m_root + "/report.txt");
        const QString gone = QFile::decodeName(m_root + "/deleted-since");
        // A name that is no UTF-8 keeps its exact bytes.
        const QByteArray latin1 = m_root + "/odd/r\xe9sum\xe9";
        // Only this one of the two is written. The look-alike below stays missing, so any mix-up
        // of the two names would show in the rows.
        writeFile(latin1, "abc");
        // Its UTF-8 look-alike, whose text is latin1's lossy decoding.
        const QByteArray lookalike = m_root + "/odd/r\xef\xbf\xbdsum\xef\xbf\xbd";
        // Rows come in the order of these paths, and the indexes 0 to 5 below rely on that.
        KSSearchResultsFileSystem fs({m_root + "/sub", m_root + "/report.txt", m_root + "/deleted-since", latin1,
                                      m_root + "/odd/usr-link", lookalike});
        // The path asked for does not matter: the root and one of the found folders both give the
        // same full list of results.
        for (const QString &asked : {QStringLiteral("/"), folder}) {
            const auto rows = fs.directoryContentsAtPath(asked);
            QVERIFY(rows);
            QCOMPARE(rows->size(), size_t(6));
            const RowRecord &f = rows->at(0);
            QCOMPARE(f.fsPath(), folder);
            QCOMPARE(f.type, QString("ArchiveFolder"));
            QCOMPARE(f.kind, QString("Folder"));
            QVERIFY(!f.has(RowRecord::HasRealSize));
            const RowRecord &r = rows->at(1);
            QCOMPARE(r.kind, QString("File"));
            QVERIFY(!r.has(RowRecord::HasType));
            QCOMPARE(r.realSize, quint64(23));
            QVERIFY(r.has(RowRecord::HasDate));
            // Gone since the search: shown so, with no size and no date,
            // and the panel makes none up for it.
            const RowRecord &g = rows->at(2);
            // Comparing the whole field mask proves that nothing else is set, where testing single
            // flags could overlook one.
            QCOMPARE(g.fields, quint32(RowRecord::HasPath | RowRecord::HasKind | RowRecord::Gone));
            QCOMPARE(g.kind, QString("Missing"));
            const RowRecord shown = hDelegate::filledListingRecord(g);
            QVERIFY(shown.has(RowRecord::Gone));
            QVERIFY(!shown.has(RowRecord::HasDate) && !shown.has(RowRecord::HasRealSize));
            QCOMPARE(shown.sizeText(), QString());
            const RowRecord &l = rows->at(3);
            QCOMPARE(l.rawPath(), latin1);
            QCOMPARE(l.realSize, quint64(3));
            // Get Info and opening name the row by its text: back to its bytes.
            QCOMPARE(fs.pathBytes(l.pathText()), latin1);
            QCOMPARE(fs.pathBytes(l.fsPath()), latin1);
            // The two names decode to the same lossy text, so getting each one's own bytes back
            // requires that their fsPath() texts differ.
            QCOMPARE(fs.pathBytes(rows->at(5).fsPath()), lookalike);
            // Shown apart, as a local panel shows them.
            QCOMPARE(hDelegate::filledListingRecord(l).displayName(), QStringLiteral("r\\xE9sum\\xE9"));
            QCOMPARE(hDelegate::filledListingRecord(rows->at(5)).displayName(), QStringLiteral("r\uFFFDsum\uFFFD"));
            // A link to a folder is a folder.
            QCOMPARE(rows->at(4).kind, QString("Folder"));
            QCOMPARE(rows->at(4).type, QString("ArchiveFolder"));
        }
        ::unlink(latin1.constData());
        // No results give an empty list and not a null one, so the panel shows an empty folder
        // rather than an error.
        QCOMPARE(KSSearchResultsFileSystem({}).directoryContentsAtPath("/")->size(), size_t(0));
        QVERIFY(fs.isReflectionOfNativeFileSystem());
        // Changes are refused through this file system, and the check after this one confirms that
        // the file on disk was not touched.
        QVERIFY(!fs.deletePath(file) && !fs.renamePath(file, file + "2") && !fs.createDirectory(folder + "/x"));
        QVERIFY(QFile::exists(file));
        QCOMPARE(fs.description(), QString("Search Results"));
        QCOMPARE(fs.lastError(), QString("Undefined error"));
    }

    // The same name found in look-alike folders (a byte, its escape's four
    // characters, U+FFFD) lists as rows that show their folders apart; a
    // name found once shows alone.
    void sameNameInLookAlikeFoldersShowsTheFolders()
    {
        const QList<QByteArray> folders{m_root + "/dir\xff", m_root + "/dir\\xFF", m_root + "/dir\xef\xbf\xbd"};
        std::vector<QByteArray> found;
        QVERIFY(QDir().mkpath(QFile::decodeName(m_root)));
        for (const QByteArray &f : folders) {
            // Made from raw bytes before writeFile() is called, whose mkpath() goes through
            // decoded text and would create the folder under another name. That same step can
            // already have made the U+FFFD folder, hence EEXIST is accepted.
            QVERIFY2(::mkdir(f.constData(), 0755) == 0 || errno == EEXIST, strerror(errno));
            writeFile(f + "/x.txt", "x");
            found.push_back(f + "/x.txt");
        }
        writeFile(folders.first() + "/only.txt", "1");
        // This name occurs in one folder only, so its row must show no folder after it.
        found.push_back(folders.first() + "/only.txt");
        KSSearchResultsFileSystem fs(found);
        const auto rows = fs.directoryContentsAtPath(QStringLiteral("/"));
        QVERIFY(rows);
        QStringList shown;
        for (const RowRecord &r : *rows)
            shown << hDelegate::filledListingRecord(r).displayName();
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(shown[i].startsWith(QStringLiteral("x.txt")) && shown[i].contains(QString::fromUtf8("\u2014 in ")), qPrintable(shown[i]));
            // The three texts must differ from one another, or the user could not tell which
            // folder a row comes from.
            QCOMPARE(shown.count(shown[i]), 1);
        }
        QVERIFY2(shown[0].endsWith(fileNames::textNaming(folders[0])), qPrintable(shown[0]));
        QVERIFY2(shown[1].endsWith(QFile::decodeName(folders[1])), qPrintable(shown[1]));
        QCOMPARE(shown[3], QStringLiteral("only.txt"));
        ::unlink((folders.first() + "/only.txt").constData());
        // These folders lie inside the shared tree, so they are removed again. rmdir() takes only
        // empty folders, which is why only.txt has to go first.
        for (const QByteArray &f : folders) {
            QCOMPARE(::unlink((f + "/x.txt").constData()), 0);
            QCOMPARE(::rmdir(f.constData()), 0);
        }
    }

    // Results follow their items when renamed in their folder (by device
    // and inode, so an item put under the old name does not take the row);
    // a renamed folder takes the results below it along; a result gone for
    // good stays under its found path.
    void resultsFollowRenames()
    {
        const QByteArray base = QFile::encodeName(m_tmp.path()) + "/follow";
        writeFile(base + "/a/one.txt", "1");
        writeFile(base + "/a/two.txt", "22");
        writeFile(base + "/dir/inner.txt", "333");
        writeFile(base + "/gone.txt", "4444");
        KSSearchResultsFileSystem fs({base + "/a/one.txt", base + "/a/two.txt", base + "/dir", base + "/dir/inner.txt",
                                      base + "/gone.txt"});
        // Lists the items once while all are still under their found paths, before anything is
        // moved.
        QVERIFY(fs.directoryContentsAtPath("/"));
        auto move = [](const QByteArray &from, const QByteArray &to) {
            return ::rename(from.constData(), to.constData()) == 0;
        };
        QVERIFY(move(base + "/a/one.txt", base + "/a/uno.txt"));
        QVERIFY(move(base + "/a/two.txt", base + "/a/deux.txt"));
        // Takes the old name with 12 bytes of text. The row must go on showing the renamed file's
        // 2 bytes, which proves that it follows the item and not the name.
        writeFile(base + "/a/two.txt", "another item");
        QVERIFY(move(base + "/dir", base + "/dir2"));
        QVERIFY(::unlink((base + "/gone.txt").constData()) == 0);
        // The folder still counts as holding results although neither found name in it belongs to
        // its item any more.
        QVERIFY(fs.listsItemsIn(base + "/a"));

        const auto rows = fs.directoryContentsAtPath("/");
        QVERIFY(rows);
        const std::vector<QByteArray> now{base + "/a/uno.txt", base + "/a/deux.txt", base + "/dir2",
                                          base + "/dir2/inner.txt", base + "/gone.txt"};
        // The paths are replaced in place: the order stays that of the search, and row i still
        // stands for the i-th result.
        QCOMPARE(fs.searchPaths(), now);
        for (size_t i = 0; i < now.size(); ++i)
            QCOMPARE(rows->at(i).rawPath(), now[i]);
        // Each file was written with its own length, so the size tells which item a row really
        // shows.
        QCOMPARE(rows->at(0).realSize, quint64(1));
        QCOMPARE(rows->at(1).realSize, quint64(2));
        QCOMPARE(rows->at(2).kind, QString("Folder"));
        QCOMPARE(rows->at(3).realSize, quint64(3));
        QCOMPARE(rows->at(4).fields, quint32(RowRecord::HasPath | RowRecord::HasKind | RowRecord::Gone));
        QVERIFY(fs.listsItemsIn(base + "/dir2"));
        QVERIFY(!fs.listsItemsIn(base + "/dir"));
        // Text the panel names a row by leads to the item's new path.
        QCOMPARE(fs.pathBytes(rows->at(0).fsPath()), base + "/a/uno.txt");
    }

    // A found file deleted, and a new file in its folder that was given its
    // inode number: the row is not the new file's. It stays under its found
    // path, shown as gone, also when the new file takes the found name; the
    // file written over a found path is that row's from then on.
    void resultsNeverFollowAnInodeTakenOver()
    {
        const QByteArray base = QFile::encodeName(m_tmp.path()) + "/reused";
        const QByteArray victim = base + "/victim.txt";
        const QByteArray other = base + "/zz-unrelated.dat";
        writeFile(base + "/keep.txt", "k");
        writeFile(victim, "found body");
        // keep.txt is never touched. It shows that the other row's loss leaves its neighbours in
        // the list alone.
        KSSearchResultsFileSystem fs({victim, base + "/keep.txt"});
        QVERIFY(fs.directoryContentsAtPath("/"));
        struct stat before {};
        QCOMPARE(::stat(victim.constData(), &before), 0);
        QCOMPARE(::unlink(victim.constData()), 0);
        // The case can only be tested if the file system hands out the freed inode number again.
        // Where it does not, the test is skipped and not failed.
        if (!writeWithInode(other, before.st_ino, "an unrelated file body"))
            QSKIP("The file system gave the new file another inode number");

        auto rows = fs.directoryContentsAtPath("/");
        QVERIFY(rows);
        QCOMPARE(rows->at(0).rawPath(), victim);
        QVERIFY(rows->at(0).has(RowRecord::Gone));
        QVERIFY(!rows->at(0).has(RowRecord::HasRealSize) && !rows->at(0).has(RowRecord::HasDate));
        QCOMPARE(fs.searchPaths(), (std::vector<QByteArray>{victim, base + "/keep.txt"}));
        QVERIFY(fs.listsItemsIn(base));
        QCOMPARE(fs.pathBytes(rows->at(0).fsPath()), victim);

        // A new item at the found path is what that row shows from then on,
        // and a rename of it is followed.
        writeFile(victim, "new");
        // The found body was 10 bytes and this one is 3, so the size shows that the row has taken
        // up the new file.
        rows = fs.directoryContentsAtPath("/");
        QVERIFY(rows && !rows->at(0).has(RowRecord::Gone));
        QCOMPARE(rows->at(0).realSize, quint64(3));
        QCOMPARE(::rename(victim.constData(), (base + "/renamed.txt").constData()), 0);
        rows = fs.directoryContentsAtPath("/");
        QVERIFY(rows);
        QCOMPARE(rows->at(0).rawPath(), base + "/renamed.txt");
        QCOMPARE(rows->at(0).realSize, quint64(3));
    }

    // A long list is read in slices side by side, each result from its
    // folder's handle: every row still carries its own path, size, date and
    // kind, missing results and links included.
    void longResultList()
    {
        const QByteArray base = QFile::encodeName(m_tmp.path()) + "/results";
        std::vector<QByteArray> paths;
        for (int i = 0; i < 20000; ++i) {
            // Neighbouring results fall in different folders, 37 in turn, so the rows have to be
            // put back in the order of the search after being read folder by folder.
            const QByteArray p = base + "/d" + QByteArray::number(i % 37) + "/f" + QByteArray::number(i);
            // Size and date are both worked out from i, and the dates are all different, so a row
            // that received another result's data is noticed. The 20 left unwritten are 7, 1007
            // and so on up to 19007.
            if (i % 1000 != 7) // every thousandth result is gone since the search
                writeFile(p, QByteArray(i % 50, 'x'), 1700000000 + i);
            paths.push_back(p);
        }
        paths.push_back(base + "/d1"); // a folder
        QVERIFY(QFile::link(QFile::decodeName(base + "/d2"), QFile::decodeName(base + "/d3/to-d2")));
        paths.push_back(base + "/d3/to-d2"); // a link to a folder is a folder
        KSSearchResultsFileSystem fs(paths);
        const auto rows = fs.directoryContentsAtPath(QStringLiteral("/"));
        QVERIFY(rows);
        QCOMPARE(rows->size(), paths.size());
        for (int i = 0; i < 20000; ++i) {
            const RowRecord &r = (*rows)[size_t(i)];
            QCOMPARE(r.rawPath(), paths[size_t(i)]);
            if (i % 1000 == 7) {
                QCOMPARE(r.fields, quint32(RowRecord::HasPath | RowRecord::HasKind | RowRecord::Gone));
                continue;
            }
            QCOMPARE(r.kind, QString("File"));
            QCOMPARE(r.realSize, quint64(i % 50));
            QCOMPARE(r.date.toSecsSinceEpoch(), qint64(1700000000 + i));
        }
        QCOMPARE(rows->at(20000).type, QString("ArchiveFolder"));
        QCOMPARE(rows->at(20001).type, QString("ArchiveFolder"));
        // The row keeps the path of the link itself and not that of the folder it leads to.
        QCOMPARE(rows->at(20001).rawPath(), base + "/d3/to-d2");
    }

    // A walk that finds something in every folder tells the delegate a few
    // times a second, not once per folder; the first paths come at once
    // and the last ones with the finish.
    void reportsComeByTime()
    {
        static constexpr int kBatches = 400;
        KSMetaSearcher s;
        Recorder r;
        s.setDelegate(&r);
        // The backend ignores the query, so the folder given below need not exist.
        s.setBackendFactory([] { return std::make_unique<SteadyBackend>(kBatches); });
        s.addCondition(KSMetaSearchCondition(1, QStringLiteral("/found")));
        QElapsedTimer took;
        took.start();
        s.startSearching();
        QTRY_VERIFY_WITH_TIMEOUT(r.reports > 0, 10000);
        QCOMPARE(r.last.front(), QByteArray("/found/0"));
        QTRY_COMPARE_WITH_TIMEOUT(r.finishes, 1, 30000);
        const qint64 ms = took.elapsed();
        // The finish carries the whole list, in the order found, and not just the paths since the
        // last report.
        QCOMPARE(r.atFinish.size(), size_t(kBatches));
        QCOMPARE(r.atFinish.back(), QByteArray("/found/") + QByteArray::number(kBatches - 1));
        // The limit grows with the time measured, so a slow machine does not fail the test. The 2
        // leaves room for the immediate first report and for the division rounding down. One
        // report per batch would make 400.
        QVERIFY2(r.reports <= ms / KSMetaSearcher::kReportMs + 2,
                 qPrintable(QStringLiteral("%1 reports in %2 ms").arg(r.reports).arg(ms)));
    }

    void incrementalRows()
    {
        SearchResultsDataSource source;
        QSignalSpy inserted(&source, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&source, &QAbstractItemModel::modelReset);
        source.setSearchPaths({"/a", "/b"});
        source.setSearchPaths({"/a", "/b", "/c"});
        // One insertion for each call: the second list only extends the first, so it adds row 2
        // alone. Argument 1 of rowsInserted is the first new row.
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted.last().at(1).toInt(), 2);
        // A reset would make views drop their selection and scroll position each time the search
        // finds more.
        QCOMPARE(reset.size(), 0);
        QCOMPARE(source.pathAtIndex(2), QByteArray("/c"));
        QCOMPARE(source.pathAtIndex(3), QByteArray());
        QCOMPARE(source.data(source.index(7, 0), Qt::DisplayRole).toString(), QString());
    }

    void pageKeys_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        // Up goes back a full page and stops at row 0. Down goes forward a page less one row: 2 +
        // 10 - 1 is 11.
        QTest::newRow("third row, page of ten") << 2 << 10 << 100 << 0 << 11;
        QTest::newRow("middle") << 50 << 10 << 100 << 40 << 59;
        QTest::newRow("near the end") << 95 << 10 << 100 << 85 << 99;
        QTest::newRow("empty list") << -1 << 10 << 0 << -1 << -1;
        // With nothing selected the keys count from row 0, so down gives 0 + 10 - 1, which is 9.
        QTest::newRow("no selection") << -1 << 10 << 100 << 0 << 9;
        // A page of zero rows must not move the selection: the plain formula for down would go
        // back to row 4.
        QTest::newRow("page of zero") << 5 << 0 << 100 << 5 << 5;
    }
    void pageKeys()
    {
        QFETCH(int, selected);
        QFETCH(int, page);
        QFETCH(int, count);
        QFETCH(int, up);
        QFETCH(int, down);
        QCOMPARE(searchkeys::pageUpRow(selected, page, count), up);
        QCOMPARE(searchkeys::pageDownRow(selected, page, count), down);
        // 220 divided by 20 is 11 rows, and the page is one less. A view lower than one row gives
        // 0 and not -1.
        QCOMPARE(searchkeys::pageOf(220, 20), 10);
        QCOMPARE(searchkeys::pageOf(10, 20), 0);
    }

    void history()
    {
        // An entry used again moves to the front and leaves its old place, so the history holds it
        // once.
        QCOMPARE(updatedHistory({"b", "a", "c"}, "a"), (QStringList{"a", "b", "c"}));
        QCOMPARE(updatedHistory({}, "x"), QStringList{"x"});
        QCOMPARE(updatedHistory({"x"}, ""), QStringList{"x"});
    }

    // A new volume arrives unchecked; the others keep their state; an
    // unmounted one leaves pathsToSearch.
    void volumeChecklist()
    {
        // The last two mounts are not offered for searching, which leaves two rows, both checked
        // at the start.
        QList<QByteArray> mounts{"/", "/media/u/USB", "/Network", "/automount/x"};
        Places::setMountListOverrideForTesting(&mounts);
        SelectVolumeSource source;
        QCOMPARE(source.rowCount(), 2);
        QCOMPARE(source.pathsToSearch(), (QList<QByteArray>{"/", "/media/u/USB"}));
        QCOMPARE(source.data(source.index(0, SelectVolumeSource::NameColumn), Qt::DecorationRole).metaType(),
                 QMetaType::fromType<QIcon>());
        source.setSelectedRow(1, false);
        mounts = QList<QByteArray>{"/", "/media/u/USB", "/media/u/CARD"};
        Places::setMountListOverrideForTesting(&mounts);
        // The source reads the mounts again on this notification. The checks follow at once, so
        // the update must happen within post().
        NotificationCenter::workspaceCenter().post(VolumeWatcher::DidMount);
        QCOMPARE(source.rowCount(), 3);
        // USB was unchecked before the change and stays so, and CARD has arrived unchecked, which
        // leaves only the root.
        QCOMPARE(source.pathsToSearch(), QList<QByteArray>{"/"});
        // CARD is checked before it is unmounted, to show that a checked volume too drops out of
        // the paths once it is gone.
        source.setSelectedRow(2, true);
        mounts = QList<QByteArray>{"/", "/media/u/USB"};
        Places::setMountListOverrideForTesting(&mounts);
        NotificationCenter::workspaceCenter().post(VolumeWatcher::DidUnmount);
        QCOMPARE(source.pathsToSearch(), QList<QByteArray>{"/"});
        source.setSelectedRow(0, false);
        QCOMPARE(source.pathsToSearch(), QList<QByteArray>());
        // A row beyond the list answers with a placeholder text, and setting its check mark is
        // refused.
        QCOMPARE(source.data(source.index(9, 1), Qt::DisplayRole).toString(), QString("X"));
        QVERIFY(!source.setData(source.index(9, 0), Qt::Checked, Qt::CheckStateRole));
        // The override was given the address of a local list, so it is cleared before that list
        // goes out of scope.
        Places::setMountListOverrideForTesting(nullptr);
    }
};

PF_TEST_MAIN_CORE(TestFileSearch)
#include "tst_filesearch.moc"
