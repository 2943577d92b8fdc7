// Extricor as the application meets it: the bundle found and registered by
// the real plug-in host, a .rar opened as a folder by a panel, whole-archive
// extraction behind its progress window with Stop, the alert of a failed
// extraction, and the refusal to create RAR archives.
#include "pftest.h"
#include "sanitizers.h"
#include "rarwriter.h"

#include "app/ui/archivedialogservice.h"
#include "operations/ui/ksprogresswindow.h"
#include "paneflux/plugininterfaces.h"
#include "panels/panelservices.h"
#include "panels/ui/mytableview.h"
#include "pluginhost/archiveclasses.h"
#include "pluginhost/pluginfinder.h"
#include "pluginhost/ui/pluginhostservices.h"
#include "support/recordingservices.h"

#include <QDirIterator>
#include <QMessageBox>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace pf;
using pftest::RecordingServices;
using rartest::RarWriter;

namespace {

// Gives the display names in row order. Any ".." row counts like the others, which is why
// opensInAPanel has to allow for one.
QStringList names(const MyTableView &p)
{
    QStringList out;
    for (int i = 0; i < p.rowCount(); ++i)
        out << p.itemAtRow(i)->displayName();
    return out;
}

// Closes every message box as it appears, keeping "text | informative text".
class AlertWatcher : public QObject {
public:
    // One entry per box: accept() hides a box, so the next tick no longer finds it visible. The "
    // | " is added even when there is no informative text, so an alert with only a main text ends
    // in " | ".
    QStringList seen;
    AlertWatcher()
    {
        // Polling is what gets a modal alert closed: the code that shows it blocks in the box's
        // own event loop, where this timer still fires, and accept() lets that code go on. The
        // watcher must therefore exist before the action that may raise an alert.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (box && box->isVisible()) {
                    seen << box->text() + QStringLiteral(" | ") + box->informativeText();
                    box->accept();
                }
            }
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

// Null when no progress window is visible; one that exists but is hidden counts as none. The tests
// use it both to reach the window during a run and to check that it is gone afterwards.
KSProgressWindow *progressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<KSProgressWindow *>(w); p && p->isVisible())
            return p;
    return nullptr;
}

} // namespace

