// The password prompt window and the archive item info window, on the
// offscreen platform.
#include "archivefixtures.h"

#include "base/privatedir.h"
#include "filesystems/archive/tararchive.h"
#include "filesystems/archive/ziparchive.h"
#include "filesystems/ui/archiveinfo.h"
#include "filesystems/ui/paswdialogwindow.h"
#include "panels/panelservices.h"
#include "../panels/support/recordingservices.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <thread>

using namespace pf;

namespace {
// Notes each path it is asked to open and launches nothing, so the run tests can inspect the copy
// without starting a desktop application.
class RecordingWorkspace : public PanelWorkspace {
public:
    bool openPath(const QByteArray &path) override
    {
        // Recorded before the answer is given, so a refused path is listed too;
        // runSaysWhenNothingOpens waits for exactly that.
        opened << QFile::decodeName(path);
        return !refuse;
    }
    bool refuse = false; // as a desktop with no application for the file
    void ejectVolume(const QByteArray &) override {}
    bool isEjectable(const QByteArray &) override { return false; }
    QStringList opened;
};

// A label that does not exist yields "<missing>", so the comparison fails with a readable value
// instead of dereferencing null.
QString text(QWidget *w, const char *name)
{
    auto *label = w->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}
} // namespace

class TestArchiveUi : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString tmp(const QString &name) const { return m_tmp.path() + QLatin1Char('/') + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Both installs come before the tests because some of them reach the windows indirectly,
        // through PaswDilog::requestPassword and displayInfoWindowForPath.
        PaswDialogWindow::installAsPrompt();
        ArchiveInfo::installAsInfoWindow();
        // The length is what the info window must show as OrigSize, and a run of one letter
        // compresses well, so zip deflates it.
        fx::writeFile(tmp(QStringLiteral("src/docs/notes.txt")), QByteArray(1000, 'a'));
        // If this script were executed it would leave a ran.txt behind, which the run test looks
        // for.
        fx::writeFile(tmp(QStringLiteral("src/run.sh")), "#!/bin/sh\necho ran > ran.txt\n");
        ::chmod(QFile::encodeName(tmp(QStringLiteral("src/run.sh"))).constData(), 0755);
        QVERIFY(QFile::link(QStringLiteral("run.sh"), tmp(QStringLiteral("src/link"))));
        QDir().mkpath(tmp(QStringLiteral("src/emptydir")));
        // With -r zip also writes entries for the folders, which is how emptydir gets a record of
        // its own.
        fx::run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), tmp(QStringLiteral("info.zip")), QStringLiteral("docs"), QStringLiteral("run.sh"), QStringLiteral("emptydir")}, tmp(QStringLiteral("src")));
        // -0 stores without compression and -D leaves out folder entries. The docs folder
        // therefore exists in stored.zip just as part of a file's path.
        fx::run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("-D"), tmp(QStringLiteral("stored.zip")), QStringLiteral("docs/notes.txt")}, tmp(QStringLiteral("src")));
        // tar records the symbolic link as a link and does not follow it to run.sh.
        fx::run(QStringLiteral("tar"), {QStringLiteral("-cf"), tmp(QStringLiteral("info.tar")), QStringLiteral("link"), QStringLiteral("run.sh")}, tmp(QStringLiteral("src")));
        // Python's zipfile keeps the "../" parts of the name as given, which the hostile row below
        // relies on.
        const QString py = QStringLiteral(
            "import zipfile\n"
            "z = zipfile.ZipFile('hostile.zip', 'w')\n"
            "z.writestr('../../evil.txt', 'evil')\n"
            "z.close()\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
    }

    void passwordPrompt_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("answered");
        QTest::newRow("ok") << "ok" << QString::fromUtf8("pässwörd") << true;
        // An empty password is still an answer and must stay distinct from cancelling, which gives
        // no value.
        QTest::newRow("ok with empty field") << "ok" << "" << true;
        QTest::newRow("cancel") << "cancel" << "typed" << false;
        QTest::newRow("escape") << "escape" << "typed" << false;
        // Closing the window counts as confirming the typed text, unlike Escape and Cancel.
        QTest::newRow("window closed") << "close" << "closed" << true;
    }
    void passwordPrompt()
    {
        QFETCH(QString, action);
        QFETCH(QString, typed);
        QFETCH(bool, answered);
        bool fieldWasEmpty = false;
        bool masked = false;
        int ticks = 0;
        // The prompt runs modally on this thread; the script acts from a
        // timer inside its loop, which proves the loop keeps running.
        QTimer script;
        script.setInterval(20);
        connect(&script, &QTimer::timeout, this, [&] {
            ++ticks;
            // The first ticks may come before the dialog exists or is shown. Those return early
            // and the next tick tries again.
            auto *dialog = qobject_cast<PaswDialogWindow *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before acting, so that a later tick cannot type into the field or press a
            // button a second time.
            script.stop();
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("paswField"));
            fieldWasEmpty = field->text().isEmpty();
            masked = field->echoMode() == QLineEdit::Password;
            // insert adds to what is already there, so the emptiness of the field is noted first.
            // With an empty field the result is exactly the typed text.
            field->insert(typed);
            if (action == QLatin1String("ok"))
                QTest::keyClick(field, Qt::Key_Return);
            else if (action == QLatin1String("escape"))
                QTest::keyClick(field, Qt::Key_Escape);
            else if (action == QLatin1String("cancel"))
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
            else
                dialog->close();
        });
        script.start();
        std::optional<QString> answer;
        std::atomic<bool> done{false};
        // The request comes from a second thread while the dialog runs on this one. Joining at
        // once would block the event loop that the dialog and the script need, so the test first
        // waits for done with events running.
        std::thread worker([&] {
            answer = PaswDilog::requestPassword();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        // The join makes the worker's write to answer visible here before it is read.
        worker.join();
        QVERIFY(fieldWasEmpty);
        QVERIFY(masked);
        QVERIFY(ticks > 0);
        // A mismatch ends the test here, so the dereference below is reached just when there is a
        // value.
        QCOMPARE(answer.has_value(), answered);
        if (answered)
            QCOMPARE(*answer, typed);
    }

    void ratioTexts_data()
    {
        QTest::addColumn<quint64>("size");
        QTest::addColumn<quint64>("packed");
        QTest::addColumn<QString>("ratio");
        // The ratio is the share saved, not the share left: 250 of 1000 bytes remain, so 75 % is
        // shown.
        QTest::newRow("75 %") << quint64(1000) << quint64(250) << "75 %";
        QTest::newRow("stored") << quint64(1000) << quint64(1000) << "0 %";
        // A size of zero must not reach a division.
        QTest::newRow("empty entry") << quint64(0) << quint64(0) << "0 %";
        // Packed data may be larger than the original. Both sizes are unsigned, so a plain
        // subtraction would wrap around instead of giving -12.
        QTest::newRow("grew") << quint64(100) << quint64(112) << "-12 %";
        // Both sizes matter beyond 32 bits here: 5000000000 does not fit, and a truncated value
        // would give another percentage.
        QTest::newRow("large") << quint64(5000000000) << quint64(1000000000) << "80 %";
    }
    void ratioTexts()
    {
        QFETCH(quint64, size);
        QFETCH(quint64, packed);
        QFETCH(QString, ratio);
        QCOMPARE(ArchiveInfo::ratioText(size, packed), ratio);
    }

    void infoWindowFields()
    {
        auto zip = KSArchive::initWithArchiveAtPath<ZIPArchive>(tmp(QStringLiteral("info.zip"))).value();
        // The QPointer turns null when the window is deleted, which is how the test sees that
        // closing also frees it.
        QPointer<ArchiveInfo> file = ArchiveInfo::initForRect(QRect(0, 0, 800, 600), zip, QStringLiteral("/docs/notes.txt"));
        QVERIFY(file);
        QCOMPARE(text(file, "FileName"), QStringLiteral("\"notes.txt\""));
        QCOMPARE(text(file, "FileType"), QStringLiteral("TXT File"));
        QCOMPARE(text(file, "FilePacker"), QStringLiteral("ZIP Archiver"));
        QCOMPARE(text(file, "OrigSize"), QStringLiteral("1000"));
        QCOMPARE(text(file, "PackMeth"), QStringLiteral("Deflated"));
        // The exact figure depends on how well the zip tool compresses, so just the unit is
        // checked.
        QVERIFY(text(file, "FileRatio").endsWith(QLatin1String(" %")));
        QCOMPARE(text(file, "FileAttrs"), QStringLiteral("--"));
        QVERIFY(file->findChild<QPushButton *>(QStringLiteral("runButton"))->isEnabled());
        file->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
        QTRY_VERIFY(!file); // freed when closed

        auto folder = ArchiveInfo::initForRect(QRect(), zip, QStringLiteral("/emptydir/"));
        QCOMPARE(text(folder, "FileType"), QStringLiteral("Folder"));
        QVERIFY(!folder->findChild<QPushButton *>(QStringLiteral("runButton"))->isEnabled());
        folder->close();

        auto stored = KSArchive::initWithArchiveAtPath<ZIPArchive>(tmp(QStringLiteral("stored.zip"))).value();
        // No record stands behind this folder, so the name is taken from the path while size and
        // date show "--".
        auto implied = ArchiveInfo::initForRect(QRect(), stored, QStringLiteral("/docs/"));
        QCOMPARE(text(implied, "FileName"), QStringLiteral("\"docs\""));
        QCOMPARE(text(implied, "OrigSize"), QStringLiteral("--"));
        QCOMPARE(text(implied, "FileDate"), QStringLiteral("--"));
        QVERIFY(!implied->findChild<QPushButton *>(QStringLiteral("runButton"))->isEnabled());
        implied->close();
        auto storedFile = ArchiveInfo::initForRect(QRect(), stored, QStringLiteral("/docs/notes.txt"));
        QCOMPARE(text(storedFile, "FileRatio"), QStringLiteral("0 %"));
        storedFile->close();

        auto tar = KSArchive::initWithArchiveAtPath<TARArchive>(tmp(QStringLiteral("info.tar"))).value();
        auto link = ArchiveInfo::initForRect(QRect(), tar, QStringLiteral("/link"));
        QCOMPARE(text(link, "FileType"), QStringLiteral("Link"));
        // On Linux a symbolic link has mode 0777 of its own, whatever its target has; run.sh is
        // 0755.
        QCOMPARE(text(link, "FileAttrs"), QStringLiteral("rwxrwxrwx"));
        link->close();

        // A path that is not in the archive gives a null pointer and no window.
        QVERIFY(!ArchiveInfo::initForRect(QRect(), zip, QStringLiteral("/unknown")));
    }

    void windowKeepsItsArchive()
    {
        QPointer<ArchiveInfo> info;
        {
            // The block holds this test's reference to the archive. After it ends the window must
            // still show its texts and close properly, so it has to keep the archive alive itself.
            auto zip = KSArchive::initWithArchiveAtPath<ZIPArchive>(tmp(QStringLiteral("info.zip"))).value();
            // As the panel asks for it: through the asked-first interface.
            asked<KSInfoWindowProvider>(zip.get())->displayInfoWindowForPath(QStringLiteral("/run.sh"));
            // The interface does not hand back the window it opens, so it is searched for among
            // the visible top-level widgets and remembered in info.
            auto findWindow = [&] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (auto *a = qobject_cast<ArchiveInfo *>(w); a && a->isVisible())
                        info = a;
                }
                return !info.isNull();
            };
            QTRY_VERIFY(findWindow());
        } // the panel lets go of the archive
        QCOMPARE(text(info, "FileName"), QStringLiteral("\"run.sh\""));
        info->close();
        QTRY_VERIFY(!info);
    }

    void runOpensACopyAndNeverRunsIt_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("script") << "info.zip" << "/run.sh" << "run.sh" << QByteArray("#!/bin/sh\necho ran > ran.txt\n");
        // The tree puts a slash before the stored name, hence "/../../evil.txt". Of that path just
        // the last component may be used for the copy.
        QTest::newRow("hostile name") << "hostile.zip" << "/../../evil.txt" << "evil.txt" << QByteArray("evil");
    }
    void runOpensACopyAndNeverRunsIt()
    {
        QFETCH(QString, archive);
        QFETCH(QString, entry);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        RecordingWorkspace workspace;
        PanelServices::setWorkspace(&workspace);
        auto zip = KSArchive::initWithArchiveAtPath<ZIPArchive>(tmp(archive)).value();
        QPointer<ArchiveInfo> info = ArchiveInfo::initForRect(QRect(), zip, entry);
        QVERIFY(info);
        info->findChild<QPushButton *>(QStringLiteral("runButton"))->click();
        QTRY_VERIFY(!info);
        // The window's end and the opening of the copy are waited for separately, as one need not
        // coincide with the other.
        QTRY_COMPARE(workspace.opened.size(), 1);
        // Detaches the local workspace before it goes out of scope; its list can still be read
        // below.
        PanelServices::setWorkspace(nullptr);
        const QString opened = workspace.opened.first();
        QCOMPARE(QFileInfo(opened).fileName(), fileName);
        // The added slash keeps a sibling folder whose name merely starts the same from matching.
        QVERIFY(opened.startsWith(privateTempDir().value() + QLatin1Char('/')));
        QCOMPARE(fx::readFile(opened), content);
        // run.sh is 0755 on disk when zipped, yet the copy must be readable and writable by its
        // owner alone, with no execute bit.
        QCOMPARE(fx::modeOf(opened) & 0777, mode_t(0600));
        QVERIFY(!QFile::exists(QFileInfo(opened).absolutePath() + QStringLiteral("/ran.txt")));
    }

    // Nothing can open the copy: the window says so (not a bare beep).
    void runSaysWhenNothingOpens()
    {
        RecordingWorkspace workspace;
        // openPath still records the path but answers false, which leads the window to report the
        // failure.
        workspace.refuse = true;
        pftest::RecordingWindow window;
        PanelServices::setWorkspace(&workspace);
        PanelServices::setWindow(&window);
        auto zip = KSArchive::initWithArchiveAtPath<ZIPArchive>(tmp(QStringLiteral("info.zip"))).value();
        QPointer<ArchiveInfo> info = ArchiveInfo::initForRect(QRect(), zip, QStringLiteral("/run.sh"));
        QVERIFY(info);
        info->findChild<QPushButton *>(QStringLiteral("runButton"))->click();
        QTRY_COMPARE(workspace.opened.size(), 1);
        // The alert follows the refused open, so it is awaited second, and exactly one call is
        // expected.
        QTRY_COMPARE(window.calls.size(), 1);
        PanelServices::setWorkspace(nullptr);
        PanelServices::setWindow(nullptr);
        // Compares the beginning alone, so any text after the file name is left open. On failure
        // the whole recorded call is printed.
        QVERIFY2(window.calls.front().startsWith(QStringLiteral("alert The file could not be opened. | No application could open \u201crun.sh\u201d")),
                 qPrintable(window.calls.front()));
    }
};

PF_TEST_MAIN_WIDGETS(TestArchiveUi)
#include "tst_archiveui.moc"
