#include "opstest.h"

#include "operations/copyoperation.h"
#include "operations/ui/kscancelwindow.h"
#include "operations/ui/ksprogresswindow.h"
#include "operations/ui/operationwindow.h"
#include "panels/ksfilesystemprotocol.h"
#include "ui_dynamic.h"
#include "ui_kscancelwindow.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QLayout>
#include <thread>

using namespace optest;

namespace {

// A file system that only records abortAction (the wait sheet's working object).
class RecordingFileSystem : public pf::KSFileSystemProtocol {
public:
    int aborts = 0;
    QString identifier() const override { return {}; }
    void setIdentifier(const QString &) override {}
    QString description() const override { return {}; }
    QString realPathToFileSystem() const override { return {}; }
    QString fileSystemIcon() const override { return {}; }
    bool allowsSharedAccess() const override { return false; }
    bool shouldHaveMountpoint() const override { return false; }
    void setCurrentDirectory(const QString &) override {}
    QString currentDirectory() const override { return {}; }
    std::optional<std::vector<pf::RowRecord>> directoryContentsAtPath(const QString &) override { return {}; }
    std::optional<pf::RowRecord> getAttributesForItemAtPath(const QString &) override { return {}; }
    bool isReadablePath(const QString &) override { return false; }
    bool isWritablePath(const QString &) override { return false; }
    bool renamePath(const QString &, const QString &) override { return false; }
    bool deletePath(const QString &) override { return false; }
    bool createDirectory(const QString &) override { return false; }
    int downloadFileFrom(const QString &, const QString &, pf::TransferCounter *) override { return -1; }
    int uploadFileTo(const QString &, const QString &, pf::TransferCounter *) override { return -1; }
    void resetAbortFlag() override {}
    void abortAction() override { ++aborts; }
    bool isAborted() const override { return aborts > 0; }
    QString lastError() const override { return {}; }
    bool isBusy() const override { return false; }
    void closeFileSystem() override {}
};

class Worker : public QObject, public pf::KSProgressWorker {
public:
    QObject *sender = nullptr;
    int calls = 0;
    void abortAction(QObject *s) override
    {
        sender = s;
        ++calls;
    }
};

} // namespace

class TestWindows : public QObject {
    Q_OBJECT

    // PF_SHOW_WINDOWS_MS keeps windows on screen for a look (screenshots).
    void linger()
    {
        const int ms = qEnvironmentVariableIntValue("PF_SHOW_WINDOWS_MS");
        if (ms > 0)
            QTest::qWait(ms);
    }

private Q_SLOTS:
    void initTestCase() { pf::OperationWindow::install(); }

    // Setters from a worker thread reach the window; getters answer at once.
    void progressWindowFromAnotherThread()
    {
        pf::KSProgressWindow w(QStringLiteral("Extracting"));
        QVERIFY(w.isVisible());
        QCOMPARE(w.windowTitle(), QString("Extracting"));
        QCOMPARE(w.progressView()->maximum(), 0); // indeterminate
        std::atomic<bool> done{false};
        double seen = -1;
        std::thread t([&] {
            w.setCurrentString("Unpacking archive.rar"); // waits
            w.setPercentString("42%");
            w.setComplimentString("file 3 of 7");
            w.setValue(w.value() + 42); // the first value makes the bar determinate, default maximum 100
            seen = w.value();
            done = true;
        });
        QTRY_VERIFY(done.load());
        t.join();
        QCOMPARE(seen, 42.0);
        QTRY_COMPARE(w.percentField()->text(), QString("42%"));
        QCOMPARE(w.currentField()->text(), QString("Unpacking archive.rar"));
        QTRY_COMPARE(w.complimentField()->text(), QString("file 3 of 7"));
        QCOMPARE(w.maxValue(), 100.0);
        QTRY_VERIFY(w.progressView()->maximum() > 0);
        QTRY_COMPARE(w.progressView()->value(), w.progressView()->maximum() * 42 / 100);
        linger();

        // Wider: the bar and lines grow, Stop and the percentage keep right.
        const int stopRight = w.width() - w.cancelButton()->geometry().right();
        const int barWidth = w.progressView()->width();
        w.resize(900, w.height());
        QCOMPARE(w.width(), 800);
        QCOMPARE(w.width() - w.cancelButton()->geometry().right(), stopRight);
        QCOMPARE(w.progressView()->width(), barWidth + 430);
    }