// The slots run in the order they are declared and share m_tmp, so fixture and destination names
// must differ between tests. Tests that repeat for several rows make a directory of their own,
// because each row writes the same file name.
class TestExtricorPanel : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

    // No test creates any.rar, so the class has to be found by the file's name alone.
    const ArchiveClass *rarClass()
    {
        return findArchivePluginForFile(m_tmp.filePath("any.rar"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        installPluginHost(); // the real plug-in host, over the build's Plug-Ins folder
        PluginFinder::sharedInstance().connectAvailablePlugins(); // as the application does at launch
    }
    void cleanupTestCase() { uninstallPluginHost(); }

    void opensInAPanel()
    {
        RecordingServices services;
        installPluginHost();
        // Two awkward names: one uses a backslash as separator and must show up as a.txt inside
        // docs, the other climbs out with ".." and must be listed as plain up.txt at the top
        // level.
        const QString archive = pftest::writeFixture(
            m_tmp, "docs.rar",
            QByteArray::fromStdString(
                RarWriter().folder("docs").file("docs\\a.txt", "alpha").file("../up.txt", "u").end().bytes()));
        MyTableView p;
        QSignalSpy listed(&p, &MyTableView::listingFinished);
        p.displayLocation(m_tmp.path(), QString());
        // wait() only sees signals emitted after it starts. If the listing finished earlier, the
        // spy already holds the signal and the second half of the condition accepts it.
        QVERIFY(listed.wait(pftest::scaledTimeout(5000)) || !listed.isEmpty());
        p.activateItem(p.indexOfPath(archive), false);
        // Opening goes on after activateItem returns, so mode and rows are polled while the event
        // loop runs.
        QTRY_COMPARE(p.panelMode(), 4);
        QTRY_VERIFY(names(p).contains("docs"));
        QVERIFY(names(p).contains("up.txt"));
        QVERIFY(!names(p).contains("..") || names(p).count("..") == 1); // only the way up
        // Inside the archive, paths start at the archive's own root: "/docs" is the folder entry,
        // not a folder on disk.
        p.activateItem(p.indexOfPath(QStringLiteral("/docs")), false);
        QTRY_VERIFY(names(p).contains("a.txt"));
        // Leaves the plug-in host installed afresh for the tests that follow.
        PanelServices::setPluginHost(nullptr);
        installPluginHost();
    }

    // An archive that cannot be browsed says why in an alert over the
    // window, not only in the log.
    void openFailuresAreShown_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("alert");
        const QByteArray good = QByteArray::fromStdString(RarWriter().file("a.txt", "alpha").end().bytes());
        // A whole header whose CRC is wrong: no item of it can be read.
        QTest::newRow("RAR 5 that bsdtar cannot list")
            << QByteArray("Rar!\x1a\x07\x01\x00\0\0\0\0\x05junk!", 18)
            << "The archive \"broken.rar\" cannot be opened | This is a RAR 5 archive, not a RAR 1.5–4 archive";
        const QByteArray five = QByteArray::fromStdString(rartest::Rar5Writer().file("a.txt", "alpha").file("b.txt", "beta").end().bytes());
        // Only the last 20 bytes are missing, so the start of the archive is intact and the panel
        // must still refuse it. The expected text is a prefix; what follows the colon is not
        // compared.
        QTest::newRow("RAR 5 cut short") << five.left(five.size() - 20)
                                         << "The archive \"broken.rar\" cannot be opened | The archive ends early: ";
        QTest::newRow("cut short") << good.left(good.size() - 12)
                                   << "The archive \"broken.rar\" cannot be opened | The archive ends early: ";
        // The name still ends in .rar, so the refusal has to come from the content.
        QTest::newRow("not a RAR") << QByteArray("PK\x03\x04 a zip")
                                   << "The archive \"broken.rar\" cannot be opened | The file is not a RAR 1.5–4 archive";
    }
    void openFailuresAreShown()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, alert);
        RecordingServices services;
        installPluginHost();
        QTemporaryDir dir;
        const QString path = pftest::writeFixture(dir, "broken.rar", archive);
        MyTableView p;
        QSignalSpy listed(&p, &MyTableView::listingFinished);
        p.displayLocation(dir.path(), QString());
        QVERIFY(listed.wait(pftest::scaledTimeout(5000)) || !listed.isEmpty());
        AlertWatcher alerts;
        p.activateItem(p.indexOfPath(path), false);
        // Waits for the alert, which may come after activateItem has returned.
        QTRY_COMPARE(alerts.seen.size(), 1);
        QVERIFY2(alerts.seen.first().startsWith(alert), qPrintable(alerts.seen.first()));
        QCOMPARE(p.panelMode(), 0); // the panel stays where it was
        PanelServices::setPluginHost(nullptr);
        installPluginHost();
    }

    void wholeArchiveWithProgress()
    {
        const ArchiveClass *cls = rarClass();
        QVERIFY(cls && cls->unpack);
        const QString archive = pftest::writeFixture(
            m_tmp, "whole.rar", QByteArray::fromStdString(RarWriter().file("w.txt", "whole").end().bytes()));
        const QString dest = m_tmp.filePath("whole");
        QVERIFY(QDir().mkpath(dest));
        QString error;
        // unpack returns only once the outcome is known, so the extracted file and the closed
        // window can be checked at once.
        QCOMPARE(cls->unpack(archive, dest, &error), UnpackResult::Done);
        QCOMPARE(pftest::readFixture(dest + "/w.txt"), QByteArray("whole"));
        QVERIFY(!progressWindow());
    }

    // Stop in the progress window ends the tool and closes the window; no
    // alert follows a stop. The tool waits on a pipe nobody writes.
    void stopInTheProgressWindow()
    {
        const QString fifo = m_tmp.filePath("pipe.rar");
        // Opening a pipe for reading blocks until some process opens it for writing. None does, so
        // the extraction cannot finish by itself and is still running when Stop is pressed.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString dest = m_tmp.filePath("stopped");
        QVERIFY(QDir().mkpath(dest));
        AlertWatcher alerts;
        QString line;
        // Fires while unpack is still on the stack, so it relies on unpack running an event loop.
        // The window's text must be copied here, as the window is gone once unpack returns.
        QTimer::singleShot(500, [&] {
            KSProgressWindow *w = progressWindow();
            if (!w)
                return;
            line = w->currentField()->text();
            QTest::keyClick(w, Qt::Key_Escape); // Esc presses Stop
        });
        QElapsedTimer t;
        t.start();
        QString error;
        QCOMPARE(rarClass()->unpack(fifo, dest, &error), UnpackResult::Stopped);
        QVERIFY(t.elapsed() < 20000);
        QCOMPARE(line, QString("Decompressing to \"stopped\""));
        QVERIFY(!progressWindow());
        QVERIFY(alerts.seen.isEmpty());
        // waitpid returns 0 while a child still runs and its pid if it ended but was not
        // collected. Only -1 with ECHILD proves that no child process is left in either state.
        QVERIFY(::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
    }

    void failureShowsTheToolsMessage()
    {
        // The panel lists such a climbing name without its "..", but extraction must refuse it,
        // and the message must show the ".." that caused it.
        const QString archive = pftest::writeFixture(
            m_tmp, "evil.rar", QByteArray::fromStdString(RarWriter().file("../evil.txt", "e").end().bytes()));
        const QString dest = m_tmp.filePath("evil");
        QVERIFY(QDir().mkpath(dest));
        AlertWatcher alerts;
        QString error;
        QCOMPARE(rarClass()->unpack(archive, dest, &error), UnpackResult::Failed);
        QCOMPARE(alerts.seen.size(), 1);
        QVERIFY2(alerts.seen.first().startsWith("Decompression error | "), qPrintable(alerts.seen.first()));
        QVERIFY2(alerts.seen.first().contains(".."), qPrintable(alerts.seen.first()));
    }

    // Decompress as the command runs it: the result gets its final name
    // only when everything arrived whole; a failure says why, a Stop says
    // nothing, and neither leaves anything in the folder. The progress
    // names the folder the result is to get.
    void decompressEndsWholeOrNotAtAll_data()
    {
        QTest::addColumn<QByteArray>("archive"); // empty: a pipe nobody writes, stopped
        QTest::addColumn<QString>("alert");      // empty: none
        QTest::addColumn<QStringList>("after");  // the folder's items afterwards, hidden ones too
        // The writer puts file data into the archive unpacked, so the rows below can find "alpha"
        // and the run of 5000 b's in the bytes and damage them at a known place.
        const std::string whole = RarWriter().file("a.txt", "alpha").file("big.bin", std::string(5000, 'b')).end().bytes();
        // The list is in sorted order: '.' comes before '/', so "item.rar" stands before
        // "item/a.txt".
        QTest::newRow("whole") << QByteArray::fromStdString(whole) << QString()
                               << QStringList{"item", "item.rar", "item/a.txt", "item/big.bin"};
        // Keeps 12 of the 5000 bytes of big.bin. a.txt before it is complete, yet it must not be
        // left behind either.
        QTest::newRow("cut in the data") << QByteArray::fromStdString(whole.substr(0, whole.find(std::string(5000, 'b')) + 12))
                                         << "Decompression error | " << QStringList{"item.rar"};
        std::string bad = whole;
        // Changes one byte and no length, so nothing but the checksum can reveal the damage.
        bad[bad.find("alpha")] = 'A';
        QTest::newRow("stored checksum wrong")
            << QByteArray::fromStdString(bad)
            << "Decompression error | a.txt: The item's data does not match its checksum (CRC): the archive is damaged"
            << QStringList{"item.rar"};
        QTest::newRow("stopped") << QByteArray() << QString() << QStringList{"item.rar"};
    }
    void decompressEndsWholeOrNotAtAll()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, alert);
        QFETCH(QStringList, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("item.rar");
        if (archive.isEmpty())
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else
            pftest::writeFixture(dir, "item.rar", archive);
        AlertWatcher alerts;
        QString line;
        QTimer probe;
        // Repeats every 200 ms until decompress returns, since the window may not be up at the
        // first tick. Esc is sent only in the pipe row; the others must run to their own end.
        connect(&probe, &QTimer::timeout, [&] {
            KSProgressWindow *w = progressWindow();
            if (!w)
                return;
            line = w->currentField()->text();
            if (archive.isEmpty())
                QTest::keyClick(w, Qt::Key_Escape); // Esc presses Stop
        });
        probe.start(200);
        // Blocks until the work is over. Its outcome is judged by the folder and the alerts alone.
        ArchiveDialogService().decompress(QList<QByteArray>{QFile::encodeName(path)});
        probe.stop();
        QStringList found;
        // System is needed for the pipe itself to be listed, as Qt leaves FIFOs out otherwise.
        // Hidden brings up leftovers whose names start with a dot.
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(dir.path()).relativeFilePath(it.next());
        // QDirIterator promises no order, so the list is sorted before it is compared.
        found.sort();
        QCOMPARE(found, after);
        if (alert.isEmpty())
            QCOMPARE(alerts.seen, QStringList());
        else
            QVERIFY2(alerts.seen.size() == 1 && alerts.seen.first().startsWith(alert), qPrintable(alerts.seen.join('\n')));
        // Checked only for the pipe: a short extraction can end before the first probe, leaving
        // line empty.
        if (archive.isEmpty())
            QCOMPARE(line, QString("Decompressing to \"item\""));
        QVERIFY(!progressWindow());
        QVERIFY(::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
    }

    void compressionIsRefused()
    {
        auto &finder = PluginFinder::sharedInstance();
        KSArchivePluginClass *cls = nullptr;
        // cls stays null if no packer has this name, and the check below then fails.
        for (const auto &packer : finder.packers())
            if (packer.name == QLatin1String("Extricor"))
                cls = finder.archiveClassOfPlugin(packer.bundlePath);
        QVERIFY(cls);
        AlertWatcher alerts;
        const QString target = m_tmp.filePath("new.rar");
        // True does not mean that an archive was made: it comes together with the refusal alert,
        // and the target must not exist. The source is the archive written by
        // wholeArchiveWithProgress.
        QVERIFY(finder.createArchiveWith(cls, {m_tmp.filePath("whole.rar")}, target));
        QCOMPARE(alerts.seen, QStringList{"Sorry, RAR compression is not supported. | "});
        QVERIFY(!QFile::exists(target));
    }
};

PF_TEST_MAIN_WIDGETS(TestExtricorPanel)
#include "tst_extricorpanel.moc"
