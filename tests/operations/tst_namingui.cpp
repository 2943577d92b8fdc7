// The naming dialogs and the multi-rename window on real panels over real
// folders (offscreen), reached through the service the commands use.
#include "opstest.h"

#include "panels/mainwindowinterface.h"
#include "base/userdefaults.h"
#include "listed.h"
#include "memoryfilesystem.h"
#include "operations/ui/createdialog.h"
#include "operations/ui/multirenamecontroller.h"
#include "app/ui/namingtools.h"
#include "operations/ui/selectdialog.h"
#include "operations/unixfsproxy.h"
#include "panels/ui/mytableview.h"
#include "ui_RenameTool.h"
#include "ui_Static.h"
#include "ui_maskselect.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace pf;
using namespace optest;

namespace {

class FakeMain : public MainWindowInterface {
public:
    QStringList warnings;
    QRect frame() const override { return QRect(0, 0, 1000, 700); }
    // Null unless a test sets it. multiRenameManyItemsInBatches points it at m_panel and resets it
    // through a scope guard, so the other tests run with no active panel.
    PanelInterface *active = nullptr;
    PanelInterface *activePanel() const override { return active; }
    void fireWarning(const QString &text) override { warnings << text; }
    QWidget *window() const override { return nullptr; }
};

// Shows a folder in the panel and reports whether its listing finished. The spy is attached before
// displayLocation() so that a listing which ends at once is still counted.
bool show(MyTableView &p, const QString &path)
{
    QSignalSpy done(&p, &MyTableView::listingFinished);
    p.displayLocation(path);
    // wait() only accepts a signal that arrives while it is waiting. If the listing ended inside
    // displayLocation(), wait() times out and the recorded signal makes the result true through
    // the second condition.
    return done.wait(pftest::scaledTimeout(5000)) || !done.isEmpty();
}

// File names of the selected items, sorted so that the order of selection does not matter. The
// sort is case-sensitive: "Report.pdf" comes before "re", and the expected lists have to be
// written in that order.
QStringList selectedNames(const MyTableView &p)
{
    QStringList out;
    for (const QString &path : p.getSelectedDisplayPaths())
        out << QFileInfo(path).fileName();
    out.sort();
    return out;
}

// Finds the dialogs of type T that are on screen. T is the content widget inside a window, not the
// window itself, so each visible top-level window is searched for a direct child of that type.
// Subclasses match too: open<Create>() also returns a BulkRename. A window that is closed but not
// yet deleted is hidden and does not count.
template <typename T>
QList<T *> open()
{
    QList<T *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *c = w->findChild<T *>(QString(), Qt::FindDirectChildrenOnly); c && w->isVisible())
            out << c;
    return out;
}

} // namespace

// Qt Test runs the slots in the order of declaration, on one pair of panels and one shared
// multi-rename tool. Dialog settings therefore carry over from test to test: a test either sets
// the fields it depends on or checks the carried-over value on purpose. Each test works in a
// folder of its own name below m_tmp, except the two Select tests, which share "select".
class TestNamingUi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void selectAndDeselect_data();
    void selectAndDeselect();
    void selectRemembersAndReplaces();
    void createDialog();
    void createInMountedFileSystem();
    void maskRenameDialog();
    void multiRenameWindow();
    void multiRenameDuplicatesAndMounted();
    void multiRenameManyItemsInBatches();
    void multiRenameMarksTakenNamesAndCounts();

private:
    // Makes the named folder with the given files below m_tmp and returns its path.
    QString folder(const QString &name, const QStringList &files);
    // Declared first and so destroyed last, after the panels that show folders inside it. Its
    // destructor removes the whole tree.
    QTemporaryDir m_tmp;
    FakeMain m_main;
    std::unique_ptr<MyTableView> m_panel, m_other;
};

// The fake main window is registered before the service is installed and the panels are made, so
// it is in place for whatever asks for it from then on. Only m_panel is shown; m_other merely
// serves as the opposite panel in calls that take one.
void TestNamingUi::initTestCase()
{
    MainWindowInterface::setShared(&m_main);
    NamingToolsService::install();
    m_panel = std::make_unique<MyTableView>();
    m_other = std::make_unique<MyTableView>();
    m_panel->resize(500, 600);
    m_panel->show();
    m_panel->activateNotifications();
}

