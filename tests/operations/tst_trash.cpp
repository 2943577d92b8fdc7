#include "opstest.h"

#include "operations/deleteoperation.h"
#include "operations/trash.h"
#include "base/posix.h"
#include "base/privatedir.h"
#include "base/temporaries.h"
#include "childprocesses.h"
#include "fusemount.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

using namespace optest;
using pf::OperationAnswer::DoAll;
using pf::OperationAnswer::Skip;

// Deletes item on a volume taken for a server's (it has no Trash),
// answering "delete immediately": the titles of what was asked and said.
static QStringList deleteAtOnceOnServerVolume(const QString &net, const QString &item)
{
    pf::Trash::setServerVolumesForTesting({net});
    auto local = qScopeGuard([] { pf::Trash::setServerVolumesForTesting({}); });
    pf::DeleteOperation op;
    ScriptedView view;
    view.answers = {pf::OperationAnswer::Do};
    if (!run(op, view, {item}, QString()))
        return {QStringLiteral("the delete did not end")};
    return view.titles();
}

class TestTrash : public QObject {
    Q_OBJECT

    QString home() const { return QString::fromLocal8Bit(qgetenv("HOME")); }

    // `gio trash --list` through a private session bus (its Trash backend is
    // a gvfs daemon). Empty when the tools are missing.
    QString gioTrashList()
    {
        const QString dbus = QStandardPaths::findExecutable("dbus-run-session");
        const QString gio = QStandardPaths::findExecutable("gio");
        if (dbus.isEmpty() || gio.isEmpty())
            return {};
        QProcess p;
        p.start(dbus, {"--", gio, "trash", "--list"});
        if (!p.waitForFinished(20000))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private Q_SLOTS:
    void homeTrashListedByGio()
    {
        QTemporaryDir dir(home() + "/work-XXXXXX");
        const QString item = dir.filePath("report 1%.txt"), again = dir.filePath("sub/report 1%.txt");
        QVERIFY(QDir().mkpath(dir.filePath("sub")));
        QVERIFY(writeFile(item, "first") && writeFile(again, "second"));
        auto first = pf::Trash::moveToTrash(QFile::encodeName(item));
        auto second = pf::Trash::moveToTrash(QFile::encodeName(again));
        QVERIFY2(first.ok(), qPrintable(first.ok() ? QString() : first.error().message));
        QVERIFY(second.ok());
        const QString trash = QFile::decodeName(pf::Trash::homeTrashPath());
        QCOMPARE(QFile::decodeName(first.value()), trash + "/files/report 1%.txt");
        QCOMPARE(QFile::decodeName(second.value()), trash + "/files/report 1%.txt.2"); // the name was taken
        QVERIFY(!exists(item) && !exists(again));
        QCOMPARE(readFile(QFile::decodeName(second.value())), QByteArray("second"));
        const QByteArray info = readFile(trash + "/info/report 1%.txt.trashinfo");
        QVERIFY(info.startsWith("[Trash Info]\nPath=" + enc(dir.path()).toPercentEncoding("/") + "/report%201%25.txt\n"));
        QVERIFY(info.contains("\nDeletionDate="));
        QCOMPARE(modeOf(trash), mode_t(0700));

        const QString listing = gioTrashList();
        if (listing.isEmpty())
            QSKIP("gio or dbus-run-session missing (scripts/deps installs gvfs and dbus)");
        QVERIFY2(listing.contains("\t" + item + "\n"), qPrintable(listing));
        QVERIFY2(listing.contains("\t" + again + "\n"), qPrintable(listing));
    }

    // An item on another volume goes to that volume's .Trash-$UID, with a
    // path relative to the volume's top folder.
    // Names are bytes: of two siblings "\xff" and the bytes of U+FFFD, only
    // the one asked for goes to the Trash, and its record names it exactly.
    void namesThatAreNotUtf8()
    {
        QTemporaryDir dir(home() + "/bytes-XXXXXX");
        const QByteArray root = enc(dir.path());
        for (const QByteArray &n : {QByteArray("\xff"), QByteArray("\xef\xbf\xbd")}) {
            const int fd = ::open((root + "/" + n).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        pf::DeleteOperation op;
        ScriptedView view;
        op.setAutoDelete(false);
        view.attach(&op);
        op.setView(&view);
        QSignalSpy done(&op, &pf::DynamicOperation::finished);
        op.doSupposedOperation(QList<QByteArray>{root + "/\xff"}, false);
        QVERIFY(done.count() > 0 || done.wait(20000));
        QCOMPARE(view.titles(), QStringList());
        struct stat st;
        QVERIFY(::lstat((root + "/\xff").constData(), &st) != 0);
        QCOMPARE(::lstat((root + "/\xef\xbf\xbd").constData(), &st), 0);
        const QByteArray trash = pf::Trash::homeTrashPath();
        QCOMPARE(::lstat((trash + "/files/\xff").constData(), &st), 0);
        const QByteArray info = readRaw(trash + "/info/\xff.trashinfo");
        QVERIFY2(info.contains("\nPath=" + root.toPercentEncoding("/") + "/%FF\n"), info.constData());
        // Qt cannot remove a name that is not text: the private home goes whole.
        QCOMPARE(::unlink((trash + "/files/\xff").constData()), 0);
        QCOMPARE(::unlink((trash + "/info/\xff.trashinfo").constData()), 0);
    }

    void volumeTrash()
    {
        QTemporaryDir dir;
        TmpfsMount vol(dir.filePath("vol"), "size=1m");
        OPTEST_REQUIRE_TMPFS(vol);
        QVERIFY(QDir().mkpath(dir.filePath("vol/docs")));
        QVERIFY(writeFile(dir.filePath("vol/docs/a"), "a"));
        auto r = pf::Trash::moveToTrash(QFile::encodeName(dir.filePath("vol/docs/a")));
        QVERIFY2(r.ok(), qPrintable(r.ok() ? QString() : r.error().message));
        const QString trash = dir.filePath(QStringLiteral("vol/.Trash-%1").arg(::geteuid()));
        QCOMPARE(r.value(), trash + "/files/a");
        QVERIFY(readFile(trash + "/info/a.trashinfo").contains("\nPath=docs/a\n"));
        QCOMPARE(modeOf(trash), mode_t(0700));
    }

    // Moving many items to the Trash, killed when an item's record is made
    // (empty yet) or written and the item has not moved: the next start
    // removes that record, and no other (those of the items that moved, a
    // record of the user's alike whose item never moved either).
    void killedTrashingLeavesNoRecord_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("record made") << "created";
        QTest::newRow("record written") << "recorded";
    }
    void killedTrashingLeavesNoRecord()
    {
        QFETCH(QString, step);
        QTemporaryDir dir(home() + "/kill-XXXXXX");
        // A Trash of its own (the child's too).
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
        QStringList items;
        for (int i = 0; i < 20; ++i) {
            items << dir.filePath(QStringLiteral("item %1").arg(i));
            QVERIFY(writeFile(items.last(), "x"));
        }
        const QString trash = QFile::decodeName(pf::Trash::homeTrashPath());
        QVERIFY(QDir().mkpath(trash + "/info") && QDir().mkpath(trash + "/files"));
        const QString strayItem = dir.filePath("stray");
        QVERIFY(writeFile(strayItem, "s"));
        const QByteArray strayRecord = "[Trash Info]\nPath=" + enc(strayItem).toPercentEncoding("/")
            + "\nDeletionDate=2024-01-01T00:00:00\n";
        QVERIFY(writeFile(trash + "/info/stray.trashinfo", strayRecord));
        auto records = [&] {
            QStringList l = QDir(trash + "/info").entryList(QDir::Files);
            l.sort();
            return l;
        };

        QVERIFY(pftest::killOnceItSays(QStringList{"--trash-child", "8", step} + items, step.toUtf8()));
        QCOMPARE(records().size(), 9); // 7 moved, the 8th recorded, the user's
        QVERIFY(exists(items[7]));

        pf::Trash::installCleaner();
        pf::removeLeftoverInstances();
        QStringList expected{"stray.trashinfo"};
        for (int i = 0; i < 7; ++i)
            expected << QStringLiteral("item %1.trashinfo").arg(i);
        expected.sort();
        QCOMPARE(records(), expected);
        QCOMPARE(readFile(trash + "/info/stray.trashinfo"), strayRecord);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(exists(items[i]), i >= 7);
        // The item it stopped at goes to the Trash under its own name.
        QVERIFY(pf::Trash::moveToTrash(QFile::encodeName(items[7])).ok());
        QVERIFY(exists(trash + "/files/item 7"));
    }

    void confirmationTexts_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("target");
        QTest::newRow("one") << QStringList{"a"} << "Remove item?" << "\"a\"";
        QTest::newRow("three") << QStringList{"a", "b", "c"} << "Remove items?" << "\"a\", \"b\", \"c\"";
    }
    void confirmationTexts()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, caption);
        QFETCH(QString, target);
        QTemporaryDir dir(home() + "/work-XXXXXX");
        QList<QByteArray> paths;
        for (const QString &n : names) {
            QVERIFY(writeFile(dir.filePath(n), "x"));
            paths << QFile::encodeName(dir.filePath(n));
        }
        pf::DeleteOperation op;
        op.setAutoDelete(false);
        ScriptedView view(&op);
        op.setView(&view);
        QSignalSpy done(&op, &pf::DynamicOperation::finished);
        op.doSupposedOperation(paths, true);
        QCOMPARE(view.title, QString("Move To Trash"));
        QCOMPARE(view.confirmCaption, caption);
        QCOMPARE(view.confirmTarget, target);
        op.ClosePromptWindow();
        QVERIFY(done.wait(10000));
        QCOMPARE(view.remains, QString("%1 items").arg(names.size()));
        for (const QString &p : paths)
            QVERIFY(!exists(p));
    }

    // Items on network volumes are deleted at once after asking; a stored 4
    // deletes later ones without asking; a vanished item is passed over.
    void networkVolumes()
    {
        QTemporaryDir dir(home() + "/work-XXXXXX");
        const QString net = dir.filePath("net");
        QVERIFY(QDir().mkpath(net + "/folder/inner"));
        QVERIFY(writeFile(net + "/skipped", "s") && writeFile(net + "/folder/inner/f", "f") && writeFile(net + "/later", "l"));
        QCOMPARE(::symlink(enc(home()).constData(), enc(net + "/folder/home-link").constData()), 0);
        pf::Trash::setServerVolumesForTesting({net});
        pf::DeleteOperation op;
        ScriptedView view;
        view.answers = {Skip, DoAll};
        NoticeRecorder notices;
        const bool done = run(op, view, {net + "/skipped", net + "/folder", dir.filePath("gone"), net + "/later"}, QString());
        pf::Trash::setServerVolumesForTesting({});
        QVERIFY(done);
        QCOMPARE(view.titles(), (QStringList{"Can't move to Trash / Would you like to delete immediately?",
                                             "Can't move to Trash / Would you like to delete immediately?"}));
        QCOMPARE(view.prompts.first().functionTitle, QString("Delete"));
        QVERIFY(exists(net + "/skipped"));
        QVERIFY(!exists(net + "/folder") && !exists(net + "/later"));
        QVERIFY(exists(home())); // the link inside was removed, not followed
        // One notice per run of consecutive missing items in one folder.
        QCOMPARE(notices.objectsOf("PanefluxUpdatedLocation"), (QStringList{net, dir.path(), net}));
    }

    void permissionDenied()
    {
        QTemporaryDir dir(home() + "/work-XXXXXX");
        QCOMPARE(::chmod(enc(dir.path()).constData(), 0755), 0);
        const QString locked = dir.filePath("locked");
        QVERIFY(QDir().mkpath(locked) && writeFile(locked + "/item", "m"));
        QCOMPARE(::chmod(enc(locked).constData(), 0555), 0);
        pf::DeleteOperation op;
        ScriptedView view;
        {
            AsUnprivileged nobody;
            QVERIFY(run(op, view, {locked + "/item"}, QString()));
        }
        QCOMPARE(::chmod(enc(locked).constData(), 0755), 0);
        QCOMPARE(view.titles(), QStringList{"Can't move to Trash / Permission denied."});
        QVERIFY(exists(locked + "/item"));
    }

    // Deleting at once on a server volume (sshfs) that refuses an item deep
    // inside: the message says why, what was deleted and what is left.
    void deleteAtOnceFailingPartWay()
    {
        QTemporaryDir dir;
        const QString mnt = dir.filePath("mnt");
        auto sshfs = fusetest::FuseMount::sshfs(mnt);
        FUSETEST_REQUIRE(sshfs);
        const QString batch = mnt + "/batch";
        QVERIFY(QDir().mkpath(batch + "/kept"));
        for (int i = 0; i < 50; ++i)
            QVERIFY(writeFile(batch + QStringLiteral("/file %1").arg(i), "x"));
        QVERIFY(writeFile(batch + "/kept/last", "l"));
        QCOMPARE(::chmod(enc(batch + "/kept").constData(), 0555), 0);
        auto unlock = qScopeGuard([&] { ::chmod(enc(batch + "/kept").constData(), 0755); });
        pf::DeleteOperation op;
        ScriptedView view;
        view.answers = {DoAll};
        QVERIFY(run(op, view, {batch}, QString()));
        QCOMPARE(view.titles(),
                 (QStringList{"Can't move to Trash / Would you like to delete immediately?",
                              "Can't delete / Permission denied. 50 items were deleted. \u201cbatch\u201d is still "
                              "there with 2 items left in it."}));
        QCOMPARE(QDir(batch).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"kept"});
        QVERIFY(exists(batch + "/kept/last"));
    }

    // Deleting at once goes to any depth: a folder nested deeper than
    // any path can name, a file at its bottom.
    void deleteAtOnceAnyDepth()
    {
        QTemporaryDir dir(home() + "/work-XXXXXX");
        const QString net = dir.filePath("net");
        QVERIFY(QDir().mkpath(net));
        const int netFd = ::open(enc(net).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(netFd >= 0);
        auto cleanUp = qScopeGuard([netFd] {
            (void)pf::posix::removeTreeAt(netFd, "deep"); // Qt cannot reach so deep
            ::close(netFd);
        });
        QCOMPARE(::mkdirat(netFd, "deep", 0755), 0);
        int fd = ::openat(netFd, "deep", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < 5000 && fd >= 0; ++i) {
            const int sub = ::mkdirat(fd, "level", 0755) == 0 ? ::openat(fd, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            ::close(fd);
            fd = sub;
        }
        QVERIFY(fd >= 0);
        const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(file >= 0);
        ::close(file);
        ::close(fd);

        pf::Trash::setServerVolumesForTesting({net});
        auto local = qScopeGuard([] { pf::Trash::setServerVolumesForTesting({}); });
        pf::DeleteOperation op;
        ScriptedView view;
        view.answers = {pf::OperationAnswer::Do};
        QVERIFY(run(op, view, {net + "/deep"}, QString(), nullptr, nullptr, 120000));
        QCOMPARE(view.titles(), QStringList{"Can't move to Trash / Would you like to delete immediately?"});
        QVERIFY(!exists(net + "/deep"));
    }

    // Deleting at once a folder one item of which cannot go: everything
    // else goes, the message counts what went and what stayed, and every
    // folder that stays keeps the mode it had (a user's delete never opens
    // a folder up to empty it).
    void deleteAtOnceKeepsWhatCannotGo_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<int>("mode"); // of the folder holding what stays
        QTest::addColumn<QString>("reason");
        QTest::newRow("a read-only folder") << "read-only" << 0555 << "Permission denied.";
        QTest::newRow("a folder that cannot be searched") << "read-only" << 0444 << "Permission denied.";
        QTest::newRow("an immutable file") << "immutable" << 0500 << "Operation not permitted.";
    }
    void deleteAtOnceKeepsWhatCannotGo()
    {
        QFETCH(QString, why);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        const bool root = ::geteuid() == 0;
        if (why == "immutable" && !root)
            QSKIP("needs root: an immutable flag");
        QTemporaryDir dir;
        QCOMPARE(::chmod(enc(dir.path()).constData(), 0755), 0); // nobody passes through
        const QString net = dir.filePath("net"), top = net + "/top";
        QVERIFY(QDir().mkpath(top + "/sub/stuck-in") && QDir().mkpath(top + "/sub/empty"));
        for (const QString &f : {top + "/a", top + "/b", top + "/sub/c", top + "/sub/stuck-in/stuck"})
            QVERIFY(writeFile(f, "x"));
        const QByteArray stuck = enc(top + "/sub/stuck-in/stuck");
        std::unique_ptr<AsUnprivileged> nobody;
        if (why == "immutable") {
            if (!optest::setImmutable(QFile::decodeName(stuck), true))
                QSKIP("the file system here keeps no immutable flag");
        } else if (root) {
            // As an ordinary user: the tree is nobody's, and nobody deletes it.
            for (const QString &p : {net, top, top + "/a", top + "/b", top + "/sub", top + "/sub/c",
                                     top + "/sub/empty", top + "/sub/stuck-in", top + "/sub/stuck-in/stuck"})
                QCOMPARE(::chown(enc(p).constData(), 65534, 65534), 0);
        }
        const QList<QPair<QString, mode_t>> modes{
            {top, 0751}, {top + "/sub", 0775}, {top + "/sub/stuck-in", mode_t(mode)}};
        for (const auto &[p, m] : modes)
            QCOMPARE(::chmod(enc(p).constData(), m), 0);
        auto unstick = qScopeGuard([&] {
            ::chmod(enc(top + "/sub/stuck-in").constData(), 0755);
            optest::setImmutable(QFile::decodeName(stuck), false);
        });
        if (why == "read-only")
            nobody = std::make_unique<AsUnprivileged>();

        const QStringList titles = deleteAtOnceOnServerVolume(net, top);
        nobody.reset();
        QCOMPARE(titles,
                 (QStringList{"Can't move to Trash / Would you like to delete immediately?",
                              "Can't delete / " + reason
                                  + " 4 items were deleted. \u201ctop\u201d is still there with 3 items left in it."}));
        QCOMPARE(QDir(top).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"sub"});
        QCOMPARE(QDir(top + "/sub").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"stuck-in"});
        QVERIFY(exists(top + "/sub/stuck-in/stuck"));
        for (const auto &[p, m] : modes)
            QCOMPARE(modeOf(p), m);
    }

    // A file system mounted inside a folder deleted at once is not entered:
    // what it holds is not the folder's, and its folder stays.
    void deleteAtOnceLeavesAMountInside()
    {
        QTemporaryDir dir(home() + "/work-XXXXXX");
        const QString net = dir.filePath("net"), top = net + "/holder";
        QVERIFY(QDir().mkpath(top + "/vol") && writeFile(top + "/loose", "x"));
        TmpfsMount vol(top + "/vol", "size=64k");
        OPTEST_REQUIRE_TMPFS(vol);
        QVERIFY(writeFile(top + "/vol/theirs", "kept"));
        QCOMPARE(deleteAtOnceOnServerVolume(net, top),
                 (QStringList{"Can't move to Trash / Would you like to delete immediately?",
                              "Can't delete / Device or resource busy. 1 item was deleted. \u201cholder\u201d is still "
                              "there with 1 item left in it."}));
        QCOMPARE(readFile(top + "/vol/theirs"), QByteArray("kept"));
        QVERIFY(!exists(top + "/loose"));
    }

    // A volume where no Trash can be made (its top folder is not ours to
    // write): the prompt says why, and offers to delete at once.
    void noTrashOnTheVolume_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("delete") << int(pf::OperationAnswer::Do);
        QTest::newRow("skip") << int(Skip);
    }
    void noTrashOnTheVolume()
    {
        QFETCH(int, answer);
        QTemporaryDir dir;
        QCOMPARE(::chmod(enc(dir.path()).constData(), 0755), 0); // nobody passes through
        TmpfsMount vol(dir.filePath("vol"), "size=1m,mode=0755");
        OPTEST_REQUIRE_TMPFS(vol);
        const QString docs = dir.filePath("vol/docs");
        QVERIFY(QDir().mkpath(docs) && writeFile(docs + "/a", "a"));
        if (::geteuid() == 0) {
            QCOMPARE(::chown(enc(docs).constData(), 65534, 65534), 0);
            QCOMPARE(::chown(enc(docs + "/a").constData(), 65534, 65534), 0);
        } else {
            QCOMPARE(::chmod(enc(dir.filePath("vol")).constData(), 0555), 0);
        }
        pf::DeleteOperation op;
        ScriptedView view;
        view.answers = {answer};
        {
            AsUnprivileged nobody;
            QVERIFY(run(op, view, {docs + "/a"}, QString()));
        }
        QCOMPARE(view.titles(),
                 QStringList{QStringLiteral("Can't move to Trash / No Trash can be made on the volume \u201c%1\u201d "
                                            "(Permission denied). Would you like to delete immediately?")
                                 .arg(dir.filePath("vol"))});
        QCOMPARE(exists(docs + "/a"), answer == Skip);
        QVERIFY(!exists(dir.filePath(QStringLiteral("vol/.Trash-%1").arg(::geteuid()))));
    }

    // Trashing a mount point fails with an error that is not about rights.
    void unrecognisedError()
    {
        QTemporaryDir dir(home() + "/work-XXXXXX");
        TmpfsMount vol(dir.filePath("vol"), "size=64k");
        OPTEST_REQUIRE_TMPFS(vol);
        pf::DeleteOperation op;
        ScriptedView view;
        QVERIFY(run(op, view, {dir.filePath("vol")}, QString()));
        QCOMPARE(view.titles(), QStringList{"Can't move to Trash / An unrecognised error occured during the operation."});
        QCOMPARE(view.prompts.first().skipTitle, QString("Ignore"));
    }
};

// The child of killedTrashingLeavesNoRecord: moves the items to the Trash
// one by one and says the step once the stopAt-th item's record reaches
// it, then waits to be killed.
static int trashChild(int stopAt, const QByteArray &step, const QStringList &items)
{
    int recorded = 0;
    pf::Trash::setRecordedHookForTesting([&](const char *now) {
        if (step != now || ++recorded != stopAt)
            return;
        std::printf("%s\n", now);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    for (const QString &item : items)
        if (!pf::Trash::moveToTrash(QFile::encodeName(item)).ok())
            return 1;
    return 0;
}

int main(int argc, char **argv)
{
    // The child keeps the parent's private folders and Trash.
    const bool child = argc > 2 && std::strcmp(argv[1], "--trash-child") == 0;
    if (!child)
        pftest::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    if (child) {
        QStringList items;
        for (int i = 4; i < argc; ++i)
            items << QString::fromLocal8Bit(argv[i]);
        return trashChild(std::atoi(argv[2]), argv[3], items);
    }
    TestTrash tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_trash.moc"
