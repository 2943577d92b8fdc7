/*
 * Runs an AppController through start-up, quitting, the quit lock and the About window, and checks
 * what it asks of the shell, the mount registry and the plug-in host. Each test makes its own
 * recording shell and controller and calls the life-cycle methods in the order the application
 * would. The user defaults, notification centre, quit lock, service pointers and private temporary
 * folder are shared by the whole process, so a test that changes them has to put them back.
 * Results that arrive from the thread pool or the event loop are awaited with the QTRY macros, the
 * others are checked at once.
 */
#include "pftest.h"

#include "../panels/support/recordingservices.h"
#include "app/appcontroller.h"
#include "app/quitlock.h"
#include "app/windowkeys.h"
#include "base/editrecovery.h"
#include "base/notificationcenter.h"
#include "base/privatedir.h"
#include "base/userdefaults.h"
#include "operations/copyoperation.h"
#include "operations/moveoperation.h"
#include "panels/keys.h"

#include <QAction>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <thread>

using namespace pf;

namespace {

// The rest of the application as the controller drives it.
class RecordingShell : public AppShell, public pftest::Recorder {
public:
    QList<AppWindowState> windowList;
    // False stands for Cancel, so a test that expects the quit to go on after the question must
    // set this.
    bool answerQuit = false;
    QString askedTitle;

    void createPreferences() override { rec("createPreferences"); }
    void loadKeys() override { rec("loadKeys"); }
    void loadDefaults() override { rec("loadDefaults"); }
    void orderFront() override { rec("orderFront"); }
    void firstLaunch() override { rec("firstLaunch"); }
    void makeKeyAndOrderFront() override { rec("makeKeyAndOrderFront"); }
    void saveDefaults() override { rec("saveDefaults"); }
    void removeKindColumns() override { rec("removeKindColumns"); }
    void setApplicationIcon() override { rec("setApplicationIcon"); }
    QList<AppWindowState> windows() const override { return windowList; }
    bool confirmQuit(const QString &title, const QString &, const QString &def, const QString &other) override
    {
        // The default button comes first, then the other one: "confirmQuit Cancel/Quit". The title
        // is kept apart in askedTitle, so the call can be looked up without it.
        rec("confirmQuit " + def + "/" + other);
        askedTitle = title;
        return answerQuit;
    }
    void openAbout() override { rec("openAbout"); }
    void announceRecoveredEdits(const QList<editrecovery::Kept> &kept) override
    {
        // One line for each kept copy; an empty list leaves no trace in the calls.
        for (const editrecovery::Kept &k : kept)
            rec("announceRecoveredEdits " + k.origin);
    }
    void announceSettingsNotices(const QList<UserDefaults::SetAside> &kept, const QStringList &leftOut) override
    {
        // The texts are cut to their fixed beginnings. "Paneflux-unreadable-" is exactly 20
        // characters, so the part of the file name that differs from run to run drops out, and "it
        // is not valid JSON" is 20 characters too.
        for (const UserDefaults::SetAside &k : kept)
            rec("announceSettingsNotices kept " + QFileInfo(k.keptAs).fileName().left(20) + " " + k.reason.left(20)
                + (k.defaults ? "" : ", this session's settings written"));
        // Keeps the text up to its first colon. Without a colon indexOf() gives -1, and left(-1)
        // returns the whole text.
        for (const QString &text : leftOut)
            rec("announceSettingsNotices left out " + text.left(text.indexOf(':')));
    }
    void announceSettingsFileProblem(const QString &file, const QString &readProblem, const QString &writeProblem) override
    {
        // The write problem is reduced to "failed", so the expected line does not depend on the
        // system's error text. With no read problem two spaces stand between "read:" and "write:".
        rec("announceSettingsFileProblem " + QFileInfo(file).fileName() + " read: " + readProblem
            + " write: " + (writeProblem.isEmpty() ? "" : "failed"));
    }
};

// Takes the quit-time unmount as one call. unmountFallback() uses the base recorder without this
// override and sees one call for each session instead.
class Registry : public pftest::RecordingMountRegistry {
public:
    void unmountAllFileSystems() override { rec("unmountAllFileSystems"); }
};

class Plugins : public pftest::RecordingPluginHost {
public:
    void connectAvailablePlugins() override { rec("connectAvailablePlugins"); }
    void autostartPlugins() override { rec("autostartPlugins"); }
};

// Records the posts of one notification name.
struct Posts {
    // The posted objects in order. Comparing this with a one-entry list checks both the value and
    // that there was a single post.
    QVariantList values;
    Posts(const QString &name)
    {
        // The callback captures this and is registered under it, so the object must stay where it
        // was made, and it catches only what is posted after this line.
        NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification &n) { values << n.object; });
    }
    // Without this the centre would go on calling into a destroyed object.
    ~Posts() { NotificationCenter::defaultCenter().removeObserver(this); }
};

} // namespace

