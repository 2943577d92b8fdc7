// One server session in both panels while the server holds a listing: the
// window never waits for the connection, the other panel waits its turn and
// shows the folder it asked for, Escape ends a wait or the held listing at
// once and the session answers the next request, Go to the Folder goes to
// the server's folder, and what the window asks of the server besides
// listings (a rename in place, a new folder, Get Info) is answered later.
//
// pyftpdlib holds every listing of a folder named "slow" until the test
// makes the release file, and reads no command meanwhile, as a server busy
// sending a long listing does.
#include "../filesystems/ftp/ftpservers.h"
#include "appdriver.h"
#include "bytefiles.h"
#include "listed.h"

#include "app/ui/applicationshell.h"
#include "app/ui/browsepanel.h"
#include "app/ui/composition.h"
#include "app/ui/pfwindow.h"
#include "filesystems/ftp/ftpsession.h"
#include "filesystems/mount/ftpcontroller.h"
#include "filesystems/sessionturns.h"
#include "filesystems/ui/getftpinfo.h"
#include "operations/ui/createdialog.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/mytableview.h"
#include "panels/ui/panelcommandsui.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <thread>

using namespace pf;
using namespace ftptest;

class TestServerTurns : public QObject {
    Q_OBJECT
    std::unique_ptr<ApplicationShell> m_shell;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_release;
    std::unique_ptr<PyServer> m_server;
    FileSystemRef m_fs;
    QStringList m_alerts;
    QTimer m_answer;
    int m_turns = 0;

    MyTableView *left() { return m_shell->window()->left()->panel(); }
    MyTableView *right() { return m_shell->window()->right()->panel(); }
    static QStringList names(MyTableView *p)
    {
        QStringList out;
        for (int i = 0; i < p->rowCount(); ++i)
            out << p->itemAtRow(i)->displayName();
        return out;
    }
    static QStringList slowNames()
    {
        QStringList out{QStringLiteral("..")};
        for (int i = 0; i < 20; ++i)
            out << QStringLiteral("s%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        return out;
    }
    void hold() { QFile::remove(m_release); }
    void release() { QVERIFY(writeFile(m_release, "go")); }
    // Opens the held folder in the left panel and waits until the server
    // has the listing's command.
    void holdLeftOnSlow()
    {
        hold();
        // Listed before: the session would answer from its cache.
        asked<KSPathReloader>(m_fs.get())->reloadPath(QStringLiteral("/slow"));
        left()->displayArchiveLocation(m_fs, QStringLiteral("/slow"));
        QVERIFY(left()->isListing());
        QTRY_VERIFY_WITH_TIMEOUT(m_fs->isBusy(), 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QDir root(m_root->path());
        QVERIFY(root.mkpath(QStringLiteral("tree/slow")) && root.mkpath(QStringLiteral("tree/other")));
        for (int i = 0; i < 20; ++i)
            QVERIFY(writeFile(root.filePath(QStringLiteral("tree/slow/s%1.txt").arg(i, 2, 10, QLatin1Char('0'))), "s"));
        QVERIFY(writeFile(root.filePath(QStringLiteral("tree/other/a.txt")), "a"));
        QVERIFY(writeFile(root.filePath(QStringLiteral("tree/other/b.txt")), "b"));
        m_release = root.filePath(QStringLiteral("release"));
        m_server = std::make_unique<PyServer>(QStringList{"--root", root.filePath(QStringLiteral("tree")),
                                                          "--hold-listing", "slow:" + m_release});
        QVERIFY(m_server->port() > 0);
        Composition::installServices();
        m_shell = std::make_unique<ApplicationShell>();
        m_shell->start();
        QVERIFY(QTest::qWaitForWindowExposed(m_shell->window()));
        FTPController::sharedInstance().setAlertHandler([this](const QString &title, const QString &, const QString &) {
            m_alerts << title;
        });
        // Alerts are answered and kept: title and text.
        m_answer.setInterval(50);
        connect(&m_answer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                m_alerts << box->text() + QStringLiteral(": ") + box->informativeText();
                box->done(0);
            }
        });
        m_answer.start();

        // The session logs in on a thread of its own, as the connect thread does.
        auto session = std::make_shared<FTPSession>();
        session->setTimeout(int(pftest::scaledTimeout(8000)));
        int rc = -1;
        std::thread([&] {
            rc = session->loginToHost(QStringLiteral("127.0.0.1"), m_server->port(), QString(), QStringLiteral("tester"),
                                      QStringLiteral("secret"), FTPSession::Passive);
        }).join();
        QCOMPARE(rc, 0);
        m_fs = session;
        QVERIFY(!FTPController::sharedInstance().mountNewFileSystem(m_fs, QStringLiteral("Turns")).isEmpty());
        release();
        QVERIFY(pftest::listed(*left(), [&] { left()->displayArchiveLocation(m_fs, QStringLiteral("/")); }));
        QVERIFY(pftest::listed(*right(), [&] { right()->displayArchiveLocation(m_fs, QStringLiteral("/")); }));
        m_turns = SessionTurns::windowThreadTurns();
    }

