/*
 * Drives the bookmark and profile editors the way a user would and checks the data they leave
 * behind. Trees are built from nested maps by small helpers, handed to an address book manager,
 * and then changed through the model or a window and read back by node. The first two tests use
 * managers of their own; the later ones work on process-wide singletons, so they set the contents
 * they need first and undo part of what they change. Windows are never trusted to outlive their
 * closing, and values are read from the managers as well as from the controls.
 */
#include "pftest.h"

#include "base/userdefaults.h"
#include "terminal/bookmarkmodel.h"
#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/zorazkeybindingmgr.h"
#include "terminal/zorazprofilemgrs.h"
#include "terminal/ui/preferencewindow.h"
#include "terminal/ui/profilewindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPointer>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>

using namespace pf;
using namespace pf::termkeys;

namespace {

// Builds the map of a single bookmark, which has no GroupNode entry and an empty entry list.
// DefaultBookmark is present only when asked for, so a tree can be given exactly one default. The
// description names /bin/sh so that bookmarkSheet() can tell a kept description from one rebuilt
// out of a new command.
QVariantMap bookmark(const QString &name, bool isDefault = false)
{
    QVariantMap data{{Name, name}, {Command, QStringLiteral("/bin/sh")}, {Description, QStringLiteral("made with /bin/sh")}};
    if (isDefault)
        data.insert(DefaultBookmark, Yes);
    return {{NodeData, data}, {Entries, QVariantList()}};
}

// Builds a group node around the given entries. The tests also use it with an empty name for the
// root that setBookmarks() takes.
QVariantMap folder(const QString &name, const QVariantList &entries)
{
    return {{NodeData, QVariantMap{{Name, name}}}, {GroupNode, Yes}, {Entries, entries}};
}

// Lists the direct children in order, folders included, without descending into them. One
// comparison therefore checks both membership and position.
QStringList names(const TreeNode *n)
{
    QStringList out;
    for (const auto &c : n->children())
        out << c->stringForKey(Name);
    return out;
}

} // namespace