// The four actions play the View menu's items and are made anew by init(), so no check mark passes
// from one data row to the next.
class TestAppController : public QObject {
    Q_OBJECT
    QAction *m_date = nullptr, *m_hid = nullptr, *m_kind = nullptr, *m_cmd = nullptr;

    void clearDefaults()
    {
        UserDefaults &d = UserDefaults::standard();
        // The keys are removed rather than set to a default, because a missing setting is a case
        // of its own in the start-up tests.
        for (const QString &k : {windowkeys::PanefluxShowsCommandLine, prefs::ShowsKind.key(),
                                 prefs::ShowsDate.key(), prefs::Favourites,
                                 keys::PanefluxVisualisationMode})
            d.removeObject(k);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a data-driven one.
    void init()
    {
        clearDefaults();
        for (QAction **a : {&m_date, &m_hid, &m_kind, &m_cmd}) {
            // Deleting is harmless the first time, when the pointer is null. The loop goes over
            // the members' addresses so that the new action lands in the member itself.
            delete *a;
            *a = new QAction(this);
            (*a)->setCheckable(true);
        }
    }

    // Missing, YES and NO of the start-up settings: the View menu's check
    // marks, the kind column and one notification each.
    void startupDefaults_data()
    {
        QTest::addColumn<QVariant>("cmdline");
        QTest::addColumn<QVariant>("hidden");
        QTest::addColumn<QVariant>("kind");
        QTest::addColumn<QVariant>("date");
        QTest::addColumn<bool>("cmdChecked");
        QTest::addColumn<bool>("hidChecked");
        QTest::addColumn<bool>("kindChecked");
        QTest::addColumn<bool>("dateChecked");
        QTest::addColumn<bool>("kindRemoved");

        // An invalid QVariant stands for a key that is not stored; put() in the test skips it.
        const QVariant missing;
        // With nothing stored, the command line, kind and date items are checked, the hidden-files
        // item is not, and the kind column stays.
        QTest::newRow("nothing stored") << missing << missing << missing << missing << true << false << true << true << false;
        QTest::newRow("all YES, command line hidden")
            << QVariant(1) << QVariant(true) << QVariant(true) << QVariant(true) << false << true << true << true << false;
        // The command line's value runs the opposite way to the other three: 0 checks its item,
        // while false unchecks theirs. Only a stored false for kind removes the column.
        QTest::newRow("all NO, command line shown")
            << QVariant(0) << QVariant(false) << QVariant(false) << QVariant(false) << true << false << false << false << true;
        // Any value but 0 hides the command line.
        QTest::newRow("command line 2") << QVariant(2) << missing << missing << missing << false << false << true << true << false;
    }
    void startupDefaults()
    {
        QFETCH(QVariant, cmdline);
        QFETCH(QVariant, hidden);
        QFETCH(QVariant, kind);
        QFETCH(QVariant, date);
        UserDefaults &d = UserDefaults::standard();
        auto put = [&](const QString &key, const QVariant &v) {
            if (v.isValid())
                d.setObject(key, v);
        };
        put(windowkeys::PanefluxShowsCommandLine, cmdline);
        put(keys::PanefluxVisualisationMode, hidden);
        put(prefs::ShowsKind.key(), kind);
        put(prefs::ShowsDate.key(), date);

        // Made before the controller, so that what it posts during start-up is caught.
        Posts datePosts(prefs::ShowsDate.key()), kindPosts(prefs::ShowsKind.key());
        RecordingShell shell;
        AppController c(&shell);
        // The items are handed over before the start-up calls, which set their check marks.
        c.setViewMenuItems(m_date, m_hid, m_kind, m_cmd);
        c.awakeFromNib();
        c.applicationWillFinishLaunching();
        c.applicationDidFinishLaunching();

        QTEST(m_cmd->isChecked(), "cmdChecked");
        QTEST(m_hid->isChecked(), "hidChecked");
        QTEST(m_kind->isChecked(), "kindChecked");
        QTEST(m_date->isChecked(), "dateChecked");
        QTEST(shell.called("removeKindColumns"), "kindRemoved");
        // Exactly one post is expected, and a missing setting is announced as true.
        QCOMPARE(datePosts.values, QVariantList{QVariant(date.isValid() ? date.toBool() : true)});
        QCOMPARE(kindPosts.values, QVariantList{QVariant(kind.isValid() ? kind.toBool() : true)});
        // Nothing is written back at start-up.
        QCOMPARE(d.contains(prefs::ShowsDate.key()), date.isValid());
    }

    // The steps run in the documented order; plug-ins connect and then
    // autostart, after the main window is key.
    void startupOrder()
    {
        // The 3 is the entry that is no path. The notice counts from one and so calls it item 2,
        // and the two real paths keep their order in favourites().
        UserDefaults::standard().setObject(prefs::Favourites, QVariantList{"/tmp", 3, "/home"});
        RecordingShell shell;
        Plugins plugins;
        PanelServices::setPluginHost(&plugins);
        AppController c(&shell);
        QCOMPARE(AppController::sharedInstance(), &c);
        c.awakeFromNib();
        c.applicationWillFinishLaunching();
        c.applicationDidFinishLaunching();
        // The service holds a plain pointer to the local plugins object, so it is cleared before
        // the checks, which return from the test at once when they fail.
        PanelServices::setPluginHost(nullptr);
        // The pin that is no path is told, once the window is shown.
        QCOMPARE(shell.calls, (QStringList{"createPreferences", "loadKeys", "loadDefaults", "orderFront", "firstLaunch",
                                            "makeKeyAndOrderFront",
                                            "announceSettingsNotices left out Item 2 of \u201cPanefluxFavourites\u201d is left out",
                                            "setApplicationIcon"}));
        QCOMPARE(plugins.calls, (QStringList{"connectAvailablePlugins", "autostartPlugins"}));
        QCOMPARE(c.favourites(), (QList<QByteArray>{"/tmp", "/home"}));
        c.applicationWillTerminate();
        // Only the last call is compared, since the list still holds the start-up calls.
        QCOMPARE(shell.calls.last(), QString("saveDefaults"));
    }

    // The start after a run that was killed with an edit of a server file
    // not sent: the clean-up keeps the copy, and every start says so until
    // the copy is opened or shown.
    void unsentEditAnnounced()
    {
        // The clean-ups started by earlier tests are done: none removes the
        // folder made here before it is complete.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        // Laid out as a killed run leaves it: an instance folder with an edit folder inside that
        // holds the fetched copy.
        const QString dead = privateTempDir().value() + "/instance-kill02";
        QVERIFY(QDir().mkpath(dead + "/edit-eeeeee"));
        const QByteArray copy = QFile::encodeName(dead) + "/edit-eeeeee/page.html";
        QFile f(QFile::decodeName(copy));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("<p>old</p>") > 0);
        f.close();
        // The order matters. The note is taken of the copy as fetched, 10 bytes long; the append
        // afterwards makes it 20, and that difference is the unsent edit.
        QVERIFY(editrecovery::noteFetched(copy, "ftp://me@example.org/page.html"));
        QVERIFY(f.open(QIODevice::Append) && f.write("<p>new</p>") > 0);
        f.close();
        RecordingShell shell;
        AppController c(&shell);
        c.applicationDidFinishLaunching();
        // The clean-up runs on the thread pool and its result reaches the shell later, hence the
        // wait of up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(shell.calls.contains("announceRecoveredEdits ftp://me@example.org/page.html"), 20000);
        QVERIFY(!QFileInfo::exists(dead));
        // Not opened yet: the next start offers it again.
        shell.calls.clear();
        c.applicationDidFinishLaunching();
        QTRY_VERIFY_WITH_TIMEOUT(shell.calls.contains("announceRecoveredEdits ftp://me@example.org/page.html"), 20000);
        // Opened (or shown): never again.
        for (const editrecovery::Kept &k : editrecovery::unannounced())
            QVERIFY(editrecovery::markTold(k.path));
        shell.calls.clear();
        c.applicationDidFinishLaunching();
        // There is no line to wait for when nothing should come. So the event loop runs once, the
        // pool is drained, and the events its jobs left behind are delivered; an announcement
        // would be in the calls by then.
        QTest::qWait(0);
        QThreadPool::globalInstance()->waitForDone(20000);
        QCoreApplication::processEvents();
        QVERIFY(!shell.calls.join('\n').contains("announceRecoveredEdits"));
        // The kept copies are removed, so that later tests start with an empty recovery folder.
        QVERIFY(QDir(editrecovery::recoveryFolder()).removeRecursively());
    }

