// A panel opens an archive made by the real zip and tar tools as a folder
// through the plug-in host, and leaves it again from its root.
#include "pftest.h"
#include "sanitizers.h"

#include "panels/ui/mytableview.h"
#include "pluginhost/ui/pluginhostservices.h"
#include "support/recordingservices.h"

using namespace pf;
using pftest::RecordingServices;

namespace {

// Drives a real table view with the real plug-in host over archives packed on the spot by
// command-line tools, and checks when a file opens as a folder and when it goes to an application.
// The helpers load a folder and wait for its listing, read the shown names, and run a packer. Each
// test makes its own temporary folder, installs recording services and then the plug-in host, and
// only after that creates the panel. Once the checks have passed it clears the global plug-in
// host, so the next test starts without it.
bool show(MyTableView &p, const QString &path, const QString &choose = {})
{
    QSignalSpy done(&p, &MyTableView::listingFinished);
    p.displayLocation(path, choose);
    // wait() reports only signals that arrive while it runs. The second check covers a listing
    // that already finished inside displayLocation().
    return done.wait(pftest::scaledTimeout(5000)) || !done.isEmpty();
}

QStringList names(const MyTableView &p)
{
    QStringList out;
    for (int i = 0; i < p.rowCount(); ++i)
        out << p.itemAtRow(i)->displayName();
    return out;
}

bool run(const QString &program, const QStringList &args, const QString &dir)
{
    QProcess proc;
    proc.setWorkingDirectory(dir);
    proc.start(program, args);
    // False covers a program that cannot start, one that crashes, one that runs longer than 20
    // seconds and one with a non-zero exit code.
    return proc.waitForFinished(20000) && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

} // namespace

class TestArchivePanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensArchivesAsFolders_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        // The arguments are relative to "src", the packer's working directory. "../a.zip"
        // therefore lands beside "src", in the folder the panel shows, and the entries are stored
        // as "docs" and "readme" without a leading path.
        QTest::newRow("zip") << "a.zip" << "zip" << QStringList{"-qr", "../a.zip", "docs", "readme"};
        QTest::newRow("tar") << "a.tar" << "tar" << QStringList{"-cf", "../a.tar", "docs", "readme"};
    }
    void opensArchivesAsFolders()
    {
        QFETCH(QString, archive);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("the archiver is not installed (scripts/deps installs it)");

        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        QDir().mkpath(src + "/docs/img");
        QFile f(src + "/readme");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello\n");
        f.close();
        QFile g(src + "/docs/img/p.png");
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.close();
        QVERIFY(run(program, args, src));

        RecordingServices services;
        installPluginHost(); // the real plug-in host

        MyTableView p;
        QVERIFY(show(p, dir.path()));
        const int row = p.indexOfPath(dir.filePath(archive));
        QVERIFY(row >= 0);

        // The spy has to exist before the activation, or a listing that finishes during the call
        // would go unnoticed.
        QSignalSpy listed(&p, &MyTableView::listingFinished);
        p.activateItem(row, false);
        // The archive may already be open when activateItem() returns. Waiting then would fail,
        // since no further signal need come.
        if (p.panelMode() != 4)
            QVERIFY(listed.wait(5000));
        QCOMPARE(p.panelMode(), 4);
        // While the archive is shown the panel must have a file system to read from; the names
        // below come from its listing.
        QVERIFY(p.currentFileSystem());
        QVERIFY(names(p).contains("docs"));
        QVERIFY(names(p).contains("readme"));
        QVERIFY(!services.workspace.calls.join('\n').contains("openPath")); // not handed to an application

        // Into a folder of the archive and out of the archive's root again.
        p.activateItem(p.indexOfPath(QByteArray("/docs/")), false);
        // Listings inside the archive may arrive later through the event loop, so these checks are
        // retried instead of made once.
        QTRY_VERIFY(names(p).contains("img"));
        p.activateItem(0, false); // ".."
        QTRY_VERIFY(names(p).contains("readme"));
        p.activateItem(0, false); // ".." from the root leaves the archive
        QTRY_COMPARE(p.panelMode(), 0);
        // Leaving the archive must lead back to the folder that holds it, not merely back to the
        // ordinary mode.
        QCOMPARE(p.getDisplayPath(), dir.path());
        PanelServices::setPluginHost(nullptr);
    }

    // gzip replaces notes.txt with notes.txt.gz, so a "notes.txt" seen later can only come from
    // inside the compressed file. With -n no original name is stored either, so the shown name has
    // to be derived from the archive's own by dropping ".gz".
    void gzipShowsTheFileInside()
    {
        if (QStandardPaths::findExecutable("gzip").isEmpty())
            QSKIP("gzip is not installed (scripts/deps installs it)");
        QTemporaryDir dir;
        QFile f(dir.filePath("notes.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("some notes\n");
        f.close();
        QVERIFY(run("gzip", {"-n", "notes.txt"}, dir.path()));
        RecordingServices services;
        installPluginHost();
        MyTableView p;
        QVERIFY(show(p, dir.path()));
        p.activateItem(p.indexOfPath(dir.filePath("notes.txt.gz")), false);
        QTRY_COMPARE(p.panelMode(), 4);
        QTRY_VERIFY(names(p).contains("notes.txt"));
        PanelServices::setPluginHost(nullptr);
    }

    // The counterpart of the archive tests: with the same plug-in host installed, a plain file
    // must leave the panel's mode alone.
    void otherFilesGoToTheirApplication()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath("notes.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        RecordingServices services;
        installPluginHost();
        MyTableView p;
        QVERIFY(show(p, dir.path()));
        p.activateItem(p.indexOfPath(dir.filePath("notes.txt")), false);
        // Checked at once, without running the event loop, so the file has to be handed over
        // within activateItem() itself.
        QCOMPARE(p.panelMode(), 0);
        QVERIFY(services.workspace.calls.join('\n').contains("openPath " + dir.filePath("notes.txt")));
        PanelServices::setPluginHost(nullptr);
    }
};

PF_TEST_MAIN_WIDGETS(TestArchivePanel)
#include "tst_archivepanel.moc"
