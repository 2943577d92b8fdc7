// One side's tab bar with real panels over real folders (offscreen): the
// order of tab notifications, closing, saving and restoring, closing on
// unmounts, the context menu, locking, view tabs, and the path bar.
#include "pftest.h"
#include "sanitizers.h"

#include "base/notificationcenter.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "memoryfilesystem.h"
#include "panels/keys.h"
#include "panels/savedtabs.h"
#include "panels/stripcontroller.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/ksgtabview.h"
#include "panels/ui/mytableview.h"
#include "panels/ui/pathbar.h"
#include "panels/ui/tabcontentarea.h"
#include "panels/volumewatcher.h"
#include "support/recordingservices.h"
#include "contrast.h"
#include "panels/tabgeometry.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

using namespace pf;
using namespace pftest;

namespace {

// A side as the main window lays it out: tab bar, path bar, list.
struct Side {
    // The bar, the path bar and the area are children of this window and are deleted with it, so
    // the plain pointers below are good for as long as the Side lives.
    QWidget window;
    KSGTabView *bar;
    KSPathControl *path;
    TabContentArea *area;
    explicit Side(int width = 600)
    {
        auto *l = new QVBoxLayout(&window);
        bar = new KSGTabView(&window);
        path = new KSPathControl(&window);
        area = new TabContentArea(&window);
        l->addWidget(bar);
        l->addWidget(path);
        l->addWidget(area, 1);
        // The bar gets its content area and path bar before awake(), so that both are in place
        // when it starts to work.
        bar->setContentArea(area);
        bar->setPathBar(path);
        bar->awake();
        window.resize(width, 400);
        // isVisible() is true only for a widget whose window is shown, so the tests that check
        // which panel is visible depend on this call.
        window.show();
    }
    MyTableView *panel() const { return bar->currentPanel(); }
    QStringList titles() const
    {
        QStringList out;
        for (int i = 0; i < bar->numberOfTabs(); ++i)
            out << bar->tabAtIndex(i)->title();
        return out;
    }
};

// Waits until the panel's listing is finished, running the event loop meanwhile. No panel gives
// false, so the caller's QVERIFY fails before it uses a null pointer; a panel that is not listing
// gives true at once, as there is no signal left to wait for.
bool listed(MyTableView *p)
{
    if (!p)
        return false;
    if (!p->isListing())
        return true;
    QSignalSpy done(p, &MyTableView::listingFinished);
    // The time limit is scaled by the test support. Should wait() report nothing, a signal the spy
    // has recorded still counts.
    return done.wait(pftest::scaledTimeout(5000)) || !done.isEmpty();
}

// Tab notifications as "name:title" ("-" for no object).
struct TabLog {
    // The title is read while the notification is delivered, so an event keeps the name the tab
    // had then, even if the tab is gone by the time the list is compared.
    QStringList events;
    TabLog()
    {
        for (const QString &name : {tabkeys::KSPanefluxTabDidActivate, tabkeys::KSPanefluxTabDidDeactivate,
                                    tabkeys::KSPanefluxTabDidClose})
            NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification &n) {
                // A notification without an object, or with one that is no tab, gives null here
                // and is logged as "-".
                auto *t = qobject_cast<KSGAbstractTab *>(n.object.value<QObject *>());
                // Cuts off the common start of the names, which leaves "Activate", "Deactivate" or
                // "Close" in front of the title.
                events << n.name.mid(QStringLiteral("KSPanefluxTabDid").size()) + QLatin1Char(':')
                        + (t ? t->title() : QStringLiteral("-"));
            });
    }
    // The observers hold a pointer to this log. Left registered, they would write into it after
    // the test function has ended.
    ~TabLog() { NotificationCenter::defaultCenter().removeObserver(this); }
};

// A remote session's control strip.
class StripController : public QObject, public KSStripController {
public:
    // The strip is put into a side's area and may be deleted from there. The QPointer is null
    // then, and the destructor does not delete it a second time.
    QPointer<QLabel> view = new QLabel(QStringLiteral("strip"));
    ~StripController() override { delete view; }
    QWidget *theView() override { return view; }
    // A widget can sit in one parent only, so a second side that shows the same session needs a
    // controller with a label of its own.
    QObject *copyController() override { return new StripController; }
};