    // What the settings could not use is told once: stored pins and
    // favourites left out of their lists at the start, and a settings file
    // found unreadable later (another program broke it) when the write that
    // replaces it has kept it.
    void settingsNoticesTold()
    {
        UserDefaults &d = UserDefaults::standard();
        // Each of the five lists below gets a usable entry first and a bad one second, so each
        // expected notice names number 2.
        d.setObject(prefs::Favourites, QVariantList{"/tmp", "relative"});
        d.setObject(QStringLiteral("FavoriteItems"),
                    QVariantList{QVariantMap{{"Description", "/tmp"}}, QVariantMap{{"Description", 7}}});
        // The third entry, 0, brings no notice; only tab 2 is named in the expected lines.
        d.setObject(prefs::RightTabs, QVariantList{QVariantMap{{"RepresentedObject", "/tmp"}},
                                                   QVariantMap{{"RepresentedObject", "relative"}}, 0});
        d.setObject(QStringLiteral("SearchDialogInPaths"), QVariantList{"/tmp", "relative"});
        d.setObject(QStringLiteral("SearchDialogFileNames"), QVariantList{"*.txt", 7});
        QVERIFY(d.synchronize());
        RecordingShell shell;
        AppController c(&shell);
        // ignoreMessage() also demands the message: the test fails if no such warning is printed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Item 2 of"));
        c.applicationDidFinishLaunching();
        // filter() leaves out the ordinary start-up calls, which are recorded in the same list.
        QTRY_COMPARE(shell.calls.filter("announceSettingsNotices"),
                     (QStringList{"announceSettingsNotices left out Item 2 of \u201cPanefluxFavourites\u201d is left out",
                                  "announceSettingsNotices left out Favourite 2 of \u201cFavoriteItems\u201d is left out",
                                  "announceSettingsNotices left out Saved tab 2 of \u201cRightTabs\u201d is left out",
                                  "announceSettingsNotices left out Item 2 of \u201cSearchDialogInPaths\u201d is left out",
                                  "announceSettingsNotices left out Item 2 of \u201cSearchDialogFileNames\u201d is left out"}));
        shell.calls.clear();
        // A second start in the same session must not repeat what has been told.
        c.applicationDidFinishLaunching();
        QVERIFY(shell.calls.filter("announceSettingsNotices").isEmpty());

        // The file is replaced behind the defaults' back with JSON that breaks off in the middle
        // of a list.
        QVERIFY(QFile::remove(d.filePath()));
        QFile broken(d.filePath());
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("{\"PanefluxFavourites\": [") > 0);
        broken.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is left out: it is not valid JSON"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unreadable settings file .* is kept as"));
        // A change gives synchronize() something to write, and that write is what comes upon the
        // broken file.
        d.setObject(QStringLiteral("AfterBreak"), true);
        QVERIFY(d.synchronize());
        QTRY_COMPARE(shell.calls.filter("announceSettingsNotices"),
                     QStringList{"announceSettingsNotices kept Paneflux-unreadable- it is not valid JSON, this "
                                 "session's settings written"});
        // The write itself succeeded, so the other kind of message must not appear.
        QVERIFY(shell.calls.filter("announceSettingsFileProblem").isEmpty());

        // A folder in the file's place: the session's changes cannot be
        // saved, and the window says so once; they are saved once it can.
        const QString file = d.filePath();
        QVERIFY(QFile::remove(file) && QDir().mkpath(file));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write the settings file"));
        d.setObject(QStringLiteral("AfterFolder"), true);
        QVERIFY(!d.synchronize());
        // The value changes again so that the second synchronize() has something to write too.
        // Both fail, yet the list compared below holds a single line.
        d.setObject(QStringLiteral("AfterFolder"), false);
        QVERIFY(!d.synchronize());
        QTRY_COMPARE(shell.calls.filter("announceSettingsFileProblem"),
                     QStringList{"announceSettingsFileProblem Paneflux.json read:  write: failed"});
        // With the folder gone the path is free again, and the changes held back by the failed
        // writes can be saved.
        QVERIFY(QDir(file).removeRecursively());
        QVERIFY(d.synchronize());
        // The defaults are shared by all the tests, and of the keys removed here init() clears
        // only prefs::Favourites.
        d.removeObject(QStringLiteral("AfterFolder"));
        d.removeObject(QStringLiteral("SearchDialogInPaths"));
        d.removeObject(QStringLiteral("SearchDialogFileNames"));
        d.removeObject(prefs::Favourites);
        d.removeObject(QStringLiteral("FavoriteItems"));
        d.removeObject(prefs::RightTabs);
        QVERIFY(d.synchronize());
    }

    // The remote-listing cache of the last run goes; a link in its place is
    // removed without touching what it points to.
    void listingCacheRemoved()
    {
        const QString tmp = privateTempDir().value();
        const QString cache = tmp + "/_Paneflux";
        // Two levels deep with a file at the bottom, so the cache goes only if it is removed with
        // everything in it.
        QDir().mkpath(cache + "/host/dir");
        QFile f(cache + "/host/dir/listing");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        RecordingShell shell;
        AppController c(&shell);
        c.applicationDidFinishLaunching();
        // Checked without waiting: the cache has to be gone when applicationDidFinishLaunching()
        // returns.
        QVERIFY(!QFileInfo::exists(cache));

        QTemporaryDir keep;
        QFile k(keep.path() + "/precious");
        QVERIFY(k.open(QIODevice::WriteOnly));
        k.close();
        // The link takes the cache's name and points to a folder with a file in it; a removal that
        // followed the link would delete that file.
        QVERIFY(QFile::link(keep.path(), cache));
        c.applicationDidFinishLaunching();
        // Asks about the link itself, since exists() would follow it to the folder.
        QVERIFY(!QFileInfo(cache).isSymLink());
        QVERIFY(QFileInfo::exists(keep.path() + "/precious"));
    }

    // Denials and allowances from plug-ins; the counter never goes below 0.
    void quitLock()
    {
        RecordingShell shell;
        AppController c(&shell);
        // Waking is what makes the controller observe the plug-ins' notifications, so it has to
        // come before the first post.
        c.awakeFromNib();
        QuitLock &lock = QuitLock::shared();
        // Counts the changes between enabled and disabled, not the posts.
        QSignalSpy changes(&lock, &QuitLock::quitEnabledChanged);
        auto post = [](const QString &name) { NotificationCenter::defaultCenter().post(name); };

        post(windowkeys::PanefluxPlugInDeniesQuitting);
        QVERIFY(!lock.isQuitEnabled());
        post(windowkeys::PanefluxPlugInDeniesQuitting);
        post(windowkeys::PanefluxPlugInAllowsQuitting);
        QVERIFY(!lock.isQuitEnabled()); // two denials need two allowances
        post(windowkeys::PanefluxPlugInAllowsQuitting);
        QVERIFY(lock.isQuitEnabled());
        post(windowkeys::PanefluxPlugInAllowsQuitting); // unmatched: ignored
        QCOMPARE(lock.count(), 0);
        post(windowkeys::PanefluxPlugInDeniesQuitting);
        QVERIFY(!lock.isQuitEnabled());
        // The six posts take the count through 1, 2, 1, 0, 0 and 1. The state turns only at the
        // first denial, at the allowance that reaches 0 and at the last denial, which makes three
        // signals.
        QCOMPARE(changes.count(), 3);

        // A second wake does not observe twice.
        c.awakeFromNib();
        post(windowkeys::PanefluxPlugInDeniesQuitting);
        // The count was 1 before the second wake and is 1 again after another denial, so waking
        // sets it back to 0. A second observer would have counted this denial twice and given 2.
        QCOMPARE(lock.count(), 1);
        // The lock only disables the menu item: a quit request from the
        // session still gets its answer.
        QVERIFY(c.applicationShouldTerminate());
        // The lock is shared by the process; left at 1 it would still deny quitting in later
        // tests.
        lock.reset();
    }

    // The quit question: edited windows and running operations count; Cancel
    // keeps everything mounted, Quit unmounts every file system.
    void quitQuestion_data()
    {
        QTest::addColumn<QList<AppWindowState>>("windows");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("terminates");
        // Either sign is enough for the question: the edited flag, or the name "DynamicOperation"
        // on a window that is not edited. "Preferences" without the flag does not count.
        const AppWindowState plain{false, "Preferences"}, edited{true, {}}, op{false, "DynamicOperation"};
        // The shell would answer Cancel here, yet the quit goes through, because the question is
        // not put at all.
        QTest::newRow("nothing open") << QList<AppWindowState>{} << false << false << true;
        QTest::newRow("plain windows") << QList<AppWindowState>{plain, plain} << false << false << true;
        QTest::newRow("edited, Cancel") << QList<AppWindowState>{plain, edited} << false << true << false;
        QTest::newRow("edited, Quit") << QList<AppWindowState>{edited} << true << true << true;
        QTest::newRow("operation, Cancel") << QList<AppWindowState>{op} << false << true << false;
        QTest::newRow("edited operation, Quit") << QList<AppWindowState>{{true, "DynamicOperation"}} << true << true << true;
    }
    void quitQuestion()
    {
        QFETCH(QList<AppWindowState>, windows);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, terminates);
        RecordingShell shell;
        shell.windowList = windows;
        shell.answerQuit = answer;
        Registry registry;
        PanelServices::setMountRegistry(&registry);
        AppController c(&shell);
        const bool result = c.applicationShouldTerminate();
        // Cleared before the checks: a failing QCOMPARE returns at once and would leave the
        // service pointing to a destroyed registry.
        PanelServices::setMountRegistry(nullptr);
        QCOMPARE(result, terminates);
        QCOMPARE(shell.called("confirmQuit Cancel/Quit"), asked);
        if (asked)
            QCOMPARE(shell.askedTitle, QString("There are unsaved files \nor active operations present"));
        // After Cancel the registry must not have been called at all; otherwise there is exactly
        // one call for everything.
        QCOMPARE(registry.calls, terminates ? QStringList{"unmountAllFileSystems"} : QStringList{});
    }

    // "Quit" while a copy or a move across file systems runs: the operation
    // is stopped the way Stop stops it and has cleaned up before the answer
    // comes back and anything is unmounted: no partly written file under its
    // final name, the moved file's source still there.
    void quitStopsRunningOperations_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("copy") << false;
        QTest::newRow("move to another file system") << true;
    }
    void quitStopsRunningOperations()
    {
        QFETCH(bool, move);
        QTemporaryDir src;
        // /dev/shm is another file system than the test's folder on most
        // machines: a move there copies.
        QTemporaryDir dst(move ? QStringLiteral("/dev/shm/pf-quit-XXXXXX") : QDir::tempPath() + "/pf-quit-XXXXXX");
        QVERIFY(src.isValid() && dst.isValid());
        // Equal device numbers mean one file system, where a move can be a plain rename with no
        // copy to interrupt. That machine cannot show the case, so the row is skipped.
        struct stat a, b;
        QVERIFY(::stat(QFile::encodeName(src.path()).constData(), &a) == 0);
        QVERIFY(::stat(QFile::encodeName(dst.path()).constData(), &b) == 0);
        if (move && a.st_dev == b.st_dev)
            QSKIP("/dev/shm is on the same file system as the temporary folder");
        const QString big = src.filePath("big");
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 16 << 20 is 16,777,216 bytes, or 256 chunks of 64 KiB. At 2 ms or more for each
            // chunk the whole takes at least half a second, so the operation is still running when
            // the quit comes after the third.
            QVERIFY(f.write(QByteArray(16 << 20, 'q')) == (16 << 20));
        }
        std::unique_ptr<DynamicOperation> op;
        if (move)
            op = std::make_unique<MoveOperation>();
        else
            op = std::make_unique<CopyOperation>();
        // The unique_ptr owns the operation, and the checks read it after it has finished, so it
        // must not delete itself.
        op->setAutoDelete(false);
        op->setChunkSizeForTesting(64 * 1024);
        // Atomic because the hook counts on the operation's thread while the test reads the number
        // here.
        std::atomic<int> chunks{0};
        op->setChunkHookForTesting([&] {
            ++chunks;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        bool finished = false;
        // With this as the context the lambda runs on the test's thread. The flag is therefore
        // true later only if the signal was delivered before applicationShouldTerminate()
        // returned.
        connect(op.get(), &DynamicOperation::finished, this, [&] { finished = true; });
        op->doSupposedOperation(QList<QByteArray>{QFile::encodeName(big)}, QFile::encodeName(dst.path()), false);
        // Waits until some chunks have passed, so that there is a partly written file to clean up.
        QTRY_VERIFY(chunks.load() >= 3);

        RecordingShell shell;
        // The shell's list is separate from the running operation, so it has to name one for the
        // question to be asked.
        shell.windowList = {{false, "DynamicOperation"}};
        shell.answerQuit = true;
        Registry registry;
        PanelServices::setMountRegistry(&registry);
        AppController c(&shell);
        const bool result = c.applicationShouldTerminate();
        PanelServices::setMountRegistry(nullptr);
        QVERIFY(result);
        // Everything was done when the answer came: no waiting here.
        QVERIFY(finished);
        QVERIFY(!op->isRunning());
        QVERIFY(op->wasStopped());
        // Hidden entries are listed too, so a leftover under a temporary dotted name would also be
        // found.
        QCOMPARE(QDir(dst.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // The source keeps its full size; for the move this shows that it was not deleted before
        // the copy was complete.
        QCOMPARE(QFileInfo(big).size(), qint64(16 << 20));
        QCOMPARE(registry.calls, QStringList{"unmountAllFileSystems"});
    }

    // Without its own quit-time unmount, a registry unmounts each session.
    void unmountFallback()
    {
        pftest::RecordingMountRegistry registry;
        // Two sessions with different names, so the expected calls show that each is unmounted by
        // its own name and in the list's order.
        registry.sessions = {{"ftp.example", nullptr, {}}, {"ftp.example (1)", nullptr, {}}};
        PanelServices::setMountRegistry(&registry);
        RecordingShell shell;
        AppController c(&shell);
        QVERIFY(c.applicationShouldTerminate());
        PanelServices::setMountRegistry(nullptr);
        QCOMPARE(registry.calls, (QStringList{"unmountFileSystem ftp.example", "unmountFileSystem ftp.example (1)"}));
    }

    // The About window opens once while its flag is on.
    void aboutFlag()
    {
        RecordingShell shell;
        AppController c(&shell);
        c.awakeFromNib();
        // The flag is static and not part of one controller; it is expected to be off after
        // waking.
        QVERIFY(!AppController::aboutStatus());
        c.orderFrontStandardAboutPanel();
        QVERIFY(AppController::aboutStatus());
        // The flag is already on, so this call must not reach the shell; the count below stays at
        // 1.
        c.orderFrontStandardAboutPanel();
        QCOMPARE(shell.calls.count("openAbout"), 1);
        // Flips the flag instead of clearing it, so it must be called once for each time the
        // window closes. Here it also leaves the flag off for whatever runs next.
        AppController::toggleAbout(); // the window closed
        QVERIFY(!AppController::aboutStatus());
    }
};

// A QGuiApplication is enough, since the menu items are bare QActions and no widget is shown.
PF_TEST_MAIN_IMPL(QGuiApplication, TestAppController)
#include "tst_appcontroller.moc"
