/*
 * Exercises the terminal's D-Bus interface from outside the process. A private dbus-daemon is
 * started, the application registers on it, and calls are made by gdbus child processes whose
 * printed replies are parsed back into paths and values. initTestCase has to come first, because
 * it fills in the bus address that the gdbus() helper hands to its children. The slots compare the
 * replies with the live window and session objects, which sit in this same process. Script
 * launching is checked by what the scripts themselves leave on disk.
 */
#include "bytefiles.h"
#include "pftest.h"

#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/ptysession.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/ui/pseudoterminal.h"
#include "terminal/ui/terminalscripting.h"
#include "terminal/ui/zorazcontroller.h"

#include <QDBusConnection>
#include <QMenu>
#include <QScopeGuard>
#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

using namespace pf;

namespace {

// Joins the lines of the screen, each ended by a newline. The null checks sit in the loop
// condition, so a missing session or screen gives an empty string.
QString screenText(const PTYSession *s)
{
    QString out;
    for (int l = 0; s && s->SCREEN() && l < s->SCREEN()->numberOfLines(); ++l)
        out += s->SCREEN()->lineText(l) + QLatin1Char('\n');
    return out;
}

// A session bus any user id may reach, so a refusal is the application's.
const char *const kBusConfig =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:path=%1/bus</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow user=\"*\"/>\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// Outcome of one gdbus run. Both streams are decoded as UTF-8 and trimmed, so tests can match them
// without minding the final newline.
struct Reply {
    int exitCode = -1;
    QString out, err;
};

} // namespace

// The scripting client is gdbus, on a private bus started by the test.
class TestScripting : public QObject {
    Q_OBJECT
    QTemporaryDir m_busDir;
    QProcess m_daemon;
    // Empty until initTestCase has read the daemon's first output line; gdbus() needs it filled.
    QString m_address;

    // Makes one method call from a child process and returns what it printed. The words in prefix
    // go in front of gdbus, so a wrapper can start it under another user id.
    Reply gdbus(const QString &path, const QString &method, const QStringList &args = {}, const QStringList &prefix = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        p.setProcessEnvironment(env);
        QStringList all = prefix;
        all << QStringLiteral("gdbus") << QStringLiteral("call") << QStringLiteral("--session") << QStringLiteral("--dest")
            << TerminalScripting::kService << QStringLiteral("--object-path") << path << QStringLiteral("--method") << method;
        all << args;
        // start() takes the list by reference and so sees it after takeFirst() has removed the
        // program, whichever argument is evaluated first. The program is gdbus when prefix is
        // empty, else the first word of prefix.
        p.start(all.takeFirst(), all);
        p.waitForStarted();
        // The application answers on this thread: keep its loop running.
        QDeadlineTimer deadline(20000);
        // Waiting with waitForFinished() would block the thread that has to answer, and the child
        // would never get its reply. The deadline ends the loop after 20 seconds if the child
        // hangs.
        while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                QString::fromUtf8(p.readAllStandardError()).trimmed()};
    }
    // Collects the quoted strings that begin with a slash, in the order printed: ([objectpath
    // '/a', '/b'],) gives /a and /b. Empty arrays and empty output both give an empty list.
    static QStringList objectPaths(const QString &reply)
    {
        QStringList out;
        const QRegularExpression re(QStringLiteral("'(/[^']*)'"));
        for (auto it = re.globalMatch(reply); it.hasNext();)
            out << it.next().captured(1);
        return out;
    }
    // Unwraps a reply that holds a single value. The opening bracket and the closing comma and
    // bracket make three characters, so the nine of ('text',) leave six, and removing the quotes
    // leaves text. Numbers have no quotes and pass through as they are.
    static QString value(const QString &reply)
    {
        // "('text',)" or "(42,)"
        QString v = reply.mid(1, reply.size() - 3);
        // The type word and its space are 11 characters; (objectpath '/',) therefore ends up as a
        // bare slash.
        if (v.startsWith(QLatin1String("objectpath ")))
            v = v.mid(11);
        if (v.startsWith(QLatin1Char('\'')))
            v = v.mid(1, v.size() - 2);
        return v;
    }