    void progressWindowStop()
    {
        Worker worker;
        QObject notAWorker; // answers no abortAction with an argument
        for (QObject *o : {static_cast<QObject *>(&worker), &notAWorker}) {
            pf::KSProgressWindow w(QStringLiteral("Job"));
            w.setWorkerObject(o);
            QTest::keyClick(&w, Qt::Key_Escape);
            QVERIFY(!w.cancelButton()->isEnabled());
            QVERIFY(w.isVisible()); // Stop never closes it
        }
        QCOMPARE(worker.calls, 1);
        QVERIFY(worker.sender != nullptr);
    }

    // The wait sheet turns into an error; OK asks the working object to
    // abort, closes, and lets the object go.
    void waitSheetTurnsIntoError()
    {
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        auto fs = std::make_shared<RecordingFileSystem>();
        auto &sheet = pf::KSCancelWindow::sharedInstance();
        sheet.displayWithText("Connecting to ftp.example.org", true, &parent, fs);
        QVERIFY(sheet.isShown());
        QCOMPARE(sheet.ui().CancelButton->text(), QString("Cancel"));
        QVERIFY(sheet.ui().ProgressBar->isVisible());
        QCOMPARE(fs.use_count(), 2);
        std::thread t([&] { sheet.displayError("Login incorrect."); });
        while (sheet.ui().ErrorTextField->text().isEmpty())
            QCoreApplication::processEvents();
        t.join();
        sheet.displayError("530 Login incorrect."); // a second error only replaces the text
        QCOMPARE(sheet.ui().ErrorTextField->text(), QString("530 Login incorrect."));
        QCOMPARE(sheet.ui().TextField->text(), QString("Connecting to ftp.example.org"));
        QCOMPARE(sheet.ui().CancelButton->text(), QString("OK"));
        QVERIFY(!sheet.ui().ProgressBar->isVisible());
        // A long error grows the sheet: its last line and the button stay inside.
        sheet.displayError("Sorry, but FTP session cannot initialize. Failed connect to 127.0.0.1. "
                           "connect: Connection refused. The server may be down, or a firewall may stand "
                           "between it and this computer.");
        sheet.sheet()->layout()->activate();
        QVERIFY(sheet.ui().ErrorTextField->geometry().bottom() < sheet.ui().CancelButton->geometry().top());
        QVERIFY(sheet.ui().ErrorTextField->height()
                >= sheet.ui().ErrorTextField->heightForWidth(sheet.ui().ErrorTextField->width()));
        QVERIFY(sheet.ui().CancelButton->geometry().bottom() <= sheet.sheet()->height());
        linger();
        sheet.ui().CancelButton->click();
        QCOMPARE(fs->aborts, 1);
        QVERIFY(!sheet.isShown());
        QCOMPARE(fs.use_count(), 1);

        // An error sheet of its own closes with Return.
        sheet.displayWithError("Permission denied", "Failed to display directory", &parent);
        QCOMPARE(sheet.ui().TextField->text(), QString("Failed to display directory"));
        QVERIFY(sheet.ui().CancelButton->isDefault());
        QTest::keyClick(sheet.sheet(), Qt::Key_Return);
        QVERIFY(!sheet.isShown());
    }

