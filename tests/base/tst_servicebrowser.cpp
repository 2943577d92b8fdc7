// The local network service browser against a real avahi-daemon in private
// namespaces (skipped with its reason where those cannot be made), and
// without any daemon.
#include "avahipeer.h"
#include "base/servicebrowser.h"
#include "pftest.h"

#include <QSignalSpy>

using namespace pf;

class TestServiceBrowser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutDaemonNothingFails();
    void findsResolvesAndLosesServices();
};

static void expectNothingWorks(ServiceBrowser &browser)
{
    QSignalSpy failed(&browser, &ServiceBrowser::resolveFailed);
    QVERIFY(!browser.isRunning());
    QVERIFY(!browser.hostName().isEmpty());
    browser.resolve({QStringLiteral("x"), QStringLiteral("_afpovertcp._tcp"), QStringLiteral("local")}, 5000);
    QTRY_COMPARE(failed.size(), 1);
}

static bool contains(const QSignalSpy &spy, const QString &name)
{
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).value<NetService>().name == name)
            return true;
    }
    return false;
}

// (libdbus reads the system bus address once per process: the case without
// a daemon runs where the private daemon cannot, and after it went.)
void TestServiceBrowser::withoutDaemonNothingFails()
{
    if (pftest::AvahiPeer::canRun())
        QSKIP("covered at the end of findsResolvesAndLosesServices, after its daemon went");
    QTemporaryDir dir;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.path()) + "/none");
    ServiceBrowser browser;
    QSignalSpy found(&browser, &ServiceBrowser::found);
    browser.browse(QStringLiteral("_afpovertcp._tcp"));
    expectNothingWorks(browser);
    QVERIFY(found.isEmpty());
}

void TestServiceBrowser::findsResolvesAndLosesServices()
{
    auto peer = std::make_unique<pftest::AvahiPeer>();
    if (const QString why = peer->start(); !why.isEmpty())
        QSKIP(qPrintable(why));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", peer->busAddress());

    QProcess *afp = peer->publish(QStringLiteral("Test AFP"), QStringLiteral("_afpovertcp._tcp"), 548);
    peer->publish(QStringLiteral("box"), QStringLiteral("_ssh._tcp"), 22);

    ServiceBrowser browser;
    QSignalSpy found(&browser, &ServiceBrowser::found);
    QSignalSpy removed(&browser, &ServiceBrowser::removed);
    QSignalSpy resolved(&browser, &ServiceBrowser::resolved);
    QSignalSpy failed(&browser, &ServiceBrowser::resolveFailed);
    QTRY_VERIFY_WITH_TIMEOUT(browser.isRunning(), 15000);
    browser.browse(QStringLiteral("_afpovertcp._tcp"));
    browser.browse(QStringLiteral("_ssh._tcp."));
    browser.browse(QStringLiteral("_afpovertcp._tcp")); // twice: browsed once
    QTRY_VERIFY_WITH_TIMEOUT(contains(found, QStringLiteral("Test AFP")) && contains(found, QStringLiteral("box")), 15000);
    QTest::qWait(300);
    QCOMPARE(found.size(), 2); // one report per service
    for (const QList<QVariant> &args : found) {
        const NetService s = args.at(0).value<NetService>();
        QCOMPARE(s.domain, QStringLiteral("local"));
        QCOMPARE(s.type, s.name == QLatin1String("box") ? QStringLiteral("_ssh._tcp") : QStringLiteral("_afpovertcp._tcp"));
    }

    // Resolution gives the IPv4 address.
    const NetService box{QStringLiteral("box"), QStringLiteral("_ssh._tcp"), QStringLiteral("local")};
    browser.resolve(box, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(resolved.size(), 1, 10000);
    QCOMPARE(resolved.at(0).at(0).value<NetService>(), box);
    QCOMPARE(resolved.at(0).at(1).toStringList(), QStringList{"127.0.0.1"});

    // A service nobody announces fails, at the latest at its time-out.
    browser.resolve({QStringLiteral("ghost"), QStringLiteral("_ssh._tcp"), QStringLiteral("local")}, 500);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QCOMPARE(failed.at(0).at(0).value<NetService>().name, QStringLiteral("ghost"));

    // A withdrawn service is reported removed.
    peer->withdraw(afp);
    QTRY_VERIFY_WITH_TIMEOUT(contains(removed, QStringLiteral("Test AFP")), 15000);
    QVERIFY(!contains(removed, QStringLiteral("box")));

    // The daemon going away removes what it had announced; nothing fails.
    peer.reset();
    QTRY_VERIFY_WITH_TIMEOUT(contains(removed, QStringLiteral("box")), 15000);
    QTRY_VERIFY(!browser.isRunning());
    expectNothingWorks(browser);
}

PF_TEST_MAIN_CORE(TestServiceBrowser)
#include "tst_servicebrowser.moc"