private Q_SLOTS:
    void initTestCase()
    {
        PreferencePanel::sharedInstance();
        // Closing a window may ask the user to confirm. The answer is fixed to yes here, so that
        // the windows closed in cleanupTestCase do not wait for a person.
        PseudoTerminal::setCloseQuestionForTests([](PseudoTerminal *) { return true; });
        QVERIFY(m_busDir.isValid());
        // Reachable by another user id too, so that the refusal is the application's.
        QFile::setPermissions(m_busDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                   QFileDevice::ExeOther | QFileDevice::ReadOther);
        // The %1 in the configuration becomes the temporary directory, so the socket lies beside
        // bus.conf and goes away with it.
        const QString config = pftest::writeFixture(m_busDir, QStringLiteral("bus.conf"), QString::fromLatin1(kBusConfig).arg(m_busDir.path()).toUtf8());
        // With --nofork the daemon stays the direct child of m_daemon, so terminate() reaches it
        // later. The address is printed to descriptor 1, the output that QProcess captures.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address=1")});
        QVERIFY(m_daemon.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // The connection name has to match the one given to disconnectFromBus() in
        // cleanupTestCase.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("pftest"));
        QVERIFY(bus.isConnected());
        QVERIFY(TerminalScripting::install(bus));
    }
    // Takes things down in the reverse order: the windows close while the bus still exists, then
    // the connection is dropped, and the daemon stops last.
    void cleanupTestCase()
    {
        for (PseudoTerminal *w : zOrazController::sharedInstance().terminals())
            w->close();
        QDBusConnection::disconnectFromBus(QStringLiteral("pftest"));
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    // Follows one window and its sessions over the bus. The steps build on each other: the window
    // and session paths found early are the targets of the later calls, so they cannot be
    // reordered freely.
    void windowsAndSessions()
    {
        auto &c = zOrazController::sharedInstance();
        // Holds only while no window is open, so it has to precede launchBookmark(). A failed call
        // would give an empty list too; the next check needs a real reply, the root path that
        // stands for no terminal, and so shows that the service answers.
        QVERIFY(objectPaths(gdbus(TerminalScripting::kPath, QStringLiteral("org.paneflux.Terminal.Terminals")).out).isEmpty());
        QCOMPARE(value(gdbus(TerminalScripting::kPath, QStringLiteral("org.paneflux.Terminal.CurrentTerminal")).out),
                 QStringLiteral("/"));

        QVariantMap bookmark = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
        // Without its startup files bash does not pick up the account's own prompt and aliases,
        // which could change what is on the screen.
        bookmark.insert(termkeys::Command, QStringLiteral("/bin/bash --norc --noprofile"));
        // No window is passed, so the bookmark opens in a new one, which then is the current
        // terminal.
        auto made = c.launchBookmark(bookmark, nullptr);
        QVERIFY(made);
        PTYSession *s = made.value();
        PseudoTerminal *w = c.currentTerminal();
        const QStringList windows = objectPaths(gdbus(TerminalScripting::kPath, QStringLiteral("org.paneflux.Terminal.Terminals")).out);
        QCOMPARE(windows.size(), 1);
        const QString window = windows.first();
        QCOMPARE(value(gdbus(TerminalScripting::kPath, QStringLiteral("org.paneflux.Terminal.CurrentTerminal")).out), window);

        // A session looked up by its tty.
        const Reply found = gdbus(window, QStringLiteral("org.paneflux.Terminal.Window.SessionWithTty"), {s->tty()});
        const QStringList sessions = objectPaths(found.out);
        QCOMPARE(sessions.size(), 1);
        const QString session = sessions.first();
        QCOMPARE(value(gdbus(session, QStringLiteral("org.paneflux.Terminal.Session.Tty")).out), s->tty());
        // A tty that no session owns is not an error: the reply is the root path.
        QCOMPARE(value(gdbus(window, QStringLiteral("org.paneflux.Terminal.Window.SessionWithTty"), {QStringLiteral("/dev/none")}).out),
                 QStringLiteral("/"));

        // Write and read back.
        QCOMPARE(gdbus(session, QStringLiteral("org.paneflux.Terminal.Session.Write"), {QStringLiteral("echo DBUS$((3*3))")}).exitCode, 0);
        // The typed line shows DBUS$((3*3)), so DBUS9 can only come from the shell having run it.
        // The text passed has no line end, which means Write has to supply one itself.
        QTRY_VERIFY_WITH_TIMEOUT(screenText(s).contains(QStringLiteral("DBUS9")), 20000);
        QVERIFY(gdbus(session, QStringLiteral("org.paneflux.Terminal.Session.Contents")).out.contains(QStringLiteral("DBUS9")));

        // Columns: 0 changes nothing, 100 lays the window out for 100.
        const int columns = w->columns();
        QCOMPARE(gdbus(window, QStringLiteral("org.paneflux.Terminal.Window.SetColumns"), {QStringLiteral("0")}).exitCode, 0);
        QCOMPARE(w->columns(), columns);
        gdbus(window, QStringLiteral("org.paneflux.Terminal.Window.SetColumns"), {QStringLiteral("100")});
        QCOMPARE(value(gdbus(window, QStringLiteral("org.paneflux.Terminal.Window.Columns")).out), QStringLiteral("100"));

        // Launch with an unknown bookmark opens the default one as a tab.
        const Reply launched = gdbus(window, QStringLiteral("org.paneflux.Terminal.Window.Launch"), {QStringLiteral("no such bookmark")});
        QCOMPARE(launched.exitCode, 0);
        QCOMPARE(w->sessionCount(), 2);
        QCOMPARE(objectPaths(gdbus(window, QStringLiteral("org.paneflux.Terminal.Window.Sessions")).out).size(), 2);

        // Terminate closes the session; a closed object is unknown.
        gdbus(objectPaths(launched.out).value(0), QStringLiteral("org.paneflux.Terminal.Session.Terminate"));
        // Launch replied with the path of the new tab, so that tab was closed and the first
        // session remains.
        QCOMPARE(w->sessionCount(), 1);
        QVERIFY(gdbus(objectPaths(launched.out).value(0), QStringLiteral("org.paneflux.Terminal.Session.Name")).exitCode != 0);
    }

    // The file name holds a shell separator and has to be started as one file. A shell given this
    // name would split it at the semicolon, look for hello and then run touch z.
    void scriptsRunWithoutShell()
    {
        const QString folder = zOrazController::scriptDirectory();
        QVERIFY(QDir().mkpath(folder));
        QTemporaryDir out;
        const QString marker = out.filePath(QStringLiteral("ran"));
        QFile f(folder + QStringLiteral("/hello; touch z"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho ran > '%1'\n").arg(marker).toUtf8());
        f.close();
        // A newly created file has no execute bit, and without one the script could not be started
        // directly.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        QCOMPARE(gdbus(TerminalScripting::kPath, QStringLiteral("org.paneflux.Terminal.LaunchScript"),
                       {QStringLiteral("hello; touch z")}).exitCode, 0);
        // The reply tells that the launch was accepted, not that the script has finished, so the
        // marker is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/z")));
        // Only files of the scripts folder.
        QVERIFY(gdbus(TerminalScripting::kPath, QStringLiteral("org.paneflux.Terminal.LaunchScript"),
                      {QStringLiteral("../../../../bin/true")}).exitCode != 0);
    }

    // The Scripts menu runs a script whose name is not text ("x\377") by its
    // own bytes, beside its look-alikes: the script named with the four
    // characters it shows, and the one whose name holds U+FFFD (what a lossy
    // decoder makes of it). Each item runs its own script once.
    void scriptsMenuRunsEachByItsBytes()
    {
        // Paths stay byte arrays from here on, because a QString cannot be relied on to carry the
        // byte 255 of the first name there and back unchanged.
        const QByteArray folder = QFile::encodeName(zOrazController::scriptDirectory());
        QVERIFY(QDir().mkpath(zOrazController::scriptDirectory()));
        QTemporaryDir out;
        const QByteArray log = QFile::encodeName(out.filePath(QStringLiteral("ran.log")));
        // The first literal is x and the single byte 255. The second has an escaped backslash and
        // so is five plain characters. The third is x and the bytes EF BF BD, the UTF-8 form of
        // U+FFFD.
        const QList<QPair<QByteArray, QByteArray>> scripts{
            {"x\377", "byte"}, {"x\\xFF", "characters"}, {"x\357\277\275", "replacement"}};
        // Runs on early returns too, as a failed QVERIFY leaves the function at once. It uses
        // unlink() with the raw bytes, so each file is removed by its exact name.
        auto remove = qScopeGuard([&] {
            for (const auto &s : scripts)
                ::unlink((folder + "/" + s.first).constData());
        });
        for (const auto &s : scripts)
            QVERIFY(pftest::writeBytes(folder + "/" + s.first, "#!/bin/sh\necho " + s.second + " >> '" + log + "'\n", 0755));
        // The menu belongs to the caller and has to outlive the loop over its actions.
        std::unique_ptr<QMenu> menu(zOrazController::sharedInstance().buildScriptsMenu());
        // Counts the matching actions as they are triggered: ++items is evaluated only after the
        // label matched, and its value is at least 1, so it does not stop the trigger.
        int items = 0;
        for (QAction *a : menu->actions())
            if (a->text().startsWith(QLatin1Char('x')) && ++items)
                a->trigger(); // the scripts of other cases stay asleep
        QCOMPARE(items, 3);
        // The scripts run side by side and may append in any order, hence the sort. Splitting
        // leaves an empty entry after the last newline, which is removed before counting.
        auto ran = [&] {
            QList<QByteArray> lines = pftest::readBytes(log).split('\n');
            lines.removeAll(QByteArray());
            std::sort(lines.begin(), lines.end());
            return lines;
        };
        QTRY_COMPARE_WITH_TIMEOUT(ran().size(), 3, 10000);
        QCOMPARE(ran(), QList<QByteArray>({"byte", "characters", "replacement"}));
    }

    // Changing to another user id needs root, so the case is skipped for everyone else.
    void otherUsersRefused()
    {
        if (::getuid() != 0)
            QSKIP("needs root to call as another user id");
        // setpriv takes on ids 65534, drops the extra groups and then runs gdbus, so the call
        // reaches the bus with a foreign user id.
        const Reply r = gdbus(TerminalScripting::kPath, QStringLiteral("org.paneflux.Terminal.Terminals"), {},
                              {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups")});
        QVERIFY2(r.exitCode != 0, qPrintable(r.out));
        // A non-zero exit could also mean that gdbus never reached the bus; the error name shows
        // that the call was refused.
        QVERIFY2(r.err.contains(QStringLiteral("AccessDenied")), qPrintable(r.err));
    }
};

PF_TEST_MAIN_WIDGETS(TestScripting)
#include "tst_scripting.moc"
