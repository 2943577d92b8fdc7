// Tunedeck in the real application: the bundle found by the plug-in host,
// started from its toolbar button and from Extras; without a player the
// alert, with a player volume its library mounted ("iPod", then "iPod (1)")
// and shown in the focused panel; a track copied out to the other panel by
// Copy; the info window for a folder and a track.
#include "appdriver.h"
#include "dbbuilder.h"
#include "pftest.h"

#include "app/ui/applicationshell.h"
#include "app/ui/commandmenus.h"
#include "app/ui/composition.h"
#include "app/ui/extrasmenu.h"
#include "app/ui/pfwindow.h"
#include "app/ui/browsepanel.h"
#include "base/places.h"
#include "panels/keys.h"
#include "panels/ui/mytableview.h"
#include "pluginhost/pluginfinder.h"
#include "pluginhost/ui/paneflux.h"

#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QToolBar>

using namespace pf;
using dbb::Builder;
using dbb::Track;

namespace {

// Closes every message box as it appears, keeping "title | text | informative text | buttons".
class AlertWatcher : public QObject {
public:
    // One entry for each box closed, in the order they were met.
    QStringList seen;
    // A timer does the watching because a modal box runs its own event loop inside the call that
    // opened it. Timers still fire there, so the box is closed and the blocked call returns.
    AlertWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                // accept() hides the box but need not delete it; the visibility test keeps a later
                // tick from recording the same box twice.
                if (box && box->isVisible()) {
                    QStringList buttons;
                    for (QAbstractButton *b : box->buttons())
                        buttons << b->text();
                    seen << box->windowTitle() + " | " + box->text() + " | " + box->informativeText() + " | " + buttons.join(",");
                    box->accept();
                }
            }
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

// Makes repeatable file contents in which a misplaced block shows up.
QByteArray body(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    // The shifted term makes neighbouring 256-byte blocks differ: byte 0 is 0, while byte 256 is
    // 3328 + 1, which is 1 once cut to a char. The pattern repeats only after 65536 bytes.
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 13 + (i >> 8));
    return b;
}

} // namespace

// The slots share one running application and run in the order they are declared. notConnected()
// has to come first, as it expects nothing to be mounted and mountCopyAndInfo() leaves its mounts
// in place.
class TunedeckPanel : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    std::unique_ptr<ApplicationShell> m_shell;
    // Places gets a pointer to this list, so it must stay alive until cleanupTestCase() takes the
    // override away.
    QList<QByteArray> m_volumes;
    QString m_volume;

    PfWindow *window() const { return m_shell->window(); }
    MyTableView *left() const { return window()->left()->panel(); }
    MyTableView *right() const { return window()->right()->panel(); }
    PanefluxProtocol *host() { return Paneflux::sharedInstance(); }

    // Returns null while the button is not there yet, which lets initTestCase() poll it until the
    // plug-in has been loaded.
    QAction *toolbarButton()
    {
        for (QToolBar *bar : window()->findChildren<QToolBar *>())
            for (QAction *a : bar->actions())
                if (a->text() == QLatin1String("Tunedeck"))
                    return a;
        return nullptr;
    }
    // setUpMenu() is called before the actions are read, since the menu is not opened by a user
    // here. Null means no menu or no such item.
    QAction *extrasItem()
    {
        auto *extras = window()->findChild<ExtasMenu *>();
        if (!extras)
            return nullptr;
        extras->setUpMenu();
        for (QAction *a : extras->actions())
            if (a->text() == QLatin1String("Tunedeck"))
                return a;
        return nullptr;
    }
    QStringList mounted()
    {
        QStringList out;
        for (const auto &fs : host()->mountedFileSystems())
            out << fs->identifier();
        return out;
    }
    // Drops the parent row and sorts, so the comparisons depend neither on the panel's sort order
    // nor on whether ".." is shown.
    QStringList rowNames(MyTableView *p)
    {
        QStringList out;
        for (int i = 0; i < p->rowCount(); ++i)
            out << p->itemAtRow(i)->displayName();
        out.removeAll("..");
        out.sort();
        return out;
    }
    void run(const QString &command) { pftest::runCommand(*m_shell, command); }
    // Clicks a toolbar button of the main window.
    void press(QAction *a) { pftest::trigger(*m_shell, a, QStringLiteral("toolbar button")); }
    // Focuses the panel first, so that the command run next acts on this selection. Returns false,
    // selecting nothing, if the path has no row.
    bool choose(MyTableView *p, const QString &path)
    {
        p->setFocus();
        const int row = p->indexOfPath(path.toUtf8());
        if (row < 0)
            return false;
        p->selectRow(row, false);
        return true;
    }

