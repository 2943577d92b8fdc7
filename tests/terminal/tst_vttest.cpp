// vttest driven through the terminal core by pfvtdump: every screen it
// shows is compared with a golden screen that was reviewed by eye. Run with
// PF_UPDATE_GOLDEN=1 to write the golden files anew (then review them).
#include "pftest.h"

class TestVttest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A skip in initTestCase() skips all the tests of the class, so a machine without vttest
    // reports no failure.
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/vttest")))
            QSKIP("vttest is not installed (scripts/deps installs it)");
    }

    void menus_data()
    {
        QTest::addColumn<QStringList>("keys");
        // The doubled backslash passes a backslash and an "r" to pfvtdump, not a carriage return
        // byte. returns(6) gives six such keys, so "cursor-movements" sends eight in all: the menu
        // choice, six returns and the "0" that leaves.
        auto returns = [](int n) { return QStringList(n, QStringLiteral("\\r")); };
        QTest::newRow("cursor-movements") << (QStringList{"1\\r"} + returns(6) + QStringList{"0\\r"});
        QTest::newRow("screen-features") << (QStringList{"2\\r"} + returns(15) + QStringList{"0\\r"});
        QTest::newRow("character-sets") << (QStringList{"3\\r"} + returns(1) + QStringList{"0\\r"});
        // This menu has a submenu: three reports are chosen, each left with a return, then one "0"
        // leaves the submenu and another the main menu.
        QTest::newRow("reports") << QStringList{"6\\r", "3\\r", "\\r", "4\\r", "\\r", "5\\r", "\\r", "0\\r", "0\\r"};
        QTest::newRow("vt102-features") << (QStringList{"8\\r"} + returns(14) + QStringList{"0\\r"});
    }
    void menus()
    {
        QFETCH(QStringList, keys);
        QStringList args{"--quiet-ms", "100", "--timeout", "15", "--await", "Push <RETURN>", "--await", "Enter choice number", "--screens"};
        for (const QString &k : keys)
            args << "--send" << k;
        // The "--" ends the tool's own options; what follows is the program to run.
        args << "--" << "vttest";
        QProcess p;
        p.start(QStringLiteral(PFVTDUMP_PATH), args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(p.readAllStandardError(), QByteArray()); // no time-out
        const QByteArray out = p.readAllStandardOutput();
        // The row's tag is part of the file name, "reports" giving vttest-reports.txt, so renaming
        // a row means renaming its golden file.
        const QString golden = pftest::sourceDir() + QStringLiteral("/tests/terminal/golden/vttest-%1.txt").arg(QString::fromLatin1(QTest::currentDataTag()));
        // Any value counts, even an empty one, and the run then writes without comparing.
        if (qEnvironmentVariableIsSet("PF_UPDATE_GOLDEN")) {
            QFile f(golden);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(out);
            return;
        }
        QFile f(golden);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(golden));
        const QList<QByteArray> want = f.readAll().split('\n');
        const QList<QByteArray> got = out.split('\n');
        // Comparing line by line names the first difference. Stopping at the shorter output keeps
        // the index in range; the size check afterwards catches missing or extra lines.
        for (int i = 0; i < std::min(want.size(), got.size()); ++i)
            QVERIFY2(want[i] == got[i], qPrintable(QStringLiteral("line %1:\n got  %2\n want %3").arg(i + 1)
                                                      .arg(QString::fromUtf8(got[i]), QString::fromUtf8(want[i]))));
        QCOMPARE(got.size(), want.size());
    }
};

PF_TEST_MAIN_CORE(TestVttest)
#include "tst_vttest.moc"
