/*
 * Checks editing of main menu shortcuts, from a key press to the saved table and back onto a menu.
 * A shortcut is stored as a key string plus a modifier mask, and the first tests convert that pair
 * to and from Qt key sequences. The middle ones feed key events to the shortcut tree and compare
 * its text, the stored pair and the live QAction. The last ones write the menu bar as nested maps
 * and apply such maps to a newly built bar, including malformed ones. The tree works directly on
 * the bar it is given, so the bar must outlive it.
 */
#include "pftest.h"

#include "services/keys.h"
#include "app/ui/filesystemitem.h"
#include "app/ui/keysdatasource.h"
#include "app/ui/mainmenukeys.h"
#include "app/ui/shortcutview.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"

using namespace pf;
namespace MK = pf::MainMenuKeys;

namespace {

// A small main menu as the main window builds one.
std::unique_ptr<QMenuBar> makeMenuBar()
{
    // The tests depend on the details of this bar: the first menu has no title, File has
    // mnemonics, a separator and a submenu with a single item, and Edit holds two items with the
    // same title. Changing an entry changes the expected rows, key lists and conflicts below.
    auto bar = std::make_unique<QMenuBar>();
    QMenu *app = bar->addMenu(QString());
    app->setTitle(QString());
    app->addAction("About")->setObjectName("about");
    app->addAction("Preferences…")->setObjectName("prefs");
    QMenu *file = bar->addMenu("&File");
    file->addAction("&New")->setShortcut(QKeySequence("Ctrl+N"));
    file->addAction("Open")->setShortcut(QKeySequence("Ctrl+O"));
    file->addSeparator();
    file->addAction("Save")->setShortcut(QKeySequence("Ctrl+S"));
    QMenu *recent = file->addMenu("Recent");
    recent->addAction("Only One");
    QMenu *edit = bar->addMenu("Edit");
    edit->addAction("Copy")->setShortcut(QKeySequence("Ctrl+C"));
    edit->addAction("Paste")->setShortcut(QKeySequence("Ctrl+V"));
    edit->addAction("Twin");
    edit->addAction("Twin");
    return bar;
}

// Searches submenus too and returns the first match, so it cannot tell the two "Twin" items apart.
// Actions that open a menu are skipped, so a menu title such as "Edit" gives null.
QAction *findAction(QMenuBar *bar, const QString &title)
{
    const auto all = bar->findChildren<QAction *>();
    for (QAction *a : all) {
        if (!a->menu() && MK::titleOf(a) == title)
            return a;
    }
    return nullptr;
}

// Depth first: a row is tested before its children, and its whole subtree before the next sibling.
// An invalid index means that no row has the title.
QModelIndex findRow(QAbstractItemModel *m, const QString &title, const QModelIndex &parent = {})
{
    for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex i = m->index(r, 0, parent);
        if (i.data().toString() == title)
            return i;
        const QModelIndex below = findRow(m, title, i);
        if (below.isValid())
            return below;
    }
    return {};
}

// The bar is declared before the view, so it is built first and destroyed last, and the view never
// holds a dead menu bar.
struct Editor {
    std::unique_ptr<QMenuBar> bar = makeMenuBar();
    ShortCutView view;
    Editor()
    {
        // The remembered combination belongs to the class and not to one view, so it is cleared
        // here; otherwise the last press of one test could change how the first press of the next
        // is answered.
        ShortCutView::forgetRememberedCombination();
        view.setMainMenu(bar.get());
        view.showMenus();
    }
    void select(const QString &title)
    {
        // A failed check returns from this helper only; the calling test records the failure and
        // runs on.
        const QModelIndex i = findRow(view.model(), title);
        QVERIFY2(i.isValid(), qPrintable(title));
        view.setCurrentIndex(i);
    }
    bool press(int key, Qt::KeyboardModifiers mods)
    {
        // The event goes straight to the view, so no shown window or keyboard focus is needed. The
        // result tells whether the view took the key, which is also true for a combination it
        // refuses as a conflict.
        QKeyEvent e(QEvent::KeyPress, key, mods);
        return view.performKeyEquivalent(&e);
    }
    QString shown(const QString &title)
    {
        // Column 1 holds the shortcut text. A title that is not found also gives an empty string,
        // so select the item first when an empty result is expected.
        return findRow(view.model(), title).siblingAtColumn(1).data().toString();
    }
};

} // namespace

