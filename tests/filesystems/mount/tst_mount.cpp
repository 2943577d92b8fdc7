// The mount registry, the connect thread against pyftpdlib on loopback,
// the connection rules of the connect dialog, the recent connections and
// saved sites, and the keychain in a private test keyring.
#include "../ftp/ftpservers.h"
#include "keyringsession.h"
#include "memoryfilesystem.h"

#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "filesystems/ftp/ftpsession.h"
#include "filesystems/proxy/ftphttpproxy.h"
#include "filesystems/proxy/socks5ftpsession.h"
#include "filesystems/sftp/sftpsession.h"
#include "filesystems/ftp/logcontroller.h"
#include "filesystems/mount/connection.h"
#include "filesystems/mount/ftpcontroller.h"
#include "filesystems/mount/ftpiteminfo.h"
#include "filesystems/mount/ftpsitessource.h"
#include "filesystems/mount/keychain.h"
#include "panels/keys.h"

#include <csignal>
#include <sys/stat.h>
#include <thread>

// Checks the connection registry end to end: what it mounts, shows, reports and releases, with
// recorders in place of the wait sheet and the panel host. The connect tests run the connect body
// on a worker thread while the test thread serves its events. Both recorders append to one
// mutex-guarded event list, which lets a test compare the order of steps across the two objects.
// The registry, the host and the log outlive a single test, so init() empties them before each
// one. The remaining tests call the field rules, the saved lists and the change planner directly,
// or send planned changes to a local server from a second thread.
Q_DECLARE_METATYPE(pf::ConnectFields)

using namespace pf;
using namespace ftptest;
using pftest::MemoryFileSystem;

namespace {

// The connect thread's wait sheet, recorded.
struct RecordingFeedback final : FTPController::ConnectFeedback {
    // Covers events, error and working, which callbacks may write from another thread;
    // RecordingHost takes it too before it adds to events. Test bodies read these fields without
    // it because connect() has joined the worker by then.
    std::mutex mutex;
    QStringList events;
    QString error;
    // Weak, so that the recorder does not keep a session alive; cancelLeavesNothing() relies on
    // this when it checks that the session is gone.
    std::weak_ptr<KSFileSystemProtocol> working;
    // Optional hook for a test, run on whichever thread reports the wait. Set it before connect(),
    // since no lock guards it.
    std::function<void(const FileSystemRef &)> onWait;
    void displayWait(const QString &text, const FileSystemRef &fs) override
    {
        {
            std::lock_guard<std::mutex> l(mutex);
            events << QStringLiteral("wait ") + text;
            working = fs;
        }
        // Called after the lock is released: std::mutex is not recursive, so a hook that led to
        // another recorded event on this thread would deadlock.
        if (onWait)
            onWait(fs);
    }
    void displayError(const QString &text) override
    {
        std::lock_guard<std::mutex> l(mutex);
        events << QStringLiteral("error");
        error = text;
    }
    void close() override
    {
        std::lock_guard<std::mutex> l(mutex);
        events << QStringLiteral("close");
    }
    void mounted(const FileSystemRef &) override
    {
        std::lock_guard<std::mutex> l(mutex);
        events << QStringLiteral("mounted");
    }
};

// Writes "shown" into the feedback's list and not into one of its own, since two separate lists
// could not tell whether the sheet closed before the panel switched.
struct RecordingHost final : PanelPluginHost {
    // Holds strong references, so a file system shown here stays alive after its unmount until
    // init() clears the list.
    QList<FileSystemRef> shown;
    RecordingFeedback *feedback = nullptr; // told "shown" in its events
    void activateFileSystem(const FileSystemRef &fs) override
    {
        shown << fs;
        if (feedback) {
            std::lock_guard<std::mutex> l(feedback->mutex);
            feedback->events << QStringLiteral("shown");
        }
    }
    FileSystemRef openArchive(const QString &) override { return nullptr; }
};

// Loopback parameters with a fixed wished name, so that a second connect in the same test collides
// with the first and has to get a suffix. Only the port and the password vary.
ConnectionParams params(int port, const QString &password = QStringLiteral("secret"))
{
    ConnectionParams p;
    p.mountName = QStringLiteral("Site");
    p.hostName = QStringLiteral("127.0.0.1");
    p.port = port;
    p.user = QStringLiteral("tester");
    p.password = password;
    return p;
}

// A session logged in to the server as the tests' user, in passive mode.
std::shared_ptr<FTPSession> loggedIn(const PyServer &server)
{
    auto s = std::make_shared<FTPSession>();
    s->setTimeout(10000);
    const int r = s->loginToHost(QStringLiteral("127.0.0.1"), server.port(), QString(), QStringLiteral("tester"),
                                 QStringLiteral("secret"), FTPSession::Passive);
    // Null when the login failed, so callers check the result before they use it.
    return r == 0 ? s : nullptr;
}

// Synchronizes first and then returns the raw bytes of the file, which lets savedSites() search
// for a password anywhere in it, not only under the expected key.
QByteArray defaultsFile()
{
    UserDefaults::standard().synchronize();
    return readFile(UserDefaults::standard().filePath());
}

} // namespace

