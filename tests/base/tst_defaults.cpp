#include "pftest.h"

#include "base/notificationcenter.h"
#include "base/pref.h"
#include "base/userdefaults.h"

using pf::UserDefaults;

class TestDefaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("bool yes") << QVariant(true);
        QTest::newRow("bool no") << QVariant(false);
        QTest::newRow("zero") << QVariant(qint64(0));
        QTest::newRow("negative") << QVariant(qint64(-42));
        QTest::newRow("big") << QVariant(qint64(1) << 53);
        QTest::newRow("double") << QVariant(0.25);
        QTest::newRow("integral double") << QVariant(2.0);
        QTest::newRow("string") << QVariant(QStringLiteral("héllo / wörld"));
        QTest::newRow("empty string") << QVariant(QString(""));
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\xff{}\"", 7));
        QTest::newRow("date") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 160), Qt::UTC));
        QVariantMap inner{{"a", qint64(1)}, {"b", QVariantList{QStringLiteral("x"), true, 1.5}}};
        QTest::newRow("map") << QVariant(QVariantMap{{"inner", inner}, {"d", QByteArray("zz")}});
        QTest::newRow("list") << QVariant(QVariantList{inner, qint64(3), QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)});
        QTest::newRow("empty list") << QVariant(QVariantList{});
    }
    void roundTrip()
    {
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        const QString file = dir.filePath("p/Paneflux.json");
        {
            UserDefaults d(file);
            d.setObject("K", value);
            d.synchronize();
        }
        UserDefaults d(file);
        QVERIFY(d.contains("K"));
        const QVariant back = d.objectForKey("K");
        QCOMPARE(back.typeId() == QMetaType::QDateTime, value.typeId() == QMetaType::QDateTime);
        QCOMPARE(back, value);
    }

    void missingIsDistinct()
    {
        QTemporaryDir dir;
        UserDefaults d(dir.filePath("x.json"));
        QVERIFY(!d.contains("M"));
        QVERIFY(!d.objectForKey("M").isValid());
        QCOMPARE(d.boolForKey("M", true), true);
        QCOMPARE(d.integerForKey("M", 7), qint64(7));
        d.setInteger("M", 0);
        QVERIFY(d.contains("M"));
        QCOMPARE(d.boolForKey("M", true), false);
        QCOMPARE(d.integerForKey("M", 7), qint64(0));
        d.removeObject("M");
        QVERIFY(!d.contains("M"));
    }

    // A setting defined once: missing stays distinct from a stored NO, a
    // boolean is stored as 0/1, and only set() tells the observers.
    void prefCarriesDefaultAndNotification()
    {
        QTemporaryDir dir;
        UserDefaults d(dir.filePath("p.json"));
        const pf::Pref<bool> flag{QStringLiteral("Flag"), true, QStringLiteral("FlagChanged")};
        const pf::Pref<qint64> size{QStringLiteral("Size"), 25};
        QVariantList told;
        pf::NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("FlagChanged"),
                                                            [&](const pf::Notification &n) { told << n.object; });

        QVERIFY(!flag.isStored(d));
        QVERIFY(!flag.stored(d));
        QCOMPARE(flag.value(d), true);
        flag.set(false, d);
        QVERIFY(flag.stored(d) && !*flag.stored(d));
        QVERIFY(d.objectForKey("Flag").typeId() != QMetaType::Bool);
        QCOMPARE(d.objectForKey("Flag").toLongLong(), qint64(0));
        QCOMPARE(told, QVariantList{false});
        flag.write(true, d);
        QCOMPARE(flag.value(d), true);
        QCOMPARE(told.size(), 1);
        d.setObject("Flag", QStringLiteral("NO"));
        QCOMPARE(flag.value(d), false);

        QCOMPARE(size.value(d), qint64(25));
        d.setObject("Size", QStringLiteral("big"));
        QVERIFY(!size.stored(d)); // unreadable: the default
        QCOMPARE(size.value(d), qint64(25));
        size.set(40, d);
        QCOMPARE(size.value(d), qint64(40));
        pf::NotificationCenter::defaultCenter().removeObserver(this);
    }

    void standardLivesInXdgConfig()
    {
        auto &d = UserDefaults::standard();
        QCOMPARE(d.filePath(), QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/paneflux/Paneflux.json");
        d.setObject("LeftTabs", QVariantList{QVariantMap{{"Path", "/tmp"}}});
        d.synchronize();
        QFile f(d.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVariantMap m;
        QVERIFY(UserDefaults::fromJson(f.readAll(), m));
        QCOMPARE(m.value("LeftTabs").toList().first().toMap().value("Path").toString(), QString("/tmp"));
    }

    void corruptFileIsNotFatal()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("bad.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
        f.close();
        UserDefaults d(file);
        QVERIFY(!d.contains("anything"));
        QCOMPARE(d.stringForKey("anything", "fallback"), QString("fallback"));
    }
};

PF_TEST_MAIN_CORE(TestDefaults)
#include "tst_defaults.moc"
