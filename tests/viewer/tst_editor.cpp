// The editor: saving (the panels told), Save As, the sheets before closing
// and after a failed write, the file-size limit, and the save back through
// a file system (a refused upload, its retry, a close while it runs).
#include "pftest.h"

#include "app/commandservices.h"
#include "filesystems/ftp/ftpsession.h"
#include "ftpservers.h"
#include "base/notificationcenter.h"
#include "memoryfilesystem.h"
#include "panels/keys.h"
#include "viewer/ui/ksplaintextviewer.h"
#include "viewer/ui/pfedit.h"
#include "viewer/ui/viewerservice.h"

#include <sys/stat.h>

using namespace pf;
using pftest::MemoryFileSystem;

class TestEditor : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes) { return pftest::writeFixture(m_dir, name, bytes); }
    static QByteArray read(const QString &p) { return pftest::readFixture(p); }
    static void type(PF_Edit *e, const QString &text)
    {
        QPlainTextEdit *t = e->textViewer()->textView();
        t->moveCursor(QTextCursor::End);
        QTest::keyClicks(t, text);
    }
    static QMessageBox *sheet(QWidget *w, const QString &name)
    {
        QMessageBox *box = nullptr;
        (void)QTest::qWaitFor([&] { return (box = w->findChild<QMessageBox *>(name)) != nullptr; }, 2000);
        return box;
    }
    static void press(QMessageBox *box, const QString &title)
    {
        for (QAbstractButton *b : box->buttons())
            if (b->text() == title) {
                b->click();
                return;
            }
        QFAIL(qPrintable("no button " + title));
    }

