// Paths read back from the user defaults: the exact bytes of an absolute
// path or nothing, with every record left out named in the log; a huge
// record is refused by its length.
#include "pftest.h"

#include "base/localpath.h"
#include "base/userdefaults.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QSignalSpy>

using namespace pf;

namespace {
QByteArray bytesRecord(const QByteArray &bytes)
{
    return "{\"$bytes\": \"" + bytes.toBase64() + "\"}";
}

// A defaults file holding one array under "K", written as raw JSON.
QString writeDefaults(const QTemporaryDir &dir, const QByteArray &items)
{
    const QString file = dir.filePath(QStringLiteral("Paneflux.json"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write("{\"K\": [" + items + "]}") < 0)
        return {};
    return file;
}
} // namespace

class TestStoredPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void madeFromBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal"); // empty: taken as it is
        QTest::newRow("plain") << QByteArray("/a/b") << QString();
        QTest::newRow("not UTF-8") << QByteArray("/a/dir\xff") << QString();
        QTest::newRow("longest") << QByteArray("/") + QByteArray(4094, 'a') << QString();
        QTest::newRow("NUL inside") << QByteArray("/fav/dir\0tail", 13) << QStringLiteral("holds a NUL byte");
        QTest::newRow("NUL at the end") << QByteArray("/fav/dir\0", 9) << QStringLiteral("holds a NUL byte");
        QTest::newRow("relative") << QByteArray("fav/dir") << QStringLiteral("is relative");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("is empty");
        QTest::newRow("PATH_MAX with its terminator") << QByteArray("/") + QByteArray(4095, 'a')
                                                      << QStringLiteral("PATH_MAX");
    }
    void madeFromBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        const Result<LocalPath> path = LocalPath::fromBytes(bytes);
        if (refusal.isEmpty()) {
            QVERIFY(path.ok());
            QCOMPARE(path->bytes(), bytes);
            // Stored and read back, it is the same path.
            const Result<LocalPath> again = LocalPath::fromStored(path->toStored());
            QVERIFY(again.ok());
            QCOMPARE(again->bytes(), bytes);
        } else {
            QVERIFY(!path.ok());
            QVERIFY2(path.error().message.contains(refusal), qPrintable(path.error().message));
        }
    }

    // Each bad record of a stored list is left out and named with its
    // reason; the good ones around it, a byte name and the text look-alike
    // of that name among them, come back as their own bytes.
    void badRecordsOfAList_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("named");  // in the text that names it
        QTest::addColumn<QString>("reason");
        QTest::newRow("NUL inside $bytes") << bytesRecord(QByteArray("/fav/dir\0tail", 13))
                                           << QStringLiteral("/fav/dir\\x00tail") << QStringLiteral("holds a NUL byte");
        QTest::newRow("bad base64") << QByteArray("{\"$bytes\": \"L2V0Yw*=!\"}") << QStringLiteral("L2V0Yw*=!")
                                    << QStringLiteral("is not valid base64");
        QTest::newRow("number") << QByteArray("42") << QStringLiteral("the number 42")
                                << QStringLiteral("is a number, not a path");
        QTest::newRow("null") << QByteArray("null") << QStringLiteral("an empty record") << QStringLiteral("is empty");
        QTest::newRow("empty text") << QByteArray("\"\"") << QStringLiteral("\"\"") << QStringLiteral("is empty");
        QTest::newRow("relative") << QByteArray("\"fav/dir\"") << QStringLiteral("fav/dir")
                                  << QStringLiteral("is relative");
        QTest::newRow("longer than PATH_MAX") << "\"/" + QByteArray(5000, 'a') + "\"" << QStringLiteral("(5001 in all)")
                                              << QStringLiteral("PATH_MAX");
        QTest::newRow("a list") << QByteArray("[\"/a\"]") << QStringLiteral("a list of 1 items")
                                << QStringLiteral("is not a path");
    }
    void badRecordsOfAList()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString file = writeDefaults(dir, "\"/ok/one\", " + record + ", " + bytesRecord("/ok/dir\xff")
                                                    + ", \"/ok/dir\\\\xFF\"");
        UserDefaults d(file);
        QStringList refused;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Item 2 of .K.")));
        const QList<QByteArray> paths = readStoredPaths(d, QStringLiteral("K"), &refused);
        QCOMPARE(paths, (QList<QByteArray>{"/ok/one", "/ok/dir\xff", "/ok/dir\\xFF"}));
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused.first().contains(named), qPrintable(refused.first()));
        QVERIFY2(refused.first().contains(reason), qPrintable(refused.first()));
        QVERIFY2(refused.first().size() < 300, qPrintable(refused.first()));
    }

    // A record that is not base64 is written back as it stood, not as the
    // bytes a lenient decoder would have made of it.
    void badBase64KeptAsItStood()
    {
        QTemporaryDir dir;
        const QString file = writeDefaults(dir, "{\"$bytes\": \"L2V0Yw*=!\"}");
        {
            UserDefaults d(file);
            d.setObject(QStringLiteral("Other"), 1);
            QVERIFY(d.synchronize());
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("L2V0Yw*=!"));
    }

    // A 40 MB path is refused by its length and named in a few words, in
    // either record form; the settings around it still read.
    void hugeRecords_data()
    {
        QTest::addColumn<bool>("asBytes");
        QTest::newRow("text") << false;
        QTest::newRow("$bytes") << true;
    }
    void hugeRecords()
    {
        QFETCH(bool, asBytes);
        const QByteArray huge = "/" + QByteArray(40 * 1024 * 1024, 'a');
        QTemporaryDir dir;
        const QString file = writeDefaults(dir, (asBytes ? bytesRecord(huge) : "\"" + huge + "\"") + ", \"/ok\"");
        QElapsedTimer clock;
        clock.start();
        UserDefaults d(file);
        QStringList refused;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("PATH_MAX")));
        QCOMPARE(readStoredPaths(d, QStringLiteral("K"), &refused), QList<QByteArray>{"/ok"});
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused.first().size() < 300, qPrintable(refused.first().left(300)));
        QVERIFY2(refused.first().contains(QStringLiteral("in all")), qPrintable(refused.first().left(300)));
        // A generous bound: the whole read took minutes before.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }
};

PF_TEST_MAIN_CORE(TestStoredPaths)
#include "tst_storedpaths.moc"
