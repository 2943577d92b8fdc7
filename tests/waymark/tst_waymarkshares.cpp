// Waymark's SHARES in the real application, fed by a real avahi-daemon in
// private namespaces (skipped with the reason where they cannot be made):
// the section appears once a server is announced, rebuilds once for a burst
// of changes, leaves out the machine's own server, and a click on a share
// tries to mount its "afp://" address (a failure is shown, never blocking).
#include "avahipeer.h"
#include "pftest.h"

#include "app/ui/applicationshell.h"
#include "app/ui/composition.h"
#include "app/ui/pfwindow.h"
#include "base/places.h"
#include "base/servicebrowser.h"
#include "pluginhost/ui/paneflux.h"

#include <QMessageBox>
#include <QTreeView>

using namespace pf;

class WaymarkShares : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    pftest::AvahiPeer m_peer;
    std::unique_ptr<ApplicationShell> m_shell;
    QList<QByteArray> m_volumes;
    QTreeView *list() { return m_shell->window()->findChild<QTreeView *>("WaymarkList"); }

    QStringList section(const QString &title)
    {
        QStringList out;
        QAbstractItemModel *m = list()->model();
        for (int s = 0; s < m->rowCount(); ++s) {
            const QModelIndex i = m->index(s, 0);
            if (i.data().toString() != title)
                continue;
            for (int r = 0; r < m->rowCount(i); ++r)
                out << m->index(r, 0, i).data().toString();
            return out;
        }
        return {QStringLiteral("(no section)")};
    }
    QModelIndex row(const QString &title)
    {
        QAbstractItemModel *m = list()->model();
        for (int s = 0; s < m->rowCount(); ++s) {
            const QModelIndex sec = m->index(s, 0);
            for (int r = 0; r < m->rowCount(sec); ++r)
                if (m->index(r, 0, sec).data().toString() == title)
                    return m->index(r, 0, sec);
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = m_peer.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_peer.busAddress());
        const QString plugins = m_tmp.path() + "/Plug-Ins";
        QVERIFY(pftest::copyFolder(qEnvironmentVariable("PF_BINARY_DIR") + "/Plug-Ins/Waymark.bundle", plugins + "/Waymark.bundle"));
        qputenv("PANEFLUX_PLUGINS_DIR", QFile::encodeName(plugins));
        m_volumes = {};
        Places::setMountListOverrideForTesting(&m_volumes);
        Composition::installServices();
        m_shell = std::make_unique<ApplicationShell>();
        m_shell->start();
        QTRY_VERIFY_WITH_TIMEOUT(list(), 10000);
    }
    void cleanupTestCase()
    {
        m_shell.reset();
        Places::setMountListOverrideForTesting(nullptr);
    }

    void sharesComeAndGo()
    {
        QCOMPARE(section("SHARES"), QStringList{"(no section)"});
        // The daemon's host name is the machine's own: its server is left out.
        ServiceBrowser probe;
        QTRY_VERIFY_WITH_TIMEOUT(probe.isRunning(), 15000);
        m_peer.publish(probe.hostName(), "_afpovertcp._tcp", 548);
        m_peer.publish("Office", "_afpovertcp._tcp", 548);
        QProcess *archive = m_peer.publish("Archive", "_afpovertcp._tcp", 548);
        QTRY_VERIFY_WITH_TIMEOUT(section("SHARES").size() == 2, 20000);
        QStringList names = section("SHARES");
        names.sort();
        QCOMPARE(names, (QStringList{"Archive", "Office"}));

        // A burst of changes: one rebuild, 2 s after the last.
        const void *before = list()->model()->index(0, 0).internalPointer();
        m_peer.withdraw(archive);
        QTest::qWait(1000);
        QCOMPARE(list()->model()->index(0, 0).internalPointer(), before); // not yet
        QTRY_COMPARE_WITH_TIMEOUT(section("SHARES"), QStringList{"Office"}, 10000);
    }

    void clickOnAShareMountsIt()
    {
        QTRY_VERIFY_WITH_TIMEOUT(row("Office").isValid(), 20000);
        const QString before = Paneflux::sharedInstance()->sourcePath();
        const QPoint at = list()->visualRect(row("Office")).center() - QPoint(20, 0);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
        // No afp server listens on the loopback: the failure is shown in a
        // window that does not block, and the panel stays where it was.
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = m_shell->window()->findChild<QMessageBox *>("WaymarkShareError")), 60000);
        QCOMPARE(box->windowTitle(), QStringLiteral("Office"));
        QVERIFY(!box->text().isEmpty());
        box->close();
        QCOMPARE(Paneflux::sharedInstance()->sourcePath(), before);
    }
};

PF_TEST_MAIN_WIDGETS(WaymarkShares)
#include "tst_waymarkshares.moc"
