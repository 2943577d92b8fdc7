// The file panel widget over real folders (offscreen), with recording
// doubles for the subsystems around it.
#include "pftest.h"
#include "sanitizers.h"

#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "memoryfilesystem.h"
#include "panels/keys.h"
#include "panels/fmextensions.h"
#include "base/posix.h"
#include "panels/ui/filelookup.h"
#include "panels/ui/mytableview.h"
#include "panels/panelmodel.h"
#include "support/recordingservices.h"
#include "listed.h"
#include "bytefiles.h"
#include "fusemount.h"

#include <QHBoxLayout>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;
using namespace pftest;

namespace {

// Parent folders are created first, so a test can name a file in a folder that does not exist yet.
// An existing file is truncated, which is how refreshKeepsRowsMarksAndSelection grows "c" from 1
// to 100 bytes. The size matters more than the content, since tests compare sizes. A failed open
// marks the running test as failed but returns from this helper alone.
void writeFile(const QString &path, int bytes = 1)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

// Lists the rows in display order, the ".." row included, so one comparison checks content,
// sorting and the absence of unexpected rows.
QStringList names(const MyTableView &p)
{
    QStringList out;
    for (int i = 0; i < p.rowCount(); ++i)
        out << p.itemAtRow(i)->displayName();
    return out;
}

// Re-reads the folder the panel shows and reports whether the result was applied. The spy exists
// before updateLocation, so a signal sent during that call is recorded too.
bool refresh(MyTableView &p)
{
    QSignalSpy done(&p, &MyTableView::refreshApplied);
    p.updateLocation(p.getDisplayPath());
    // wait() answers true only for a signal that arrives while it waits. The second check covers
    // one that came before it, already recorded by the spy.
    return done.wait(scaledTimeout(5000)) || !done.isEmpty();
}

// A memory file system that also reports a transfer mode, as an FTP session would. drivesList puts
// one in the registry and expects its default mode 1 to appear as "BIN" in the size column.
struct TransferModeFs : MemoryFileSystem, KSTransferModeProvider {
    int mode = 1;
    int transferMode() const override { return mode; }
};

} // namespace

// Each test builds its own panel as a local, shows a folder or a memory file system in it, acts
// through methods, keys or clicks, and compares the rows, the status text or the calls the doubles
// recorded. init() gives each test fresh doubles and cleanup() takes them away again; panels made
// inside a test function are gone by then. The folder built in initTestCase is shared, so tests
// that alter files make a QTemporaryDir of their own.
class TestFilePanel : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_folder; // dir/, a.txt, b.txt, .hidden
    // Rebuilt for each test, and for each data row of a test, so recorded calls do not carry over
    // from one to the next.
    std::unique_ptr<RecordingServices> m_services;

