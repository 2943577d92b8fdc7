// Connect to Server mounts an address through GIO (gvfs's daemons on a
// private session bus) against pyftpdlib on loopback: the password goes
// to the prompt, the server gets a local folder that the panel shows and
// the drives list names, and a server that gives no sizes is not called
// full.
#include "../filesystems/ftp/ftpservers.h"
#include "../filesystems/mount/keyringsession.h"

#include "base/notificationcenter.h"
#include "base/places.h"
#include "panels/fmextensions.h"
#include "panels/panelstatus.h"
#include "panels/servermount.h"
#include "panels/volumewatcher.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace pf;

class TestServerMount : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    std::unique_ptr<ftptest::PyServer> m_server;
    QString m_url;
    QStringList m_mounted; // the workspace's mount notices

    static bool haveGvfs()
    {
        return QFile::exists(QStringLiteral("/usr/libexec/gvfsd-ftp")) && QFile::exists(QStringLiteral("/usr/libexec/gvfsd-fuse"))
            && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    }

    // gvfs's FUSE daemon has its folder in the runtime folder mounted.
    static bool fuseFolderMounted()
    {
        QFile mounts(QStringLiteral("/proc/self/mounts"));
        if (!mounts.open(QIODevice::ReadOnly))
            return false;
        const QByteArray folder = QFile::encodeName(qEnvironmentVariable("XDG_RUNTIME_DIR")) + "/gvfs ";
        return mounts.readAll().contains(" " + folder);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!haveGvfs())
            QSKIP("gvfs's FTP and FUSE daemons or a session bus are missing (scripts/deps installs them)");
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("sub"))));
        QFile f(m_root.filePath(QStringLiteral("greeting.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("hello\n") == 6);
        f.close();
        m_server = std::make_unique<ftptest::PyServer>(
            QStringList{QStringLiteral("--root"), m_root.path(), QStringLiteral("--user"), QStringLiteral("tester"),
                        QStringLiteral("--password"), QStringLiteral("s3cret")});
        QVERIFY(m_server->port() > 0);
        m_url = QStringLiteral("ftp://tester@127.0.0.1:%1/").arg(m_server->port());
        VolumeWatcher::start();
        NotificationCenter::workspaceCenter().addObserver(this, VolumeWatcher::DidMount, [this](const Notification &n) {
            m_mounted << n.userInfo.value(VolumeWatcher::DevicePath).toString();
        });
    }

    void cleanupTestCase()
    {
        if (!m_url.isEmpty())
            QProcess::execute(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-u"), m_url});
    }

    // A wrong password is asked again; giving up says so and mounts
    // nothing.
    void wrongPasswordAsksAgain()
    {
        int asked = 0;
        QList<bool> again;
        const Result<void> r = ServerMount::mountURL(m_url, 30000, [&](const MountQuestion &q) {
            ++asked;
            again << q.again;
            return asked == 1 ? std::optional<MountCredentials>(MountCredentials{q.user, QStringLiteral("wrong")})
                              : std::nullopt;
        });
        QVERIFY(!r);
        QCOMPARE(r.error().code, ECANCELED);
        QCOMPARE(asked, 2);
        // The second question knows the first answer was refused.
        QCOMPARE(again, (QList<bool>{false, true}));
        const QByteArray local = localPathForURL(m_url);
        QVERIFY(local.isEmpty() || !QFileInfo(QFile::decodeName(local)).isDir());
    }

    void connectShowsTheServerLocally()
    {
        QString askedUser;
        const Result<void> r = ServerMount::mountURL(m_url, 30000, [&](const MountQuestion &q) {
            askedUser = q.user;
            return std::optional<MountCredentials>(MountCredentials{q.user, QStringLiteral("s3cret")});
        });
        QVERIFY2(r, r ? "" : qPrintable(r.error().message));
        QCOMPARE(askedUser, QStringLiteral("tester"));
        const QByteArray local = localPathForURL(m_url);
        if (local.isEmpty() && !fuseFolderMounted())
            QSKIP("gvfs's FUSE folder could not be mounted here (no /dev/fuse or no right to mount)");
        QVERIFY(!local.isEmpty());
        const QString folder = QFile::decodeName(local);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + QStringLiteral("/greeting.txt")), 10000);
        QFile g(folder + QStringLiteral("/greeting.txt"));
        QVERIFY(g.open(QIODevice::ReadOnly));
        QCOMPARE(g.readAll(), QByteArray("hello\n"));
        QVERIFY(QFileInfo(folder + QStringLiteral("/sub")).isDir());
        // Panels hear of it (and open it in a tab); the drives list and the
        // drive buttons name it.
        QTRY_VERIFY2(m_mounted.contains(folder), qPrintable(m_mounted.join(' ')));
        QVERIFY2(Places::mountedLocalVolumePaths().contains(QFile::encodeName(folder)), Places::mountedLocalVolumePaths().join(' ').constData());
        // The server tells no sizes: no "0 free".
        QCOMPARE(PanelStatus::freeSpaceText(local), QString());
        QVERIFY(!PanelStatus::freeSpaceText("/").isEmpty());
    }

    // An address without a user name, on a server for anonymous users only:
    // the question offers a user name field and anonymous access, and
    // anonymous access mounts it; a refused user says so.
    void anonymousAccessWhenTheAddressNamesNoUser()
    {
        QTemporaryDir root;
        QFile::setPermissions(root.path(), QFile::Permissions(0x7755));
        QFile f(root.filePath(QStringLiteral("anon.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("anon\n") == 5);
        f.close();
        ftptest::Vsftpd server(root.path());
        QVERIFY(server.port() > 0);
        const QString url = QStringLiteral("ftp://127.0.0.1:%1/").arg(server.port());

        // A user the server does not take: refused with the server's reason.
        QList<MountQuestion> asked;
        Result<void> r = ServerMount::mountURL(url, 30000, [&](const MountQuestion &q) {
            asked << q;
            return asked.size() == 1 ? std::optional<MountCredentials>(MountCredentials{QStringLiteral("tester"),
                                                                                         QStringLiteral("pw")})
                                     : std::nullopt;
        });
        QVERIFY(!r);
        QVERIFY(!asked.isEmpty());
        QVERIFY(asked.first().needUser);
        QVERIFY(asked.first().anonymousAllowed);
        QVERIFY(asked.first().suggestAnonymous);
        // Asked again after a refusal, the typed user is no longer overruled.
        QVERIFY(asked.size() < 2 || (asked.at(1).again && !asked.at(1).suggestAnonymous));
        QVERIFY2(r.error().code == ECANCELED || !r.error().message.contains(QLatin1String("Operation not supported")),
                 qPrintable(r.error().message));

        asked.clear();
        r = ServerMount::mountURL(url, 30000, [&](const MountQuestion &q) {
            asked << q;
            return std::optional<MountCredentials>(MountCredentials{QString(), QString(), true});
        });
        QVERIFY2(r, r ? "" : qPrintable(r.error().message));
        QCOMPARE(asked.size(), 1);
        QProcess::execute(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-u"), url});
    }
};

int main(int argc, char **argv)
{
    pftest::runInPrivateKeyring(argc, argv);
    QCoreApplication app(argc, argv);
    TestServerMount tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_servermount.moc"
