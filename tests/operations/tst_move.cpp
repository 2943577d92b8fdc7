#include "opstest.h"
#include "fusemount.h"

#include "base/notificationcenter.h"
#include "operations/moveoperation.h"
#include "operations/operationtexts.h"

#include <QTemporaryDir>

using namespace optest;
using pf::OperationAnswer::Skip;

class TestMove : public QObject {
    Q_OBJECT

    NoticeRecorder m_notices;

private Q_SLOTS:
    void init() { m_notices.clear(); }

    // On one volume a folder is renamed as a whole (same inode, no bytes
    // copied); /a/b into /a/bc is allowed; a link moves as the link.
    void sameVolume()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a");
        QVERIFY(QDir().mkpath(a + "/b/inner") && QDir().mkpath(a + "/bc"));
        QVERIFY(writeFile(a + "/b/inner/f", QByteArray(100000, 'f')) && writeFile(a + "/target", "t"));
        QCOMPARE(::symlink("target", enc(a + "/link").constData()), 0);
        const ino_t inode = statOf(a + "/b").st_ino;
        pf::MoveOperation op;
        ScriptedView view;
        QVERIFY(run(op, view, {a + "/b", a + "/link"}, a + "/bc"));
        QCOMPARE(view.titles(), QStringList());
        QCOMPARE(view.title, QString("Move"));
        QCOMPARE(statOf(a + "/bc/b").st_ino, inode);
        QVERIFY(!exists(a + "/b") && exists(a + "/bc/b/inner/f"));
        QCOMPARE(op.progressAmount(), quint64(0)); // the folder rename moved no bytes
        QVERIFY(QFileInfo(a + "/bc/link").isSymLink() && !exists(a + "/link"));
        QCOMPARE(readFile(a + "/target"), QByteArray("t"));
        QCOMPARE(m_notices.objectsOf("PanefluxUpdatedLocation"), (QStringList{a, a + "/bc"})); // one notice for consecutive items of one folder
        QVERIFY(view.captions.contains("Moving to \"bc\""));
    }

    void intoItsOwnSubfolder()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("a/sub")));
        pf::MoveOperation op;
        ScriptedView view;
        view.answers = {Skip, Skip};
        QVERIFY(run(op, view, {dir.filePath("a")}, dir.filePath("a/sub")));
        // Asked once for the item, never again under the copy's words.
        QCOMPARE(view.titles(), (QStringList{"Cannot move / You can't move folder to its own subfolder."}));
        QVERIFY(exists(dir.filePath("a/sub")) && !exists(dir.filePath("a/sub/a")));
    }

    // Across volumes: the tree arrives whole, links stay links, emptied
    // source folders go; a skipped file stays at the source with its folders.
    void acrossVolumes()
    {
        QTemporaryDir dir;
        TmpfsMount other(dir.filePath("other"), "size=8m");
        OPTEST_REQUIRE_TMPFS(other);
        const QString src = dir.filePath("src"), dst = dir.filePath("other");
        QVERIFY(QDir().mkpath(src + "/t/keep/deep") && QDir().mkpath(src + "/t/go/deeper") && QDir().mkpath(dst + "/t/keep/deep"));
        QVERIFY(writeFile(src + "/t/keep/deep/exists", "new") && writeFile(dst + "/t/keep/deep/exists", "old"));
        QVERIFY(writeFile(src + "/t/go/deeper/f", QByteArray(200000, 'f'), 0640));
        QVERIFY(writeFile(src + "/t/top", "top"));
        QCOMPARE(::symlink("/nonexistent/target", enc(src + "/t/go/dangling").constData()), 0);
        QCOMPARE(::chmod(enc(src + "/t/go").constData(), 0701), 0);
        pf::MoveOperation op;
        ScriptedView view;
        view.answers = {Skip};
        QVERIFY(run(op, view, {src + "/t"}, dst));
        QCOMPARE(view.titles(), QStringList{"File exists. Do you want to replace / with \"exists\", 3, " +
                                            pf::OperationTexts::dateDescription(statOf(src + "/t/keep/deep/exists").st_mtim.tv_sec) + "?"});
        QCOMPARE(readFile(dst + "/t/go/deeper/f").size(), 200000);
        QCOMPARE(modeOf(dst + "/t/go/deeper/f"), mode_t(0640));
        QCOMPARE(modeOf(dst + "/t/go"), mode_t(0701));
        QCOMPARE(QFile::symLinkTarget(dst + "/t/go/dangling"), QString("/nonexistent/target"));
        QCOMPARE(readFile(dst + "/t/top"), QByteArray("top"));
        QCOMPARE(readFile(dst + "/t/keep/deep/exists"), QByteArray("old"));
        // What was moved is gone; what was skipped stays with its folders.
        QVERIFY(!exists(src + "/t/go") && !exists(src + "/t/top"));
        QCOMPARE(readFile(src + "/t/keep/deep/exists"), QByteArray("new"));
    }

    // Onto a server's folder through sshfs, whose writes go out behind the
    // call: a write the server refuses (its disk is full) shows only when
    // the file is closed, or, for a bigger file, when it is synced before
    // it takes its name (an input/output error there). The copy fails
    // before the file takes its name with the same reason, nothing is left
    // at the target, and a move keeps its source.
    void ontoAServerThatRefusesTheDataLate_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<int>("size");
        QTest::newRow("copy") << false << 32 * 1024;
        QTest::newRow("move") << true << 32 * 1024;
        QTest::newRow("copy, 3 MB") << false << 3 * 1024 * 1024;
        QTest::newRow("move, 3 MB") << true << 3 * 1024 * 1024;
    }
    void ontoAServerThatRefusesTheDataLate()
    {
        QFETCH(bool, move);
        QFETCH(int, size);
        if (::geteuid() != 0)
            QSKIP("a loopback sshd needs root");
        QTemporaryDir dir;
        auto mount = fusetest::FuseMount::sshfsOnSmallServer(dir.path());
        FUSETEST_REQUIRE(mount);
        QVERIFY(fusetest::fillUp(dir.filePath("server/filler")));
        // One write of the file system's: the server's refusal comes back
        // after the call.
        const QString src = dir.filePath("data");
        QVERIFY(writeFile(src, QByteArray(size, 'd')));
        std::unique_ptr<pf::CopyOperation> op(move ? new pf::MoveOperation : new pf::CopyOperation);
        ScriptedView view;
        view.answers = {Skip};
        QVERIFY(run(*op, view, {src}, dir.filePath("mnt")));
        QCOMPARE(view.titles(), QStringList{"Cannot copy file / There's not enough free space to fit this file. "});
        QCOMPARE(readFile(src), QByteArray(size, 'd'));
        QVERIFY(!exists(dir.filePath("mnt/data")));
        QCOMPARE(QDir(dir.filePath("mnt")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Disk full during a move: every item whose copy failed is still in place.
    void diskFull()
    {
        QTemporaryDir dir;
        TmpfsMount small(dir.filePath("small"), "size=1m");
        OPTEST_REQUIRE_TMPFS(small);
        const QString src = dir.filePath("src");
        QVERIFY(QDir().mkpath(src));
        QVERIFY(writeFile(src + "/a", QByteArray(300 * 1024, 'a')));
        QVERIFY(writeFile(src + "/b", QByteArray(1536 * 1024, 'b')));
        QVERIFY(writeFile(src + "/c", QByteArray(100 * 1024, 'c')));
        pf::MoveOperation op;
        ScriptedView view;
        QVERIFY(run(op, view, {src + "/a", src + "/b", src + "/c"}, dir.filePath("small")));
        QCOMPARE(view.titles(), QStringList{"Cannot copy file / There's not enough free space to fit this file. "});
        QVERIFY(!exists(src + "/a") && !exists(src + "/c"));
        QCOMPARE(readFile(src + "/b").size(), 1536 * 1024);
        QVERIFY(!exists(dir.filePath("small/b")));
        QCOMPARE(readFile(dir.filePath("small/a")).size(), 300 * 1024);
    }
};

PF_TEST_MAIN_CORE(TestMove)
#include "tst_move.moc"