    // The operation window: confirmation buttons, the prompt growing and
    // shrinking, Check with Retry, and a whole run answered by its buttons.
    void operationWindow()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("dst")));
        QVERIFY(writeFile(dir.filePath("a"), "new") && writeFile(dir.filePath("dst/a"), "old"));
        auto *op = new pf::CopyOperation;
        op->setAutoDelete(false);
        op->loadUI(QRect(100, 100, 1000, 700));
        auto *w = dynamic_cast<pf::OperationWindow *>(op->view());
        QVERIFY(w);
        QCOMPARE(w->objectName(), QString("DynamicOperation"));
        QCOMPARE(w->windowTitle(), QString("Copy"));
        QSignalSpy done(op, &pf::DynamicOperation::finished);
        op->doSupposedOperation({QFile::encodeName(dir.filePath("a"))}, QFile::encodeName(dir.filePath("dst")), true);
        QCOMPARE(w->ui().Pause->text(), QString("Cancel"));
        QCOMPARE(w->ui().Stop->text(), QString("OK"));
        QCOMPARE(w->ui().Current->text(), QString("Copy items to"));
        linger();
        const int width = w->width(), height = w->height();
        // Focus starts on the default button, never on "Ignore all errors"
        // (Space would tick it unseen); Return presses OK.
        QCOMPARE(w->focusWidget(), w->ui().Stop);
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(w->ui().PromptArea->isVisible());
        QCOMPARE(w->focusWidget(), w->ui().Function);
        QCOMPARE(w->ui().ErrorText->text(), QString("File exists. Do you want to replace"));
        QCOMPARE(w->ui().Function->text(), QString("Replace"));
        QVERIFY(!w->ui().Pause->isEnabled());
        QCOMPARE(w->height(), w->minimumHeight());
        QVERIFY(w->height() >= height + 100);
        linger();
        QTest::keyClick(w->ui().IgnoreAll, Qt::Key_Return); // Return from anywhere: "Replace"
        QVERIFY(done.wait(10000));
        QVERIFY(!w->ui().IgnoreAll->isChecked());
        QCOMPARE(readFile(dir.filePath("dst/a")), QByteArray("new"));
        QCOMPARE(w->width(), 368);
        Q_UNUSED(width);
        delete op;

        // Growing for a wide item line, and the Retry rule of Check.
        pf::CopyOperation op2;
        pf::OperationWindow win(&op2, QRect());
        win.showRunning();
        const int h = win.height();
        pf::OperationPrompt p{QString(80, QChar('x')), "Cannot copy folder", "Cannot create a folder at the destination.", "Retry", "Skip"};
        win.showPrompt(p);
        const int wide = QFontMetrics(QApplication::font()).horizontalAdvance(p.itemLine);
        QCOMPARE(win.width(), 368 + wide - 230);
        QCOMPARE(win.height(), h + 120);
        win.ui().Check->setChecked(true);
        QVERIFY(!win.ui().Function->isEnabled());
        win.ui().Check->setChecked(false);
        QVERIFY(win.ui().Function->isEnabled());
        win.hidePrompt();
        QCOMPARE(win.width(), 368);
        QCOMPARE(win.height(), h);

        // A long explanation (a server's refusal and what it left behind)
        // is shown whole, on as many lines as it takes; the window grows
        // for them and shrinks back.
        const QString why = "The server does not rename files, so the upload cannot replace \"there.bin\" safely; the "
                            "file on the server is unchanged. The whole new file was first sent under the hidden name "
                            "\".paneflux-1a2b3c.part\" in /pub, and the server refused to remove it: it is still there.";
        win.showPrompt({"\"there.bin\"", "Can't upload file", why, QString(), "Ignore"});
        QVERIFY2(!win.ui().ErrorDescription->text().contains(QChar(0x2026)), qPrintable(win.ui().ErrorDescription->text()));
        QCOMPARE(win.ui().ErrorDescription->text().replace('\n', ' '), why);
        QVERIFY(win.height() > h + 120);
        QApplication::processEvents();
        QVERIFY(win.ui().ErrorDescription->height() >= win.ui().ErrorDescription->sizeHint().height());
        // Every line fits across: none runs under the window's edge.
        QVERIFY2(win.ui().ErrorDescription->sizeHint().width() <= win.ui().ErrorDescription->width(),
                 qPrintable(QString("%1 > %2").arg(win.ui().ErrorDescription->sizeHint().width()).arg(win.ui().ErrorDescription->width())));
        QVERIFY(QRect(QPoint(), win.size()).contains(QRect(win.ui().ErrorDescription->mapTo(&win, QPoint()), win.ui().ErrorDescription->size())));
        for (QWidget *b : {static_cast<QWidget *>(win.ui().Skip)})
            QVERIFY(QRect(QPoint(), win.size()).contains(QRect(b->mapTo(&win, QPoint()), b->size())));
        win.hidePrompt();
        QCOMPARE(win.height(), h);

        // A name far wider than the screen: the window stays on the screen,
        // the line loses its middle, the buttons stay in the window.
        const QString longName = "\"" + QString(600, QChar('a')) + QString(600, QChar('z')) + "\", 12 kb";
        win.show();
        win.move(win.screen()->availableGeometry().right() - win.width() - 10, 0); // grows past the right edge
        win.showPrompt({longName, "File exists. Do you want to replace", "with " + longName + "?", "Replace", "Skip"});
        QApplication::processEvents();
        const int room = win.screen()->availableGeometry().width();
        QVERIFY2(win.width() <= room, qPrintable(QString::number(win.width())));
        QVERIFY(win.screen()->availableGeometry().contains(win.geometry()));
        QVERIFY(win.ui().FileName->text().contains(QChar(0x2026)));
        QVERIFY(win.ui().FileName->text().startsWith("\"aaa") && win.ui().FileName->text().endsWith("zz\", 12 kb"));
        QCOMPARE(win.ui().FileName->toolTip(), longName);
        QVERIFY(win.ui().ErrorDescription->text().endsWith("zz\", 12 kb?"));
        for (QWidget *b : {static_cast<QWidget *>(win.ui().Skip), static_cast<QWidget *>(win.ui().Function)})
            QVERIFY(QRect(QPoint(), win.size()).contains(QRect(b->mapTo(&win, QPoint()), b->size())));
        win.hidePrompt();
    }
};

PF_TEST_MAIN_WIDGETS(TestWindows)
#include "tst_windows.moc"
