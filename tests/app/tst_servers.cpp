// Servers in a panel, through the application as main() composes it: the
// FTP Connect dialog connects to pyftpdlib on loopback, the server shows in
// the active panel with its strip, the saved sites, the item info window
// with its cancel window, Disconnect and quitting. Passwords go to a
// private test keyring only.
#include "../filesystems/ftp/ftpservers.h"
#include "../filesystems/mount/keyringsession.h"
#include "appdriver.h"
#include "bytefiles.h"
#include "renameandundo.h"
#include "listed.h"
#include "memoryfilesystem.h"

#include "app/ui/applicationshell.h"
#include "app/ui/browsepanel.h"
#include "services/ui/escwindow.h"
#include "app/appcontroller.h"
#include "app/ui/composition.h"
#include "app/ui/ftpservers.h"
#include "services/ui/gpitemoutline.h"
#include "app/ui/pfwindow.h"
#include "app/ui/serverwindows.h"
#include "services/ui/sidetabs.h"
#include "base/userdefaults.h"
#include "base/editrecovery.h"
#include "base/filenames.h"
#include "base/filesystempath.h"
#include "base/privatedir.h"
#include "panels/textpaths.h"
#include "filesystems/ftp/ftpsession.h"
#include "filesystems/ftp/logcontroller.h"
#include "filesystems/mount/ftpcontroller.h"
#include "filesystems/mount/keychain.h"
#include "filesystems/passwordprompt.h"
#include "filesystems/ui/paswdialogwindow.h"
#include "filesystems/ui/cancelobject.h"
#include "filesystems/ui/ftppanelcontroller.h"
#include "filesystems/ui/getftpinfo.h"
#include "filesystems/ui/newftpwindow.h"
#include "operations/ui/infoform.h"
#include "operations/ui/multirenamecontroller.h"
#include "panels/folderlister.h"
#include "panels/keys.h"
#include "panels/panelservices.h"
#include "panels/ui/ksgtabview.h"
#include "base/notificationcenter.h"
#include "panels/ui/mytableview.h"
#include "viewer/ui/ksviewer.h"
#include "viewer/ui/pfedit.h"
#include "appdriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <thread>
#include <cstdio>

using namespace pf;
using namespace ftptest;

namespace {

// A window's controls by their object names (the forms' generated headers
// belong to the library).
struct Controls {
    QWidget *window;
    template <typename T = QWidget>
    T *get(const char *name) const
    {
        T *c = window->findChild<T *>(QLatin1String(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
};

// Every message the program logs, debug lines included: no password may
// be among them.
std::mutex g_logMutex;
QStringList g_logged;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        std::lock_guard<std::mutex> l(g_logMutex);
        g_logged << message;
    }
    if (g_previousHandler && type != QtDebugMsg && type != QtInfoMsg)
        g_previousHandler(type, context, message);
}

QByteArray defaultsText()
{
    UserDefaults::standard().synchronize();
    return readFile(UserDefaults::standard().filePath());
}

} // namespace

class TestServers : public QObject {
    Q_OBJECT
    std::unique_ptr<ApplicationShell> m_shell;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<PyServer> m_server;
    QStringList m_alerts;

    FTPController &registry() { return FTPController::sharedInstance(); }
    MyTableView *panel() { return m_shell->window()->left()->panel(); }

