// Waymark's share finder: the browser's reports go through the same
// handlers the tests call, and a real avahi-daemon (private namespaces,
// skipped with its reason where they cannot be made) announces the shares.
#include "avahipeer.h"
#include "pftest.h"

#include "ksharefinder.h"

#include <QSysInfo>

using namespace pf;

namespace {
// The domain can be given so that two services may share a name and type and differ in nothing
// else.
NetService afp(const QString &name, const QString &domain = QStringLiteral("local"))
{
    return {name, KSShareFinder::ServiceType, domain};
}
// Keeps the order given, which matters because the finder takes the first usable address.
QList<QHostAddress> addrs(const QStringList &texts)
{
    QList<QHostAddress> out;
    for (const QString &t : texts)
        out << QHostAddress(t);
    return out;
}
} // namespace

// The first two tests build a finder without a browser and call its handlers directly, so they
// need no network and run in a fixed order. realDaemon() alone passes a browser and has to wait
// for what the daemon reports.
class ShareFinderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addressChoice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("address"); // empty: no share
        QTest::newRow("first IPv4") << "srv" << QStringList{"10.0.0.7", "10.0.0.8"} << "afp://10.0.0.7";
        QTest::newRow("IPv6 first") << "srv" << QStringList{"fe80::1", "10.0.0.7"} << "afp://10.0.0.7";
        // Shares are reached by IPv4 here, so a service with nothing but IPv6 addresses gives no
        // share at all.
        QTest::newRow("IPv6 only") << "srv" << QStringList{"fe80::1", "::1"} << "";
        QTest::newRow("0.0.0.0 skipped") << "srv" << QStringList{"0.0.0.0", "192.168.1.5"} << "afp://192.168.1.5";
        // The address is usable; it is the name, equal to the finder's own, that rules the service
        // out.
        QTest::newRow("own server") << "me" << QStringList{"10.0.0.9"} << "";
        QTest::newRow("no address") << "srv" << QStringList{} << "";
    }
    void addressChoice()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, addresses);
        QFETCH(QString, address);
        KSShareFinder finder;
        // A fixed own name keeps the result independent of the machine the test runs on.
        finder.setOwnName([] { return QStringLiteral("me"); });
        const std::optional<KSShare> share = finder.addressesComplete(afp(name), addrs(addresses));
        // A missing share is compared as an empty string, which is how the rows of the table write
        // "no share".
        QCOMPARE(share ? share->address() : QString(), address);
        if (share)
            QCOMPARE(share->name(), name);
    }

    void sharesFromReports()
    {
        KSShareFinder finder;
        finder.setOwnName([] { return QStringLiteral("me"); });
        QList<QString> told; // the delegate's calls: a name, or "-" for nothing
        // The name is copied during the call, so the log does not depend on how long the share
        // pointer stays valid. A null pointer stands for a removal.
        finder.setDelegate([&told](const KSShare *s) { told << (s ? s->name() : QStringLiteral("-")); });

        finder.netServiceBrowserDidFindService(afp("alpha"), false);
        QVERIFY(finder.shareNames().isEmpty()); // only resolved services are shares
        finder.netServiceDidResolveAddress(afp("alpha"), addrs({"10.0.0.1"}));
        finder.netServiceDidResolveAddress(afp("beta"), addrs({"10.0.0.2"}));
        // The same name in a second domain replaces the share, in its place.
        finder.netServiceDidResolveAddress(afp("alpha", "example.org"), addrs({"10.0.0.3"}));
        // Neither this service nor the next becomes a share, and the delegate must not hear of
        // them: five resolutions lead to three calls.
        finder.netServiceDidResolveAddress(afp("me"), addrs({"10.0.0.4"}));
        finder.netServiceDidResolveAddress(afp("v6"), addrs({"fe80::2"}));
        QCOMPARE(finder.shareNames(), (QStringList{"alpha", "beta"}));
        QCOMPARE(finder.shareWithName("alpha")->address(), QStringLiteral("afp://10.0.0.3"));
        QCOMPARE(told, (QList<QString>{"alpha", "beta", "alpha"}));

        // A failed resolution removes the share of that name, and says so.
        told.clear();
        finder.netServiceDidNotResolve(afp("beta"), QStringLiteral("Timed out"));
        QCOMPARE(finder.shareNames(), QStringList{"alpha"});
        QVERIFY(!finder.shareWithName("beta"));
        QCOMPARE(told, QList<QString>{"-"});

        // Several removals: told once, after the last.
        finder.netServiceDidResolveAddress(afp("gamma"), addrs({"10.0.0.5"}));
        told.clear();
        // The flag says that more reports follow. alpha goes now but the call to the delegate is
        // held back; the unknown name changes nothing; gamma comes with false, which ends the
        // batch and gives the single "-".
        finder.netServiceBrowserDidRemoveService(afp("alpha"), true);
        finder.netServiceBrowserDidRemoveService(afp("unknown"), true);
        finder.netServiceBrowserDidRemoveService(afp("gamma"), false);
        QVERIFY(finder.shareNames().isEmpty());
        QCOMPARE(told, QList<QString>{"-"});
    }

    void realDaemon()
    {
        pftest::AvahiPeer peer;
        // start() returns the reason it could not run, and an empty string means the daemon is up.
        if (const QString why = peer.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Must come before the browser is created, so that its connection goes to the private bus
        // and not to the machine's own.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", peer.busAddress());
        ServiceBrowser browser;
        QTRY_VERIFY_WITH_TIMEOUT(browser.isRunning(), 15000);
        // The machine's own server, under the daemon's host name, and another.
        peer.publish(browser.hostName(), KSShareFinder::ServiceType, 548);
        // The process is kept so that this one announcement can be withdrawn later.
        QProcess *other = peer.publish(QStringLiteral("Office Server"), KSShareFinder::ServiceType, 548);
        peer.publish(QStringLiteral("Not AFP"), QStringLiteral("_ssh._tcp"), 22);

        // No own name is set here, so the finder must leave out the server under the host name by
        // itself.
        KSShareFinder finder(&browser);
        int told = 0;
        finder.setDelegate([&told](const KSShare *) { ++told; });
        finder.startSearching();
        QVERIFY(finder.isSearching());
        // The comparison is with the whole list, so it also shows that the host's own server and
        // the service of another type stay out.
        QTRY_COMPARE_WITH_TIMEOUT(finder.shareNames(), QStringList{"Office Server"}, 15000);
        QCOMPARE(finder.shareWithName(QStringLiteral("Office Server"))->address(), QStringLiteral("afp://127.0.0.1"));
        // How often the daemon's reports lead to a call is not fixed, so just a lower bound is
        // checked.
        QVERIFY(told >= 1);

        peer.withdraw(other);
        QTRY_VERIFY_WITH_TIMEOUT(finder.shareNames().isEmpty(), 15000);
        finder.stopSearching();
        QVERIFY(!finder.isSearching());
    }
};

PF_TEST_MAIN_CORE(ShareFinderTest)
#include "tst_sharefinder.moc"