// The shared pointer refers to a member of this object, so it is cleared before the object goes
// away. The panels are widgets and are deleted here, ahead of the test object's own destruction.
void TestNamingUi::cleanupTestCase()
{
    MainWindowInterface::setShared(nullptr);
    m_panel.reset();
    m_other.reset();
}

// May be called again with the same name: mkpath() succeeds on an existing folder and files
// already there are not removed. An empty list thus just returns the path of a folder filled
// earlier, as selectRemembersAndReplaces does. Each file holds its own name as content.
QString TestNamingUi::folder(const QString &name, const QStringList &files)
{
    const QString d = m_tmp.path() + u'/' + name;
    QDir().mkpath(d);
    for (const QString &f : files)
        writeFile(d + u'/' + f, f.toUtf8());
    return d;
}

// ---- Select and Deselect ----------------------------------------------------------

void TestNamingUi::selectAndDeselect_data()
{
    QTest::addColumn<bool>("deselect");
    // An index into the dialog's attrList. The rows below use 0 for contains, 1 for begins with, 2
    // for ends with and 3 for is.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    const QStringList none;
    // Matching ignores case: "RE" takes Report.pdf, re and readme.txt. zeta does not match but was
    // selected before, and Select adds to a selection rather than replacing it.
    QTest::newRow("begins RE adds to the selection")
        << false << 1 << "RE" << QStringList{"zeta"} << QStringList{"Report.pdf", "re", "readme.txt", "zeta"};
    // The same text as above, but the whole name has to match, so Report.pdf and readme.txt drop
    // out.
    QTest::newRow("is RE") << false << 3 << "RE" << none << QStringList{"re"};
    // The parent entry ".." contains a dot as well, yet it must not become selected.
    QTest::newRow("contains dot never takes ..") << false << 0 << "." << none
                                                 << QStringList{"Report.pdf", "readme.txt"};
    QTest::newRow("empty text: Not Found") << false << 0 << "" << none << none;
    // Deselect takes away only what matches: readme.txt ends with "txt" in any case, zeta stays
    // selected.
    QTest::newRow("deselect ends with txt")
        << true << 2 << "TXT" << QStringList{"readme.txt", "zeta"} << QStringList{"zeta"};
}

void TestNamingUi::selectAndDeselect()
{
    QFETCH(bool, deselect);
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    const QString d = folder(QStringLiteral("select"), {"readme.txt", "Report.pdf", "re", "zeta"});
    QVERIFY(show(*m_panel, d));
    // The panel is shared by all data rows, so the selection left by the previous row has to go
    // before this row's starting selection is built.
    m_panel->removeSelection();
    for (const QString &n : before)
        m_panel->select_Row(m_panel->indexOfPath(d + u'/' + n));
    m_main.warnings.clear();
    if (deselect)
        NamingToolsService::instance()->deselect(m_panel.get());
    else
        NamingToolsService::instance()->select(m_panel.get());
    // The service call has already returned while its dialog is open, so the test can find the
    // dialog and operate it like a user.
    const QList<Select *> dialogs = open<Select>();
    QCOMPARE(dialogs.size(), 1);
    Select *s = dialogs.first();
    QCOMPARE(s->window()->windowTitle(), deselect ? QStringLiteral("Shrink Selection") : QStringLiteral("Select"));
    // Both fields are set in every row, because the dialog opens with the values it held last
    // time.
    s->ui().attrList->setCurrentIndex(mode);
    s->ui().textField->setText(text);
    // The matching rows change the selection once, however many they are
    // (row by row, a folder of thousands took minutes).
    QSignalSpy changes(m_panel->selectionModel(), &QItemSelectionModel::selectionChanged);
    QTest::mouseClick(s->ui().SelectButton, Qt::LeftButton);
    // Polls, since the window may only disappear once the event loop has run.
    QTRY_COMPARE(open<Select>().size(), 0);
    QCOMPARE(selectedNames(*m_panel), after);
    // At most one rather than exactly one: the empty-text row matches nothing and changes nothing.
    QVERIFY2(changes.count() <= 1, qPrintable(QString::number(changes.count())));
    // Equal before and after lists are read as "nothing matched", which has to warn. A new data
    // row whose matches are all selected already would also land in this branch, so choose its
    // lists with that in mind.
    QCOMPARE(m_main.warnings, after == before ? QStringList{"Not Found"} : QStringList());
}

