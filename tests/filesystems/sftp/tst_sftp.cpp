// SFTP sessions against a real sshd on loopback (see sshpeer.h): login with
// the password through the askpass program, the host-key question in the
// real alert, browsing, commands, transfers, cancel and a server that goes
// away mid-transfer.
#include "../../operations/opstest.h"
#include "bytefiles.h"
#include "renameandundo.h"
#include "fusemount.h"
#include "listed.h"
#include "pftest.h"
#include "sshpeer.h"

#include "app/ui/namingtools.h"
#include "base/filenames.h"
#include "base/filesystempath.h"
#include "base/userdefaults.h"
#include "filesystems/ftp/logcontroller.h"
#include "filesystems/passwordprompt.h"
#include "base/requeststop.h"
#include "filesystems/sftp/sftpsession.h"
#include "filesystems/sftp/sshconnection.h"
#include "filesystems/ui/ftppanelcontroller.h"
#include "filesystems/ui/getftpinfo.h"
#include "filesystems/ui/sshquestionalert.h"
#include "operations/operationtexts.h"
#include "operations/ui/infoform.h"
#include "operations/fsupload.h"
#include "operations/unpack.h"
#include "operations/ui/kscancelwindow.h"
#include "operations/ui/multirenamecontroller.h"
#include "ui_kscancelwindow.h"
#include "panels/keys.h"
#include "panels/ui/mytableview.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <csignal>
#include <future>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;
using pf::sftp::SSHConnection;

namespace {

// The checks treat the result as what was logged since the previous call, so a call whose result
// is dropped, as in init(), sets the starting point for the next look at the transcript.
QString takeLog()
{
    return LogController::sharedInstance().takePending();
}

// Gives the first row whose name matches, or null when there is none. The pointer goes into the
// caller's vector, so it holds just as long as that vector lives and isn't changed. Tests check a
// row exists before they read its fields.
const RowRecord *findRow(const std::vector<RowRecord> &rows, const QString &name)
{
    for (const RowRecord &r : rows)
        if (r.name == name)
            return &r;
    return nullptr;
}

// Keeps the permission bits together with setuid, setgid and sticky, and drops the file type. A
// path that can't be examined gives 0, the same as a file with no permissions, so a comparison
// with a non-zero mode also fails when the file is missing. Links are followed.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Runs the SFTP session against one server that the tests share. What a test leaves in the
// server's home is still there for the next one, so tests work in folders or names of their own
// and set up the files they rely on. Logins go through loggedIn() where the login itself isn't the
// subject. Where a login may have to ask something, it runs in a second thread while the main
// thread handles events.
class TestSftp : public QObject {
    Q_OBJECT

    std::unique_ptr<sshtest::Sshd> m_sshd;
    // Holds the client's side: the known_hosts file, generated keys, the FIFO and local ends of
    // transfers. The folder goes with the test object.
    QTemporaryDir m_client;

    // Rewrites the same file on each call, so the last call decides what a session that was given
    // this path will find: the server's key, or an empty file that makes ssh ask about the host.
    // Without a peer the shared server's key is used. The file is closed on return, so an ssh
    // child started afterwards reads it complete.
    QString knownHosts(bool withKey, sshtest::Sshd *peer = nullptr)
    {
        const QString p = m_client.filePath(QStringLiteral("known_hosts"));
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (withKey)
            f.write((peer ? peer : m_sshd.get())->knownHostsLine());
        return p;
    }
    // Cuts ssh off from the machine it runs on: no configuration file, no system-wide list of
    // known hosts. The file passed in alone decides whether a host is known. UpdateHostKeys=no
    // keeps ssh from adding further keys of the server to it, and CheckHostIP=no leaves out the
    // separate check of the address.
    QStringList options(const QString &known)
    {
        return {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-oUserKnownHostsFile=") + known,
                QStringLiteral("-oGlobalKnownHostsFile=/dev/null"), QStringLiteral("-oUpdateHostKeys=no"),
                QStringLiteral("-oCheckHostIP=no")};
    }
    // Logs in on the calling thread. That works here because the key is already known and the
    // password is given, so no question has to be shown by the main thread. A failed login gives
    // null, after the reason is printed, since the session that holds it is dropped; callers check
    // the pointer before they use it.
    std::shared_ptr<SFTPSession> loggedIn(const QString &startDir = QString(), sshtest::Sshd *peer = nullptr)
    {
        auto s = std::make_shared<SFTPSession>();
        // The options come before the login because they shape the ssh child that the login
        // starts. knownHosts() runs at this point too, so the key is on disk by then.
        s->setExtraSshOptions(options(knownHosts(true, peer)));
        const int rc = s->loginToHost(QStringLiteral("127.0.0.1"), (peer ? peer : m_sshd.get())->port(), startDir, sshtest::kUser,
                                      sshtest::kPassword, 2);
        if (rc != 0) {
            qWarning() << "login:" << s->lastError();
            return nullptr;
        }
        return s;
    }

private Q_SLOTS:
    // Stops the whole run early when it can't work: a missing askpass program is a failure, while
    // a server that can't be started here skips the tests and prints its reason. Qt Test doesn't
    // go on to the test functions after either one.
    void initTestCase()
    {
        SSHConnection::setAskpassProgram(qEnvironmentVariable("PF_BINARY_DIR") + QStringLiteral("/PassGetter"));
        QVERIFY(QFileInfo(SSHConnection::askpassProgram()).isExecutable());
        m_sshd = std::make_unique<sshtest::Sshd>();
        if (!m_sshd->ready())
            QSKIP(qPrintable(m_sshd->why()));
    }
    // Qt Test calls this before each test function and each data row, so that a check for the
    // password in the log concerns the current test alone.
    void init() { takeLog(); }

    void loginAndBrowse()
    {
        QDir home(m_sshd->home());
        home.mkdir(QStringLiteral("sub"));
        home.mkdir(QStringLiteral("empty"));
        m_sshd->put(QStringLiteral("a.txt"), "hello");
        m_sshd->put(QStringLiteral(".profile"), "x");
        // Three links for three cases: to a folder, to a file and to a name that doesn't exist.
        // The listing has to find out where a link leads, because a link to a folder takes drops
        // as a folder does, while the other two don't.
        QFile::link(QStringLiteral("sub"), home.filePath(QStringLiteral("tosub")));
        QFile::link(QStringLiteral("a.txt"), home.filePath(QStringLiteral("toa")));
        QFile::link(QStringLiteral("nowhere"), home.filePath(QStringLiteral("broken")));

        auto s = loggedIn();
        QVERIFY(s);
        // The server reports its folder with links resolved, and the home may lie behind one, so
        // the expected path is made canonical before it is compared.
        QCOMPARE(s->currentDirectory(), QFileInfo(m_sshd->home()).canonicalFilePath());
        const QString log = takeLog();
        QVERIFY2(log.contains(QLatin1String("pftest@127.0.0.1's password:")), qPrintable(log));
        // The transcript shows that an answer was given, as six asterisks, but not the answer
        // itself.
        QVERIFY(log.contains(QLatin1String("******\n")));
        QVERIFY(!log.contains(sshtest::kPassword));

        // With this setting off the listing leaves out names that begin with a dot, which the
        // check for .profile below depends on. It is set here so that a value from elsewhere can't
        // change the result.
        UserDefaults::standard().setBool(pf::keys::PanefluxVisualisationMode, false);
        auto rows = s->directoryContentsAtPath(s->currentDirectory());
        QVERIFY(rows);
        QVERIFY(findRow(*rows, QStringLiteral("a.txt")));
        // "hello" has 5 bytes, so the size comes from the server's listing and not from a default.
        QCOMPARE(findRow(*rows, QStringLiteral("a.txt"))->realSize, quint64(5));
        QCOMPARE(findRow(*rows, QStringLiteral("a.txt"))->fsPath(), s->currentDirectory() + QStringLiteral("/a.txt"));
        QVERIFY(!findRow(*rows, QStringLiteral(".profile")));
        QVERIFY(findRow(*rows, QStringLiteral("sub"))->acceptDrop);
        QVERIFY(findRow(*rows, QStringLiteral("tosub"))->acceptDrop);
        QVERIFY(!findRow(*rows, QStringLiteral("toa"))->acceptDrop);
        QVERIFY(!findRow(*rows, QStringLiteral("broken"))->acceptDrop);
        // Listing a folder must not move the session to another one. The same path as after the
        // login is expected.
        QCOMPARE(s->currentDirectory(), QFileInfo(m_sshd->home()).canonicalFilePath());

        // An empty folder lists as nothing.
        auto none = s->directoryContentsAtPath(s->currentDirectory() + QStringLiteral("/empty"));
        // A listing that fails gives no value; an empty folder gives a value without rows. Both
        // checks are needed to tell the two apart.
        QVERIFY(none);
        QVERIFY(none->empty());
        QVERIFY(!s->getFullPathToFile(QStringLiteral("/x")).contains(sshtest::kPassword));
        QVERIFY(!s->isBusy());
        s->terminateSession();
        // -1 is what the session reports when it has no ssh child.
        QCOMPARE(s->sshPid(), qint64(-1));
    }