// A file system that also hands out a controller for its strip. The controller is a member, so the
// pointer returned is good only while the file system lives.
struct StripFs : MemoryFileSystem, KSPanelControllerProvider {
    StripController controller;
    QObject *panelController() override { return &controller; }
};

} // namespace

// Each test builds its own Side, fills it with tabs over real folders, and acts through the bar.
// Then it checks the bar, the panels and the path bar against each other, or reads the stored tabs
// from the standard defaults.
class TabsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Three folders made once in initTestCase() and shared by the tests. A test that removes part
    // of them has to put it back.
    QString A, B, C;
    std::unique_ptr<RecordingServices> m_services;

    // A side with one tab per folder, the last current.
    void fill(Side &s, const QStringList &folders)
    {
        // Nothing is stored under this key, so the bar opens with its single drives-list tab. The
        // first folder takes over that tab, and the others get new ones; n folders therefore make
        // n tabs.
        s.bar->restoreFromKey(QStringLiteral("none"), 0, UserDefaults::standard());
        bool first = true;
        for (const QString &f : folders) {
            if (first) {
                auto *t = qobject_cast<KSGTab *>(s.bar->currentTab());
                // makeDiskTab() only sets what the tab stands for; doSelector() carries it out and
                // starts the listing.
                t->makeDiskTab(nullptr, QFile::encodeName(f));
                t->doSelector();
                first = false;
            } else {
                s.bar->makeNewTab(f, nullptr);
            }
            // Waiting after each tab means that no listing from the set-up is still running when
            // the test begins to act.
            QVERIFY(listed(s.panel()));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        A = m_dir.filePath(QStringLiteral("Alpha"));
        B = m_dir.filePath(QStringLiteral("Beta"));
        C = m_dir.filePath(QStringLiteral("Gamma"));
        // mkpath() creates missing parents too, so one call makes both the folder and its "sub".
        for (const QString &f : {A, B, C})
            QDir().mkpath(f + QStringLiteral("/sub"));
    }
    void init() { m_services = std::make_unique<RecordingServices>(); }
    void cleanup()
    {
        // The stored tabs go after each test as well, since the standard defaults are shared and
        // startsOnTheDrivesList() needs to find nothing under this key.
        m_services.reset();
        UserDefaults::standard().removeObject(prefs::LeftTabs);
    }

    void startsOnTheDrivesList()
    {
        Side s;
        s.bar->restoreFromKey(prefs::LeftTabs, 0, UserDefaults::standard());
        QCOMPARE(s.bar->numberOfTabs(), 1);
        QVERIFY(listed(s.panel()));
        // With no tabs stored the bar is not left empty: it shows one tab with the list of drives,
        // named "Computer", while the path bar names the machine.
        QCOMPARE(s.panel()->panelMode(), int(MyTableView::DrivesList));
        QCOMPARE(s.titles(), QStringList{QStringLiteral("Computer")});
        QCOMPARE(s.path->selectedObject()->name(), KSDrivesSource::machineName());
    }

    void closingAndNotifications()
    {
        Side s;
        fill(s, {A, B, C});
        QCOMPARE(s.titles(), (QStringList{"Alpha", "Beta", "Gamma"}));
        QCOMPARE(s.bar->currentTab()->title(), QStringLiteral("Gamma"));
        TabLog log;
        // Switching to the current tab posts nothing.
        s.bar->switchToTabAtIndex(2);
        QVERIFY(log.events.isEmpty());

        s.bar->switchToTabAtIndex(1);
        // The old tab is told before the new one, so an observer does not see two active tabs at a
        // time.
        QCOMPARE(log.events, (QStringList{"Deactivate:Gamma", "Activate:Beta"}));
        log.events.clear();
        // The current tab in the middle: its right neighbour takes over.
        s.bar->removeTabAtIndex(1);
        // When the current tab is closed, its Deactivate carries no object, and its name comes
        // only with Close, after the neighbour has been activated.
        QCOMPARE(log.events, (QStringList{"Deactivate:-", "Activate:Gamma", "Close:Beta"}));
        QCOMPARE(s.bar->currentTab()->title(), QStringLiteral("Gamma"));
        QCOMPARE(s.panel()->getDisplayPath(), C);
        log.events.clear();
        // The current tab at the end: its left neighbour.
        s.bar->removeTabAtIndex(1);
        QCOMPARE(log.events, (QStringList{"Deactivate:-", "Activate:Alpha", "Close:Gamma"}));
        QCOMPARE(s.panel()->getDisplayPath(), A);
        // Activation has to do both: show the neighbour's panel and switch its notifications on
        // again, which were off while it was in the background.
        QVERIFY(s.panel()->isVisible());
        QVERIFY(s.panel()->notificationsActive());

        // A tab left of the current one: only the close is announced.
        s.bar->makeNewTab(B, nullptr);
        QVERIFY(listed(s.panel()));
        log.events.clear();
        s.bar->removeTabAtIndex(0);
        QCOMPARE(log.events, QStringList{"Close:Alpha"});
        // Beta stays current although its index drops from 1 to 0 when the tab before it goes.
        QCOMPARE(s.bar->currentTab()->title(), QStringLiteral("Beta"));
        // The last tab never goes from the menu.
        s.bar->closeTab(0);
        QCOMPARE(s.bar->numberOfTabs(), 1);
    }

    void onlyTheCurrentPanelFollowsNotifications()
    {
        Side s;
        fill(s, {A, B});
        auto *a = qobject_cast<KSGTab *>(s.bar->tabAtIndex(0));
        auto *b = qobject_cast<KSGTab *>(s.bar->tabAtIndex(1));
        QVERIFY(a->table() && b->table());
        // A tab in the background keeps its table, but the table is hidden and follows no
        // notifications until the tab is switched to.
        QVERIFY(!a->table()->notificationsActive());
        QVERIFY(b->table()->notificationsActive());
        QVERIFY(!a->table()->isVisible());
        s.bar->switchToTab(a);
        QVERIFY(a->table()->notificationsActive());
        QVERIFY(!b->table()->notificationsActive());
        // The area has to hold the same table that the current tab owns, not a copy or the one
        // shown before.
        QCOMPARE(s.area->installedPanel(), a->table());
    }

    void saveAndRestore()
    {
        // Stands for an opened archive: its folders exist in memory, and realPath names the file
        // they would come from.
        auto fs = std::make_shared<MemoryFileSystem>();
        fs->realPath = m_dir.filePath(QStringLiteral("x.zip"));
        fs->addFolder(QStringLiteral("/inner"));
        {
            // This Side ends with the block, before the next one is made, so that nothing but the
            // stored defaults passes from one to the other.
            Side s;
            fill(s, {A}); // a drives-list tab, a tab inside an archive, folder tabs
            auto *first = qobject_cast<KSGTab *>(s.bar->currentTab());
            // Turns the tab that fill() opened on Alpha into a drives-list tab, the first of the
            // four kinds saved here.
            first->makeComputerTab(nullptr, std::nullopt);
            first->doSelector();
            QVERIFY(listed(s.panel()));
            KSGTab *archive = s.bar->makeNewTab(QStringLiteral("/inner"), fs);
            QVERIFY(listed(archive->table()));
            QCOMPARE(archive->title(), QStringLiteral("inner"));
            KSGTab *folder = s.bar->makeNewTab(B, nullptr);
            QVERIFY(listed(folder->table()));
            // List mode and lock are set away from their defaults to prove that they come back.
            folder->setListMode(2);
            folder->lock();
            KSGTab *gone = s.bar->makeNewTab(C + QStringLiteral("/sub"), nullptr);
            QVERIFY(listed(gone->table()));
            // Makes the third tab current, so the index saved is 2, and it will be out of range
            // when only one tab is restored.
            s.bar->switchToTab(folder);
            s.bar->saveToKey(prefs::LeftTabs, UserDefaults::standard());
        }
        const QVariantList stored = UserDefaults::standard().arrayForKey(prefs::LeftTabs);
        // Four tabs and, as the last element, the index of the current one.
        QCOMPARE(stored.size(), 5);
        QCOMPARE(stored.last().toInt(), 2);
        // Tabs on the drives list and inside an archive are stored without a path. That keeps
        // their place in the list but also means that they are skipped at the next start.
        QVERIFY(!stored.at(0).toMap().contains(tabkeys::RepresentedObject));
        QVERIFY(!stored.at(1).toMap().contains(tabkeys::RepresentedObject));
        QCOMPARE(stored.at(1).toMap().value(tabkeys::SelectorName).toString(), QStringLiteral("displayArchiveLocation:"));
        QCOMPARE(stored.at(2).toMap().value(tabkeys::RepresentedObject).toString(), B);
        QVERIFY(stored.at(2).toMap().value(tabkeys::IsLocked).toBool());
        QVERIFY(stored.at(2).toMap().value(tabkeys::Sizes).toMap().contains(QStringLiteral("Fsize")));

        // The folder of the last tab disappears before the next start.
        QVERIFY(QDir(C + QStringLiteral("/sub")).removeRecursively());
        {
            Side s;
            s.bar->restoreFromKey(prefs::LeftTabs, 0, UserDefaults::standard());
            // Only the folder tab comes back: index 2 is past it, so it is current.
            QCOMPARE(s.titles(), QStringList{QStringLiteral("Beta")});
            auto *t = qobject_cast<KSGTab *>(s.bar->currentTab());
            QVERIFY(t->isLocked());
            QCOMPARE(t->listMode(), 2);
            QVERIFY(listed(s.panel()));
            QCOMPARE(s.panel()->getDisplayPath(), B);
            // Restoring has to bring the path bar along, not just the panel.
            QCOMPARE(s.path->selectedObject()->path(), B);
            // Locked at restore: unlocking keeps title and place.
            t->unlock();
            QCOMPARE(t->title(), QStringLiteral("Beta"));
            QCOMPARE(*t->representedObject().path, QFile::encodeName(B));
        }
        // The folders are shared by the tests, so the one removed above is made again.
        QDir().mkpath(C + QStringLiteral("/sub"));
    }

    // Tab records refused for their path (relative, a NUL, not base64) are
    // left out of the bar and stay stored after its tabs through every save.
    void refusedTabsKept()
    {
        SavedTab b;
        b.title = QStringLiteral("Beta");
        b.path = QFile::encodeName(B);
        b.operation = LocationOperation::DisplayLocation;
        // Three copies of a good record in which just the path is replaced, so that the path is
        // the one thing they can be refused for.
        QVariantMap relative = b.toDictionary(), withNul = relative, notBase64 = relative;
        relative.insert(tabkeys::RepresentedObject, QStringLiteral("relative/folder"));
        // The length 8 is given so that the bytes do not end at the NUL.
        withNul.insert(tabkeys::RepresentedObject, QByteArray("/tmp/a\0b", 8));
        notBase64.insert(tabkeys::RepresentedObject, QVariantMap{{"$bytes", "L2V0Yw*=!"}});
        const QVariantList refused{relative, withNul, notBase64};
        // The good tab stands second, between refused ones, and the index 1 points at it.
        UserDefaults::standard().setObject(prefs::LeftTabs, QVariantList{relative, b.toDictionary(), withNul, notBase64, 1});
        QCOMPARE(refusedTabTexts(UserDefaults::standard().objectForKey(prefs::LeftTabs), prefs::LeftTabs).size(), 3);
        // The second round starts from what the first one saved. Refused records that were lost or
        // doubled by a save would show up there at the latest.
        for (int round = 0; round < 2; ++round) {
            Side s;
            // Each call takes one warning, so three are needed for the three records. The pattern
            // allows 1 to 4 because the numbers move: 1, 3 and 4 are refused in the first round,
            // and 2, 3 and 4 in the second, when Beta has gone to the front.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Saved tab [1-4] is left out"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Saved tab [1-4] is left out"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Saved tab [1-4] is left out"));
            s.bar->restoreFromKey(prefs::LeftTabs, 0, UserDefaults::standard());
            QCOMPARE(s.titles(), QStringList{QStringLiteral("Beta")});
            s.bar->saveToKey(prefs::LeftTabs, UserDefaults::standard());
            const QVariantList stored = UserDefaults::standard().arrayForKey(prefs::LeftTabs);
            // One tab of the bar, three refused records and the index. The refused ones keep their
            // order and their content unchanged.
            QCOMPARE(stored.size(), 5);
            QCOMPARE(stored.at(0).toMap().value(tabkeys::RepresentedObject).toString(), B);
            QCOMPARE(stored.mid(1, 3), refused);
            // The index counts the bar's own tabs, where Beta is at 0, and not the refused records
            // stored behind them.
            QCOMPARE(stored.last().toInt(), 0);
        }
        QVERIFY(UserDefaults::standard().synchronize());
        // Reads the file afresh, so the paths that cannot be used must also survive being written
        // out, the one with the NUL included.
        QCOMPARE(UserDefaults(UserDefaults::standard().filePath()).arrayForKey(prefs::LeftTabs).mid(1, 3), refused);
    }

    void restoreOnlyTheFirst()
    {
        SavedTab gone;
        // This folder is never made, so the first record cannot be restored.
        gone.path = QFile::encodeName(m_dir.filePath(QStringLiteral("nothing")));
        gone.operation = LocationOperation::DisplayLocation;
        SavedTab b;
        b.path = QFile::encodeName(B);
        b.operation = LocationOperation::DisplayLocation;
        UserDefaults::standard().setObject(prefs::LeftTabs, savedTabSet({gone, b}, 1));
        Side s;
        // Amount 1 looks at the first record alone. As its folder is missing, the bar falls back
        // to the drives list and does not take B instead.
        s.bar->restoreFromKey(prefs::LeftTabs, 1, UserDefaults::standard());
        QCOMPARE(s.bar->numberOfTabs(), 1);
        QVERIFY(listed(s.panel()));
        QCOMPARE(s.panel()->panelMode(), int(MyTableView::DrivesList));
        // With every tab restored, B comes back and is current (index 1 is out of range).
        Side all;
        all.bar->restoreFromKey(prefs::LeftTabs, 0, UserDefaults::standard());
        QVERIFY(listed(all.panel()));
        QCOMPARE(all.titles(), QStringList{QStringLiteral("Beta")});
    }

    void closingOnUnmount()
    {
        const QString vol = m_dir.filePath(QStringLiteral("vol/X"));
        // The name begins like the volume's but belongs to a neighbour, so its tab has to stay
        // open.
        const QString xtra = m_dir.filePath(QStringLiteral("vol/Xtra"));
        QDir().mkpath(vol + QStringLiteral("/a"));
        QDir().mkpath(vol + QStringLiteral("/b"));
        QDir().mkpath(xtra);
        Side s;
        fill(s, {vol + QStringLiteral("/a"), xtra, A, vol, vol + QStringLiteral("/b")});
        s.bar->switchToTabAtIndex(3); // the volume's root stays: it is current
        // Nothing is really unmounted, the notice alone is posted and the folders stay on disk.
        // The tabs on X/a and X/b must therefore close because of their paths and not because a
        // folder has vanished.
        NotificationCenter::workspaceCenter().post(VolumeWatcher::DidUnmount, {}, {{VolumeWatcher::DevicePath, vol}});
        QCOMPARE(s.titles(), (QStringList{"Xtra", "Alpha", "X"}));

        // Never the last tab.
        Side one;
        fill(one, {vol + QStringLiteral("/a")});
        NotificationCenter::workspaceCenter().post(VolumeWatcher::DidUnmount, {}, {{VolumeWatcher::DevicePath, vol}});
        QCOMPARE(one.bar->numberOfTabs(), 1);
    }

    void closingOnFileSystemUnmount()
    {
        auto fs = std::make_shared<MemoryFileSystem>();
        fs->realPath = QStringLiteral("ftp://host");
        fs->addFolder(QStringLiteral("/pub/a"));
        // Another file system with the same root path "/", so that a rule going by path alone
        // would close its tab too.
        auto other = std::make_shared<MemoryFileSystem>();
        Side s;
        fill(s, {A});
        s.bar->makeNewTab(QStringLiteral("/pub"), fs);
        s.bar->makeNewTab(QStringLiteral("/pub/a"), fs);
        s.bar->makeNewTab(QStringLiteral("/"), other);
        s.bar->makeNewTab(QStringLiteral("/"), fs);
        // Moves off the session's tabs first, so that the four tabs opened here are in the
        // background when the unmount arrives.
        s.bar->switchToTabAtIndex(0);
        // The notification carries the file system itself as its object, and the tabs are matched
        // by that.
        NotificationCenter::defaultCenter().post(keys::PanefluxUnmountFTP, QVariant::fromValue<FileSystemRef>(fs));
        QCOMPARE(s.bar->numberOfTabs(), 2); // Alpha and the other file system's tab
        QVERIFY(!s.bar->tabAtIndex(1)->representedObject().fs || s.bar->tabAtIndex(1)->representedObject().fs == other);
    }

    void contextMenu()
    {
        Side s;
        fill(s, {A});
        // Reads the entries without separators and deletes the menu, which belongs to the caller
        // of menuForPosition().
        const auto texts = [](QMenu *m) {
            QStringList out;
            for (QAction *a : m->actions())
                if (!a->isSeparator())
                    out << a->text();
            delete m;
            return out;
        };
        // At this window width one tab and two tabs both get the full width, so the value still
        // holds after the second tab is added below.
        const double w = s.bar->tabWidth();
        // 10 + w / 2 is the middle of the first tab. With a single tab the menu offers no "Close
        // Tab"; the entry appears once there are two.
        QCOMPARE(texts(s.bar->menuForPosition(10 + w / 2)),
                 (QStringList{"Alpha", "  New Tab", "  Locked Tab", "Copy Path To Clipboard"}));
        // This is beyond the only tab, so the menu belongs to no tab and offers just a new one.
        QCOMPARE(texts(s.bar->menuForPosition(10 + 3 * w)), (QStringList{"<None>", "  New Tab"}));
        s.bar->makeNewTab(B, nullptr);
        QCOMPARE(texts(s.bar->menuForPosition(10 + w / 2)),
                 (QStringList{"Alpha", "  New Tab", "  Close Tab", "  Locked Tab", "Copy Path To Clipboard"}));

        s.bar->lockUnlockTab(0);
        QVERIFY(s.bar->tabAtIndex(0)->isLocked());
        QMenu *m = s.bar->menuForPosition(10 + w / 2);
        // Index 4 and not 3, because actions() also counts a separator that texts() leaves out.
        QVERIFY(m->actions().at(4)->isChecked());
        delete m;
        s.bar->copyPath(0);
        QCOMPARE(QApplication::clipboard()->text(), A);
        // The drives list has no path to copy.
        qobject_cast<KSGTab *>(s.bar->tabAtIndex(1))->makeComputerTab(nullptr, std::nullopt);
        s.bar->copyPath(1);
        // Copying from a tab without a path leaves the clipboard as it was, and does not empty it.
        QCOMPARE(QApplication::clipboard()->text(), A);
    }

    void mouse()
    {
        Side s(300);
        fill(s, {A, B, C});
        // In this narrow window the three tabs share the bar and stay below their full width. The
        // bar's own width is used, since the layout's margins make it smaller than the window.
        QCOMPARE(s.bar->tabWidth(), (s.bar->width() - 25) / 3.0);
        // The clicks below are placed with this width. 20 past the middle of the first tab is
        // clear of its close button, while 11 into the second tab is on the button, which covers 6
        // to 17.
        const double w = s.bar->tabWidth();
        const int y = s.bar->height() / 2;
        // A click on a tab switches to it.
        QTest::mouseClick(s.bar, Qt::LeftButton, {}, QPoint(int(10 + w * 0.5 + 20), y));
        QCOMPARE(s.bar->currentTab()->title(), QStringLiteral("Alpha"));
        // Press and release on the close button closes that tab.
        QTest::mouseClick(s.bar, Qt::LeftButton, {}, QPoint(int(10 + w + 11), y));
        QCOMPARE(s.titles(), (QStringList{"Alpha", "Gamma"}));
        // A double click on the free part opens a tab on the current folder.
        QTest::mouseDClick(s.bar, Qt::LeftButton, {}, QPoint(s.bar->width() - 5, y));
        // The new tab takes its folder from the current tab, which is Alpha: closing Beta in the
        // background did not change that.
        QCOMPARE(s.titles(), (QStringList{"Alpha", "Gamma", "Alpha"}));
        QCOMPARE(s.bar->currentTab(), s.bar->tabAtIndex(2));
        QVERIFY(listed(s.panel()));
        QCOMPARE(s.panel()->getDisplayPath(), A);
        // Grabbing exercises the drawing of every tab.
        QVERIFY(!s.bar->grab().isNull());
    }

    void lockedTitle()
    {
        Side s;
        fill(s, {A});
        auto *t = qobject_cast<KSGTab *>(s.bar->currentTab());
        t->lock();
        // The panel moves on while the tab is locked. The title stays at the locked folder, and
        // unlocking brings both title and path up to where the panel is now.
        s.panel()->displayLocation(A + QStringLiteral("/sub"));
        QVERIFY(listed(s.panel()));
        QCOMPARE(t->title(), QStringLiteral("Alpha"));
        t->unlock();
        QCOMPARE(t->title(), QStringLiteral("sub"));
        QCOMPARE(*t->representedObject().path, QFile::encodeName(A + QStringLiteral("/sub")));
    }

    // Every tab's title reads (WCAG AA, 4.5:1) against its tab: current
    // or not, locked (white title) or not.
    void titlesReadable()
    {
        Side s;
        fill(s, {A, B});
        // Activation comes through the event loop, so the next line polls for it. The grabs below
        // are meant to show the bar as it looks in an active window.
        QApplication::setActiveWindow(&s.window);
        QTRY_VERIFY(s.bar->isActiveWindow());
        const auto contrastOf = [&](int i) {
            // The bar as the window shows it: over the window's own
            // background (a grab of the bar alone has none).
            const QImage shot = s.window.grab(QRect(s.bar->mapTo(&s.window, QPoint()), s.bar->size())).toImage();
            // Uses the geometry function that gives the title its place beside the close image,
            // with the bar's present sizes.
            const TabGeometry::TabParts parts = TabGeometry::partsOf(i, s.bar->tabWidth(), s.bar->height(), s.bar->numberOfTabs());
            // Where the title is drawn: from its origin, on the baseline
            // the bar uses, as wide as the (uncut) title.
            const QFontMetricsF fm(s.bar->font());
            const double baseline = s.bar->height() - 1 - 1 - fm.descent() - 2;
            const QString text = s.bar->tabAtIndex(i)->title();
            // The smaller of the two widths, so that a short title is not measured together with
            // the empty part of its tab.
            const QRectF title(parts.titleX, baseline - fm.ascent(), qMin<double>(parts.titleWidth, fm.horizontalAdvance(text)),
                               fm.ascent() + fm.descent());
            QColor back, drawn;
            // Returns the contrast found in the grabbed pixels and fills in the two colours, which
            // go into the failure message.
            const double c = pftest::drawnContrast(shot, title.toAlignedRect(), &back, &drawn);
            return std::make_pair(c, drawn.name() + QStringLiteral(" on ") + back.name());
        };
        for (const bool locked : {false, true}) {
            // The condition skips this loop in the first pass and locks both tabs in the second,
            // so the four cases are current or not, each unlocked and locked.
            for (int i = 0; locked && i < 2; ++i)
                qobject_cast<KSGTab *>(s.bar->tabAtIndex(i))->lock();
            for (int i = 0; i < 2; ++i) {
                const auto [c, what] = contrastOf(i);
                QVERIFY2(c >= 4.5, qPrintable(QStringLiteral("tab %1%2%3: %4, %5:1")
                                                  .arg(i).arg(locked ? " locked" : "")
                                                  .arg(s.bar->tabAtIndex(i) == s.bar->currentTab() ? " current" : "")
                                                  .arg(what).arg(c, 0, 'f', 2)));
            }
        }
    }

    void viewTabs()
    {
        Side s;
        fill(s, {A});
        auto *view = new QLabel(QStringLiteral("preview"));
        KSGViewTab *vt = s.bar->addTabWithView(view, QStringLiteral("Preview"), view);
        // Adding the view also switches to it; the folder's panel has to be hidden and stop
        // following notifications, just as when another folder tab takes over.
        QCOMPARE(s.bar->currentTab(), vt);
        QVERIFY(view->isVisible());
        QVERIFY(!qobject_cast<KSGTab *>(s.bar->tabAtIndex(0))->table()->isVisible());
        QVERIFY(!qobject_cast<KSGTab *>(s.bar->tabAtIndex(0))->table()->notificationsActive());
        QCOMPARE(s.path->selectedObject()->name(), QStringLiteral("Preview"));
        // A view tab gives no record, so there is nothing of it to store with the saved tabs.
        QVERIFY(!vt->dictionary());
        // A new tab from a view tab shows the drives list.
        KSGTab *t = s.bar->makeNewTab();
        QVERIFY(listed(t->table()));
        QCOMPARE(t->table()->panelMode(), int(MyTableView::DrivesList));
        s.bar->switchToTabAtIndex(0);
        QVERIFY(!view->isVisible());
        QVERIFY(s.panel()->isVisible());
        QCOMPARE(s.path->selectedObject()->path(), A);
        // The bar disposes of the view along with its tab. The deletion may wait for the event
        // loop, so the check polls the guarded pointer and does not touch view again.
        QPointer<QLabel> gone(view);
        s.bar->removeTab(vt);
        QTRY_VERIFY(!gone);
    }

    void controlStrips()
    {
        auto fs = std::make_shared<StripFs>();
        fs->addFolder(QStringLiteral("/pub"));
        Side left, right;
        fill(left, {A});
        fill(right, {B});
        left.bar->makeNewTab(QStringLiteral("/pub"), fs);
        QVERIFY(listed(left.panel()));
        // The first side to show the session gets the strip of the session's own controller.
        QCOMPARE(left.area->strip(), fs->controller.theView());
        // The same session on the other side gets a strip of its own.
        right.bar->makeNewTab(QStringLiteral("/"), fs);
        QVERIFY(listed(right.panel()));
        QVERIFY(right.area->strip());
        // Were the same widget used twice, the right side would take it away from the left one, so
        // the left strip is checked again after this.
        QVERIFY(right.area->strip() != left.area->strip());
        QCOMPARE(left.area->strip(), fs->controller.theView());
        // A local tab shows no strip; back on the session it returns.
        left.bar->switchToTabAtIndex(0);
        QVERIFY(!left.area->strip());
        left.bar->switchToTabAtIndex(1);
        QCOMPARE(left.area->strip(), fs->controller.theView());
    }

    void pathBar()
    {
        KSPathControl bar;
        // Too narrow on purpose for all the components of the path, so that some have to move into
        // the menu.
        bar.resize(120, 17);
        bar.show();
        QList<PathSourceRef> clicked;
        bar.setTarget([&](const PathSourceRef &s) { clicked << s; });
        const QString deep = A + QStringLiteral("/sub");
        bar.setSelectedObject(std::make_shared<KSFilePathSource>(deep));
        const int n = int(bar.components().size());
        // The path ends in Alpha/sub below a temporary folder, so three components are the least
        // to expect. The exact number depends on where temporary folders are kept.
        QVERIFY(n >= 3);
        QVERIFY(!bar.moreItemsButton()->isHidden());
        QVERIFY(bar.visibleComponents().size() < n);
        // Components are hidden from the root's end; the current folder at the other end stays in
        // view.
        QCOMPARE(bar.visibleComponents().last()->text(), QStringLiteral("sub"));
        // The menu lists hidden components, nearest first.
        const QList<QAction *> items = bar.dropDownMenu()->actions();
        // Each component is either shown or in the menu, so the two numbers add up to n. The last
        // entry is the first component, the farthest from the current folder.
        QCOMPARE(items.size(), n - bar.visibleComponents().size());
        QCOMPARE(items.last()->text(), bar.components().first()->text());
        items.first()->trigger();
        QCOMPARE(clicked.size(), 1);
        // The current component does nothing; its parent hands its source on.
        bar.components().last()->click();
        QCOMPARE(clicked.size(), 1);
        // With room for the whole path the button for the menu goes away and the hidden components
        // return.
        bar.resize(2000, 17);
        QVERIFY(bar.moreItemsButton()->isHidden());
        QCOMPARE(bar.visibleComponents().size(), n);
        // Component n - 1 is the current folder, so n - 2 is its parent, Alpha.
        bar.components().at(n - 2)->click();
        QCOMPARE(clicked.size(), 2);
        QCOMPARE(clicked.last()->path(), A);

        // The same path again (a listing finished) keeps the buttons shown,
        // now standing for the new sources; another path makes its own.
        const QList<KSRolloverButton *> before = bar.components();
        // Guarded pointers are needed besides the plain list: a deleted button leaves its address
        // behind, and a new one could be made at the same place and compare equal.
        QList<QPointer<KSRolloverButton>> kept(before.begin(), before.end());
        const auto again = std::make_shared<KSFilePathSource>(deep);
        bar.setSelectedObject(again);
        QVERIFY(std::all_of(kept.begin(), kept.end(), [](const auto &b) { return !b.isNull(); }));
        QCOMPARE(bar.components(), before);
        // The kept button must hand on the new source object and not the one it was made with,
        // although both have the same path.
        QCOMPARE(bar.components().last()->representedObject(), PathSourceRef(again));
        QCOMPARE(bar.visibleComponents().size(), n);
        // The parent folder is a different path with one component fewer, so the row of buttons is
        // made to fit it.
        bar.setSelectedObject(std::make_shared<KSFilePathSource>(A));
        QCOMPARE(bar.components().size(), n - 1);
        QCOMPARE(bar.components().last()->text(), QFileInfo(A).fileName());
        QCOMPARE(bar.visibleComponents().size(), n - 1);
    }
};

PF_TEST_MAIN_WIDGETS(TabsTest)
#include "tst_tabs.moc"
