// Extricor as the application meets it: the bundle found and registered by
// the real plug-in host, a .rar opened as a folder by a panel, whole-archive
// extraction behind its progress window with Stop, the alert of a failed
// extraction, and the refusal to create RAR archives.
#include "pftest.h"
#include "sanitizers.h"
#include "rarwriter.h"

#include "operations/ui/ksprogresswindow.h"
#include "panels/panelservices.h"
#include "panels/ui/mytableview.h"
#include "pluginhost/archiveclasses.h"
#include "pluginhost/pluginfinder.h"
#include "pluginhost/ui/pluginhostservices.h"
#include "support/recordingservices.h"

#include <QMessageBox>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace pf;
using pftest::RecordingServices;
using rartest::RarWriter;

namespace {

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
    QStringList seen;
    AlertWatcher()
    {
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

KSProgressWindow *progressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<KSProgressWindow *>(w); p && p->isVisible())
            return p;
    return nullptr;
}

} // namespace

class TestExtricorPanel : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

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
        const QString archive = pftest::writeFixture(
            m_tmp, "docs.rar",
            QByteArray::fromStdString(
                RarWriter().folder("docs").file("docs\\a.txt", "alpha").file("../up.txt", "u").end().bytes()));
        MyTableView p;
        QSignalSpy listed(&p, &MyTableView::listingFinished);
        p.displayLocation(m_tmp.path(), QString());
        QVERIFY(listed.wait(pftest::scaledTimeout(5000)) || !listed.isEmpty());
        p.activateItem(p.indexOfPath(archive), false);
        QTRY_COMPARE(p.panelMode(), 4);
        QTRY_VERIFY(names(p).contains("docs"));
        QVERIFY(names(p).contains("up.txt"));
        QVERIFY(!names(p).contains("..") || names(p).count("..") == 1); // only the way up
        p.activateItem(p.indexOfPath(QStringLiteral("/docs")), false);
        QTRY_VERIFY(names(p).contains("a.txt"));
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
        QTest::newRow("RAR 5 cut short") << five.left(five.size() - 20)
                                         << "The archive \"broken.rar\" cannot be opened | The archive ends early: ";
        QTest::newRow("cut short") << good.left(good.size() - 12)
                                   << "The archive \"broken.rar\" cannot be opened | The archive ends early: ";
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
        QVERIFY(cls->unpack(archive, dest, &error));
        QCOMPARE(pftest::readFixture(dest + "/w.txt"), QByteArray("whole"));
        QVERIFY(!progressWindow());
    }

    // Stop in the progress window ends the tool and closes the window; no
    // alert follows a stop. The tool waits on a pipe nobody writes.
    void stopInTheProgressWindow()
    {
        const QString fifo = m_tmp.filePath("pipe.rar");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString dest = m_tmp.filePath("stopped");
        QVERIFY(QDir().mkpath(dest));
        AlertWatcher alerts;
        QString line;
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
        QVERIFY(rarClass()->unpack(fifo, dest, &error));
        QVERIFY(t.elapsed() < 20000);
        QCOMPARE(line, QString("Decompressing to \"stopped\""));
        QVERIFY(!progressWindow());
        QVERIFY(alerts.seen.isEmpty());
        QVERIFY(::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
    }

    void failureShowsTheToolsMessage()
    {
        const QString archive = pftest::writeFixture(
            m_tmp, "evil.rar", QByteArray::fromStdString(RarWriter().file("../evil.txt", "e").end().bytes()));
        const QString dest = m_tmp.filePath("evil");
        QVERIFY(QDir().mkpath(dest));
        AlertWatcher alerts;
        QString error;
        rarClass()->unpack(archive, dest, &error);
        QCOMPARE(alerts.seen.size(), 1);
        QVERIFY2(alerts.seen.first().startsWith("Decompression error | "), qPrintable(alerts.seen.first()));
        QVERIFY2(alerts.seen.first().contains(".."), qPrintable(alerts.seen.first()));
    }

    void compressionIsRefused()
    {
        auto &finder = PluginFinder::sharedInstance();
        KSArchivePluginClass *cls = nullptr;
        for (const auto &packer : finder.packers())
            if (packer.name == QLatin1String("Extricor"))
                cls = finder.archiveClassOfPlugin(packer.bundlePath);
        QVERIFY(cls);
        AlertWatcher alerts;
        const QString target = m_tmp.filePath("new.rar");
        QVERIFY(finder.createArchiveWith(cls, {m_tmp.filePath("whole.rar")}, target));
        QCOMPARE(alerts.seen, QStringList{"Sorry, RAR compression is not supported. | "});
        QVERIFY(!QFile::exists(target));
    }
};

PF_TEST_MAIN_WIDGETS(TestExtricorPanel)
#include "tst_extricorpanel.moc"
