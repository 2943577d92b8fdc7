// The terminal window's toolbar items (never shown; "New" reached through
// its menu form in the Shell menu) and the view localizer, in real windows
// of the terminal.
#include "pftest.h"

#include "base/userdefaults.h"
#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/ui/pseudoterminal.h"
#include "terminal/ui/pttoolbarcontroller.h"
#include "terminal/ui/ptytabview.h"
#include "terminal/ui/zoconfigpanel.h"
#include "terminal/ui/zorazcontroller.h"
#include "terminal/ui/zoviewlocalizer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTranslator>
#include <QVBoxLayout>

using namespace pf;

namespace {

// A strings table in memory: translations for one context.
class Table final : public QTranslator {
public:
    // The context pointer is kept, not copied, so it must outlive the table; the string literal
    // the test passes does.
    Table(const char *context, QHash<QString, QString> entries) : m_context(context), m_entries(std::move(entries)) {}
    // A null string means "not translated here": Qt then asks the next translator and at last
    // falls back to the source text. Both another context and a missing entry take that path,
    // which is why "Not in the table" comes through unchanged. The disambiguation and the plural
    // number are ignored.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, m_context) != 0)
            return {};
        return m_entries.value(QString::fromUtf8(source));
    }
    // No file is ever loaded, so the base class would report the table as empty and
    // installTranslator() would send no LanguageChange event.
    bool isEmpty() const override { return false; }

private:
    const char *m_context;
    QHash<QString, QString> m_entries;
};

