#include "pftest.h"

#include "base/notificationcenter.h"
#include "base/pref.h"
#include "base/userdefaults.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using pf::UserDefaults;

namespace {
QVariantMap onDisk(const QString &file)
{
    QVariantMap m;
    UserDefaults::fromJson(pftest::readFixture(file), m);
    return m;
}
} // namespace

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

    // The file is written by the defaults' own thread: a write that cannot
    // go on (another writer holds the file's lock) holds up neither the
    // change nor the calling thread's event loop, and synchronize() waits
    // for it.
    void writesOffTheCallingThread()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Paneflux.json");
        UserDefaults d(file);
        std::mutex m;
        std::condition_variable cv;
        bool locked = false, release = false;
        std::atomic<bool> released{false};
        std::thread holder([&] {
            QLockFile lock(file + ".lock");
            lock.lock();
            std::unique_lock l(m);
            locked = true;
            cv.notify_all();
            cv.wait_for(l, std::chrono::seconds(5), [&] { return release; });
            released = true;
            lock.unlock();
        });
        {
            std::unique_lock l(m);
            cv.wait(l, [&] { return locked; });
        }
        d.setObject("SearchHistory", QStringList{"a*.txt"});
        QCOMPARE(d.arrayForKey("SearchHistory"), (QVariantList{"a*.txt"}));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY2(!released, "the calling thread waited for the file");
        QVERIFY(!onDisk(file).contains("SearchHistory"));
        {
            std::lock_guard l(m);
            release = true;
        }
        cv.notify_all();
        QVERIFY(d.synchronize());
        holder.join();
        QCOMPARE(onDisk(file).value("SearchHistory").toList(), (QVariantList{"a*.txt"}));
    }

    // A burst of changes (a start sets dozens of keys) is one write, not one
    // write for each key; synchronize() does not wait for the burst's end.
    void burstIsOneWrite()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Paneflux.json");
        UserDefaults d(file);
        QElapsedTimer burst;
        burst.start();
        for (int n = 0; n < 40; ++n) {
            d.setObject(QStringLiteral("K%1").arg(n), n);
            QThread::msleep(1);
        }
        // (Only while the burst was short: a stalled machine may take longer.)
        if (burst.elapsed() < 80)
            QVERIFY2(!QFile::exists(file), "written before the burst was over");
        QVERIFY(d.synchronize());
        const QVariantMap m = onDisk(file);
        QCOMPARE(m.size(), 40);
        QCOMPARE(m.value("K39").toInt(), 39);
    }

    // Changes from several threads while the file is being written: every
    // file read on the way is whole and never goes back to an older value,
    // and the last value of each key ends on disk.
    void lastValueWinsAcrossThreads()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Paneflux.json");
        UserDefaults d(file);
        constexpr int threads = 4, rounds = 300;
        std::atomic<int> running{threads};
        std::vector<std::thread> setters;
        for (int t = 0; t < threads; ++t)
            setters.emplace_back([&, t] {
                for (int n = 0; n <= rounds; ++n) {
                    d.setObject(QStringLiteral("T%1").arg(t), n);
                    d.setObject("Shared", QStringLiteral("%1:%2").arg(t).arg(n));
                }
                --running;
            });
        std::vector<qint64> seen(threads, -1);
        bool whole = true, backwards = false;
        while (running > 0) {
            if (!QFile::exists(file))
                continue; // (once there, it is replaced whole, never removed)
            const QByteArray bytes = pftest::readFixture(file);
            QVariantMap m;
            whole = whole && UserDefaults::fromJson(bytes, m);
            for (int t = 0; t < threads; ++t) {
                const qint64 v = m.value(QStringLiteral("T%1").arg(t), -1).toLongLong();
                backwards = backwards || v < seen[size_t(t)];
                seen[size_t(t)] = std::max(seen[size_t(t)], v);
            }
        }
        for (auto &s : setters)
            s.join();
        d.setObject("Shared", "last");
        QVERIFY(d.synchronize());
        QVERIFY(whole);
        QVERIFY(!backwards);
        const QVariantMap m = onDisk(file);
        for (int t = 0; t < threads; ++t)
            QCOMPARE(m.value(QStringLiteral("T%1").arg(t)).toLongLong(), qint64(rounds));
        QCOMPARE(m.value("Shared").toString(), QString("last"));
    }

    // Nothing changed is lost when the defaults go away without a
    // synchronize(): a destroyed object's changes, and the application's
    // defaults changed just before the process returns from main().
    void changesSurviveTheEnd()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("own.json");
        {
            UserDefaults d(file);
            for (int n = 0; n <= 50; ++n)
                d.setObject("N", n);
        }
        QCOMPARE(onDisk(file).value("N").toLongLong(), qint64(50));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PF_DEFAULTS_CHILD", "1");
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(onDisk(dir.filePath("config/paneflux/Paneflux.json")).value("LastWords").toString(), QString("49"));
    }

    // A file that cannot be written is said (the log, synchronize(),
    // writeError()), and the changes are kept for a later try.
    void writeFailureIsReported()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("conf");
        pftest::writeFixture(dir, "conf", "a file where the folder should be");
        UserDefaults d(folder + "/Paneflux.json");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot (write|lock).*Paneflux.json"));
        d.setObject("Kept", "yes");
        QVERIFY(!d.synchronize());
        QVERIFY(!d.writeError().isEmpty());
        QCOMPARE(d.stringForKey("Kept"), QString("yes"));

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(d.synchronize());
        QVERIFY(d.writeError().isEmpty());
        QCOMPARE(onDisk(folder + "/Paneflux.json").value("Kept").toString(), QString("yes"));
    }

    // A failed write is posted once for its reason (for the window to say
    // so), not at every retry; a folder in the file's place is named as
    // the read's problem and never moved aside.
    void writeFailurePostedOnce()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Paneflux.json");
        QVERIFY(QDir().mkpath(file));
        UserDefaults d(file);
        QCOMPARE(d.readError(), QString("a folder is in its place"));
        QCoreApplication::processEvents(); // posts of the tests before
        QStringList posted;
        pf::NotificationCenter::defaultCenter().addObserver(this, UserDefaults::DidFailToWriteFile,
                                                        [&](const pf::Notification &n) { posted << n.object.toString(); });
        auto stop = qScopeGuard([this] { pf::NotificationCenter::defaultCenter().removeObserver(this); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write the settings file"));
        for (int i = 0; i < 3; ++i) {
            d.setObject("Try", i);
            QVERIFY(!d.synchronize());
        }
        QTRY_COMPARE(posted.size(), 1);
        QCOMPARE(posted.first(), d.writeError());
        QVERIFY(QFileInfo(file).isDir());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Paneflux.json"});
        QVERIFY(QDir(file).removeRecursively());
        QVERIFY(d.synchronize());
        QCOMPARE(onDisk(file).value("Try").toLongLong(), qint64(2));
        QVERIFY(d.readError().isEmpty());
    }

    // Another process writing the same file: its keys are kept and seen,
    // this one's changes win.
    void mergesAnotherWriter()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Paneflux.json");
        UserDefaults one(file), two(file);
        one.setObject("A", 1);
        one.setObject("Both", "one");
        QVERIFY(one.synchronize());
        two.setObject("B", 2);
        two.setObject("Both", "two");
        QVERIFY(two.synchronize());
        QCOMPARE(two.integerForKey("A", 0), qint64(1));
        one.removeObject("A");
        QVERIFY(one.synchronize());
        QCOMPARE(one.integerForKey("B", 0), qint64(2));
        QCOMPARE(one.stringForKey("Both"), QString("two"));
        const QVariantMap m = onDisk(file);
        QVERIFY(!m.contains("A"));
        QCOMPARE(m.value("B").toLongLong(), qint64(2));
        QCOMPARE(m.value("Both").toString(), QString("two"));
    }

    // Grouped keys are one key however their slashes are spelled, in
    // memory and in the file; removing a group removes its keys.
    void groupedKeysAreOneKey()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Paneflux.json");
        UserDefaults d(file);
        d.setObject("/Group//Key/", 1);
        d.setObject("Group/Other", 2);
        d.setObject("Grouped", 3);
        QCOMPARE(d.integerForKey("Group/Key", 0), qint64(1));
        QVERIFY(d.contains("Group//Other"));
        QVERIFY(d.synchronize());
        QCOMPARE(onDisk(file).keys(), (QStringList{"Group/Key", "Group/Other", "Grouped"}));
        d.removeObject("Group/");
        QVERIFY(!d.contains("Group/Key") && !d.contains("Group/Other"));
        QVERIFY(d.synchronize());
        QCOMPARE(onDisk(file).keys(), QStringList{"Grouped"});
    }

    // A file that is there but cannot be read is never written over: the
    // first write keeps it, byte for byte, under a new name beside it,
    // tells it once, and writes the new file; later writes keep nothing
    // more. The same when another program breaks the file meanwhile: this
    // process's values stay whole.
    void unreadableFileKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut short") << QByteArray("{\"FavoriteItems\": [{\"Description\": \"/home/u/Docu")
                                   << "not valid JSON";
        QTest::newRow("not JSON") << QByteArray("Paneflux settings\n") << "not valid JSON";
        QTest::newRow("no object") << QByteArray("[1, 2]") << "holds no JSON object";
    }
    void unreadableFileKept()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString file = pftest::writeFixture(dir, "Paneflux.json", content);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is left out: .*" + reason));
        UserDefaults d(file);
        QVERIFY2(d.readError().contains(reason), qPrintable(d.readError()));
        QVERIFY(!d.contains("FavoriteItems"));
        QVERIFY(d.takeSetAside().isEmpty()); // nothing written yet: nothing moved
        QCOMPARE(pftest::readFixture(file), content);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unreadable settings file .* is kept as"));
        d.setObject("New", 1);
        QVERIFY(d.synchronize());
        const QList<UserDefaults::SetAside> kept = d.takeSetAside();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().file, file);
        QVERIFY(kept.first().reason.contains(reason));
        QVERIFY(kept.first().defaults); // its values were left out
        QCOMPARE(QFileInfo(kept.first().keptAs).absolutePath(), dir.path());
        QVERIFY2(QFileInfo(kept.first().keptAs).fileName().startsWith("Paneflux-unreadable-")
                     && kept.first().keptAs.endsWith(".json"),
                 qPrintable(kept.first().keptAs));
        QCOMPARE(pftest::readFixture(kept.first().keptAs), content);
        QCOMPARE(onDisk(file), (QVariantMap{{"New", qint64(1)}}));
        QVERIFY(d.readError().isEmpty());
        d.setObject("Newer", 2);
        QVERIFY(d.synchronize());
        QVERIFY(d.takeSetAside().isEmpty());
        QCOMPARE(QDir(dir.path()).entryList({"Paneflux*.json"}, QDir::Files).size(), 2);

        // Another program breaks the file while this one runs.
        QVERIFY(QFile::remove(kept.first().keptAs));
        QTest::qWait(20); // a new modification time
        pftest::writeFixture(dir, "Paneflux.json", content);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is left out: .*" + reason));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unreadable settings file .* is kept as"));
        d.setObject("Third", 3);
        QVERIFY(d.synchronize());
        const QList<UserDefaults::SetAside> again = d.takeSetAside();
        QCOMPARE(again.size(), 1);
        QVERIFY(!again.first().defaults); // this process's settings took its place
        QCOMPARE(pftest::readFixture(again.first().keptAs), content);
        QCOMPARE(onDisk(file), (QVariantMap{{"New", qint64(1)}, {"Newer", qint64(2)}, {"Third", qint64(3)}}));
    }

    void corruptFileIsNotFatal()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("bad.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
        f.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not valid JSON"));
        UserDefaults d(file);
        QVERIFY(!d.contains("anything"));
        QCOMPARE(d.stringForKey("anything", "fallback"), QString("fallback"));
    }
};

int main(int argc, char **argv)
{
    // The child of changesSurviveTheEnd(): changes the application's
    // defaults and returns at once.
    if (qEnvironmentVariableIsSet("PF_DEFAULTS_CHILD")) {
        QCoreApplication app(argc, argv);
        for (int n = 0; n < 50; ++n)
            UserDefaults::standard().setObject("LastWords", QString::number(n));
        return 0;
    }
    pftest::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    TestDefaults tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_defaults.moc"
