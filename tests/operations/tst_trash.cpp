#include "opstest.h"

#include "operations/deleteoperation.h"
#include "operations/trash.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fcntl.h>

using namespace optest;
using pf::OperationAnswer::DoAll;
using pf::OperationAnswer::Skip;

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

PF_TEST_MAIN_CORE(TestTrash)
#include "tst_trash.moc"
