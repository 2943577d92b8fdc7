// An archive plug-in's format in the Compress dialog and in Decompress,
// through the real composition and plug-in host: the "Other" pop-up offers
// the plug-in, its default extension follows, OK makes the archive with the
// plug-in's class, Decompress unpacks with it, a throwing plug-in is a
// "Compression error", and a stored plug-in that is gone restores ZIP.
#include "pftest.h"
#include "recordingtoolfeedback.h"
#include "testbundles.h"

#include "services/commandservices.h"
#include "app/ui/composition.h"
#include "base/userdefaults.h"
#include "filesystems/archivetools/toolrun.h"
#include "filesystems/ui/kscompressdialog.h"
#include "pluginhost/pluginfinder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <fstream>
#include <sys/stat.h>

using namespace pf;

namespace {

// Cancels an open dialog, then keeps the event loop turning until the shared instance is gone, so
// that the next test gets a dialog of its own. With no dialog open it returns at once.
void closeDialog()
{
    if (KSCompressDialog *d = KSCompressDialog::sharedInstance())
        d->performCancel();
    QTRY_VERIFY(!KSCompressDialog::sharedInstance());
}
} // namespace

class TestPackers : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Collects the alerts in place of message boxes for the tests here. The dialog class gets its
    // address in initTestCase, so it lives as a member and is emptied after every test.
    pftest::RecordingToolFeedback m_feedback;

    QString fixture(const QString &name, const QByteArray &bytes)
    {
        return pftest::writeFixture(m_tmp, name, bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The bundle is installed and the folder named in the environment before the services and
        // the shared finder are first used. A count of one packer then shows that the finder read
        // this folder.
        const QString folder = m_tmp.filePath("Plug-Ins");
        QDir().mkpath(folder);
        pftest::installBundle(folder, "TestArchive");
        qputenv("PANEFLUX_PLUGINS_DIR", QFile::encodeName(folder));
        Composition::installServices();
        PluginFinder::sharedInstance().connectAvailablePlugins();
        QCOMPARE(PluginFinder::sharedInstance().packers().size(), 1);
        KSCompressDialog::setFeedbackForTests(&m_feedback);
    }
    void cleanup()
    {
        // Closing comes before clearing, so an alert raised while the dialog goes away is not left
        // for the next test.
        closeDialog();
        m_feedback.alerts.clear();
    }

    void pluginFormatMakesTheArchive()
    {
        const QString a = fixture("a.txt", "alpha");
        const QString b = fixture("b.txt", "beta");
        CommandServices::archiveDialogs()->compress({a, b});
        KSCompressDialog *d = KSCompressDialog::sharedInstance();
        QVERIFY(d);
        QCOMPARE(d->otherDropdown()->count(), 1);
        QCOMPARE(d->otherDropdown()->itemText(0), QString("TestArchive"));
        // Column 2 of row 0 is the plug-in choice beside the pop-up: clicking it enables the
        // pop-up, and the same 2 is stored as CompDlgFormatCol.
        QVERIFY(d->cell(0, 2)->isEnabled());
        const QString folderName = QFileInfo(m_tmp.path()).fileName();
        // With two files the archive is named after their folder: files in /tmp/abc give
        // /tmp/abc/abc.zip, which the click below turns into abc.tpa. A single file lends its own
        // name instead, so a.txt becomes a.tpa.
        QCOMPARE(d->pathField()->text(), m_tmp.path() + "/" + folderName + ".zip");
        d->cell(0, 2)->click();
        QVERIFY(d->otherDropdown()->isEnabled());
        QCOMPARE(d->pathField()->text(), m_tmp.path() + "/" + folderName + ".tpa");
        d->pathField()->setText(m_tmp.filePath("box.tpa"));
        d->performOk();
        // The dialog may close some time after OK, so the alerts and the archive are read once it
        // is gone.
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        QVERIFY2(m_feedback.alerts.isEmpty(), qPrintable(m_feedback.alerts.join('\n')));
        QCOMPARE(pftest::readFixture(m_tmp.filePath("box.tpa")), QByteArray("TPA1\na.txt\talpha\nb.txt\tbeta\n"));
        // The plug-in is remembered and chosen again.
        QCOMPARE(UserDefaults::standard().integerForKey("CompDlgFormatCol", -1), 2);
        // The stored value is the bundle's file name, not the org.paneflux identifier;
        // stalePluginFallsBackToZip writes the same form.
        QCOMPARE(UserDefaults::standard().stringForKey("CompressorIdentifier"), QString("TestArchive.bundle"));
        CommandServices::archiveDialogs()->compress({a});
        d = KSCompressDialog::sharedInstance();
        QVERIFY(d->cell(0, 2)->isChecked());
        QCOMPARE(d->pathField()->text(), m_tmp.filePath("a.tpa"));
    }

    void decompressUsesThePlugin()
    {
        const QString box = fixture("pack.tpa", "TPA1\nx.txt\tone\ny.txt\ttwo\n");
        CommandServices::archiveDialogs()->decompress({box});
        QCOMPARE(pftest::readFixture(m_tmp.filePath("pack/x.txt")), QByteArray("one"));
        QCOMPARE(pftest::readFixture(m_tmp.filePath("pack/y.txt")), QByteArray("two"));
        // Unpacking again must not touch the existing folder "pack"; the second copy goes into
        // "pack 1".
        CommandServices::archiveDialogs()->decompress({box});
        QCOMPARE(pftest::readFixture(m_tmp.filePath("pack 1/x.txt")), QByteArray("one"));
    }

    void decompressReachesNamesThatAreNotUtf8()
    {
        // "caf\xE9" (Latin-1) decodes to the same text as the UTF-8 name
        // "caf\uFFFD": each archive must unpack itself into its own folder.
        const QByteArray root = QFile::encodeName(m_tmp.path()) + "/bytes";
        QVERIFY(::mkdir(root.constData(), 0700) == 0);
        const QByteArray latin = root + "/caf\xE9.tpa";
        const QByteArray lookalike = root + "/caf\xEF\xBF\xBD.tpa";
        const auto write = [](const QByteArray &path, const QByteArray &bytes) {
            // The path goes to the stream as raw bytes, with no QString in between that would
            // change \xE9. The temporary stream closes at the end of the statement, so the file is
            // complete before decompress opens it.
            std::ofstream(path.constData(), std::ios::binary) << bytes.constData();
        };
        const auto read = [](const QByteArray &path) {
            std::ifstream in(path.constData(), std::ios::binary);
            return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
        };
        write(latin, "TPA1\nx.txt\tlatin\n");
        write(lookalike, "TPA1\nx.txt\tlookalike\n");
        // The list of QByteArray picks the overload that takes paths as bytes.
        CommandServices::archiveDialogs()->decompress(QList<QByteArray>{latin});
        QVERIFY2(m_feedback.alerts.isEmpty(), qPrintable(m_feedback.alerts.join('\n')));
        QCOMPARE(read(root + "/caf\xE9/x.txt"), QByteArray("latin"));
        struct stat st;
        // lstat also gets the exact bytes. The lookalike's folder must not exist, since its
        // archive was never asked for.
        QVERIFY(::lstat((root + "/caf\xEF\xBF\xBD").constData(), &st) != 0);
    }

    void throwingPluginIsAnError()
    {
        const QString a = fixture("c.txt", "gamma");
        CommandServices::archiveDialogs()->compress({a});
        KSCompressDialog *d = KSCompressDialog::sharedInstance();
        d->cell(0, 2)->click();
        d->pathField()->setText(m_tmp.filePath("throw.tpa"));
        d->performOk();
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        // The dialog closes after a failure too, with one alert and no partial archive left at the
        // chosen path.
        QCOMPARE(m_feedback.alerts.size(), 1);
        QVERIFY2(m_feedback.alerts.front().startsWith("Compression error: "), qPrintable(m_feedback.alerts.front()));
        QVERIFY(!QFile::exists(m_tmp.filePath("throw.tpa")));
    }

    void stalePluginFallsBackToZip()
    {
        UserDefaults::standard().setInteger("CompDlgFormatCol", 2);
        UserDefaults::standard().setInteger("CompDlgFormatRow", 0);
        // The stored cell is the plug-in's, but no installed bundle has this name. TestArchive is
        // still on offer, so the test shows that the name must match and that the dialog does not
        // settle for another plug-in.
        UserDefaults::standard().setObject("CompressorIdentifier", "Removed.bundle");
        CommandServices::archiveDialogs()->compress({m_tmp.filePath("a.txt")});
        KSCompressDialog *d = KSCompressDialog::sharedInstance();
        QVERIFY(d->cell(0, 0)->isChecked());
        QVERIFY(!d->otherDropdown()->isEnabled());
        QCOMPARE(d->pathField()->text(), m_tmp.filePath("a.zip"));
    }
};

PF_TEST_MAIN_WIDGETS(TestPackers)
#include "tst_packers.moc"
