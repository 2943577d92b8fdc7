// The file search in the application as main() composes it: the find field
// searches the panel's folder, the results are listed in a new locked tab
// whose items copy, view and show their information as the local files
// they are (also after the tab is reloaded, and under the name an item was
// renamed to), and the Search command opens the window without a folder
// when the panel shows no local folder.
#include "../common/inodes.h"
#include "../common/appdriver.h"
#include "../common/pftest.h"
#include "../common/sanitizers.h"

#include "app/ui/browsepanel.h"
#include "app/ui/composition.h"
#include "app/ui/searchfield.h"
#include "app/ui/searchobject.h"
#include "operations/searchresults.h"
#include "operations/ui/infoform.h"
#include "operations/ui/rename.h"
#include "panels/fsitem.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/mytableview.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {
// Waits on workers and windows: generous, for a loaded machine.
constexpr int kWait = pftest::scaledTimeout(20000);

using pftest::writeWithInode;

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The visible Get Info panel.
RenamePanel *infoPanel()
{
    for (QWidget *t : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<RenamePanel *>(t); p && p->isVisible())
            return p;
    return nullptr;
}
} // namespace

class TestSearchApp : public QObject {
    Q_OBJECT
    std::unique_ptr<ApplicationShell> m_shell;

    // Searches the left panel's folder for the text through the find field
    // and lists the results on a panel: the results panel, or null.
    MyTableView *listResults(const QString &folder, const QString &text)
    {
        PfWindow *w = m_shell->window();
        pftest::activateMainWindow(*m_shell);
        MyTableView *p = w->left()->panel();
        p->displayLocation(folder);
        if (!QTest::qWaitFor([&] { return p->getDisplayPath() == folder && !p->isListing(); }, 10000))
            return nullptr;
        // The find field searches the folder of the panel last focused, and
        // the results go beside it. (A search window closed just before may
        // still take the activation back for a moment.)
        const bool focused = QTest::qWaitFor(
            [&] {
                pftest::activateMainWindow(*m_shell);
                p->setFocus();
                return w->currentPanel() == p && w->activePanel() == p;
            },
            10000);
        if (!focused)
            return nullptr;
        w->findField()->setText(text);
        QTest::keyClick(w->findField(), Qt::Key_Return);
        SearchObject *search = SearchObject::shared();
        if (!QTest::qWaitFor([&] { return search->isVisible() && !search->isSearching(); }, 10000))
            return nullptr;
        search->listOnPanelAction();
        MyTableView *results = w->currentPanel();
        return results && results != p ? results : nullptr;
    }

