// The Compress dialog on the offscreen platform: the proposed path follows
// the format, the format is remembered, and OK makes the archive with the
// real tools.
#include "../common/pftest.h"
#include "../common/recordingtoolfeedback.h"

#include "base/userdefaults.h"
#include "filesystems/archivetools/toolrun.h"
#include "filesystems/ui/kscompressdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

using namespace pf;

// Drives the one shared compress dialog through its path field, format cells and buttons, and
// checks what it proposes, stores and produces. The tests share that instance and the user
// defaults, so a format stored by one test is still there for the next. They run in the order
// declared, and cleanup() closes the dialog after each one. The two tests that press OK first
// install a feedback recorder, so alerts land in a list that can be checked.
class TestCompressDialog : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

private Q_SLOTS:
    void cleanup()
    {
        // Cancelling does not have to end the dialog at once, so the null check polls; the wait
        // after it gives pending events one more pass before the next test starts.
        if (KSCompressDialog *d = KSCompressDialog::sharedInstance())
            d->performCancel();
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        QTest::qWait(0);
    }

    void pathFollowsTheFormat()
    {
        KSCompressDialog *d = KSCompressDialog::sharedInstanceForPaths({"/home/u/report.txt"});
        QVERIFY(d);
        QCOMPARE(d->pathField()->text(), QString("/home/u/report.zip"));
        // The first argument of cell() is the row, the second the column, the same pair that is
        // stored under CompDlgFormatRow and CompDlgFormatCol.
        d->cell(2, 0)->click();
        QCOMPARE(d->pathField()->text(), QString("/home/u/report.tgz"));
        d->cell(1, 1)->click();
        QCOMPARE(d->pathField()->text(), QString("/home/u/report.bz2"));
        // A second Compress of the same item reuses the dialog: the field
        // keeps the user's text, and its extension follows the restored
        // format. Other items get their own proposal.
        d->pathField()->setText("/tmp/mine.bz2");
        QCOMPARE(KSCompressDialog::sharedInstanceForPaths({"/home/u/report.txt"}), d);
        // Clicking bz2 has not stored it, so the reuse restores zip and only the extension of the
        // typed path changes.
        QCOMPARE(d->pathField()->text(), QString("/tmp/mine.zip"));
        QCOMPARE(KSCompressDialog::sharedInstanceForPaths({"/a/b", "/a/c"}), d);
        // Several items take the name of their common folder: /a/b and /a/c give /a/a.zip.
        QCOMPARE(d->pathField()->text(), QString("/a/a.zip"));
    }

    void formatIsRemembered()
    {
        KSCompressDialog *d = KSCompressDialog::sharedInstanceForPaths({"/a/b", "/a/c"});
        d->cell(1, 0)->click();
        d->performCancel();
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        // The default of -1 tells a missing key from a stored 0, which matters for the column.
        QCOMPARE(UserDefaults::standard().integerForKey("CompDlgFormatRow", -1), 1);
        QCOMPARE(UserDefaults::standard().integerForKey("CompDlgFormatCol", -1), 0);
        d = KSCompressDialog::sharedInstanceForPaths({"/a/b", "/a/c"});
        QVERIFY(d->cell(1, 0)->isChecked());
        QCOMPARE(d->pathField()->text(), QString("/a/a.gz"));
    }

    // Cancel, Escape and the close box each close the window itself (not
    // only the shared instance), so the next Compress shows one dialog.
    void everyWayOutClosesTheWindow_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close box") << 2;
    }
    void everyWayOutClosesTheWindow()
    {
        QFETCH(int, way);
        auto dialogsShown = [] {
            int n = 0;
            for (QWidget *w : QApplication::topLevelWidgets())
                n += qobject_cast<KSCompressDialog *>(w) && w->isVisible();
            return n;
        };
        // The second round would count two dialogs if the first had left its window behind.
        for (int round = 0; round < 2; ++round) {
            // QPointer turns null when the dialog is destroyed, which is what the wait below polls
            // for.
            QPointer<KSCompressDialog> d = KSCompressDialog::sharedInstanceForPaths({"/a/b"});
            QVERIFY(d);
            QCOMPARE(dialogsShown(), 1);
            if (way == 0)
                d->findChild<QPushButton *>("CancelButton")->click();
            else if (way == 1)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->close();
            QTRY_VERIFY(!d);
            QCOMPARE(dialogsShown(), 0);
            QVERIFY(!KSCompressDialog::sharedInstance());
        }
    }

    void stalePluginFallsBackToZip()
    {
        // The stored choice has to be in place before the dialog is created, as it is restored
        // from there.
        UserDefaults::standard().setInteger("CompDlgFormatCol", 2);
        UserDefaults::standard().setInteger("CompDlgFormatRow", 0);
        UserDefaults::standard().setObject("CompressorIdentifier", "/gone/Packer.bundle");
        KSCompressDialog *d = KSCompressDialog::sharedInstanceForPaths({"/a/b"});
        QVERIFY(d->cell(0, 0)->isChecked());
        QCOMPARE(d->pathField()->text(), QString("/a/b.zip"));
        QVERIFY(!d->otherDropdown()->isEnabled());
    }

    void okMakesTheArchive()
    {
        const QString dir = m_tmp.path() + "/ok";
        QDir().mkpath(dir + "/folder");
        QFile f(dir + "/folder/a.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("alpha");
        f.close();
        pftest::RecordingToolFeedback fb;
        KSCompressDialog::setFeedbackForTests(&fb);
        KSCompressDialog *d = KSCompressDialog::sharedInstanceForPaths({dir + "/folder"});
        d->cell(0, 1)->click();
        QCOMPARE(d->pathField()->text(), dir + "/folder.tar");
        d->performOk();
        // The archive is read right after this, so the wait for the dialog to go also stands for
        // the tool having finished.
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        KSCompressDialog::setFeedbackForTests(nullptr);
        QVERIFY2(fb.alerts.isEmpty(), qPrintable(fb.alerts.join("\n")));
        QProcess tar;
        tar.start("/usr/bin/tar", {"-tf", dir + "/folder.tar"});
        QVERIFY(tar.waitForFinished());
        // The names are relative to the folder's parent, with no trace of the temporary path.
        QCOMPARE(tar.readAllStandardOutput(), QByteArray("folder/\nfolder/a.txt\n"));
    }

    void emptySelectionMakesNothing()
    {
        pftest::RecordingToolFeedback fb;
        KSCompressDialog::setFeedbackForTests(&fb);
        KSCompressDialog *d = KSCompressDialog::sharedInstanceForPaths({});
        // A valid target is typed in, so a missing path cannot be why nothing is made.
        d->pathField()->setText(m_tmp.path() + "/nothing.zip");
        d->performOk();
        // Nothing happening cannot be polled for, so a fixed 50 ms gives an unwanted run time to
        // show itself.
        QTest::qWait(50);
        KSCompressDialog::setFeedbackForTests(nullptr);
        QVERIFY(!QFile::exists(m_tmp.path() + "/nothing.zip"));
        QVERIFY(fb.alerts.isEmpty());
    }
};

PF_TEST_MAIN_WIDGETS(TestCompressDialog)
#include "tst_compressdialog.moc"
