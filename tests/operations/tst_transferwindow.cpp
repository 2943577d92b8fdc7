// The transfers in the real operation window, started through the panels'
// operations service as the application installs it.
#include "opstest.h"

#include "memoryfilesystem.h"

#include "filesystems/archive/ziparchive.h"
#include "operations/fsdelete.h"
#include "operations/ui/operationwindow.h"
#include "operations/ui/transferservice.h"
#include "panels/panelservices.h"
#include "ui_dynamic.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

using namespace optest;

namespace {

pf::OperationWindow *operationWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *o = qobject_cast<pf::OperationWindow *>(w); o && o->isVisible())
            return o;
    return nullptr;
}

} // namespace

class TestTransferWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;

private Q_SLOTS:
    void initTestCase()
    {
        pf::OperationWindow::install();
        pf::TransferService::install();
        QCOMPARE(pf::PanelServices::operations(), static_cast<pf::PanelOperations *>(&pf::TransferService::sharedInstance()));
    }

    // Copy out of a real ZIP with confirmation: OK starts it, the file
    // arrives, the window closes by itself.
    void copyOutOfZip()
    {
        const QString src = m_tmp.filePath("src");
        QVERIFY(QDir().mkpath(src));
        QVERIFY(writeFile(src + "/a.txt", "from the zip"));
        QProcess zip;
        zip.setWorkingDirectory(src);
        zip.start("zip", {"-q", m_tmp.filePath("a.zip"), "a.txt"});
        QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
        const QString dest = m_tmp.filePath("dest");
        QVERIFY(QDir().mkpath(dest));
        auto archive = pf::KSArchive::initWithArchiveAtPath<pf::ZIPArchive>(m_tmp.filePath("a.zip")).value();
        pf::PanelServices::operations()->startTransfer(pf::PanelOperations::Transfer::Unpack, archive, {"/a.txt"}, dest,
                                                       nullptr, nullptr, true);
        QPointer<pf::OperationWindow> w = operationWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("Copy"));
        QCOMPARE(w->ui().Stop->text(), QString("OK"));
        QCOMPARE(w->ui().Pause->text(), QString("Cancel"));
        QVERIFY(!w->ui().IgnoreAll->isVisible());
        w->ui().Stop->click();
        QTRY_VERIFY(!w);
        QCOMPARE(readFile(dest + "/a.txt"), QByteArray("from the zip"));
    }

    // A prompt in the transfer style: no Pause, no ignore-all box, the
    // width from the length of its lines, the apply-to-all box kept.
    void promptInTheWindow()
    {
        auto fs = std::make_shared<pftest::MemoryFileSystemWith<>>();
        fs->addFile("/a");
        fs->addFile("/b");
        const QString reply(100, QLatin1Char('r'));
        fs->failingDeletes.insert("/a", reply);
        fs->failingDeletes.insert("/b", reply);
        pf::PanelServices::operations()->startTransfer(pf::PanelOperations::Transfer::Delete, fs, {"/a", "/b"},
                                                       QString(), nullptr, nullptr, false);
        QPointer<pf::OperationWindow> w;
        QTRY_VERIFY((w = operationWindow()) && w->ui().PromptArea->isVisible());
        QVERIFY(!w->ui().Pause->isVisible());
        QVERIFY(!w->ui().IgnoreAll->isVisible());
        QVERIFY(!w->ui().Function->isVisible());
        QCOMPARE(w->ui().Skip->text(), QString("Ignore"));
        QCOMPARE(w->ui().ErrorText->text(), QString("Can't delete file"));
        QCOMPARE(w->width(), pf::Operation::promptWidth(368, "/a", reply));
        w->ui().Check->setChecked(true);
        w->ui().Skip->click(); // skip, and every later error of the kind
        QVERIFY(w->ui().Check->isChecked());
        QTRY_VERIFY(!w);
        QVERIFY(fs->exists("/a") && fs->exists("/b"));
    }
};

PF_TEST_MAIN_WIDGETS(TestTransferWindow)
#include "tst_transferwindow.moc"
