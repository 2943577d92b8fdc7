// Commands take the chosen item's bytes, never the text its row shows,
// through the real window. Each case puts an item whose name holds the byte
// 0xff ("lit\377.txt", "dir\377") beside a look-alike whose name is the text
// that item shows: the four characters "\xFF" ("lit\\xFF.txt", "dir\\xFF"),
// and one whose name holds U+FFFD in its place (what a lossy decoder makes
// of the byte). A command that rebuilt its path from the shown text would
// reach a look-alike; each one must reach the byte item and leave the
// others alone.
#include "appdriver.h"
#include "bytefiles.h"
#include "pftest.h"
#include "recordingtoolfeedback.h"

#include "app/commanddispatch.h"
#include "app/ui/applicationshell.h"
#include "app/ui/browsepanel.h"
#include "app/ui/commandmenus.h"
#include "app/ui/composition.h"
#include "app/ui/openwithmenu.h"
#include "app/ui/pfwindow.h"
#include "app/ui/searchobject.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "filesystems/ui/kscompressdialog.h"
#include "base/userdefaults.h"
#include "base/notificationcenter.h"
#include "operations/copyoperation.h"
#include "operations/moveoperation.h"
#include "operations/ui/infoform.h"
#include "operations/ui/rename.h"
#include "panels/fmextensions.h"
#include "panels/keys.h"
#include "panels/textpaths.h"
#include "panels/ui/colormenu.h"
#include "panels/ui/pathbar.h"
#include "panels/ui/filelookup.h"
#include "panels/ui/gofolderwindow.h"
#include "panels/ui/mytableview.h"
#include "pluginhost/pluginfinder.h"
#include "pluginhost/ui/paneflux.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {

const QByteArray kByteFile("lit\xff.txt");
const QByteArray kLookalikeFile("lit\\xFF.txt"); // what kByteFile shows, as four characters
const QByteArray kByteDir("dir\xff");
const QByteArray kLookalikeDir("dir\\xFF");
// What a lossy decoder makes of the byte names: U+FFFD in the byte's place.
const QByteArray kReplacedFile("lit\xef\xbf\xbd.txt");
const QByteArray kReplacedDir("dir\xef\xbf\xbd");
const QString kInPaths = QStringLiteral("SearchDialogInPaths");

using pftest::readBytes;
using pftest::writeBytes;

QByteArray realPath(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    const QByteArray out = resolved ? QByteArray(resolved) : QByteArray();
    std::free(resolved);
    return out;
}

// The members of a ZIP file as Python's zipfile reads them: each stored
// name's bytes and its contents, in the archive's order.
QList<QPair<QByteArray, QByteArray>> zipMembers(const QByteArray &archive)
{
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "for i in z.infolist():\n"
                             "    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
                             "    sys.stdout.buffer.write(raw.hex().encode() + b' ' + z.read(i).hex().encode() + b'\\n')\n"),
              QString::fromUtf8(archive)});
    QList<QPair<QByteArray, QByteArray>> out;
    if (!py.waitForFinished(30000) || py.exitCode() != 0)
        return out;
    for (const QByteArray &line : py.readAllStandardOutput().split('\n'))
        if (const qsizetype space = line.indexOf(' '); space > 0)
            out.append({QByteArray::fromHex(line.left(space)), QByteArray::fromHex(line.mid(space + 1))});
    return out;
}

} // namespace

class TestLookalikes : public QObject {
    Q_OBJECT
    std::unique_ptr<ApplicationShell> m_shell;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root; // holds the pair of files and the pair of folders

    PfWindow *window() const { return m_shell->window(); }
    MyTableView *left() const { return window()->left()->panel(); }
    MyTableView *right() const { return window()->right()->panel(); }

    // The left panel shows folder with the cursor on the row of path.
    bool choose(const QByteArray &folder, const QByteArray &path)
    {
        MyTableView *p = left();
        p->displayLocation(folder);
        if (!QTest::qWaitFor([&] { return p->getRawPath() == folder && !p->isListing() && p->indexOfPath(path) >= 0; },
                             10000))
            return false;
        p->setFocus();
        p->selectRow(p->indexOfPath(path), false);
        return p->getSelectedRawPaths() == QList<QByteArray>{path};
    }

    // Get Info (the "Rename:" command) on the row of path in folder: its
    // window, or null.
    QWidget *openGetInfo(const QByteArray &folder, const QByteArray &path)
    {
        if (!choose(folder, path))
            return nullptr;
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        m_shell->commands()->revalidate();
        m_shell->commands()->action("Rename:")->trigger();
        QWidget *panel = nullptr;
        QTest::qWaitFor([&] { return (panel = pftest::newTopLevel<RenamePanel>(before)) != nullptr; }, 10000);
        return panel;
    }

    static QByteArray pngOf(Qt::GlobalColor color)
    {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(color);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }

    // Runs the search window's search and answers the paths it found.
    static QList<QByteArray> foundBy(SearchObject *search)
    {
        search->startButton()->click();
        if (!QTest::qWaitFor([&] { return !search->isSearching(); }, 20000))
            return {};
        KSSearchResultsTable *t = search->resultsTable();
        QList<QByteArray> found;
        for (int row = 0; row < t->model()->rowCount(); ++row) {
            t->selectRow(row);
            found << t->selectedPath();
        }
        return found;
    }

    // The search window, made again (it reads the stored histories then),
    // opened from the left panel showing folder with the cursor on item.
    SearchObject *openSearch(const QByteArray &folder, const QByteArray &item)
    {
        delete static_cast<QWidget *>(SearchObject::shared());
        if (!choose(folder, item))
            return nullptr;
        window()->startSearchWindow();
        return SearchObject::shared();
    }