private Q_SLOTS:
    void initTestCase() { ViewerServiceImpl::install({}); }

    void opens()
    {
        // One viewer choice, Plain Text with Ctrl+1; no Previous/Next.
        PF_Edit *e = PF_Edit::initWithFile(write("one.txt", "x"));
        QVERIFY(e);
        QCOMPARE(e->viewerChoiceItems().size(), 1);
        QCOMPARE(e->viewerChoiceItems()[0]->text(), QString("Plain Text"));
        QCOMPARE(e->viewerChoiceItems()[0]->shortcut(), QKeySequence("Ctrl+1"));
        QCOMPARE(e->windowTitle().remove("[*]"), QString("one.txt - Editor"));
        QVERIFY(!e->isEdited());
        QVERIFY(!e->textViewer()->textView()->isReadOnly());
        e->close();
        // Binary bytes open as text too; nothing past the size limit, no folder.
        PF_Edit *binary = PF_Edit::initWithFile(write("bin", QByteArray("\0\1\2", 3)));
        QVERIFY(binary->textViewer());
        binary->close();
        const QString big = m_dir.filePath("big.txt");
        QCOMPARE(QProcess::execute("truncate", {"-s", "65M", big}), 0);
        QVERIFY(!PF_Edit::initWithFile(big));
        QVERIFY(!PF_Edit::initWithFile(m_dir.path()));
        QVERIFY(!CommandServices::viewer()->edit(big, {}, nullptr, nullptr, -1));
    }

    void saveTellsThePanels()
    {
        const QString p = write("notes.txt", "abc");
        PF_Edit *e = PF_Edit::initWithFile(p);
        QStringList told;
        NotificationCenter &nc = NotificationCenter::defaultCenter();
        nc.addObserver(this, keys::PanefluxUpdatedLocation,
                       [&](const Notification &n) { told << "folder " + n.object.toString(); });
        nc.addObserver(this, keys::PanefluxReloadItem, [&](const Notification &n) { told << "row " + n.object.toString(); });
        auto unobserve = qScopeGuard([&] { nc.removeObserver(this); });
        type(e, "def");
        QVERIFY(e->isEdited());
        QCOMPARE(e->saveItem()->shortcut(), QKeySequence("Ctrl+S"));
        e->saveItem()->trigger();
        QCOMPARE(read(p), QByteArray("abcdef"));
        QVERIFY(!e->isEdited());
        QCOMPARE(told, QStringList({"row " + p, "folder " + m_dir.path()}));
        e->close();
    }

    void saveAsKeepsTheFile()
    {
        const QString p = write("orig.txt", "abc");
        PF_Edit *e = PF_Edit::initWithFile(p);
        type(e, "!");
        QVERIFY(e->saveAsTo(m_dir.filePath("elsewhere.txt")));
        QCOMPARE(read(m_dir.filePath("elsewhere.txt")), QByteArray("abc!"));
        QCOMPARE(read(p), QByteArray("abc"));
        QVERIFY(e->isEdited());
        QCOMPARE(e->windowTitle().remove("[*]"), QString("orig.txt - Editor"));
        e->setWindowModified(false);
        e->close();
    }

    void closeSheet_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QByteArray>("onDisk");
        QTest::newRow("Cancel") << "Cancel" << false << QByteArray("abc");
        QTest::newRow("Don't Save") << "Don't Save" << true << QByteArray("abc");
        QTest::newRow("Save") << "Save" << true << QByteArray("abcX");
    }
    void closeSheet()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(QByteArray, onDisk);
        const QString p = write("close.txt", "abc");
        QPointer<PF_Edit> e = PF_Edit::initWithFile(p);
        type(e, "X");
        QVERIFY(!e->close());
        QMessageBox *box = sheet(e, "CloseSheet");
        QVERIFY(box);
        QCOMPARE(box->text(), QString("File is not saved."));
        press(box, answer);
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(e.isNull(), closed);
        QCOMPARE(read(p), onDisk);
        if (e) {
            QCOMPARE(e->textViewer()->textView()->toPlainText(), QString("abcX"));
            e->setWindowModified(false);
            e->close();
        }
    }

    void failedSave()
    {
        // A folder without write permission (or, for root, one that went away).
        QDir(m_dir.path()).mkdir("ro");
        const QString p = write("ro/a.txt", "a");
        ::chmod(QFile::encodeName(m_dir.filePath("ro")).constData(), 0555);
        PF_Edit *e = PF_Edit::initWithFile(p);
        if (::geteuid() == 0) {
            ::chmod(QFile::encodeName(m_dir.filePath("ro")).constData(), 0755);
            QVERIFY(QDir(m_dir.path()).rename("ro", "gone"));
        }
        type(e, "b");
        QVERIFY(!e->performSave());
        QMessageBox *box = sheet(e, "CannotSaveSheet");
        QVERIFY(box);
        QCOMPARE(box->text(), QString("Cannot save to this location."));
        QVERIFY(box->informativeText().startsWith("There happened some kind of writing error.\n"));
        QStringList buttons;
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        buttons.sort();
        QCOMPARE(buttons, QStringList({"Cancel", "Save as..."}));
        press(box, "Cancel");
        QVERIFY(e->isEdited());
        if (::geteuid() != 0)
            QCOMPARE(read(p), QByteArray("a"));
        ::chmod(QFile::encodeName(m_dir.filePath("ro")).constData(), 0755);
        e->setWindowModified(false);
        e->close();
    }

    void remoteSave()
    {
        auto fs = std::make_shared<MemoryFileSystem>();
        fs->addFile("/site/index.txt", "old");
        fs->failingUploads.insert("/site/index.txt", "553 Permission denied.");
        const QString local = write("index.txt", "old");
        PF_Edit *e = PF_Edit::initWithFile(local, fs, "/site/index.txt");
        type(e, " new");
        QSignalSpy done(e, &PF_Edit::uploadFinished);
        QVERIFY(e->performSave());
        QVERIFY(done.wait(5000));
        QCOMPARE(done.last().at(0).toBool(), false);
        QMessageBox *box = sheet(e, "RemoteSaveFailed");
        QVERIFY(box);
        QCOMPARE(box->text(), QString("Couldn't save file to remote server.\nReason: 553 Permission denied."));
        box->accept();
        QVERIFY(e->isEdited());
        QCOMPARE(read(local), QByteArray("old new")); // the local copy is saved
        // Saving again retries.
        fs->failingUploads.clear();
        QVERIFY(e->performSave());
        QVERIFY(done.wait(5000));
        QCOMPARE(done.last().at(0).toBool(), true);
        QCOMPARE(fs->contents("/site/index.txt"), QByteArray("old new"));
        QVERIFY(!e->isEdited());
        e->close();
    }

    // A file of an FTP server, edited and saved: the server's file changes
    // (read back with curl), through a real session against pyftpdlib.
    void remoteSaveOverFtp()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("site"));
        QFile f(root.filePath("site/notes.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("remote text");
        f.close();
        ftptest::PyServer server({"--root", root.path()});
        QVERIFY(server.port() > 0);
        auto session = std::make_shared<FTPSession>();
        session->setTimeout(10000);
        QCOMPARE(session->loginToHost("127.0.0.1", server.port(), QString(), "tester", "secret", FTPSession::Passive), 0);
        const QString local = write("notes.txt", "remote text");
        PF_Edit *e = PF_Edit::initWithFile(local, session, "/site/notes.txt");
        QVERIFY(e);
        type(e, ", edited");
        QSignalSpy done(e, &PF_Edit::uploadFinished);
        QVERIFY(e->performSave());
        QVERIFY(done.wait(20000));
        QCOMPARE(done.last().at(0).toBool(), true);
        QVERIFY(!e->isEdited());
        QCOMPARE(read(root.filePath("site/notes.txt")), QByteArray("remote text, edited"));
        QProcess curl;
        curl.start("curl", {"-s", "--user", "tester:secret",
                            QString("ftp://127.0.0.1:%1/site/notes.txt").arg(server.port())});
        QVERIFY(curl.waitForFinished(20000));
        QCOMPARE(curl.readAllStandardOutput(), QByteArray("remote text, edited"));
        e->close();
    }

    void closeDuringUploadWaits()
    {
        auto fs = std::make_shared<MemoryFileSystem>();
        fs->slowFrom = 1;
        const QString local = write("slow.txt", "data");
        QPointer<PF_Edit> e = PF_Edit::initWithFile(local, fs, "/slow.txt");
        type(e, "!");
        QSignalSpy done(e.data(), &PF_Edit::uploadFinished);
        QVERIFY(e->performSave());
        QTRY_COMPARE(fs->transfersWaiting.load(), 1);
        QVERIFY(!e->close()); // waits for the upload
        QVERIFY(e->isUploading());
        QVERIFY(!e->performSave()); // a second save does nothing meanwhile
        fs->abortAction();          // Stop: the upload fails
        QVERIFY(done.wait(5000));
        QVERIFY(e);
        QVERIFY(e->isEdited());
        e->setWindowModified(false);
        e->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(e.isNull());
    }
};

PF_TEST_MAIN_WIDGETS(TestEditor)
#include "tst_editor.moc"