private Q_SLOTS:
    // The plug-in folder, the player volume and the mount list are all in place before the shell
    // is created, so the application starts with the test's surroundings and not the user's.
    void initTestCase()
    {
        const QString plugins = m_tmp.path() + "/Plug-Ins";
        QVERIFY(pftest::copyFolder(qEnvironmentVariable("PF_BINARY_DIR") + "/Plug-Ins/Tunedeck.bundle", plugins + "/Tunedeck.bundle"));
        qputenv("PANEFLUX_PLUGINS_DIR", QFile::encodeName(plugins));

        m_volume = m_tmp.path() + "/IPOD";
        // The sizes all differ, so a later check of 300000 or 900 bytes also tells which track
        // arrived. "Talk" has no album and no genre.
        QList<Track> tracks{{1, "Intro", "Ann", "First", "Pop", "", ":iPod_Control:Music:F00:AAAA.mp3", 300000, 1},
                            {2, "Outro", "Ann", "First", "Pop", "", ":iPod_Control:Music:F01:BBBB.mp3", 900, 1},
                            {3, "Talk", "Bob", "", "", "", ":iPod_Control:Music:F01:CCCC.mp3", 400, 4}};
        Builder b;
        QList<QPair<QString, QByteArray>> files;
        // Each track gets a file exactly as long as its record says, at the path its
        // colon-separated location stands for.
        for (const Track &t : tracks)
            files.append({dbb::playerPath(t.location), body(int(t.size))});
        QVERIFY(dbb::makeVolume(m_volume, b.database({b.tracks(tracks), b.playlists({{"iPod", 1, true, {1, 2, 3}}, {"Road", 2, false, {2, 3}}})}), files));
        // The list is still empty here, so the application starts with no player connected.
        Places::setMountListOverrideForTesting(&m_volumes);

        // Copy: is run later with nobody to answer a prompt.
        prefs::ShouldPromptOperations.set(false);
        Composition::installServices();
        m_shell = std::make_unique<ApplicationShell>();
        m_shell->start();
        QTRY_VERIFY(window()->isVisible());
        QApplication::setActiveWindow(window());
        // Plug-ins are found some time after the start, so first the plug-in and then its button
        // are waited for.
        QTRY_VERIFY(PluginFinder::sharedInstance().toolbarPluinWithIdentifier("com.Kestrum.Tunedeck"));
        QTRY_VERIFY(toolbarButton());
    }
    void cleanupTestCase()
    {
        // The shell goes first, so the application is never running without the override.
        m_shell.reset();
        Places::setMountListOverrideForTesting(nullptr);
    }

    void notConnected()
    {
        m_volumes = {};
        Places::setMountListOverrideForTesting(&m_volumes);
        // Must exist before the button is pressed: a modal alert would otherwise hold up press()
        // with nothing to close it.
        AlertWatcher alerts;
        press(toolbarButton());
        QTRY_COMPARE(alerts.seen.size(), 1);
        // The window title and the text are the same sentence, hence the repeated first part.
        QCOMPARE(alerts.seen.first(), QString("iPod is not connected | iPod is not connected | Sorry, but it seems that your iPod "
                                              "is not connected to your computer. Please connect it and try again. | Close"));
        QCOMPARE(mounted(), QStringList());
    }

    void mountCopyAndInfo()
    {
        m_volumes = {QFile::encodeName(m_volume)};
        Places::setMountListOverrideForTesting(&m_volumes);
        const QString dest = m_tmp.path() + "/dest";
        QDir().mkpath(dest);
        // The right panel is the target of Copy:, so its listing has to be finished before
        // anything is copied.
        right()->displayLocation(QFile::encodeName(dest));
        QTRY_VERIFY(!right()->isListing());

        // The library opens in the focused panel.
        left()->setFocus();
        QAction *extras = extrasItem();
        QVERIFY(extras);
        extras->trigger();
        QTRY_COMPARE(mounted(), QStringList({"iPod"}));
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::MountedFileSystem));
        QTRY_VERIFY(!left()->isListing());
        // There is no "Movies" folder here, unlike in a library that holds a film.
        QCOMPARE(rowNames(left()), QStringList({"Albums", "Artists", "Composers", "Genres", "Playlists", "Podcasts", "Songs"}));
        // Kept so that the later steps can return to this first mount once a second one exists.
        auto fs = left()->currentFileSystemRef();
        QVERIFY(fs);

        // A second start mounts the same player again under a new name.
        left()->setFocus();
        press(toolbarButton());
        QTRY_COMPARE(mounted(), QStringList({"iPod", "iPod (1)"}));

        // Copy a track out of "Songs" to the local folder of the other panel.
        left()->displayArchiveLocation(fs, "/Songs/");
        QTRY_VERIFY(!left()->isListing() && left()->rowCount() >= 3);
        QCOMPARE(rowNames(left()), QStringList({"Intro.mp3", "Outro.mp3", "Talk.mp3"}));
        QVERIFY(choose(left(), "/Songs/Intro.mp3"));
        run("Copy:");
        // Waits for the full size, not for the file to appear, because a copy under way is
        // shorter. A missing file counts as size 0, and each poll makes a new QFileInfo to read
        // the size afresh.
        QTRY_VERIFY(QFileInfo(dest + "/Intro.mp3").size() == 300000);
        QTRY_VERIFY(!pftest::visibleTopLevel("Unpack"));
        // Equal sizes do not prove equal bytes. cmp -s prints nothing and returns 0 only if the
        // files are identical; if it cannot be started, the result is negative and the check fails
        // too.
        QCOMPARE(QProcess::execute("cmp", {"-s", m_volume + "/iPod_Control/Music/F00/AAAA.mp3", dest + "/Intro.mp3"}), 0);

        // A whole artist folder: its albums and loose tracks arrive as folders and files.
        left()->displayArchiveLocation(fs, "/Artists/");
        QTRY_VERIFY(!left()->isListing() && left()->rowCount() >= 2);
        QVERIFY(choose(left(), "/Artists/Ann"));
        run("Copy:");
        // The copied tree starts at the chosen folder: "/Artists/Ann" arrives as "Ann", with the
        // album "First" inside it.
        QTRY_VERIFY(QFileInfo(dest + "/Ann/First/Outro.mp3").size() == 900);
        QTRY_VERIFY(QFileInfo(dest + "/Ann/First/Intro.mp3").size() == 300000);

        // The info window: a folder, then a track, then a folder again.
        left()->displayArchiveLocation(fs, "/");
        QTRY_VERIFY(!left()->isListing() && left()->rowCount() >= 7);
        QVERIFY(choose(left(), "/Songs"));
        // In a mounted library this command brings up the info window instead of renaming.
        run("Rename:");
        QWidget *info = nullptr;
        // The assignment inside the condition keeps the window once it has been found; the later
        // checks go on using this pointer.
        QTRY_VERIFY((info = pftest::visibleTopLevel("InfoWindow")));
        QWidget *folderView = info->findChild<QWidget *>("folderView");
        QWidget *songView = info->findChild<QWidget *>("songView");
        QVERIFY(folderView && songView);
        QVERIFY(folderView->isVisible() && !songView->isVisible());
        // Labels are looked up inside their own view, because both views have fields named
        // NameField, KindField and SizeField.
        QCOMPARE(folderView->findChild<QLabel *>("KindField")->text(), QString("Folder"));
        QCOMPARE(folderView->findChild<QLabel *>("SizeField")->text(), QString("3 item(s)"));
        QCOMPARE(folderView->findChild<QLabel *>("NameField")->text(), QString("Songs"));
        // The window takes a different height for a track; this value is compared again when a
        // folder is shown last.
        const int folderHeight = info->height();

        // Closed so that the next wait cannot be satisfied by the window still being open. The
        // same window and its two views are used again afterwards, so closing must not delete
        // them.
        info->close();
        left()->displayArchiveLocation(fs, "/Songs/");
        QTRY_VERIFY(!left()->isListing() && left()->rowCount() >= 3);
        QVERIFY(choose(left(), "/Songs/Outro.mp3"));
        run("Rename:");
        QTRY_VERIFY(pftest::visibleTopLevel("InfoWindow"));
        QVERIFY(songView->isVisible() && !folderView->isVisible());
        QVERIFY(info->height() != folderHeight);
        // The title alone, without the ".mp3" that the panel row carries.
        QCOMPARE(songView->findChild<QLabel *>("NameField")->text(), QString("Outro"));
        QCOMPARE(songView->findChild<QLabel *>("KindField")->text(), QString("Song"));
        QCOMPARE(songView->findChild<QLabel *>("SizeField")->text(), QString("900"));
        QCOMPARE(songView->findChild<QLabel *>("ArtistField")->text(), QString("Ann"));
        QCOMPARE(songView->findChild<QLabel *>("AlbumField")->text(), QString("First"));
        QCOMPARE(songView->findChild<QLabel *>("GenreField")->text(), QString("Pop"));
        QCOMPARE(songView->findChild<QLabel *>("PathField")->text(), QString("/iPod_Control/Music/F01/BBBB.mp3"));

        left()->displayArchiveLocation(fs, "/Artists/");
        QTRY_VERIFY(!left()->isListing() && left()->rowCount() >= 2);
        QVERIFY(choose(left(), "/Artists/Ann"));
        run("Rename:");
        // The window is still open from the track, so the wait is for the views to change over,
        // not for a window to appear.
        QTRY_VERIFY(folderView->isVisible() && !songView->isVisible());
        QCOMPARE(folderView->findChild<QLabel *>("KindField")->text(), QString("Artist"));
        // Counts what lies directly inside: Ann has the one album "First", and its two tracks are
        // not added.
        QCOMPARE(folderView->findChild<QLabel *>("SizeField")->text(), QString("1 item(s)"));
        QCOMPARE(info->height(), folderHeight);
        info->close();

        // Renaming is refused; the library stays as it was.
        QVERIFY(!fs->renamePath("/Songs/Intro.mp3", "/Songs/X.mp3"));
        // Rename: only shows the info window here, so the refusal is checked by calling the file
        // system directly and reading its error text.
        QCOMPARE(fs->lastError(), QString("Operation not supported"));
    }
};

// The widgets main is needed because the test runs real windows and menus.
PF_TEST_MAIN_WIDGETS(TunedeckPanel)
#include "tst_tunedeckpanel.moc"