private Q_SLOTS:
    // Runs once, before the first test. The sizes are part of later expectations: 10 bytes for
    // a.txt in selectionQueries and 5 bytes for the whole of dir in spaceComputesFolderSizes.
    void initTestCase()
    {
        m_folder = m_dir.filePath("folder");
        writeFile(m_folder + "/a.txt", 10);
        writeFile(m_folder + "/b.txt", 20);
        writeFile(m_folder + "/.hidden");
        writeFile(m_folder + "/dir/inner.txt", 5);
    }
    // Favourites add rows to the drives list and the selection type concerns how rows are
    // selected, so both settings are removed before a test builds its panel. Other settings a test
    // changes have to be removed by that test.
    void init()
    {
        m_services = std::make_unique<RecordingServices>();
        UserDefaults::standard().removeObject("PanefluxFavourites");
        UserDefaults::standard().removeObject("PanefluxSelectionType");
    }
    // Qt Test runs this after a failed test as well. The mount list override is shared by the
    // whole process and the lists given to it are locals of the tests, so it is taken back here.
    void cleanup()
    {
        m_services.reset();
        Places::setMountListOverrideForTesting(nullptr);
    }

    void showsFolderWithLevelUpFirst()
    {
        MyTableView p;
        QVERIFY(shown(p, m_folder));
        // The folder comes before the files, and .hidden is left out although it exists on disk.
        QCOMPARE(names(p), (QStringList{"..", "dir", "a.txt", "b.txt"}));
        QCOMPARE(p.panelMode(), int(MyTableView::LocalFolder));
        QCOMPARE(p.getDisplayPath(), m_folder);
        QCOMPARE(p.selectedRow(), 0); // no path to choose: the ".." row
        // The ".." row carries the path of the parent folder, which activating the row leads to.
        QCOMPARE(p.itemAtRow(0)->pathText(), m_dir.path());
        // Showing a local folder also makes it the working directory of the process.
        QCOMPARE(QDir::currentPath(), m_folder);
        QVERIFY(shown(p, m_folder, m_folder + "/b.txt"));
        // The third argument of shown() names the item to choose; b.txt is row 3 after "..", dir
        // and a.txt.
        QCOMPARE(p.selectedRow(), 3);
        QCOMPARE(p.statusText().left(7), QString("b.txt  "));
    }

    // A path with a NUL byte is not shown: the system would list the folder
    // before the NUL, and the rows would name its items.
    void pathWithNulIsNotShown()
    {
        MyTableView p;
        QVERIFY(shown(p, m_folder + "/dir"));
        // Has to be set up before the call that warns. It also makes the test fail if no such
        // warning is printed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("holds a NUL byte"));
        // The length 5 is given because the text begins with the NUL: read as an ordinary C string
        // it would be empty, and the plain folder path would be passed instead.
        p.displayLocation(QFile::encodeName(m_folder) + QByteArray("\0tail", 5));
        // The panel stays on the folder shown before. Had the path been cut at the NUL, this would
        // be the parent folder with its four rows.
        QCOMPARE(p.getRawPath(), QFile::encodeName(m_folder + "/dir"));
        QCOMPARE(names(p), (QStringList{"..", "inner.txt"}));
    }

    // VOLUME, FOLDER and PARENT are placeholders that the test replaces with real paths. The
    // volume row shows that the ".." row keeps the parent's path even when activating it leads to
    // the drives list.
    void levelUpRules_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("toDrives");
        QTest::addColumn<QString>("upPath");
        QTest::newRow("root") << "/" << true << "/";
        QTest::newRow("volume root") << "VOLUME" << true << "PARENT";
        QTest::newRow("ordinary") << "FOLDER" << false << "PARENT";
    }
    void levelUpRules()
    {
        QFETCH(QString, shown);
        QFETCH(bool, toDrives);
        QFETCH(QString, upPath);
        // Naming dir as a mount makes a plain folder count as the root of a volume, so no real
        // mount is needed. The test folder itself is not in the list and remains an ordinary
        // folder.
        const QList<QByteArray> mounts{QFile::encodeName(m_folder + "/dir")};
        Places::setMountListOverrideForTesting(&mounts);
        if (shown == "VOLUME")
            shown = m_folder + "/dir";
        else if (shown == "FOLDER")
            shown = m_folder;
        // Worked out after the shown path has been filled in, because the parent depends on it:
        // m_folder for the volume, the folder above m_folder for the ordinary case.
        if (upPath == "PARENT")
            upPath = QFileInfo(shown).absolutePath();
        MyTableView p;
        // The local variable "shown" hides the helper of the same name, so the helper needs its
        // namespace here.
        QVERIFY(pftest::shown(p, shown));
        FSItemPtr up = p.itemAtRow(0);
        QCOMPARE(up->displayName(), QString(".."));
        QCOMPARE(up->pathText(), upPath);
        // What makes the row lead to the drives is the "showDrives" selector in its dictionary;
        // the path alone does not tell the cases apart.
        QCOMPARE(up->dictionary().value(keys::Selector).toString() == "showDrives", toDrives);
    }

    // Asking for a file, not a folder, clears the back history while the panel stays where it is.
    // A path that does not exist leaves the shown folder alone as well.
    void filePathEmptiesHistoryAndChangesNothing()
    {
        MyTableView p;
        QVERIFY(shown(p, m_folder));
        QVERIFY(shown(p, m_folder + "/dir"));
        // Makes sure there is a history to lose; without it the check after displayLocation would
        // pass for a panel that never recorded anything.
        QVERIFY(p.hasBacks());
        p.displayLocation(m_folder + "/a.txt");
        QVERIFY(!p.hasBacks());
        QCOMPARE(p.getDisplayPath(), m_folder + "/dir");
        p.displayLocation(m_folder + "/missing"); // nothing at all
        QCOMPARE(p.getDisplayPath(), m_folder + "/dir");
    }

    // A refresh has to merge the new listing into the existing rows and not rebuild them, because
    // marks and cached values live in the row objects. Both ways of updating the view are covered,
    // a few changed rows and then a hundred new ones.
    void refreshKeepsRowsMarksAndSelection()
    {
        QTemporaryDir d;
        for (const char *n : {"a", "b", "c", "d"})
            writeFile(d.filePath(n));
        MyTableView p;
        // Without native selection the marks and the cursor are separate, so b can be marked while
        // the cursor is on c.
        p.setNativeSelection(false);
        QVERIFY(shown(p, d.path()));
        // The row objects are held here so that identity can be compared later: an equal row made
        // anew would not pass.
        FSItemPtr b = p.itemAtRow(p.indexOfPath(d.filePath("b")));
        FSItemPtr c = p.itemAtRow(p.indexOfPath(d.filePath("c")));
        b->setSelected(true);
        p.selectPath(d.filePath("c"));
        // One removal, one insertion and one size change together. b moves from row 2 to row 1,
        // while c keeps row 3 because the loss of a is balanced by bb in front of it.
        QVERIFY(QFile::remove(d.filePath("a")));
        writeFile(d.filePath("bb"));
        writeFile(d.filePath("c"), 100); // size changed: the row re-reads itself
        QVERIFY(refresh(p));
        QCOMPARE(names(p), (QStringList{"..", "b", "bb", "c", "d"}));
        QCOMPARE(p.itemAtRow(1), b); // the same row object, still marked
        QVERIFY(b->isSelected());
        QCOMPARE(p.itemAtRow(3), c);
        QCOMPARE(c->size(), quint64(100));
        QCOMPARE(p.selectedRow(), 3); // the cursor stayed on c
        // The marked row answers although the cursor is on c; the cursor row counts only when
        // nothing is marked.
        QCOMPARE(p.getSelectedDisplayPaths(), QStringList{d.filePath("b")});
        // Many rows at once: the view gets the whole list again, and rows,
        // marks and cursor still stay.
        for (int i = 0; i < 100; ++i)
            writeFile(d.filePath(QString("n%1").arg(i, 3, 10, QChar('0'))));
        QVERIFY(refresh(p));
        // The ".." row, the four files b, bb, c and d, and the hundred new ones.
        QCOMPARE(p.rowCount(), 105);
        QCOMPARE(p.itemAtRow(p.indexOfPath(d.filePath("b"))), b);
        QVERIFY(b->isSelected());
        QCOMPARE(p.itemAtRow(p.selectedRow()), c);
    }

    // The folder shown removed outside: its rows go (none of them is there
    // to act on), and the status line says the folder is gone.
    void refreshAfterFolderGoneShowsItGone()
    {
        QTemporaryDir d;
        writeFile(d.filePath("x"));
        MyTableView p;
        QVERIFY(shown(p, d.path()));
        // Deletes the folder itself, not just its content, while the panel still shows it.
        QVERIFY(d.remove());
        p.updateLocation(d.path());
        // Checked with no wait in between, so the rows must be gone when updateLocation returns.
        // The ".." row stays as the way out.
        QCOMPARE(names(p), QStringList{".."});
        QCOMPARE(p.statusText(), QStringLiteral("The folder \"%1\" is no longer there.").arg(QFileInfo(d.path()).fileName()));
    }

    // A panel reacts to update notices only between activateNotifications and
    // disableNotifications. The same notice is posted twice, once before activation and once after
    // it.
    void notificationsFollowOnlyWhileActive()
    {
        QTemporaryDir d;
        MyTableView p;
        QVERIFY(shown(p, d.path()));
        // Created after the folder was listed, so the row can appear only through a refresh.
        writeFile(d.filePath("new"));
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, d.path());
        // Runs the event loop for a while, so that a refresh wrongly started by the notice would
        // have time to add its row before the count is checked.
        QTest::qWait(100);
        QCOMPARE(p.rowCount(), 1); // a background tab's panel keeps its rows
        p.activateNotifications();
        // Made before the notice is posted, so that the refresh it sets off is recorded.
        QSignalSpy done(&p, &MyTableView::refreshApplied);
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, d.path());
        QVERIFY(done.wait(5000));
        QCOMPARE(p.rowCount(), 2);
        p.disableNotifications();
        // The observer for changes inside mounted file systems goes too, not just the one for
        // local folders.
        QVERIFY(!NotificationCenter::defaultCenter().hasObserver(&p, keys::PanefluxUpdatedLocationOnFileSystem));
    }

    void drivesList_data()
    {
        QTest::addColumn<bool>("pins");
        QTest::newRow("no pinned folders") << false;
        QTest::newRow("pinned folders") << true;
    }
    // Checks the order of the list: the root, the mounted volumes, the sessions, then the pinned
    // items. Both data rows share the first four rows, so the indexes used below hold with and
    // without pins.
    void drivesList()
    {
        QFETCH(bool, pins);
        const QString vol = m_folder + "/dir";
        const QList<QByteArray> mounts{QFile::encodeName(vol), QFile::encodeName(vol), QFile::encodeName(m_folder)}; // a candidate twice
        Places::setMountListOverrideForTesting(&mounts);
        auto session = std::make_shared<TransferModeFs>();
        session->descriptionText = "FTP Session";
        // The drives list takes its sessions from this registry, so the entry has to be there
        // before showDrives runs.
        m_services->registry.sessions = {{"server", session, QDateTime::currentDateTimeUtc()}};
        if (pins)
            UserDefaults::standard().setObject("PanefluxFavourites", QVariantList{m_folder + "/a.txt"});
        MyTableView p;
        p.showDrives();
        QCOMPARE(p.getDisplayPath(), QString(":DRIVES"));
        QCOMPARE(p.panelMode(), int(MyTableView::DrivesList));
        QStringList paths;
        int lastDrives = 0;
        for (int i = 0; i < p.rowCount(); ++i) {
            paths << p.itemAtRow(i)->pathText();
            // Adds up the marks over the whole list, so a second row marked as the last drive
            // would show in the total.
            lastDrives += p.itemAtRow(i)->dictionary().value(keys::LastDrive).toInt();
        }
        // The mount given twice yields a single row, at its first position.
        QStringList expected{"/", vol, m_folder, ""};
        if (pins)
            expected << m_folder + "/a.txt";
        QCOMPARE(paths, expected);
        QCOMPARE(lastDrives, pins ? 1 : 0);
        // The mark belongs to the last row before the pinned items, here the session. Without
        // pinned items no row carries it.
        if (pins)
            QCOMPARE(p.itemAtRow(3)->dictionary().value(keys::LastDrive).toInt(), 1);
        FSItemPtr s = p.itemAtRow(3);
        QCOMPARE(s->type(), keys::TypeFileSystem);
        // Comes from the transfer mode 1 of TransferModeFs; a session has no free space to show as
        // a volume does.
        QCOMPARE(s->dictionary().sizeText(), QString("BIN"));
        QCOMPARE(s->kind(), QString("FTP Session"));
        // A session and a mounted volume can be ejected, the root cannot.
        QVERIFY(s->dictionary().value(keys::CanEject).toString() == "YES");
        QVERIFY(p.itemAtRow(0)->dictionary().value(keys::CanEject).toString() != "YES");
        QVERIFY(p.itemAtRow(1)->dictionary().value(keys::CanEject).toString() == "YES");
        QVERIFY(p.itemAtRow(1)->dictionary().sizeText().endsWith(" free"));
        // A selected session row is no selected path; sorting stores the
        // flag without sorting the drives.
        p.selectRow(3, false);
        QCOMPARE(p.getSelectedDisplayPaths(), QStringList());
        p.sortWithFlag(2);
        // The flag is kept for the panel even though the rows stay put, with "/" still first.
        QCOMPARE(p.sortFlag(), 2);
        QCOMPARE(p.itemAtRow(0)->pathText(), QString("/"));
    }

    // A volume mounted at a name that is not UTF-8, beside folders that show
    // or decode alike: the Computer view lists the mount by its own bytes,
    // and opening the row shows the mount's own files.
    void drivesListByteMountPoint()
    {
        // Names are built as bytes throughout, since a QString could not carry the mount's name
        // through unchanged.
        const QByteArray base = QFile::encodeName(QDir::homePath()) + "/vols";
        QVERIFY(::mkdir(base.constData(), 0755) == 0 || errno == EEXIST);
        // The byte 0xFF cannot occur in UTF-8, so any decoding of this name has to replace or
        // escape it.
        const QByteArray mountPoint = base + "/mnt\xff";
        // The first holds the UTF-8 form of U+FFFD, the character decoders put in place of a bad
        // byte. The second spells the byte out as backslash, x, F, F. A lookup by text could
        // mistake either for the mount.
        const QList<QByteArray> lookAlikes{base + "/mnt\xef\xbf\xbd", base + "/mnt\\xFF"};
        for (const QByteArray &l : lookAlikes) {
            QVERIFY(::mkdir(l.constData(), 0755) == 0);
            QVERIFY(writeBytes(l + "/look-alike.txt", "not the volume\n"));
        }
        // Holds one file that is in neither look-alike, so the listing tells which folder was
        // really opened.
        const QString source = m_dir.filePath("mount-source");
        writeFile(source + "/only-in-mount.txt");
        auto fuse = fusetest::FuseMount::bindAt(source, mountPoint);
        FUSETEST_REQUIRE(fuse);
        QVERIFY(Places::isVolumeRoot(mountPoint));

        MyTableView p;
        p.showDrives();
        const int row = p.indexOfPath(mountPoint);
        // Rules out both -1, the answer for a path that is not in the list, and row 0, which
        // belongs to the root.
        QVERIFY(row > 0);
        // The look-alikes are plain folders beside the mount, so they have no row; finding one
        // would mean that paths are compared by their decoded text.
        for (const QByteArray &l : lookAlikes)
            QCOMPARE(p.indexOfPath(l), -1);
        QCOMPARE(p.itemAtRow(row)->displayName(), Places::volumeDisplayName(mountPoint));
        QVERIFY(listed(p, [&] { p.activateItem(row, false); }));
        QCOMPARE(p.getRawPath(), mountPoint);
        QCOMPARE(names(p), (QStringList{"..", "only-in-mount.txt"}));
        // Up from the volume's root goes back to the drives list, the
        // volume chosen.
        p.activateItem(0, false);
        QCOMPARE(p.panelMode(), int(MyTableView::DrivesList));
        // Compared as raw bytes, because the text form could equally belong to a look-alike.
        QCOMPARE(p.itemAtRow(p.selectedRow())->rawPath(), mountPoint);
        // The mount object goes before the folders are removed: rmdir refuses a folder that
        // something is still mounted on.
        fuse.reset();
        for (const QByteArray &l : lookAlikes)
            QCOMPARE(::unlink((l + "/look-alike.txt").constData()) | ::rmdir(l.constData()), 0);
        QCOMPARE(::rmdir(mountPoint.constData()) | ::rmdir(base.constData()), 0);
    }

    // The start of "expected" tells the test where to look: "workspace: " and "window: " name a
    // recorder, "mode 4" stands for the panel mode, and "path " means a change of folder in the
    // panel itself.
    void opening_data()
    {
        QTest::addColumn<QString>("row");      // path of the row opened (relative to the test folder)
        QTest::addColumn<QString>("expected"); // recorded call, or the panel's new path
        QTest::newRow("file opens with its application") << "a.txt" << "workspace: openPath FOLDER/a.txt";
        QTest::newRow("folder through the window") << "dir" << "window: displayLocation FOLDER/dir";
        QTest::newRow("link to file opens target") << "link" << "workspace: openPath FOLDER/b.txt";
        QTest::newRow("link to nothing") << "dangling" << "window: fireWarning Not found";
        QTest::newRow("archive") << "arc.zip" << "mode 4";
        QTest::newRow("level up") << ".." << "path PARENT";
    }
    void opening()
    {
        QFETCH(QString, row);
        QFETCH(QString, expected);
        QTemporaryDir d;
        const QString f = d.filePath("f");
        writeFile(f + "/a.txt");
        writeFile(f + "/b.txt");
        writeFile(f + "/arc.zip");
        QDir().mkpath(f + "/dir");
        // Opening this link is expected to pass on b.txt, the target, and not the path of the
        // link.
        QVERIFY(QFile::link(f + "/b.txt", f + "/link"));
        // "gone" is never created, so the link exists while its target does not.
        QVERIFY(QFile::link(f + "/gone", f + "/dangling"));
        auto archive = makeMemoryFs<>();
        archive->addFile("/inside.txt", "x");
        archive->realPath = f + "/arc.zip";
        // The host double hands out this memory file system for the path of arc.zip. The file on
        // disk holds one byte and could not be read as an archive.
        m_services->host.archives.insert(f + "/arc.zip", archive);
        MyTableView p;
        QVERIFY(shown(p, f));
        // The ".." row is taken by number, since its path is that of the parent and not one inside
        // f.
        const int r = row == ".." ? 0 : p.indexOfPath(f + "/" + row);
        QVERIFY(r >= 0);
        // Drops whatever was recorded while the folder was being shown, so the comparison sees the
        // activation alone.
        m_services->clear();
        p.activateItem(r, false);
        // f lies directly inside d, so the parent of the shown folder is d.path().
        expected.replace("FOLDER", f).replace("PARENT", d.path());
        // mid(11) cuts off "workspace: " and mid(8) cuts off "window: ", leaving the call as the
        // double records it. The comparison is with a list of one, so an additional call fails the
        // test as well.
        if (expected.startsWith("workspace: "))
            QCOMPARE(m_services->workspace.calls, QStringList{expected.mid(11)});
        else if (expected.startsWith("window: "))
            QCOMPARE(m_services->window.calls, QStringList{expected.mid(8)});
        else if (expected == "mode 4") {
            QCOMPARE(p.panelMode(), int(MyTableView::MountedFileSystem));
            QCOMPARE(names(p), (QStringList{"..", "inside.txt"}));
        } else {
            // Going up is finished later by the event loop, hence the retrying comparison; mid(5)
            // cuts off "path ".
            QTRY_COMPARE(p.getDisplayPath(), expected.mid(5));
            QTRY_COMPARE(p.selectedRow(), p.indexOfPath(f)); // the folder just left
        }
    }

    // A file the desktop has no application for (here a byte name beside
    // its look-alike): the exact item is asked for, and the refusal is said.
    void openingSaysWhenNoApplicationTakesIt()
    {
        QTemporaryDir d;
        const QByteArray f = QFile::encodeName(d.path()), item = f + "/n\xff.txt";
        // Both names are created through the system call with their exact bytes. If the item were
        // looked up by its text, the look-alike could be opened in its place.
        for (const QByteArray &p : {item, f + "/n\\xFF.txt"}) {
            const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        MyTableView p;
        QVERIFY(shown(p, d.path()));
        const int r = p.indexOfPath(item);
        QVERIFY(r >= 0);
        m_services->clear();
        m_services->workspace.opened.clear();
        // Makes the workspace double turn the request down, as a desktop without a matching
        // application does. It still records what it was asked to open.
        m_services->workspace.refuse = true;
        p.activateItem(r, false);
        m_services->workspace.refuse = false;
        // Compared as bytes: a path that had passed through text would no longer hold 0xFF.
        QCOMPARE(m_services->workspace.opened, QList<QByteArray>{item});
        // The message has to be readable text, so it shows the name in its display form, while the
        // request above used the bytes.
        QCOMPARE(m_services->window.calls,
                 (QStringList{"beep", "alert The file could not be opened. | No application could open \u201c"
                                          + fileNames::displayText("n\xff.txt")
                                          + "\u201d. Set one for its kind of file in your desktop's settings. | OK"}));
        QCOMPARE(::unlink(item.constData()), 0); // QTemporaryDir removes by text
    }

    // The drives list reached through ".." is a step in the history: one step back returns to the
    // volume, and a second finds nothing and leaves the panel where it is.
    void levelUpFromVolumeRootShowsDrivesWithVolumeSelected()
    {
        const QString vol = m_folder + "/dir";
        const QList<QByteArray> mounts{QFile::encodeName(vol)};
        Places::setMountListOverrideForTesting(&mounts);
        MyTableView p;
        QVERIFY(shown(p, vol));
        p.activateItem(0, false);
        QCOMPARE(p.panelMode(), int(MyTableView::DrivesList));
        // The volume just left is the chosen row, so activating it would lead straight back.
        QCOMPARE(p.itemAtRow(p.selectedRow())->pathText(), vol);
        p.goBack(); // back to the volume
        QTRY_COMPARE(p.getDisplayPath(), vol);
        p.goBack();
        QCOMPARE(p.getDisplayPath(), vol); // nothing before it
    }

    // With the tab locked and the setting on, activating a folder asks the tab for a new one, and
    // the panel keeps its own folder. The ".." row follows the same rule as an ordinary folder.
    void lockedTabOpensFoldersInNewTabs()
    {
        RecordingTab tab;
        tab.locked = true;
        UserDefaults::standard().setBool("PanefluxChangeLocked", true);
        MyTableView p;
        p.setTab(&tab);
        QVERIFY(shown(p, m_folder));
        // Leaves just the two activations below to be compared.
        tab.calls.clear();
        p.activateItem(p.indexOfPath(m_folder + "/dir"), false);
        p.activateItem(0, false);
        QCOMPARE(tab.calls, (QStringList{"makeNewTab " + m_folder + "/dir", "makeNewTab " + m_dir.path()}));
        QCOMPARE(p.getDisplayPath(), m_folder);
        // init() does not clear this setting, so it is taken back here; otherwise locked tabs
        // would behave differently in later tests.
        UserDefaults::standard().removeObject("PanefluxChangeLocked");
    }

    void pagingAndEnds()
    {
        QTemporaryDir d;
        // Sixty files, f00 to f59, make the last row number 60, as ".." has row 0. The two digits
        // keep name order and number order alike.
        for (int i = 0; i < 60; ++i)
            writeFile(d.filePath(QString("f%1").arg(i, 2, 10, QChar('0'))));
        MyTableView p;
        // The small height matters: a page has to be much shorter than the list, or Page Down
        // would land on the last row.
        p.resize(300, 200);
        p.show();
        QVERIFY(shown(p, d.path()));
        p.setFocus();
        QTest::keyClick(&p, Qt::Key_End);
        QCOMPARE(p.selectedRow(), 60);
        QTest::keyClick(&p, Qt::Key_PageDown);
        // Page Down on the last row stays there and does not wrap to the top.
        QCOMPARE(p.selectedRow(), 60);
        QTest::keyClick(&p, Qt::Key_Home);
        QCOMPARE(p.selectedRow(), 0);
        QTest::keyClick(&p, Qt::Key_PageDown);
        const int down = p.selectedRow();
        // Kept as a range because the length of a page depends on the font and style; 20 is far
        // above what fits into 200 pixels.
        QVERIFY(down > 1 && down < 20);
        QTest::keyClick(&p, Qt::Key_PageUp);
        QCOMPARE(p.selectedRow(), 0);
        // Quick search by typing and Backspace going up.
        QTest::keyClicks(&p, "f3");
        // Both letters count as one prefix, and the first match in list order is chosen: f30, the
        // first of f30 to f39.
        QCOMPARE(p.itemAtRow(p.selectedRow())->displayName(), QString("f30"));
        QTest::keyClick(&p, Qt::Key_Backspace);
        QTRY_COMPARE(p.getDisplayPath(), QFileInfo(d.path()).absolutePath());
    }

    // Covers both ways of selecting in one folder whose rows are "..", dir, a.txt and b.txt,
    // numbered 0 to 3. The ".." row can be selected or marked, but must not reach the lists that
    // operations work on.
    void selectionQueries()
    {
        MyTableView p;
        QVERIFY(shown(p, m_folder));
        // Native: ".." is in getSelection but never in the selected paths.
        p.selectRow(0, false);
        // Adds row 2 to the selection, while selectRow with false replaces what was selected.
        p.select_Row(2);
        QCOMPARE(p.getSelection(), (QStringList{m_dir.path(), m_folder + "/a.txt"}));
        QCOMPARE(p.getSelectedDisplayPaths(), QStringList{m_folder + "/a.txt"});
        QCOMPARE(p.getSelectedNames(), QStringList{"a.txt"});
        // The size of a.txt alone; the selected ".." row adds nothing.
        QCOMPARE(p.getSelectedSizes(), quint64(10));
        // ".." is counted neither as selected nor as an item of the folder.
        QVERIFY2(p.statusText().startsWith("1 of 3 items selected"), qPrintable(p.statusText()));
        // Marked, nothing marked: the cursor row answers, but is not counted.
        p.setNativeSelection(false);
        p.selectPath(m_folder + "/b.txt");
        QCOMPARE(p.getSelectedDisplayPaths(), QStringList{m_folder + "/b.txt"});
        QCOMPARE(p.amountOfSelectedRows(), 0);
        // The cursor is on row 3, but a cursor row is not a marked one.
        QVERIFY(!p.isSelected(3));
        QVERIFY(p.statusText().startsWith("b.txt"));
        p.select_Row(2);
        QVERIFY2(p.statusText().startsWith("1 of 3 items selected"), qPrintable(p.statusText())); // one marked row counts
        p.selectAll();
        QCOMPARE(p.amountOfSelectedRows(), 4); // ".." marked too
        QVERIFY2(p.statusText().startsWith("3 of 3 items selected"), qPrintable(p.statusText()));
        // The ".." row is marked too, which makes four marked rows but only three paths.
        QCOMPARE(p.getSelectedDisplayPaths().size(), 3);
        p.deselect();
        QCOMPARE(p.amountOfSelectedRows(), 0);
        p.selectPath(QStringLiteral("/no/such/path")); // changes nothing
        QCOMPARE(p.selectedRow(), 3);
        // The capital finds a.txt, so case does not matter. The answer is the row number, and the
        // cursor moves there.
        QCOMPARE(p.selectNamePrefix("A"), 2);
        // No match gives -1 and leaves the cursor on row 2, which the next check confirms.
        QCOMPARE(p.selectNamePrefix("zz"), -1);
        QCOMPARE(p.selectedRow(), 2);
    }

    void marksAcrossTwoPanelsShareTheAnchor()
    {
        QTemporaryDir d;
        for (int i = 0; i < 8; ++i)
            writeFile(d.filePath(QString("r%1").arg(i)));
        MyTableView left, right;
        // Both panels are shown at a size that holds all nine rows, since a click needs a row that
        // is laid out and visible.
        for (MyTableView *p : {&left, &right}) {
            p->setNativeSelection(false);
            p->resize(300, 400);
            p->show();
            QVERIFY(shown(*p, d.path()));
        }
        // Turns a row number into a point in viewport coordinates, which is what clicks sent to
        // the viewport need.
        auto rowPoint = [](MyTableView &p, int row) {
            return p.visualRect(p.itemModel()->index(row, 0)).center();
        };
        QTest::mouseClick(left.viewport(), Qt::LeftButton, {}, rowPoint(left, 2));
        // A Shift-click marks from the anchor to the clicked row. The anchor is row 2, set by the
        // click in the left panel, although the right panel has had no click yet.
        QTest::mouseClick(right.viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(right, 5));
        QList<int> marked;
        for (int i = 0; i < right.rowCount(); ++i)
            if (right.isSelected(i))
                marked << i;
        QCOMPARE(marked, (QList<int>{2, 3, 4, 5})); // the range starts at the other panel's row
        // Command-click clears the clicked row's mark.
        QTest::mouseClick(right.viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(right, 3));
        QVERIFY(!right.isSelected(3));
        // Space toggles the cursor row's mark.
        right.setFocus();
        QTest::keyClick(&right, Qt::Key_Space);
        // The Control-click moved the cursor to row 3 while it cleared the mark, so Space sets
        // that same mark again.
        QVERIFY(right.isSelected(3));
    }

    // A panel with rows always has a selected row; the panel without the
    // window's focus draws its selection in the inactive grey.
    void selectionNeverEmptyAndInactiveGrey()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        // Made with new and without a parent: adding them to the layout gives them to the window,
        // which deletes them.
        auto *left = new MyTableView, *right = new MyTableView;
        layout->addWidget(left);
        layout->addWidget(right);
        window.resize(800, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (MyTableView *p : {left, right})
            QVERIFY(shown(*p, m_folder));
        left->setFocus();
        const QModelIndex a = left->itemModel()->index(2, 0);
        // A point close to the lower edge. The check that follows makes sure no row lies under it,
        // as four rows leave room in a window of this height.
        const QPoint blank(20, left->viewport()->height() - 10);
        QVERIFY(!left->indexAt(blank).isValid());
        QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, left->visualRect(a).center());
        QCOMPARE(left->getSelectedDisplayPaths(), QStringList{m_folder + "/a.txt"});
        // Three clicks that could each empty the selection: a plain one and a Control-click on
        // blank space, then a Control-click on the only selected row. a.txt has to stay selected
        // through all of them.
        QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, blank);
        QTest::mouseClick(left->viewport(), Qt::LeftButton, Qt::ControlModifier, blank);
        QTest::mouseClick(left->viewport(), Qt::LeftButton, Qt::ControlModifier, left->visualRect(a).center());
        QCOMPARE(left->getSelectedDisplayPaths(), QStringList{m_folder + "/a.txt"});
        QCOMPARE(left->numberOfSelectedRows(), 1);
        // Control-click still adds and removes rows while another stays.
        QTest::mouseClick(left->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          left->visualRect(left->itemModel()->index(3, 0)).center());
        QCOMPARE(left->numberOfSelectedRows(), 2);
        // The same Control-click that was refused above now removes a.txt, because b.txt remains
        // selected.
        QTest::mouseClick(left->viewport(), Qt::LeftButton, Qt::ControlModifier, left->visualRect(a).center());
        QCOMPARE(left->getSelectedDisplayPaths(), QStringList{m_folder + "/b.txt"});

        right->selectRow(2, false);
        // Draws the panel and looks along the middle line of the row, at every third pixel, for
        // the exact inactive colour. One match is enough, so text drawn over the background does
        // not disturb the search.
        auto rowHasGrey = [](MyTableView *p, int row) {
            const QImage img = p->viewport()->grab().toImage();
            const QRect r = p->visualRect(p->itemModel()->index(row, 0));
            const QRgb grey = MyTableView::inactiveHighlightColor().rgb();
            for (int x = 0; x < img.width(); x += 3)
                if (img.pixel(x, r.center().y()) == grey)
                    return true;
            return false;
        };
        // The left panel has the focus, so the right one is grey. The left panel's selected row is
        // 3, b.txt, after the clicks above.
        QVERIFY(rowHasGrey(right, 2));
        QVERIFY(!rowHasGrey(left, 3));
        // Moving the focus has to redraw both panels with the colours swapped, while their
        // selections stay the same.
        right->setFocus();
        QVERIFY(rowHasGrey(left, 3));
        QVERIFY(!rowHasGrey(right, 2));
    }

    // Space on a folder starts a walk that adds up its files in the background. The first half
    // lets the walk finish, the second cancels it at once.
    void spaceComputesFolderSizes()
    {
        MyTableView p;
        QVERIFY(shown(p, m_folder));
        p.selectPath(m_folder + "/dir");
        QTest::keyClick(&p, Qt::Key_Space);
        FSItemPtr dir = p.itemAtRow(p.indexOfPath(m_folder + "/dir"));
        // inner.txt, the one file inside, has 5 bytes. The value arrives from the walk through the
        // event loop, hence the retry.
        QTRY_COMPARE(dir->size(), quint64(5));
        QCOMPARE(dir->dictionary().sizeText(), QString("5"));
        QVERIFY(!p.isComputingSizes());
        // Esc right away: the folder shows what it showed before, and what
        // the walk still reports never reaches the row.
        dir->dictionary().setSize("--");
        // Puts the row back to the look of a folder not yet measured, so that a late result of 5
        // could be told from the restored value.
        dir->dictionary().setRealSize(0);
        QTest::keyClick(&p, Qt::Key_Space);
        // Confirms that the walk is under way before Escape; otherwise the cancelling would not be
        // tested at all.
        QVERIFY(p.isComputingSizes());
        QTest::keyClick(&p, Qt::Key_Escape);
        QVERIFY(!p.isComputingSizes());
        QCOMPARE(dir->dictionary().sizeText(), QString("--"));
        // Gives reports already on their way time to arrive, so the checks below show that they
        // are dropped.
        QTest::qWait(200);
        QCOMPARE(dir->dictionary().sizeText(), QString("--"));
        QCOMPARE(dir->size(), quint64(0));
    }

    void clipboard()
    {
        MyTableView p;
        QVERIFY(shown(p, m_folder));
        p.selectPath(m_folder + "/a.txt");
        // Adds b.txt, row 3, to the selection, which makes two items to copy.
        p.select_Row(3);
        p.copy();
        const QMimeData *m = QApplication::clipboard()->mimeData();
        // Copying offers two forms at once: names as text, for pasting into an editor, and file
        // addresses, for pasting as files.
        QCOMPARE(m->text(), QString("a.txt\nb.txt"));
        QCOMPARE(m->urls(), (QList<QUrl>{QUrl::fromLocalFile(m_folder + "/a.txt"), QUrl::fromLocalFile(m_folder + "/b.txt")}));
        // Paste depends on the file addresses in the clipboard. After copyPathToClipboard it holds
        // text alone, and the same question gets the answer no.
        QVERIFY(p.validateAction("paste:"));
        p.copyPathToClipboard();
        QCOMPARE(QApplication::clipboard()->text(), m_folder + "/a.txt\n" + m_folder + "/b.txt");
        QVERIFY(!p.validateAction("paste:")); // text only
        // Paste goes to the controller with the inactive panel as sender.
        QObject inactive;
        m_services->window.inactive = &inactive;
        // The files have to be copied again, as the paths put there as text have replaced them.
        p.copy();
        p.paste();
        QCOMPARE(m_services->window.calls.last(),
                 "copyFromOutside " + m_folder + "/a.txt," + m_folder + "/b.txt -> " + m_folder);
    }

    void labelColour()
    {
        QTemporaryDir d;
        writeFile(d.filePath("a"));
        writeFile(d.filePath("b"));
        QVERIFY(QFile::link(d.filePath("a"), d.filePath("link")));
        MyTableView p;
        QVERIFY(shown(p, d.path()));
        // Tries the attribute support with a harmless name first. Colours are read back from the
        // files below, so without that support the test is skipped and not failed.
        if (!posix::setXattr(QFile::encodeName(d.filePath("b")), "user.test", "1"))
            QSKIP("the temporary folder keeps no user attributes");
        p.selectAll();
        p.setColorForRow(5); // label 2
        // Read from the file itself; the row's own value, checked two lines further down, could be
        // right without anything having been stored.
        QCOMPARE(colorOfPath(QFile::encodeName(d.filePath("a"))), 5);
        QCOMPARE(colorOfPath(QFile::encodeName(d.filePath("b"))), 5);
        // The mask keeps bits 1 to 3, which hold the label number one bit up: label 2 gives 2 * 2
        // = 4.
        QCOMPARE(p.itemAtRow(p.indexOfPath(d.filePath("b")))->dictionary().colorKey & 0x0E, 4);
        // Zero takes the colour off again; the rows are still selected from before.
        p.setColorForRow(0);
        QCOMPARE(colorOfPath(QFile::encodeName(d.filePath("a"))), 0);
    }

    // Goes through the ways an edit can end, on one panel and in order: cancelled, refused for a
    // taken name, kept open for a bad name, and carried out. The cursor stays on old.txt through
    // the refusals, so the same row is edited each time.
    void inlineRename()
    {
        QTemporaryDir d;
        writeFile(d.filePath("old.txt"), 3);
        writeFile(d.filePath("other"), 4);
        MyTableView p;
        p.resize(400, 300);
        p.show();
        QVERIFY(shown(p, d.path()));
        p.setFocus();
        p.selectPath(d.filePath("old.txt"));
        // Escape leaves the name as it was.
        QTest::keyClick(&p, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(p.isEditingName());
        QTest::keyClicks(p.nameEditor(), "zzz");
        QTest::keyClick(p.nameEditor(), Qt::Key_Escape);
        QVERIFY(!p.isEditingName());
        QVERIFY(QFile::exists(d.filePath("old.txt")));
        // A taken name warns and renames nothing.
        QVERIFY(p.editName(p.selectedRow()));
        // Asked for again after each start of editing, so that no field from an earlier edit is
        // used.
        auto *edit = p.nameEditor();
        QVERIFY(edit);
        edit->setText("other");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(m_services->window.calls.last(), QString("fireWarning Item Exists"));
        // other has 4 bytes and old.txt 3, so a rename that had replaced the file would show in
        // the size.
        QCOMPARE(QFileInfo(d.filePath("other")).size(), 4);
        // "/" keeps the field open; a case-only change renames.
        QVERIFY(p.editName(p.selectedRow()));
        edit = p.nameEditor();
        edit->setText("a/b");
        QTest::keyClick(edit, Qt::Key_Return);
        // The field is still the same one, so the next name goes straight into it without another
        // editName.
        QVERIFY(p.isEditingName());
        edit->setText("OLD.txt");
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!p.isEditingName());
        // Read from the disk, which shows that the file was really renamed and that other is still
        // there.
        QCOMPARE(QDir(d.path()).entryList(QDir::Files, QDir::Name), (QStringList{"OLD.txt", "other"}));
        // The cursor follows the file to its new name.
        QCOMPARE(p.itemAtRow(p.selectedRow())->pathText(), d.filePath("OLD.txt"));
        // The ".." row and the drives list never edit.
        QVERIFY(!p.editName(0));
        p.showDrives();
        QVERIFY(!p.editName(0));
    }

    // A click on the name of the row already chosen starts editing after a delay. The test places
    // clicks by time and by position, and the order of the waits matters.
    void slowClickRenames()
    {
        QTemporaryDir d;
        writeFile(d.filePath("name.txt"));
        MyTableView p;
        p.resize(600, 300);
        p.show();
        p.activateWindow();
        // The one-second pause counts from the moment the panel becomes active, so the window has
        // to be active before any click.
        QVERIFY(QTest::qWaitForWindowActive(&p));
        QVERIFY(shown(p, d.path()));
        p.setFocus();
        p.selectPath(d.filePath("name.txt"));
        // The file is row 1, after "..".
        const QRect cell = p.visualRect(p.itemModel()->index(1, MyTableView::NameColumn));
        // Forty pixels from the left edge fall on the name, and ten from the right edge fall
        // beyond it, since the window is wide and the name short.
        const QPoint onText(cell.left() + 40, cell.center().y());
        const QPoint besideText(cell.right() - 10, cell.center().y());
        // Within a second of the panel becoming active: no editing.
        QTest::mouseClick(p.viewport(), Qt::LeftButton, {}, onText);
        // Longer than the half second after which editing would start, so its absence means the
        // click was ignored and not merely early.
        QTest::qWait(700);
        QVERIFY(!p.isEditingName());
        // Together with the 700 ms above this makes 1200 ms, which puts the next click past the
        // first second.
        QTest::qWait(500);
        // Beside the text: no editing.
        QTest::mouseClick(p.viewport(), Qt::LeftButton, {}, besideText);
        QTest::qWait(700);
        QVERIFY(!p.isEditingName());
        // On the name, after the second: editing starts half a second later.
        QTest::mouseClick(p.viewport(), Qt::LeftButton, {}, onText);
        // The click alone opens nothing; the delay leaves room for a double click.
        QVERIFY(!p.isEditingName());
        QTRY_VERIFY_WITH_TIMEOUT(p.isEditingName(), 2000);
        QTest::keyClick(p.nameEditor(), Qt::Key_Escape);
        QVERIFY(!p.isEditingName());
        QVERIFY(QFile::exists(d.filePath("name.txt")));
    }

    // Typing with Shift finds a row through the look-up field; Return then
    // opens that row at once, while Escape and Tab only close the field.
    void lookUpThenKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Return") << int(Qt::Key_Return) << true;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << false;
    }
    // The row found by typing has to be the target whichever key ends the search. Only the effect
    // on opening differs, and it is read from the window double.
    void lookUpThenKey()
    {
        QFETCH(int, key);
        QFETCH(bool, opens);
        MyTableView p;
        p.resize(600, 300);
        p.show();
        p.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&p));
        QVERIFY(shown(p, m_folder));
        p.setFocus();
        QTest::keyClick(&p, 'D', Qt::ShiftModifier);
        // One look-up field serves the panels, so it is reached through its shared instance and
        // not through p.
        FileLookUp *look = FileLookUp::sharedInstance();
        // The field appears through the event loop, and the key below would go elsewhere if it
        // were sent before that.
        QTRY_VERIFY(look->isUp());
        QCOMPARE(look->text(), QStringLiteral("D"));
        QCOMPARE(p.selectedRow(), p.indexOfPath(m_folder + "/dir"));
        m_services->clear();
        // Sent to whatever has the keyboard focus, as a real key press would be.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY(!look->isUp());
        const QStringList opened{"displayLocation " + m_folder + "/dir"};
        // Exactly one opening for Return and Enter, and no call at all for Escape and Tab.
        QCOMPARE(m_services->window.calls, opens ? opened : QStringList());
        QCOMPARE(p.selectedRow(), p.indexOfPath(m_folder + "/dir"));
    }

    // ---- Mounted file systems -------------------------------------------

    void upFromRoot_data()
    {
        QTest::addColumn<bool>("mountpoint");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QString>("after"); // "stay", "folder", "drives"
        QTest::newRow("mounted session stays") << true << true << "stay";
        QTest::newRow("archive returns to its folder") << false << true << "folder";
        QTest::newRow("archive deleted meanwhile") << false << false << "drives";
    }
    void upFromRoot()
    {
        QFETCH(bool, mountpoint);
        QFETCH(bool, fileExists);
        QFETCH(QString, after);
        QTemporaryDir d;
        const QString arc = d.filePath("box.arc");
        writeFile(arc);
        auto fs = makeMemoryFs<>();
        fs->mountpoint = mountpoint;
        // The place of the archive on disk. The ".." row takes its path from here, the folder that
        // holds box.arc.
        fs->realPath = arc;
        fs->addFile("/x.txt");
        MyTableView p;
        QVERIFY(shown(p, d.path()));
        p.enterArchive(arc, "/", fs);
        QCOMPARE(p.panelMode(), int(MyTableView::MountedFileSystem));
        QCOMPARE(p.itemAtRow(0)->pathText(), d.path());
        // Removed after the archive was entered, so the panel has to notice the loss when going up
        // and cannot rely on what it saw earlier.
        if (!fileExists)
            QVERIFY(QFile::remove(arc));
        std::weak_ptr<MemoryFileSystem> weak = fs;
        // From here on the test no longer keeps the file system alive, so staying in it depends on
        // the panel's own hold.
        fs.reset();
        p.activateItem(0, false);
        if (after == "stay") {
            QCOMPARE(p.panelMode(), int(MyTableView::MountedFileSystem));
            QVERIFY(p.currentFileSystem());
        } else if (after == "folder") {
            QTRY_COMPARE(p.getDisplayPath(), d.path());
            // The archive is the chosen row, as a folder just left would be.
            QTRY_COMPARE(p.selectedRow(), p.indexOfPath(arc));
            QVERIFY(!p.currentFileSystem());
        } else {
            // With the archive gone there is no item to return to, so the panel falls back to the
            // drives list.
            QCOMPARE(p.panelMode(), int(MyTableView::DrivesList));
            QVERIFY(!p.currentFileSystem());
        }
    }

    // Follows one panel through a session: entering a folder, refreshing after a notice, back and
    // forward, and up. Each step starts from where the one before it ended.
    void insideFileSystem()
    {
        auto fs = makeMemoryFs<MemReloader>();
        fs->mountpoint = true;
        fs->addFile("/docs/one.txt", "1");
        fs->addFile("/docs/two.txt", "22");
        fs->addFile("/top.txt");
        MyTableView p;
        QVERIFY(listed(p, [&] { p.displayArchiveLocation(fs, "/"); }));
        QCOMPARE(names(p), (QStringList{"..", "docs", "top.txt"}));
        QVERIFY(listed(p, [&] { p.activateItem(1, false); })); // into docs
        QCOMPARE(p.getDisplayPath(), QString("/docs"));
        QCOMPARE(names(p), (QStringList{"..", "one.txt", "two.txt"}));
        // Two bytes of content, "22", give the size 2.
        QCOMPARE(p.itemAtRow(2)->dictionary().sizeText(), QString("2"));
        QCOMPARE(p.itemAtRow(2)->kind(), QString("--"));
        // A refresh asks the file system to forget its cache, then diffs.
        FSItemPtr one = p.itemAtRow(1);
        // Added behind the panel's back: it shows up only once the panel asks the file system
        // again.
        fs->addFile("/docs/three.txt");
        p.activateNotifications();
        QVERIFY(refreshed(p, [&] {
            // The notice carries the file system and the folder that changed.
            NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocationOnFileSystem,
                                                     QVariantList{QVariant::fromValue<FileSystemRef>(fs), "/docs"});
        }));
        QVERIFY(fs->calls().contains("reloadPath /docs"));
        QCOMPARE(names(p), (QStringList{"..", "one.txt", "three.txt", "two.txt"}));
        // The row object for one.txt is kept, as in a refresh of a local folder.
        QCOMPARE(p.itemAtRow(1), one);
        // Back and forward move between the two folders.
        QVERIFY(listed(p, [&] { p.goBack(); }));
        QCOMPARE(p.getDisplayPath(), QString("/"));
        QVERIFY(listed(p, [&] { p.goForward(); }));
        QCOMPARE(p.getDisplayPath(), QString("/docs"));
        // Up one folder selects the folder just left.
        QVERIFY(listed(p, [&] { p.activateItem(0, false); }));
        QCOMPARE(p.getDisplayPath(), QString("/"));
        QCOMPARE(p.itemAtRow(p.selectedRow())->displayName(), QString("docs"));
    }

    // A listing that fails must not look like an empty folder: the status line gives the reason,
    // and ".." remains to leave by. The first listing and a later refresh are both covered.
    void failedListingLeavesLevelUpAndSaysWhy()
    {
        auto fs = makeMemoryFs<>();
        fs->addFile("/a");
        fs->failListing = true;
        MyTableView p;
        QVERIFY(listed(p, [&] { p.displayArchiveLocation(fs, "/"); }));
        QCOMPARE(names(p), QStringList{".."});
        QCOMPARE(p.statusText(), QString("\u201c/\u201d could not be read: Cannot list /"));
        fs->failListing = false;
        QVERIFY(refreshed(p, [&] { p.updateFSList("/"); }));
        // The same panel recovers once the listing works again, without being opened anew.
        QCOMPARE(names(p), (QStringList{"..", "a"}));
        fs->failListing = true;
        QVERIFY(refreshed(p, [&] { p.updateFSList("/"); }));
        // A failing refresh takes the old rows away too, since nothing confirms that they still
        // exist.
        QCOMPARE(names(p), QStringList{".."});
    }

    // The part before ": " names the recorder expected to receive the call, and the rest is the
    // call itself.
    void openingFilesInside_data()
    {
        QTest::addColumn<bool>("activator");
        QTest::addColumn<bool>("archive");
        QTest::addColumn<QString>("expected");
        QTest::newRow("session opens it itself") << true << false << "fs: activateItemAtPath /f.txt";
        QTest::newRow("archive info window") << false << true << "registry: showArchiveInfo /f.txt";
        QTest::newRow("no info for this kind")
            << false << false << "window: alert Info Window | Sorry, but Get Info feature is not defined for this kind of item. | OK";
    }
    // Opening a file inside goes to one of three places: the file system, if it can open items
    // itself, the archive information window, or an alert that there is nothing to show.
    void openingFilesInside()
    {
        QFETCH(bool, activator);
        QFETCH(bool, archive);
        QFETCH(QString, expected);
        // Held by the base type, because the data row decides which kind is made.
        std::shared_ptr<MemoryFileSystem> fs;
        if (activator)
            fs = makeMemoryFs<MemActivator>();
        else
            fs = makeMemoryFs<>();
        fs->addFile("/f.txt");
        // The registry decides what counts as an archive; without this entry the same file system
        // leads to the alert.
        if (archive)
            m_services->registry.archiveFileSystems << fs.get();
        MyTableView p;
        QVERIFY(listed(p, [&] { p.displayArchiveLocation(fs, "/"); }));
        // The listing is recorded by the file system as well, so its calls are dropped before the
        // activation.
        fs->clearCalls();
        p.activateItem(1, false);
        QStringList calls = expected.startsWith("fs: ") ? fs->calls()
                          : expected.startsWith("registry: ") ? m_services->registry.calls
                                                              : m_services->window.calls;
        QCOMPARE(calls, QStringList{expected.mid(expected.indexOf(": ") + 2)});
        // The file system took the item itself, so neither the window nor the registry may have
        // been asked in addition.
        if (activator)
            QVERIFY(m_services->window.calls.isEmpty() && m_services->registry.calls.isEmpty());
    }

    void renameInside()
    {
        auto fs = makeMemoryFs<>();
        fs->addFile("/a.txt");
        MyTableView p;
        p.resize(400, 300);
        p.show();
        // After a rename the panel learns of the change through the update notice, so it has to be
        // listening.
        p.activateNotifications();
        QVERIFY(listed(p, [&] { p.displayArchiveLocation(fs, "/"); }));
        p.setFocus();
        p.selectRow(1, false);
        // Edits row 1, types the name and confirms. The checks inside end this helper alone, so
        // the checks after each call are what judge the result.
        auto typeName = [&](const QString &name) {
            QVERIFY(p.editName(1));
            auto *edit = p.nameEditor();
            QVERIFY(edit);
            edit->setText(name);
            QTest::keyClick(edit, Qt::Key_Return);
        };
        typeName("x/y"); // refused silently
        QVERIFY(fs->exists("/a.txt"));
        QVERIFY(m_services->window.calls.isEmpty());
        // While another operation uses the session, the rename is refused with an alert and the
        // file keeps its name.
        fs->busy = true;
        typeName("b.txt");
        QVERIFY(fs->exists("/a.txt"));
        // The first 45 characters are exactly the expected text; the wording after them is left
        // open.
        QCOMPARE(m_services->window.calls.last().left(45), QString("alert Cannot perform the action on FTP server"));
        fs->busy = false;
        // The same name is accepted once the session is free, so the refusal above was due to the
        // busy state alone.
        typeName("b.txt");
        QVERIFY(fs->exists("/b.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(names(p), (QStringList{"..", "b.txt"}), scaledTimeout(5000)); // refreshed through the notice
        // Not writable: no editing at all. Asked for by its key, the
        // refusal is said, naming the archive by its file.
        fs->writable = false;
        QVERIFY(!p.editName(1));
        QVERIFY(!p.editName(0));
        m_services->window.calls.clear();
        p.selectRow(1, false);
        QApplication::setActiveWindow(&p);
        p.setFocus();
        // The key has to reach the panel itself, so the focus is confirmed before it is sent.
        QTRY_VERIFY(p.window()->focusWidget() == &p);
        QTest::keyClick(&p, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!p.isEditingName());
        QCOMPARE(m_services->window.calls,
                 (QStringList{"beep", QString::fromUtf8("alert Cannot rename | \u201ctest.arc\u201d is read-only: items "
                                                        "cannot be renamed in it. | Close")}));
        // Move's greyed command leaves its key to the panel, which says why.
        m_services->window.calls.clear();
        QTest::keyClick(&p, Qt::Key_F6);
        QCOMPARE(m_services->window.calls,
                 (QStringList{"beep", QString::fromUtf8("alert Cannot move | \u201ctest.arc\u201d is read-only: items "
                                                        "cannot be moved out of it. | Close")}));
    }

    // Runs download, upload and delete against a file system that is writable, read-only or busy.
    // Started operations go to the operations double, refusals to the window double, so a refusal
    // is proved by the second changing and the first not.
    void transfersAndRefusals()
    {
        auto fs = makeMemoryFs<>();
        fs->addFile("/f.txt");
        MyTableView p, other;
        QVERIFY(shown(other, m_folder));
        // The target of a transfer is whatever the panel opposite shows, here a local folder.
        m_services->window.opposite = &other;
        QVERIFY(listed(p, [&] { p.displayArchiveLocation(fs, "/"); }));
        p.selectRow(1, false);
        // Switches the question before an operation off, which the recorded download reflects;
        // deleting still asks, as checked further down.
        UserDefaults::standard().setInteger("PanefluxShouldPromptOperations", 0);
        p.startArchiveDownload();
        QCOMPARE(m_services->operations.calls.last(), "Unpack /f.txt -> " + m_folder + " other");
        // Upload into a panel that shows no file system: a beep.
        p.startArchiveUpload();
        QCOMPARE(m_services->window.calls.last(), QString("beep"));
        // A read-only file system (an archive) says so, besides the beep.
        fs->writable = false;
        p.deleteFS();
        // mid(1) passes over the beep of the refused upload just above.
        QCOMPARE(m_services->window.calls.mid(1),
                 (QStringList{"beep", QString::fromUtf8("alert Cannot delete | \u201ctest.arc\u201d is read-only: items "
                                                        "cannot be deleted in it. | Close")}));
        // The last started operation is still the download, so no deletion began.
        QVERIFY(m_services->operations.calls.last().startsWith("Unpack"));
        {
            MyTableView local;
            QVERIFY(shown(local, m_folder));
            // Turns the arrangement round: the local panel becomes the source and the read-only
            // file system the target.
            m_services->window.opposite = &p;
            local.selectRow(1, false);
            local.startArchiveUpload();
            QCOMPARE(m_services->window.calls.last(),
                     QString::fromUtf8("alert Destination is not writable! | \u201ctest.arc\u201d is read-only: items "
                                       "cannot be copied into it. | Close"));
            QVERIFY(m_services->operations.calls.last().startsWith("Unpack"));
            // The local panel is about to go, and the checks that follow again use p as the
            // source.
            m_services->window.opposite = &other;
        }
        m_services->window.calls.clear();
        fs->writable = true;
        fs->busy = true;
        p.deleteFS();
        QVERIFY(m_services->window.calls.last().startsWith("alert Cannot perform"));
        fs->busy = false;
        p.deleteFS();
        // Ends in "prompt" although prompting is switched off: a deletion is confirmed regardless
        // of that setting.
        QCOMPARE(m_services->operations.calls.last(), QString("Delete /f.txt ->  prompt"));
        // No opposite panel: nothing starts.
        m_services->window.opposite = nullptr;
        // Counted beforehand, because comparing the last call would miss a second one with the
        // same text.
        const int before = int(m_services->operations.calls.size());
        p.startArchiveDownload();
        QCOMPARE(m_services->operations.calls.size(), before);
        // Copy leaves the clipboard alone in a file system; paste is off.
        QApplication::clipboard()->setText("keep");
        p.copy();
        // Items inside a file system have no local address to offer, so what the user had in the
        // clipboard is kept.
        QCOMPARE(QApplication::clipboard()->text(), QString("keep"));
        QVERIFY(!p.validateAction("paste:"));
        UserDefaults::standard().removeObject("PanefluxShouldPromptOperations");
    }

    void copyPathUsesFullPathOfFileSystem()
    {
        auto fs = makeMemoryFs<MemFullPath>();
        fs->addFile("/dir/f.txt");
        MyTableView p;
        QVERIFY(listed(p, [&] { p.displayArchiveLocation(fs, "/dir"); }));
        p.selectRow(1, false);
        p.copyPathToClipboard();
        QCOMPARE(QApplication::clipboard()->text(), QString("mem://user@host/dir/f.txt"));
    }

    // When the file system a panel shows is unmounted elsewhere, the panel has to let go of it and
    // show something that still exists.
    void unmountOfShownFileSystemShowsDrives()
    {
        auto fs = makeMemoryFs<>();
        fs->mountpoint = true;
        MyTableView p;
        // Without this the unmount notice would pass the panel by.
        p.activateNotifications();
        QVERIFY(listed(p, [&] { p.displayArchiveLocation(fs, "/"); }));
        NotificationCenter::defaultCenter().post(keys::PanefluxUnmountFTP, QVariant::fromValue<FileSystemRef>(fs));
        // Checked straight after the notice: the change has to be complete when post() returns,
        // and no wait is given for it.
        QCOMPARE(p.panelMode(), int(MyTableView::DrivesList));
        QVERIFY(!p.currentFileSystem());
    }
};

// Provides main() for the test class. The moc output is included below because the class with
// Q_OBJECT is declared in a source file and not in a header.
PF_TEST_MAIN_WIDGETS(TestFilePanel)
#include "tst_filepanel.moc"