// Select and Deselect share one dialog type and one set of remembered values. Mode 2 and ".pdf"
// are typed into Deselect without pressing its button, and they must turn up in the Select dialog
// that replaces it.
void TestNamingUi::selectRemembersAndReplaces()
{
    const QString d = folder(QStringLiteral("select"), {});
    QVERIFY(show(*m_panel, d));
    NamingToolsService::instance()->deselect(m_panel.get());
    // value(0) yields null when no dialog is open, so the check below fails cleanly where first()
    // would be invalid on an empty list.
    Select *s = open<Select>().value(0);
    QVERIFY(s);
    s->ui().attrList->setCurrentIndex(2);
    s->ui().textField->setText(QStringLiteral(".pdf"));
    // Opening Select closes the open Deselect, which stores what it held.
    NamingToolsService::instance()->select(m_panel.get());
    QTRY_COMPARE(open<Select>().size(), 1);
    Select *again = open<Select>().first();
    // The count alone cannot tell the old dialog from the new one; the title shows that the
    // remaining one is Select.
    QCOMPARE(again->window()->windowTitle(), QStringLiteral("Select"));
    QCOMPARE(again->ui().attrList->currentIndex(), 2);
    QCOMPARE(again->ui().textField->text(), QStringLiteral(".pdf"));
    again->exit();
    QTRY_COMPARE(open<Select>().size(), 0);
}

// ---- Create ------------------------------------------------------------------------

void TestNamingUi::createDialog()
{
    const QString d = folder(QStringLiteral("create"), {"taken.txt"});
    QVERIFY(show(*m_panel, d));
    // The last argument is the mounted file system. It is null here because the panel shows a real
    // folder.
    NamingToolsService::instance()->create(m_panel.get(), m_other.get(), nullptr);
    Create *c = open<Create>().value(0);
    QVERIFY(c);
    QCOMPARE(c->window()->windowTitle(), QStringLiteral("Create at \"create\""));
    // An existing name keeps the dialog open with the error.
    c->ui().itemName->setText(QStringLiteral("taken.txt"));
    QTest::mouseClick(c->ui().FileButton, Qt::LeftButton);
    QCOMPARE(c->ui().errorText->text(), QStringLiteral("Such an item already exists."));
    QVERIFY(c->window()->isVisible());
    // "a/b" contains a path separator, while "." and ".." already denote folders. Both buttons
    // have to refuse them, so each name is tried with each button.
    for (const QString &bad : {QStringLiteral("a/b"), QStringLiteral("."), QStringLiteral("..")}) {
        c->ui().itemName->setText(bad);
        QTest::mouseClick(c->ui().FolderButton, Qt::LeftButton);
        QCOMPARE(c->ui().errorText->text(), QStringLiteral("Incorrent name entered!"));
        QTest::mouseClick(c->ui().FileButton, Qt::LeftButton);
        QCOMPARE(c->ui().errorText->text(), QStringLiteral("Incorrent name entered!"));
    }
    QVERIFY(!exists(m_tmp.path() + QStringLiteral("/a")));
    // A new folder: made, selected once the panel shows it, remembered.
    c->ui().itemName->setText(QStringLiteral("New Folder"));
    QTest::mouseClick(c->ui().FolderButton, Qt::LeftButton);
    QTRY_COMPARE(open<Create>().size(), 0);
    QVERIFY(QFileInfo(d + QStringLiteral("/New Folder")).isDir());
    // The selection follows only after the panel has picked up the new folder, which happens some
    // time after the dialog has closed, hence the polling.
    QTRY_COMPARE(m_panel->getSelectedDisplayPaths(), QStringList{d + QStringLiteral("/New Folder")});
    QCOMPARE(UserDefaults::standard().stringForKey(QStringLiteral("PanefluxLastCreated")), QStringLiteral("New Folder"));

    // The next dialog proposes it; opening the mask rename closes it.
    NamingToolsService::instance()->create(m_panel.get(), m_other.get(), nullptr);
    c = open<Create>().value(0);
    QVERIFY(c);
    QCOMPARE(c->ui().itemName->text(), QStringLiteral("New Folder"));
    NamingToolsService::instance()->bulkRename(m_panel.get(), m_other.get());
    // BulkRename derives from Create, so the count would be 2 if the first dialog had stayed open.
    // The cast below then shows which of the two is left.
    QTRY_COMPARE(open<Create>().size(), 1);
    Create *b = open<Create>().first();
    QVERIFY(qobject_cast<BulkRename *>(b));
    b->makeFile(); // "Cancel"
    QTRY_COMPARE(open<Create>().size(), 0);
}