    // Runs the test once for each button, since both start from a host that isn't known and differ
    // in how the login must end.
    void hostKeyQuestionInTheAlert_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    // Logs in with an empty known_hosts file, so ssh asks whether to trust the key. The login
    // waits in its own thread for the answer, the alert shows on the main thread, and a timer
    // there reads it and clicks. The findings are compared after the login has ended, when the
    // alert is gone.
    void hostKeyQuestionInTheAlert()
    {
        QFETCH(bool, yes);
        SshQuestionAlert::install();
        const QString known = knownHosts(false);
        SFTPSession s;
        s.setExtraSshOptions(options(known));
        // The alert runs its own event loop on the main thread: a timer
        // looks at it and presses the button from inside that loop.
        QString text, title = QStringLiteral("-"), defaultButton;
        Qt::TextFormat format = Qt::AutoText;
        QTimer presser;
        // The timer belongs to the main thread, as the alert does, so the lambda may touch the
        // widget and the locals without a lock.
        QObject::connect(&presser, &QTimer::timeout, [&] {
            QMessageBox *box = SshQuestionAlert::current();
            // Before the question arrives there is no alert, or one not shown yet. The timer then
            // tries again 50 ms later.
            if (!box || !box->isVisible())
                return;
            // The alert's properties are copied before the click, because the click ends the
            // alert.
            text = box->text();
            title = box->windowTitle();
            format = box->textFormat();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == (yes ? QLatin1String("Yes") : QLatin1String("No")))
                    b->click();
        });
        presser.start(50);
        // The login has to leave the main thread free. Called directly, it would wait for an
        // answer from an alert that could not be shown.
        auto login = std::async(std::launch::async, [&] {
            return s.loginToHost(QStringLiteral("127.0.0.1"), m_sshd->port(), QString(), sshtest::kUser,
                                 sshtest::kPassword, 2);
        });
        // Waits in steps of 20 ms and handles events in between, which keeps the alert and the
        // timer running. A plain login.get() here would block both threads for good.
        while (login.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            QCoreApplication::processEvents();
        presser.stop();
        // Today's form of the question; shown as plain text, without a title.
        QVERIFY2(text.contains(QLatin1String("(yes/no/[fingerprint])")), qPrintable(text));
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(title.isEmpty());
        QCOMPARE(defaultButton, QStringLiteral("Yes"));
        const int rc = login.get();
        if (yes) {
            QCOMPARE(rc, 0);
            // Accepting makes ssh write the key to the file that was empty before. The check looks
            // for the second blank-separated field of the line expected for this server.
            QVERIFY(pftest::readFixture(known).contains(m_sshd->knownHostsLine().split(' ').value(1)));
        } else {
            QCOMPARE(rc, -1);
            QVERIFY(s.lastError().startsWith(QLatin1String("User login failure. Can't continue.")));
        }
        // The password never answered the question.
        QVERIFY(!takeLog().contains(sshtest::kPassword));
        // The asker is shared by the sessions of the program, so it is taken away again before the
        // next test.
        SFTPSession::setQuestionAsker({});
    }