    // The shared dialog filled for the test server.
    NewFTPWindow &fillDialog(const QString &password, bool remember)
    {
        ServerWindows::quickFTPConnect(m_shell->window());
        NewFTPWindow &d = NewFTPWindow::sharedInstance();
        const Controls u{d.window()};
        u.get<QRadioButton>("ProtocolFTP")->click();
        u.get<QLineEdit>("HostNameField")->setText(QStringLiteral("ftp://127.0.0.1/ignored/path"));
        u.get<QLineEdit>("PortField")->setText(QString::number(m_server->port()));
        u.get<QLineEdit>("UserField")->setText(QStringLiteral("tester"));
        u.get<QLineEdit>("PasswordField")->setText(password);
        u.get<QComboBox>("MountNameField")->setEditText(QStringLiteral("Test site"));
        u.get<QCheckBox>("RememberPswButton")->setChecked(remember);
        return d;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("pf.*=true"));
        g_previousHandler = qInstallMessageHandler(recordMessage);
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("pub")));
        QVERIFY(writeFile(m_root->filePath(QStringLiteral("pub/notes.txt")), "hello"));
        QVERIFY(writeFile(m_root->filePath(QStringLiteral("readme.txt")), "read me"));
        m_server = std::make_unique<PyServer>(QStringList{"--root", m_root->path(), "--byte-names"});
        QVERIFY(m_server->port() > 0);
        Composition::installServices();
        m_shell = std::make_unique<ApplicationShell>();
        m_shell->start();
        PfWindow *w = m_shell->window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
        QApplication::setActiveWindow(w);
        // The left side has the focus: servers open there.
        panel()->setFocus();
        QTRY_COMPARE(w->currentPanel(), panel());
        registry().setAlertHandler([this](const QString &title, const QString &, const QString &) { m_alerts << title; });
        FTPServers::setAlertHandler([this](const QString &title, const QString &, const QString &) { m_alerts << title; });
        // The connect thread's sheet: the real one, answered by the test.
    }

    void cleanupTestCase()
    {
        registry().unmountAllFileSystems();
        m_shell.reset();
    }

    // FTP Connect: the dialog's protocol rules and the note on proxies.
    void connectDialogFields()
    {
        ServerWindows::quickFTPConnect(m_shell->window());
        NewFTPWindow &d = NewFTPWindow::sharedInstance();
        const Controls u{d.window()};
        QVERIFY(d.window()->isVisible());
        QCOMPARE(d.window()->parentWidget(), m_shell->window());
        QCOMPARE(u.get<QLineEdit>("PasswordField")->echoMode(), QLineEdit::Password);
        u.get<QRadioButton>("ProtocolSFTP")->click();
        QCOMPARE(u.get<QLineEdit>("PortField")->text(), QStringLiteral("22"));
        QVERIFY(!u.get<QLabel>("NotAvailableText")->isVisibleTo(d.window()));
        u.get<QRadioButton>("ProtocolFTPS")->click();
        QCOMPARE(u.get<QLineEdit>("PortField")->text(), QStringLiteral("21"));
        // The ports take digits only, as typed.
        for (const char *field : {"PortField", "ProxyPortField"}) {
            auto *port = u.get<QLineEdit>(field);
            const QString before = port->text();
            port->clear();
            QTest::keyClicks(port, QStringLiteral("2a1-b 2x"));
            QCOMPARE(port->text(), QStringLiteral("212"));
            port->setText(before);
        }
        QVERIFY(!u.get<QLabel>("NotAvailableText")->isVisibleTo(d.window()));
        // A proxy carries plain FTP only; the other protocols say they
        // connect directly.
        u.get<QCheckBox>("ProxyRadio")->setChecked(true);
        QVERIFY(u.get<QLabel>("NotAvailableText")->isVisibleTo(d.window()));
        QVERIFY(u.get<QLabel>("NotAvailableText")->text().contains(QLatin1String("directly")));
        u.get<QRadioButton>("ProtocolFTP")->click();
        QVERIFY(!u.get<QLabel>("NotAvailableText")->isVisibleTo(d.window()));
        u.get<QCheckBox>("ProxyRadio")->setChecked(false);
        u.get<QCheckBox>("AnonymousFlag")->click();
        QCOMPARE(u.get<QLineEdit>("UserField")->text(), QStringLiteral("anonymous"));
        u.get<QCheckBox>("AnonymousFlag")->click();
        QCOMPARE(u.get<QLineEdit>("UserField")->text(), QString());
        // Without a user nothing is delivered and the dialog stays.
        u.get<QLineEdit>("HostNameField")->setText(QStringLiteral("127.0.0.1"));
        u.get<QPushButton>("OKButton")->click();
        QVERIFY(d.window()->isVisible());
        u.get<QPushButton>("CancelButton")->click();
        QVERIFY(!d.window()->isVisible());
    }

    // Connect: the server appears in the active panel with its strip; the
    // recent list has it without a password; the password is in the test
    // keyring and nowhere else.
    void connectShowsTheServer()
    {
        NewFTPWindow &d = fillDialog(QStringLiteral("secret"), true);
        d.OKButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(registry().availableSessions().size() == 1, 20000);
        QCOMPARE(registry().availableSessions().first().mountName, QStringLiteral("Test site"));
        const FileSystemRef fs = registry().availableSessions().first().fs;
        QTRY_VERIFY_WITH_TIMEOUT(panel()->currentFileSystemRef() == fs, 10000);
        QCOMPARE(panel()->panelMode(), int(MyTableView::MountedFileSystem));
        QTRY_VERIFY_WITH_TIMEOUT(panel()->rowCount() >= 3, 10000); // "..", pub, readme.txt

        // The strip under the list.
        auto *strip = dynamic_cast<FTPPanelController *>(asked<KSPanelControllerProvider>(fs.get())->panelController());
        QVERIFY(strip);
        QTRY_VERIFY(strip->theView()->isVisible());
        QCOMPARE(strip->DisconnectButton()->text(), QStringLiteral("Disconnect"));
        QCOMPARE(strip->LogButton()->text(), QStringLiteral("View transcript.."));

        const QVariantList recent = UserDefaults::standard().arrayForKey(mountkeys::FTPAddressBook);
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent.first().toMap().value(mountkeys::HostName).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(recent.first().toMap().value(mountkeys::Password).toString(), QString());
        if (qEnvironmentVariableIsSet("PF_PRIVATE_KEYRING"))
            QTRY_COMPARE_WITH_TIMEOUT(Keychain::findPasswordAndWait(QStringLiteral("127.0.0.1"), QStringLiteral("tester")),
                                      QStringLiteral("secret"), 10000);
        QVERIFY(!defaultsText().contains("secret"));
        QVERIFY(!LogController::sharedInstance().takePending().contains(QLatin1String("secret")));
        auto *session = static_cast<FTPSession *>(fs.get());
        QVERIFY(!session->getFullPathToFile(QStringLiteral("/pub")).contains(QLatin1String("secret")));
    }

    // F6 to or from a server is refused in the words of the button bar's
    // "F6 Move", by the key pressed on either panel; nothing moves.
    void moveKeySaysWhyOnAServer()
    {
        const FileSystemRef fs = registry().availableSessions().first().fs;
        MyTableView *server = panel();
        MyTableView *local = m_shell->window()->right()->panel();
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("mine.txt")), "mine"));
        QVERIFY(pftest::listed(*local, [&] { local->displayLocation(dir.path()); }));
        QVERIFY(pftest::listed(*server, [&] { server->displayArchiveLocation(fs, QStringLiteral("/")); }));
        const auto press = [&](MyTableView *p, const QByteArray &path) {
            pftest::activateMainWindow(*m_shell);
            p->setFocus();
            p->selectRow(p->indexOfPath(path), false);
            [&] { QTRY_VERIFY(p->hasFocus() && p->getSelectedRawPaths() == QList<QByteArray>{path}); }();
            return pftest::alertOf([&] { QTest::keyClick(p, Qt::Key_F6); });
        };
        const QString fromServer = press(server, "/readme.txt");
        QVERIFY2(fromServer.startsWith(QString::fromUtf8("Cannot move | Items cannot be moved to or from \u201c")), qPrintable(fromServer));
        QVERIFY2(fromServer.endsWith(QLatin1String(": copy them with F5, then delete the originals.")), qPrintable(fromServer));
        // The button bar says the same.
        QCOMPARE(pftest::alertOf([&] {
                     m_shell->window()->buttonsView()->findChild<QPushButton *>(QStringLiteral("Move:"))->click();
                 }),
                 fromServer);
        QCOMPARE(press(local, QFile::encodeName(dir.filePath(QStringLiteral("mine.txt")))), fromServer);
        QVERIFY(QFile::exists(m_root->filePath(QStringLiteral("readme.txt"))));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("mine.txt"))));
        QVERIFY(!QFile::exists(m_root->filePath(QStringLiteral("mine.txt"))));
        pftest::activateMainWindow(*m_shell);
        server->setFocus();
    }

    // Deleting a server folder that holds a subfolder: the panel goes on
    // showing the folder it was in, without an error, and the session is
    // back there too. A folder the panel shows that disappears on the server
    // is left for the nearest one above it at the next reload.
    void deleteOnServerKeepsThePanelWhereItWas()
    {
        QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("pub/victim/sub/deeper")));
        QVERIFY(writeFile(m_root->filePath(QStringLiteral("pub/victim/sub/x.txt")), "x"));
        QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("pub/gone/inner")));
        const FileSystemRef fs = registry().availableSessions().first().fs;
        MyTableView *p = panel();
        auto names = [p] {
            QStringList out;
            for (int i = 0; i < p->rowCount(); ++i)
                out << p->itemAtRow(i)->displayName();
            return out;
        };
        p->displayArchiveLocation(fs, QStringLiteral("/pub"));
        QTRY_COMPARE_WITH_TIMEOUT(names(), (QStringList{"..", "gone", "victim", "notes.txt"}), 10000);

        PanelServices::operations()->startTransfer(PanelOperations::Transfer::Delete, fs, {QStringLiteral("/pub/victim")},
                                                   QString(), p, nullptr, false);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_root->filePath(QStringLiteral("pub/victim"))), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(names(), (QStringList{"..", "gone", "notes.txt"}), 10000);
        QCOMPARE(p->getDisplayPath(), QStringLiteral("/pub"));
        QVERIFY2(!p->statusText().contains(QLatin1String("550")), qPrintable(p->statusText()));
        QTRY_COMPARE(fs->currentDirectory(), QStringLiteral("/pub"));
        // Reload lists the same folder again.
        p->update(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(names(), (QStringList{"..", "gone", "notes.txt"}), 10000);
        QCOMPARE(p->getDisplayPath(), QStringLiteral("/pub"));

        // Into gone/inner; both go away on the server; Reload climbs to /pub
        // and selects the folder it came from.
        // The listing ends before the folder goes: until then the panel
        // shows its ".." row alone, and a folder gone under a listing on its
        // way is an error to show, not a reload's reason to climb.
        // The reloads before are over before the panel moves on; an alert
        // the listing raises is answered and named, never left waiting.
        QTRY_VERIFY_WITH_TIMEOUT(!p->isListing(), 10000);
        QStringList alerted;
        QTimer answer;
        answer.setInterval(100);
        connect(&answer, &QTimer::timeout, &answer, [&alerted] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                alerted << box->text() + QStringLiteral(": ") + box->informativeText();
                box->done(0);
            }
        });
        answer.start();
        QVERIFY(pftest::listed(*p, [&] { p->displayArchiveLocation(fs, QStringLiteral("/pub/gone/inner")); }));
        answer.stop();
        QVERIFY2(alerted.isEmpty(), qPrintable(alerted.join(QLatin1Char('\n'))));
        QCOMPARE(names(), QStringList{".."});
        QVERIFY(QDir(m_root->filePath(QStringLiteral("pub/gone"))).removeRecursively());
        m_alerts.clear();
        p->update(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(p->getDisplayPath(), QStringLiteral("/pub"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(names(), (QStringList{"..", "notes.txt"}), 10000);
        QVERIFY2(!p->statusText().contains(QLatin1String("550")), qPrintable(p->statusText()));
        p->displayArchiveLocation(fs, QStringLiteral("/"));
        QTRY_VERIFY_WITH_TIMEOUT(p->rowCount() >= 3, 10000);
    }

    // Reload (the menu's command) shows what the server lists now: a file
    // that grew on the server shows its new size and date, and keeps its
    // row and its selection.
    void reloadShowsWhatTheServerListsNow()
    {
        const FileSystemRef fs = registry().availableSessions().first().fs;
        MyTableView *p = panel();
        const QString file = m_root->filePath(QStringLiteral("pub/caf\u00e9.txt"));
        const auto write = [&file](int bytes, int year) {
            QFile f(file);
            return writeFile(file, QByteArray(bytes, 'x')) && f.open(QIODevice::ReadWrite)
                && f.setFileTime(QDateTime(QDate(year, 3, 4), QTime(12, 0), Qt::UTC), QFileDevice::FileModificationTime);
        };
        QVERIFY(write(18, 2020));
        p->displayArchiveLocation(fs, QStringLiteral("/pub"));
        const QByteArray path = QStringLiteral("/pub/caf\u00e9.txt").toUtf8();
        // The folder was listed before the file came: a reload lists it.
        QTRY_VERIFY_WITH_TIMEOUT(!p->isListing(), 10000);
        p->update(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!p->isListing() && p->indexOfPath(path) > 0, 10000);
        QCOMPARE(p->itemAtRow(p->indexOfPath(path))->size(), quint64(18));
        QCOMPARE(p->itemAtRow(p->indexOfPath(path))->dictionary().date.date().year(), 2020);
        p->setFocus();
        p->selectRow(p->indexOfPath(path), false);

        QVERIFY(write(29, 2024));
        QVERIFY(pftest::refreshed(*p, [&] { pftest::runCommand(*m_shell, QStringLiteral("Reload:")); }));
        QCOMPARE(p->itemAtRow(p->indexOfPath(path))->size(), quint64(29));
        QCOMPARE(p->itemAtRow(p->indexOfPath(path))->dictionary().date.date().year(), 2024);
        QCOMPARE(p->getSelectedRawPaths(), QList<QByteArray>{path});
        QVERIFY(QFile::remove(file));
    }

    // A server entry whose name is not UTF-8, beside its look-alike (the
    // bytes of U+FFFD): View and Edit open it and the edit goes back to it,
    // Get Info and the delete prompt show it as the panel does, a rename
    // from Get Info and the delete act on its bytes. The look-alike stays.
    void byteNamedEntry()
    {
        const QByteArray latin = "name\xff.txt", lookalike = "name\xef\xbf\xbd.txt";
        const QByteArray root = QFile::encodeName(m_root->path()) + '/';
        const auto write = [](const QByteArray &path, const QByteArray &data) {
            QFile f;
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const bool ok = fd >= 0 && f.open(fd, QIODevice::WriteOnly, QFile::AutoCloseHandle) && f.write(data) == data.size();
            return ok;
        };
        const auto read = [](const QByteArray &path) {
            QFile f;
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            return fd >= 0 && f.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle) ? f.readAll() : QByteArray("(missing)");
        };
        const auto tidy = qScopeGuard([&] {
            for (const QByteArray &n : {latin, lookalike, QByteArray("name\xff.md")})
                ::unlink((root + n).constData());
        });
        QVERIFY(write(root + latin, "latin") && write(root + lookalike, "lookalike"));
        const FileSystemRef fs = registry().availableSessions().first().fs;
        MyTableView *p = panel();
        p->displayArchiveLocation(fs, QStringLiteral("/"));
        p->update(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!p->isListing() && p->indexOfPath("/" + latin) >= 0 && p->indexOfPath("/" + lookalike) >= 0,
                                 10000);
        const auto choose = [p](const QByteArray &path) {
            p->setFocus();
            p->selectRow(p->indexOfPath(path), false);
            return p->getSelectedRawPaths() == QList<QByteArray>{path};
        };

        for (const QString command : {QStringLiteral("View:"), QStringLiteral("Edit:")}) {
            QVERIFY(choose("/" + latin));
            const QList<QWidget *> before = QApplication::topLevelWidgets();
            pftest::runCommand(*m_shell, command);
            KSViewer *opened = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((opened = pftest::newTopLevel<KSViewer>(before)), 10000);
            QVERIFY2(opened->windowTitle().startsWith(QStringLiteral("name\\xFF.txt")), qPrintable(opened->windowTitle()));
            QPlainTextEdit *text = nullptr;
            QTRY_VERIFY((text = opened->findChild<QPlainTextEdit *>()) && !text->toPlainText().isEmpty());
            QCOMPARE(text->toPlainText(), QStringLiteral("latin"));
            if (auto *editor = qobject_cast<PF_Edit *>(opened)) {
                // The editor knows the copy by an alias; the copy itself,
                // in its own folder with its recovery record, stays as long
                // as the editor, after the fetch has ended.
                QTRY_VERIFY(!pftest::visibleTopLevel(QStringLiteral("DynamicOperation")));
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QApplication::processEvents();
                const QByteArray copy = textPaths::bytesOf(opened->providedPaths().value(0));
                QVERIFY2(copy.endsWith("/" + latin), copy.constData());
                QCOMPARE(read(copy), QByteArray("latin"));
                QVERIFY(::access((copy.left(copy.lastIndexOf('/')) + "/" + editrecovery::kRecordName).constData(), F_OK) == 0);
                text->selectAll();
                QTest::keyClicks(text, QStringLiteral("edited"));
                QSignalSpy uploaded(editor, &PF_Edit::uploadFinished);
                QVERIFY(editor->performSave());
                QVERIFY(uploaded.count() > 0 || uploaded.wait(20000));
                QCOMPARE(uploaded.first().first().toBool(), true);
            }
            opened->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QCOMPARE(read(root + latin), QByteArray("edited"));
        QCOMPARE(read(root + lookalike), QByteArray("lookalike"));

        // Get Info: its title, name and place as the panel shows them; a
        // rename that leaves "\xFF" in place keeps the byte.
        QVERIFY(choose("/" + latin));
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        pftest::runCommand(*m_shell, QStringLiteral("Rename:"));
        InfoForm *f = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget *t : QApplication::topLevelWidgets())
                    if (!before.contains(t) && t->isVisible() && t->objectName() == QLatin1String("Rename"))
                        f = t->findChild<InfoForm *>();
                return f != nullptr;
            }(),
            10000);
        QCOMPARE(f->window()->windowTitle(), QStringLiteral("Info for \"name\\xFF.txt\""));
        QCOMPARE(f->NameField->text(), QStringLiteral("name\\xFF.txt"));
        QCOMPARE(f->FilePath->text(), QStringLiteral("ftp://127.0.0.1/name\\xFF.txt"));
        bool finished = false;
        GetFTPInfo::setWorkerFinishedHook([&] { finished = true; });
        f->NameField->setText(QStringLiteral("name\\xFF.md"));
        QTest::keyClick(f->NameField, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        GetFTPInfo::setWorkerFinishedHook({});
        QCOMPARE(read(root + "name\xff.md"), QByteArray("edited"));
        QCOMPARE(read(root + latin), QByteArray("(missing)"));
        QCOMPARE(read(root + "name\\xFF.md"), QByteArray("(missing)"));

        // Delete: the prompt names the entry as the panel shows it.
        const QByteArray renamed = "/name\xff.md";
        QTRY_VERIFY_WITH_TIMEOUT(!p->isListing() && p->indexOfPath(renamed) >= 0, 10000);
        QVERIFY(choose(renamed));
        QWidget *op = pftest::runOperation(*m_shell, QStringLiteral("Delete:"), 10000);
        QVERIFY(op);
        auto *target = op->findChild<QLabel *>(QStringLiteral("TargetPath"));
        QVERIFY(target);
        QCOMPARE(target->toolTip(), QStringLiteral("\"name\\xFF.md\""));
        op->findChild<QPushButton *>(QStringLiteral("Stop"))->click(); // OK
        QTRY_COMPARE_WITH_TIMEOUT(read(root + "name\xff.md"), QByteArray("(missing)"), 10000);
        QCOMPARE(read(root + lookalike), QByteArray("lookalike"));
    }

    // F5 from a local panel into a server folder whose name is not UTF-8,
    // beside its look-alike (the bytes of U+FFFD): the confirmation names
    // the folder as the panel shows it, a file and a folder arrive in that
    // folder under its own bytes, the server panel lists them, and the
    // look-alike keeps only what it held.
    void uploadIntoByteNamedFolder()
    {
        const QByteArray root = QFile::encodeName(m_root->path());
        const QByteArray folder = "/bytes/up\xe9", lookalike = "/bytes/up\xef\xbf\xbd";
        const auto tidy = qScopeGuard([&] { QProcess::execute("rm", {"-rf", "--", m_root->filePath("bytes")}); });
        QCOMPARE(::mkdir((root + "/bytes").constData(), 0755), 0);
        QCOMPARE(::mkdir((root + folder).constData(), 0755), 0);
        QCOMPARE(::mkdir((root + lookalike).constData(), 0755), 0);
        QVERIFY(pftest::writeBytes(root + lookalike + "/own.txt", "look-alike's own"));
        // Kept to the end: the process's current folder follows the panel
        // that shows it, and the servers started later inherit it.
        const QByteArray local = QFile::encodeName(QDir::homePath()) + "/outbox";
        QCOMPARE(::mkdir(local.constData(), 0755), 0);
        QVERIFY(pftest::writeBytes(local + "/sent.txt", "sent"));
        QCOMPARE(::mkdir((local + "/pack").constData(), 0755), 0);
        QVERIFY(pftest::writeBytes(local + "/pack/in.txt", "inside"));

        const FileSystemRef fs = registry().availableSessions().first().fs;
        MyTableView *server = panel();
        MyTableView *other = m_shell->window()->right()->panel();
        server->displayArchiveLocation(fs, fileNames::editableText(folder));
        QTRY_VERIFY_WITH_TIMEOUT(!server->isListing() && server->getRawPath() == folder, 10000);
        other->displayLocation(local);
        QTRY_VERIFY_WITH_TIMEOUT(!other->isListing() && other->indexOfPath(local + "/pack") >= 0
                                     && other->indexOfPath(local + "/sent.txt") >= 0,
                                 10000);
        other->setFocus();
        QTRY_COMPARE(m_shell->window()->currentPanel(), other);
        other->selectRow(other->indexOfPath(local + "/pack"), false);
        other->selectRow(other->indexOfPath(local + "/sent.txt"), true);
        QCOMPARE(other->getSelectedRawPaths().size(), 2);

        QWidget *op = pftest::runOperation(*m_shell, QStringLiteral("Copy:"), 10000);
        QVERIFY(op);
        auto *target = op->findChild<QLabel *>(QStringLiteral("TargetPath"));
        QVERIFY(target);
        QCOMPARE(target->toolTip(), QStringLiteral("/bytes/up\\xE9"));
        op->findChild<QPushButton *>(QStringLiteral("Stop"))->click(); // OK
        QTRY_COMPARE_WITH_TIMEOUT(pftest::readBytes(root + folder + "/pack/in.txt"), QByteArray("inside"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(pftest::readBytes(root + folder + "/sent.txt"), QByteArray("sent"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(server->indexOfPath(folder + "/sent.txt") >= 0 && server->indexOfPath(folder + "/pack") >= 0,
                                 10000);
        QCOMPARE(pftest::namesIn(root + lookalike), QList<QByteArray>{"own.txt"});
        QCOMPARE(pftest::readBytes(root + lookalike + "/own.txt"), QByteArray("look-alike's own"));

        // Back where the other tests expect the server panel.
        server->displayArchiveLocation(fs, QStringLiteral("/"));
        QTRY_VERIFY_WITH_TIMEOUT(!server->isListing() && server->getRawPath() == "/", 10000);
        server->setFocus();
        QTRY_COMPARE(m_shell->window()->currentPanel(), server);
    }

    // Multi-Rename on a server item whose name is not UTF-8, beside its
    // look-alike (the bytes of U+FFFD) or alone: RNFR/RNTO name the item
    // itself, the look-alike keeps its name, and Undo gives the item its
    // name back. Files and folders alike.
    void multiRenameByteName_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("lookalike");
        QTest::newRow("file beside its look-alike") << false << true;
        QTest::newRow("folder beside its look-alike") << true << true;
        QTest::newRow("file alone") << false << false;
        QTest::newRow("folder alone") << true << false;
    }
    void multiRenameByteName()
    {
        QFETCH(bool, folder);
        QFETCH(bool, lookalike);
        const QByteArray root = QFile::encodeName(m_root->path());
        const QByteArray local = root + "/renames", at = "/renames";
        const QByteArray own = "n\351.txt", other = "n\357\277\275.txt";
        const auto tidy = qScopeGuard([&] { QProcess::execute("rm", {"-rf", "--", m_root->filePath("renames")}); });
        QCOMPARE(::mkdir(local.constData(), 0755), 0);
        const auto make = [&](const QByteArray &name, const QByteArray &body) {
            if (!folder)
                return pftest::writeBytes(local + '/' + name, body);
            return ::mkdir((local + '/' + name).constData(), 0755) == 0
                && pftest::writeBytes(local + '/' + name + "/inside", body);
        };
        const auto body = [&](const QByteArray &name) {
            return pftest::readBytes(local + '/' + name + (folder ? "/inside" : ""));
        };
        QVERIFY(make(own, "own"));
        if (lookalike)
            QVERIFY(make(other, "look-alike"));

        const FileSystemRef fs = registry().availableSessions().first().fs;
        MyTableView *p = panel();
        QVERIFY(pftest::listed(*p, [&] { p->displayArchiveLocation(fs, fileNames::fileSystemPath(at)); }));
        QTRY_VERIFY_WITH_TIMEOUT(!p->isListing() && p->indexOfPath(at + '/' + own) >= 0, 10000);
        p->setFocus();
        p->selectRow(p->indexOfPath(at + '/' + own), false);
        QCOMPARE(p->getSelectedRawPaths(), QList<QByteArray>{at + '/' + own});
        pftest::runCommand(*m_shell, QStringLiteral("multiRename:"));
        MultiRenameController *tool = MultiRenameController::sharedInstance();
        QTRY_VERIFY(tool->window() && tool->window()->isVisible());
        auto closeTool = qScopeGuard([tool] { tool->performClose(); });
        QCOMPARE(tool->dataSource()->count(), 1);
        QCOMPARE(tool->dataSource()->recordAtIndex(0).value(QStringLiteral("OldName")).toString(),
                 fileNames::editableText(own));
        pftest::renameAndUndo(tool, local, at, own, lookalike ? other : QByteArray(), body,
                              [p](const QByteArray &path) { return p->indexOfPath(path) >= 0 && !p->isListing(); });
        if (QTest::currentTestFailed())
            return;
        closeTool.dismiss();
        tool->performClose();

        // Back where the other tests expect the server panel.
        p->displayArchiveLocation(fs, QStringLiteral("/"));
        QTRY_VERIFY_WITH_TIMEOUT(!p->isListing() && p->getRawPath() == "/", 10000);
    }

    // F4 on a server file whose name is not UTF-8, then a save the server
    // refuses, then kill -9 of the application: the copy with the edited
    // text outlives the fetch (the editor holds it, not only its alias),
    // the failed-save alert names the copy, and the next start keeps the
    // copy and offers it.
    void killedEditOfByteNameIsKept()
    {
        // A server where nothing can be written: every upload is refused.
        QTemporaryDir root;
        const QByteArray locked = QFile::encodeName(root.path()) + "/locked";
        QCOMPARE(::mkdir(locked.constData(), 0755), 0);
        const QByteArray name = "caf\xe9.txt";
        {
            const int fd = ::open((locked + "/" + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0 && ::write(fd, "as fetched\n", 11) == 11 && ::close(fd) == 0);
        }
        const auto tidy = qScopeGuard([&] { ::unlink((locked + "/" + name).constData()); });
        PyServer server(QStringList{"--root", root.path(), "--byte-names", "--read-only"});
        QVERIFY(server.port() > 0);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pftest::endWithTest(child);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--edit-child"), QString::number(server.port())});
        QVERIFY(child.waitForStarted(10000));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("unsent\n")
                                     || child.state() != QProcess::Running,
                                 240000);
        QVERIFY2(said.contains("unsent\n"),
                 qPrintable(QString::fromLocal8Bit(said) + QStringLiteral(" (child ended with %1)").arg(child.exitCode())));
        // The alert after the failed save names the copy, not its alias.
        QVERIFY2(said.contains("copy named\n"), said.constData());
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(10000));

        const QByteArray folder = QFile::encodeName(editrecovery::recoveryFolder());
        QVERIFY(removeLeftoverInstances() >= 1);
        const QList<editrecovery::Kept> kept = editrecovery::unannounced();
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.first().path.startsWith(folder + '/'));
        QVERIFY(kept.first().path.endsWith("/" + name));
        QVERIFY2(kept.first().origin.contains(QLatin1String("/locked/caf")), qPrintable(kept.first().origin));
        // The notice names where the copy came from as the panel shows the
        // name, not as its U+FFFD look-alike.
        QVERIFY2(kept.first().origin.endsWith(QLatin1String("/locked/caf\\xE9.txt")), qPrintable(kept.first().origin));
        m_shell->announceRecoveredEdits(kept);
        auto *notice = m_shell->window()->findChild<QMessageBox *>(QStringLiteral("RecoveredEdits"));
        QVERIFY(notice);
        QVERIFY2(notice->informativeText().contains(QLatin1String("/locked/caf\\xE9.txt")),
                 qPrintable(notice->informativeText()));
        QVERIFY(!notice->informativeText().contains(QChar(0xFFFD)));
        for (QAbstractButton *b : notice->buttons())
            if (b->text() == QLatin1String("Later"))
                b->click();
        QTRY_VERIFY(!m_shell->window()->findChild<QMessageBox *>(QStringLiteral("RecoveredEdits")));
        QFile copy;
        const int fd = ::open(kept.first().path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0 && copy.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(copy.readAll(), QByteArray("as fetched\nan unsent line\n"));
        QCOMPARE(QProcess::execute("rm", {"-rf", "--", editrecovery::recoveryFolder()}), 0);
    }

    // A mount name typed like a recent one, in any case, is kept as typed:
    // the combo box's match on leaving the field refills nothing, and the
    // stored password is neither dropped from the field nor deleted. Picking
    // from the list still fills from the recent connection.
    void typedMountNameKeepsTheFields()
    {
        NewFTPWindow &d = NewFTPWindow::sharedInstance();
        const Controls u{d.window()};
        auto *names = u.get<QComboBox>("MountNameField");
        for (const QString typed : {QStringLiteral("Test site"), QStringLiteral("TEST SITE")}) {
            fillDialog(QStringLiteral("secret"), true);
            QVERIFY(names->findText(QStringLiteral("Test site"), Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0);
            u.get<QLineEdit>("StartDirField")->setText(QStringLiteral("/pub"));
            names->lineEdit()->clear();
            QTest::keyClicks(names->lineEdit(), typed);
            Q_EMIT names->lineEdit()->editingFinished(); // leaving the field
            QCOMPARE(names->currentText(), typed);
            QCOMPARE(u.get<QLineEdit>("StartDirField")->text(), QStringLiteral("/pub"));
            QCOMPARE(u.get<QLineEdit>("PasswordField")->text(), QStringLiteral("secret"));
            QVERIFY(u.get<QCheckBox>("RememberPswButton")->isChecked());
            std::optional<ConnectionParams> delivered;
            d.setAction([&](const ConnectionParams &p) { delivered = p; });
            d.OKButton()->click();
            QVERIFY(delivered);
            QCOMPARE(delivered->mountName, typed);
            QCOMPARE(delivered->password, QStringLiteral("secret"));
            if (qEnvironmentVariableIsSet("PF_PRIVATE_KEYRING"))
                QCOMPARE(Keychain::findPasswordAndWait(QStringLiteral("127.0.0.1"), QStringLiteral("tester")),
                         QStringLiteral("secret"));
        }

        // Picked from the list: the fields come from that connection.
        fillDialog(QStringLiteral("secret"), true);
        u.get<QLineEdit>("StartDirField")->setText(QStringLiteral("/elsewhere"));
        names->showPopup();
        const int row = names->findText(QStringLiteral("Test site"), Qt::MatchFixedString | Qt::MatchCaseSensitive);
        names->hidePopup();
        Q_EMIT names->activated(row);
        QCOMPARE(names->currentText(), QStringLiteral("Test site"));
        QCOMPARE(u.get<QLineEdit>("StartDirField")->text(), QStringLiteral("/pub")); // as connected above
        u.get<QPushButton>("CancelButton")->click();
    }

    // The strip: the mode reaches the session, a copy for a second tab shows
    // it, the transcript button keeps two lines.
    void stripModesAndTranscript()
    {
        const FileSystemRef fs = registry().availableSessions().first().fs;
        auto *session = static_cast<FTPSession *>(fs.get());
        auto *strip = dynamic_cast<FTPPanelController *>(session->panelController());
        QVERIFY(strip);
        strip->binaryFTP();
        QCOMPARE(session->transferMode(), 1);
        std::unique_ptr<QObject> copy(strip->copyController());
        auto *second = dynamic_cast<FTPPanelController *>(copy.get());
        QVERIFY(second);
        QCOMPARE(second->selectedMode(), 1);
        QCOMPARE(second->ModeButton()->text(), QStringLiteral("Binary"));
        strip->autoFTP();
        QCOMPARE(session->transferMode(), 0);

        // The flat face is a pale ramp, lighter at the top; held down it
        // turns the other way.
        QPushButton *disconnect = strip->DisconnectButton();
        auto ramp = [disconnect] {
            const QImage face = disconnect->grab().toImage();
            const int x = 6; // inside the rounded corners, left of the title
            return qGray(face.pixel(x, 3)) - qGray(face.pixel(x, face.height() - 4));
        };
        QVERIFY(ramp() > 0);
        disconnect->setDown(true);
        QVERIFY(ramp() < 0);
        disconnect->setDown(false);

        for (const char *line : {"first", "second", "third"})
            strip->addLine(QString::fromLatin1(line));
        QCOMPARE(strip->LogButton()->lines(), (QStringList{"second", "third"}));
        QCOMPARE(strip->LogButton()->text(), QStringLiteral("View transcript.."));
        // Lines the session writes reach the button on the main thread.
        {
            const auto lock = FolderLister::lockFor(session);
            std::lock_guard<std::timed_mutex> held(*lock);
            QVERIFY(session->CWD(QStringLiteral("/")));
        }
        QTRY_VERIFY(strip->LogButton()->lines().join(QLatin1Char('\n')).contains(QLatin1String("250")));
    }

    // Get Info on a server item: the edge table of the boxes, then a
    // case-only rename and a mode change sent under the cancel window.
    void itemInfoWindow()
    {
        const FileSystemRef fs = registry().availableSessions().first().fs;
        auto session = std::static_pointer_cast<FTPSession>(fs);
        ::chmod(QFile::encodeName(m_root->filePath(QStringLiteral("readme.txt"))).constData(), 0640);
        std::optional<RowRecord> item, folder;
        {
            const auto lock = FolderLister::lockFor(session.get());
            std::lock_guard<std::timed_mutex> held(*lock);
            session->reloadPath(QStringLiteral("/"));
            item = session->getAttributesForItemAtPath(QStringLiteral("/readme.txt"));
            folder = session->getAttributesForItemAtPath(QStringLiteral("/pub"));
        }
        QVERIFY(item);
        GetFTPInfo *info = GetFTPInfo::initForRect(m_shell->window()->frameGeometry(), session, *item);
        info->display();
        InfoForm *f = info->form();
        QCOMPARE(info->window()->windowTitle(), QStringLiteral("Info for \"readme.txt\""));
        QCOMPARE(f->FilePath->text(), QStringLiteral("ftp://127.0.0.1/readme.txt"));
        QCOMPARE(f->KindField->text(), QStringLiteral("File"));
        QCOMPARE(f->SizeField->text(), QStringLiteral("7 bytes"));
        QCOMPARE(info->oldPermissions(), 640);
        QCOMPARE(f->permissions->OWNER->currentText(), item->value(QStringLiteral("FTPOwner")).toString());
        QVERIFY(!f->permissions->OWNER->isEnabled());

        // An empty name: the error line, nothing sent.
        f->NameField->clear();
        info->applyButton()->click();
        QCOMPARE(f->errorText(), QStringLiteral("Name field is empty"));
        QVERIFY(info->window()->isVisible());

        bool finished = false;
        GetFTPInfo::setWorkerFinishedHook([&] { finished = true; });
        f->NameField->setText(QStringLiteral("README.txt"));
        f->permissions->boxes()[5]->setChecked(true); // group x
        f->permissions->boxes()[6]->setChecked(true); // others r
        info->applyButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        GetFTPInfo::setWorkerFinishedHook({});
        QVERIFY(QFile::exists(m_root->filePath(QStringLiteral("README.txt"))));
        QVERIFY(!QFile::exists(m_root->filePath(QStringLiteral("readme.txt"))));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(m_root->filePath(QStringLiteral("README.txt"))).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0654);
        // The panel showing the folder refreshed.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < panel()->rowCount(); ++i)
                    if (FSItemPtr r = panel()->itemAtRow(i); r && r->name() == QLatin1String("README.txt"))
                        return true;
                return false;
            }(),
            10000);

        // A folder: its kind and size; unmounting closes an open window.
        QVERIFY(folder);
        GetFTPInfo *folderInfo = GetFTPInfo::initForRect(QRect(), session, *folder);
        QCOMPARE(folderInfo->form()->KindField->text(), QStringLiteral("Folder"));
        QCOMPARE(folderInfo->form()->SizeField->text(), QStringLiteral("--"));
        QPointer<QWidget> window = folderInfo->window();
        folderInfo->display();
        QVERIFY(window->isVisible());
        NotificationCenter::defaultCenter().post(keys::PanefluxUnmountFTP, QVariant::fromValue(fs));
        QTRY_VERIFY(!window);
    }

    // A rename onto a taken name is refused and said in the cancel window;
    // its OK only acknowledges: the mode change of the same Apply still
    // reaches the item under its own name.
    void itemInfoRefusedRenameKeepsTheModeChange()
    {
        const FileSystemRef fs = registry().availableSessions().first().fs;
        auto session = std::static_pointer_cast<FTPSession>(fs);
        const QString file = m_root->filePath(QStringLiteral("keep.txt"));
        QVERIFY(writeFile(file, "kept"));
        ::chmod(QFile::encodeName(file).constData(), 0640);
        std::optional<RowRecord> item;
        {
            const auto lock = FolderLister::lockFor(session.get());
            std::lock_guard<std::timed_mutex> held(*lock);
            session->reloadPath(QStringLiteral("/"));
            item = session->getAttributesForItemAtPath(QStringLiteral("/keep.txt"));
        }
        QVERIFY(item);
        GetFTPInfo *info = GetFTPInfo::initForRect(m_shell->window()->frameGeometry(), session, *item);
        info->display();
        bool finished = false;
        GetFTPInfo::setWorkerFinishedHook([&] { finished = true; });
        info->form()->NameField->setText(QStringLiteral("pub"));
        info->form()->permissions->boxes()[6]->setChecked(true); // others r
        info->applyButton()->click();
        QWidget *cancel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("CancelWindow") && w->isVisible()
                        && Controls{w}.get<QLabel>("MessageText")->isVisible())
                        cancel = w;
                return cancel != nullptr;
            }(),
            20000);
        QVERIFY(Controls{cancel}.get<QLabel>("MessageText")->text().contains(QLatin1String("already exists")));
        QCOMPARE(Controls{cancel}.get<QPushButton>("CancelButton")->text(), QStringLiteral("OK"));
        Controls{cancel}.get<QPushButton>("CancelButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        GetFTPInfo::setWorkerFinishedHook({});
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0644);
        QVERIFY(QFileInfo(m_root->filePath(QStringLiteral("pub"))).isDir());
        QVERIFY(!session->isAborted());
    }

    // The cancel window: shown only after 500 ms; a failure asks at once;
    // Stop reaches the working object's abort.
    void cancelWindow()
    {
        auto host = std::make_shared<pftest::MemoryFileSystem>();
        {
            std::atomic<bool> done{false};
            bool everShown = false;
            std::thread t([&] {
                auto *c = new CancelObject;
                c->setObject(host);
                c->displayWithText(QStringLiteral("Changing properties..."), true);
                QThread::msleep(100);
                c->dismiss();
                c->deleteLater();
                done = true;
            });
            while (!done) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                for (QWidget *w : QApplication::topLevelWidgets())
                    everShown = everShown || (w->objectName() == QLatin1String("CancelWindow") && w->isVisible());
            }
            t.join();
            QTest::qWait(600); // the delayed display had its chance
            for (QWidget *w : QApplication::topLevelWidgets())
                everShown = everShown || (w->objectName() == QLatin1String("CancelWindow") && w->isVisible());
            QVERIFY(!everShown);
        }
        {
            std::atomic<bool> asked{false}, done{false};
            CancelObject *c = nullptr;
            std::thread t([&] {
                c = new CancelObject;
                c->setObject(host);
                c->displayWithText(QStringLiteral("Changing properties..."), true);
                asked = true;
                c->riseException(QStringLiteral("550 Permission denied."), QStringLiteral("OK"), QString());
                c->dismiss();
                done = true;
            });
            QTRY_VERIFY(asked.load());
            QTRY_VERIFY(c->isInterrupted());
            QTRY_VERIFY(c->window()->isVisible()); // at once, before the delay
            QCOMPARE(Controls{c->window()}.get<QLabel>("MessageText")->text(), QStringLiteral("550 Permission denied."));
            QCOMPARE(Controls{c->window()}.get<QPushButton>("CancelButton")->text(), QStringLiteral("OK"));
            QVERIFY(!Controls{c->window()}.get<QPushButton>("FunctionButton")->isVisible());
            QVERIFY(!host->isAborted());
            Controls{c->window()}.get<QPushButton>("CancelButton")->click();
            QTRY_VERIFY(done.load());
            t.join();
            QVERIFY(host->isAborted()); // the first button also stops the action
            QVERIFY(!c->window()->isVisible());
            c->deleteLater();
        }
    }

    // Disconnect while an action runs on the session: the alert, nothing else.
    void disconnectBusy()
    {
        // A session inside its login, waiting for a greeting that never comes.
        PyServer silent({"--raw", "silent"});
        auto s = std::make_shared<FTPSession>();
        s->setTimeout(20000);
        std::thread login([&] {
            (void)s->loginToHost(QStringLiteral("127.0.0.1"), silent.port(), QString(), QStringLiteral("u"),
                                 QStringLiteral("p"), FTPSession::Passive);
        });
        QTRY_VERIFY(s->isBusy());
        registry().mountNewFileSystem(s, QStringLiteral("Silent"));
        auto *strip = dynamic_cast<FTPPanelController *>(s->panelController());
        QVERIFY(strip);
        m_alerts.clear();
        strip->DisconnectButton()->click();
        QCOMPARE(m_alerts, QStringList{QStringLiteral("Cannot disconnect session")});
        QVERIFY(registry().indexOfSession(s.get()) >= 0);
        s->abortAction();
        login.join();
        QVERIFY(registry().unmountFSystem(s.get()));
    }

    // Saved sites: a case-duplicate is refused, connecting uses the keychain
    // password and leaves the recent list alone, removing the last site
    // removes the key.
    void savedSites()
    {
        ServerWindows::openServersWindow();
        FTPServers &servers = FTPServers::sharedInstance();
        QVERIFY(servers.outline()->window()->isVisible());
        ConnectionParams p;
        p.mountName = QStringLiteral("Loopback");
        p.hostName = QStringLiteral("127.0.0.1");
        p.port = m_server->port();
        p.user = QStringLiteral("tester");
        p.password = QStringLiteral("not-stored");
        m_alerts.clear();
        servers.performAddServer(p);
        p.mountName = QStringLiteral("LOOPBACK");
        servers.performAddServer(p);
        QCOMPARE(m_alerts, QStringList{QStringLiteral("Cannot add server to list")});
        QCOMPARE(servers.dataSource().count(), 1);
        QCOMPARE(servers.outline()->table()->model()->rowCount(), 1);
        QVERIFY(!defaultsText().contains("not-stored"));

        // The Add button opens a dialog of its own titled "Add".
        servers.performAdd(nullptr);
        QVERIFY(servers.addObject());
        QCOMPARE(servers.addObject()->OKButton()->text(), QStringLiteral("Add"));
        servers.addObject()->performCancel();

        const QVariantList recentBefore = UserDefaults::standard().arrayForKey(mountkeys::FTPAddressBook);
        const int mountedBefore = registry().availableSessions().size();
        servers.outline()->selectRow(0);
        servers.performOk(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(registry().availableSessions().size() == mountedBefore + 1, 20000);
        QCOMPARE(registry().availableSessions().last().mountName, QStringLiteral("Loopback"));
        QCOMPARE(UserDefaults::standard().arrayForKey(mountkeys::FTPAddressBook), recentBefore);

        servers.outline()->selectRow(0);
        servers.performRemove(nullptr);
        QCOMPARE(servers.dataSource().count(), 0);
        QVERIFY(!UserDefaults::standard().contains(mountkeys::PanefluxFTPSitesList));
    }

    // A saved site whose password was typed in Add... with Remember off:
    // its password is kept nowhere, so Connect asks for it (here: a host
    // name the keyring has nothing for) instead of logging in without one.
    void savedSiteAsksForItsPassword()
    {
        struct Typist final : PasswordPrompt {
            int asked = 0;
            std::optional<QString> askPassword() override
            {
                ++asked;
                return QStringLiteral("secret");
            }
        };
        auto typist = std::make_shared<Typist>();
        PaswDilog::setPrompt(typist);
        const auto restore = qScopeGuard([] { PaswDialogWindow::installAsPrompt(); });
        ServerWindows::openServersWindow();
        FTPServers &servers = FTPServers::sharedInstance();
        ConnectionParams p;
        p.mountName = QStringLiteral("Asked");
        p.hostName = QStringLiteral("localhost");
        p.port = m_server->port();
        p.user = QStringLiteral("tester");
        p.password = QStringLiteral("secret"); // typed in Add..., never kept
        servers.performAddServer(p);
        QCOMPARE(servers.dataSource().count(), 1);
        QVERIFY(Keychain::findPasswordAndWait(QStringLiteral("localhost"), QStringLiteral("tester")).isEmpty());
        const int mountedBefore = registry().availableSessions().size();
        m_alerts.clear();
        servers.outline()->selectRow(0);
        servers.performOk(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(registry().availableSessions().size() == mountedBefore + 1 || !m_alerts.isEmpty(), 20000);
        QCOMPARE(m_alerts, QStringList());
        QCOMPARE(typist->asked, 1);
        QCOMPARE(registry().availableSessions().last().mountName, QStringLiteral("Asked"));
        servers.outline()->selectRow(0);
        servers.performRemove(nullptr);
    }

    // F4 on a server that sends a text's bytes as they are: the editor's
    // copy is the file's own bytes (CR LF kept), its save puts back exactly
    // what it wrote, and the panel then shows the file's new size.
    void editInPlaceGoesAsBytes()
    {
        QTemporaryDir root;
        QByteArray text;
        for (int i = 0; i < 40; ++i)
            text += "line " + QByteArray::number(i) + "\r\n";
        QVERIFY(writeFile(root.filePath(QStringLiteral("crlf.txt")), text));
        PyServer server({"--root", root.path(), "--ascii-as-stored"});
        QVERIFY(server.port() > 0);
        auto fs = std::make_shared<FTPSession>();
        fs->setTimeout(10000);
        QCOMPARE(fs->loginToHost(QStringLiteral("127.0.0.1"), server.port(), QString(), QStringLiteral("tester"),
                                 QStringLiteral("secret"), FTPSession::Passive),
                 0);
        MyTableView *p = panel();
        const auto back = qScopeGuard([&] {
            if (!registry().availableSessions().isEmpty())
                p->displayArchiveLocation(registry().availableSessions().first().fs, QStringLiteral("/"));
            fs->terminateSession();
        });
        p->displayArchiveLocation(fs, QStringLiteral("/"));
        p->update(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!p->isListing() && p->indexOfPath(QByteArray("/crlf.txt")) >= 0, 10000);
        p->setFocus();
        p->selectRow(p->indexOfPath(QByteArray("/crlf.txt")), false);
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        pftest::runCommand(*m_shell, QStringLiteral("Edit:"));
        PF_Edit *editor = nullptr;
        QPlainTextEdit *edit = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((editor = pftest::newTopLevel<PF_Edit>(before)) && (edit = editor->findChild<QPlainTextEdit *>())
                                     && !edit->toPlainText().isEmpty(),
                                 10000);
        QTRY_VERIFY(!pftest::visibleTopLevel(QStringLiteral("DynamicOperation")));
        const QByteArray copy = textPaths::bytesOf(editor->providedPaths().value(0));
        QCOMPARE(readFile(QFile::decodeName(copy)), text);
        edit->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit, QStringLiteral("added"));
        QSignalSpy uploaded(editor, &PF_Edit::uploadFinished);
        QVERIFY(editor->performSave());
        QVERIFY(uploaded.count() > 0 || uploaded.wait(20000));
        QCOMPARE(uploaded.first().first().toBool(), true);
        const QByteArray saved = readFile(QFile::decodeName(copy));
        QVERIFY2(saved.startsWith(text) && saved.endsWith("added"), saved.right(40).constData());
        QCOMPARE(readFile(root.filePath(QStringLiteral("crlf.txt"))), saved);
        QTRY_VERIFY_WITH_TIMEOUT(p->indexOfPath(QByteArray("/crlf.txt")) >= 0
                                     && p->itemAtRow(p->indexOfPath(QByteArray("/crlf.txt")))->size() == quint64(saved.size()),
                                 10000);
        editor->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Disconnect, then quitting unmounts what is left.
    void disconnectAndQuit()
    {
        const FileSystemRef fs = registry().availableSessions().first().fs;
        auto *strip = dynamic_cast<FTPPanelController *>(asked<KSPanelControllerProvider>(fs.get())->panelController());
        // A session busy (a listing the panel still reads) refuses with a
        // word of its own, tested above.
        QTRY_VERIFY_WITH_TIMEOUT(!fs->isBusy(), 20000);
        strip->DisconnectButton()->click();
        QVERIFY(registry().indexOfSession(fs.get()) < 0);
        QTRY_VERIFY(panel()->currentFileSystemRef() != fs);
        QVERIFY(m_shell->controller()->applicationShouldTerminate());
        QVERIFY(registry().availableSessions().isEmpty());
        // Logins, the keychain and the connects logged along the way: not
        // one password.
        std::lock_guard<std::mutex> l(g_logMutex);
        QVERIFY(g_logged.join(QLatin1Char('\n')).contains(QLatin1String("Test site")));
        for (const QString &m : std::as_const(g_logged))
            QVERIFY2(!m.contains(QLatin1String("secret")) && !m.contains(QLatin1String("not-stored")), qPrintable(m));
    }
};

// The child of killedEditOfByteNameIsKept: the application, connected to
// the test server, edits "/locked/caf\xe9.txt" with F4 and saves; the server
// refuses the upload. Prints "copy named" when the alert names the fetched
// copy, then "unsent", then waits to be killed.
int runEditChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    Composition::installServices();
    ApplicationShell shell;
    shell.start();
    if (!QTest::qWaitFor([&] { return shell.window() && shell.window()->isVisible(); }, 60000))
        return 3;
    shell.window()->activateWindow();
    QApplication::setActiveWindow(shell.window());
    auto fs = std::make_shared<FTPSession>();
    fs->setTimeout(30000);
    if (fs->loginToHost(QStringLiteral("127.0.0.1"), QByteArray(argv[2]).toInt(), QString(), QStringLiteral("tester"),
                        QStringLiteral("secret"), FTPSession::Passive)
        != 0)
        return 4;
    MyTableView *p = shell.window()->left()->panel();
    p->displayArchiveLocation(fs, QStringLiteral("/locked"));
    const QByteArray row = "/locked/caf\xe9.txt";
    if (!QTest::qWaitFor([&] { return !p->isListing() && p->indexOfPath(row) >= 0; }, 60000))
        return 5;
    p->setFocus();
    p->selectRow(p->indexOfPath(row), false);
    const QList<QWidget *> before = QApplication::topLevelWidgets();
    pftest::runCommand(shell, QStringLiteral("Edit:"));
    PF_Edit *editor = nullptr;
    QPlainTextEdit *text = nullptr;
    if (!QTest::qWaitFor([&] {
            return (editor = pftest::newTopLevel<PF_Edit>(before)) && (text = editor->findChild<QPlainTextEdit *>())
                   && !text->toPlainText().isEmpty();
        }, 60000))
        return 6;
    // The fetch has ended and its window closed.
    if (!QTest::qWaitFor([] { return !pftest::visibleTopLevel(QStringLiteral("DynamicOperation")); }, 60000))
        return 7;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(200);
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, QStringLiteral("an unsent line"));
    QTest::keyClick(text, Qt::Key_Return);
    QSignalSpy uploaded(editor, &PF_Edit::uploadFinished);
    editor->performSave();
    if (!(uploaded.count() > 0 || uploaded.wait(60000)) || uploaded.first().first().toBool())
        return 8;
    const QByteArray copy = textPaths::bytesOf(editor->providedPaths().value(0));
    QMessageBox *box = nullptr;
    if (QTest::qWaitFor([&] { return (box = editor->findChild<QMessageBox *>(QStringLiteral("RemoteSaveFailed"))); }, 5000)
        && box->informativeText().contains(fileNames::displayText(copy)))
        std::printf("copy named\n");
    std::printf("unsent\n");
    std::fflush(stdout);
    return app.exec();
}

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--edit-child") == 0)
        return runEditChild(argc, argv);
    pftest::runInPrivateKeyring(argc, argv);
    pftest::setUpPrivateEnvironment();
    QApplication app(argc, argv);
    TestServers tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_servers.moc"
