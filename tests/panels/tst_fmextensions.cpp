/*
 * Exercises the file helpers of the panels against real files in temporary folders: colour labels,
 * comments, free names, folder sizes, volume questions, mounting and ejecting. Each test makes its
 * own folder, passes paths as raw bytes and checks both the answer and what was left on disk, so
 * no state passes from one test to the next. The data-driven tests take their rows from the method
 * of the same name ending in _data. Failures are expected as results with an error, or as a
 * negative or empty answer.
 */
#include "bytefiles.h"
#include "pftest.h"

#include "base/posix.h"
#include "panels/fmextensions.h"

#include <sys/stat.h>
#include <sys/types.h>

using namespace pf;

namespace {
// A failed QVERIFY returns from this helper only, so the calling test is marked as failed but
// still runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A path the test made, as the bytes the calls take.
QByteArray bytes(const QString &path) { return QFile::encodeName(path); }
} // namespace

class TestFmExtensions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labelRoundTrip_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("read");
        QTest::newRow("label 2 as Get Info writes it") << 5 << 5;
        // The label number sits above the low bit, and reading gives that bit set: 14 is 7 * 2,
        // read back as 7 * 2 + 1 = 15.
        QTest::newRow("label 7 without the low bit") << 14 << 15;
        QTest::newRow("label 1") << 3 << 3;
        QTest::newRow("no label") << 0 << 0;
        // A low bit with no number above it is no label, so 1 reads as 0.
        QTest::newRow("only the low bit") << 1 << 0;
        // Plus binds tighter than the stream operator, so the row holds 261 as written and 5 as
        // read.
        QTest::newRow("high bits ignored") << 0x100 + 5 << 5;
    }
    void labelRoundTrip()
    {
        QFETCH(int, written);
        QFETCH(int, read);
        QTemporaryDir dir;
        const QByteArray file = bytes(dir.filePath("f"));
        writeFile(dir.filePath("f"), "x");
        QCOMPARE(colorOfPath(file), 0);
        // Start from label 7, so that the rows reading 0 have to clear a label that is really
        // there.
        QVERIFY(setColor(7 * 2 + 1, file).ok());
        QVERIFY(setColor(written, file).ok());
        QCOMPARE(colorOfPath(file), read);
        // Clearing removes the attribute itself; storing a zero would fail here for the "no label"
        // row.
        QCOMPARE(posix::getXattr(file, kLabelAttribute).ok(), read != 0);
    }

    void labelEdges()
    {
        QTemporaryDir dir;
        const QByteArray file = bytes(dir.filePath("f"));
        writeFile(dir.filePath("f"), "x");
        // A missing file answers below zero, which keeps it apart from an unlabelled file, which
        // answers 0.
        QVERIFY(colorOfPath(bytes(dir.filePath("missing"))) < 0);
        QVERIFY(!setColor(5, bytes(dir.filePath("missing"))).ok());
        // Whatever another program stored there is no label.
        QVERIFY(posix::setXattr(file, kLabelAttribute, "purple").ok());
        QCOMPARE(colorOfPath(file), 0);
        // A lone digit is a number but still not what a label is stored as, so it reads as no
        // label too.
        QVERIFY(posix::setXattr(file, kLabelAttribute, "9").ok());
        QCOMPARE(colorOfPath(file), 0);
        // A file system without user attributes keeps no label and no comment.
        const QByteArray proc("/proc/self/comm");
        QCOMPARE(colorOfPath(proc), 0);
        QVERIFY(!setColor(5, proc).ok());
        QCOMPARE(getFinderCommentForPath(proc), QString());
        QVERIFY(!setFinderCommentForPath(proc, QStringLiteral("note")).ok());
    }

    void comments()
    {
        QTemporaryDir dir;
        const QByteArray file = bytes(dir.filePath("c"));
        writeFile(dir.filePath("c"), "x");
        QCOMPARE(getFinderCommentForPath(file), QString());
        const QString accented = QStringLiteral("Café crème, naïve façade — 東京");
        QVERIFY(setFinderCommentForPath(file, accented).ok());
        QCOMPARE(getFinderCommentForPath(file), accented);
        // The limit itself is allowed. One character more is refused with code 1, and the comment
        // stored before stays as it was, since the length is checked before anything is replaced.
        QVERIFY(setFinderCommentForPath(file, QString(kMaxCommentLength, QLatin1Char('a'))).ok());
        auto tooLong = setFinderCommentForPath(file, QString(kMaxCommentLength + 1, QLatin1Char('a')));
        QVERIFY(!tooLong.ok());
        QCOMPARE(tooLong.error().code, 1);
        QCOMPARE(getFinderCommentForPath(file), QString(kMaxCommentLength, QLatin1Char('a')));
        // Readable but not writable: the comment is still read.
        QFile::setPermissions(dir.filePath("c"), QFileDevice::ReadOwner);
        QCOMPARE(getFinderCommentForPath(file), QString(kMaxCommentLength, QLatin1Char('a')));
        // Writing must be allowed again before the next step, because changing a user attribute
        // needs write permission on the file.
        QFile::setPermissions(dir.filePath("c"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Setting an empty comment is the way to remove one; it succeeds and reads back as empty.
        QVERIFY(setFinderCommentForPath(file, QString()).ok());
        QCOMPARE(getFinderCommentForPath(file), QString());
        QVERIFY(!setFinderCommentForPath(bytes(dir.filePath("missing")), QStringLiteral("x")).ok());
    }

    void freeNames_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("answer");
        // The number goes before the extension and counts up from 1 until a name is free, so with
        // "Untitled" and "Untitled 1" present the answer is "Untitled 2".
        QTest::newRow("no clash") << QStringList{} << "Untitled.inetloc" << "Untitled.inetloc";
        QTest::newRow("one clash") << QStringList{"Untitled.inetloc"} << "Untitled.inetloc" << "Untitled 1.inetloc";
        QTest::newRow("two clashes") << QStringList{"Untitled.inetloc", "Untitled 1.inetloc"} << "Untitled.inetloc" << "Untitled 2.inetloc";
        QTest::newRow("no extension") << QStringList{"Folder"} << "Folder" << "Folder 1";
        QTest::newRow("dangling link counts") << QStringList{"@a.txt"} << "a.txt" << "a 1.txt";
    }
    void freeNames()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, name);
        QFETCH(QString, answer);
        QTemporaryDir dir;
        for (const QString &p : present) {
            // A leading @ marks a link to make instead of a file. Its target does not exist, so a
            // check that followed links would wrongly take the name as free.
            if (p.startsWith('@'))
                QVERIFY(QFile::link("nowhere", dir.filePath(p.mid(1))));
            else
                writeFile(dir.filePath(p), "");
        }
        // The answer is the full path inside the folder, not the bare name.
        QCOMPARE(findSuitableName(bytes(name), bytes(dir.path())), bytes(dir.filePath(answer)));
    }

    void recursiveSize()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("a/b");
        writeFile(dir.filePath("top"), QByteArray(10, 'x'));
        writeFile(dir.filePath("a/mid"), QByteArray(100, 'x'));
        writeFile(dir.filePath("a/b/low"), QByteArray(1000, 'x'));
        QVERIFY(QFile::link(dir.filePath("a"), dir.filePath("loop"))); // not followed
        // A folder whose name is not text is walked by its own bytes, not
        // by a look-alike that shows the same.
        const QByteArray odd = bytes(dir.path()) + "/a/odd\xff";
        QCOMPARE(::mkdir(odd.constData(), 0755), 0);
        // This look-alike stays empty. A walk that went through decoded text would end up here and
        // miss the 10000 bytes in the other folder.
        QCOMPARE(::mkdir(bytes(dir.filePath(QStringLiteral("a/odd\uFFFD"))).constData(), 0755), 0);
        QVERIFY(pftest::writeBytes(odd + "/inside", QByteArray(10000, 'x')));
        std::atomic<int> cancel{0};
        quint64 size = 0;
        RecursiveTraverse(bytes(dir.path()), &size, &cancel);
        // The files add 10 + 100 + 1000 + 10000 = 11110. The link adds its own size, which is the
        // length in bytes of the path it points to, and the folders add nothing.
        QCOMPARE(size, quint64(11110) + quint64(dir.filePath("a").toUtf8().size()));
        // With the flag set before the start, nothing at all is counted.
        cancel = 1;
        size = 0;
        RecursiveTraverse(bytes(dir.path()), &size, &cancel);
        QCOMPARE(size, quint64(0));
        // A plain file as the starting point counts its own size, and the flag still set from
        // above does not stop that.
        RecursiveTraverse(bytes(dir.filePath("a/b/low")), &size, &cancel);
        QCOMPARE(size, quint64(1000));
        size = 0;
        // The cancel flag is optional, and a missing path leaves the total untouched.
        RecursiveTraverse(bytes(dir.filePath("missing")), &size, nullptr);
        QCOMPARE(size, quint64(0));
    }

    void volumesOfLocalFolders()
    {
        QTemporaryDir dir;
        QVERIFY(!isServerVolume(bytes(dir.path())));
        QCOMPARE(nameOfServerAtPath(bytes(dir.path())), QString());
        QVERIFY(!isEjectable(QByteArray("/")));
        QVERIFY(!isAliasedFolder(bytes(dir.path())));
        QVERIFY(!isPathPackage(bytes(dir.path())));
    }

    // Mounting and ejecting fail cleanly, and the answers come back on the
    // main thread.
    void mountAndEjectFailures()
    {
        QVERIFY(!mountURL(QStringLiteral("not a url")).ok());
        QElapsedTimer clock;
        clock.start();
        // The second argument is a limit in milliseconds. The check below allows twice that, so a
        // slow machine passes but a hanging mount does not.
        auto r = mountURL(QStringLiteral("smb://127.0.0.1:1/nothing"), 5000);
        QVERIFY(!r.ok());
        QVERIFY(clock.elapsed() < 10000);

        QTemporaryDir dir;
        bool called = false;
        bool onMain = false;
        Result<void> result;
        // The callback writes to locals by reference, so the test has to stay in this function
        // until it has run.
        asyncEjectVolumeAtPath(bytes(dir.path()), [&](Result<void> res) {
            called = true;
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            result = res;
        });
        // This wait keeps the event loop running, which is what lets an answer be delivered on the
        // main thread. A plain sleep would block it.
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        QVERIFY(onMain);
        QVERIFY(!result.ok());
        QVERIFY(!result.error().message.isEmpty());
    }
};

PF_TEST_MAIN_CORE(TestFmExtensions)
#include "tst_fmextensions.moc"