    void cleanupTestCase()
    {
        release();
        m_answer.stop();
        FTPController::sharedInstance().unmountAllFileSystems();
        m_fs.reset();
        m_shell.reset();
    }

    void cleanup()
    {
        // Nothing the window did waited for the server's connection.
        QCOMPARE(SessionTurns::windowThreadTurns(), m_turns);
    }

    // The left panel's listing is held; the right panel opens another folder
    // of the same session meanwhile: the window goes on, the right panel
    // says what it reads, and each panel shows the folder it asked for.
    void otherPanelWaitsItsTurn()
    {
        holdLeftOnSlow();
        right()->displayArchiveLocation(m_fs, QStringLiteral("/other"));
        QCOMPARE(right()->statusText(), QStringLiteral("Reading \u201c/other\u201d\u2026 Press Escape to stop."));
        QCOMPARE(right()->getDisplayPath(), QStringLiteral("/other"));
        QVERIFY(left()->isListing() && right()->isListing());
        release();
        QTRY_VERIFY_WITH_TIMEOUT(!left()->isListing() && !right()->isListing(), 20000);
        QCOMPARE(names(left()), slowNames());
        QCOMPARE(names(right()), (QStringList{"..", "a.txt", "b.txt"}));
        QCOMPARE(left()->getDisplayPath(), QStringLiteral("/slow"));
        QVERIFY(!right()->statusText().contains(QLatin1String("Reading")));
        QVERIFY2(m_alerts.isEmpty(), qPrintable(m_alerts.join(QLatin1Char('\n'))));
    }