    // Makes dest and shows it on the right panel, where copies go.
    bool showDestination(const QString &dest)
    {
        MyTableView *right = m_shell->window()->right()->panel();
        if (!QDir().mkpath(dest))
            return false;
        right->displayLocation(dest);
        return QTest::qWaitFor(
            [&] { return right->getRawPath() == QFile::encodeName(dest) && !right->isListing(); }, kWait);
    }

private Q_SLOTS:
    void initTestCase()
    {
        Composition::installServices();
        m_shell = std::make_unique<ApplicationShell>();
        m_shell->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_shell->window()->isVisible(), kWait);
    }
    void cleanupTestCase() { m_shell.reset(); }

    void findFieldThenResultsTab()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("tree");
        const QString dest = dir.filePath("dest");
        writeFile(tree + "/a/report.txt", "first");
        writeFile(tree + "/b/Annual Report.md", "second");
        writeFile(tree + "/b/other.txt", "third");
        QVERIFY(QDir().mkpath(dest));

        ApplicationShell &shell = *m_shell;
        PfWindow *w = shell.window();
        pftest::activateMainWindow(shell);
        w->right()->panel()->displayLocation(dest);
        QTRY_COMPARE_WITH_TIMEOUT(w->right()->panel()->getDisplayPath(), dest, kWait);
        MyTableView *p = w->left()->panel();
        p->displayLocation(tree);
        QTRY_COMPARE_WITH_TIMEOUT(p->getDisplayPath(), tree, kWait);
        p->setFocus();
        QCOMPARE(w->currentPanel(), p);

        // The find field: its text searched for in the panel's folder.
        SearchField *field = w->findField();
        QVERIFY(field);
        field->setText("report");
        QTest::keyClick(field, Qt::Key_Return);
        SearchObject *search = SearchObject::shared();
        QTRY_VERIFY_WITH_TIMEOUT(search->isVisible(), kWait);
        QCOMPARE(search->inPathField()->currentText(), tree);
        QCOMPARE(search->fileNameField()->currentText(), QString("report"));
        QTRY_VERIFY_WITH_TIMEOUT(!search->isSearching(), kWait);
        QCOMPARE(search->searchResultsDataSource()->rowCount(), 2);

        // List on Panel: a new locked tab on the current side shows them.
        search->listOnPanelAction();
        QVERIFY(!search->isVisible());
        MyTableView *results = w->currentPanel();
        QVERIFY(results && results != p);
        QCOMPARE(results->panelMode(), int(MyTableView::MountedFileSystem));
        QVERIFY(results->currentFileSystem());
        QCOMPARE(results->currentFileSystem()->description(), QString("Search Results"));
        auto *tab = dynamic_cast<KSGTab *>(results->tab());
        QVERIFY(tab && tab->isLocked());
        const QByteArray report = QFile::encodeName(tree + "/a/report.txt");
        QTRY_VERIFY_WITH_TIMEOUT(results->indexOfPath(report) >= 0, kWait);
        QVERIFY(results->indexOfPath(QFile::encodeName(tree + "/b/Annual Report.md")) >= 0);
        QVERIFY(results->indexOfPath(QFile::encodeName(tree + "/b/other.txt")) < 0);

        // Copy from there: the item is copied as the local file it is.
        results->setFocus();
        results->selectRow(results->indexOfPath(report), false);
        QPointer<QWidget> op = pftest::runOperation(shell, "Copy:", kWait);
        QVERIFY(op);
        QTest::keyClick(op->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dest + "/report.txt"), kWait);
        QFile copied(dest + "/report.txt");
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("first"));
        QVERIFY(QFileInfo::exists(tree + "/a/report.txt"));

        // View and Get Info from there act on the found file itself.
        auto opensWindow = [&](const char *command, const QString &title) {
            pftest::activateMainWindow(shell);
            results->setFocus();
            results->selectRow(results->indexOfPath(report), false);
            pftest::runCommand(shell, command);
            QWidget *window = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((window = pftest::visibleTitled(title)), kWait);
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        opensWindow("View:", QStringLiteral("report.txt[*] - Viewer"));
        QVERIFY(!QTest::currentTestFailed());
        opensWindow("Rename:", QStringLiteral("Info for \"report.txt\""));
        QVERIFY(!QTest::currentTestFailed());

        // The Search command from the results tab: no local folder to
        // search in, and no search started.
        pftest::activateMainWindow(shell);
        results->setFocus();
        QVERIFY(w->performToolbarCommand("startSearchWindow:", {}));
        QTRY_VERIFY_WITH_TIMEOUT(search->isVisible(), kWait);
        QCOMPARE(search->inPathField()->currentText(), QString());
        QVERIFY(!search->isSearching());
        search->close();

        // The menu command and its key: Go > Search… on Ctrl+F, from the
        // other side's local folder.
        QAction *item = nullptr;
        for (QAction *a : w->menuBar()->findChildren<QAction *>())
            if (a->objectName() == QLatin1String("startSearchWindow:"))
                item = a;
        QVERIFY(item);
        QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
        QCOMPARE(item->text(), QString::fromUtf8("Search\u2026"));
        pftest::activateMainWindow(shell);
        MyTableView *right = w->right()->panel();
        right->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(w->currentPanel(), right, kWait);
        QTest::keyClick(right, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(search->isVisible(), kWait);
        QCOMPARE(search->inPathField()->currentText(), dest);
        QVERIFY(!search->isSearching());
        search->close();
    }

    // A reload lists the items found, where they were found: Get Info, View
    // and Copy on a row reach the found item, never the item of the same
    // name at "/" ("etc" is a folder there on every system).
    void reloadKeepsFoundPaths()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("tree");
        const QString dest = dir.filePath("dest");
        const QByteArray fileBody("twenty-nine bytes, found here");
        writeFile(tree + "/rl/etc", fileBody);
        writeFile(tree + "/rl2/etc/inner", "x");
        QVERIFY(showDestination(dest));
        MyTableView *results = listResults(tree, "etc");
        QVERIFY(results);
        const QByteArray file = QFile::encodeName(tree + "/rl/etc");
        const QByteArray folder = QFile::encodeName(tree + "/rl2/etc");
        // A busy machine takes a while to walk the tree.
        QTRY_VERIFY_WITH_TIMEOUT(!results->isListing() && results->indexOfPath(file) >= 0
                                     && results->indexOfPath(folder) >= 0, 30000);

        pftest::activateMainWindow(*m_shell);
        results->setFocus();
        QSignalSpy refreshed(results, &MyTableView::locationChanged);
        pftest::runCommand(*m_shell, "Reload:");
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() > 0, kWait);
        QVERIFY(results->indexOfPath(QByteArray("/etc")) < 0);
        QVERIFY(results->indexOfPath(file) >= 0);
        QVERIFY(results->indexOfPath(folder) >= 0);

        // Get Info on the folder: where it was found.
        results->setFocus();
        results->selectRow(results->indexOfPath(folder), false);
        pftest::runCommand(*m_shell, "Rename:");
        RenamePanel *info = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((info = infoPanel()), kWait);
        QCOMPARE(info->form()->FilePath->text(), tree + "/rl2/etc");
        info->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // View shows the found file's text.
        pftest::activateMainWindow(*m_shell);
        results->setFocus();
        results->selectRow(results->indexOfPath(file), false);
        pftest::runCommand(*m_shell, "View:");
        QWidget *viewer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((viewer = pftest::visibleTitled(QStringLiteral("etc[*] - Viewer"))), kWait);
        QPlainTextEdit *text = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((text = viewer->findChild<QPlainTextEdit *>()) && !text->toPlainText().isEmpty(), kWait);
        QCOMPARE(text->toPlainText().toUtf8(), fileBody);
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Copy copies the found file.
        pftest::activateMainWindow(*m_shell);
        results->setFocus();
        results->selectRow(results->indexOfPath(file), false);
        QPointer<QWidget> op = pftest::runOperation(*m_shell, "Copy:", kWait);
        QVERIFY(op);
        QTest::keyClick(op->focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(dest + "/etc"), fileBody, kWait);
    }

    // An item renamed through Get Info from the results keeps its row,
    // under its new name, and is read from there after a reload.
    void rowsFollowRenames()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("tree");
        const QString dest = dir.filePath("dest");
        writeFile(tree + "/ren/oldname.txt", "renamed body");
        QVERIFY(showDestination(dest));
        MyTableView *results = listResults(tree, "oldname");
        QVERIFY(results);
        const QByteArray oldPath = QFile::encodeName(tree + "/ren/oldname.txt");
        const QByteArray newPath = QFile::encodeName(tree + "/ren/newname.txt");
        QTRY_VERIFY_WITH_TIMEOUT(!results->isListing() && results->indexOfPath(oldPath) >= 0, kWait);

        results->setFocus();
        results->selectRow(results->indexOfPath(oldPath), false);
        pftest::runCommand(*m_shell, "Rename:");
        RenamePanel *info = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((info = infoPanel()), kWait);
        info->form()->NameField->setText("newname.txt");
        info->form()->Change->click();
        QTRY_VERIFY_WITH_TIMEOUT(!infoPanel(), kWait);
        QVERIFY(QFileInfo::exists(tree + "/ren/newname.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(results->indexOfPath(newPath) >= 0, kWait);
        QVERIFY(results->indexOfPath(oldPath) < 0);

        pftest::activateMainWindow(*m_shell);
        results->setFocus();
        QSignalSpy refreshed(results, &MyTableView::locationChanged);
        pftest::runCommand(*m_shell, "Reload:");
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() > 0 && !results->isListing(), kWait);
        const int row = results->indexOfPath(newPath);
        QVERIFY(row >= 0);
        QCOMPARE(results->itemAtRow(row)->dictionary().realSize, quint64(12));
        results->setFocus();
        results->selectRow(row, false);
        QPointer<QWidget> op = pftest::runOperation(*m_shell, "Copy:", kWait);
        QVERIFY(op);
        QTest::keyClick(op->focusWidget(), Qt::Key_Return);
        // The copy runs on its worker: waited for, however loaded the machine.
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(dest + "/newname.txt"), QByteArray("renamed body"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!pftest::visibleTopLevel("DynamicOperation"), kWait);

        // Ctrl+Return renames a found item in place, as in its folder.
        pftest::activateMainWindow(*m_shell);
        results->setFocus();
        results->selectRow(results->indexOfPath(newPath), false);
        QTest::keyClick(results, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(results->isEditingName());
        results->nameEditor()->setText("third.txt");
        QTest::keyClick(results->nameEditor(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(tree + "/ren/third.txt"), kWait);
        QVERIFY(!QFileInfo::exists(tree + "/ren/newname.txt"));
        const QByteArray third = QFile::encodeName(tree + "/ren/third.txt");
        QTRY_VERIFY_WITH_TIMEOUT(results->indexOfPath(third) >= 0, kWait);
        refreshed.clear();
        pftest::runCommand(*m_shell, "Reload:");
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() > 0 && !results->isListing(), kWait);
        QVERIFY(results->indexOfPath(third) >= 0);
        QCOMPARE(results->rowCount(), 2); // ".." and the one result
    }

    // A found file deleted and a new one written in its folder that the
    // file system gave its inode number: after a reload the row is still
    // the found file's, shown as gone (no size, no date of the other file),
    // and Copy does not copy the other file.
    void rowNeverBecomesAnotherFile()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("tree");
        const QString dest = dir.filePath("dest");
        writeFile(tree + "/v/victim.txt", "victim body");
        QVERIFY(showDestination(dest));
        MyTableView *results = listResults(tree, "victim");
        QVERIFY(results);
        const QByteArray victim = QFile::encodeName(tree + "/v/victim.txt");
        const QByteArray other = QFile::encodeName(tree + "/v/zz-unrelated.dat");
        QTRY_VERIFY_WITH_TIMEOUT(!results->isListing() && results->indexOfPath(victim) >= 0, kWait);

        struct stat before {};
        QCOMPARE(::stat(victim.constData(), &before), 0);
        QCOMPARE(::unlink(victim.constData()), 0);
        if (!writeWithInode(other, before.st_ino, "an unrelated file body"))
            QSKIP("The file system gave the new file another inode number");

        pftest::activateMainWindow(*m_shell);
        results->setFocus();
        QSignalSpy refreshed(results, &MyTableView::locationChanged);
        pftest::runCommand(*m_shell, "Reload:");
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() > 0 && !results->isListing(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(results->indexOfPath(victim) >= 0, kWait);
        QCOMPARE(results->indexOfPath(other), -1);
        const RowRecord &row = results->itemAtRow(results->indexOfPath(victim))->dictionary();
        QVERIFY(row.has(RowRecord::Gone));
        QVERIFY(!row.has(RowRecord::HasDate) && !row.has(RowRecord::HasRealSize));
        QCOMPARE(row.sizeText(), QString());

        results->setFocus();
        results->selectRow(results->indexOfPath(victim), false);
        QPointer<QWidget> op = pftest::runOperation(*m_shell, "Copy:", kWait);
        QVERIFY(op);
        QTest::keyClick(op->focusWidget(), Qt::Key_Return);
        // The item cannot be read: its prompt is answered, and the run ends.
        QTRY_VERIFY_WITH_TIMEOUT(!op || !pftest::visibleTopLevel("DynamicOperation") || [&] {
            auto *skip = op->findChild<QPushButton *>("Skip");
            if (skip && skip->isVisible())
                skip->click();
            return false;
        }(), kWait);
        QCOMPARE(QDir(dest).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
        QCOMPARE(contentOf(tree + "/v/zz-unrelated.dat"), QByteArray("an unrelated file body"));
    }
};

PF_TEST_MAIN_WIDGETS(TestSearchApp)
#include "tst_searchapp.moc"
