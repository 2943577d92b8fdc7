#include "pftest.h"

#include "services/keys.h"
#include "app/ui/searchfield.h"
#include "base/userdefaults.h"

using namespace pf;

namespace {

QStringList menuTitles(const SearchField &f)
{
    QStringList t;
    for (QAction *a : f.lastEntriesMenu()->actions())
        t << (a->isSeparator() ? QString("--") : a->text());
    return t;
}

QAction *menuItem(const SearchField &f, const QString &title)
{
    for (QAction *a : f.lastEntriesMenu()->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

void enter(SearchField &f, const QString &text)
{
    f.setText(text);
    QTest::keyClick(&f, Qt::Key_Return);
}

// A window with a panel stand-in and the field, as the main window has them.
struct Window {
    QWidget top;
    QListWidget *panel = new QListWidget(&top);
    QStringList ran, targetRan, goTo;
    int stops = 0;
    template <typename Field>
    Field *make()
    {
        auto *layout = new QVBoxLayout(&top);
        auto *f = new Field(&top);
        layout->addWidget(panel);
        layout->addWidget(f);
        f->setFocusReturn([this] { return panel; });
        f->setTarget([this](const QString &t) { targetRan << t; });
        f->setStopTarget([this] { ++stops; });
        top.show();
        return f;
    }
};

} // namespace

class TestSearchField : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { UserDefaults::standard().removeObject(appkeys::CommandLineControllerIndex); }

    void commandLineModes()
    {
        Window w;
        auto *f = w.make<CommandlineField>();
        f->addController(std::make_shared<FieldController>([&](const QString &t) { w.goTo << t; }), "Go to Folder");
        f->addController(std::make_shared<FieldController>(), "Run Terminal Command");
        // The last added comes first and is current.
        QCOMPARE(menuTitles(*f), (QStringList{"Run Terminal Command", "Go to Folder"}));
        QCOMPARE(f->placeholderText(), QString("Run Terminal Command"));
        QVERIFY(menuItem(*f, "Run Terminal Command")->isChecked());

        // A mode without an action sends entries to the field's target.
        enter(*f, "ls -l");
        QCOMPARE(w.targetRan, QStringList{"ls -l"});
        QCOMPARE(menuTitles(*f), (QStringList{"Run Terminal Command", "Go to Folder", "--", "ls -l"}));

        // Choosing a mode switches, checks it and remembers its position.
        menuItem(*f, "Go to Folder")->trigger();
        QCOMPARE(UserDefaults::standard().integerForKey(appkeys::CommandLineControllerIndex, -1), 1);
        QVERIFY(menuItem(*f, "Go to Folder")->isChecked());
        QVERIFY(!menuItem(*f, "Run Terminal Command")->isChecked());
        QCOMPARE(f->placeholderText(), QString("Go to Folder"));
        enter(*f, "/tmp");
        QCOMPARE(w.goTo, QStringList{"/tmp"});

        // At the next start the owner switches to the stored mode.
        f->switchControllerAtIndex(0);
        QCOMPARE(f->placeholderText(), QString("Run Terminal Command"));
        QVERIFY(menuItem(*f, "Run Terminal Command")->isChecked());

        // A recent entry in the command line only comes back into the field.
        f->clear();
        menuItem(*f, "ls -l")->trigger();
        QCOMPARE(f->text(), QString("ls -l"));
        QCOMPARE(f->selectedText(), QString("ls -l"));
        QCOMPARE(w.targetRan, QStringList{"ls -l"});
    }

    void findFieldRecentEntryRuns()
    {
        Window w;
        auto *f = w.make<SearchField>();
        f->addController(std::make_shared<FieldController>([&](const QString &t) { w.ran << t; }), "Search");
        enter(*f, "report");
        f->clear();
        menuItem(*f, "report")->trigger();
        QCOMPARE(f->text(), QString("report"));
        // Straight to the field's own target, not through the mode.
        QCOMPARE(w.ran, QStringList{"report"});
        QCOMPARE(w.targetRan, QStringList{"report"});
        // Choosing the one mode stores 0, which the command line reads too.
        menuItem(*f, "Search")->trigger();
        QCOMPARE(UserDefaults::standard().integerForKey(appkeys::CommandLineControllerIndex, -1), 0);
    }

    void recentEntries_data()
    {
        QTest::addColumn<int>("modes");
        QTest::addColumn<int>("listed");
        QTest::newRow("two modes") << 2 << 12;
        QTest::newRow("one mode") << 1 << 13;
    }
    void recentEntries()
    {
        QFETCH(int, modes);
        QFETCH(int, listed);
        Window w;
        auto *f = w.make<SearchField>();
        for (int i = 0; i < modes; ++i)
            f->addController(std::make_shared<FieldController>([&](const QString &t) { w.ran << t; }), QString("Mode %1").arg(i));
        // An empty entry still runs, and adds nothing.
        enter(*f, "");
        QCOMPARE(w.ran, QStringList{""});
        QCOMPARE(f->lastEntriesMenu()->actions().size(), modes);
        for (int i = 0; i < 20; ++i)
            enter(*f, QString("entry %1").arg(i));
        const QStringList titles = menuTitles(*f);
        QCOMPARE(titles.size(), SearchField::MaximumMenuItems);
        QCOMPARE(titles.size() - modes - 1, listed);
        QCOMPARE(titles.last(), QString("entry 19"));
        QCOMPARE(titles.at(modes + 1), QString("entry %1").arg(20 - listed));
        QCOMPARE(f->lastEntries().size(), 20); // older entries stay remembered
        // The same entry again is listed again.
        enter(*f, "entry 19");
        QCOMPARE(menuTitles(*f).mid(13), (QStringList{"entry 19", "entry 19"}));
        // The topmost mode's title runs but is not listed.
        const QString top = f->lastEntriesMenu()->actions().first()->text();
        enter(*f, top);
        QCOMPARE(w.ran.last(), top);
        QVERIFY(!f->lastEntries().contains(top));
    }

    // Escape, and a mode that resigns after its action, give the focus back
    // to the panel; the field can be edited again on the next turn of the
    // event loop.
    void focusGoesBack_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("resigning mode") << false;
    }
    void focusGoesBack()
    {
        QFETCH(bool, escape);
        Window w;
        auto *f = w.make<SearchField>();
        f->addController(std::make_shared<FieldController>([&](const QString &t) { w.ran << t; }, true), "Search");
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        f->setFocus();
        QVERIFY(f->hasFocus());
        if (escape)
            QTest::keyClick(f, Qt::Key_Escape);
        else
            enter(*f, "needle");
        QVERIFY(w.panel->hasFocus());
        QVERIFY(f->isReadOnly());
        QTRY_VERIFY(!f->isReadOnly());
        QCOMPARE(w.ran, escape ? QStringList{} : QStringList{"needle"});
    }

    void clearButtonStops()
    {
        Window w;
        auto *f = w.make<SearchField>();
        f->addController(std::make_shared<FieldController>(), "Search");
        f->setText("x");
        QAction *clear = nullptr;
        for (QAction *a : f->findChildren<QAction *>())
            if (a->objectName() == "_q_qlineeditclearaction")
                clear = a;
        QVERIFY(clear);
        clear->trigger();
        QCOMPARE(w.stops, 1);
    }
};

PF_TEST_MAIN_WIDGETS(TestSearchField)
#include "tst_searchfield.moc"