    // Escape in the waiting panel ends its wait at once; Escape in the
    // panel whose listing the server holds stops that listing at once; the
    // session then answers the next request.
    void escapeEndsTheWaitAndTheHeldListing()
    {
        holdLeftOnSlow();
        right()->displayArchiveLocation(m_fs, QStringLiteral("/other"));
        QVERIFY(right()->isListing());
        QTest::keyClick(right(), Qt::Key_Escape);
        QVERIFY(!right()->isListing());
        QCOMPARE(right()->statusText(), QStringLiteral("Reading \u201c/other\u201d was stopped."));
        QVERIFY(left()->isListing());

        QTest::keyClick(left(), Qt::Key_Escape);
        QVERIFY(!left()->isListing());
        QCOMPARE(left()->statusText(), QStringLiteral("Reading \u201c/slow\u201d was stopped."));

        QVERIFY(pftest::listed(*right(), [&] { right()->displayArchiveLocation(m_fs, QStringLiteral("/other")); }));
        QTRY_VERIFY_WITH_TIMEOUT(!right()->isListing(), 20000);
        QCOMPARE(names(right()), (QStringList{"..", "a.txt", "b.txt"}));
        release();
        left()->displayArchiveLocation(m_fs, QStringLiteral("/slow"));
        QTRY_VERIFY_WITH_TIMEOUT(!left()->isListing(), 20000);
        QCOMPARE(names(left()), slowNames());

        // A reload the server holds stops too, and keeps the rows shown.
        QTRY_VERIFY_WITH_TIMEOUT(!m_fs->isBusy(), 20000);
        hold();
        left()->update(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(m_fs->isBusy(), 10000);
        QTest::keyClick(left(), Qt::Key_Escape);
        QCOMPARE(left()->statusText(), QStringLiteral("Reading \u201c/slow\u201d was stopped."));
        QCOMPARE(names(left()), slowNames());
        release();
        QVERIFY2(m_alerts.isEmpty(), qPrintable(m_alerts.join(QLatin1Char('\n'))));
    }

    // Go to the Folder in a server panel goes to the server's folder; one
    // that is not there is said with its name, and the tab names the folder
    // the path bar names.
    void goToFolderOnTheServer()
    {
        release();
        QVERIFY(pftest::listed(*right(), [&] { QVERIFY(PanelCommandsUi::displayFolder(*right(), QStringLiteral("/slow"))); }));
        QTRY_VERIFY_WITH_TIMEOUT(!right()->isListing(), 20000);
        QCOMPARE(names(right()), slowNames());
        QVERIFY(pftest::listed(*right(), [&] { QVERIFY(PanelCommandsUi::displayFolder(*right(), QStringLiteral("../other"))); }));
        QTRY_VERIFY_WITH_TIMEOUT(!right()->isListing(), 20000);
        QCOMPARE(right()->getDisplayPath(), QStringLiteral("/other"));
        QCOMPARE(names(right()), (QStringList{"..", "a.txt", "b.txt"}));

        m_alerts.clear();
        QVERIFY(PanelCommandsUi::displayFolder(*right(), QStringLiteral("/nope")));
        QTRY_VERIFY_WITH_TIMEOUT(!right()->isListing() && !m_alerts.isEmpty(), 20000);
        QVERIFY2(m_alerts.first().startsWith(QStringLiteral("Failed to display directory: \u201c/nope\u201d could not be read: 550")),
                 qPrintable(m_alerts.first()));
        m_alerts.clear();
        QCOMPARE(right()->getDisplayPath(), QStringLiteral("/nope"));
        auto *tab = dynamic_cast<KSGTab *>(right()->tab());
        QVERIFY(tab);
        QCOMPARE(tab->title(), QStringLiteral("nope"));
        QVERIFY(pftest::listed(*right(), [&] { right()->displayArchiveLocation(m_fs, QStringLiteral("/other")); }));
        QTRY_COMPARE(tab->title(), QStringLiteral("other"));
    }

    // A new folder, a rename in place and Get Info ask the server from
    // threads of their own; a new folder asked while another panel's
    // listing holds the session is made once the server answers.
    void windowRequestsAreAnsweredLater()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!right()->isListing(), 20000);
        QCOMPARE(right()->getDisplayPath(), QStringLiteral("/other"));
        const QString tree = m_root->filePath(QStringLiteral("tree/other/"));
        holdLeftOnSlow();

        // A new folder.
        Create *create = Create::doSupposedOperation(right(), left(), m_fs);
        QVERIFY(create);
        // The form's controls by their names (its generated header belongs
        // to the library).
        auto *name = create->window()->findChild<QLineEdit *>(QStringLiteral("itemName"));
        auto *folderButton = create->window()->findChild<QPushButton *>(QStringLiteral("FolderButton"));
        QVERIFY(name && folderButton);
        name->setText(QStringLiteral("made"));
        folderButton->click();
        QVERIFY(!folderButton->isEnabled());
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("made")));
        release();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tree + QStringLiteral("made")).isDir(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!left()->isListing(), 20000);
        QCOMPARE(names(left()), slowNames());
        QTRY_VERIFY_WITH_TIMEOUT(names(right()).contains(QStringLiteral("made")), 20000);

        // A rename in place.
        QTRY_VERIFY_WITH_TIMEOUT(!m_fs->isBusy() && !right()->isListing(), 20000);
        const int row = right()->indexOfPath(QByteArrayLiteral("/other/a.txt"));
        QVERIFY(row > 0);
        right()->selectRow(row, false);
        QVERIFY(right()->editName(row));
        QTRY_VERIFY(right()->nameEditor());
        right()->nameEditor()->setText(QStringLiteral("c.txt"));
        QTest::keyClick(right()->nameEditor(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(tree + QStringLiteral("c.txt")) && !QFileInfo::exists(tree + QStringLiteral("a.txt")),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(names(right()).contains(QStringLiteral("c.txt")), 20000);

        // Get Info: the window opens when the answer comes.
        QTRY_VERIFY_WITH_TIMEOUT(!m_fs->isBusy(), 20000);
        asked<KSInfoWindowProvider>(m_fs.get())->displayInfoWindowForPath(QStringLiteral("/other/c.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->windowTitle() == QStringLiteral("Info for \"c.txt\""))
                        return true;
                return false;
            }(),
            20000);
        QVERIFY2(m_alerts.isEmpty(), qPrintable(m_alerts.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestServerTurns)
#include "tst_serverturns.moc"