// Flattens a menu to its texts in order, with "-" for a separator, so that one comparison checks
// entries, order and grouping together.
QStringList titles(const QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Counts on the Shell menu being the first in the menu bar. The submenu is found by its object
// name, so a changed or translated title does not matter. Gives nullptr when the bar is empty, its
// first action has no menu, or no submenu has that name.
QMenu *shellNewMenu(PseudoTerminal *w)
{
    QMenu *shell = w->menuBar()->actions().value(0) ? w->menuBar()->actions().value(0)->menu() : nullptr;
    if (!shell)
        return nullptr;
    for (QAction *a : shell->actions()) {
        if (a->menu() && a->menu()->objectName() == QLatin1String("NewToolbarItemMenu"))
            return a->menu();
    }
    return nullptr;
}

// The text must match exactly, and the first match wins. Gives nullptr when there is none, so
// callers that use the result directly first compare the menu's titles.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Opens a new window (no parent window is passed) whose session runs cat, which waits for input
// and so stays alive until the test closes it. The window is read back from the controller, which
// makes the new one current; a failed launch gives nullptr.
PseudoTerminal *openWindow()
{
    QVariantMap bookmark = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
    bookmark.insert(termkeys::Command, QStringLiteral("/bin/cat"));
    auto r = zOrazController::sharedInstance().launchBookmark(bookmark, nullptr);
    return r ? zOrazController::sharedInstance().currentTerminal() : nullptr;
}

void closeAll()
{
    for (PseudoTerminal *w : zOrazController::sharedInstance().terminals())
        w->close();
    // A failed check here returns from closeAll() alone, not from its caller, and skips the
    // deletions below.
    QTRY_VERIFY(zOrazController::sharedInstance().terminals().isEmpty());
    // Windows given to deleteLater() are destroyed now, before the next test starts, instead of
    // whenever an event loop next gets to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Every test opens its own window and cleanup() closes what is left. The bookmarks, user defaults
// and configuration panel are shared by the whole process, so a test that changes them affects the
// ones after it.
class TestToolbar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        PreferencePanel::sharedInstance();
        // Closing a window could otherwise wait for an answer nobody gives.
        PseudoTerminal::setCloseQuestionForTests([](PseudoTerminal *) { return true; });
        // Starts without stored bookmarks: the menu test expects the default bookmark as the only
        // entry. cleanup() does not repeat this, so a bookmark added by one test is still there in
        // the next.
        ZOAddressBookMgr::sharedInstance().setBookmarks(QVariant());
    }
    void cleanup() { closeAll(); }

    void toolbarNeverShownItsItemsWork()
    {
        PseudoTerminal *w = openWindow();
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        PTToolbarController *tc = w->toolbarController();
        QVERIFY(tc);
        QToolBar *bar = w->findChild<QToolBar *>(QStringLiteral("Terminal Toolbar"));
        QCOMPARE(bar, tc->toolbar());
        QVERIFY(!bar->isVisible());
        bar->show(); // asking to show it changes nothing
        QTRY_VERIFY(!bar->isVisible());

        QStringList items;
        // Each action carries its item identifier in data(), which is compared instead of the
        // visible text: the "Config" item, for one, reads "Configure".
        for (QAction *a : bar->actions())
            items << a->data().toString();
        QCOMPARE(items, (QStringList{"New", "Config", "FlexibleSpace", "Customize", "Separator", "Close"}));
        QCOMPARE(PTToolbarController::toolbarDefaultItemIdentifiers(),
                 (QStringList{"New", "Bookmarks", "Config", "Separator", "Customize", "Close", "FlexibleSpace"}));
        QCOMPARE(tc->toolbarItemWithIdentifier(CloseToolbarItem)->toolTip(), QStringLiteral("Close the current session"));
        QCOMPARE(tc->toolbarItemWithIdentifier(ConfigToolbarItem)->text(), QStringLiteral("Configure"));
        QVERIFY(!tc->toolbarItemWithIdentifier(BookmarksToolbarItem)); // allowed, not placed

        // "Close" closes the current session; "Config" opens the panel on this window.
        QVERIFY(zOrazController::sharedInstance().launchBookmark(
            ZOAddressBookMgr::sharedInstance().defaultBookmarkData(), w));
        // The second session is a tab, since w was passed. It has to be there: closing a window's
        // only session closes the window too, and w is still needed below.
        QCOMPARE(w->sessionCount(), 2);
        tc->toolbarItemWithIdentifier(CloseToolbarItem)->trigger();
        QTRY_COMPARE(w->sessionCount(), 1);
        tc->toolbarItemWithIdentifier(ConfigToolbarItem)->trigger();
        QTRY_VERIFY(ZOConfigPanelController::instance());
        QCOMPARE(ZOConfigPanelController::instance()->window(), w);
        // The panel is a single shared instance. Left open, it would satisfy the localizer test's
        // wait for a panel although it was built before that test's strings were installed.
        ZOConfigPanelController::closePanel();
    }

    void newMenuFollowsBookmarksAndWindowChoice()
    {
        // Removed at the start as well as at the end, because a failed check leaves the test early
        // and would skip the last line.
        UserDefaults::standard().removeObject(termkeys::SessionInNewWindow);
        PseudoTerminal *w = openWindow();
        QVERIFY(w);
        QMenu *form = shellNewMenu(w);
        QVERIFY(form);
        // The Shell menu holds the controller's own menu object, not a copy, so the checks through
        // form below cover both.
        QCOMPARE(form, w->toolbarController()->newItemMenuForm());
        const QString defaultName = ZOAddressBookMgr::sharedInstance().defaultBookmark()->stringForKey(termkeys::Name);
        QCOMPARE(titles(form), (QStringList{defaultName, "-", "Open in a new window"}));
        QVERIFY(!actionNamed(form, "Open in a new window")->isChecked());

        // A new bookmark shows at once, in both menus.
        QVariantMap cat = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
        cat.insert(termkeys::Name, QStringLiteral("cat"));
        cat.insert(termkeys::Command, QStringLiteral("/bin/cat"));
        ZOAddressBookMgr::sharedInstance().addBookmarkWithData(cat, nullptr);
        // form was fetched before the bookmark was added: the same menu object is refilled, and
        // its pointer stays good.
        QCOMPARE(titles(form), (QStringList{defaultName, "cat", "-", "Open in a new window"}));
        QCOMPARE(titles(w->toolbarController()->newItemMenu()), titles(form));

        // Off: a bookmark opens as a tab of this window.
        actionNamed(form, "cat")->trigger();
        QTRY_COMPARE(w->sessionCount(), 2);
        QCOMPARE(zOrazController::sharedInstance().terminals().size(), 1);

        // On: in a new window; the choice is stored and checked.
        actionNamed(form, "Open in a new window")->trigger();
        QTRY_VERIFY(UserDefaults::standard().boolForKey(termkeys::SessionInNewWindow, false));
        // The action is looked up afresh on each try and checked for null, so the wait also holds
        // if refilling the menu replaces its actions.
        QTRY_VERIFY(actionNamed(form, "Open in a new window") && actionNamed(form, "Open in a new window")->isChecked());
        actionNamed(form, "cat")->trigger();
        QTRY_COMPARE(zOrazController::sharedInstance().terminals().size(), 2);
        // The third launch went to the new window: this one still has its first session and the
        // tab opened above.
        QCOMPARE(w->sessionCount(), 2);
        UserDefaults::standard().removeObject(termkeys::SessionInNewWindow);
    }

    void localizerWalksTheWholeTree()
    {
        Table table("configPanel", {{"Configure", "Konfigurieren"},
                                    {"Window", "Fenster"},
                                    {"Anti-alias", "Kantenglättung für alle Schriften"},
                                    {"OK", "Einverstanden und weiter"},
                                    {"General", "Allgemein"},
                                    {"Name:", "Name des Fensters:"},
                                    {"Tip", "Hinweis"}});
        // The table lives on the stack and stays installed until the end of the test, since the
        // real panel further down has to be built while it is active.
        QCoreApplication::installTranslator(&table);

        QWidget window;
        window.setWindowTitle("Configure");
        auto *box = new QGroupBox("Window", &window);
        auto *check = new QCheckBox("Anti-alias", box);
        // A child that was never laid out has an arbitrary default size. Fitting it to the English
        // text first makes the later width comparison mean growth through translation.
        check->adjustSize();
        const int checkWidth = check->width();
        auto *ok = new QPushButton("OK", &window);
        // Far too narrow for the German text, so any resizing of the button would show.
        ok->setFixedWidth(40);
        auto *tabs = new QTabWidget(&window);
        auto *page = new QWidget;
        auto *inner = new QGroupBox(QString(), page);
        auto *label = new QLabel("Name:", inner);
        // An empty text must stay empty: it is no key of the table.
        auto *empty = new QLabel(QString(), inner);
        auto *other = new QLabel("Not in the table", inner);
        label->setToolTip("Tip");
        // page was made without a parent. Adding it as a tab puts it into the window's tree, where
        // the localizer can reach it and the window's destructor deletes it.
        tabs->addTab(page, "General");

        ZOViewLocalizer::localizeWindow(&window, QStringLiteral("configPanel"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Konfigurieren"));
        QCOMPARE(box->title(), QStringLiteral("Fenster"));
        QCOMPARE(check->text(), QStringLiteral("Kantenglättung für alle Schriften"));
        QVERIFY(check->width() > checkWidth); // a check box grows to fit
        QCOMPARE(ok->text(), QStringLiteral("Einverstanden und weiter"));
        QCOMPARE(ok->width(), 40); // other buttons keep their size
        QCOMPARE(tabs->tabText(0), QStringLiteral("Allgemein"));
        QCOMPARE(label->text(), QStringLiteral("Name des Fensters:")); // inside a tab and a box
        QCOMPARE(label->toolTip(), QStringLiteral("Hinweis"));
        QCOMPARE(empty->text(), QString());
        QCOMPARE(other->text(), QStringLiteral("Not in the table"));

        // The configuration panel of a real window takes its table.
        PseudoTerminal *w = openWindow();
        QVERIFY(w);
        w->showConfigWindow();
        QTRY_VERIFY(ZOConfigPanelController::instance());
        ZOConfigPanelController *panel = ZOConfigPanelController::instance();
        QCOMPARE(panel->windowTitle(), QStringLiteral("Konfigurieren"));
        QStringList boxes;
        for (QGroupBox *g : panel->findChildren<QGroupBox *>())
            boxes << g->title();
        // On failure the message lists the titles that were found.
        QVERIFY2(boxes.contains(QStringLiteral("Fenster")), qPrintable(boxes.join(", ")));
        ZOConfigPanelController::closePanel();
        QCoreApplication::removeTranslator(&table);
    }
};

PF_TEST_MAIN_WIDGETS(TestToolbar)
#include "tst_toolbar.moc"