    void refusedLogins_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("startDir");
        QTest::addColumn<QString>("error");
        QTest::newRow("start folder is a file") << sshtest::kUser << sshtest::kPassword << "a.txt"
                                                << "Cannot change current directory. Target isn't a directory";
        // Passed on to ssh as it stands, this name would be read as an option, and its command
        // would create the file. The test looks for that file afterwards, so it would notice even
        // if the login failed for another reason.
        QTest::newRow("user like an option") << "-oProxyCommand=touch /tmp/pf-owned" << "pw-never-logged" << QString()
                                             << "cannot be used";
    }
    // Expects a login to end with -1 and a reason, whether it is turned down before ssh is of use
    // (a user name like an option) or after the password was accepted (a start folder that is a
    // file).
    void refusedLogins()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, startDir);
        QFETCH(QString, error);
        // Put here again, so that the row about the start folder doesn't depend on an earlier test
        // having run.
        m_sshd->put(QStringLiteral("a.txt"), "hello");
        SFTPSession s;
        s.setExtraSshOptions(options(knownHosts(true)));
        QCOMPARE(s.loginToHost(QStringLiteral("127.0.0.1"), m_sshd->port(), startDir, user, password, 2), -1);
        QVERIFY2(s.lastError().contains(error), qPrintable(s.lastError()));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/pf-owned")));
        QVERIFY(!takeLog().contains(password));
        // A host like an option is refused the same way.
        QCOMPARE(s.loginToHost(QStringLiteral("-oProxyCommand=x"), 22, QString(), sshtest::kUser, password, 2), -1);
        QVERIFY(s.lastError().contains(QLatin1String("cannot be used")));
    }

    // A password the server refuses is asked again, saying so; the
    // password that works is the session's from then on. Cancel ends the
    // login at once; wrong answers end where ssh stops asking.
    void wrongPasswordIsAskedAgain_data()
    {
        // The answers are those to the repeated question. The first password, "nope", is given to
        // the login itself and is wrong in each row.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("rc");
        QTest::newRow("right the second time") << QStringList{sshtest::kPassword} << 0;
        // Together with "nope" this makes three wrong passwords, and three is also the number of
        // times ssh asks by default.
        QTest::newRow("wrong every time") << QStringList{"nope 2", "nope 3"} << -1;
        QTest::newRow("cancelled") << QStringList{} << -1;
    }
    // Starts with a wrong password and lets a scripted prompt answer when the session asks again.
    // The row's answers decide the outcome: a right one logs in, wrong ones run out of tries, none
    // at all counts as Cancel.
    void wrongPasswordIsAskedAgain()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, rc);
        // Stands in for the password dialog. It keeps the two kinds of question apart:
        // askPassword() is for a login without a password and must not be used here,
        // askPasswordAgain() is for a refused one and records the reason it was given.
        struct Typist : PasswordPrompt {
            QStringList answers;
            QStringList whys;
            int first = 0;
            std::optional<QString> askPassword() override
            {
                ++first;
                return std::nullopt;
            }
            std::optional<QString> askPasswordAgain(const QString &why) override
            {
                whys << why;
                // No value means Cancel, which differs from an empty password. In the rows with
                // answers this is reached only if the session asks more often than expected.
                if (answers.isEmpty())
                    return std::nullopt;
                return answers.takeFirst();
            }
        };
        auto typist = std::make_shared<Typist>();
        typist->answers = answers;
        PaswDilog::setPrompt(typist);
        auto s = std::make_shared<SFTPSession>();
        s->setExtraSshOptions(options(knownHosts(true)));
        QElapsedTimer t;
        t.start();
        auto login = std::async(std::launch::async, [&] {
            return s->loginToHost(QStringLiteral("127.0.0.1"), m_sshd->port(), QString(), sshtest::kUser,
                                  QStringLiteral("nope"), 2);
        });
        while (login.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            QCoreApplication::processEvents();
        // The prompt is taken away before the first check, since a check that fails returns from
        // the function at once and would leave it in place for later tests.
        PaswDilog::setPrompt(nullptr);
        QCOMPARE(login.get(), rc);
        // The prompt's counters are read once the login has ended, so nothing else is writing to
        // them.
        QCOMPARE(typist->first, 0);
        // One question for each answer, but at least one, because a cancelled question counts too.
        // The rows give 1 for one right answer, 2 for two wrong ones and 1 for Cancel with no
        // answers.
        QCOMPARE(typist->whys.size(), qMax(1, int(answers.size())));
        QVERIFY2(typist->whys.first().contains(QLatin1String("refused the password of pftest@127.0.0.1")),
                 qPrintable(typist->whys.first()));
        if (rc == 0) {
            // A request after the login shows that the connection is in working order, beyond the
            // login having reported success.
            QVERIFY(s->getDirectory(QString()));
        } else if (answers.isEmpty()) {
            // Cancel has to count as an abort and end the login soon. The time runs from before
            // the login started, so the 10 seconds include connecting and the first refusal.
            QVERIFY(s->isAborted());
            QVERIFY(t.elapsed() < 10000);
        } else {
            QVERIFY2(s->lastError().contains(QLatin1String("Permission denied")), qPrintable(s->lastError()));
        }
        QVERIFY(!takeLog().contains(sshtest::kPassword));
        s->terminateSession();
    }

    // A host key other than the accepted one: refused, saying what it can
    // mean and where the accepted key is kept.
    void changedHostKeyIsExplained()
    {
        const QString otherKey = m_client.filePath(QStringLiteral("otherkey"));
        // ssh-keygen asks before it overwrites a key file, and nobody would answer, so leftovers
        // of both files are removed first.
        QFile::remove(otherKey);
        QFile::remove(otherKey + QStringLiteral(".pub"));
        QVERIFY(sshtest::run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", otherKey}));
        // A public key file holds the key type, the key and a comment, separated by blanks. The
        // first two are what a known_hosts line needs after the host.
        const QList<QByteArray> pub = pftest::readFixture(otherKey + QStringLiteral(".pub")).trimmed().split(' ');
        const QString known = knownHosts(false);
        QFile f(known);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Hosts on a port other than 22 are listed as the address in brackets, a colon and the
        // port. Without that form ssh wouldn't find the line, would take the host for an unknown
        // one and ask about it.
        f.write("[127.0.0.1]:" + QByteArray::number(m_sshd->port()) + ' ' + pub.value(0) + ' ' + pub.value(1) + '\n');
        // Closing writes the buffered line out before the ssh child reads the file.
        f.close();
        SFTPSession s;
        s.setExtraSshOptions(options(known));
        QCOMPARE(s.loginToHost(QStringLiteral("127.0.0.1"), m_sshd->port(), QString(), sshtest::kUser,
                               sshtest::kPassword, 2),
                 -1);
        const QString e = s.lastError();
        QVERIFY2(e.contains(QLatin1String("host key differs from the one accepted before")), qPrintable(e));
        QVERIFY(e.contains(QLatin1String("attack")));
        QVERIFY2(e.contains(known + QLatin1String(" (line 1)")), qPrintable(e));
        QVERIFY2(e.contains(QLatin1String("SHA256:")), qPrintable(e));
        QVERIFY(!takeLog().contains(sshtest::kPassword));

        // In the connect sheet, at its default size, the new key's
        // fingerprint shows whole, and can be selected to compare it.
        static const QRegularExpression sha(QStringLiteral("SHA256:\\S+"));
        // Takes the fingerprint up to the next blank, as the longest piece of the text that can't
        // be broken between words.
        const QString fingerprint = sha.match(e).captured(0);
        QWidget parent;
        parent.resize(800, 500);
        parent.show();
        KSCancelWindow &sheet = KSCancelWindow::sharedInstance();
        sheet.displayWithText(QStringLiteral("Logging in to server..."), true, &parent, nullptr);
        sheet.displayError(e);
        QLabel *label = sheet.ui().ErrorTextField;
        // Has the layout worked out now. Otherwise the label could still have its old width when
        // it is measured below.
        sheet.sheet()->layout()->activate();
        // The fingerprint must fit the label's inner width in the label's own font, since a line
        // can't be wrapped inside it. On failure both widths are printed in pixels.
        QVERIFY2(label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(fingerprint),
                 qPrintable(QStringLiteral("%1 px for %2 px").arg(label->contentsRect().width())
                                .arg(label->fontMetrics().horizontalAdvance(fingerprint))));
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The long text must not push the label over the Cancel button: its lower edge has to stay
        // above the button's upper one.
        QVERIFY(label->geometry().bottom() < sheet.ui().CancelButton->geometry().top());
        // The sheet is a shared instance, so it is closed before its parent, a local widget, goes
        // away.
        sheet.close();
    }

    // Stops a login that hangs before the server has said anything, when there is no connection
    // yet that could be closed in an orderly way. The login must return soon and leave no process
    // behind.
    void cancelEarlyEndsTheChild()
    {
        // A server that accepts and never speaks: ssh waits for its banner.
        QTcpServer silent;
        // Listening is enough: the system completes the connection by itself, though nothing here
        // accepts it or sends a byte.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        SFTPSession s;
        s.setExtraSshOptions(options(knownHosts(true)));
        auto login = std::async(std::launch::async, [&] {
            return s.loginToHost(QStringLiteral("127.0.0.1"), silent.serverPort(), QString(), sshtest::kUser,
                                 sshtest::kPassword, 2);
        });
        // The child is started by the other thread, so its number has to be waited for. The pause
        // that follows gives ssh time to connect and reach its wait.
        QTRY_VERIFY(s.sshPid() > 0);
        QTest::qWait(100);
        // Kept in a local, because the session no longer knows the number once the child has
        // ended.
        const qint64 pid = s.sshPid();
        QElapsedTimer t;
        t.start();
        s.abortAction();
        QCOMPARE(login.get(), -1);
        QVERIFY(t.elapsed() < 3000);
        // Signal 0 sends nothing and just tells whether the process exists. A child that has ended
        // but wasn't waited for still exists in this sense, so the check covers both.
        QVERIFY(::kill(pid_t(pid), 0) != 0); // ended and reaped
        QCOMPARE(s.sshPid(), qint64(-1));
    }

    // Goes through the commands that change something on the server and checks the effect in the
    // server's own folder, not by the return value alone. Each kind of command also gets a case
    // that must fail, and chmod and mkdir are checked for the message that goes with it.
    void commands()
    {
        QDir home(m_sshd->home());
        const QString file = m_sshd->put(QStringLiteral("m.txt"), "mode");
        auto s = loggedIn();
        QVERIFY(s);
        const QString root = s->currentDirectory();

        // CHMOD: the text before the first blank is the octal mode.
        QVERIFY(s->CHMOD(QStringLiteral("644 ") + root + QStringLiteral("/m.txt")));
        QCOMPARE(modeOf(file), mode_t(0644));
        // Two digits are read as octal too: 44 means 044, so the owner's digit becomes 0 instead
        // of the value being shifted or padded.
        QVERIFY(s->CHMOD(QStringLiteral("44 ") + root + QStringLiteral("/m.txt")));
        QCOMPARE(modeOf(file), mode_t(044));
        // A mode that isn't octal is refused, and so is a valid one for a path that doesn't exist.
        QVERIFY(!s->CHMOD(QStringLiteral("9z ") + root + QStringLiteral("/m.txt")));
        QVERIFY(!s->CHMOD(QStringLiteral("644 ") + root + QStringLiteral("/missing")));
        QCOMPARE(s->lastError(), QStringLiteral("Coudn't change permissions"));

        // RNTO renames what the last RNFR named.
        QVERIFY(s->RNFR(root + QStringLiteral("/m.txt")));
        QVERIFY(s->RNTO(root + QStringLiteral("/n.txt")));
        QVERIFY(home.exists(QStringLiteral("n.txt")) && !home.exists(QStringLiteral("m.txt")));
        QVERIFY(s->renamePath(root + QStringLiteral("/n.txt"), root + QStringLiteral("/N.txt")));
        QVERIFY(home.exists(QStringLiteral("N.txt")));
        QVERIFY(!s->renamePath(root + QStringLiteral("/gone"), root + QStringLiteral("/x")));

        QVERIFY(s->createDirectory(root + QStringLiteral("/made")));
        QVERIFY(QFileInfo(home.filePath(QStringLiteral("made"))).isDir());
        QVERIFY(!s->createDirectory(root + QStringLiteral("/made")));
        QCOMPARE(s->lastError(), QStringLiteral("Coudn't create directory"));
        // deletePath() is used for a folder here and for a file in the next line, so the caller
        // doesn't have to say which it is.
        QVERIFY(s->deletePath(root + QStringLiteral("/made")));
        QVERIFY(s->deletePath(root + QStringLiteral("/N.txt")));
        QVERIFY(!home.exists(QStringLiteral("made")) && !home.exists(QStringLiteral("N.txt")));
        QVERIFY(!s->deletePath(root + QStringLiteral("/N.txt")));

        // The listing cache forgets a folder changed through the session.
        QVERIFY(s->directoryContentsAtPath(root));
        QVERIFY(s->createDirectory(root + QStringLiteral("/fresh")));
        auto rows = s->directoryContentsAtPath(root);
        QVERIFY(rows && findRow(*rows, QStringLiteral("fresh")));
        QVERIFY(!takeLog().contains(sshtest::kPassword));
    }

    // The server refuses a rename onto a taken name with a bare "Failure";
    // the session looks first and says why. A change of letter case only
    // still goes through.
    void renameNeverReplaces()
    {
        QDir home(m_sshd->home());
        m_sshd->put(QStringLiteral("r1.txt"), "one");
        m_sshd->put(QStringLiteral("rkeep.txt"), "keep");
        QVERIFY(home.mkpath(QStringLiteral("rdir")));
        auto s = loggedIn();
        QVERIFY(s);
        const QString root = s->currentDirectory();
        // A file and a folder as the taken name, because both have to be refused with the same
        // explanation.
        for (const QString target : {"rkeep.txt", "rdir"}) {
            QVERIFY(!s->renamePath(root + QStringLiteral("/r1.txt"), root + u'/' + target));
            QVERIFY2(s->lastError().contains(QLatin1String("already exists")), qPrintable(s->lastError()));
        }
        // A file that can't be opened reads as "(missing)", so that it isn't taken for an empty
        // one in the comparisons.
        auto read = [&](const QString &name) {
            QFile f(home.filePath(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
        };
        QCOMPARE(read(QStringLiteral("r1.txt")), QByteArray("one"));
        QCOMPARE(read(QStringLiteral("rkeep.txt")), QByteArray("keep"));
        // On a file system that ignores case the new name would look taken by the file itself, so
        // a change of case needs to be told apart from a real clash.
        QVERIFY2(s->renamePath(root + QStringLiteral("/r1.txt"), root + QStringLiteral("/R1.txt")), qPrintable(s->lastError()));
        QCOMPARE(read(QStringLiteral("R1.txt")), QByteArray("one"));
        // The home is shared with the other tests, so what this one made is removed again.
        QVERIFY(home.remove(QStringLiteral("R1.txt")) && home.remove(QStringLiteral("rkeep.txt")) && home.rmdir(QStringLiteral("rdir")));
    }

    // One session used from two threads at once, as a panel lists a folder
    // while an operation renames in it: every request gets its own reply,
    // and the session stays usable.
    void oneSessionFromTwoThreads()
    {
        QDir home(m_sshd->home());
        QVERIFY(home.mkpath(QStringLiteral("busy")));
        // The folder belongs to the user running the tests, while the renames are done by the
        // server's user, who needs write access to it. chmod sets the mode exactly, unlike mkpath,
        // whose result depends on the umask.
        QCOMPARE(::chmod(QFile::encodeName(home.filePath(QStringLiteral("busy"))).constData(), 0777), 0);
        for (int i = 0; i < 60; ++i)
            m_sshd->put(QStringLiteral("busy/file-%1-with-a-longer-name.txt").arg(i), "x");
        m_sshd->put(QStringLiteral("busy/spin-0"), "spin");
        auto s = loggedIn();
        QVERIFY(s);
        const QString folder = s->currentDirectory() + QStringLiteral("/busy");
        constexpr int rounds = 150;
        std::atomic<bool> done{false};
        // Failures are collected as text and returned, and the main thread checks them after the
        // thread has ended.
        auto lister = std::async(std::launch::async, [&] {
            QStringList failures;
            for (int i = 0; i < rounds && !done.load(); ++i) {
                // The reload comes before each listing so that it goes to the server, which is
                // what has to overlap with the renames.
                s->reloadPath(folder);
                const auto rows = s->directoryContentsAtPath(folder);
                // The 60 fixed files are the least a listing must show. The moving file isn't
                // counted on, since a folder read during a rename may miss it.
                if (!rows || rows->size() < 60)
                    failures << QStringLiteral("listing %1: %2 rows, %3")
                                    .arg(i)
                                    .arg(rows ? qsizetype(rows->size()) : -1)
                                    .arg(s->lastError());
            }
            return failures;
        });
        QStringList failures;
        // Each round takes the result of the one before: spin-0 becomes spin-1 and so on up to
        // spin-150. After a failure the next source wouldn't exist, so the loop ends there.
        for (int i = 0; i < rounds; ++i) {
            const QString from = folder + QStringLiteral("/spin-%1").arg(i);
            const QString to = folder + QStringLiteral("/spin-%1").arg(i + 1);
            if (!s->renamePath(from, to)) {
                failures << QStringLiteral("rename %1: %2").arg(i).arg(s->lastError());
                break;
            }
        }
        // Set before get() waits for the lister, so that it stops after its current round instead
        // of doing the rest.
        done.store(true);
        failures += lister.get();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 5).join(u'\n')));
        QCOMPARE(optest::readFile(home.filePath(QStringLiteral("busy/spin-%1").arg(rounds))), QByteArray("spin"));
        s->reloadPath(folder);
        const auto after = s->directoryContentsAtPath(folder);
        // With the renames over the count is exact: 60 files and the one that was renamed.
        QVERIFY2(after && after->size() == 61, qPrintable(s->lastError()));
        s->terminateSession();
    }

    // While a request waits for the server (held still here), another
    // thread's request waits for its turn; stopped, it ends at once with
    // nothing sent, and the held one is answered when the server goes on.
    void waitingRequestStopsAtOnce()
    {
        QDir home(m_sshd->home());
        QVERIFY(home.mkpath(QStringLiteral("turns")));
        m_sshd->put(QStringLiteral("turns/t.txt"), "t");
        auto s = loggedIn();
        QVERIFY(s);
        const QString folder = s->currentDirectory() + QStringLiteral("/turns");
        const pid_t ssh = pid_t(s->sshPid());
        QVERIFY(ssh > 0);
        // A stopped process passes nothing on in either direction, while its connection and its
        // pipes stay open. To the session it looks like a server that is slow to answer.
        QCOMPARE(::kill(ssh, SIGSTOP), 0);
        // Lets the child go on if the function returns early; a second SIGCONT after the one below
        // does no harm.
        auto cont = qScopeGuard([ssh] { ::kill(ssh, SIGCONT); });
        std::optional<std::vector<RowRecord>> heldRows;
        std::thread held([&] { heldRows = s->directoryContentsAtPath(folder); });
        // The second thread starts only after the first request is under way. Otherwise either one
        // could get the turn first, and the wrong one would be held.
        QTRY_VERIFY(s->isBusy());
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        QString why;
        std::thread waiting([&] {
            // Ties the requests this thread makes to the stop flag, the same flag whose address is
            // given to stopRequest() below.
            const requestStop::Scope stoppable(&stop);
            if (!s->directoryContentsAtPath(folder))
                why = s->lastError();
            done = true;
        });
        // Gives the second thread time to queue up; that it isn't done after 300 ms shows that it
        // is waiting.
        QTest::qWait(300);
        QVERIFY(!done);
        // The flag is set first and the waiting request told afterwards, so that it finds the flag
        // set when it looks.
        stop = true;
        s->stopRequest(&stop);
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
        waiting.join();
        // Read after join(), when the thread that writes it has ended.
        QCOMPARE(why, QStringLiteral("Stopped"));
        // The child must run again before held.join(), because the held request can't return
        // without its reply.
        QCOMPARE(::kill(ssh, SIGCONT), 0);
        held.join();
        QVERIFY2(heldRows && findRow(*heldRows, QStringLiteral("t.txt")), qPrintable(s->lastError()));
        s->terminateSession();
    }

    // Changes the name and the permissions in one Apply and checks both on the server's disk. The
    // window opens and the work is done asynchronously, so the test waits for the window first and
    // for the worker afterwards.
    void getInfoRenamesAndChangesModes()
    {
        // Get Info on a server item opens the item info window; Apply sends
        // the rename and the new modes over the session.
        const QString file = m_sshd->put(QStringLiteral("info.txt"), "info");
        ::chmod(QFile::encodeName(file).constData(), 0640);
        auto s = loggedIn();
        QVERIFY(s);
        const QString root = s->currentDirectory();
        GetFTPInfo::installAsInfoWindow();
        s->displayInfoWindowForPath(root + QStringLiteral("/info.txt"));
        // The window opens when the server's answer comes.
        QWidget *window = nullptr;
        // The lambda is called anew on each try and goes through the top-level windows, since the
        // window is made somewhere in between and nothing here is given a pointer to it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->windowTitle() == QLatin1String("Info for \"info.txt\"") && w->isVisible())
                        window = w;
                return window != nullptr;
            }(),
            10000);
        auto *form = window->findChild<InfoForm *>();
        QVERIFY(form);
        // The root begins with a slash, so the address reads as scheme, host and full path. It has
        // neither user nor port, and the next check makes sure of the user.
        QCOMPARE(form->FilePath->text(), QStringLiteral("sftp://127.0.0.1%1/info.txt").arg(root));
        QVERIFY(!form->FilePath->text().contains(sshtest::kUser));
        // The number holds the octal digits as a decimal: mode 0640 is shown as 640, not as its
        // value 416.
        QCOMPARE(form->permissions->permissionNumber(), 640);
        bool finished = false;
        // Set before Apply is clicked, so that the end of the work can't be missed.
        GetFTPInfo::setWorkerFinishedHook([&] { finished = true; });
        form->NameField->setText(QStringLiteral("Info.txt"));
        // From 0640 the owner's digit goes from 6 to 7 with the x added, and the group's from 4 to
        // 0 with the r taken away. That gives the 0700 expected below.
        form->permissions->boxes()[2]->setChecked(true); // owner x
        form->permissions->boxes()[3]->setChecked(false); // group r
        QPushButton *apply = nullptr;
        for (QPushButton *b : window->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Apply"))
                apply = b;
        QVERIFY(apply);
        apply->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        // The hook refers to a local variable, so it is removed before the function ends.
        GetFTPInfo::setWorkerFinishedHook({});
        const QString renamed = m_sshd->home() + QStringLiteral("/Info.txt");
        QVERIFY(QFile::exists(renamed) && !QFile::exists(file));
        QCOMPARE(modeOf(renamed), mode_t(0700));
        QVERIFY(!takeLog().contains(sshtest::kPassword));
    }

    // Reload in a panel shows what the server lists now: a file that grew
    // and was touched shows its new size and date; a file left alone keeps
    // its row.
    void reloadShowsWhatTheServerListsNow()
    {
        QVERIFY(QDir(m_sshd->home()).mkpath(QStringLiteral("reload")));
        const QString grows = m_sshd->put(QStringLiteral("reload/caf\u00e9.txt"), QByteArray(18, 'x'));
        const QString stays = m_sshd->put(QStringLiteral("reload/same.txt"), "same");
        // The file has to be open for its time to be set. Noon in UTC keeps the date the same
        // whatever time zone the machine is in.
        const auto setTime = [](const QString &path, int year) {
            QFile f(path);
            return f.open(QIODevice::ReadWrite)
                && f.setFileTime(QDateTime(QDate(year, 3, 4), QTime(12, 0), Qt::UTC), QFileDevice::FileModificationTime);
        };
        QVERIFY(setTime(grows, 2020) && setTime(stays, 2020));
        auto s = loggedIn();
        QVERIFY(s);
        const QString folder = s->currentDirectory() + QStringLiteral("/reload");
        MyTableView p;
        p.resize(600, 400);
        QVERIFY(pftest::listed(p, [&] { p.displayArchiveLocation(s, folder); }));
        const QByteArray path = (folder + QStringLiteral("/caf\u00e9.txt")).toUtf8();
        QVERIFY(p.indexOfPath(path) > 0);
        const FSItemPtr row = p.itemAtRow(p.indexOfPath(path));
        // These hold on to the items from the first listing. The second one is compared after the
        // reload, to see that the unchanged file kept its very item.
        const FSItemPtr same = p.itemAtRow(p.indexOfPath((folder + QStringLiteral("/same.txt")).toUtf8()));
        QCOMPARE(row->size(), quint64(18));
        QCOMPARE(row->dictionary().date.date().year(), 2020);
        // Finds the row again on each call, because a reload may put it elsewhere.
        const auto shownSize = [&] { return p.model()->index(p.indexOfPath(path), MyTableView::SizeColumn).data().toString(); };
        const QString sizeBefore = shownSize();

        QVERIFY(m_sshd->put(QStringLiteral("reload/caf\u00e9.txt"), QByteArray(29, 'y')) == grows);
        // Writing the file gave it the current time, so a fixed one is set again. Year and size
        // now both differ from the first listing: 2020 and 18 bytes against 2024 and 29.
        QVERIFY(setTime(grows, 2024));
        QVERIFY(pftest::refreshed(p, [&] { p.update(nullptr); }));
        QCOMPARE(p.itemAtRow(p.indexOfPath(path))->size(), quint64(29));
        QCOMPARE(p.itemAtRow(p.indexOfPath(path))->dictionary().date.date().year(), 2024);
        QVERIFY2(shownSize() != sizeBefore, qPrintable(shownSize()));
        QCOMPARE(p.itemAtRow(p.indexOfPath((folder + QStringLiteral("/same.txt")).toUtf8())), same);
        // The panel leaves the server's folder before the session behind it is ended.
        p.showDrives();
        s->terminateSession();
    }

    // The multi-rename tool on a server folder: the preview marks a new name
    // an item outside the list has, each run and each undo says its count,
    // and the panel lists the names as they are after the run and after
    // the undo.
    void multiRenameOnTheServer()
    {
        QVERIFY(QDir(m_sshd->home()).mkpath(QStringLiteral("multi")));
        // The server's user renames in it.
        QCOMPARE(::chmod(QFile::encodeName(m_sshd->home() + QStringLiteral("/multi")).constData(), 0777), 0);
        // Each file holds its own name, so its content later tells which file it was, whatever it
        // is called then.
        for (const char *n : {"a.txt", "b.txt", "x.txt"})
            m_sshd->put(QStringLiteral("multi/") + QLatin1String(n), n);
        auto s = loggedIn();
        QVERIFY(s);
        const QString folder = s->currentDirectory() + QStringLiteral("/multi");
        const auto at = [&](const char *name) { return (folder + u'/' + QLatin1String(name)).toUtf8(); };
        MyTableView p;
        p.resize(600, 400);
        p.activateNotifications(); // as the window's panels: it follows the file system's updates
        QVERIFY(pftest::listed(p, [&] { p.displayArchiveLocation(s, folder); }));
        p.select_Row(p.indexOfPath(at("a.txt")));
        p.select_Row(p.indexOfPath(at("b.txt")));
        NamingToolsService::instance()->multiRename(&p);
        MultiRenameController *tool = MultiRenameController::sharedInstance();
        // Declared after the panel, so an early return closes the tool before the panel it works
        // on is destroyed.
        auto closeTool = qScopeGuard([tool] { tool->performClose(); });
        MultiRenamePreviewModel *m = tool->dataSource();
        QCOMPARE(m->count(), 2);
        auto *nameField = tool->window()->findChild<QComboBox *>(QStringLiteral("NameField"));
        auto *findField = tool->window()->findChild<QLineEdit *>(QStringLiteral("FindField"));
        auto *replaceField = tool->window()->findChild<QLineEdit *>(QStringLiteral("ReplaceField"));
        auto *status = tool->window()->findChild<QLabel *>(QStringLiteral("StatusField"));
        QVERIFY(nameField && findField && replaceField && status);
        // The preview's order isn't taken for granted: this is the row of a.txt, and since there
        // are two rows, 1 - a is that of b.txt.
        const int a = m->recordAtIndex(0).value(QStringLiteral("OldName")).toString() == QLatin1String("a.txt") ? 0 : 1;
        tool->performDefaults();
        // Replacing "a" by "x" turns a.txt into x.txt, which exists. b.txt has no "a" and keeps
        // its name, so it isn't marked.
        findField->setText(QStringLiteral("a"));
        replaceField->setText(QStringLiteral("x"));
        QVERIFY(m->newNameTaken(a));
        QVERIFY(!m->newNameTaken(1 - a));

        QSignalSpy finished(tool, &MultiRenameController::runFinished);
        tool->performOk();
        QVERIFY(finished.wait(20000));
        // Neither file counts: one was refused, and the other had no new name to take.
        QCOMPARE(status->text(), QStringLiteral("0 of 2 items successfully renamed."));
        QCOMPARE(m->recordAtIndex(a).value(QStringLiteral("Check")).toInt(), -1);
        // The file in the way still has its own content, so it wasn't replaced by a.txt.
        QCOMPARE(optest::readFile(m_sshd->home() + QStringLiteral("/multi/x.txt")), QByteArray("x.txt"));
        tool->performClose();
        // The panel lists the folder again after each run; the next run
        // starts once it has.
        QTRY_VERIFY(!p.isListing());

        NamingToolsService::instance()->multiRename(&p);
        findField->clear();
        replaceField->clear();
        // [N] stands for the old name without its extension, which is kept: a.txt becomes
        // new-a.txt and b.txt becomes new-b.txt.
        nameField->setEditText(QStringLiteral("new-[N]"));
        tool->performOk();
        QVERIFY(finished.wait(20000));
        // Builds a line per item with its place, new name and reason, for the message when the
        // count isn't the expected one.
        const auto why = [&] {
            QStringList out;
            for (int r = 0; r < m->count(); ++r)
                out << m->recordAtIndex(r).value(QStringLiteral("Location")).toString() + u' '
                        + m->data(m->index(r, 1)).toString() + u' '
                        + m->recordAtIndex(r).value(QStringLiteral("Why")).toString();
            return out.join(u'\n');
        };
        QVERIFY2(status->text() == QStringLiteral("2 of 2 items successfully renamed."),
                 qPrintable(status->text() + u'\n' + why()));
        // Undo has to wait until the panel shows the new names and has finished listing, as the
        // second run did above.
        QTRY_VERIFY(p.indexOfPath(at("new-a.txt")) >= 0 && p.indexOfPath(at("a.txt")) < 0 && !p.isListing());
        tool->performUndo();
        QVERIFY(finished.wait(20000));
        QCOMPARE(status->text(), QStringLiteral("2 of 2 renames undone."));
        QCOMPARE(QDir(m_sshd->home() + QStringLiteral("/multi")).entryList(QDir::Files),
                 QStringList({"a.txt", "b.txt", "x.txt"}));
        QTRY_VERIFY(p.indexOfPath(at("a.txt")) >= 0 && p.indexOfPath(at("b.txt")) >= 0);
        QVERIFY(p.indexOfPath(at("new-a.txt")) < 0 && p.indexOfPath(at("new-b.txt")) < 0);
        // The tool is closed by hand here, ahead of the panel's change and the session's end, so
        // the guard is no longer needed.
        closeTool.dismiss();
        tool->performClose();
        p.showDrives();
        s->terminateSession();
    }

    // The multi-rename tool on a server item whose name is not UTF-8,
    // beside its look-alike (the bytes of U+FFFD) or alone: the item itself
    // gets the new name and Undo gives it back; the look-alike keeps its
    // name. Files and folders alike.
    void multiRenameByteNameOnTheServer_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("lookalike");
        QTest::newRow("file beside its look-alike") << false << true;
        QTest::newRow("folder beside its look-alike") << true << true;
        QTest::newRow("file alone") << false << false;
        QTest::newRow("folder alone") << true << false;
    }
    // Picks one item by its raw bytes in the panel and leaves the run, the undo and their checks
    // to the shared helper. The look-alike matters because a name turned into text and back would
    // lose the odd byte and could end up meaning the other item.
    void multiRenameByteNameOnTheServer()
    {
        QFETCH(bool, folder);
        QFETCH(bool, lookalike);
        const QByteArray home = QFile::encodeName(m_sshd->home());
        const QByteArray local = home + "/bytes";
        // Removes the folder with a command that works on bytes. The path passed to it is plain
        // text; the odd names are inside.
        const auto tidy = qScopeGuard([&] { QProcess::execute("rm", {"-rf", "--", QFile::decodeName(local)}); });
        QCOMPARE(::mkdir(local.constData(), 0777), 0);
        QCOMPARE(::chmod(local.constData(), 0777), 0); // the server's user renames in it
        // The byte 0351 (0xE9) can't stand alone in UTF-8. Decoded leniently it becomes U+FFFD,
        // whose UTF-8 bytes, 0357 0277 0275, make up the other name. Both therefore read the same
        // as text and differ as bytes.
        const QByteArray own = "n\351.txt", other = "n\357\277\275.txt";
        // Makes a file with the given content, or a folder with a file of that content inside. In
        // this way the content identifies the item in both cases, and body() reads it back from
        // the matching place.
        const auto make = [&](const QByteArray &name, const QByteArray &body) {
            if (!folder)
                return pftest::writeBytes(local + '/' + name, body);
            return ::mkdir((local + '/' + name).constData(), 0777) == 0
                && pftest::writeBytes(local + '/' + name + "/inside", body);
        };
        const auto body = [&](const QByteArray &name) {
            return pftest::readBytes(local + '/' + name + (folder ? "/inside" : ""));
        };
        QVERIFY(make(own, "own"));
        if (lookalike)
            QVERIFY(make(other, "look-alike"));

        auto s = loggedIn();
        QVERIFY(s);
        const QByteArray at = s->currentDirectory().toUtf8() + "/bytes";
        MyTableView p;
        p.resize(600, 400);
        p.activateNotifications();
        QVERIFY(pftest::listed(p, [&] { p.displayArchiveLocation(s, fileNames::fileSystemPath(at)); }));
        QVERIFY(p.indexOfPath(at + '/' + own) >= 0);
        p.select_Row(p.indexOfPath(at + '/' + own));
        NamingToolsService::instance()->multiRename(&p);
        MultiRenameController *tool = MultiRenameController::sharedInstance();
        auto closeTool = qScopeGuard([tool] { tool->performClose(); });
        QCOMPARE(tool->dataSource()->count(), 1);
        // An empty name tells the helper that there is no look-alike. The last argument lets it
        // ask whether the panel shows a path and has finished listing.
        pftest::renameAndUndo(tool, local, at, own, lookalike ? other : QByteArray(), body,
                              [&p](const QByteArray &path) { return p.indexOfPath(path) >= 0 && !p.isListing(); });
        // A failed check inside the helper returns from the helper only, so the test has to ask
        // and end itself.
        if (QTest::currentTestFailed())
            return;
        closeTool.dismiss();
        tool->performClose();
        p.showDrives();
        s->terminateSession();
    }

    void controlStrip()
    {
        // The panel shows the server strip under an SFTP session too: its
        // transfer mode is the session's, and the transcript follows it.
        FTPPanelController::installAsSessionStrip();
        auto s = loggedIn();
        QVERIFY(s);
        auto *strip = qobject_cast<FTPPanelController *>(s->panelController());
        QVERIFY(strip);
        // Asking again gives the same strip, not a new one for each call.
        QCOMPARE(s->panelController(), strip);
        strip->theView();
        strip->textFTP();
        // The strip's text button sets mode 2 and its binary button mode 1. The mode is also in
        // the session's dictionary, from which a second connection logs in.
        QCOMPARE(s->transferMode(), 2);
        QCOMPARE(s->dictionary().value(QStringLiteral("TransferMode")).toInt(), 2);
        strip->binaryFTP();
        QCOMPARE(s->transferMode(), 1);
        // Any command would do; this one makes the server send a status reply, which has to appear
        // in the strip's transcript. It gets there by way of the event loop, hence the repeated
        // check.
        QVERIFY(s->createDirectory(s->currentDirectory() + QStringLiteral("/stripped")));
        QTRY_VERIFY(strip->LogButton()->lines().join(QLatin1Char(' ')).contains(QLatin1String("SSH2_FXP_STATUS")));
        s->terminateSession();
        s.reset(); // the strip goes with its session
    }

    // Sends a large file up through one session and fetches it back through another made from the
    // first, then compares the content byte by byte. This also shows that the first session's
    // details are enough for the second to log in.
    void transfersAndASecondSession()
    {
        const QByteArray content = [] {
            // 8 MiB and 333 bytes, 8388941 in all, so the transfer takes many packets and ends
            // with a part that isn't a round size. The fixed seed gives the same content on each
            // run.
            QByteArray b(8 * 1024 * 1024 + 333, Qt::Uninitialized);
            QRandomGenerator g(7);
            for (char &c : b)
                c = char(g.generate());
            return b;
        }();
        auto s = loggedIn();
        QVERIFY(s);
        const QString root = s->currentDirectory();
        const QString local = pftest::writeFixture(m_client, QStringLiteral("up.bin"), content);
        TransferCounter counter{0};
        QCOMPARE(s->uploadFileTo(root + QStringLiteral("/up.bin"), local, &counter), 0);
        QCOMPARE(counter.load(), quint64(content.size()));
        QCOMPARE(pftest::readFixture(m_sshd->home() + QStringLiteral("/up.bin")), content);

        // The second connection of a transfer logs in with its own ssh child
        // and asks for the password again.
        takeLog();
        auto second = std::dynamic_pointer_cast<SFTPSession>(s->newSession());
        QCOMPARE(second->loginFromDictionary(s->dictionary()), 0);
        QVERIFY(second->sshPid() != s->sshPid());
        // The log was emptied just before, so the one masked answer belongs to the second login.
        QCOMPARE(takeLog().count(QLatin1String("******")), 1);
        // The target already holds something, so the download has to replace it and not add to it.
        const QString down = pftest::writeFixture(m_client, QStringLiteral("down.bin"), "old");
        QCOMPARE(second->downloadFileFrom(root + QStringLiteral("/up.bin"), down, &counter), 0);
        QCOMPARE(pftest::readFixture(down), content);
        second->terminateSession();
        QVERIFY(!s->isBusy());
    }

    // A name that is not UTF-8 beside one holding U+FFFD and a UTF-8 one:
    // three rows, each copied both ways and deleted by its own bytes.
    void namesAreBytes()
    {
        const QByteArray home = QFile::encodeName(m_sshd->home()) + "/bytes";
        // The folder is handed to the server's user, which takes the right to change owners. The
        // same number serves as user and group.
        QVERIFY(::mkdir(home.constData(), 0755) == 0 && ::chown(home.constData(), sshtest::kUid, sshtest::kUid) == 0);
        // Three names: a byte that is invalid in UTF-8, the valid three bytes of U+FFFD, and an
        // ordinary accented letter of two bytes.
        const QByteArray latin = "name\xff.txt", replacement = "name\xef\xbf\xbd.txt", cafe = "caf\xc3\xa9.txt";
        // Uses the system calls directly, so that the name reaches the disk byte for byte. A write
        // that is cut short counts as a failure, and the descriptor is closed in either case.
        auto put = [](const QByteArray &path, const QByteArray &data) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const bool ok = fd >= 0 && ::write(fd, data.constData(), size_t(data.size())) == data.size();
            if (fd >= 0)
                ::close(fd);
            return ok && ::chown(path.constData(), sshtest::kUid, sshtest::kUid) == 0;
        };
        // Opens by bytes as well and hands the descriptor to QFile, which closes it with the file.
        // A missing file gives "(missing)".
        auto get = [](const QByteArray &path) {
            QFile f;
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                return QByteArray("(missing)");
            return f.readAll();
        };
        const QByteArray local = QFile::encodeName(m_client.path()) + '/';
        // QTemporaryDir cannot remove names that are not UTF-8: they go by their bytes.
        const auto tidy = qScopeGuard([&] {
            for (const QByteArray &n : {latin, replacement, cafe, QByteArray("up\xfe")}) {
                ::unlink((home + '/' + n).constData());
                ::unlink((local + n).constData());
            }
        });
        QVERIFY(put(home + '/' + latin, "latin") && put(home + '/' + replacement, "replacement")
                && put(home + '/' + cafe, "cafe"));
        auto s = loggedIn();
        QVERIFY(s);
        const QString folder = fileNames::editableText(home);
        auto rows = s->directoryContentsAtPath(folder);
        QVERIFY(rows);
        // Keyed by the raw path, so the two names that look alike stay separate. The count of 3
        // shows that no row was lost or merged.
        QHash<QByteArray, QString> shown;
        for (const RowRecord &r : *rows)
            shown.insert(r.rawPath(), r.displayName());
        QCOMPARE(shown.size(), 3);
        // The byte that can't be decoded is shown as an escape, \xFF, while the real U+FFFD is
        // shown as itself. That keeps the two apart for the user.
        QCOMPARE(shown.value(home + '/' + latin), QStringLiteral("name\\xFF.txt"));
        QCOMPARE(shown.value(home + '/' + replacement), QStringLiteral("name\uFFFD.txt"));
        QCOMPARE(shown.value(home + '/' + cafe), QStringLiteral("caf\u00e9.txt"));

        for (const QByteArray &n : {latin, replacement, cafe}) {
            // The local file is made empty first, so equal content afterwards must have come from
            // the download.
            QVERIFY(put(local + n, QByteArray()));
            QCOMPARE(s->downloadFileFrom(fileNames::editableText(home + '/' + n), fileNames::editableText(local + n),
                                         nullptr),
                     0);
            QCOMPARE(get(local + n), get(home + '/' + n));
        }
        QVERIFY(put(local + "up\xfe", "up"));
        QCOMPARE(s->uploadFileTo(fileNames::editableText(home + "/up\xfe"), fileNames::editableText(local + "up\xfe"),
                                 nullptr),
                 0);
        QCOMPARE(get(home + "/up\xfe"), QByteArray("up"));
        QVERIFY(s->deletePath(fileNames::editableText(home + '/' + latin)));
        QCOMPARE(get(home + '/' + latin), QByteArray("(missing)"));
        // The look-alike is still there after the other was deleted, so the path was taken to the
        // server by its bytes.
        QCOMPARE(get(home + '/' + replacement), QByteArray("replacement"));
    }

    // An upload into a server folder whose name is not UTF-8, beside its
    // look-alike (the bytes of U+FFFD): a file and a folder arrive in that
    // folder under its bytes; the look-alike keeps only what it held.
    void uploadIntoByteNamedFolder()
    {
        const QByteArray base = QFile::encodeName(m_sshd->home()) + "/into";
        // The byte 0xE9 alone is invalid UTF-8, and the second name holds what a lenient decoder
        // would put in its place.
        const QByteArray folder = base + "/up\xe9", lookalike = base + "/up\xef\xbf\xbd";
        const auto tidy = qScopeGuard([&] { QProcess::execute("rm", {"-rf", "--", QFile::decodeName(base)}); });
        // The parent comes first in the list, as the other two are made inside it. They are given
        // to the server's user, who has to write there.
        for (const QByteArray &d : {base, folder, lookalike})
            QVERIFY(::mkdir(d.constData(), 0755) == 0 && ::chown(d.constData(), sshtest::kUid, sshtest::kUid) == 0);
        QVERIFY(optest::writeRaw(lookalike + "/own.txt", "look-alike's own"));
        QTemporaryDir local;
        QVERIFY(optest::writeFile(local.filePath("sent.txt"), "sent"));
        QVERIFY(QDir(local.path()).mkpath("pack"));
        QVERIFY(optest::writeFile(local.filePath("pack/in.txt"), "inside"));
        auto s = loggedIn();
        QVERIFY(s);
        pf::FSUpload op;
        optest::ScriptedView view;
        // The operation lives on the stack and must not delete itself when it has finished.
        op.setAutoDelete(false);
        view.attach(&op);
        op.setView(&view);
        QSignalSpy done(&op, &DynamicOperation::finished);
        op.doSupposedOperation(s, {local.filePath("sent.txt"), local.filePath("pack")}, fileNames::editableText(folder),
                               nullptr, nullptr, false);
        // The operation may finish before the call above returns, and wait() only sees signals
        // that come after it started. The count covers that case.
        QVERIFY(done.count() > 0 || done.wait(60000));
        QCOMPARE(view.titles(), QStringList());
        QCOMPARE(optest::readRaw(folder + "/sent.txt"), QByteArray("sent"));
        QCOMPARE(optest::readRaw(folder + "/pack/in.txt"), QByteArray("inside"));
        QCOMPARE(pftest::namesIn(folder), (QList<QByteArray>{"pack", "sent.txt"}));
        // No third folder appeared beside the two, as it would if the path had been changed on the
        // way and then created.
        QCOMPARE(pftest::namesIn(base), (QList<QByteArray>{"up\xe9", "up\xef\xbf\xbd"}));
        QCOMPARE(pftest::namesIn(lookalike), QList<QByteArray>{"own.txt"});
        QCOMPARE(optest::readRaw(lookalike + "/own.txt"), QByteArray("look-alike's own"));
    }

    // An upload-only folder (write and enter, no read) lists nothing: F5
    // of "win.txt" onto the server's own there asks, as the name is looked
    // up directly (Skip keeps it, Replace replaces it); a new name just
    // arrives.
    void uploadIntoFolderThatListsNothing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Skip") << int(OperationAnswer::Skip);
        QTest::newRow("Replace") << int(OperationAnswer::Do);
    }
    // The upload can't learn from a listing what is already there. It has to look up each name,
    // ask about win.txt and send new.txt without a question. The expected content of win.txt
    // follows from the answer.
    void uploadIntoFolderThatListsNothing()
    {
        QFETCH(int, answer);
        const QString incoming = m_sshd->home() + QStringLiteral("/incoming");
        const auto tidy = qScopeGuard([&] { QProcess::execute("rm", {"-rf", "--", incoming}); });
        QVERIFY(QDir().mkpath(incoming));
        QVERIFY(optest::writeFile(incoming + QStringLiteral("/win.txt"), "the server's"));
        // 0733 gives the owner full access and the others write and enter without read. The folder
        // was made by the user running the tests, so the server's user comes under the last digit.
        QCOMPARE(::chmod(QFile::encodeName(incoming).constData(), 0733), 0);
        QTemporaryDir local;
        QVERIFY(optest::writeFile(local.filePath("win.txt"), "mine"));
        QVERIFY(optest::writeFile(local.filePath("new.txt"), "new"));
        auto s = loggedIn();
        QVERIFY(s);
        const auto listed = s->directoryContentsAtPath(incoming);
        // Both are accepted, a refused listing and an empty one; what matters is that no names
        // come from it.
        QVERIFY(!listed || listed->empty());
        pf::FSUpload op;
        optest::ScriptedView view;
        // A single answer for a single question. The list of titles below confirms that there was
        // no second one, so new.txt went through unasked.
        view.answers = {answer};
        op.setAutoDelete(false);
        view.attach(&op);
        op.setView(&view);
        QSignalSpy done(&op, &DynamicOperation::finished);
        op.doSupposedOperation(s, {local.filePath("win.txt"), local.filePath("new.txt")}, incoming, nullptr, nullptr, false);
        QVERIFY(done.count() > 0 || done.wait(60000));
        QCOMPARE(view.titles(), QStringList{QStringLiteral("Item already exists / Do you want to replace it?")});
        QCOMPARE(optest::readFile(incoming + QStringLiteral("/win.txt")),
                 QByteArray(answer == OperationAnswer::Do ? "mine" : "the server's"));
        QCOMPARE(optest::readFile(incoming + QStringLiteral("/new.txt")), QByteArray("new"));
        // Just the two names are left, so no temporary file of the upload stayed behind.
        QCOMPARE(QDir(incoming).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("new.txt"), QStringLiteral("win.txt")}));
    }

    // F5 of a server's file larger than the local target keeps (FAT
    // through FUSE): refused by the size the listing gives before it is
    // asked for, nothing of it made there; the file beside it arrives.
    // The server's file is sparse.
    void tooLargeForTheTargetIsNeverFetched()
    {
        QTemporaryDir local;
        auto fat = fusetest::FuseMount::fat(local.filePath("fat.img"), local.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString fatDir = local.filePath("fat"), home = m_sshd->home() + QStringLiteral("/fatcase");
        QVERIFY(QDir().mkpath(home));
        {
            QFile big(home + "/big.iso");
            // Four bytes are written and the file is then stretched to 4400000000, which takes
            // hardly any disk space. The size is well above the limit of 2147483648 bytes (1
            // shifted by 31) that the expected message names.
            QVERIFY(big.open(QIODevice::WriteOnly) && big.write("head") == 4 && big.resize(Q_INT64_C(4400000000)));
        }
        QVERIFY(optest::writeFile(home + "/small.txt", "small"));
        auto s = loggedIn();
        QVERIFY(s);
        pf::Unpack op;
        optest::ScriptedView view;
        // Skip answers the one question, about the large file, and the operation goes on with the
        // next.
        view.answers = {pf::OperationAnswer::Skip};
        op.setAutoDelete(false);
        view.attach(&op);
        op.setView(&view);
        QSignalSpy done(&op, &DynamicOperation::finished);
        op.doSupposedOperation(s, {home + "/big.iso", home + "/small.txt"}, fatDir, nullptr, nullptr, false);
        QVERIFY(done.count() > 0 || done.wait(60000));
        QCOMPARE(view.titles(), QStringList{"Cannot copy file / " + pf::OperationTexts::tooLargeText(quint64(1) << 31)});
        QCOMPARE(view.prompts[0].itemLine, QStringLiteral("big.iso"));
        QCOMPARE(QDir(fatDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"small.txt"});
        QCOMPARE(pftest::readFixture(fatDir + "/small.txt"), QByteArray("small"));
        // Only the 5 bytes of "small" were counted, so the skipped file added nothing to the
        // progress.
        QCOMPARE(op.progressAmount(), quint64(5));
    }

    void typedPasswordIsAskedOnce()
    {
        // No password given: the user types it when ssh asks; the second
        // connection of a transfer logs in with it without asking again.
        struct Typist : PasswordPrompt {
            int asked = 0;
            std::optional<QString> askPassword() override
            {
                ++asked;
                return sshtest::kPassword;
            }
        };
        auto typist = std::make_shared<Typist>();
        PaswDilog::setPrompt(typist);
        auto s = std::make_shared<SFTPSession>();
        s->setExtraSshOptions(options(knownHosts(true)));
        // The password is left empty, which makes the session turn to the prompt. As the prompt
        // may need the main thread, the login runs beside it.
        auto login = std::async(std::launch::async, [&] {
            return s->loginToHost(QStringLiteral("127.0.0.1"), m_sshd->port(), QString(), sshtest::kUser, QString(), 2);
        });
        while (login.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            QCoreApplication::processEvents();
        QCOMPARE(login.get(), 0);
        QCOMPARE(typist->asked, 1);
        auto second = std::dynamic_pointer_cast<SFTPSession>(s->newSession());
        // The second session gets the first one's dictionary and nothing else, so a typed password
        // has to reach it that way or through what the session keeps.
        auto again = std::async(std::launch::async, [&] { return second->loginFromDictionary(s->dictionary()); });
        while (again.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            QCoreApplication::processEvents();
        QCOMPARE(again.get(), 0);
        QCOMPARE(typist->asked, 1);
        PaswDilog::setPrompt(nullptr);
        QVERIFY(!takeLog().contains(sshtest::kPassword));
    }

    // Starts the askpass program by hand, with the real socket and a prompt like ssh's own. It
    // must come back empty-handed, because the password is for an ssh child during its login.
    void foreignAndLateAskpassRequestsGetNothing()
    {
        auto s = loggedIn();
        QVERIFY(s);
        // The login is over, and this process is no ssh child of a login.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PANEFLUX_ASKPASS_SOCKET"), SSHConnection::sharedInstance()->socketPath());
        p.setProcessEnvironment(env);
        // Taken before the start. One more afterwards shows that the request did arrive and was
        // turned down, and that the program didn't just fail to connect.
        const int served = SSHConnection::sharedInstance()->servedCount();
        p.start(SSHConnection::askpassProgram(), {QStringLiteral("pftest@127.0.0.1's password: ")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        QCOMPARE(SSHConnection::sharedInstance()->servedCount(), served + 1);
        // The socket folder is private.
        QCOMPARE(QFileInfo(QFileInfo(SSHConnection::sharedInstance()->socketPath()).path()).permissions()
                     & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
    }

    // A replacing upload cut by kill -9 (of the ssh child: the server sees
    // the program go) or by Stop: the old file stays whole on the server;
    // Stop also removes the partial data. A whole upload takes the name.
    void replacingUploadKeepsOldFileUntilWhole_data()
    {
        QTest::addColumn<bool>("kill");
        QTest::newRow("kill -9") << true;
        QTest::newRow("Stop") << false;
    }
    // Uploads from a FIFO, so the test decides how much data arrives and the transfer can't finish
    // until the writer closes. Once part of it is on the server the upload is cut, and the old
    // file must be unchanged. After Stop the same session then makes a complete upload.
    void replacingUploadKeepsOldFileUntilWhole()
    {
        QFETCH(bool, kill);
        ::signal(SIGPIPE, SIG_IGN);
        QByteArray old(1024 * 1024, Qt::Uninitialized);
        // The buffer is filled four bytes at a time, 262144 numbers for 1 MiB. The fixed seed
        // gives content that differs from the new data.
        QRandomGenerator(31).fillRange(reinterpret_cast<quint32 *>(old.data()), old.size() / 4);
        const QString victim = m_sshd->put(QStringLiteral("victim.bin"), old);
        // A killed program can't tidy up after itself, so leftovers on the server are removed
        // here, for Stop as well as for kill.
        auto cleanUp = qScopeGuard([&] {
            for (const QString &n : QDir(m_sshd->home()).entryList({QStringLiteral(".paneflux-*"), QStringLiteral("victim.bin")}, QDir::Files | QDir::Hidden))
                QFile::remove(m_sshd->home() + QLatin1Char('/') + n);
        });
        auto s = loggedIn();
        QVERIFY(s);
        const QString fifo = m_client.filePath(QStringLiteral("fifo.bin"));
        QFile::remove(fifo);
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        auto transfer = std::async(std::launch::async, [&] {
            return s->uploadFileTo(s->currentDirectory() + QStringLiteral("/victim.bin"), fifo, nullptr);
        });
        // The writer opens once the upload has the FIFO open for reading.
        int fd = -1;
        QElapsedTimer waited;
        waited.start();
        // Opened without blocking, a FIFO for writing gives an error while nobody reads from it.
        // The loop tries again every 10 ms, up to 20 seconds, and so can't hang if the upload
        // never starts.
        while ((fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0
               && waited.elapsed() < 20000)
            QThread::msleep(10);
        // However the test ends, the upload sees the end of its input.
        auto closer = qScopeGuard([&] {
            if (fd >= 0)
                ::close(fd);
            s->abortAction();
        });
        QVERIFY(fd >= 0);
        ::fcntl(fd, F_SETFL, 0);
        const QByteArray fresh(1024 * 1024, 'n');
        // The descriptor is back in blocking mode, so the write waits until the whole MiB has been
        // taken and isn't cut short. With SIGPIPE ignored, a reader that has gone gives an error
        // here instead of ending the test program.
        QVERIFY(::write(fd, fresh.constData(), size_t(fresh.size())) == fresh.size());
        // Under way: the old file changed, or the data is arriving elsewhere.
        QTRY_VERIFY_WITH_TIMEOUT(pftest::readFixture(victim) != old || [&] {
            for (const QFileInfo &fi : QDir(m_sshd->home()).entryInfoList({QStringLiteral(".paneflux-*")}, QDir::Files | QDir::Hidden))
                if (fi.size() >= 256 * 1024)
                    return true;
            return false;
        }(), 20000);
        // The two ways to cut it: the first leaves the session no chance to do anything on the
        // server, the second lets it clean up.
        if (kill)
            ::kill(pid_t(s->sshPid()), SIGKILL);
        else
            s->abortAction();
        ::close(fd);
        // Marks the descriptor as closed, so that the guard doesn't close it a second time.
        fd = -1;
        QVERIFY(transfer.get() != TransferResult::Done);
        QCOMPARE(pftest::readFixture(victim), old);
        // The child is gone, so there is no connection left for the checks that follow.
        if (kill)
            return;
        QCOMPARE(QDir(m_sshd->home()).entryList({QStringLiteral(".paneflux-*")}, QDir::Files | QDir::Hidden), QStringList());
        // The abort holds until it is reset, and the same session is used again below.
        s->resetAbortFlag();
        const QString whole = pftest::writeFixture(m_client, QStringLiteral("whole.bin"), fresh);
        // A mode that a new file wouldn't get by itself, so finding it again later shows that it
        // was carried over.
        QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0751) == 0);
        QCOMPARE(s->uploadFileTo(s->currentDirectory() + QStringLiteral("/victim.bin"), whole, nullptr), 0);
        QCOMPARE(pftest::readFixture(victim), fresh);
        QCOMPARE(modeOf(victim), mode_t(0751)); // the file replaced keeps its permissions
        QCOMPARE(QDir(m_sshd->home()).entryList({QStringLiteral(".paneflux-*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A server without posix-rename (OpenSSH's told to refuse it), whose
    // plain rename refuses a name that exists: the old file goes only once
    // the new one is complete, then the new one takes its name.
    void replaceWhereRenameRefusesAnExistingName()
    {
        sshtest::Sshd plain("-P posix-rename");
        if (!plain.ready())
            QSKIP(qPrintable(plain.why()));
        const QString victim = plain.put(QStringLiteral("victim.bin"), "old");
        // The login is told to use this server, for its port as well as its key.
        auto s = loggedIn(QString(), &plain);
        QVERIFY(s);
        const QString fresh = pftest::writeFixture(m_client, QStringLiteral("fresh.bin"), "the new content");
        QCOMPARE(s->uploadFileTo(s->currentDirectory() + QStringLiteral("/victim.bin"), fresh, nullptr), 0);
        QCOMPARE(pftest::readFixture(victim), QByteArray("the new content"));
        QCOMPARE(QDir(plain.home()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("victim.bin")});
        const QString log = takeLog();
        // The rename is tried first, and the old file is removed only after that was refused. The
        // order of the two in the log shows it.
        QVERIFY2(log.indexOf(QLatin1String("SSH2_FXP_REMOVE")) > log.indexOf(QLatin1String("SSH2_FXP_RENAME")), qPrintable(log));
        // A folder in the way is not removed: the upload fails, nothing stays.
        QVERIFY(QDir(plain.home()).mkdir(QStringLiteral("folder")));
        // Removing what is in the way applies to files only. With a folder the new data must be
        // dropped and the message say that the target is unchanged.
        QCOMPARE(s->uploadFileTo(s->currentDirectory() + QStringLiteral("/folder"), fresh, nullptr), TransferResult::Failed);
        QVERIFY2(s->lastError().contains(QLatin1String("unchanged")), qPrintable(s->lastError()));
        QVERIFY(QFileInfo(plain.home() + QStringLiteral("/folder")).isDir());
        // Lists files and hidden ones but no folders, so a temporary file left from the failed
        // upload would show up here.
        QCOMPARE(QDir(plain.home()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("victim.bin")});
        s->terminateSession();
    }

    // A download into a local folder whose file system's writes go out
    // behind the call (sshfs, whose own server's disk is full) learns of
    // the refused write when the file is closed: the download fails, never
    // whole with nothing in the file.
    void downloadOntoAVolumeThatRefusesTheDataLate()
    {
        QTemporaryDir dir;
        auto mount = fusetest::FuseMount::sshfsOnSmallServer(dir.path());
        FUSETEST_REQUIRE(mount);
        const QString target = dir.filePath(QStringLiteral("mnt/f.bin"));
        // The target is made while there is still room, so that the download finds an existing
        // file and gets as far as writing its data.
        QVERIFY(optest::writeFile(target, QByteArray()));
        QVERIFY(fusetest::fillUp(dir.filePath(QStringLiteral("server/filler"))));
        // One write of the local file system's: its server's refusal comes
        // back after the call.
        m_sshd->put(QStringLiteral("late.bin"), QByteArray(32 * 1024, 'x'));
        auto s = loggedIn();
        QVERIFY(s);
        QCOMPARE(s->downloadFileFrom(s->currentDirectory() + QStringLiteral("/late.bin"), target, nullptr),
                 int(TransferResult::Failed));
    }

    // Breaks the connection while a download is running. The transfer has to end with an error,
    // the session must be free again, and a later request has to fail instead of waiting for a
    // server that is gone.
    void serverGoneMidTransfer()
    {
        const QString big = m_sshd->put(QStringLiteral("big.bin"), QByteArray());
        // The file is 16 GiB long but has no data on disk. That is enough to keep the transfer
        // running until the connection is cut.
        QVERIFY(::truncate(QFile::encodeName(big).constData(), 16ll * 1024 * 1024 * 1024) == 0);
        auto s = loggedIn();
        QVERIFY(s);
        s->setTimeout(5000);
        const QString local = pftest::writeFixture(m_client, QStringLiteral("big.part"), QByteArray());
        TransferCounter counter{0};
        auto transfer = std::async(std::launch::async, [&] {
            return s->downloadFileFrom(s->currentDirectory() + QStringLiteral("/big.bin"), local, &counter);
        });
        // More than 1 MiB has arrived, so the cut comes in the middle of the data and not during
        // the setup.
        QTRY_VERIFY_WITH_TIMEOUT(counter.load() > 1024 * 1024, 20000);
        m_sshd->killConnections();
        // Fatal and not just Failed: the connection is lost, so going on to another file with this
        // session would be no use.
        QCOMPARE(transfer.get(), TransferResult::Fatal);
        QVERIFY2(!s->lastError().isEmpty(), "a clear error");
        QVERIFY(!s->isBusy());
        QVERIFY(!s->directoryContentsAtPath(QStringLiteral("/")));
        // Both files are removed at once, as the local part can have grown large by now.
        QFile::remove(local);
        QFile::remove(big);
    }
};

PF_TEST_MAIN_WIDGETS(TestSftp)
#include "tst_sftp.moc"
