/*
 * Checks the strings an operation window shows: progress lines, sizes and paths. Each check is a
 * Qt Test pair, where the _data slot fills a table and the slot of the same name runs once per
 * row. QFETCH finds a column by its name and type, so both must match addColumn. Inputs go
 * straight to the text code, with no operation started.
 */
#include "opstest.h"

#include "operations/operationtexts.h"

using pf::ProgressTick;

class TestTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The 0.5 s progress tick: rate from whole seconds, the time line only
    // from the 9th tick and under an hour, the percentage truncated.
    void progressTick_data()
    {
        QTest::addColumn<quint64>("ticks");
        QTest::addColumn<quint64>("done");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<QString>("remains");
        QTest::addColumn<QString>("timeLeft"); // "-": keeps its text
        QTest::newRow("nothing yet") << quint64(1) << quint64(0) << quint64(5000) << "5 kb" << "-";
        // 1 byte in 10 ticks (5 s) is 0.2 a second, which would leave 10 seconds for the other 2;
        // the expected 2 fits a rate of 1.
        QTest::newRow("a third, truncated") << quint64(10) << quint64(1) << quint64(3) << "1 of 3 (33%)" << "about 2 seconds";
        QTest::newRow("before the 9th tick") << quint64(8) << quint64(1000) << quint64(4000) << "1000 of 4 kb (25%)" << "-";
        // 20 ticks are 10 s, so the rate is 1 Mb/s; the 90 Mb left need 90 s, cut to 1 minute.
        QTest::newRow("minutes") << quint64(20) << quint64(10 << 20) << quint64(100 << 20) << "10.00 Mb of 100.00 Mb (10%)"
                                 << "about 1 minute(s)";
        QTest::newRow("an hour or more") << quint64(20) << quint64(1) << quint64(1 << 30) << "1 of 1024.00 Mb (0%)" << "-";
        // The counts are unsigned: 100 - 200 would wrap to a huge remainder, so 0 seconds and 100%
        // are expected.
        QTest::newRow("grew past the size pass") << quint64(9) << quint64(200) << quint64(100) << "200 of 100 (100%)"
                                                 << "about 0 seconds";
        QTest::newRow("nothing to size") << quint64(9) << quint64(5) << quint64(0) << "5 of 0 (100%)" << "about 0 seconds";
    }
    void progressTick()
    {
        QFETCH(quint64, ticks);
        QFETCH(quint64, done);
        QFETCH(quint64, total);
        QFETCH(QString, remains);
        QFETCH(QString, timeLeft);
        ProgressTick t;
        t.ticks = ticks;
        t.done = done;
        t.total = total;
        t.currentName = "a b";
        const auto lines = t.compute();
        QCOMPARE(lines.remains, remains);
        QCOMPARE(lines.timeLeft.value_or("-"), timeLeft);
        QCOMPARE(lines.item, QString("\"a b\""));
        // Before the first byte the bar value stays unset, which differs from a value of 0.
        QCOMPARE(lines.barValue.has_value(), done != 0);
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-1) << "0";
        QTest::newRow("bytes") << qint64(1023) << "1023";
        // 1536 / 1024 = 1.5, rounded up and shown without decimals.
        QTest::newRow("kb") << qint64(1536) << "2 kb";
        QTest::newRow("Mb") << qint64(1073741824) << "1024.00 Mb"; // under the 1073926144 threshold
        // Exactly twice the threshold named above.
        QTest::newRow("GB") << qint64(2147852288) << "2.00 GB";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(pf::OperationTexts::sizeText(bytes), text);
    }

    // The operation windows show a path as users read paths here, not
    // glued to the volume's (or the host's) name.
    void displayPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        // The lone slash must survive the trimming of trailing ones.
        QTest::newRow("root") << "/" << "/";
        QTest::newRow("folder") << "/tmp/dest" << "/tmp/dest";
        QTest::newRow("trailing slash") << "/tmp/dest/" << "/tmp/dest";
        QTest::newRow("doubled slashes") << "//tmp//dest" << "/tmp/dest";
    }
    void displayPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(pf::OperationTexts::displayPath(path), shown);
    }
};

PF_TEST_MAIN_CORE(TestTexts)
#include "tst_texts.moc"