// Qt Test runs the private slots in the order they are declared; a slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for each row.
class TestMount : public QObject {
    Q_OBJECT
    RecordingFeedback *m_feedback = nullptr;
    RecordingHost m_host;
    // One entry for each alert, as title, message and button joined with '|', so that a single
    // comparison covers all three.
    QStringList m_alerts;

    FTPController &registry() { return FTPController::sharedInstance(); }

    // The connect body on a thread of its own while this thread serves the
    // main-thread hops; true when it ended in time.
    bool connect(const ConnectionParams &p)
    {
        // Set by the worker as its last step and polled by the loop below; atomic because two
        // threads use it without a lock.
        std::atomic<bool> done{false};
        std::thread t([&] {
            registry()._performConnectToFTPServer(p);
            done = true;
        });
        QElapsedTimer timer;
        timer.start();
        // Without these passes a step that the connect body hands to the main thread would not
        // run, and the body would wait for it. Each pass is capped at 20 ms, so the flag is looked
        // at again soon even when events keep coming.
        while (!done && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The lambda refers to done and p by reference, so the thread has to end before this
        // function returns; destroying a thread that is still joinable would also terminate the
        // process.
        t.join();
        return done;
    }

private Q_SLOTS:
    void initTestCase()
    {
        PanelServices::setPluginHost(&m_host);
        // Collects the alerts as text, so a refused unmount can be checked without anyone
        // answering a dialog.
        registry().setAlertHandler([this](const QString &title, const QString &message, const QString &button) {
            m_alerts << title + QLatin1Char('|') + message + QLatin1Char('|') + button;
        });
        // The busy file system in busyUnmount() has its flag set and never cleared by the test, so
        // this value limits how long the forced unmount there holds up the run.
        registry().setForcedUnmountWait(500);
    }

    // Runs before each test. The new recorder is registered before the unmount, so nothing that
    // the unmount reports can reach the deleted one, and the lists are cleared last to drop
    // whatever the unmount added to them.
    void init()
    {
        delete m_feedback;
        m_feedback = new RecordingFeedback;
        registry().setConnectFeedback(m_feedback);
        // The host keeps a raw pointer, so it has to follow each replacement; otherwise
        // activateFileSystem() would lock the mutex of a deleted recorder.
        m_host.feedback = m_feedback;
        registry().unmountAllFileSystems();
        m_host.shown.clear();
        m_alerts.clear();
        LogController::sharedInstance().takePending();
    }

    // Takes the recorder out of the registry and the host before deleting it, and unmounts while
    // both are still registered.
    void cleanupTestCase()
    {
        registry().unmountAllFileSystems();
        registry().setConnectFeedback(nullptr);
        m_host.feedback = nullptr;
        delete std::exchange(m_feedback, nullptr);
        PanelServices::setPluginHost(nullptr);
    }

    // ---- Registry ---------------------------------------------------------------

    void mountNamesAreUniqueAndReused()
    {
        // The expected names and indexes below hold only for a registry that starts empty.
        QVERIFY(registry().availableSessions().isEmpty());
        QVERIFY(registry().mountedFileSystems().isEmpty());
        QStringList posted;
        NotificationCenter::defaultCenter().addObserver(this, keys::PanefluxUpdatePath,
                                                        [&](const Notification &) { posted << "update"; });
        NotificationCenter::defaultCenter().addObserver(this, keys::PanefluxUnmountFTP,
                                                        [&](const Notification &) { posted << "unmount"; });
        std::vector<std::shared_ptr<MemoryFileSystem>> fss;
        QStringList names;
        // Three mounts wish for the same name: the first gets it unchanged, the next two get "
        // (1)" and " (2)".
        for (int i = 0; i < 3; ++i) {
            fss.push_back(std::make_shared<MemoryFileSystem>());
            names << registry().mountNewFileSystem(fss.back(), QStringLiteral("Site"));
        }
        QCOMPARE(names, (QStringList{"Site", "Site (1)", "Site (2)"}));
        QCOMPARE(fss[1]->identifier(), QStringLiteral("Site (1)"));
        // Indexes count from 0 in mount order, so the third mount is 2.
        QCOMPARE(registry().indexOfSession(fss[2].get()), 2);
        QCOMPARE(registry().mountNameForFileSystem(fss[2].get()), QStringLiteral("Site (2)"));

        // Frees the middle name. The next mount that wishes for "Site" takes this lowest free
        // suffix again and does not go on to "Site (3)".
        QVERIFY(registry().unmountFileSystem(QStringLiteral("Site (1)")));
        QVERIFY(fss[1]->calls().contains(QStringLiteral("closeFileSystem")));
        auto again = std::make_shared<MemoryFileSystem>();
        QCOMPARE(registry().mountNewFileSystem(again, QStringLiteral("Site")), QStringLiteral("Site (1)"));
        // Mount order is kept: the reused name is appended.
        QCOMPARE(registry().availableSessions().last().mountName, QStringLiteral("Site (1)"));
        // Three mounts, one unmount and one more mount give five entries: an unmount posts its own
        // notification and no update. No event loop runs in between, so the notifications have to
        // be delivered within the calls.
        QCOMPARE(posted, (QStringList{"update", "update", "update", "unmount", "update"}));
        // Both observers hold a reference to the local list; left registered, they would write to
        // it after this test has returned.
        NotificationCenter::defaultCenter().removeObserver(this, keys::PanefluxUpdatePath);
        NotificationCenter::defaultCenter().removeObserver(this, keys::PanefluxUnmountFTP);
    }

    // The user's unmount of a busy file system is refused with the alert;
    // quitting unmounts everything, busy or not, and never closes a file
    // system that is still busy under another thread.
    void busyUnmount()
    {
        auto idle = std::make_shared<MemoryFileSystem>();
        auto busy = std::make_shared<MemoryFileSystem>();
        busy->busy = true;
        registry().mountNewFileSystem(idle, QStringLiteral("A"));
        registry().mountNewFileSystem(busy, QStringLiteral("B"));
        // The polite path: it returns false, raises one alert and leaves the file system both
        // mounted and open.
        QVERIFY(!registry().unmountFSystem(busy.get()));
        QCOMPARE(m_alerts,
                 QStringList{QStringLiteral("Cannot disconnect session|Sorry, but there is an action going on this "
                                            "session. Wait for its completion or cancel it before disconnecting.|Close")});
        // Still at index 1, behind "A": the refusal did not change the registry.
        QCOMPARE(registry().indexOfMountPoint(QStringLiteral("B")), 1);
        QVERIFY(!busy->calls().contains(QStringLiteral("closeFileSystem")));

        registry().unmountAllFileSystems();
        QVERIFY(registry().availableSessions().isEmpty());
        QVERIFY(idle->calls().contains(QStringLiteral("closeFileSystem")));
        // Stop was asked for; the file system was left to its user, open.
        QVERIFY(busy->isAborted());
        QVERIFY(!busy->calls().contains(QStringLiteral("closeFileSystem")));
        // Still the one alert from the refused unmount; the forced unmount asks and reports
        // nothing.
        QCOMPARE(m_alerts.size(), 1);
    }

    void sessionKinds_data()
    {
        QTest::addColumn<QVariantList>("array");
        QTest::addColumn<int>("kind");
        // The seven elements that all rows share. with() appends the proxy type, address and port,
        // which makes ten, and then the protocol if there is one, which makes eleven.
        const QVariantList base{"m", "h", 21, "u", "p", "", 2};
        auto with = [&](int proxy, std::optional<int> protocol) {
            QVariantList a = base;
            a << proxy << "proxy" << 8080;
            if (protocol)
                a << *protocol;
            return a;
        };
        QTest::newRow("FTP") << with(0, 0) << int(SessionKind::FTP);
        QTest::newRow("FTP, HTTP proxy") << with(1, 0) << int(SessionKind::HTTPProxyFTP);
        QTest::newRow("FTP, SOCKS5") << with(2, 0) << int(SessionKind::Socks5FTP);
        // Ten elements carry no protocol and are read as the FTP family, so the proxy type alone
        // decides: 1 gives the HTTP proxy session and 0 plain FTP.
        QTest::newRow("ten elements, HTTP proxy") << with(1, std::nullopt) << int(SessionKind::HTTPProxyFTP);
        QTest::newRow("ten elements, no proxy") << with(0, std::nullopt) << int(SessionKind::FTP);
        // The proxy type counts only for protocol 0: with protocol 1 or 2 the kind follows from
        // the protocol, whatever proxy is named.
        QTest::newRow("TLS ignores SOCKS5") << with(2, 1) << int(SessionKind::FTPS);
        QTest::newRow("SFTP ignores HTTP") << with(1, 2) << int(SessionKind::SFTP);
        QTest::newRow("protocol 3") << with(0, 3) << int(SessionKind::Unknown);
        QTest::newRow("proxy 3") << with(3, 0) << int(SessionKind::Unknown);
    }
    void sessionKinds()
    {
        QFETCH(QVariantList, array);
        QFETCH(int, kind);
        const auto p = ConnectionParams::fromArray(array);
        QVERIFY(p);
        QCOMPARE(int(sessionKindFor(*p)), kind);
        // The array survives the round trip, ten elements staying ten.
        QCOMPARE(p->toArray(), array);
        QString why;
        const FileSystemRef fs = FTPController::createSession(*p, &why);
        // True for the two kinds that need no proxy class, plain FTP and FTPS; they differ only in
        // usesSSL(), which is compared further down.
        const bool ftp = kind == int(SessionKind::FTP) || kind == int(SessionKind::FTPS);
        QCOMPARE(bool(fs), kind != int(SessionKind::Unknown));
        QCOMPARE(bool(dynamic_cast<SFTPSession *>(fs.get())), kind == int(SessionKind::SFTP));
        // A dynamic_cast of a null pointer gives null, so the rows of unknown kind, which have no
        // session, pass through these lines as well.
        auto *http = dynamic_cast<FTPHTTPProxy *>(fs.get());
        auto *socks = dynamic_cast<Socks5FTPSession *>(fs.get());
        QCOMPARE(bool(http), kind == int(SessionKind::HTTPProxyFTP));
        QCOMPARE(bool(socks), kind == int(SessionKind::Socks5FTP));
        if (http || socks) {
            QCOMPARE(http ? http->proxyAddress() : socks->proxyAddress(), QStringLiteral("proxy"));
            QCOMPARE(http ? http->proxyPort() : socks->proxyPort(), 8080);
        }
        // The static_cast relies on the checks above: for these kinds a session exists and is none
        // of the SFTP or proxy classes.
        if (ftp)
            QCOMPARE(static_cast<FTPSession *>(fs.get())->usesSSL(), kind == int(SessionKind::FTPS));
        else if (!fs)
            QVERIFY(why.contains(QLatin1String("not available")));
        // Nine elements end before the proxy port. Ten is the shortest form accepted, so the cut
        // array gives no parameters at all.
        QVERIFY(!ConnectionParams::fromArray(array.mid(0, 9)));
    }

    // ---- Connect thread against a real server --------------------------------------

    void connectMountsAndShows()
    {
        QTemporaryDir root;
        QVERIFY(writeFile(root.filePath(QStringLiteral("a.txt")), "hello"));
        PyServer server({"--root", root.path()});
        QVERIFY(server.port() > 0);
        QVERIFY(connect(params(server.port())));
        // The sheet closes before the panel shows the file system, and "mounted" is reported last.
        QCOMPARE(m_feedback->events,
                 (QStringList{QStringLiteral("wait Logging in to server..."), "close", "shown", "mounted"}));
        QCOMPARE(registry().availableSessions().size(), 1);
        const FileSystemRef fs = registry().fileSystemAtMountPoint(QStringLiteral("Site"));
        QVERIFY(fs);
        QCOMPARE(fs->identifier(), QStringLiteral("Site"));
        // Compares pointers: the panel was handed the very object that the registry holds, not a
        // second session.
        QCOMPARE(m_host.shown, QList<FileSystemRef>{fs});
        // The start folder was listed into the cache: the panel's listing needs
        // no data connection of its own.
        const auto rows = fs->directoryContentsAtPath(fs->currentDirectory());
        QVERIFY(rows);
        QCOMPARE(rows->size(), size_t(1));
        // The same wished name again: "Site (1)".
        QVERIFY(connect(params(server.port())));
        QCOMPARE(registry().availableSessions().at(1).mountName, QStringLiteral("Site (1)"));
        const QString log = LogController::sharedInstance().takePending();
        // The masked line proves that the password command was logged, so the check after it
        // cannot pass merely because the log is empty.
        QVERIFY(log.contains(QLatin1String("PASS *****")));
        QVERIFY(!log.contains(QLatin1String("secret")));
        registry().unmountAllFileSystems();
        QVERIFY(registry().availableSessions().isEmpty());
    }

    // A listing that fails at connect time (an invalid passive reply): the
    // session is mounted and shown, and the wait sheet is gone before it is
    // shown, so an alert about the listing never waits under the sheet.
    void listingErrorAtConnectClosesTheSheetFirst()
    {
        PyServer server({"--raw", "badpasv"});
        QVERIFY(server.port() > 0);
        QVERIFY(connect(params(server.port())));
        // The same four events as for a good connect: a failed first listing adds no "error" and
        // does not undo the mount.
        QCOMPARE(m_feedback->events,
                 (QStringList{QStringLiteral("wait Logging in to server..."), "close", "shown", "mounted"}));
        registry().unmountAllFileSystems();
    }

    void failedLoginShowsTheReply()
    {
        QTemporaryDir root;
        PyServer server({"--root", root.path()});
        // True here says only that the connect body ended; the refused login shows in the events.
        QVERIFY(connect(params(server.port(), QStringLiteral("wrong"))));
        // No "close" follows, unlike on a successful or cancelled connect: the sheet stays up to
        // show the error.
        QCOMPARE(m_feedback->events, (QStringList{QStringLiteral("wait Logging in to server..."), "error"}));
        // 530 is the FTP reply for a login that failed, so the user sees the server's own text
        // first.
        QVERIFY2(m_feedback->error.startsWith(QLatin1String("530")), qPrintable(m_feedback->error));
        QVERIFY(registry().availableSessions().isEmpty());
        QVERIFY(m_host.shown.isEmpty());
    }

    // Cancel while the server keeps the greeting back: nothing mounted, no
    // error, and no session left alive.
    void cancelLeavesNothing()
    {
        PyServer server({"--raw", "silent"});
        QVERIFY(server.port() > 0);
        std::thread canceller;
        m_feedback->onWait = [&](const FileSystemRef &fs) {
            // The canceller sleeps with a weak reference only; a strong one would keep the session
            // alive and hide a missing release.
            std::weak_ptr<KSFileSystemProtocol> w = fs;
            canceller = std::thread([w] {
                // Gives the login time to reach its wait for the greeting, so that the abort
                // interrupts a running wait.
                QThread::msleep(300);
                if (auto s = w.lock())
                    s->abortAction();
            });
        };
        QElapsedTimer t;
        t.start();
        QVERIFY(connect(params(server.port())));
        // Also ends the short strong reference that lock() took, so that it cannot upset the
        // expired() check below.
        canceller.join();
        QVERIFY2(t.elapsed() < 5000, "Stop ends the wait for the greeting");
        // A cancelled connect closes the sheet and reports no error.
        QCOMPARE(m_feedback->events, (QStringList{QStringLiteral("wait Logging in to server..."), "close"}));
        QVERIFY(registry().availableSessions().isEmpty());
        QVERIFY(m_host.shown.isEmpty());
        // Expired means that no owner is left: not the registry, not the worker and not a call
        // still waiting to run.
        QVERIFY(m_feedback->working.expired());
        QCOMPARE(registry().runningConnects(), 0);
    }

    // A proxy nobody answers on: the wait sheet turns into the error and
    // nothing is mounted.
    void unreachableProxySaysWhy_data()
    {
        QTest::addColumn<int>("proxy");
        QTest::newRow("HTTP") << int(ConnectionParams::HTTPProxy);
        QTest::newRow("SOCKS5") << int(ConnectionParams::Socks5Proxy);
    }
    void unreachableProxySaysWhy()
    {
        QFETCH(int, proxy);
        ConnectionParams p = params(21);
        p.hasProxy = proxy;
        p.proxyAddress = QStringLiteral("127.0.0.1");
        // Loopback refuses a connection to a port without a listener at once, so these rows do not
        // have to sit out a timeout.
        p.proxyPort = ftptest::freePort();
        QVERIFY(connect(p));
        QCOMPARE(m_feedback->events, (QStringList{QStringLiteral("wait Logging in to server..."), "error"}));
        // Compares the start of the message only, because the port differs from run to run.
        QVERIFY2(m_feedback->error.startsWith(QLatin1String("Sorry, but FTP session cannot initialize. Failed connect to")),
                 qPrintable(m_feedback->error));
        QVERIFY(registry().availableSessions().isEmpty());
    }

    // ---- The connect dialog's rules ----------------------------------------------------

    void buildConnection_data()
    {
        QTest::addColumn<ConnectFields>("fields");
        QTest::addColumn<QVariantList>("expected"); // empty: nothing delivered
        // The smallest input that is accepted: host, user and password. The later rows copy it, or
        // a copy of it, and change only the fields they are about.
        ConnectFields f;
        f.host = QStringLiteral("ftp.example.org");
        f.user = QStringLiteral("bob");
        f.password = QStringLiteral("pw");
        // An empty port becomes 21, an empty mount name becomes the host, and the untouched
        // connection row gives 2, passive mode.
        QTest::newRow("empty port, empty mount name")
            << f << QVariantList{"ftp.example.org", "ftp.example.org", 21, "bob", "pw", "", 2, 0, "", 0, 0};
        ConnectFields url = f;
        url.host = QStringLiteral("ftp://ftp.example.org/pub/x");
        url.port = QStringLiteral("2121");
        url.mountName = QStringLiteral("Mine");
        url.connectionTypeRow = 1;
        url.protocolRow = 1;
        QTest::newRow("URL host, active, TLS")
            << url << QVariantList{"Mine", "ftp.example.org", 2121, "bob", "pw", "", 1, 0, "", 0, 1};
        // The user name "anonymous" with an empty password gets the guest address that
        // buildConnection() passes as its second argument.
        ConnectFields anon = f;
        anon.user = QStringLiteral("anonymous");
        anon.password.clear();
        QTest::newRow("anonymous") << anon
                                   << QVariantList{"ftp.example.org", "ftp.example.org", 21, "anonymous",
                                                   "guest@example.org", "", 2, 0, "", 0, 0};
        // The proxy is switched on but has no port, so it is dropped as a whole: type 0, empty
        // address, port 0. The connection itself is still delivered.
        ConnectFields half = f;
        half.proxyOn = true;
        half.proxyAddress = QStringLiteral("proxy");
        QTest::newRow("half-filled proxy")
            << half << QVariantList{"ftp.example.org", "ftp.example.org", 21, "bob", "pw", "", 2, 0, "", 0, 0};
        ConnectFields full = half;
        full.proxyPort = QStringLiteral("1080");
        // Rows count from 0 while the stored type keeps 0 for "no proxy", so row 1 is stored as 2,
        // SOCKS5.
        full.proxyTypeRow = 1;
        QTest::newRow("SOCKS5 proxy")
            << full << QVariantList{"ftp.example.org", "ftp.example.org", 21, "bob", "pw", "", 2, 2, "proxy", 1080, 0};
        // An empty user or an empty host yields no connection, even though the other fields are
        // filled in.
        ConnectFields noUser = f;
        noUser.user.clear();
        QTest::newRow("no user") << noUser << QVariantList{};
        ConnectFields noHost = f;
        noHost.host.clear();
        QTest::newRow("no host") << noHost << QVariantList{};
    }
    void buildConnection()
    {
        QFETCH(ConnectFields, fields);
        QFETCH(QVariantList, expected);
        const auto p = pf::buildConnection(fields, QStringLiteral("guest@example.org"));
        QCOMPARE(p.has_value(), !expected.isEmpty());
        if (p)
            QCOMPARE(p->toArray(), expected);
    }

    void recentConnections()
    {
        auto rec = [](const QString &name) { return QVariantMap{{mountkeys::MountName, name}}; };
        QVariantList list;
        // Twelve names, 0 to 11, go in with the newest first; the list holds ten, so 0 and 1 drop
        // off the end and "2" is last.
        for (int i = 0; i < 12; ++i)
            list = RecentConnections::remember(list, rec(QString::number(i)));
        QCOMPARE(list.size(), 10);
        QCOMPARE(list.first().toMap().value(mountkeys::MountName).toString(), QStringLiteral("11"));
        QCOMPARE(list.last().toMap().value(mountkeys::MountName).toString(), QStringLiteral("2"));
        // The newest entry of the same name is replaced; one further down stays.
        list = RecentConnections::remember(list, rec(QStringLiteral("11")));
        QCOMPARE(list.size(), 10);
        // "9" is not the first entry, so it is added in front and the old "9" stays: the list
        // starts 9, 11, 10, 9, and "2" drops off to keep ten.
        list = RecentConnections::remember(list, rec(QStringLiteral("9")));
        QCOMPARE(list.size(), 10);
        QStringList names;
        for (const QVariant &v : list)
            names << v.toMap().value(mountkeys::MountName).toString();
        QCOMPARE(names, (QStringList{"9", "11", "10", "9", "8", "7", "6", "5", "4", "3"}));
        // Records never carry a password.
        ConnectionParams p = params(21);
        // params() does set a password, so an empty value here shows that toRecord() leaves it
        // out.
        QCOMPARE(p.toRecord().value(mountkeys::Password).toString(), QString());
    }

    void savedSites()
    {
        UserDefaults &d = UserDefaults::standard();
        // A new FTPSitesSource starts from the stored list, so entries left there would shift the
        // indexes expected below.
        d.removeObject(mountkeys::PanefluxFTPSitesList);
        FTPSitesSource sites;
        auto site = [](const QString &name) {
            ConnectionParams p = params(21);
            p.mountName = name;
            return p.toRecord();
        };
        sites.addServer(site(QStringLiteral("beta")));
        sites.addServer(site(QStringLiteral("Alpha")));
        // addServer() returns the place in sorted order: Alpha 0, beta 1, gamma 2, although beta
        // was added first.
        QCOMPARE(sites.addServer(site(QStringLiteral("gamma"))), 2);
        QCOMPARE(sites.recordAtIndex(0).value(mountkeys::MountName).toString(), QStringLiteral("Alpha"));
        // The lookup ignores case and returns the index, -1 when there is no such name.
        QCOMPARE(sites.containsMountName(QStringLiteral("BETA")), 1);
        QCOMPARE(sites.containsMountName(QStringLiteral("delta")), -1);
        sites.remember();
        QCOMPARE(d.arrayForKey(mountkeys::PanefluxFTPSitesList).size(), 3);
        QVERIFY(!defaultsFile().contains("secret"));
        // Read back sorted; removing every site removes the key.
        FTPSitesSource again;
        QCOMPARE(again.count(), 3);
        while (again.count())
            again.removeServer(0);
        // Storing an empty list deletes the key; it does not write an empty array.
        again.remember();
        QVERIFY(!d.contains(mountkeys::PanefluxFTPSitesList));
    }

    // ---- Keychain ------------------------------------------------------------------------

    void keychainRoundTrip()
    {
        if (!qEnvironmentVariableIsSet("PF_PRIVATE_KEYRING"))
            QSKIP("no private keyring session");
        const QString host = QStringLiteral("127.0.0.1"), user = QStringLiteral("tester");
        // A missing entry reads as an empty string; the same check after the delete shows that the
        // entry is gone.
        QCOMPARE(Keychain::findPasswordAndWait(host, user), QString());
        QVERIFY(Keychain::storePasswordAndWait(host, user, QStringLiteral("s3cret-pw")));
        QCOMPARE(Keychain::findPasswordAndWait(host, user), QStringLiteral("s3cret-pw"));
        // Host and user together select the entry: the same host with another user finds nothing.
        QCOMPARE(Keychain::findPasswordAndWait(host, QStringLiteral("other")), QString());
        Keychain::deletePasswordAndWait(host, user);
        QCOMPARE(Keychain::findPasswordAndWait(host, user), QString());
    }

    // ---- Item info changes ----------------------------------------------------------------

    void infoChanges_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("oldRights");
        // The decimal digits are the octal digits of the mode: 755 means rwxr-xr-x, and 44 is mode
        // 044 with its leading zero gone.
        QTest::addColumn<int>("newPermissions");
        QTest::addColumn<QString>("newPath"); // empty: no rename
        QTest::addColumn<QString>("chmod");   // empty: no permission change
        QTest::newRow("modes only") << "/pub/a" << "a" << "-rw-r--r--" << 755 << "" << "755 /pub/a";
        QTest::newRow("owner digit 0") << "/pub/a" << "a" << "-rw-r--r--" << 44 << "" << "44 /pub/a";
        // A name that differs only in case counts as a rename. The modes are already 644, so no
        // chmod is planned.
        QTest::newRow("case only is sent") << "/pub/a" << "A" << "-rw-r--r--" << 644 << "/pub/A" << "";
        // The rename goes first, so the chmod has to name /pub/b; /pub/a would no longer exist by
        // then.
        QTest::newRow("both, chmod on the new path")
            << "/pub/a" << "b" << "-rwxr-xr-x" << 700 << "/pub/b" << "700 /pub/b";
        // "drwxr-x---" reads as 750, equal to the new value, so only the rename remains; the new
        // path in the root is "/b" with a single slash.
        QTest::newRow("in the root") << "/a" << "b" << "drwxr-x---" << 750 << "/b" << "";
        QTest::newRow("no permission text") << "/a" << "a" << "" << 0 << "" << "";
        // "rws" counts r and w but not s, which makes 6; "r-x" is 5; "r-T" is 4. The result 654
        // equals the new value, so nothing is sent.
        QTest::newRow("set-ID and sticky letters read as off") << "/a" << "a" << "-rwsr-xr-T" << 654 << "" << "";
        // Three characters are taken as the last group, so "r-x" gives 5, equal to the new value,
        // and no change is planned.
        QTest::newRow("short text") << "/a" << "a" << "r-x" << 5 << "" << "";
    }
    // Turns the old rights text into a number first and plans from that, as one chain, so a row
    // covers both the parsing and the decision. The argument of a chmod that is not planned has to
    // be empty.
    void infoChanges()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, oldRights);
        QFETCH(int, newPermissions);
        QFETCH(QString, newPath);
        QFETCH(QString, chmod);
        const int old = permissionNumberFromRights(oldRights);
        const FTPInfoChange c = planInfoChange(path, name, old, newPermissions);
        QCOMPARE(c.rename, !newPath.isEmpty());
        if (c.rename)
            QCOMPARE(c.newPath, newPath);
        QCOMPARE(c.chmod, !chmod.isEmpty());
        QCOMPARE(c.chmodArgument, chmod);
    }

    // The change goes to a real server: the case-only rename and the modes.
    void infoChangeOnServer()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("pub")));
        QVERIFY(writeFile(root.filePath(QStringLiteral("pub/a.txt")), "x"));
        // Puts the file at mode 600, the old value given to the plan below, so the later 0644 can
        // only come from the change.
        QFile::setPermissions(root.filePath(QStringLiteral("pub/a.txt")), QFile::ReadOwner | QFile::WriteOwner);
        PyServer server({"--root", root.path()});
        auto s = loggedIn(server);
        QVERIFY(s);
        QStringList failures;
        // Joined at once, so the failure list is read only after the sending thread has ended.
        std::thread([&] {
            sendInfoChange(s, planInfoChange(QStringLiteral("/pub/a.txt"), QStringLiteral("A.txt"), 600, 644),
                           [&](const QString &reply) { failures << reply; });
        }).join();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("pub/A.txt"))));
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("pub/a.txt"))));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(root.filePath(QStringLiteral("pub/A.txt"))).constData(), &st), 0);
        // The mask removes the file type bits that st_mode also carries; 0644 is octal here, while
        // the plan took the decimal digits 644.
        QCOMPARE(int(st.st_mode & 0777), 0644);
        // A refused command reaches the prompt with the server's reply.
        std::thread([&] {
            // Old and new modes are both 600, so only the rename is sent and exactly one refusal
            // can come back.
            sendInfoChange(s, planInfoChange(QStringLiteral("/pub/missing"), QStringLiteral("b"), 600, 600),
                           [&](const QString &reply) { failures << reply; });
        }).join();
        QCOMPARE(failures.size(), 1);
        QVERIFY(failures.first().startsWith(QLatin1String("550")));
        s->terminateSession();
    }

    // A rename the server refuses (the name is taken) in the same Apply as
    // a mode change: the refusal is said, and the modes reach the item under
    // its own name, never the file that has the new name.
    void refusedRenameKeepsTheModeChange()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("pub")));
        const QString a = root.filePath(QStringLiteral("pub/a.txt")), b = root.filePath(QStringLiteral("pub/b.txt"));
        QVERIFY(writeFile(a, "a") && writeFile(b, "b"));
        // Both files start at 0600, so afterwards it is clear which of them the mode change
        // reached.
        QCOMPARE(::chmod(QFile::encodeName(a).constData(), 0600), 0);
        QCOMPARE(::chmod(QFile::encodeName(b).constData(), 0600), 0);
        PyServer server({"--root", root.path()});
        auto s = loggedIn(server);
        QVERIFY(s);
        QVERIFY(s->directoryContentsAtPath(QStringLiteral("/pub")));
        QStringList failures;
        std::thread([&] {
            sendInfoChange(s, planInfoChange(QStringLiteral("/pub/a.txt"), QStringLiteral("b.txt"), 600, 644),
                           [&](const QString &reply) { failures << reply; });
        }).join();
        // One refusal for two changes: the rename failed and the chmod after it went through.
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QLatin1String("b.txt")), qPrintable(failures.first()));
        // Gives -1 when stat fails, so a file that has vanished cannot pass for one with the
        // expected mode.
        const auto mode = [](const QString &path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        QCOMPARE(mode(a), 0644);
        QCOMPARE(mode(b), 0600);
        // A plain rename on a POSIX system would replace b.txt without a word; the contents show
        // that neither file was moved or overwritten.
        QCOMPARE(readFile(a), QByteArray("a"));
        QCOMPARE(readFile(b), QByteArray("b"));
        s->terminateSession();
    }

    // Stop while the server holds a change back: that change ends without a
    // prompt, and the session is not left stopped — it lists again.
    void infoChangeStoppedLeavesSessionUsable()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("pub")));
        QVERIFY(writeFile(root.filePath(QStringLiteral("pub/a.txt")), "x"));
        PyServer server({"--root", root.path()});
        auto s = loggedIn(server);
        QVERIFY(s);
        QVERIFY(server.pid() > 0);
        // The stopped process answers nothing while the kernel keeps its connection open, so the
        // next command waits. The login has to come first, as a stopped server could not answer
        // it.
        QCOMPARE(::kill(pid_t(server.pid()), SIGSTOP), 0);
        QStringList failures;
        std::thread worker([&] {
            sendInfoChange(s, planInfoChange(QStringLiteral("/pub/a.txt"), QStringLiteral("b.txt"), 600, 600),
                           [&](const QString &reply) { failures << reply; });
        });
        // Stopping earlier could come before the command is under way, and the wait for a reply
        // would go untested.
        QTRY_VERIFY(s->isBusy()); // the rename waits for a reply
        s->abortAction();
        // Joined before the server may go on, so the change can only have ended through the stop,
        // not through a late reply.
        worker.join();
        QCOMPARE(::kill(pid_t(server.pid()), SIGCONT), 0);
        QVERIFY(failures.isEmpty());
        QVERIFY(!s->isAborted());
        const auto rows = s->directoryContentsAtPath(QStringLiteral("/pub"));
        QVERIFY(rows);
        // Only the count is checked: the server may still carry out the held-back rename once it
        // goes on, and there is one file under either name.
        QCOMPARE(rows->size(), size_t(1));
        s->terminateSession();
    }
};

// Written out in place of Qt's ready-made test main because two steps have to come before the
// application object is created.
int main(int argc, char **argv)
{
    // A successful execvp does not return, so the lines below then run in the re-executed process,
    // which gets the same arguments and passes straight through this call.
    pftest::runInPrivateKeyring(argc, argv);
    pftest::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    TestMount tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_mount.moc"
