#include "pftest.h"

#include "app/ui/browsepanel.h"
#include "panels/ui/ksgarrayview.h"
#include "app/ui/pfsplitview.h"
#include "app/ui/pfwindow.h"
#include "../panels/support/recordingservices.h"
#include "app/ui/sharedcells.h"
#include "panels/rowrecord.h"
#include "services/ui/sidetabs.h"
#include "services/keys.h"
#include "app/windowkeys.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "panels/keys.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/ksgtabview.h"
#include "panels/ui/mytableview.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>

using namespace pf;

namespace {
const QString kLeft = prefs::LeftTabs, kRight = prefs::RightTabs;

QVariantMap savedTab(const QString &path)
{
    return {{"TabTitle", QFileInfo(path).fileName()}, {"IsLocked", false}, {"RepresentedObject", path},
            {"ListMode", 1}, {"Sizes", QVariantMap{}}, {"SelectorName", "displayLocation:"}};
}

KSGTabView *bar(BrowsePanel *side)
{
    return static_cast<TabbedSide *>(side->tabView())->tabView();
}

QStringList tabPaths(BrowsePanel *side)
{
    QStringList paths;
    for (int i = 0; i < bar(side)->numberOfTabs(); ++i)
        paths << QFile::decodeName(bar(side)->tabAtIndex(i)->representedObject().path.value_or(QByteArray()));
    return paths;
}

// Records the posts of one notification name.
struct Posts {
    QVariantList values;
    explicit Posts(const QString &name)
    {
        NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification &n) { values << n.object; });
    }
    ~Posts() { NotificationCenter::defaultCenter().removeObserver(this); }
};
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_a, m_b, m_c;

    void clearDefaults()
    {
        UserDefaults &d = UserDefaults::standard();
        for (const QString &k : {kLeft, kRight, prefs::SaveTabs.key(), windowkeys::PanefluxShowsCommandLine,
                                 windowkeys::PanefluxShowsButtons, windowkeys::PanefluxShowsDrivesButtons,
                                 windowkeys::FrameKey, keys::PanefluxSortingMode})
            d.removeObject(k);
    }

    // Saved tabs: m_a on the left, m_b on the right.
    void setTabs()
    {
        UserDefaults &d = UserDefaults::standard();
        d.setObject(kLeft, QVariantList{savedTab(m_a), 0});
        d.setObject(kRight, QVariantList{savedTab(m_b), 0});
    }

    // A window started as main starts it: rows and frame, then the tabs.
    std::unique_ptr<PfWindow> startWindow()
    {
        auto w = std::make_unique<PfWindow>();
        w->loadDefaults();
        w->show();
        w->firstLaunch();
        w->activateWindow();
        QApplication::setActiveWindow(w.get());
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const char *n : {"a", "b", "c"})
            QVERIFY(QDir(m_dir.path()).mkdir(n));
        m_a = m_dir.path() + "/a";
        m_b = m_dir.path() + "/b";
        m_c = m_dir.path() + "/c";
    }
    void init() { clearDefaults(); }

    // First start: command line and button bar shown and stored as 0, the
    // drive-buttons bars hidden and their key left missing; toggles store
    // at once and change the window's height by the row's.
    void rows()
    {
        auto w = startWindow();
        UserDefaults &d = UserDefaults::standard();
        PFSplitView *split = w->splitView();
        QVERIFY(split->commandLineShown());
        QVERIFY(split->buttonsShown());
        QCOMPARE(d.objectForKey(windowkeys::PanefluxShowsCommandLine), QVariant(0));
        QCOMPARE(d.objectForKey(windowkeys::PanefluxShowsButtons), QVariant(0));
        QVERIFY(!d.contains(windowkeys::PanefluxShowsDrivesButtons));
        QVERIFY(w->left()->driveButtonsView()->isHidden());

        // Hiding the command line while it is being edited: the row goes,
        // the window shrinks by its height, the focus leaves the field.
        QAction item(nullptr);
        item.setCheckable(true);
        w->commandLine()->setFocus();
        QVERIFY(w->commandLine()->hasFocus());
        const int rowHeight = w->arrayView()->currentHeight(w->commandLineView());
        QVERIFY(rowHeight > 0);
        const int height = w->height();
        split->toggleCommanline(&item);
        QCOMPARE(d.objectForKey(windowkeys::PanefluxShowsCommandLine), QVariant(1));
        QVERIFY(!item.isChecked());
        QVERIFY(!split->commandLineShown());
        QCOMPARE(w->height(), height - rowHeight);
        QVERIFY(!w->commandLine()->hasFocus());
        split->toggleCommanline(&item);
        QCOMPARE(d.objectForKey(windowkeys::PanefluxShowsCommandLine), QVariant(0));
        QVERIFY(item.isChecked());
        QCOMPARE(w->height(), height);

        split->toggleDrivesButtons(&item);
        QCOMPARE(d.objectForKey(windowkeys::PanefluxShowsDrivesButtons), QVariant(1));
        QVERIFY(!w->left()->driveButtonsView()->isHidden());
        QVERIFY(!w->right()->driveButtonsView()->isHidden());
        split->toggleDrivesButtons(&item);
        QCOMPARE(d.objectForKey(windowkeys::PanefluxShowsDrivesButtons), QVariant(0));
        QVERIFY(w->right()->driveButtonsView()->isHidden());
    }

    // Stored values other than 0 and 1.
    void rowsFromOddValues()
    {
        UserDefaults &d = UserDefaults::standard();
        d.setInteger(windowkeys::PanefluxShowsButtons, 2);
        d.setInteger(windowkeys::PanefluxShowsDrivesButtons, 2);
        d.setInteger(windowkeys::PanefluxShowsCommandLine, 1);
        auto w = startWindow();
        QVERIFY(w->splitView()->buttonsShown());
        QCOMPARE(d.objectForKey(windowkeys::PanefluxShowsButtons), QVariant(0));
        QVERIFY(!w->splitView()->commandLineShown());
        QCOMPARE(d.objectForKey(windowkeys::PanefluxShowsCommandLine), QVariant(1));
        QVERIFY(w->left()->driveButtonsView()->isHidden());
        QAction item;
        w->splitView()->toggleDrivesButtons(&item); // 2 counts as shown-state "other": hide, store 0
        QCOMPARE(d.objectForKey(windowkeys::PanefluxShowsDrivesButtons), QVariant(0));
        QVERIFY(w->left()->driveButtonsView()->isHidden());
        w->splitView()->toggleDrivesButtons(&item);
        QVERIFY(!w->left()->driveButtonsView()->isHidden());
    }

    // Tabs and frame come back from the defaults file: every saved tab, or
    // the first only while "PanefluxSaveTabs" is NO.
    void tabRestoreAndSave_data()
    {
        QTest::addColumn<QVariant>("saveTabs");
        QTest::addColumn<int>("tabs");
        QTest::newRow("missing") << QVariant() << 3;
        QTest::newRow("YES") << QVariant(true) << 3;
        QTest::newRow("NO") << QVariant(false) << 1;
    }
    void tabRestoreAndSave()
    {
        QFETCH(QVariant, saveTabs);
        QFETCH(int, tabs);
        UserDefaults &d = UserDefaults::standard();
        if (saveTabs.isValid())
            d.setObject(prefs::SaveTabs.key(), saveTabs);
        d.setObject(kLeft, QVariantList{savedTab(m_a), savedTab(m_b), savedTab(m_c), 1});
        d.setObject(kRight, QVariantList{savedTab(m_c), savedTab(m_b), savedTab(m_a), 2});
        QRect frame;
        {
            auto w = startWindow();
            QCOMPARE(bar(w->left())->numberOfTabs(), tabs);
            QCOMPARE(bar(w->right())->numberOfTabs(), tabs);
            QCOMPARE(tabPaths(w->left()).first(), m_a);
            QCOMPARE(tabPaths(w->right()).first(), m_c);
            if (tabs == 3) {
                QCOMPARE(bar(w->left())->indexOfTab(bar(w->left())->currentTab()), 1);
                QCOMPARE(bar(w->right())->indexOfTab(bar(w->right())->currentTab()), 2);
            }
            w->setGeometry(100, 120, 900, 640);
            frame = w->geometry();
            w->saveDefaults();
        }
        // What reached the file on disk.
        QFile f(d.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject stored = QJsonDocument::fromJson(f.readAll()).object();
        QVERIFY(stored.contains(kLeft));
        QVERIFY(stored.contains(windowkeys::FrameKey));
        const QVariantList left = d.arrayForKey(kLeft);
        QCOMPARE(left.size(), tabs + 1);
        QCOMPARE(left.first().toMap().value("RepresentedObject").toString(), m_a);

        // And back again, frame included.
        auto w = startWindow();
        QCOMPARE(tabPaths(w->left()), tabs == 3 ? (QStringList{m_a, m_b, m_c}) : QStringList{m_a});
        QCOMPARE(w->geometry(), frame);
    }

    // The focus queries on the real window: a panel focused, the command
    // line focused; the active panel stays with the panel that had it.
    void focus()
    {
        setTabs();
        auto w = startWindow();
        MyTableView *left = w->left()->panel(), *right = w->right()->panel();
        QVERIFY(left && right && left != right);
        left->setFocus();
        QCOMPARE(w->currentPanel(), left);
        QCOMPARE(w->inactivePanel(), right);
        QCOMPARE(w->oppositePanel(left), right);
        QCOMPARE(w->currentTabView(), w->left()->tabView());
        QCOMPARE(w->inactiveTabView(), w->right()->tabView());

        // Tab switches sides, from anywhere but the left side to the left.
        QTest::keyClick(left, Qt::Key_Tab);
        QCOMPARE(w->currentPanel(), right);
        QCOMPARE(w->activePanel(), static_cast<PanelInterface *>(right));
        QTest::keyClick(right, Qt::Key_Tab);
        QCOMPARE(w->currentPanel(), left);

        w->commandLine()->setFocus();
        QCOMPARE(w->currentPanel(), nullptr);
        QCOMPARE(w->inactivePanel(), nullptr);
        QCOMPARE(w->currentTabView(), nullptr);
        QCOMPARE(w->activePanel(), static_cast<PanelInterface *>(left));
        // No side focused: showing a location does nothing.
        const QString before = left->getDisplayPath();
        w->displayLocation(m_c);
        QCOMPARE(left->getDisplayPath(), before);
        QCOMPARE(right->getDisplayPath(), m_b);
    }
    // Closing the last tab of a side closes the window: hidden while another
    // window is open, a quit request otherwise.
    void closeLastTab()
    {
        setTabs();
        auto w = startWindow();
        QSignalSpy quit(w.get(), &PfWindow::quitRequested);
        w->left()->panel()->setFocus();
        QWidget other;
        other.show();
        w->closeTab();
        QVERIFY(!w->isVisible());
        QCOMPARE(quit.count(), 0);
        QCOMPARE(bar(w->left())->numberOfTabs(), 1);
        other.hide();
        w->show();
        w->left()->panel()->setFocus();
        w->closeTab();
        QCOMPARE(quit.count(), 1);

        // With two tabs the current one goes.
        bar(w->left())->makeNewTab(m_c, nullptr);
        w->left()->panel()->setFocus();
        QCOMPARE(bar(w->left())->numberOfTabs(), 2);
        w->closeTab();
        QCOMPARE(bar(w->left())->numberOfTabs(), 1);
        QCOMPARE(quit.count(), 1);
    }

    // Sorting, font and icon sizes: stored where the Part says, announced.
    void viewSettings()
    {
        auto w = startWindow();
        Posts fonts(keys::PanefluxFontSizeChanged), icons(keys::PanefluxIconSizeChanged),
            sorting(keys::PanefluxSortingModeChanged);
        w->setFontSize(4);
        w->setIconSize(1);
        w->setIconSize(3);
        w->setSortingMode(2);
        QCOMPARE(fonts.values, QVariantList{14});
        QCOMPARE(icons.values, QVariantList{25});
        QCOMPARE(sorting.values, QVariantList{2});
        QCOMPARE(UserDefaults::standard().objectForKey(keys::PanefluxSortingMode), QVariant(2));
        QCOMPARE(w->storedObjectForKey(windowkeys::DynamicOperations), QVariant(0));
    }

    // The drive button: the drives list, the first row chosen, the focus.
    void driveButton()
    {
        setTabs();
        auto w = startWindow();
        MyTableView *right = w->right()->panel();
        QTRY_VERIFY(!right->isListing());
        w->right()->drive();
        QCOMPARE(right->panelMode(), int(MyTableView::DrivesList));
        QVERIFY(right->hasFocus());
        QCOMPARE(w->activePanel(), static_cast<PanelInterface *>(right));
        w->right()->drive(); // already there: nothing changes
        QCOMPARE(right->panelMode(), int(MyTableView::DrivesList));
        QCOMPARE(w->right()->toolTipForTag(BrowsePanel::PathTag), QString());
        QCOMPARE(w->right()->toolTipForTag(BrowsePanel::DriveButtonTag),
                 QString("Click to change current volume or view favorites"));
    }

    // The eject column wraps the panel's own name cell: renaming in place
    // still goes through the panel.
    void renameThroughNameColumn()
    {
        QFile f(m_a + "/old.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        setTabs();
        auto w = startWindow();
        MyTableView *p = w->left()->panel();
        QTRY_VERIFY(!p->isListing());
        QTRY_VERIFY(p->indexOfPath(m_a + "/old.txt") >= 0);
        QVERIFY(qobject_cast<NameColumn *>(p->itemDelegateForColumn(MyTableView::NameColumn)));
        const int row = p->indexOfPath(m_a + "/old.txt");
        p->selectRow(row, false);
        QVERIFY(p->editName(row));
        QTRY_VERIFY(p->nameEditor());
        QLineEdit *editor = p->nameEditor();
        editor->selectAll();
        QTest::keyClicks(editor, "new.txt");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(QFileInfo::exists(m_a + "/new.txt"));
        QVERIFY(!QFileInfo::exists(m_a + "/old.txt"));
        QTRY_VERIFY(!p->isEditingName());
    }

    // A drives-menu entry: a place is shown in the given side, a file is
    // opened, a path where nothing exists does nothing.
    void activateMenuItem()
    {
        QFile f(m_c + "/doc.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        setTabs();
        auto w = startWindow();
        pftest::RecordingWorkspace ws;
        PanelServices::setWorkspace(&ws);
        MyTableView *right = w->right()->panel();
        auto entry = [](const QString &path, const QString &type) {
            RowRecord r;
            r.setRawPath(path.toUtf8());
            if (!type.isEmpty())
                r.setType(type);
            return r;
        };
        w->activateMenuItem(entry(m_c, {}), w->right()->tabView());
        QTRY_COMPARE(right->getDisplayPath(), m_c);
        w->activateMenuItem(entry(m_c + "/doc.txt", {}), w->right()->tabView());
        w->activateMenuItem(entry(m_c + "/missing", {}), w->right()->tabView());
        QCOMPARE(ws.calls, QStringList{"openPath " + m_c + "/doc.txt"});
        // With a type the path is shown as a place, whatever it is.
        w->activateMenuItem(entry(m_a, keys::TypeDirectory), w->right()->tabView());
        QTRY_COMPARE(right->getDisplayPath(), m_a);
        w->activateMenuItem(entry(m_b, {}), nullptr); // no tab bar: nothing
        QCOMPARE(right->getDisplayPath(), m_a);
        PanelServices::setWorkspace(nullptr);
    }

    // While constraining, a frame above the screen's top comes down; off,
    // it stays as asked.
    void screenConstraint()
    {
        auto w = startWindow();
        const QRect screen(0, 0, 1280, 800), frame(100, -50, 600, 400);
        QCOMPARE(w->constrainFrameRect(frame, screen).top(), 0);
        w->setConstrainToScreen(false);
        QCOMPARE(w->constrainFrameRect(frame, screen), frame);
        w->setConstrainToScreen(true);
        QCOMPARE(w->panelTop(), w->right()->geometry().bottom() + 1);
        QCOMPARE(w->workAreaView(), static_cast<QWidget *>(w->splitView()));
    }

    // List mode 0 shows pictures as thumbnails: drawing a row queues it,
    // the panel's preview thread makes the thumbnail.
    void previewsInListModeZero()
    {
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(m_c + "/pic.png"));
        UserDefaults &d = UserDefaults::standard();
        QVariantMap tab = savedTab(m_c);
        tab["ListMode"] = 0;
        d.setObject(kLeft, QVariantList{tab, 0});
        d.setObject(kRight, QVariantList{savedTab(m_b), 0});
        auto w = startWindow();
        MyTableView *p = w->left()->panel();
        QTRY_VERIFY(p->indexOfPath(m_c + "/pic.png") >= 0);
        QCOMPARE(p->listMode(), 0);
        FSItemPtr row = p->itemAtRow(p->indexOfPath(m_c + "/pic.png"));
        p->viewport()->repaint();
        QTRY_VERIFY(row->isPreviewLoaded());
        QVERIFY(!row->dictionary().preview().isNull());
        QVERIFY(QFile::remove(m_c + "/pic.png"));
    }

    // The directory watcher's reports become update notices.
    void updateNotification()
    {
        auto w = startWindow();
        Posts updates(keys::PanefluxUpdatedLocation);
        w->sendUpdateNotification(m_a);
        QCOMPARE(updates.values, QVariantList{m_a});
    }
};

PF_TEST_MAIN_WIDGETS(TestMainWindow)
#include "tst_mainwindow.moc"