// Create inside a file system held in memory. The dialog and the panel share the same object, so
// the test can switch its behaviour while the dialog is open.
void TestNamingUi::createInMountedFileSystem()
{
    auto fs = std::make_shared<pftest::MemoryFileSystem>();
    fs->addFolder(QStringLiteral("/docs"));
    MyTableView panel;
    QVERIFY(pftest::listed(panel, [&] { panel.displayArchiveLocation(fs, QStringLiteral("/docs")); }));
    NamingToolsService::instance()->create(&panel, nullptr, fs);
    Create *c = open<Create>().value(0);
    QVERIFY(c);
    // Only folders can be made in this file system, so the button for files is off.
    QVERIFY(!c->ui().FileButton->isEnabled());
    // The flag is turned off and on again under the same open dialog. The second click succeeds,
    // so write access is checked at each click and not just when the dialog opens.
    fs->writable = false;
    c->ui().itemName->setText(QStringLiteral("x"));
    QTest::mouseClick(c->ui().FolderButton, Qt::LeftButton);
    QCOMPARE(c->ui().errorText->text(), QStringLiteral("Destination is not writable!"));
    fs->writable = true;
    QTest::mouseClick(c->ui().FolderButton, Qt::LeftButton);
    QTRY_COMPARE(open<Create>().size(), 0);
    QVERIFY(fs->getAttributesForItemAtPath(QStringLiteral("/docs/x")).has_value());
    // A folder the file system refuses to make: the dialog stays and says so.
    NamingToolsService::instance()->create(&panel, nullptr, fs);
    c = open<Create>().value(0);
    QVERIFY(c);
    // "/docs/x" exists from the step before, which is why making it again fails.
    c->ui().itemName->setText(QStringLiteral("x"));
    QTest::mouseClick(c->ui().FolderButton, Qt::LeftButton);
    QVERIFY(!c->ui().errorText->text().isEmpty());
    QVERIFY(c->window()->isVisible());
    // A long reason shows whole: the dialog grows to its wrapped lines.
    const QString why = QStringLiteral("Sorry, can't make directory through HTTP proxy. The proxy carries "
                                       "listings, downloads, uploads and deletions only.");
    // Makes the file system refuse exactly this path with the given reason, and that text has to
    // reach the dialog unaltered.
    fs->failingFolders.insert(QStringLiteral("/docs/y"), why);
    c->ui().itemName->setText(QStringLiteral("y"));
    QTest::mouseClick(c->ui().FolderButton, Qt::LeftButton);
    QCOMPARE(c->ui().errorText->text(), why);
    QLabel *error = c->ui().errorText;
    // heightForWidth() is the height the wrapped text needs at the label's current width. The
    // layout adapts through later events, so the condition is polled.
    QTRY_VERIFY(error->height() >= error->heightForWidth(error->width()));
    // Both points are mapped to window coordinates: the bottom edge of the error text must not lie
    // below the top edge of the button, otherwise a long message would run into it.
    QVERIFY(error->mapTo(c->window(), QPoint(0, error->height())).y()
            <= c->ui().FolderButton->mapTo(c->window(), QPoint(0, 0)).y());
    c->close();
    QTRY_COMPARE(open<Create>().size(), 0);
}

// ---- Mask rename ---------------------------------------------------------------------