class TestEditors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Qt Test runs this slot before all the test slots, so the shared panel exists by the time
        // they need it.
        PreferencePanel::sharedInstance();
    }

    void dragAndDropRules()
    {
        ZOAddressBookMgr mgr;
        // Under the root, A is child 0 and the default bookmark "top" is child 1. Within A the
        // bookmarks take indexes 0 to 4 and the empty folder Sub takes 5; the lookups below rely
        // on these positions.
        mgr.setBookmarks(folder("", {folder("A", {bookmark("a0"), bookmark("a1"), bookmark("a2"), bookmark("a3"), bookmark("a4"),
                                                  folder("Sub", {})}),
                                     bookmark("top", true)}));
        BookmarkModel model(mgr);
        TreeNode *a = mgr.child(0, nullptr);
        TreeNode *sub = mgr.child(5, a);
        // The third child dropped at position 5 of its own folder lands at index 4.
        const TreeNode::Ptr third = mgr.childPtr(2, a);
        QVERIFY(model.validateDrop({third}, a, 5));
        // Position 5 counts the rows while a2 is still among them. Taking a2 out of index 2 moves
        // the later rows up by one, so the gap before Sub becomes index 4 and Sub stays last.
        model.performDrop({third}, a, 5);
        QCOMPARE(names(a), (QStringList{"a0", "a1", "a3", "a4", "a2", "Sub"}));
        // A folder onto its own subfolder, or anything onto a bookmark: refused.
        const TreeNode::Ptr aPtr = mgr.childPtr(0, nullptr);
        // Row -1 means a drop onto the node itself rather than between its rows. Accepting either
        // this drop or the next would make A its own descendant and cut it off from the root.
        QVERIFY(!model.validateDrop({aPtr}, sub, -1));
        QVERIFY(!model.validateDrop({aPtr}, a, 0));
        QVERIFY(!model.validateDrop({mgr.childPtr(0, a)}, mgr.child(1, nullptr), -1));
        // Onto a non-empty root refused, between its rows allowed; an empty root takes it.
        QVERIFY(!model.validateDrop({mgr.childPtr(0, a)}, nullptr, -1));
        // Row 1 of the root is the gap between A and "top".
        QVERIFY(model.validateDrop({mgr.childPtr(0, a)}, nullptr, 1));
        ZOAddressBookMgr empty;
        empty.setBookmarks(QVariant());
        // The root counts as empty only without any child, so the one left after setBookmarks() is
        // removed by hand.
        empty.rootNode()->removeChild(empty.child(0, nullptr)); // a root without entries
        BookmarkModel emptyModel(empty);
        QVERIFY(emptyModel.validateDrop({third}, nullptr, -1));

        // Through the model's drag data: only this process's data is taken.
        const QModelIndex first = model.index(0, 0, model.indexForNode(a));
        // The model hands over a new object and the caller owns it. It has to stay alive until
        // dropMimeData() below has used it.
        std::unique_ptr<QMimeData> mime(model.mimeData({first}));
        QVERIFY(model.canDropMimeData(mime.get(), Qt::MoveAction, 1, 0, QModelIndex()));
        QMimeData foreign;
        // The format name matches but the payload was not made by this model, so a matching type
        // alone must not be enough.
        foreign.setData(BookmarkModel::kMimeType, "1");
        QVERIFY(!model.canDropMimeData(&foreign, Qt::MoveAction, 1, 0, QModelIndex()));
        QVERIFY(model.dropMimeData(mime.get(), Qt::MoveAction, 1, 0, QModelIndex()));
        // The drop performs the move itself: a0 leaves A and lands in the gap at row 1, which
        // pushes "top" to index 2.
        QCOMPARE(names(mgr.rootNode()), (QStringList{"A", "a0", "top"}));
    }

    void buttonsAndTargets()
    {
        ZOAddressBookMgr mgr;
        mgr.setBookmarks(folder("", {folder("A", {bookmark("inA", true), bookmark("other")}), folder("B", {}), bookmark("x")}));
        BookmarkModel model(mgr);
        TreeNode *a = mgr.child(0, nullptr), *b = mgr.child(1, nullptr), *x = mgr.child(2, nullptr);
        TreeNode *def = mgr.child(0, a), *other = mgr.child(1, a);
        // Flattens the answer into delete, edit, default and state, in that order, so that one
        // comparison covers it. The state is 1 for the default bookmark, 0 for another bookmark
        // and -1 where the question does not apply.
        auto buttons = [&](TreeNode *n) {
            const auto s = model.buttonsForSelection(n);
            return QList<int>{s.deleteEnabled, s.editEnabled, s.defaultEnabled, s.defaultState};
        };
        QCOMPARE(buttons(nullptr), (QList<int>{0, 0, 0, -1}));
        // The default bookmark can be edited, but it can neither be deleted nor be made the
        // default a second time.
        QCOMPARE(buttons(def), (QList<int>{0, 1, 0, 1}));
        QCOMPARE(buttons(a), (QList<int>{0, 0, 0, -1})); // holds the default
        // A folder that does not hold the default may be deleted; editing and the default button
        // are for bookmarks only.
        QCOMPARE(buttons(b), (QList<int>{1, 0, 0, -1}));
        QCOMPARE(buttons(other), (QList<int>{1, 1, 1, 0}));
        // A new entry goes into the selected folder, or into the folder around a selected
        // bookmark. Without a selection it goes to the root.
        QCOMPARE(model.targetFolder(other), a);
        QCOMPARE(model.targetFolder(b), b);
        QCOMPARE(model.targetFolder(x), mgr.rootNode());
        QCOMPARE(model.targetFolder(nullptr), mgr.rootNode());
        // Renaming in place changes "Name".
        QVERIFY(model.setData(model.indexForNode(x), QStringLiteral("renamed"), Qt::EditRole));
        QCOMPARE(x->stringForKey(Name), QStringLiteral("renamed"));
    }

    void bookmarkSheet()
    {
        // The window edits the shared book, so the results are read back through this reference.
        // Its earlier contents are replaced on the next line.
        auto &book = ZOAddressBookMgr::sharedInstance();
        book.setBookmarks(folder("", {folder("A", {bookmark("inA", true), bookmark("edit me")})}));
        TerminalPreferencesWindow w;
        TreeNode *a = book.child(0, nullptr);
        // Selecting inA makes its folder A the target for the added bookmark. The first argument
        // of finishBookmarkSheet() is false to add and true to edit the selected bookmark.
        w.selectNode(book.child(0, a));
        QVERIFY(w.finishBookmarkSheet(false, QStringLiteral("new"), QStringLiteral("ssh host"), QString(), QStringLiteral("Default"),
                                      QStringLiteral("Global"), QStringLiteral("Default"), QString()));
        QCOMPARE(names(a), (QStringList{"inA", "edit me", "new"}));
        // An empty name and an empty command are each refused with false, and the count of 3 below
        // shows that neither attempt left a node behind.
        QVERIFY(!w.finishBookmarkSheet(false, QString(), QStringLiteral("x"), {}, {}, {}, {}, {}));
        QVERIFY(!w.finishBookmarkSheet(false, QStringLiteral("x"), QString(), {}, {}, {}, {}, {}));
        QCOMPARE(a->numberOfChildren(), 3);
        // Editing keeps the old description.
        w.selectNode(book.child(1, a));
        QVERIFY(w.finishBookmarkSheet(true, QStringLiteral("edited"), QStringLiteral("/bin/zsh"), QString(),
                                      QStringLiteral("Default"), QStringLiteral("Global"), QStringLiteral("Default"), QStringLiteral("E")));
        QCOMPARE(book.child(1, a)->stringForKey(Command), QStringLiteral("/bin/zsh"));
        // The text still says /bin/sh although the command is now /bin/zsh, so it was carried over
        // and not derived again.
        QCOMPARE(book.child(1, a)->stringForKey(Description), QStringLiteral("made with /bin/sh"));
        // A profile name that is no longer in the list falls back to the last argument.
        QCOMPARE(BookmarkModel::profileChoice(QStringLiteral("Deleted"), {QStringLiteral("Global")}, GlobalName), GlobalName);
        // Folder names: an empty one adds nothing.
        w.selectNode(nullptr);
        // With nothing selected the target is the root, which is why F appears beside A and not
        // inside it.
        w.addBookmarkFolder(QString());
        w.addBookmarkFolder(QStringLiteral("F"));
        QCOMPARE(names(book.rootNode()), (QStringList{"A", "F"}));
        // The default: the button moves it; the delete button follows the rules.
        w.selectNode(book.child(2, a));
        QVERIFY(w.defaultButton()->isEnabled());
        // Acts on the selected node, the bookmark "new" added above. The default mark leaves inA,
        // and the buttons must follow at once: delete goes off and the default button shows as
        // checked.
        w.setDefaultSession();
        QCOMPARE(book.defaultBookmark(), book.child(2, a));
        QVERIFY(!w.deleteButton()->isEnabled());
        QVERIFY(w.defaultButton()->isChecked());
    }

    // The window's own buttons (and Escape, and its close box): each ends
    // the window; only OK takes the controls' values.
    void generalPreferencesOkAndCancel()
    {
        auto &panel = PreferencePanel::sharedInstance();
        // Every change below is made relative to this value, so the test works whichever way the
        // setting starts out. The last line puts it back.
        const bool before = panel.copySelection();
        const auto button = [](TerminalPreferencesWindow *w, QDialogButtonBox::StandardButton which) {
            auto *box = w->findChild<QDialogButtonBox *>();
            return box ? box->button(which) : nullptr;
        };
        // A QPointer turns null if the closed window is deleted. The waits below therefore accept
        // either a deleted or a hidden window, and must test the pointer before they use it.
        QPointer<TerminalPreferencesWindow> w = TerminalPreferencesWindow::run();
        QVERIFY(w->isVisible());
        w->checkBox(0)->setChecked(!before);
        QTest::mouseClick(button(w, QDialogButtonBox::Cancel), Qt::LeftButton);
        QTRY_VERIFY(!w || !w->isVisible());
        QCOMPARE(panel.copySelection(), before);
        for (int way = 0; way < 2; ++way) {
            // Escape, then the close box: Cancel too.
            w = TerminalPreferencesWindow::run();
            w->checkBox(0)->setChecked(!before);
            if (way == 0)
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->close();
            QTRY_VERIFY(!w || !w->isVisible());
            // The flipped check box must not have reached the panel, whichever way the window was
            // left.
            QCOMPARE(panel.copySelection(), before);
        }
        w = TerminalPreferencesWindow::run();
        // A fresh window has to show the panel's value, not a leftover of the three cancelled
        // changes.
        QCOMPARE(w->checkBox(0)->isChecked(), before);
        w->checkBox(0)->setChecked(!before);
        w->wordChars()->setText(QStringLiteral("-_"));
        QTest::mouseClick(button(w, QDialogButtonBox::Ok), Qt::LeftButton);
        QTRY_VERIFY(!w || !w->isVisible());
        QCOMPARE(panel.copySelection(), !before);
        // OK has to reach the stored defaults too, not just the panel object in memory.
        QCOMPARE(UserDefaults::standard().boolForKey(CopySelection, before), !before);
        QCOMPARE(UserDefaults::standard().stringForKey(WordCharacters), QStringLiteral("-_"));
        panel.setCopySelection(before);
    }

    void profileEditor()
    {
        ProfileWindow w;
        w.showProfilesWindow();
        auto &kb = zOrazKeyBindingMgr::singleInstance();
        kb.addProfileWithName(QStringLiteral("Mine"), QString());
        // The profile was added behind the window's back, so the window is shown again to fill its
        // selector with "Mine" before that name is chosen.
        w.showProfilesWindow();
        // Keyboard: the global profile cannot be deleted and offers every action.
        w.keyboardSelector()->setCurrentText(kb.globalProfileName());
        QVERIFY(!w.keyboardDeleteButton()->isEnabled());
        QCOMPARE(w.actionItemsEnabled().count(true), 13);
        w.keyboardSelector()->setCurrentText(QStringLiteral("Mine"));
        QVERIFY(w.keyboardDeleteButton()->isEnabled());
        // A profile other than the global one gets none of the first ten actions, so the first one
        // it can choose is SendEscape.
        QCOMPARE(w.actionItemsEnabled().mid(0, 10).count(true), 0);
        QCOMPARE(w.firstActionItem(), int(KeyAction::SendEscape));
        // Key entry 3 with the first modifier flag set reads "opt-num-cursor up" in the table, and
        // the action and its text make up the second column.
        w.addMapping(3, true, false, false, false, KeyAction::SendEscape, QStringLiteral("b"), QString());
        QCOMPARE(w.mappingTable()->rowCount(), 1);
        QCOMPARE(w.mappingTable()->item(0, 0)->text(), QStringLiteral("opt-num-cursor up"));
        QCOMPARE(w.mappingTable()->item(0, 1)->text(), QStringLiteral("send ^[ b"));
        // Entry 28 takes its key code from the last argument, so "zz" is rejected while "61" below
        // adds a row.
        w.addMapping(28, false, true, false, false, KeyAction::Ignore, QString(), QStringLiteral("zz"));
        QCOMPARE(w.mappingTable()->rowCount(), 1); // not a number: nothing added
        w.addMapping(28, false, true, false, false, KeyAction::Ignore, QString(), QStringLiteral("61"));
        QCOMPARE(w.mappingTable()->rowCount(), 2);
        // The manager is shared, so the profile is removed again.
        kb.deleteProfileWithName(QStringLiteral("Mine"));

        // Display: typing 35 stores 0.35 and shows 35 again.
        auto &displays = zOrazDisplayProfileMgr::singleInstance();
        w.tabs()->setCurrentIndex(ProfileWindow::DisplayTab);
        const QString def = displays.defaultProfileName();
        w.displaySelector()->setCurrentText(def);
        QVERIFY(!w.displayDeleteButton()->isEnabled());
        w.transparencyField()->clear();
        // Typed key by key, so the field's editing signals store the value as they would for a
        // user.
        QTest::keyClicks(w.transparencyField(), QStringLiteral("35"));
        QCOMPARE(displays.transparencyForProfile(def), 0.35);
        w.transparencyField()->clear();
        // Refills the emptied field from the stored 0.35, which proves the way back from fraction
        // to percent.
        w.displayProfileChanged();
        QCOMPARE(w.transparencyField()->text(), QStringLiteral("35"));
        // The display profiles are shared, so the typed transparency is not left in them.
        displays.setTransparency(0, def);

        // Terminal: 200 is kept to a signed byte; an added profile copies and is not default.
        auto &terms = zOrazTerminalProfileMgr::singleInstance();
        w.tabs()->setCurrentIndex(ProfileWindow::TerminalTab);
        w.terminalSelector()->setCurrentText(terms.defaultProfileName());
        QVERIFY(!w.terminalDeleteButton()->isEnabled());
        // Works on the tab that is showing, here the terminal profiles, and selects the new
        // profile. A name already in use is refused, as the next line checks.
        QVERIFY(w.addProfile(QStringLiteral("Copy")));
        QVERIFY(!w.addProfile(QStringLiteral("Copy")));
        QCOMPARE(w.terminalSelector()->currentText(), QStringLiteral("Copy"));
        QVERIFY(!terms.isDefaultProfile(QStringLiteral("Copy")));
        QCOMPARE(terms.encodingForProfile(QStringLiteral("Copy")), terms.encodingForProfile(terms.defaultProfileName()));
        QCOMPARE(w.encodingSelector()->currentData().toUInt(), terms.encodingForProfile(QStringLiteral("Copy")));
        QVERIFY(w.terminalDeleteButton()->isEnabled());
        w.idleCharField()->clear();
        QTest::keyClicks(w.idleCharField(), QStringLiteral("200"));
        // 200 does not fit a signed byte, whose largest value is 127, so it wraps to 200 - 256 =
        // -56.
        QCOMPARE(terms.idleCharForProfile(QStringLiteral("Copy")), -56);
        w.terminalProfileChanged();
        QCOMPARE(w.idleCharField()->text(), QStringLiteral("-56"));
        // Deletes the profile selected on the current tab, which is still "Copy".
        w.deleteProfile();
        QVERIFY(!terms.profiles().contains(QStringLiteral("Copy")));
    }
};

PF_TEST_MAIN_WIDGETS(TestEditors)
#include "tst_editors.moc"