class TestShortcuts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<uint>("mask");
        QTest::addColumn<QString>("text");
        using namespace ModifierMask;
        // A mask without a key is no shortcut, so the modifier must not show up alone.
        QTest::newRow("empty") << "" << uint(Command) << "";
        QTest::newRow("command s") << "s" << uint(Command) << "Ctrl+S";
        // The capital letter itself means Shift. The next row sets the Shift bit as well and must
        // still give a single "Shift+".
        QTest::newRow("capital carries shift") << "A" << 0u << "Shift+A";
        QTest::newRow("capital with shift bit too") << "A" << uint(Shift) << "Shift+A";
        // A symbol does not imply Shift as a capital letter does, so here the bit is set
        // explicitly.
        QTest::newRow("shifted symbol") << "!" << uint(Shift) << "Shift+!";
        QTest::newRow("backspace") << QString(QChar(0x0008)) << uint(Command) << "Ctrl+Backspace";
        QTest::newRow("delete") << QString(QChar(0x007F)) << uint(Command) << "Ctrl+Del";
        // Two stored characters read as Del: this one and 0x7F in the row above.
        QTest::newRow("forward delete char") << QString(QChar(0xF728)) << 0u << "Del";
        QTest::newRow("f1") << QString(QChar(0xF704)) << 0u << "F1";
        // Function keys are consecutive from F1 at 0xF704, so F15 is 0xF704 + 14 = 0xF712.
        QTest::newRow("f15") << QString(QChar(0xF712)) << 0u << "F15";
        QTest::newRow("arrow") << QString(QChar(0xF702)) << uint(Option) << "Alt+Left";
        QTest::newRow("page down") << QString(QChar(0xF72D)) << 0u << "PgDown";
        // Command becomes Ctrl, Option becomes Alt and Control becomes Meta.
        QTest::newRow("control option command") << "k" << uint(Control | Option | Command) << "Meta+Ctrl+Alt+K";
    }
    void keyNames()
    {
        QFETCH(QString, key);
        QFETCH(uint, mask);
        QFETCH(QString, text);
        QCOMPARE(convertKeyEquivalent(key, mask), text);
    }

    // Stored form ↔ Qt sequence, both ways.
    void sequenceRoundTrip_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("key");
        QTest::addColumn<uint>("mask");
        using namespace ModifierMask;
        QTest::newRow("ctrl+n") << "Ctrl+N" << "n" << uint(Command);
        // Shift on a letter is stored as the capital, and the mask keeps only Command.
        QTest::newRow("ctrl+shift+n") << "Ctrl+Shift+N" << "N" << uint(Command);
        QTest::newRow("alt+f4") << "Alt+F4" << QString(QChar(0xF707)) << uint(Option);
        QTest::newRow("meta+return") << "Meta+Return" << "\r" << uint(Control);
        QTest::newRow("ctrl+backspace") << "Ctrl+Backspace" << QString(QChar(0x08)) << uint(Command);
        // Del is written as 0x7F, although 0xF728 is read as Del too.
        QTest::newRow("del") << "Del" << QString(QChar(0x7F)) << 0u;
        QTest::newRow("ctrl+,") << "Ctrl+," << "," << uint(Command);
    }
    void sequenceRoundTrip()
    {
        QFETCH(QString, sequence);
        QFETCH(QString, key);
        QFETCH(uint, mask);
        const QKeySequence seq(sequence);
        const KeyEquivalent k = keyEquivalentForKeySequence(seq);
        QCOMPARE(k.key, key);
        QCOMPARE(k.mask, quint32(mask));
        QCOMPARE(keySequenceForKeyEquivalent(k), seq);
    }

    void tree()
    {
        Editor ed;
        QAbstractItemModel *m = ed.view.model();
        QCOMPARE(m->rowCount(), 1); // the main menu
        const QModelIndex main = m->index(0, 0);
        QCOMPARE(m->rowCount(main), 3);
        // The application menu has no title.
        QCOMPARE(m->index(0, 0, main).data().toString(), QString("Paneflux"));
        const QModelIndex file = m->index(1, 0, main);
        QCOMPARE(file.data().toString(), QString("File"));
        // The separator is left out; the one-item submenu shows no children.
        QStringList titles;
        for (int r = 0; r < m->rowCount(file); ++r)
            titles << m->index(r, 0, file).data().toString();
        QCOMPARE(titles, (QStringList{"New", "Open", "Save", "Recent"}));
        QCOMPARE(m->rowCount(m->index(3, 0, file)), 0);
        QCOMPARE(m->index(2, 1, file).data().toString(), QString("Ctrl+S"));
    }

    void capture_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("taken");    // what performKeyEquivalent answers
        QTest::addColumn<QString>("shown"); // the tree's text afterwards
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<uint>("storedMask");
        using namespace ModifierMask;
        // Plain int values, because the "mods" column is declared as int and test data must match
        // the column type exactly.
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier, meta = Qt::MetaModifier;
        QTest::newRow("new shortcut") << "Open" << int(Qt::Key_K) << ctrl << true << "Ctrl+K" << "k" << uint(Command);
        // Save already has Ctrl+S. The press is still answered as taken, so the key goes no
        // further, but Open keeps Ctrl+O.
        QTest::newRow("conflict refused") << "Open" << int(Qt::Key_S) << ctrl << true << "Ctrl+O" << "o" << uint(Command);
        QTest::newRow("own shortcut refused") << "Save" << int(Qt::Key_S) << ctrl << true << "Ctrl+S" << "s" << uint(Command);
        QTest::newRow("shift letter") << "Open" << int(Qt::Key_A) << shift << true << "Shift+A" << "A" << 0u;
        QTest::newRow("shift digit keeps shift") << "Open" << int(Qt::Key_Exclam) << shift << true << "Shift+!" << "!" << uint(Shift);
        // Backspace alone clears the shortcut: the key becomes empty while the mask is still
        // Command. With Ctrl, in the next row, it is an ordinary combination.
        QTest::newRow("backspace removes") << "Open" << int(Qt::Key_Backspace) << 0 << true << "" << "" << uint(Command);
        QTest::newRow("ctrl backspace") << "Open" << int(Qt::Key_Backspace) << ctrl << true << "Ctrl+Backspace" << QString(QChar(0x08)) << uint(Command);
        QTest::newRow("ctrl delete") << "Open" << int(Qt::Key_Delete) << ctrl << true << "Ctrl+Del" << QString(QChar(0x7F)) << uint(Command);
        QTest::newRow("function key") << "Open" << int(Qt::Key_F5) << 0 << true << "F5" << QString(QChar(0xF708)) << 0u;
        QTest::newRow("three modifiers") << "Open" << int(Qt::Key_K) << (ctrl | alt | meta) << true << "Meta+Ctrl+Alt+K" << "k" << uint(Command | Option | Control);
        // The press is taken but nothing is assigned. The last two columns are not compared here,
        // since findAction gives null for a menu.
        QTest::newRow("a menu takes nothing") << "Edit" << int(Qt::Key_K) << ctrl << true << "" << "" << 0u;
        // From here on the view declines the key and the shortcut stays: a modifier is not yet a
        // combination, and plain Down and Escape keep their usual use.
        QTest::newRow("modifier alone") << "Open" << int(Qt::Key_Control) << ctrl << false << "Ctrl+O" << "o" << uint(Command);
        QTest::newRow("down arrow navigates") << "Open" << int(Qt::Key_Down) << 0 << false << "Ctrl+O" << "o" << uint(Command);
        QTest::newRow("escape left to the window") << "Open" << int(Qt::Key_Escape) << 0 << false << "Ctrl+O" << "o" << uint(Command);
    }
    void capture()
    {
        QFETCH(QString, item);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, taken);
        QFETCH(QString, shown);
        QFETCH(QString, storedKey);
        QFETCH(uint, storedMask);
        Editor ed;
        ed.select(item);
        QCOMPARE(ed.press(key, Qt::KeyboardModifiers(mods)), taken);
        QCOMPARE(ed.shown(item), shown);
        if (QAction *a = findAction(ed.bar.get(), item)) {
            const KeyEquivalent k = MK::keyEquivalentOf(a);
            QCOMPARE(k.key, storedKey);
            QCOMPARE(k.mask, quint32(storedMask));
            QCOMPARE(a->shortcut(), keySequenceForKeyEquivalent(k)); // live at once
        }
    }

    // A capital letter and the lower-case letter with the Shift bit are the
    // same key combination.
    void conflictAcrossForms()
    {
        Editor ed;
        // Copy holds "a" with the Shift bit, while pressing Shift+A would store "A" with mask 0.
        // Comparing the stored pairs literally would miss the conflict and give Open the same
        // combination.
        MK::setKeyEquivalent(findAction(ed.bar.get(), "Copy"), {"a", ModifierMask::Shift});
        ed.select("Open");
        QVERIFY(ed.press(Qt::Key_A, Qt::ShiftModifier));
        QCOMPARE(ed.shown("Open"), QString("Ctrl+O"));
    }

    void sameComboTwice()
    {
        Editor ed;
        ed.select("Open");
        QVERIFY(ed.press(Qt::Key_J, Qt::ControlModifier));
        // The same combination pressed again on the same item is not taken. After another item is
        // selected, it is taken again.
        QVERIFY(!ed.press(Qt::Key_J, Qt::ControlModifier));
        ed.select("Paste");
        QVERIFY(ed.press(Qt::Key_J, Qt::ControlModifier)); // taken as a conflict: Open has it
        QCOMPARE(ed.shown("Paste"), QString("Ctrl+V"));
    }

    // Typed into the real widget, the combination reaches the editor and no
    // other shortcut.
    void typedIntoTree()
    {
        Editor ed;
        ed.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ed.view));
        ed.select("Paste");
        // Unlike press(), this sends the key through Qt's normal delivery, which is why the view
        // is shown and exposed first.
        QTest::keyClick(&ed.view, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(findAction(ed.bar.get(), "Paste")->shortcut(), QKeySequence("Ctrl+Alt+P"));
    }

    void table()
    {
        auto bar = makeMenuBar();
        // Command is 0x100000 and Function adds 0x800000, which gives the 0x900000 expected at the
        // end. Function has no part in the Qt sequence, so it would be lost if the table were
        // built from the action's shortcut.
        MK::setKeyEquivalent(findAction(bar.get(), "Copy"), {"c", ModifierMask::Command | ModifierMask::Function});
        const QVariantMap t = MK::tableForMenuBar(bar.get());
        const QVariantMap main = t.value("MainMenu").toMap();
        // The application menu is stored under its real, empty title, not under the name the tree
        // shows. QVariantMap sorts its keys, so the order differs from the menu bar's.
        QCOMPARE(main.keys(), (QStringList{"", "Edit", "File"}));
        const QVariantMap file = main.value("File").toMap();
        QCOMPARE(file.value("New"), QVariant(QVariantList{"n", qint64(1048576)}));
        // A submenu becomes a nested map, and an item without a shortcut still gets an entry, with
        // an empty key and mask 0.
        QCOMPARE(file.value("Recent").toMap().value("Only One"), QVariant(QVariantList{"", qint64(0)}));
        QVERIFY(!file.contains(""));
        // Unknown bits are kept as they are.
        QCOMPARE(main.value("Edit").toMap().value("Copy").toList().at(1).toLongLong(), qint64(0x900000));
    }

    // Captured, stored when the preferences close, applied at the next start.
    void savedAndAppliedAtStart()
    {
        // Removes any table left by an earlier run, so that only what is saved below can be
        // loaded.
        UserDefaults::standard().removeObject(appkeys::MainMenuKeys);
        {
            Editor ed;
            ed.select("Open");
            QVERIFY(ed.press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier));
            ed.select("New");
            // The removal has to be stored as well, or New would come back with its built-in
            // Ctrl+N at the next start.
            QVERIFY(ed.press(Qt::Key_Backspace, {}));
            // Of two items with one title, the later one's shortcut is written.
            QList<QAction *> twins;
            for (QAction *a : ed.bar->findChildren<QAction *>())
                if (a->text() == "Twin")
                    twins << a;
            QCOMPARE(twins.size(), 2);
            // 0xF70C is 0xF704 + 8, which is F9. The first twin has no shortcut, so loading F9
            // shows that its empty entry did not win.
            MK::setKeyEquivalent(twins.last(), {QString(QChar(0xF70C)), 0});
            ed.view.saveKeys();
        }
        UserDefaults::standard().synchronize();

        // The editor and its bar are gone by now, so the new bar starts with the built-in
        // shortcuts and can get the changes only from the saved defaults.
        auto fresh = makeMenuBar();
        MK::loadKeys(fresh.get(), UserDefaults::standard());
        QCOMPARE(findAction(fresh.get(), "Open")->shortcut(), QKeySequence("Ctrl+Shift+L"));
        QCOMPARE(findAction(fresh.get(), "New")->shortcut(), QKeySequence());
        QCOMPARE(findAction(fresh.get(), "Save")->shortcut(), QKeySequence("Ctrl+S"));
        // Two items with one title share the entry.
        int twins = 0;
        for (QAction *a : fresh->findChildren<QAction *>()) {
            if (a->text() == "Twin") {
                QCOMPARE(a->shortcut(), QKeySequence("F9"));
                ++twins;
            }
        }
        // Without this count the loop would also pass if it found no twins at all.
        QCOMPARE(twins, 2);
    }

    void readerSkipsBadValues()
    {
        auto bar = makeMenuBar();
        // Bad values are tried at each level: the whole table, the "MainMenu" value, a menu and a
        // single item. "Renamed" is well formed but matches no item. Each must be passed over,
        // leaving the built-in shortcuts.
        MK::applyTable(bar.get(), QVariant("not a table"));
        MK::applyTable(bar.get(), QVariantMap{{"MainMenu", QVariantList{}}});
        QVariantMap file{{"New", "x"},                                   // not an array
                         {"Open", QVariantList{"q"}},                    // too short
                         {"Save", QVariantList{qint64(5), qint64(0)}},   // not a key
                         {"Renamed", QVariantList{"r", qint64(1048576)}}};
        MK::applyTable(bar.get(), QVariantMap{{"MainMenu", QVariantMap{{"File", file}, {"Edit", "x"}}}});
        QCOMPARE(findAction(bar.get(), "New")->shortcut(), QKeySequence("Ctrl+N"));
        QCOMPARE(findAction(bar.get(), "Open")->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(findAction(bar.get(), "Save")->shortcut(), QKeySequence("Ctrl+S"));
        QCOMPARE(findAction(bar.get(), "Copy")->shortcut(), QKeySequence("Ctrl+C"));
    }

    // The Extras menu is asked to rebuild itself before the table reaches it.
    void extrasMenuRebuiltFirst()
    {
        auto bar = makeMenuBar();
        QMenu *extras = bar->addMenu("Extras");
        extras->setObjectName(MK::ExtrasMenuName);
        int posts = 0;
        // The plug-in items exist only once this handler has run, so the shortcut can reach
        // "Plug-in B" only if the notification is posted before the table is applied. The handler
        // refers to local variables and must be removed before the test returns.
        NotificationCenter::defaultCenter().addObserver(this, appkeys::UpdateExtrasMenu, [&](const Notification &) {
            ++posts;
            extras->clear();
            extras->addAction("Plug-in A");
            extras->addAction("Plug-in B");
        });
        MK::applyTable(bar.get(), QVariantMap{{"MainMenu", QVariantMap{{"Extras", QVariantMap{{"Plug-in B", QVariantList{"b", qint64(0x100000)}}}}}}});
        NotificationCenter::defaultCenter().removeObserver(this);
        // Each rebuild deletes the old actions, so another one after the table was applied would
        // drop the shortcut again.
        QCOMPARE(posts, 1);
        QCOMPARE(findAction(bar.get(), "Plug-in B")->shortcut(), QKeySequence("Ctrl+B"));
    }
};

PF_TEST_MAIN_WIDGETS(TestShortcuts)
#include "tst_shortcuts.moc"
