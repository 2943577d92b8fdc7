// Copying out of, into and deleting inside mounted file systems: real
// archives made by zip and tar, and the in-memory file system with its
// switches (slow transfers, -255, refused uploads and deletions with or
// without a reply text, hostile names, a second connection).
#include "opstest.h"

#include "../panels/support/recordingservices.h"
#include "fusemount.h"
#include "memoryfilesystem.h"

#include "filesystems/archive/bz2archive.h"
#include "filesystems/archive/gzarchive.h"
#include "filesystems/archive/tararchive.h"
#include "filesystems/archive/ziparchive.h"
#include "base/posix.h"
#include "operations/fsdelete.h"
#include "operations/fsupload.h"
#include "operations/operationtexts.h"
#include "operations/unpack.h"
#include "panels/keys.h"
#include "panels/panelservices.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace optest;
using pf::OperationAnswer::Do;
using pf::OperationAnswer::DoAll;
using pf::OperationAnswer::Skip;
using pf::OperationAnswer::SkipAll;

namespace {

using Mem = pftest::MemoryFileSystemWith<>;
using MemLogin = pftest::MemoryFileSystemWith<pftest::MemSessionLogin>;

template <typename Op>
bool runOp(Op &op, ScriptedView &view, const pf::FileSystemRef &fs, const QStringList &paths, const QString &dest,
           pf::PanelInterface *active = nullptr)
{
    op.setAutoDelete(false);
    view.attach(&op);
    op.setView(&view);
    QSignalSpy done(&op, &pf::DynamicOperation::finished);
    op.doSupposedOperation(fs, paths, dest, active, nullptr, false);
    return done.count() > 0 || done.wait(30000);
}

bool tool(const QString &program, const QStringList &args, const QString &cwd)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every entry below a folder as "path" or "path/" for folders, sorted.
QStringList tree(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        out << p.mid(root.size() + 1) + (fi.isDir() && !fi.isSymLink() ? QStringLiteral("/") : QString());
    }
    out.sort();
    return out;
}

// What a folder saw happen to its names, as inotify reports it: "create
// NAME", "write NAME", "close NAME" (after writing), "moved NAME" (a
// rename into it); a hidden partial file's name reads "<partial>".
class FolderEvents {
public:
    explicit FolderEvents(const QString &folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                            IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FolderEvents() { ::close(m_fd); }
    // The events about one name, in order.
    QStringList about(const QString &name)
    {
        QStringList out;
        alignas(inotify_event) char buf[1 << 16];
        for (ssize_t n; (n = ::read(m_fd, buf, sizeof buf)) > 0;) {
            for (char *p = buf; p < buf + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                p += sizeof(inotify_event) + e->len;
                if (e->mask & IN_Q_OVERFLOW)
                    out << QStringLiteral("overflow");
                if (!e->len || QFile::decodeName(e->name) != name)
                    continue;
                out << QString(e->mask & IN_CREATE ? "create" : e->mask & IN_MODIFY ? "write"
                               : e->mask & IN_CLOSE_WRITE ? "close" : "moved");
            }
        }
        out.removeDuplicates();
        return out;
    }

private:
    int m_fd;
};

constexpr time_t kFolderTime = 1000000000; // 2001-09-09, an even second (ZIP keeps no odd one)
constexpr time_t kSubTime = 1100000000;
constexpr time_t kFileTime = 1200000000;

pf::FileSystemRef openArchive(const QString &path)
{
    if (path.endsWith(".zip"))
        return pf::KSArchive::initWithArchiveAtPath<pf::ZIPArchive>(path).value();
    if (path.endsWith(".gz"))
        return pf::KSArchive::initWithArchiveAtPath<pf::GZArchive>(path).value();
    if (path.endsWith(".bz2"))
        return pf::KSArchive::initWithArchiveAtPath<pf::BZ2Archive>(path).value();
    return pf::KSArchive::initWithArchiveAtPath<pf::TARArchive>(path).value();
}

class RecordingWorkspace : public pf::PanelWorkspace {
public:
    QStringList opened;
    bool openPath(const QByteArray &path) override
    {
        opened << QFile::decodeName(path);
        return true;
    }
    void ejectVolume(const QByteArray &) override {}
    bool isEjectable(const QByteArray &) override { return false; }
};

// A transfer whose work is only to ask, after Stop was pressed.
class AskAfterStop : public pf::Unpack {
public:
    std::atomic<bool> stopped{false};
    int answer = 0;

protected:
    void run() override
    {
        for (int i = 0; i < 2000 && !stopped; ++i)
            QThread::msleep(5);
        answer = riseException(QStringLiteral("item"), QStringLiteral("title"), QString(), QStringLiteral("Replace"),
                               QStringLiteral("Skip"), &m_alreadyExists);
    }
};

} // namespace