    // While the guard lives, a file dialog that comes up is answered by
    // answer (which accepts or rejects it); none is left waiting.
    static std::unique_ptr<QTimer> answerFileDialogs(std::function<void(QFileDialog *)> answer)
    {
        auto timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [answer] {
            if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); d && d->isVisible())
                answer(d);
        });
        timer->start(50);
        return timer;
    }

    // An executable script that writes what it was given into log: each
    // argument a line, then its working folder, "paneflux_currentlocation"
    // and the content of its first argument.
    QByteArray recorder(const QByteArray &path, const QByteArray &log)
    {
        const QByteArray script = "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd -P;"
                                  " printf '%s\\n' \"$paneflux_currentlocation\"; cat \"$1\"; } > '"
            + log + ".part' && mv '" + log + ".part' '" + log + "'\n";
        return writeBytes(path, script, 0755) ? path : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        prefs::ShouldPromptOperations.set(false);
        pftest::startApplication(m_shell);
    }
    void cleanupTestCase() { m_shell.reset(); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(QDir::homePath() + "/lookalikes-XXXXXX");
        QVERIFY(m_dir->isValid());
        m_root = QFile::encodeName(m_dir->path());
        QVERIFY(writeBytes(m_root + "/" + kByteFile, "the byte item\n"));
        QVERIFY(writeBytes(m_root + "/" + kLookalikeFile, "the look-alike\n"));
        QVERIFY(writeBytes(m_root + "/" + kReplacedFile, "the replaced look-alike\n"));
        for (const QByteArray &d : {kByteDir, kLookalikeDir, kReplacedDir}) {
            QCOMPARE(::mkdir(m_root + "/" + d, 0755), 0);
            QVERIFY(writeBytes(m_root + "/" + d + "/only-in-" + d.toHex() + ".txt", d));
        }
        QVERIFY(writeBytes(m_root + "/" + kByteDir + "/" + kByteFile, "the byte item inside\n"));
        QVERIFY(writeBytes(m_root + "/" + kByteDir + "/" + kLookalikeFile, "the look-alike inside\n"));
    }
    void cleanup()
    {
        // QTemporaryDir removes by text: names that are not text go first.
        if (m_dir)
            QCOMPARE(QProcess::execute("rm", {"-rf", "--", m_dir->path()}), 0);
        m_dir.reset();
    }

    // Label › Red labels the chosen item; its look-alike keeps no label.
    void labelReachesTheByteItem()
    {
        const QByteArray item = m_root + "/" + kByteFile, other = m_root + "/" + kLookalikeFile;
        if (!setColor(13, other))
            QSKIP("no user extended attributes on this file system");
        QVERIFY(setColor(0, other));
        QVERIFY(choose(m_root, item));
        ColorMenu *menu = m_shell->commands()->colorMenu();
        QAction *red = nullptr;
        for (QAction *a : menu->actions())
            if (a->data().toInt() == 13)
                red = a;
        QVERIFY(red);
        red->trigger();
        QCOMPARE(colorOfPath(item), 13);
        QCOMPARE(colorOfPath(other), 0);
    }

    // Get Info (Ctrl+I) on the byte item shows its own label and comment, and
    // Change and the label menu write them to it: never to the look-alike
    // that shows the same text ("\xFF") or to the one that decodes the same
    // (U+FFFD), which keep theirs.
    void getInfoReachesTheByteItem()
    {
        const QByteArray item = m_root + "/" + kByteFile;
        const QList<QByteArray> others{m_root + "/" + kLookalikeFile, m_root + "/" + kReplacedFile};
        QVERIFY(::access(others[1].constData(), F_OK) == 0); // made by init()
        if (!setColor(13, others[0]))
            QSKIP("no user extended attributes on this file system");
        QVERIFY(setFinderCommentForPath(others[0], QStringLiteral("look-alike's comment")));
        QVERIFY(setColor(9, others[1]));
        QVERIFY(setFinderCommentForPath(others[1], QStringLiteral("replacement's comment")));
        QVERIFY(setColor(5, item));
        QVERIFY(setFinderCommentForPath(item, QStringLiteral("its own comment")));

        QPointer<QWidget> panel = openGetInfo(m_root, item);
        QVERIFY(panel);
        InfoForm *form = panel->findChild<InfoForm *>();
        QCOMPARE(form->SpotlightField->text(), QStringLiteral("its own comment"));
        QCOMPARE(form->ColorPopUp->text(), QStringLiteral("Green"));

        QAction *orange = nullptr;
        for (QAction *a : form->colorMenu->actions())
            if (a->data().toInt() == 15)
                orange = a;
        QVERIFY(orange);
        orange->trigger();
        QCOMPARE(colorOfPath(item), 15);
        form->SpotlightField->setText(QStringLiteral("changed here"));
        form->Change->click();
        QTRY_VERIFY(panel.isNull()); // saved: the window closes
        QCOMPARE(getFinderCommentForPath(item), QStringLiteral("changed here"));
        QCOMPARE(colorOfPath(others[0]), 13);
        QCOMPARE(getFinderCommentForPath(others[0]), QStringLiteral("look-alike's comment"));
        QCOMPARE(colorOfPath(others[1]), 9);
        QCOMPARE(getFinderCommentForPath(others[1]), QStringLiteral("replacement's comment"));
    }

    // With no look-alike beside it, Change writes the byte item's comment
    // and closes; a comment that cannot be written is said in the window,
    // which stays open, and the item keeps what it had.
    void getInfoTellsAFailedComment()
    {
        const QByteArray solo = m_root + "/solo\xfe.txt";
        QVERIFY(writeBytes(solo, "alone\n"));
        if (!setFinderCommentForPath(solo, QStringLiteral("before")))
            QSKIP("no user extended attributes on this file system");

        QPointer<QWidget> panel = openGetInfo(m_root, solo);
        QVERIFY(panel);
        InfoForm *form = panel->findChild<InfoForm *>();
        QCOMPARE(form->SpotlightField->text(), QStringLiteral("before"));
        form->SpotlightField->setText(QString(kMaxCommentLength + 1, QLatin1Char('c')));
        form->Change->click();
        QVERIFY(!panel.isNull());
        QVERIFY(panel->isVisible());
        QVERIFY2(form->errorText().contains(QStringLiteral("longer than %1 characters").arg(kMaxCommentLength)),
                 qPrintable(form->errorText()));
        QCOMPARE(getFinderCommentForPath(solo), QStringLiteral("before"));

        form->SpotlightField->setText(QStringLiteral("after"));
        form->Change->click();
        QTRY_VERIFY(panel.isNull());
        QCOMPARE(getFinderCommentForPath(solo), QStringLiteral("after"));
    }

    // Get Info's Preview and Kind read the byte item: the red picture, not
    // the green look-alike that decodes to the same text; a picture without
    // an extension is told a picture by its own bytes.
    void getInfoPreviewShowsTheByteItem()
    {
        const QByteArray picture = m_root + "/pic\xff.png";
        QVERIFY(writeBytes(picture, pngOf(Qt::red)));
        QVERIFY(writeBytes(m_root + "/pic\xef\xbf\xbd.png", pngOf(Qt::green)));
        QVERIFY(writeBytes(m_root + "/pic\\xFF.png", pngOf(Qt::blue)));
        QPointer<QWidget> panel = openGetInfo(m_root, picture);
        QVERIFY(panel);
        InfoForm *form = panel->findChild<InfoForm *>();
        QLabel *preview = nullptr;
        QTRY_VERIFY((preview = form->findChild<QLabel *>(QStringLiteral("picturePreview"))));
        const QImage shown = preview->pixmap().toImage();
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
        panel->close();
        QTRY_VERIFY(panel.isNull());

        const QByteArray shape = m_root + "/shape\xff";
        QVERIFY(writeBytes(shape, pngOf(Qt::red)));
        QVERIFY(writeBytes(m_root + "/shape\\xFF", "plain words\n"));
        QVERIFY(writeBytes(m_root + "/shape\xef\xbf\xbd", "plain words\n"));
        panel = openGetInfo(m_root, shape);
        QVERIFY(panel);
        QCOMPARE(panel->findChild<InfoForm *>()->KindField->text(),
                 QMimeDatabase().mimeTypeForName(QStringLiteral("image/png")).comment());
        panel->close();
        QTRY_VERIFY(panel.isNull());
    }

    // Open With, by an application's path (Other…) and by the menu's own
    // entry, starts it on the chosen item's bytes. An application that has
    // no desktop id (a program, or a desktop file outside the data folders,
    // here in the byte folder) is carried as a text that reaches its file.
    void openWithReachesTheByteItem_data()
    {
        QTest::addColumn<bool>("other");
        QTest::addColumn<bool>("desktopFile");
        QTest::newRow("menu entry") << false << false;
        QTest::newRow("Other…") << true << false;
        QTest::newRow("menu entry, desktop file without an id") << false << true;
        QTest::newRow("Other…, desktop file") << true << true;
    }
    void openWithReachesTheByteItem()
    {
        QFETCH(bool, other);
        QFETCH(bool, desktopFile);
        const QByteArray item = m_root + "/" + kByteFile, log = m_root + "/opened.log";
        const QByteArray tool = recorder(m_root + "/tool.sh", log);
        QVERIFY(!tool.isEmpty());
        QString application = QFile::decodeName(tool);
        if (desktopFile) {
            const QByteArray desktop = m_root + "/" + kByteDir + "/recorder.desktop";
            QVERIFY(writeBytes(desktop, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + tool + " %f\n"));
            application = textPaths::forOpening(desktop);
            QVERIFY(application.endsWith(QLatin1String("/recorder.desktop")));
        }
        QVERIFY(choose(m_root, item));
        OpenWithMenu *menu = m_shell->commands()->openWithMenu();
        if (other) {
            menu->setChooser([&](QWidget *) { return application; });
            menu->chooseApplication();
        } else {
            menu->OpenWith(application); // no desktop id: started by its path
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QFile::decodeName(log)), 20000);
        const QList<QByteArray> lines = readBytes(log).split('\n');
        QCOMPARE(lines.value(0), item);
        QCOMPARE(lines.value(3), QByteArray("the byte item"));
    }

    // A script plug-in started inside the byte folder gets the chosen item
    // as its argument, and that folder as its working folder and as
    // "paneflux_currentlocation". The plug-in's own folder name is not text
    // either: its script runs by those bytes.
    void scriptPluginReachesTheByteItem()
    {
        const QByteArray folder = m_root + "/" + kByteDir, item = folder + "/" + kByteFile;
        const QByteArray log = m_root + "/script.log";
        const QByteArray plugin = m_root + "/Recorder" + kByteDir + ".script";
        QCOMPARE(::mkdir(plugin.constData(), 0755), 0);
        QVERIFY(!recorder(plugin + "/plugin.script.scpt", log).isEmpty());
        QVERIFY(choose(folder, item));
        m_shell->commands()->dispatch()->perform(QStringLiteral("LaunchScriptPlugIn:"), plugin);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QFile::decodeName(log)), 20000);
        const QList<QByteArray> lines = readBytes(log).split('\n');
        QCOMPARE(lines.value(0), item);
        QCOMPARE(lines.value(1), realPath(folder));
        QCOMPARE(lines.value(2), folder);
        QCOMPARE(lines.value(3), QByteArray("the byte item inside"));
    }

    // Search… from inside the byte folder searches that folder: it finds its
    // own files, none of the look-alike folder's.
    void searchCoversThePanelsFolder()
    {
        const QByteArray folder = m_root + "/" + kByteDir;
        QVERIFY(choose(folder, folder + "/" + kByteFile));
        window()->startSearchWindow();
        SearchObject *search = SearchObject::shared();
        QCOMPARE(search->inPathField()->currentText(), fileNames::displayText(folder));
        search->fileNameField()->setEditText(QStringLiteral("only-in"));
        QCOMPARE(foundBy(search), QList<QByteArray>{folder + "/only-in-" + kByteDir.toHex() + ".txt"});
        search->close();
    }

    // The panel's change notices follow the byte folder itself.
    void watcherFollowsTheByteFolder()
    {
        const QByteArray folder = m_root + "/" + kByteDir;
        QVERIFY(choose(folder, folder + "/" + kByteFile));
        left()->SubscribeToPath(folder);
        auto *watcher = left()->findChild<QFileSystemWatcher *>();
        QVERIFY(watcher);
        QCOMPARE(watcher->directories().size(), 1);
        QCOMPARE(realPath(QFile::encodeName(watcher->directories().first())), realPath(folder));
        QSignalSpy changed(watcher, &QFileSystemWatcher::directoryChanged);
        QVERIFY(writeBytes(m_root + "/" + kLookalikeDir + "/elsewhere", "x"));
        QVERIFY(writeBytes(folder + "/arrived", "x"));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(left()->indexOfPath(folder + "/arrived") >= 0, 20000);
        left()->unSubscribe();
    }

    // Plug-ins get texts that reach the chosen item, and the panel's
    // folder as one that reaches it.
    void pluginHostReachesTheByteItem()
    {
        const QByteArray folder = m_root + "/" + kByteDir, item = folder + "/" + kByteFile;
        QVERIFY(choose(folder, item));
        bool ok = false;
        const QStringList selected = Paneflux::sharedInstance()->selectedPaths(&ok);
        QVERIFY(ok);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(readBytes(QFile::encodeName(selected.first())), QByteArray("the byte item inside\n"));
        QCOMPARE(realPath(QFile::encodeName(Paneflux::sharedInstance()->sourcePath())), realPath(folder));
    }

    // A copy or a move into the byte folder names that folder by its bytes
    // in its "update path" and "updated location" notices, so the panel
    // showing it refreshes and the look-alike's panel is not told.
    void transferRefreshesTheByteFolder_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("copy") << false;
        QTest::newRow("move") << true;
    }
    void transferRefreshesTheByteFolder()
    {
        QFETCH(bool, move);
        const QByteArray folder = m_root + "/" + kByteDir, source = m_root + "/arriving.txt";
        QVERIFY(writeBytes(source, "new\n"));
        QVERIFY(choose(folder, folder + "/" + kByteFile));
        right()->displayLocation(m_root + "/" + kLookalikeDir);
        QTRY_VERIFY(right()->getRawPath() == m_root + "/" + kLookalikeDir && !right()->isListing());
        std::unique_ptr<DynamicOperation> op;
        if (move)
            op = std::make_unique<MoveOperation>();
        else
            op = std::make_unique<CopyOperation>();
        op->setAutoDelete(false);
        QList<QByteArray> updatePath, updatedLocation;
        NotificationCenter &nc = NotificationCenter::defaultCenter();
        nc.addObserver(this, keys::PanefluxUpdatePath, [&](const Notification &n) { updatePath << fileNames::pathOf(n.object); });
        nc.addObserver(this, keys::PanefluxUpdatedLocation,
                       [&](const Notification &n) { updatedLocation << fileNames::pathOf(n.object); });
        bool finished = false;
        connect(op.get(), &DynamicOperation::finished, this, [&] { finished = true; });
        op->doSupposedOperation(QList<QByteArray>{source}, folder, right(), left(), false);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(updatedLocation.contains(folder), 20000);
        nc.removeObserver(this);
        QCOMPARE(readBytes(folder + "/arriving.txt"), QByteArray("new\n"));
        QVERIFY2(updatePath.contains(folder), updatePath.join(' ').toHex(' ').constData());
        QVERIFY(!updatedLocation.contains(m_root + "/" + kLookalikeDir));
        QTRY_VERIFY_WITH_TIMEOUT(left()->indexOfPath(folder + "/arriving.txt") >= 0, 20000);
    }

    // The path bar lists the byte folder's own items, by their bytes, and
    // choosing one goes there: not to the look-alike folder's item.
    void pathBarListsTheByteFolder()
    {
        const QByteArray folder = m_root + "/" + kByteDir, sub = folder + "/sub";
        QCOMPARE(::mkdir(sub.constData(), 0755), 0);
        QCOMPARE(::mkdir((m_root + "/" + kLookalikeDir + "/sub").constData(), 0755), 0);
        QVERIFY(choose(folder, folder + "/" + kByteFile));
        auto *bar = window()->left()->findChild<KSPathControl *>();
        QVERIFY(bar);
        QTRY_VERIFY(bar->selectedObject() && bar->selectedObject()->localPath() == folder);
        const auto kids = bar->selectedObject()->getChildren();
        QVERIFY(kids);
        QList<QByteArray> listed;
        PathSourceRef subSource;
        for (const PathSourceRef &k : *kids) {
            listed << k->localPath();
            if (k->localPath() == sub)
                subSource = k;
        }
        QCOMPARE(listed, (QList<QByteArray>{folder + "/" + kLookalikeFile, folder + "/" + kByteFile,
                                            folder + "/only-in-" + kByteDir.toHex() + ".txt", sub}));
        QVERIFY(subSource);
        bar->buttonPressed(subSource);
        QTRY_COMPARE(left()->getRawPath(), sub);
    }

    // "Search in" history keeps the byte folder by its bytes, through the
    // settings: chosen again later, from another folder and by a new window,
    // it searches that folder, not the look-alike. Text stored before loads
    // as text.
    void searchHistoryKeepsTheByteFolder()
    {
        const QByteArray folder = m_root + "/" + kByteDir;
        const QString key = QStringLiteral("SearchDialogInPaths");
        UserDefaults::standard().setObject(key, QVariantList{QStringLiteral("/typed/before")});
        delete static_cast<QWidget *>(SearchObject::shared()); // a new window reads the settings
        QVERIFY(choose(folder, folder + "/" + kByteFile));
        window()->startSearchWindow();
        SearchObject *search = SearchObject::shared();
        search->fileNameField()->setEditText(QStringLiteral("only-in"));
        search->startButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!search->isSearching(), 20000);
        QCOMPARE(UserDefaults::standard().arrayForKey(key),
                 (QVariantList{QVariant(folder), QVariant(QStringLiteral("/typed/before"))}));
        search->close();
        delete static_cast<QWidget *>(search);

        QVERIFY(choose(m_root, m_root + "/" + kByteFile));
        window()->startSearchWindow();
        search = SearchObject::shared();
        QComboBox *in = search->inPathField();
        QCOMPARE(in->count(), 2);
        QCOMPARE(in->itemText(1), QStringLiteral("/typed/before"));
        QCOMPARE(in->itemText(0), fileNames::displayText(folder));
        in->setCurrentIndex(0);
        search->fileNameField()->setEditText(QStringLiteral("only-in"));
        QCOMPARE(foundBy(search), QList<QByteArray>{folder + "/only-in-" + kByteDir.toHex() + ".txt"});
        QCOMPARE(UserDefaults::standard().arrayForKey(key).value(0), QVariant(folder));
        search->close();
    }

    // Send To › Application or Script gives a script the item's own path:
    // one that edits in place (a new file renamed over the old one) changes
    // the byte item, not an alias of it, and no look-alike.
    void sendToScriptEditsTheByteItem()
    {
        const QByteArray item = m_root + "/" + kByteFile, log = m_root + "/edited.log";
        const QByteArray script = m_root + "/edit.sh";
        QVERIFY(writeBytes(script, "#!/bin/sh\nsed -i 's/the byte item/edited/' \"$1\" && printf '%s' \"$1\" > '" + log + "'\n",
                           0755));
        QVERIFY(choose(m_root, item));
        PluginFinder &plugins = PluginFinder::sharedInstance();
        const QString apportal = QStringLiteral("com.Kestrum.Paneflux.Plugin.Apportal");
        QTRY_VERIFY(plugins.pluginWithIdentifier(apportal));
        plugins.launchSendToPlugInWithIdentifier(apportal, QFile::decodeName(script)); // as its Send To item does
        QTRY_VERIFY_WITH_TIMEOUT(readBytes(log) != "<missing>", 20000);
        QCOMPARE(readBytes(log), item);
        QCOMPARE(readBytes(item), QByteArray("edited\n"));
        QCOMPARE(readBytes(m_root + "/" + kLookalikeFile), QByteArray("the look-alike\n"));
        QCOMPARE(readBytes(m_root + "/" + kReplacedFile), QByteArray("the replaced look-alike\n"));
    }

    // Send To › Application or Script runs the item's application by its
    // bytes, as the item keeps it: a script whose name holds the byte 0xff
    // runs, never the look-alike scripts beside it.
    void sendToApplicationRunsTheByteScript()
    {
        const QByteArray log = m_root + "/ran.log";
        const QList<std::pair<QByteArray, QByteArray>> scripts{
            {"run\xff.sh", "the byte script"}, {"run\\xFF.sh", "the look-alike"}, {"run\xef\xbf\xbd.sh", "the replaced look-alike"}};
        for (const auto &[name, says] : scripts)
            QVERIFY(writeBytes(m_root + "/" + name, "#!/bin/sh\nprintf '%s' '" + says + "' > '" + log + "'\n", 0755));
        QVERIFY(choose(m_root, m_root + "/" + kByteFile));
        PluginFinder &plugins = PluginFinder::sharedInstance();
        const QString apportal = QStringLiteral("com.Kestrum.Paneflux.Plugin.Apportal");
        QTRY_VERIFY(plugins.pluginWithIdentifier(apportal));
        // A chooser in place of the item's application is turned down: then
        // nothing runs.
        const auto chooser = answerFileDialogs([](QFileDialog *d) { d->reject(); });
        plugins.launchSendToPlugInWithIdentifier(apportal, QVariant(m_root + "/" + scripts.first().first));
        QTRY_VERIFY_WITH_TIMEOUT(readBytes(log) != "<missing>", 10000);
        QCOMPARE(readBytes(log), QByteArray("the byte script"));
    }

    // Compress's "Set…" takes the chosen file by its bytes: a file chosen in
    // the folder whose name is the four characters "dir\xFF" is made there,
    // not in "dir\377" that shows the same text, and the proposal left as it
    // is stays in the byte folder under the byte name.
    void compressSetTakesTheChosenFilesBytes_data()
    {
        QTest::addColumn<QByteArray>("chosen"); // typed into the dialog; empty: the proposal
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QByteArray>("lookalike");
        QTest::newRow("proposal") << QByteArray() << kByteDir + "/lit\xff.zip" << kLookalikeDir + "/lit\\xFF.zip";
        QTest::newRow("look-alike folder") << kLookalikeDir + "/packed.zip" << kLookalikeDir + "/packed.zip"
                                           << kByteDir + "/packed.zip";
    }
    void compressSetTakesTheChosenFilesBytes()
    {
        QFETCH(QByteArray, chosen);
        QFETCH(QByteArray, archive);
        QFETCH(QByteArray, lookalike);
        const QByteArray folder = m_root + "/" + kByteDir;
        QVERIFY(choose(folder, folder + "/" + kByteFile));
        pftest::runCommand(*m_shell, QStringLiteral("Compress:"));
        KSCompressDialog *d = KSCompressDialog::sharedInstance();
        QVERIFY(d && d->isVisible());
        d->selectCell(0, 0); // ZIP
        {
            const QByteArray typed = chosen.isEmpty() ? QByteArray() : m_root + "/" + chosen;
            const auto answer = answerFileDialogs([typed](QFileDialog *fd) {
                if (!typed.isEmpty()) // typed into the dialog's name field
                    fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QString::fromUtf8(typed));
                static_cast<QDialog *>(fd)->accept();
            });
            d->performSet();
        }
        QCOMPARE(d->pathField()->text(), fileNames::displayText(m_root + "/" + archive));
        d->performOk();
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        QTRY_VERIFY(::access((m_root + "/" + archive).constData(), F_OK) == 0);
        QVERIFY(::access((m_root + "/" + lookalike).constData(), F_OK) != 0);
    }

    // A relative "Search in" lies in the active panel's folder, made
    // absolute as the search starts: whichever folder a panel shows next,
    // the results and the stored history name the folder searched. A
    // relative stored record is not offered, and is kept as it was.
    void relativeSearchInIsTheActivePanelsFolder()
    {
        const QByteArray elsewhere = m_root + "/" + kLookalikeDir;
        for (const QByteArray &d : {m_root, elsewhere})
            QCOMPARE(::mkdir(d + "/sub", 0755), 0);
        QVERIFY(writeBytes(m_root + "/sub/found-here.txt", "x"));
        QVERIFY(writeBytes(elsewhere + "/sub/found-elsewhere.txt", "x"));
        UserDefaults::standard().setObject(kInPaths, QVariantList{QStringLiteral("fav/ok")});
        SearchObject *search = openSearch(m_root, m_root + "/" + kByteFile);
        QVERIFY(search);
        QCOMPARE(search->inPathField()->count(), 0);
        // The other side shows another folder last: the process's current
        // folder follows it.
        right()->displayLocation(elsewhere);
        QTRY_VERIFY(right()->getRawPath() == elsewhere && !right()->isListing());
        QCOMPARE(window()->currentPanel(), left());
        search->inPathField()->setEditText(QStringLiteral("sub"));
        search->fileNameField()->setEditText(QStringLiteral("found-"));
        QCOMPARE(foundBy(search), QList<QByteArray>{m_root + "/sub/found-here.txt"});
        // The refused record stays stored after the window's own.
        QCOMPARE(UserDefaults::standard().arrayForKey(kInPaths),
                 (QVariantList{QFile::decodeName(m_root + "/sub"), QStringLiteral("fav/ok")}));
        QCOMPARE(search->inPathField()->currentText(), QFile::decodeName(m_root + "/sub"));
        search->close();
    }

    // The history entry chosen for the byte folder searches it while the
    // panel shows its look-alike, and the two are shown apart.
    void chosenHistoryEntryWinsOverThePanelsText()
    {
        const QByteArray folder = m_root + "/" + kByteDir, lookalike = m_root + "/" + kLookalikeDir;
        UserDefaults::standard().setObject(kInPaths, QVariantList{QVariant(folder)});
        SearchObject *search = openSearch(lookalike, lookalike + "/only-in-" + kLookalikeDir.toHex() + ".txt");
        QVERIFY(search);
        QComboBox *in = search->inPathField();
        QCOMPARE(in->currentText(), fileNames::displayText(lookalike));
        QCOMPARE(in->count(), 1);
        QVERIFY2(in->itemText(0) != in->currentText(), qPrintable(in->itemText(0)));
        in->setCurrentIndex(0);
        search->fileNameField()->setEditText(QStringLiteral("only-in"));
        QCOMPARE(foundBy(search), QList<QByteArray>{folder + "/only-in-" + kByteDir.toHex() + ".txt"});
        search->close();
    }

    // Compress… proposes the archive by the item's bytes and makes it
    // there, never under the name its text shows.
    void compressProposesByTheItemsBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QByteArray>("lookalike");
        QTest::newRow("folder") << kByteDir << QByteArray("dir\xff.zip") << QByteArray("dir\\xFF.zip");
        QTest::newRow("file") << QByteArray("b\xff\xfe.txt") << QByteArray("b\xff\xfe.zip") << QByteArray("b\\xFF\\xFE.zip");
    }
    void compressProposesByTheItemsBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, archive);
        QFETCH(QByteArray, lookalike);
        const QByteArray item = m_root + "/" + name;
        if (::access(item.constData(), F_OK) != 0)
            QVERIFY(writeBytes(item, "packed\n"));
        QVERIFY(choose(m_root, item));
        pftest::runCommand(*m_shell, QStringLiteral("Compress:"));
        KSCompressDialog *d = KSCompressDialog::sharedInstance();
        QVERIFY(d && d->isVisible());
        d->selectCell(0, 0); // ZIP
        QCOMPARE(d->pathField()->text(), fileNames::displayText(m_root + "/" + archive));
        d->performOk();
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        QTRY_VERIFY(::access((m_root + "/" + archive).constData(), F_OK) == 0);
        QVERIFY(::access((m_root + "/" + lookalike).constData(), F_OK) != 0);
    }

    // Compress…: the proposed path edited in the field keeps the bytes of
    // the name it showed where the edit left them ("\xFF" whole and in
    // place), as a rename does; "\xFF" typed anew is those four characters.
    void compressEditedNameKeepsTheBytes_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("archive");
        QTest::newRow("name edited after the byte")
            << QStringLiteral(".zip") << QStringLiteral("-2.zip") << QByteArray("dir\xff-2.zip");
        QTest::newRow("escape typed anew")
            << QStringLiteral(".zip") << QStringLiteral("\\xFF.zip") << QByteArray("dir\xff\\xFF.zip");
    }
    void compressEditedNameKeepsTheBytes()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QByteArray, archive);
        QVERIFY(choose(m_root, m_root + "/" + kByteDir));
        pftest::runCommand(*m_shell, QStringLiteral("Compress:"));
        KSCompressDialog *d = KSCompressDialog::sharedInstance();
        QVERIFY(d && d->isVisible());
        d->selectCell(0, 0); // ZIP
        QCOMPARE(d->pathField()->text(), fileNames::displayText(m_root + "/dir\xff.zip"));
        // Edited as the user does: the end of the field replaced by typing.
        QLineEdit *field = d->pathField();
        field->setFocus();
        field->end(false);
        for (qsizetype i = 0; i < from.size(); ++i)
            QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, to);
        QCOMPARE(field->text(), fileNames::displayText(m_root) + "/" + fileNames::displayText(archive));
        d->performOk();
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        QTRY_VERIFY(::access((m_root + "/" + archive).constData(), F_OK) == 0);
        const QList<QByteArray> names = pftest::namesIn(m_root);
        QVERIFY(!names.contains("dir\\xFF-2.zip"));
        QVERIFY(!names.contains("dir\\xFF\\xFF.zip") && !names.contains("dir\xff\xff.zip"));
    }

    // Compress… to ZIP hands zip every chosen name so that it takes none as
    // something else: "c\r" beside "c" is stored as itself (zip's list of
    // names ends a name at a carriage return), "-" with its bytes (zip reads
    // a bare "-" as its standard input).
    void compressHandsZipEveryNameAsItIs_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("carriage return beside its look-alike") << QByteArray("c\r");
        QTest::newRow("dash") << QByteArray("-");
        QTest::newRow("byte name beside its look-alikes") << kByteFile;
    }
    void compressHandsZipEveryNameAsItIs()
    {
        QFETCH(QByteArray, name);
        const QByteArray folder = m_root + "/tools";
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        const QByteArray body = "abcdefghijklmnopqrstuvwxyz"; // 26 bytes
        QVERIFY(writeBytes(folder + "/" + name, body));
        QVERIFY(writeBytes(folder + "/c", "the other file"));
        QVERIFY(writeBytes(folder + "/" + kLookalikeFile, "the look-alike"));
        QVERIFY(choose(folder, folder + "/" + name));
        pftest::RecordingToolFeedback fb;
        KSCompressDialog::setFeedbackForTests(&fb);
        const auto unset = qScopeGuard([] { KSCompressDialog::setFeedbackForTests(nullptr); });
        pftest::runCommand(*m_shell, QStringLiteral("Compress:"));
        KSCompressDialog *d = KSCompressDialog::sharedInstance();
        QVERIFY(d && d->isVisible());
        d->selectCell(0, 0); // ZIP
        const QByteArray archive = m_root + "/packed.zip";
        d->pathField()->setText(fileNames::displayText(archive));
        d->performOk();
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        QVERIFY2(fb.alerts.isEmpty(), qPrintable(fb.alerts.join('\n')));
        QCOMPARE(zipMembers(archive), (QList<QPair<QByteArray, QByteArray>>{{name, body}}));
    }

    // What zip stores is checked before the archive takes its name: an item
    // gone between the choice and OK (zip warns and ends well) makes no
    // archive, and the user is told which.
    void compressChecksWhatZipStored()
    {
        const QByteArray folder = m_root + "/tools";
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        QVERIFY(writeBytes(folder + "/kept", "kept"));
        QVERIFY(writeBytes(folder + "/gone", "gone"));
        QVERIFY(choose(folder, folder + "/kept"));
        left()->selectRow(left()->indexOfPath(folder + "/gone"), true);
        QCOMPARE(left()->getSelectedRawPaths().size(), 2);
        pftest::RecordingToolFeedback fb;
        KSCompressDialog::setFeedbackForTests(&fb);
        const auto unset = qScopeGuard([] { KSCompressDialog::setFeedbackForTests(nullptr); });
        pftest::runCommand(*m_shell, QStringLiteral("Compress:"));
        KSCompressDialog *d = KSCompressDialog::sharedInstance();
        QVERIFY(d && d->isVisible());
        d->selectCell(0, 0); // ZIP
        const QByteArray archive = m_root + "/packed.zip";
        d->pathField()->setText(fileNames::displayText(archive));
        QCOMPARE(::unlink((folder + "/gone").constData()), 0);
        d->performOk();
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        QVERIFY(::access(archive.constData(), F_OK) != 0);
        QCOMPARE(fb.alerts.size(), 1);
        QVERIFY2(fb.alerts.first().contains(QLatin1String("\"gone\"")), qPrintable(fb.alerts.first()));
        // Nothing of the run is left beside the sources or the archive.
        QCOMPARE(pftest::namesIn(folder), QList<QByteArray>{"kept"});
    }

    // Go to Folder (Ctrl+Shift+G, Tab): the byte folder and its look-alikes
    // are offered apart, the byte folder as the shell word of its path, and
    // each candidate opens its own folder.
    void goToFolderOffersEachFolderApart()
    {
        QVERIFY(choose(m_root, m_root + "/" + kByteFile));
        const QString byteWord = fileNames::shellWord(m_root + "/" + kByteDir) + "/";
        const QString lookalike = fileNames::displayText(m_root + "/" + kLookalikeDir) + "/";
        const QString replaced = fileNames::displayText(m_root + "/" + kReplacedDir) + "/";
        const QMap<QString, QByteArray> opens{{byteWord, m_root + "/" + kByteDir},
                                              {lookalike, m_root + "/" + kLookalikeDir},
                                              {replaced, m_root + "/" + kReplacedDir}};
        for (auto it = opens.cbegin(); it != opens.cend(); ++it) {
            QVERIFY(choose(m_root, m_root + "/" + kByteFile));
            pftest::activateMainWindow(*m_shell);
            QTest::keyClick(left(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
            GoFolderWindow *sheet = nullptr;
            QTRY_VERIFY((sheet = window()->findChild<GoFolderWindow *>()) && sheet->isVisible());
            QComboBox *combo = sheet->comboBox();
            combo->setFocus();
            combo->setEditText(fileNames::displayText(m_root) + "/di");
            QTest::keyClick(combo->lineEdit(), Qt::Key_Tab);
            QStringList offered;
            for (int i = 0; i < combo->count(); ++i)
                offered << combo->itemText(i);
            offered.sort();
            QStringList expected = opens.keys();
            expected.sort();
            QCOMPARE(offered, expected);
            combo->hidePopup();
            combo->setCurrentIndex(combo->findText(it.key()));
            QCOMPARE(combo->currentText(), it.key());
            QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
            QTRY_VERIFY(!sheet->isVisible());
            QTRY_COMPARE(left()->getRawPath(), it.value());
            QTRY_VERIFY(!left()->isListing());
            QVERIFY(left()->indexOfPath(it.value() + "/only-in-" + paths::lastComponent(it.value()).toHex() + ".txt") >= 0);
        }
    }

    // Search results and List on Panel show the byte item and its
    // look-alikes apart: the byte item as the shell word that gives its
    // bytes back (as the history does), the others as their names.
    void searchResultsShowLookAlikesApart()
    {
        const QByteArray byteItem = m_root + "/" + kByteFile;
        const QByteArray lookalike = m_root + "/" + kLookalikeFile;
        const QByteArray replaced = m_root + "/" + kReplacedFile;
        QVERIFY(choose(m_root, byteItem));
        window()->startSearchWindow();
        SearchObject *search = SearchObject::shared();
        search->fileNameField()->setEditText(QStringLiteral("lit"));
        QList<QByteArray> found = foundBy(search);
        std::sort(found.begin(), found.end());
        const QByteArray insideByte = m_root + "/" + kByteDir + "/" + kByteFile;
        const QByteArray insideLookalike = m_root + "/" + kByteDir + "/" + kLookalikeFile;
        QList<QByteArray> expected{byteItem, lookalike, replaced, insideByte, insideLookalike};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(found, expected);
        KSSearchResultsTable *t = search->resultsTable();
        QMap<QByteArray, QString> shown;
        for (int row = 0; row < t->model()->rowCount(); ++row) {
            t->selectRow(row);
            shown[t->selectedPath()] = t->model()->index(row, 0).data().toString();
        }
        QCOMPARE(shown.value(byteItem), fileNames::shellWord(byteItem));
        QCOMPARE(shown.value(insideByte), fileNames::shellWord(insideByte));
        QCOMPARE(shown.value(lookalike), fileNames::displayText(lookalike));
        QCOMPARE(shown.value(replaced), fileNames::displayText(replaced));
        QCOMPARE(QSet<QString>(shown.cbegin(), shown.cend()).size(), shown.size());

        search->listOnPanelAction();
        MyTableView *results = window()->currentPanel();
        QVERIFY(results);
        QTRY_VERIFY_WITH_TIMEOUT(!results->isListing() && results->indexOfPath(byteItem) >= 0, 10000);
        const auto nameOf = [&](const QByteArray &path) {
            const int row = results->indexOfPath(path);
            return row >= 0 ? results->itemAtRow(row)->displayName() : QStringLiteral("(no row)");
        };
        // The same name in two folders: each row shows its folder.
        const QString sameName = fileNames::shellWord(kByteFile) + QString::fromUtf8(" \u2014 in ");
        QVERIFY2(nameOf(byteItem).startsWith(sameName), qPrintable(nameOf(byteItem)));
        QVERIFY2(nameOf(insideByte).startsWith(sameName), qPrintable(nameOf(insideByte)));
        QVERIFY(nameOf(byteItem) != nameOf(insideByte));
        // A name shown by more than one result is followed by its folder.
        const auto shows = [&](const QByteArray &path, const QByteArray &name) {
            const QString n = nameOf(path);
            return n == fileNames::displayText(name)
                   || n.startsWith(fileNames::displayText(name) + QString::fromUtf8(" \u2014 in "));
        };
        QVERIFY2(shows(lookalike, kLookalikeFile), qPrintable(nameOf(lookalike)));
        QVERIFY2(shows(replaced, kReplacedFile), qPrintable(nameOf(replaced)));
        const QStringList names{nameOf(byteItem), nameOf(insideByte), nameOf(lookalike), nameOf(replaced)};
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
        // The results tab goes; the panel shows the folder again.
        m_shell->window()->closeTab();
        QTRY_VERIFY(window()->currentPanel());
    }

    // With marks on, a Shift+letter look-up that finds the next row moves
    // the cursor there and marks nothing: the commands act on the row found.
    void lookUpNeverMarks()
    {
        const QByteArray folder = m_root + "/marks";
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        for (const char *n : {"apple.txt", "big.log", "classic-mac-cr.txt"})
            QVERIFY(writeBytes(folder + "/" + n, n));
        prefs::SelectionType.set(true);
        auto restore = qScopeGuard([] { prefs::SelectionType.set(false); });
        QVERIFY(choose(folder, folder + "/big.log"));
        pftest::activateMainWindow(*m_shell);
        left()->setFocus();
        QTest::keyClick(left(), 'C', Qt::ShiftModifier);
        FileLookUp *look = FileLookUp::sharedInstance();
        QTRY_VERIFY(look->isUp());
        QCOMPARE(look->text(), QStringLiteral("C"));
        look->hide();
        QCOMPARE(left()->getSelectedRawPaths(), QList<QByteArray>{folder + "/classic-mac-cr.txt"});
        QCOMPARE(left()->amountOfSelectedRows(), 0);
        // Back up the same way: the row left is not marked either.
        QTest::keyClick(left(), 'B', Qt::ShiftModifier);
        QTRY_VERIFY(look->isUp());
        look->hide();
        QCOMPARE(left()->getSelectedRawPaths(), QList<QByteArray>{folder + "/big.log"});
        QCOMPARE(left()->amountOfSelectedRows(), 0);
    }
};

PF_TEST_MAIN_WIDGETS(TestLookalikes)
#include "tst_lookalikes.moc"