void TestNamingUi::maskRenameDialog()
{
    // One name with an extension and one without, since the mask treats the two parts separately.
    const QString d = folder(QStringLiteral("mask"), {"report.txt", "README"});
    QVERIFY(show(*m_panel, d));
    m_panel->removeSelection();
    m_panel->select_Row(m_panel->indexOfPath(d + QStringLiteral("/report.txt")));
    m_panel->select_Row(m_panel->indexOfPath(d + QStringLiteral("/README")));
    NamingToolsService::instance()->bulkRename(m_panel.get(), m_other.get());
    // qobject_cast passes null through, so one check covers both a missing dialog and one of the
    // wrong type.
    auto *b = qobject_cast<BulkRename *>(open<Create>().value(0));
    QVERIFY(b);
    QCOMPARE(b->window()->windowTitle(), QStringLiteral("Rename at \"mask\""));
    QCOMPARE(b->ui().Description->text(), QStringLiteral("Rename mask:"));
    QCOMPARE(b->ui().itemName->text(), QStringLiteral("*.*"));
    b->ui().itemName->setText(QStringLiteral("x/*"));
    // In this dialog FolderButton starts the rename. A mask with a slash is refused like a name
    // with a slash in Create.
    QTest::mouseClick(b->ui().FolderButton, Qt::LeftButton);
    QCOMPARE(b->ui().errorText->text(), QStringLiteral("Incorrent name entered!"));
    b->ui().itemName->setText(QStringLiteral("*.bak"));
    QTest::mouseClick(b->ui().FolderButton, Qt::LeftButton);
    // With "*.bak" the star stands for the name without its extension: report.txt becomes
    // report.bak, and README, which has none to replace, becomes README.bak.
    QTRY_COMPARE(QDir(d).entryList(QDir::Files), QStringList({"README.bak", "report.bak"}));
    // The panel follows and selects the first item (README) under its new name.
    QTRY_COMPARE(m_panel->getSelectedDisplayPaths(), QStringList{d + QStringLiteral("/README.bak")});
}

// ---- The multi-rename tool --------------------------------------------------------------