class TestTransfers : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    NoticeRecorder m_notices;

    QString tmp(const QString &rel) const { return m_tmp.filePath(rel); }

    // A fresh, empty destination folder.
    QString freshDest()
    {
        static int n = 0;
        const QString d = tmp(QStringLiteral("dest%1").arg(++n));
        QDir().mkpath(d);
        return d;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const QString src = tmp("src");
        QVERIFY(QDir().mkpath(src + "/docs/sub") && QDir().mkpath(src + "/emptydir"));
        QVERIFY(writeFile(src + "/docs/a.txt", "alpha"));
        QVERIFY(writeFile(src + "/docs/sub/b.txt", "beta"));
        QVERIFY(writeFile(src + "/top.txt", "top"));
        QVERIFY(tool("zip", {"-q", "-r", tmp("t.zip"), "docs", "emptydir", "top.txt"}, src));
        QVERIFY(tool("tar", {"-cf", tmp("t.tar"), "docs", "emptydir", "top.txt"}, src));

        // One file of several write chunks in each kind of archive.
        const QString big = tmp("big");
        QVERIFY(QDir().mkpath(big));
        QByteArray data(600 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char((i * 7919) >> 5);
        QVERIFY(writeFile(big + "/one", data));
        QVERIFY(tool("zip", {"-q", tmp("one.zip"), "one"}, big));
        QVERIFY(tool("tar", {"-cf", tmp("one.tar"), "one"}, big));
        QVERIFY(tool("gzip", {"-k", "one"}, big) && QFile::rename(big + "/one.gz", tmp("one.gz")));
        QVERIFY(tool("bzip2", {"-k", "one"}, big) && QFile::rename(big + "/one.bz2", tmp("one.bz2")));

        // Folders with stored times, and a tar that only implies its folder.
        const QString dated = tmp("dated");
        QVERIFY(QDir().mkpath(dated + "/d/sub") && QDir().mkpath(dated + "/only"));
        QVERIFY(writeFile(dated + "/d/sub/f.txt", "f") && writeFile(dated + "/d/g.txt", "g"));
        QVERIFY(writeFile(dated + "/only/h.txt", "h"));
        for (const auto &[rel, secs] : {std::pair{"d/sub/f.txt", kFileTime}, {"d/g.txt", kFileTime},
                                        {"only/h.txt", kFileTime}, {"d/sub", kSubTime}, {"d", kFolderTime}}) {
            const struct timespec times[2] = {{secs, 0}, {secs, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(dated + "/" + rel).constData(), times, 0) == 0);
        }
        QVERIFY(tool("zip", {"-q", "-r", tmp("dated.zip"), "d"}, dated));
        QVERIFY(tool("tar", {"-cf", tmp("dated.tar"), "d"}, dated));
        QVERIFY(tool("tar", {"-cf", tmp("implied.tar"), "only/h.txt"}, dated));

        // A private folder (0700) holding a folder open to all (0777).
        const QString modes = tmp("modes");
        QVERIFY(QDir().mkpath(modes + "/private/open"));
        QVERIFY(writeFile(modes + "/private/open/f.txt", "f"));
        QVERIFY(::chmod(QFile::encodeName(modes + "/private/open").constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(modes + "/private").constData(), 0700) == 0);
        QVERIFY(tool("zip", {"-q", "-r", tmp("modes.zip"), "private"}, modes));
        QVERIFY(tool("tar", {"-cf", tmp("modes.tar"), "private"}, modes));
    }

    // Folders copied out get their stored mode less the umask, as files
    // do (what bsdtar gives them too); a folder that was there keeps its own.
    void foldersGetTheirStoredModes_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("merge");
        QTest::newRow("zip") << "modes.zip" << false;
        QTest::newRow("tar") << "modes.tar" << false;
        QTest::newRow("tar, into a folder there") << "modes.tar" << true;
    }
    void foldersGetTheirStoredModes()
    {
        QFETCH(QString, archive);
        QFETCH(bool, merge);
        const mode_t mask = pf::posix::processUmask();
        const QString dest = freshDest();
        if (merge) {
            QVERIFY(QDir().mkpath(dest + "/private"));
            QVERIFY(::chmod(QFile::encodeName(dest + "/private").constData(), 0751) == 0);
        }
        pf::Unpack op;
        ScriptedView view;
        QVERIFY(runOp(op, view, openArchive(tmp(archive)), {"/private"}, dest));
        QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join(';')));
        QCOMPARE(statOf(dest + "/private").st_mode & 07777, merge ? mode_t(0751) : mode_t(0700 & ~mask));
        QCOMPARE(statOf(dest + "/private/open").st_mode & 07777, mode_t(0777 & ~mask));
        QCOMPARE(readFile(dest + "/private/open/f.txt"), QByteArray("f"));
    }

    // Files copied out of a tar get their stored modes less the umask, as
    // out of a ZIP: one stored open to all does not arrive writable by all.
    // Two names of one file stay two names of one file where both are
    // copied, in either order and when they replace what was there; one
    // copied alone gets its data.
    void tarModesAndHardLinks()
    {
        const mode_t old = ::umask(022);
        auto restore = qScopeGuard([old] { ::umask(old); });
        const QString src = tmp("linked");
        QVERIFY(QDir().mkpath(src + "/lk"));
        for (const auto &[name, mode] : {std::pair{"open.txt", 0666}, {"run.sh", 0777}, {"a", 0640}}) {
            QVERIFY(writeFile(src + "/lk/" + name, name));
            QCOMPARE(::chmod(QFile::encodeName(src + "/lk/" + name).constData(), mode_t(mode)), 0);
        }
        QCOMPARE(::link(QFile::encodeName(src + "/lk/a").constData(), QFile::encodeName(src + "/lk/b").constData()), 0);
        // a first, then its link b; and the link listed before the data.
        QVERIFY(tool("tar", {"-cf", tmp("linked.tar"), "lk/a", "lk/b", "lk/open.txt", "lk/run.sh"}, src));
        QVERIFY(tool("tar", {"-cf", tmp("linkfirst.tar"), "lk/b", "lk/a"}, src));

        for (const QString archive : {"linked.tar", "linkfirst.tar"}) {
            const QString dest = freshDest();
            for (int round = 0; round < 2; ++round) {
                pf::Unpack op;
                ScriptedView view;
                view.answers = {DoAll}; // the second round replaces
                QVERIFY(runOp(op, view, openArchive(tmp(archive)), {"/lk/"}, dest));
                QCOMPARE(view.prompts.size(), round);
                const struct stat a = statOf(dest + "/lk/a"), b = statOf(dest + "/lk/b");
                QVERIFY2(a.st_ino == b.st_ino && a.st_nlink == 2, qPrintable(archive));
                QCOMPARE(a.st_mode & 07777, mode_t(0640));
                QCOMPARE(readFile(dest + "/lk/b"), QByteArray("a"));
                QCOMPARE(op.progressAmount(), op.sizeToProcess());
            }
            if (archive == "linked.tar") {
                QCOMPARE(statOf(dest + "/lk/open.txt").st_mode & 07777, mode_t(0644));
                QCOMPARE(statOf(dest + "/lk/run.sh").st_mode & 07777, mode_t(0755));
            }
            QCOMPARE(tree(dest), archive == "linked.tar" ? QStringList({"lk/", "lk/a", "lk/b", "lk/open.txt", "lk/run.sh"})
                                                         : QStringList({"lk/", "lk/a", "lk/b"}));
        }
        // The link alone: a file of its own with the data.
        const QString dest = freshDest();
        pf::Unpack op;
        ScriptedView view;
        QVERIFY(runOp(op, view, openArchive(tmp("linked.tar")), {"/lk/b"}, dest));
        QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join(';')));
        QCOMPARE(readFile(dest + "/b"), QByteArray("a"));
        QCOMPARE(statOf(dest + "/b").st_nlink, nlink_t(1));
    }

    // A file copied out of any archive is written under a hidden partial
    // name and appears under its own name only whole, by a rename: no byte
    // is ever written under its final name (a kill at any moment leaves
    // nothing there), and nothing partial stays behind.
    void nothingUnderItsNameBeforeComplete_data()
    {
        QTest::addColumn<QString>("archive");
        for (const char *a : {"one.zip", "one.tar", "one.gz", "one.bz2"})
            QTest::newRow(a) << QString(a);
    }
    void nothingUnderItsNameBeforeComplete()
    {
        QFETCH(QString, archive);
        pf::FileSystemRef fs = openArchive(tmp(archive));
        const QString dest = freshDest();
        FolderEvents events(dest);
        pf::Unpack op;
        ScriptedView view;
        QVERIFY(runOp(op, view, fs, {"/one"}, dest));
        QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join(';')));
        // The name comes by a rename and is never created or written to;
        // the partial file's descriptor is closed after it has its name.
        const QStringList seen = events.about("one");
        QVERIFY2(!seen.isEmpty() && seen.first() == "moved", qPrintable(seen.join(',')));
        QVERIFY2(!seen.contains("create") && !seen.contains("write"), qPrintable(seen.join(',')));
        QCOMPARE(tree(dest), QStringList{"one"});
        QCOMPARE(readFile(dest + "/one"), readFile(tmp("big/one")));
    }

    // Out of a tar onto FAT through FUSE: a sparse member larger than FAT
    // keeps (a few KB in the archive) is refused with that reason before
    // anything of it is made there, not even a partial file, and the small
    // file beside it arrives; loose, and inside a folder.
    void tooLargeForTheTargetIsRefusedFirst_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("files") << QStringList{"/big", "/small"} << QStringList{"small"};
        QTest::newRow("in a folder") << QStringList{"/d"} << QStringList{"d/", "d/small"};
    }
    void tooLargeForTheTargetIsRefusedFirst()
    {
        QFETCH(QStringList, items);
        QFETCH(QStringList, after);
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString src = dir.filePath("src"), fatDir = dir.filePath("fat");
        QVERIFY(QDir().mkpath(src + "/d"));
        for (const QString &folder : {src, src + "/d"}) {
            QFile big(folder + "/big");
            QVERIFY(big.open(QIODevice::WriteOnly) && big.write("head") == 4 && big.resize(Q_INT64_C(4400000000)));
            QVERIFY(writeFile(folder + "/small", "small"));
        }
        QVERIFY(tool("tar", {"--sparse", "-cf", dir.filePath("sparse.tar"), "big", "small", "d"}, src));
        QVERIFY(QFileInfo(dir.filePath("sparse.tar")).size() < (1 << 20));
        pf::FileSystemRef fs = openArchive(dir.filePath("sparse.tar"));
        QCOMPARE(fs->getAttributesForItemAtPath("/big")->realSize, quint64(4400000000));
        pf::Unpack op;
        ScriptedView view;
        view.answers = {Skip};
        QVERIFY(runOp(op, view, fs, items, fatDir));
        QCOMPARE(view.titles(), QStringList{"Cannot copy file / " + pf::OperationTexts::tooLargeText(quint64(1) << 31)});
        QCOMPARE(view.prompts[0].itemLine, QString("big"));
        QCOMPARE(view.prompts[0].skipTitle, QString("Skip"));
        QCOMPARE(tree(fatDir), after);
        QCOMPARE(readFile(fatDir + "/" + after.last()), QByteArray("small"));
    }

    // A name that appears while the data comes is never replaced unasked:
    // the clash is asked about as one there from the start.
    void aNameTakenMeanwhileIsAskedAbout_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("skip") << int(Skip) << QByteArray("someone else's");
        QTest::newRow("replace") << int(Do) << QByteArray("new a");
    }
    void aNameTakenMeanwhileIsAskedAbout()
    {
        QFETCH(int, answer);
        QFETCH(QByteArray, content);
        auto fs = std::make_shared<Mem>();
        fs->addFile("/a", "new a");
        const QString dest = freshDest();
        QString writtenTo;
        fs->midDownload = [&](const QString &local) {
            writtenTo = local;
            if (!exists(dest + "/a"))
                writeFile(dest + "/a", "someone else's");
        };
        pf::Unpack op;
        ScriptedView view;
        view.answers = {answer};
        QVERIFY(runOp(op, view, fs, {"/a"}, dest));
        QVERIFY(QFileInfo(writtenTo).fileName().startsWith('.'));
        QCOMPARE(view.titles(), QStringList{"File already exists / Do you want to replace it?"});
        QCOMPARE(readFile(dest + "/a"), content);
        QCOMPARE(tree(dest), QStringList{"a"});
    }

    // Folders copied out of archives keep their stored times, set after
    // their items are in, as files keep theirs; a folder the archive only
    // implies has no stored time and gets the time of the copy. A folder
    // merged into one that was there takes the stored time too.
    void foldersKeepTheirStoredTimes_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("merge");
        QTest::newRow("zip") << "dated.zip" << false;
        QTest::newRow("tar") << "dated.tar" << false;
        QTest::newRow("tar, into a folder there") << "dated.tar" << true;
    }
    void foldersKeepTheirStoredTimes()
    {
        QFETCH(QString, archive);
        QFETCH(bool, merge);
        const QString dest = freshDest();
        if (merge)
            QVERIFY(QDir().mkpath(dest + "/d") && writeFile(dest + "/d/other", "x"));
        pf::Unpack op;
        ScriptedView view;
        QVERIFY(runOp(op, view, openArchive(tmp(archive)), {"/d"}, dest));
        QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join(';')));
        QCOMPARE(statOf(dest + "/d").st_mtim.tv_sec, kFolderTime);
        QCOMPARE(statOf(dest + "/d/sub").st_mtim.tv_sec, kSubTime);
        QCOMPARE(statOf(dest + "/d/sub/f.txt").st_mtim.tv_sec, kFileTime);

        const QString other = freshDest();
        const time_t before = ::time(nullptr);
        pf::Unpack implied;
        ScriptedView impliedView;
        QVERIFY(runOp(implied, impliedView, openArchive(tmp("implied.tar")), {"/only"}, other));
        QVERIFY(statOf(other + "/only").st_mtim.tv_sec >= before);
        QCOMPARE(statOf(other + "/only/h.txt").st_mtim.tv_sec, kFileTime);
    }
    void init() { m_notices.clear(); }

    // Copy out of real archives: folders (an empty one kept), files, the
    // progress total, the notice for the destination.
    void copyOutOfArchives_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::newRow("zip") << "t.zip";
        QTest::newRow("tar") << "t.tar";
    }
    void copyOutOfArchives()
    {
        QFETCH(QString, archive);
        pf::FileSystemRef fs;
        if (archive.endsWith(".zip"))
            fs = pf::KSArchive::initWithArchiveAtPath<pf::ZIPArchive>(tmp(archive)).value();
        else
            fs = pf::KSArchive::initWithArchiveAtPath<pf::TARArchive>(tmp(archive)).value();
        const QString dest = freshDest();
        RecordingPanel panel("/");
        pf::Unpack op;
        ScriptedView view;
        QVERIFY(runOp(op, view, fs, {"/docs/", "/emptydir/", "/top.txt"}, dest, &panel));
        QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join(';')));
        QCOMPARE(tree(dest), QStringList({"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt", "emptydir/", "top.txt"}));
        QCOMPARE(readFile(dest + "/docs/sub/b.txt"), QByteArray("beta"));
        QCOMPARE(op.sizeToProcess(), quint64(5 + 4 + 3));
        QCOMPARE(op.progressAmount(), quint64(12));
        QCOMPARE(view.title, QString("Copy"));
        QVERIFY(view.captions.contains("Copying to \"" + QFileInfo(dest).fileName() + "\""));
        QCOMPARE(view.pause, pf::OperationView::PauseButton::Hidden);
        QVERIFY(panel.calls.contains("deselect"));
        QCOMPARE(m_notices.objectsOf(pf::keys::PanefluxUpdatedLocation), QStringList{dest});
        QVERIFY(view.closed);
    }

    // A sparse file in a tar is not copied out here: the prompt says so,
    // not "Unsupported compression method", and names Decompress. The item
    // is listed under its own name in GNU's old form and in its pax forms,
    // which store it under a stand-in ("GNUSparseFile.N/holes.bin").
    void sparseItemSaysWhy_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::newRow("gnu") << QStringList{"--format=gnu"};
        QTest::newRow("pax 1.0") << QStringList{"--format=pax", "--sparse-version=1.0"};
        QTest::newRow("pax 0.1") << QStringList{"--format=pax", "--sparse-version=0.1"};
    }
    void sparseItemSaysWhy()
    {
        QFETCH(QStringList, format);
        const QString src = tmp("sparse");
        QVERIFY(QDir().mkpath(src));
        QFile f(src + "/holes.bin");
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(4 << 20) && f.seek(2 << 20) && f.write("data") == 4);
        f.close();
        QVERIFY(tool("tar", format + QStringList{"-S", "-cf", tmp("sparse.tar"), "holes.bin"}, src));
        const auto fs = openArchive(tmp("sparse.tar"));
        QVERIFY(fs);
        pf::Unpack op;
        ScriptedView view;
        view.answers = {Skip};
        const QString dest = freshDest();
        QVERIFY(runOp(op, view, fs, {"/holes.bin"}, dest));
        QCOMPARE(view.prompts.size(), 1);
        QVERIFY2(view.titles().first().startsWith("Cannot unpack file / The item is stored as a sparse file")
                     && view.titles().first().contains("Decompress unpacks it whole."),
                 qPrintable(view.titles().first()));
        QCOMPARE(tree(dest), QStringList());
    }

    // Each prompt of the copy out, answered from the script.
    void copyOutPrompts_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("after"); // the destination's tree afterwards
        QTest::addColumn<QByteArray>("aContent");
        QTest::newRow("exists, replace") << "a-exists" << QList<int>{Do} << QStringList{"File already exists / Do you want to replace it?"}
                                         << QStringList{"a", "b"} << QByteArray("new a");
        QTest::newRow("exists, skip") << "a-exists" << QList<int>{Skip} << QStringList{"File already exists / Do you want to replace it?"}
                                      << QStringList{"a", "b"} << QByteArray("old");
        QTest::newRow("folder in the way") << "a-folder" << QList<int>{Do} << QStringList{"File already exists / Do you want to replace it?", "Cannot create file / "}
                                           << QStringList{"a/", "b"} << QByteArray("<folder>");
        QTest::newRow("download fails") << "a-fails" << QList<int>{Skip} << QStringList{"Cannot unpack file / 426 Transfer aborted"}
                                        << QStringList{"b"} << QByteArray("<missing>");
        QTest::newRow("download fails without a reason") << "a-fails-silent" << QList<int>{Skip}
                                                         << QStringList{"Cannot unpack file / Error in archive"}
                                                         << QStringList{"b"} << QByteArray("<missing>");
        // The copy stops, and names the item it never reached.
        QTest::newRow("-255 stops") << "a-fatal" << QList<int>{Skip, Skip}
                                    << QStringList{"Cannot unpack file / 426 Transfer aborted",
                                                   "Not copied / The copy stopped before these items."}
                                    << QStringList{} << QByteArray("<missing>");
    }
    void copyOutPrompts()
    {
        QFETCH(QString, setup);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, after);
        QFETCH(QByteArray, aContent);
        auto fs = std::make_shared<Mem>();
        fs->addFile("/a", "new a");
        fs->addFile("/b", "new b");
        const QString dest = freshDest();
        if (setup == "a-exists")
            QVERIFY(writeFile(dest + "/a", "old"));
        if (setup == "a-folder")
            QVERIFY(QDir().mkpath(dest + "/a"));
        if (setup == "a-fails")
            fs->downloadAnswers.insert("/a", -1);
        if (setup == "a-fails-silent") {
            fs->downloadAnswers.insert("/a", -1);
            fs->noReplyText = true;
        }
        if (setup == "a-fatal")
            fs->downloadAnswers.insert("/a", -255);
        pf::Unpack op;
        ScriptedView view;
        view.answers = answers;
        QVERIFY(runOp(op, view, fs, {"/a", "/b"}, dest));
        QCOMPARE(view.titles(), titles);
        QCOMPARE(tree(dest), after); // no partial or temporary file is left
        QCOMPARE(QFileInfo(dest + "/a").isDir() ? QByteArray("<folder>") : readFile(dest + "/a"), aContent);
        for (const auto &p : view.prompts) {
            QCOMPARE(p.itemLine, QString(p.titleLine == "Not copied" ? "b" : "a"));
            QCOMPARE(p.skipTitle, p.functionTitle.isEmpty() ? QString("Ignore") : QString("Skip"));
        }
    }

    // Replace with the box on answers every later clash at once.
    void replaceAll()
    {
        auto fs = std::make_shared<Mem>();
        const QString dest = freshDest();
        QVERIFY(QDir().mkpath(dest + "/f"));
        for (const char *n : {"a", "b", "c"}) {
            fs->addFile(QString("/f/") + n, QByteArray("new ") + n);
            QVERIFY(writeFile(dest + "/f/" + n, "old"));
        }
        pf::Unpack op;
        ScriptedView view;
        view.answers = {DoAll};
        QVERIFY(runOp(op, view, fs, {"/f"}, dest));
        QCOMPARE(view.prompts.size(), 1);
        for (const char *n : {"a", "b", "c"})
            QCOMPARE(readFile(dest + "/f/" + n), QByteArray("new ") + n);
        QCOMPARE(tree(dest), QStringList({"f/", "f/a", "f/b", "f/c"}));
    }

    // A name that is empty, ".", "..", or holds "/" is skipped with a
    // prompt, inside a folder and at the top level; nothing lands outside.
    void hostileNamesCopiedOut()
    {
        auto fs = std::make_shared<Mem>();
        fs->addFile("/dir/ok", "ok");
        fs->extraNames.insert("/dir", {"..", ".", "", "x/../../evil"});
        fs->addFile("/dir2/f", "f");
        const QString base = freshDest();
        const QString dest = base + "/inner";
        QVERIFY(QDir().mkpath(dest));
        pf::Unpack op;
        ScriptedView view;
        view.answers = {Skip, Skip, Skip, Skip, Skip};
        QVERIFY(runOp(op, view, fs, {"/dir", "/dir2/.."}, dest));
        QCOMPARE(view.prompts.size(), 5);
        for (const auto &p : view.prompts)
            QCOMPARE(p.titleLine, QString("Cannot unpack file"));
        QCOMPARE(tree(base), QStringList({"inner/", "inner/dir/", "inner/dir/ok"}));
        QVERIFY(!fs->calls().join('\n').contains("downloadFileFrom /dir/.."));
    }

    // Nothing is ever written through a link where a folder or file goes.
    void linksInTheDestinationAreNotFollowed()
    {
        auto fs = std::make_shared<Mem>();
        fs->addFile("/d/x", "x");
        fs->addFile("/f", "f");
        const QString dest = freshDest();
        const QString outside = freshDest();
        QVERIFY(QFile::link(outside, dest + "/d"));
        QVERIFY(QFile::link(outside + "/f", dest + "/f"));
        pf::Unpack op;
        ScriptedView view;
        view.answers = {Skip, Do};
        QVERIFY(runOp(op, view, fs, {"/d", "/f"}, dest));
        QCOMPARE(view.titles(), QStringList({"Cannot create folder / ", "File already exists / Do you want to replace it?"}));
        QVERIFY(tree(outside).isEmpty());
        // The replaced link is now the file itself.
        QVERIFY(!QFileInfo(dest + "/f").isSymLink());
        QCOMPARE(readFile(dest + "/f"), QByteArray("f"));
    }

    // Stop during a large download: its partial file is removed, no prompt,
    // nothing after it is copied; once the window is gone one alert names
    // the item in flight and counts the rest (from an archive or a server
    // alike: they are not here).
    void stopDuringDownload_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("archive") << false;
        QTest::newRow("server") << true;
    }
    void stopDuringDownload()
    {
        QFETCH(bool, server);
        pftest::RecordingWindow window;
        pf::PanelServices::setWindow(&window);
        auto restore = qScopeGuard([] { pf::PanelServices::setWindow(nullptr); });
        const std::shared_ptr<pftest::MemoryFileSystem> fs = server
            ? std::shared_ptr<pftest::MemoryFileSystem>(std::make_shared<MemLogin>())
            : std::make_shared<Mem>();
        fs->addFile("/big", QByteArray(1 << 20, 'x'));
        fs->addFile("/later", "later");
        fs->addFile("/more/one", "1");
        fs->slowFrom = 1000;
        const QString dest = freshDest();
        pf::Unpack op;
        ScriptedView view;
        op.setAutoDelete(false);
        view.attach(&op);
        op.setView(&view);
        QSignalSpy done(&op, &pf::DynamicOperation::finished);
        op.doSupposedOperation(fs, {"/big", "/later", "/more"}, dest, nullptr, nullptr, false);
        QTRY_COMPARE(fs->transfersWaiting.load(), 1);
        QVERIFY(op.progressAmount() > 0);
        QVERIFY(window.calls.isEmpty());
        op.Stop();
        QVERIFY(done.wait(20000));
        QVERIFY(view.prompts.isEmpty());
        QVERIFY(tree(dest).isEmpty());
        QCOMPARE(window.calls,
                 QStringList{"alert Copying stopped | \u201cbig\u201d and 2 other items were not copied. | OK"});
    }

    // Stop before any prompt: the next prompt answers Stop at once.
    void stopBeforeAPrompt()
    {
        auto fs = std::make_shared<Mem>();
        AskAfterStop op;
        ScriptedView view;
        view.onPrompt = [](const pf::OperationPrompt &) {}; // nobody answers
        op.setAutoDelete(false);
        view.attach(&op);
        op.setView(&view);
        QSignalSpy done(&op, &pf::DynamicOperation::finished);
        op.doSupposedOperation(fs, {"/a"}, freshDest(), nullptr, nullptr, false);
        op.Stop();
        op.stopped = true;
        QVERIFY(done.wait(10000));
        QCOMPARE(op.answer, SkipAll);
        QCOMPARE(view.prompts.size(), 1);
    }

    // The FTP-family second connection: used for the whole copy and ended
    // after it; a refused login ends the run after one prompt.
    void secondConnection_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("loginFails");
        QTest::newRow("download") << false << false;
        QTest::newRow("download, login refused") << false << true;
        QTest::newRow("upload") << true << false;
        QTest::newRow("upload, login refused") << true << true;
    }
    void secondConnection()
    {
        QFETCH(bool, upload);
        QFETCH(bool, loginFails);
        auto fs = std::make_shared<MemLogin>();
        fs->loginFails = loginFails;
        fs->addFile("/remote/r", "r");
        fs->setCurrentDirectory("/remote");
        fs->clearCalls();
        const QString local = freshDest();
        QVERIFY(writeFile(local + "/l", "l"));
        ScriptedView view;
        if (upload) {
            pf::FSUpload op;
            QVERIFY(runOp(op, view, fs, {local + "/l"}, "/remote"));
        } else {
            pf::Unpack op;
            QVERIFY(runOp(op, view, fs, {"/remote/r"}, local));
        }
        const QStringList calls = fs->calls();
        QVERIFY(calls.contains("second login /remote"));
        if (loginFails) {
            QCOMPARE(view.prompts.size(), 1);
            QCOMPARE(view.prompts[0].itemLine, upload ? QString("Could not login to server for uploading")
                                                      : QString("Could not login to server for downloading"));
            QCOMPARE(view.prompts[0].titleLine, upload ? QString("Cannot start uploading") : QString("Cannot start downloading"));
            QVERIFY(!fs->exists("/remote/l"));
            QVERIFY(!QFile::exists(local + "/r"));
            QVERIFY(!calls.contains("second terminateSession"));
            return;
        }
        QVERIFY(view.prompts.isEmpty());
        QVERIFY(calls.contains(upload ? "second upload /remote/l" : "second download /remote/r"));
        QCOMPARE(calls.last(), QString("second terminateSession"));
        if (upload)
            QCOMPARE(fs->contents("/remote/l"), QByteArray("l"));
        else
            QCOMPARE(readFile(local + "/r"), QByteArray("r"));
    }

    void promptWidth_data()
    {
        QTest::addColumn<int>("itemChars");
        QTest::addColumn<int>("explanationChars");
        QTest::addColumn<int>("width");
        QTest::newRow("empty") << 0 << 0 << 368;
        QTest::newRow("41 fits") << 41 << 10 << 368;
        QTest::newRow("42") << 42 << 0 << 376;
        QTest::newRow("explanation longer") << 5 << 60 << 520;
        QTest::newRow("70") << 70 << 0 << 600;
        QTest::newRow("71 and more") << 300 << 0 << 600;
    }
    void promptWidth()
    {
        QFETCH(int, itemChars);
        QFETCH(int, explanationChars);
        QFETCH(int, width);
        QCOMPARE(pf::Operation::promptWidth(368, QString(itemChars, 'x'), QString(explanationChars, 'y')), width);
        // A wider window never shrinks.
        QCOMPARE(pf::Operation::promptWidth(700, QString(itemChars, 'x'), QString()), std::max(700, 700 + std::min(itemChars > 70 ? 560 : 8 * itemChars, 560) - 328));
    }

    // The Run, View and Edit variants fetch into the private folder and open
    // what they fetched; a second fetch of the same file asks first.
    void fetchAndOpen()
    {
        RecordingWorkspace workspace;
        pf::PanelServices::setWorkspace(&workspace);
        auto fs = std::make_shared<Mem>();
        fs->addFile("/f/one.txt", "1");
        fs->addFile("/f/two.txt", "2");
        fs->addFile("/run.sh", "#!/bin/sh\n");
        const QString dest = freshDest();
        {
            pf::UnpackAndView op;
            ScriptedView view;
            QVERIFY(runOp(op, view, fs, {"/f"}, dest));
            QCOMPARE(view.captions.contains("Unpacking..."), true);
        }
        QCOMPARE(workspace.opened, QStringList({dest + "/f/one.txt", dest + "/f/two.txt"}));
        workspace.opened.clear();
        {
            pf::UnpackAndRun op;
            ScriptedView view;
            QVERIFY(runOp(op, view, fs, {"/run.sh"}, dest));
            QTRY_COMPARE(workspace.opened, QStringList{dest + "/run.sh"});
            QCOMPARE(modeOf(dest + "/run.sh"), mode_t(0600));
        }
        workspace.opened.clear();
        {
            pf::UnpackAndView op;
            ScriptedView view;
            view.answers = {Skip};
            QVERIFY(runOp(op, view, fs, {"/run.sh"}, dest));
            QCOMPARE(view.titles(), QStringList{"File already exists / Do you want to replace it?"});
            QVERIFY(workspace.opened.isEmpty());
        }
        pf::PanelServices::setWorkspace(nullptr);
    }

    // Deletion: bottom-up, confirmation texts, the refresh notice only after
    // a success, the last reply (or nothing) as the detail.
    void deleteBottomUp()
    {
        auto fs = std::make_shared<Mem>();
        fs->addFile("/f/a", "a");
        fs->addFile("/f/s/b", "b");
        fs->addFile("/f/s/c", "c");
        fs->addFile("/g", "g");
        fs->clearCalls();
        pf::FSDelete op;
        ScriptedView view;
        QVERIFY(runOp(op, view, fs, {"/f", "/g"}, QString()));
        QStringList deletes;
        for (const QString &c : fs->calls())
            if (c.startsWith("deletePath "))
                deletes << c.mid(11);
        QCOMPARE(deletes, QStringList({"/f/a", "/f/s/b", "/f/s/c", "/f/s", "/f", "/g"}));
        QVERIFY(!fs->exists("/f") && !fs->exists("/g"));
        QCOMPARE(m_notices.all.filter(pf::keys::PanefluxUpdatedLocationOnFileSystem).size(), 1);
        QCOMPARE(view.title, QString("Delete"));
        QCOMPARE(pf::FSDelete::confirmationList({"/f", "/x/g"}), QString("\"f\", \"g\""));
    }

    void deleteConfirmation()
    {
        auto fs = std::make_shared<Mem>();
        fs->addFile("/a");
        for (const QStringList &paths : {QStringList{"/a"}, QStringList{"/a", "/b/"}}) {
            pf::FSDelete op;
            ScriptedView view;
            op.setAutoDelete(false);
            view.attach(&op);
            op.setView(&view);
            QSignalSpy done(&op, &pf::DynamicOperation::finished);
            op.doSupposedOperation(fs, paths, QString(), nullptr, nullptr, true);
            QCOMPARE(view.confirmCaption, paths.size() == 1 ? QString("Remove item?") : QString("Remove items?"));
            QCOMPARE(view.confirmTarget, paths.size() == 1 ? QString("\"a\"") : QString("\"a\", \"b\""));
            op.Pause(); // Cancel
            QCOMPARE(done.count(), 1);
        }
        QVERIFY(fs->exists("/a"));
        QVERIFY(m_notices.all.isEmpty());
    }

    void deleteFailures_data()
    {
        QTest::addColumn<bool>("noReplyText");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("reply text") << false << "550 Permission denied";
        QTest::newRow("no reply text") << true << "";
    }
    void deleteFailures()
    {
        QFETCH(bool, noReplyText);
        QFETCH(QString, explanation);
        auto fs = std::make_shared<Mem>();
        fs->addFile("/a");
        fs->addFile("/d/b");
        fs->failingDeletes.insert("/a", "550 Permission denied");
        fs->failingDeletes.insert("/d/b", "550 Permission denied");
        fs->noReplyText = noReplyText;
        pf::FSDelete op;
        ScriptedView view;
        view.answers = {Skip, Skip, Skip};
        QVERIFY(runOp(op, view, fs, {"/a", "/d"}, QString()));
        QCOMPARE(view.prompts.size(), 3);
        QCOMPARE(view.prompts[0].titleLine, QString("Can't delete file"));
        QCOMPARE(view.prompts[0].itemLine, QString("/a"));
        QCOMPARE(view.prompts[0].explanation, explanation);
        // The folder still holding b is tried all the same and refused.
        QCOMPARE(view.prompts[2].titleLine, QString("Can't delete directory"));
        QCOMPARE(view.prompts[2].itemLine, QString("/d"));
        // Nothing was deleted: no refresh.
        QVERIFY(m_notices.all.filter(pf::keys::PanefluxUpdatedLocationOnFileSystem).isEmpty());
    }

    // Stop while a folder is being emptied keeps it and every later item.
    void stopInsideAFolder()
    {
        auto fs = std::make_shared<Mem>();
        fs->addFile("/f/a");
        fs->addFile("/f/b");
        fs->addFile("/f/c");
        fs->addFile("/g");
        fs->failingDeletes.insert("/f/b", "busy");
        pf::FSDelete op;
        ScriptedView view;
        view.onPrompt = [&op](const pf::OperationPrompt &) { op.Stop(); };
        QVERIFY(runOp(op, view, fs, {"/f", "/g"}, QString()));
        QCOMPARE(view.prompts.size(), 1);
        QVERIFY(!fs->exists("/f/a"));
        QVERIFY(fs->exists("/f/b") && fs->exists("/f/c") && fs->exists("/f") && fs->exists("/g"));
        QCOMPARE(m_notices.all.filter(pf::keys::PanefluxUpdatedLocationOnFileSystem).size(), 1);
    }

    // A listing can never steer a deletion outside the selection.
    void hostileNamesNotDeleted()
    {
        auto fs = std::make_shared<Mem>();
        fs->addFile("/keep/k");
        fs->addFile("/sel/x");
        fs->extraNames.insert("/sel", {"..", "../keep", "", "."});
        fs->clearCalls();
        pf::FSDelete op;
        ScriptedView view;
        view.answers = {Skip, Skip, Skip, Skip, Skip};
        QVERIFY(runOp(op, view, fs, {"/sel", "/keep/.."}, QString()));
        QCOMPARE(view.prompts.size(), 5);
        QStringList deletes;
        for (const QString &c : fs->calls())
            if (c.startsWith("deletePath "))
                deletes << c.mid(11);
        QCOMPARE(deletes, QStringList({"/sel/x", "/sel"}));
        QVERIFY(fs->exists("/keep/k"));
    }

    // Copy into: remote paths with "/" as destination and below a folder, an
    // exact-name clash check, the refresh notice.
    void uploadPaths_data()
    {
        QTest::addColumn<QString>("dest");
        QTest::newRow("root") << "/";
        QTest::newRow("folder") << "/d";
    }
    void uploadPaths()
    {
        QFETCH(QString, dest);
        const QString local = freshDest();
        QVERIFY(writeFile(local + "/a", "a"));
        QVERIFY(QDir().mkpath(local + "/f/empty"));
        QVERIFY(writeFile(local + "/f/b", "bb"));
        auto fs = std::make_shared<Mem>();
        fs->addFolder("/d");
        pf::FSUpload op;
        ScriptedView view;
        QVERIFY(runOp(op, view, fs, {local + "/a", local + "/f"}, dest));
        QVERIFY(view.prompts.isEmpty());
        const QString base = dest == "/" ? QString() : dest;
        QCOMPARE(fs->contents(base + "/a"), QByteArray("a"));
        QCOMPARE(fs->contents(base + "/f/b"), QByteArray("bb"));
        QVERIFY(fs->exists(base + "/f/empty"));
        QCOMPARE(op.sizeToProcess(), quint64(3));
        QCOMPARE(op.progressAmount(), quint64(3));
        QCOMPARE(m_notices.all.filter(pf::keys::PanefluxUpdatedLocationOnFileSystem).size(), 1);
        QVERIFY(m_notices.objectsOf(pf::keys::PanefluxUpdatedLocation).isEmpty());
        QCOMPARE(pf::FSUpload::remotePath("/", "f/b"), QString("/f/b"));
        QCOMPARE(pf::FSUpload::remotePath("/d/", "a"), QString("/d/a"));
    }

    void uploadClashes_data()
    {
        QTest::addColumn<QString>("remoteName");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QByteArray>("remoteContent"); // of /d/Readme afterwards
        QTest::newRow("case differs: two files") << "README" << QList<int>{} << 0 << QByteArray("local");
        QTest::newRow("same name, skip") << "Readme" << QList<int>{Skip} << 1 << QByteArray("remote");
        QTest::newRow("same name, replace") << "Readme" << QList<int>{Do} << 1 << QByteArray("local");
    }
    void uploadClashes()
    {
        QFETCH(QString, remoteName);
        QFETCH(QList<int>, answers);
        QFETCH(int, prompts);
        QFETCH(QByteArray, remoteContent);
        const QString local = freshDest();
        QVERIFY(writeFile(local + "/Readme", "local"));
        auto fs = std::make_shared<Mem>();
        fs->addFile("/d/" + remoteName, "remote");
        pf::FSUpload op;
        ScriptedView view;
        view.answers = answers;
        QVERIFY(runOp(op, view, fs, {local + "/Readme"}, "/d"));
        QCOMPARE(view.prompts.size(), prompts);
        if (prompts)
            QCOMPARE(view.titles().first(), QString("Item already exists / Do you want to replace it?"));
        QCOMPARE(fs->contents("/d/Readme"), remoteContent);
        QCOMPARE(fs->contents("/d/" + remoteName), remoteName == "Readme" ? remoteContent : QByteArray("remote"));
    }

    // The local walk never follows a link to a folder, never loops, and never
    // opens a pipe; a link to a file sends the file.
    void uploadWalk()
    {
        const QString local = freshDest();
        const QString outside = freshDest();
        QVERIFY(writeFile(outside + "/secret", "secret"));
        QVERIFY(QDir().mkpath(local + "/f"));
        QVERIFY(writeFile(local + "/f/file", "file"));
        QVERIFY(QFile::link(outside, local + "/f/toFolder"));
        QVERIFY(QFile::link(local + "/f", local + "/f/loop"));
        QVERIFY(QFile::link(local + "/f/file", local + "/f/toFile"));
        QVERIFY(::mkfifo(QFile::encodeName(local + "/f/pipe").constData(), 0600) == 0);
        auto fs = std::make_shared<Mem>();
        pf::FSUpload op;
        ScriptedView view;
        view.answers = {Skip, Skip, Skip};
        QVERIFY(runOp(op, view, fs, {local + "/f"}, "/"));
        QCOMPARE(view.prompts.size(), 3);
        QStringList skipped;
        for (const auto &p : view.prompts)
            skipped << p.itemLine;
        skipped.sort();
        QCOMPARE(skipped, QStringList({"/f/loop", "/f/pipe", "/f/toFolder"}));
        QCOMPARE(fs->contents("/f/file"), QByteArray("file"));
        QCOMPARE(fs->contents("/f/toFile"), QByteArray("file"));
        QVERIFY(!fs->exists("/f/toFolder") && !fs->exists("/f/toFolder/secret") && !fs->exists("/f/loop"));
    }

    // A refused upload shows the reply text; all files failing posts no
    // refresh; Stop during an upload shows nothing and sends nothing more.
    void uploadFailures()
    {
        const QString local = freshDest();
        QVERIFY(writeFile(local + "/a", "a"));
        QVERIFY(writeFile(local + "/big", QByteArray(100000, 'b')));
        QVERIFY(writeFile(local + "/z", "z"));
        {
            auto fs = std::make_shared<Mem>();
            fs->failingUploads.insert("/a", "553 Could not create file.");
            pf::FSUpload op;
            ScriptedView view;
            view.answers = {Skip};
            QVERIFY(runOp(op, view, fs, {local + "/a"}, "/"));
            QCOMPARE(view.titles(), QStringList{"Can't upload file / 553 Could not create file."});
            QCOMPARE(view.prompts[0].itemLine, QString("/a"));
            QVERIFY(m_notices.all.filter(pf::keys::PanefluxUpdatedLocationOnFileSystem).isEmpty());
        }
        {
            auto fs = std::make_shared<Mem>();
            fs->slowFrom = 1000;
            pf::FSUpload op;
            ScriptedView view;
            op.setAutoDelete(false);
            view.attach(&op);
            op.setView(&view);
            QSignalSpy done(&op, &pf::DynamicOperation::finished);
            pftest::RecordingWindow window;
            pf::PanelServices::setWindow(&window);
            auto restore = qScopeGuard([] { pf::PanelServices::setWindow(nullptr); });
            op.doSupposedOperation(fs, {local + "/big", local + "/z"}, "/", nullptr, nullptr, false);
            QTRY_COMPARE(fs->transfersWaiting.load(), 1);
            op.Stop();
            QVERIFY(done.wait(20000));
            QVERIFY(view.prompts.isEmpty());
            QVERIFY(!fs->exists("/big") && !fs->exists("/z"));
            QCOMPARE(window.calls,
                     QStringList{"alert Copying stopped | \u201cbig\u201d and 1 other item were not copied. | OK"});
        }
    }
};

PF_TEST_MAIN_CORE(TestTransfers)
#include "tst_transfers.moc"
