// The file search in the application as main() composes it: the find field
// searches the panel's folder, the results are listed in a new locked tab
// whose items copy, view and show their information as the local files
// they are, and the Search command opens the window without a folder when
// the panel shows no local folder.
#include "../common/appdriver.h"
#include "../common/pftest.h"

#include "app/ui/browsepanel.h"
#include "app/ui/composition.h"
#include "app/ui/searchfield.h"
#include "app/ui/searchobject.h"
#include "operations/searchresults.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/mytableview.h"

#include <QAction>
#include <QComboBox>
#include <QMenuBar>

using namespace pf;

namespace {
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

class TestSearchApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findFieldThenResultsTab()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("tree");
        const QString dest = dir.filePath("dest");
        writeFile(tree + "/a/report.txt", "first");
        writeFile(tree + "/b/Annual Report.md", "second");
        writeFile(tree + "/b/other.txt", "third");
        QVERIFY(QDir().mkpath(dest));

        Composition::installServices();
        ApplicationShell shell;
        shell.start();
        PfWindow *w = shell.window();
        QTRY_VERIFY(w->isVisible());
        pftest::activateMainWindow(shell);
        w->right()->panel()->displayLocation(dest);
        QTRY_COMPARE(w->right()->panel()->getPath(), dest);
        MyTableView *p = w->left()->panel();
        p->displayLocation(tree);
        QTRY_COMPARE(p->getPath(), tree);
        p->setFocus();
        QCOMPARE(w->currentPanel(), p);

        // The find field: its text searched for in the panel's folder.
        SearchField *field = w->findField();
        QVERIFY(field);
        field->setText("report");
        QTest::keyClick(field, Qt::Key_Return);
        SearchObject *search = SearchObject::shared();
        QTRY_VERIFY(search->isVisible());
        QCOMPARE(search->inPathField()->currentText(), tree);
        QCOMPARE(search->fileNameField()->currentText(), QString("report"));
        QTRY_VERIFY(!search->isSearching());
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
        QTRY_VERIFY(results->indexOfPath(report) >= 0);
        QVERIFY(results->indexOfPath(QFile::encodeName(tree + "/b/Annual Report.md")) >= 0);
        QVERIFY(results->indexOfPath(QFile::encodeName(tree + "/b/other.txt")) < 0);

        // Copy from there: the item is copied as the local file it is.
        results->setFocus();
        results->selectRow(results->indexOfPath(report), false);
        pftest::runCommand(shell, "Copy:");
        QWidget *op = nullptr;
        QTRY_VERIFY((op = pftest::visibleTopLevel("DynamicOperation")));
        QTest::keyClick(op->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(QFileInfo::exists(dest + "/report.txt"));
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
            QTRY_VERIFY((window = pftest::visibleTitled(title)));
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
        QTRY_VERIFY(search->isVisible());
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
        QTRY_COMPARE(w->currentPanel(), right);
        QTest::keyClick(right, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(search->isVisible());
        QCOMPARE(search->inPathField()->currentText(), dest);
        QVERIFY(!search->isSearching());
        search->close();
    }
};

PF_TEST_MAIN_WIDGETS(TestSearchApp)
#include "tst_searchapp.moc"