void TestNamingUi::multiRenameWindow()
{
    const QString d = folder(QStringLiteral("multi"), {"b.jpg", "a.jpg", "c.txt"});
    QVERIFY(show(*m_panel, d));
    m_panel->removeSelection();
    for (const char *n : {"a.jpg", "b.jpg", "c.txt"})
        m_panel->select_Row(m_panel->indexOfPath(d + u'/' + QLatin1String(n)));
    NamingToolsService::instance()->multiRename(m_panel.get());
    // One tool serves the whole program, and so all the tests here. Each test ends with
    // performClose(), which empties the list for the next one.
    MultiRenameController *tool = MultiRenameController::sharedInstance();
    QVERIFY(tool->window()->isVisible());
    MultiRenamePreviewModel *m = tool->dataSource();
    QCOMPARE(m->count(), 3);
    // Columns are looked up by their identifier, so the test does not depend on their order.
    const int newCol = int(m->columns().indexOf(QStringLiteral("NewName")));
    // "[N]" and "[E]" keep every name: nothing bold.
    for (int r = 0; r < 3; ++r)
        QVERIFY(!m->data(m->index(r, newCol), Qt::FontRole).value<QFont>().bold());
    // A broken mask shows its error and keeps Start off.
    tool->ui().NameField->setEditText(QStringLiteral("[N2]"));
    QCOMPARE(m->data(m->index(0, newCol)).toString(), QStringLiteral("Error in name mask!"));
    QVERIFY(!tool->ui().StartButton->isEnabled());
    // [C] is a counter. With two digits the three rows get 01, 02 and 03, and the extension comes
    // from its own mask, so the third becomes pic_03.txt.
    tool->ui().NameField->setEditText(QStringLiteral("pic_[C]"));
    tool->ui().DigitsField->setValue(2);
    QVERIFY(tool->ui().StartButton->isEnabled());
    // Bold marks a new name that differs from the old one.
    QVERIFY(m->data(m->index(0, newCol), Qt::FontRole).value<QFont>().bold());
    QStringList preview;
    for (int r = 0; r < 3; ++r)
        preview << m->data(m->index(r, newCol)).toString();
    QCOMPARE(preview, QStringList({"pic_01.jpg", "pic_02.jpg", "pic_03.txt"}));

    // Start: renamed on the worker, status line, Undo offered.
    QSignalSpy finished(tool, &MultiRenameController::runFinished);
    QTest::mouseClick(tool->ui().StartButton, Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QCOMPARE(QDir(d).entryList(QDir::Files), QStringList({"pic_01.jpg", "pic_02.jpg", "pic_03.txt"}));
    QCOMPARE(tool->ui().StatusField->text(), QStringLiteral("3 of 3 items successfully renamed."));
    QVERIFY(tool->ui().UndoButton->isEnabled());
    // After a run Undo is on and Start is off; undoing swaps the two back.
    QVERIFY(!tool->ui().StartButton->isEnabled());
    // Check holds the result of an item: 1 after success, 0 before a run or after an undo, and -1
    // for a failed rename, as multiRenameMarksTakenNamesAndCounts shows.
    QCOMPARE(m->recordAtIndex(0).value(QStringLiteral("Check")).toInt(), 1);
    // Undo renames back and returns to the no-undo state.
    QTest::mouseClick(tool->ui().UndoButton, Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QCOMPARE(QDir(d).entryList(QDir::Files), QStringList({"a.jpg", "b.jpg", "c.txt"}));
    QVERIFY(!tool->ui().UndoButton->isEnabled());
    QVERIFY(tool->ui().StartButton->isEnabled());
    QCOMPARE(tool->ui().StatusField->text(), QStringLiteral("3 of 3 renames undone."));
    QCOMPARE(m->recordAtIndex(0).value(QStringLiteral("Check")).toInt(), 0);

    // Closing after a run tells the folder once and saves the settings.
    NoticeRecorder notices;
    tool->performClose();
    QCOMPARE(notices.objectsOf(QStringLiteral("PanefluxUpdatedLocation")), QStringList{d});
    QCOMPARE(m->count(), 0);
    const QVariantMap saved = UserDefaults::standard().dictionaryForKey(QStringLiteral("MultiRenameSettings"));
    // The mask used last stands first in the saved list, and the reopened window below proposes it
    // again.
    QCOMPARE(saved.value(QStringLiteral("NameList")).toStringList().value(0), QStringLiteral("pic_[C]"));
    // Closing without a run tells nothing.
    NamingToolsService::instance()->multiRename(m_panel.get());
    QCOMPARE(tool->ui().NameField->currentText(), QStringLiteral("pic_[C]"));
    // Drops the notice from the first close, so that only the second close is judged.
    notices.clear();
    tool->performClose();
    QVERIFY(notices.objectsOf(QStringLiteral("PanefluxUpdatedLocation")).isEmpty());
}

void TestNamingUi::multiRenameDuplicatesAndMounted()
{
    // "No" to the duplicates question renames nothing.
    const QString d = folder(QStringLiteral("dups"), {"one.txt", "two.txt"});
    QVERIFY(show(*m_panel, d));
    m_panel->removeSelection();
    m_panel->select_Row(m_panel->indexOfPath(d + QStringLiteral("/one.txt")));
    m_panel->select_Row(m_panel->indexOfPath(d + QStringLiteral("/two.txt")));
    MultiRenameController *tool = MultiRenameController::sharedInstance();
    NamingToolsService::instance()->multiRename(m_panel.get());
    // Both files would become Same.txt, which raises the duplicates question.
    tool->ui().NameField->setEditText(QStringLiteral("Same"));
    // Answers the question in advance, so that no message box waits for a user. The override stays
    // on the shared tool until it is set to nullopt again below.
    tool->setDuplicatesAnswerForTesting(false);
    QSignalSpy finished(tool, &MultiRenameController::runFinished);
    tool->performOk();
    // runFinished also arrives when the run was declined and nothing was renamed.
    QVERIFY(finished.wait(10000));
    QCOMPARE(QDir(d).entryList(QDir::Files), QStringList({"one.txt", "two.txt"}));
    QVERIFY(!tool->ui().UndoButton->isEnabled());
    tool->setDuplicatesAnswerForTesting(std::nullopt);
    tool->performClose();

    // In a mounted file system the file system renames.
    auto fs = std::make_shared<pftest::MemoryFileSystem>();
    fs->addFile(QStringLiteral("/r/a.txt"), "a");
    MyTableView panel;
    QVERIFY(pftest::listed(panel, [&] { panel.displayArchiveLocation(fs, QStringLiteral("/r")); }));
    panel.select_Row(panel.indexOfPath(QStringLiteral("/r/a.txt")));
    QCOMPARE(panel.getSelectedDisplayPaths(), QStringList{QStringLiteral("/r/a.txt")});
    NamingToolsService::instance()->multiRename(&panel);
    // The name mask "b" leaves the extension alone: a.txt becomes b.txt.
    tool->ui().NameField->setEditText(QStringLiteral("b"));
    tool->performOk();
    QVERIFY(finished.wait(10000));
    QVERIFY(fs->getAttributesForItemAtPath(QStringLiteral("/r/b.txt")).has_value());
    QCOMPARE(tool->ui().StatusField->text(), QStringLiteral("1 of 1 items successfully renamed."));
    // Closed while the local panel that the list came from still exists.
    tool->performClose();
}

void TestNamingUi::multiRenameManyItemsInBatches()
{
    // Thousands of renames reach the list as a few changes of many rows,
    // not one change (and one wake-up of the window) per rename; every
    // item still gets its result, in the run and in the undo. The panel
    // the run started from keeps the renamed items selected under their
    // new names, beside items that were not chosen.
    constexpr int n = 3000;
    QStringList files, others;
    // Padded to four digits, f0000.txt to f2999.txt, so that sorting by name gives the numeric
    // order and a directory listing can be compared with the list directly.
    for (int i = 0; i < n; ++i)
        files << QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
    // These names sort after both "f" and "new-", so files + others is already the sorted content
    // of the folder, as the check after the undo expects.
    for (int i = 0; i < 200; ++i)
        others << QStringLiteral("z%1.dat").arg(i, 3, 10, QLatin1Char('0'));
    const QString d = folder(QStringLiteral("many"), files + others);
    QVERIFY(show(*m_panel, d));
    // Selects everything and then takes out the 200 z files, which leaves exactly the 3000 to be
    // renamed.
    m_panel->selectAll();
    for (int row = 0; row < m_panel->rowCount(); ++row)
        if (m_panel->itemAtRow(row)->name().startsWith(u'z'))
            m_panel->deselect_Row(row);
    m_panel->echo();
    QCOMPARE(m_panel->getSelectedDisplayPaths().size(), n);
    m_main.active = m_panel.get();
    // A failing QVERIFY or QCOMPARE returns from the function at once. The guard resets the
    // pointer on that path too, so that later tests do not see an active panel.
    const auto notActive = qScopeGuard([this] { m_main.active = nullptr; });
    NamingToolsService::instance()->multiRename(m_panel.get());
    MultiRenameController *tool = MultiRenameController::sharedInstance();
    MultiRenamePreviewModel *m = tool->dataSource();
    QCOMPARE(m->count(), n);
    tool->ui().NameField->setEditText(QStringLiteral("new-[N]"));
    QSignalSpy finished(tool, &MultiRenameController::runFinished);
    QSignalSpy changes(m, &QAbstractItemModel::dataChanged);
    // Collects the distinct Check values of all rows. A result of {1} proves that each of the 3000
    // items succeeded, and a single missed row would add a second value.
    auto checks = [&] {
        QList<int> seen;
        for (int r = 0; r < n; ++r) {
            const int c = m->recordAtIndex(r).value(QStringLiteral("Check")).toInt();
            if (!seen.contains(c))
                seen << c;
        }
        return seen;
    };

    // The list takes the results every 50 ms, whatever the machine's speed:
    // a change per batch, never one per item.
    QElapsedTimer took;
    // The allowance grows with the time taken: after 1000 ms up to 1000 / 50 + 2 = 22 changes are
    // accepted, far below 3000. The extra 2 leaves room for incomplete intervals. The clock is
    // read when the check runs, so a slow machine does not fail it.
    const auto atMostABatchEach50Ms = [&] { return changes.size() <= took.elapsed() / 50 + 2; };
    took.start();
    QTest::mouseClick(tool->ui().StartButton, Qt::LeftButton);
    QVERIFY(finished.wait(pftest::scaledTimeout(30000)));
    QCOMPARE(QDir(d).entryList({QStringLiteral("new-*")}, QDir::Files).size(), n);
    QCOMPARE(tool->ui().StatusField->text(), QStringLiteral("3000 of 3000 items successfully renamed."));
    QCOMPARE(checks(), QList<int>{1});
    QVERIFY2(atMostABatchEach50Ms(), qPrintable(QStringLiteral("%1 in %2 ms").arg(changes.size()).arg(took.elapsed())));
    QStringList renamed;
    // chopped(4) cuts off ".txt": f0000.txt turns into new-f0000.txt.
    for (int i = 0; i < n; ++i)
        renamed << QStringLiteral("new-%1.txt").arg(files.at(i).chopped(4));
    QTRY_COMPARE(QDir(d).entryList({QStringLiteral("new-*")}, QDir::Files), renamed);
    // Waits for the last new name to appear and for the listing to end. Read earlier, the
    // selection could still belong to a half-updated panel.
    QTRY_VERIFY(m_panel->indexOfPath(QFile::encodeName(d + QStringLiteral("/new-f2999.txt"))) >= 0 && !m_panel->isListing());
    QCOMPARE(selectedNames(*m_panel), renamed);
    // 3000 renamed plus the 200 untouched files make the 3200, so the unchosen items are still
    // listed and not selected.
    QVERIFY2(m_panel->statusText().startsWith(QStringLiteral("3000 of 3200 items selected")), qPrintable(m_panel->statusText()));

    // Counter and clock restart together, so that the undo is measured on its own.
    changes.clear();
    took.start();
    QTest::mouseClick(tool->ui().UndoButton, Qt::LeftButton);
    QVERIFY(finished.wait(pftest::scaledTimeout(30000)));
    QCOMPARE(QDir(d).entryList(QDir::Files), files + others);
    QCOMPARE(checks(), QList<int>{0});
    QVERIFY2(atMostABatchEach50Ms(), qPrintable(QStringLiteral("%1 in %2 ms").arg(changes.size()).arg(took.elapsed())));
    tool->performClose();
}

void TestNamingUi::multiRenameMarksTakenNamesAndCounts()
{
    // one.txt → taken.txt, a name an item that is not in the list has: the
    // preview marks it; two.txt keeps its name.
    const QString d = folder(QStringLiteral("taken"), {"one.txt", "two.txt", "taken.txt"});
    QVERIFY(show(*m_panel, d));
    m_panel->removeSelection();
    m_panel->select_Row(m_panel->indexOfPath(d + QStringLiteral("/one.txt")));
    m_panel->select_Row(m_panel->indexOfPath(d + QStringLiteral("/two.txt")));
    NamingToolsService::instance()->multiRename(m_panel.get());
    MultiRenameController *tool = MultiRenameController::sharedInstance();
    MultiRenamePreviewModel *m = tool->dataSource();
    QCOMPARE(m->count(), 2);
    const int newCol = int(m->columns().indexOf(QStringLiteral("NewName")));
    // Finds a row by the old name, so the test does not rely on the order of the list. Gives -1
    // when the name is not there.
    auto rowOf = [&](const QString &old) {
        for (int r = 0; r < m->count(); ++r)
            if (m->recordAtIndex(r).value(QStringLiteral("OldName")).toString() == old)
                return r;
        return -1;
    };
    const int one = rowOf(QStringLiteral("one.txt")), two = rowOf(QStringLiteral("two.txt"));
    // Clears the masks that earlier tests left in the shared tool. With the defaults both files
    // keep their names, and a file's own name does not count as taken.
    tool->performDefaults();
    QVERIFY(!m->newNameTaken(one) && !m->newNameTaken(two));
    // Replacing "one" by "taken" turns one.txt into taken.txt. two.txt does not contain "one" and
    // stays as it is.
    tool->ui().FindField->setText(QStringLiteral("one"));
    tool->ui().ReplaceField->setText(QStringLiteral("taken"));
    QCOMPARE(m->data(m->index(one, newCol)).toString(), QStringLiteral("taken.txt"));
    QVERIFY(m->newNameTaken(one));
    // The conflict has to be visible to the user as well: as an icon in the cell and as an
    // explanation in its tooltip.
    QVERIFY(!m->data(m->index(one, newCol), Qt::DecorationRole).isNull());
    QVERIFY(m->data(m->index(one, newCol), Qt::ToolTipRole).toString().contains(QLatin1String("already exists")));
    QVERIFY(!m->newNameTaken(two));
    QVERIFY(m->data(m->index(two, newCol), Qt::DecorationRole).isNull());

    // A run that renames nothing says so.
    QSignalSpy finished(tool, &MultiRenameController::runFinished);
    tool->performOk();
    QVERIFY(finished.wait(10000));
    // one.txt fails because its target exists. two.txt already has its name, so its Check is 1,
    // but it is not counted as renamed. That gives 0 of 2, and with nothing renamed there is
    // nothing to undo.
    QCOMPARE(tool->ui().StatusField->text(), QStringLiteral("0 of 2 items successfully renamed."));
    QVERIFY(!tool->ui().UndoButton->isEnabled());
    QCOMPARE(m->recordAtIndex(one).value(QStringLiteral("Check")).toInt(), -1);
    QCOMPARE(m->recordAtIndex(two).value(QStringLiteral("Check")).toInt(), 1);
    QCOMPARE(QDir(d).entryList(QDir::Files), QStringList({"one.txt", "taken.txt", "two.txt"}));
    tool->performClose();
}

// The class with Q_OBJECT is defined in this .cpp file, so the code moc generates for it has to be
// included here, after the class.
PF_TEST_MAIN_WIDGETS(TestNamingUi)
#include "tst_namingui.moc"
