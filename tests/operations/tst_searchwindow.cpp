// The search window on the offscreen platform over a real folder: results
// while searching, the window grows once, Esc stops and then closes,
// histories, the results table's keys.
#include "../common/pftest.h"
#include "../common/bytefiles.h"
#include "../common/fusemount.h"

#include "base/notificationcenter.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "operations/searchresults.h"
#include "operations/selectvolumesource.h"
#include "app/ui/searchobject.h"
#include "panels/textpaths.h"
#include "panels/volumewatcher.h"
#include "services/commandservices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>

#include <cerrno>
#include <fstream>
#include <sys/stat.h>

using namespace pf;

class TestSearchWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

private Q_SLOTS:
    void initTestCase()
    {
        // Four folders: the walk reports them in separate batches.
        for (int i = 0; i < 40; ++i) {
            QDir().mkpath(m_tmp.path() + QStringLiteral("/d%1").arg(i % 4));
            QFile f(m_tmp.path() + QStringLiteral("/d%1/item%2.txt").arg(i % 4).arg(i, 2, 10, QLatin1Char('0')));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(i % 2 ? "even more" : "needle here");
        }
        SearchObject::install();
    }

    void searchGrowsOnceAndListsResults()
    {
        SearchObject *w = SearchObject::shared();
        const int before = w->height();
        // The window is made ready for its results (laid out and painted
        // with them once) without showing any of it: no results, no
        // results area, the height of a window without them.
        QCOMPARE(w->searchResultsDataSource()->rowCount(), 0);
        QVERIFY(!w->resultsShown());
        QVERIFY(w->findChild<QWidget *>("ResultsView")->isHidden());
        QCOMPARE(before, w->sizeHint().height());
        QCOMPARE(w->minimumHeight(), before);
        QCOMPARE(w->maximumHeight(), before);
        w->startSearchForPanel(QFile::encodeName(m_tmp.path()), nullptr, QStringLiteral("item"));
        QVERIFY(w->resultsShown());
        QTRY_VERIFY(!w->isSearching());
        QCOMPARE(w->searchResultsDataSource()->rowCount(), 40);
        QCOMPARE(w->startButton()->text(), QString("Search"));
        const int grown = w->height();
        QVERIFY(grown >= before + 250);
        const int minimum = w->minimumHeight();
        // A second search: the window does not grow again. The list is
        // emptied once at the start; the results then only add rows.
        QSignalSpy reset(w->searchResultsDataSource(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(w->searchResultsDataSource(), &QAbstractItemModel::rowsInserted);
        w->startAction();
        QTRY_VERIFY(!w->isSearching());
        QCOMPARE(reset.size(), 1);
        QVERIFY(inserted.size() >= 1);
        QCOMPARE(w->searchResultsDataSource()->rowCount(), 40);
        QCOMPARE(w->height(), grown);
        QCOMPARE(w->minimumHeight(), minimum);
        // The history holds the name once, first.
        w->fileNameField()->setEditText("other");
        w->startAction();
        QTRY_VERIFY(!w->isSearching());
        w->fileNameField()->setEditText("item");
        w->startAction();
        QTRY_VERIFY(!w->isSearching());
        const QVariantList names = UserDefaults::standard().arrayForKey("SearchDialogFileNames");
        QCOMPARE(names, (QVariantList{"item", "other"}));
        QCOMPARE(UserDefaults::standard().arrayForKey("SearchDialogInPaths"), QVariantList{m_tmp.path()});
    }

    // Starting and ending a search (the button's text, the busy indicator,
    // the results coming in) never lays the whole window out again: that
    // took tens of milliseconds each time, on the window's thread.
    void searchKeepsTheWindowLayout()
    {
        SearchObject *w = SearchObject::shared();
        w->startSearchForPanel(QFile::encodeName(m_tmp.path()), nullptr, QStringLiteral("item"));
        QTRY_VERIFY(!w->isSearching());
        QCoreApplication::processEvents();
        struct Counter : QObject {
            int layouts = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                layouts += e->type() == QEvent::LayoutRequest;
                return false;
            }
        } counter;
        w->installEventFilter(&counter);
        w->startAction();
        QVERIFY(w->isSearching());
        QCOMPARE(w->startButton()->text(), QString("Stop"));
        QTRY_VERIFY(!w->isSearching());
        QCoreApplication::processEvents();
        w->removeEventFilter(&counter);
        QCOMPARE(counter.layouts, 0);
        QCOMPARE(w->searchResultsDataSource()->rowCount(), 40);
    }

    // A search run again with the same fields leaves the settings file
    // alone (each write replaces and syncs the whole file). A new name in
    // the history is stored.
    void unchangedHistoriesAreNotStoredAgain()
    {
        SearchObject *w = SearchObject::shared();
        UserDefaults &d = UserDefaults::standard();
        auto fileId = [&] {
            d.synchronize();
            struct stat st {};
            return ::stat(QFile::encodeName(d.filePath()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        w->startSearchForPanel(QFile::encodeName(m_tmp.path()), nullptr, QStringLiteral("item"));
        QTRY_VERIFY(!w->isSearching());
        const ino_t stored = fileId();
        QVERIFY(stored != 0);
        for (int i = 0; i < 2; ++i) {
            w->startAction();
            QTRY_VERIFY(!w->isSearching());
            QCoreApplication::processEvents();
            QCOMPARE(fileId(), stored);
        }
        w->fileNameField()->setEditText("item0");
        w->startAction();
        QTRY_VERIFY(!w->isSearching());
        QCoreApplication::processEvents();
        QVERIFY(fileId() != stored);
        QCOMPARE(d.arrayForKey("SearchDialogFileNames").value(0).toString(), QString("item0"));
    }

    // A history record the window cannot use (a folder that is no absolute
    // path, a name that is no text) is left out of its field and kept in
    // the settings when the histories are stored again, after the window's
    // own records.
    void refusedHistoryRecordsKept()
    {
        UserDefaults &d = UserDefaults::standard();
        const QVariantList names = d.arrayForKey("SearchDialogFileNames");
        const QVariantList folders = d.arrayForKey("SearchDialogInPaths");
        auto restore = qScopeGuard([&] {
            d.setObject("SearchDialogFileNames", names);
            d.setObject("SearchDialogInPaths", folders);
        });
        d.setObject("SearchDialogInPaths", QVariantList{"relative/folder"});
        d.setObject("SearchDialogFileNames", QVariantList{"item", 42});
        delete static_cast<QWidget *>(SearchObject::shared()); // a new window reads the settings
        SearchObject *w = SearchObject::shared();
        QCOMPARE(w->fileNameField()->count(), 1);
        w->startSearchForPanel(QFile::encodeName(m_tmp.path()), nullptr, QStringLiteral("item0"));
        QTRY_VERIFY(!w->isSearching());
        QCOMPARE(d.arrayForKey("SearchDialogInPaths"), (QVariantList{m_tmp.path(), "relative/folder"}));
        QCOMPARE(d.arrayForKey("SearchDialogFileNames"), (QVariantList{"item0", "item", qint64(42)}));
    }

    void contentCondition()
    {
        SearchObject *w = SearchObject::shared();
        w->startSearchForPanel(QFile::encodeName(m_tmp.path()), nullptr);
        w->fileNameField()->setEditText(QString());
        w->withTextCheck()->setChecked(true);
        w->withTextField()->setEditText("NEEDLE");
        w->startAction();
        QTRY_VERIFY(!w->isSearching());
        QCOMPARE(w->searchResultsDataSource()->rowCount(), 20);
        w->notContainingCheck()->setChecked(true);
        w->startAction();
        QTRY_VERIFY(!w->isSearching());
        QCOMPARE(w->searchResultsDataSource()->rowCount(), 20);
        QVERIFY(w->searchResultsDataSource()->pathAtIndex(0).endsWith(".txt"));
    }

    void escStopsThenCloses()
    {
        SearchObject *w = SearchObject::shared();
        w->startSearchForPanel(QByteArray("/"), nullptr, QStringLiteral("no-such-name-anywhere-at-all"));
        QVERIFY(w->isSearching());
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isSearching());
        QVERIFY(w->isVisible());
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        // Closing put the conditions back and removed the results.
        QVERIFY(!w->resultsShown());
        QVERIFY(!w->withTextCheck()->isChecked());
    }

    void panelFolderOnlyWhenItExists()
    {
        SearchObject *w = SearchObject::shared();
        w->startSearchForPanel(QFile::encodeName(m_tmp.path() + "/not-there"), nullptr);
        QCOMPARE(w->inPathField()->currentText(), QString());
        w->startSearchForPanel(QByteArray(), nullptr);
        QCOMPARE(w->inPathField()->currentText(), QString());
        // Typing a folder whose subfolder is in the history searches the
        // folder typed.
        w->inPathField()->clear();
        w->inPathField()->addItem(m_tmp.path() + "/d0");
        w->inPathField()->setEditText(QString());
        QApplication::setActiveWindow(w);
        w->inPathField()->lineEdit()->setFocus();
        QTRY_VERIFY(w->inPathField()->lineEdit()->hasFocus());
        QTest::keyClicks(w->inPathField()->lineEdit(), m_tmp.path());
        QCOMPARE(w->inPathField()->currentText(), m_tmp.path());
        w->close();
    }

    // Cancel leaves the volume field as it was (the checks stay as the
    // user left them); OK puts the checked volumes into it, and the search
    // covers them.
    void volumeSheet()
    {
        const QList<QByteArray> mounts{"/", QFile::encodeName(m_tmp.path() + "/d1"), QFile::encodeName(m_tmp.path() + "/d2")};
        Places::setMountListOverrideForTesting(&mounts);
        SearchObject *w = SearchObject::shared();
        w->startSearchForPanel(QByteArray(), nullptr);
        const QList<QByteArray> before = w->volumeTokens();
        w->selectVolumesAction();
        SelectVolumeSource *source = w->volumeSource();
        QVERIFY(source);
        QTRY_VERIFY(source->rowCount() >= 3);
        source->setSelectedRow(0, false);
        w->endVolumeSheet(false);
        QCOMPARE(w->volumeTokens(), before);
        w->selectVolumesAction();
        QVERIFY(!source->isSelectedRow(0));
        w->endVolumeSheet(true);
        QCOMPARE(w->volumeTokens(), (QList<QByteArray>{mounts.at(1), mounts.at(2)}));
        w->fileNameField()->setEditText("item");
        w->startAction();
        QTRY_VERIFY(!w->isSearching());
        QCOMPARE(w->searchResultsDataSource()->rowCount(), 20);
        w->close();
        Places::setMountListOverrideForTesting(nullptr);
    }

    // A volume mounted at a name that is not UTF-8, beside folders that show
    // or decode alike (each holding a file of the same name): "Volumes…"
    // offers it under the name it shows, and a search in it finds the
    // mount's own file only.
    void volumeAtByteMountPoint()
    {
        const QByteArray base = QFile::encodeName(QDir::homePath()) + "/vols";
        QVERIFY(::mkdir(base.constData(), 0755) == 0 || errno == EEXIST);
        const QByteArray mountPoint = base + "/mnt\xff";
        for (const QByteArray &l : {base + "/mnt\xef\xbf\xbd", base + "/mnt\\xFF"}) {
            QVERIFY(::mkdir(l.constData(), 0755) == 0);
            QVERIFY(pftest::writeBytes(l + "/only-in-mount.txt", "not the volume\n"));
        }
        const QString source = m_tmp.path() + "/mount-source";
        QVERIFY(QDir().mkpath(source));
        QVERIFY(pftest::writeBytes(QFile::encodeName(source) + "/only-in-mount.txt", "in the volume\n"));
        auto fuse = fusetest::FuseMount::bindAt(source, mountPoint);
        FUSETEST_REQUIRE(fuse);
        Places::setMountListOverrideForTesting(nullptr);

        SearchObject *w = SearchObject::shared();
        w->startSearchForPanel(QByteArray(), nullptr);
        w->selectVolumesAction();
        SelectVolumeSource *volumes = w->volumeSource();
        QVERIFY(volumes);
        NotificationCenter::workspaceCenter().post(VolumeWatcher::DidMount);
        int chosen = -1;
        for (int i = 0; i < volumes->rowCount(); ++i) {
            const bool it = volumes->index(i, SelectVolumeSource::NameColumn).data().toString() == "mnt\\xFF";
            volumes->setSelectedRow(i, it);
            if (it)
                chosen = i;
        }
        QVERIFY(chosen >= 0);
        w->endVolumeSheet(true);
        w->fileNameField()->setEditText("only-in-mount");
        w->startAction();
        QTRY_VERIFY(!w->isSearching());
        QCOMPARE(w->searchResultsDataSource()->rowCount(), 1);
        QCOMPARE(w->searchResultsDataSource()->pathAtIndex(0), mountPoint + "/only-in-mount.txt");
        w->close();
        fuse.reset();
        for (const QByteArray &l : {base + "/mnt\xef\xbf\xbd", base + "/mnt\\xFF"})
            QCOMPARE(::unlink((l + "/only-in-mount.txt").constData()) | ::rmdir(l.constData()), 0);
        QCOMPARE(::rmdir(mountPoint.constData()) | ::rmdir(base.constData()), 0);
    }

    void resultKeys()
    {
        SearchObject *w = SearchObject::shared();
        w->startSearchForPanel(QFile::encodeName(m_tmp.path()), nullptr, QStringLiteral("item"));
        QTRY_VERIFY(!w->isSearching());
        KSSearchResultsTable *t = w->resultsTable();
        QSignalSpy opened(t, &KSSearchResultsTable::resultsTableDidOpenPath);
        QSignalSpy viewed(t, &KSSearchResultsTable::resultsTableDidViewPath);
        t->selectRow(2);
        QTest::keyClick(t, Qt::Key_PageUp);
        QCOMPARE(t->selectionModel()->selectedRows().value(0).row(), std::max(0, 2 - t->page()));
        QTest::keyClick(t, Qt::Key_F3);
        QTest::keyClick(t, Qt::Key_Return); // reveals the item and closes the window
        QCOMPARE(opened.size(), 1);
        QCOMPARE(viewed.size(), 1);
        QVERIFY(opened.front().front().toByteArray().startsWith(QFile::encodeName(m_tmp.path())));
        QVERIFY(!w->isVisible());
    }

    void viewOpensTheItemsOwnBytes()
    {
        // "caf\xE9.txt" (Latin-1) and "caf\uFFFD.txt" (UTF-8) decode to the
        // same text: View on the first must reach the first.
        struct Viewer : ViewerService {
            QStringList paths;
            void view(const QStringList &p, bool) override { paths << p; }
            bool edit(const QString &, const QRect &, PanelInterface *, PanelInterface *, int) override { return false; }
        } viewer;
        CommandServices::setViewer(&viewer);
        const QByteArray root = QFile::encodeName(m_tmp.path()) + "/bytes";
        QVERIFY(::mkdir(root.constData(), 0700) == 0);
        std::ofstream(root + "/caf\xE9.txt", std::ios::binary) << "latin";
        std::ofstream(root + "/caf\xEF\xBF\xBD.txt", std::ios::binary) << "lookalike";
        SearchObject *w = SearchObject::shared();
        w->startSearchForPanel(root, nullptr, QStringLiteral("caf"));
        QTRY_VERIFY(!w->isSearching());
        KSSearchResultsTable *t = w->resultsTable();
        int latin = -1;
        for (int row = 0; row < t->model()->rowCount(); ++row) {
            t->selectRow(row);
            if (t->selectedPath().endsWith("caf\xE9.txt"))
                latin = row;
        }
        QVERIFY(latin >= 0);
        t->selectRow(latin);
        w->findChild<QPushButton *>(QStringLiteral("ViewFileButton"))->click();
        CommandServices::setViewer(nullptr);
        QCOMPARE(viewer.paths.size(), 1);
        QFile opened(viewer.paths.front());
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(opened.readAll(), QByteArray("latin"));
        QCOMPARE(textPaths::bytesOf(viewer.paths.front()), root + "/caf\xE9.txt");
        w->close();
    }
};

PF_TEST_MAIN_WIDGETS(TestSearchWindow)
#include "tst_searchwindow.moc"
