// Viewer plug-ins and the embedded viewer, through the real composition and
// plug-in host with the "Test Viewer" bundle: the table lists the plug-in
// after the built-ins, its files open in it, its View menu item is checked
// and picks it by hand, its own items, search and save reach it, a refusing
// plug-in leaves the file to the content look; the embedded form shows the
// first path (a folder in the folder viewer), ignores a file system, keeps
// the focus where it was and goes with its controller.
#include "pftest.h"
#include "memoryfilesystem.h"
#include "testbundles.h"

#include "app/ui/composition.h"
#include "base/notificationcenter.h"
#include "panels/ksfilesystemprotocol.h"
#include "pluginhost/pluginfinder.h"
#include "viewer/keys.h"
#include "viewer/ui/ksfolderviewer.h"
#include "viewer/ui/ksplaintextviewer.h"
#include "viewer/ui/ksviewer.h"
#include "viewer/ui/ksviewerview.h"
#include "viewer/ui/pluginviewer.h"

using namespace pf;

class TestPlugins : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes) { return pftest::writeFixture(m_dir, name, bytes); }
    static QAction *item(QMenu *menu, const QString &title)
    {
        for (QAction *a : menu->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }
    static int choiceIndex(KSViewer *v, const QString &title)
    {
        const auto items = v->viewerChoiceItems();
        for (int i = 0; i < items.size(); ++i)
            if (items[i]->text() == title)
                return i;
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString folder = m_dir.filePath("Plug-Ins");
        QDir().mkpath(folder);
        pftest::installBundle(folder, "TestViewer");
        qputenv("PANEFLUX_PLUGINS_DIR", QFile::encodeName(folder));
        Composition::installServices();
        PluginFinder::sharedInstance().connectAvailablePlugins();
        QCOMPARE(PluginFinder::sharedInstance().viewerPlugins().size(), 1);
    }
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KSViewer *>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void pluginFileOpensInThePlugin()
    {
        KSViewer *v = KSViewer::initWithPaths({write("notes.tvw", "hello plug-in")});
        QVERIFY(v);
        auto *viewer = dynamic_cast<PluginViewer *>(v->currentViewer());
        QVERIFY(viewer);
        QCOMPARE(viewer->pluginIdentifier(), QString("org.paneflux.test.TestViewer"));
        auto *text = v->findChild<QPlainTextEdit *>("TestViewerText");
        QVERIFY(text);
        QCOMPARE(text->toPlainText(), QString("hello plug-in"));

        // The View menu: seven built-ins with Ctrl+1 … Ctrl+7, the plug-in
        // after them, without a key, checked.
        const auto choices = v->viewerChoiceItems();
        QCOMPARE(choices.size(), 8);
        QCOMPARE(choices[7]->text(), QString("Test Viewer"));
        QVERIFY(choices[7]->shortcut().isEmpty());
        QCOMPARE(choices[6]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_7));
        QVERIFY(choices[7]->isChecked());
        for (int i = 0; i < 7; ++i)
            QVERIFY(!choices[i]->isChecked());

        // Its own item sits in the viewer's section and reaches it.
        QAction *shout = item(v->viewMenu(), "Shout");
        QVERIFY(shout);
        shout->trigger();
        QCOMPARE(text->toPlainText(), QString("HELLO PLUG-IN"));

        // The search field reaches it (it uses the field once placed).
        QStringList searched;
        QObject context;
        NotificationCenter::defaultCenter().addObserver(&context, "TestViewerSearched", [&](const Notification &n) {
            searched << n.object.toString();
        });
        v->searchField()->setText("plug");
        v->performSearchFieldAction();
        QCOMPARE(searched, QStringList{"plug"});

        // Wrap and Full Screen are offered and the plug-in's answer decides.
        v->updateCommands();
        QVERIFY(v->wrapItem()->isEnabled());
        QVERIFY(!v->wrapItem()->isChecked());
        QVERIFY(v->fullScreenItem()->isEnabled());
        v->performFullScreen(); // answers NO: a beep, nothing else

        // Save As goes through the plug-in.
        QVERIFY(v->saveAsTo(m_dir.filePath("saved.txt")));
        QCOMPARE(pftest::readFixture(m_dir.filePath("saved.txt")), QByteArray("HELLO PLUG-IN"));

        // Ctrl+3 then Reload: the plug-in again.
        v->switchToClass(2);
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::Hex));
        QVERIFY(!choices[7]->isChecked());
        QVERIFY(!item(v->viewMenu(), "Shout"));
        v->performReload();
        QVERIFY(dynamic_cast<PluginViewer *>(v->currentViewer()));
    }

    void pickedByHandAndRefusals()
    {
        const QString txt = write("plain.txt", "text for the plug-in");
        const QString refused = write("nope.tvw", "refuse this one");
        KSViewer *v = KSViewer::initWithPaths({txt, refused});
        QVERIFY(v);
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::PlainText));
        const int plugin = choiceIndex(v, "Test Viewer");
        QVERIFY(plugin >= 7);
        v->switchToClass(plugin);
        QVERIFY(dynamic_cast<PluginViewer *>(v->currentViewer()));
        QVERIFY(v->viewerChoiceItems()[plugin]->isChecked());

        // A file the plug-in refuses: the content decides (text here).
        QVERIFY(v->switchToFileAtIndex(1));
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::PlainText));
        // Picked by hand on it: a beep, the viewer stays.
        v->switchToClass(plugin);
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::PlainText));
        QVERIFY(!v->viewerChoiceItems()[plugin]->isChecked());
        QVERIFY(v->viewerChoiceItems()[0]->isChecked());
    }

    void embeddedForm()
    {
        QWidget host;
        auto *field = new QLineEdit(&host);
        auto *area = new QWidget(&host);
        area->setGeometry(0, 30, 400, 300);
        host.resize(400, 330);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        field->setFocus();

        std::unique_ptr<KSViewer> viewer = KSViewer::init();
        QVERIFY(!viewer->isSeparateWindow());
        QVERIFY(!viewer->isVisible());
        QVERIFY(viewer->viewMenu());
        QCOMPARE(viewer->viewerChoiceItems().size(), 8);
        QPointer<KSViewerView> view = viewer->viewerView();
        view->setParent(area);
        view->setGeometry(area->rect());
        view->show();

        const QString a = write("first.txt", "first"), b = write("second.tvw", "second");
        viewer->openFiles({a, b}, nullptr);
        auto *plain = dynamic_cast<KSPlainTextViewer *>(viewer->currentViewer());
        QVERIFY(plain);
        QCOMPARE(plain->textView()->toPlainText(), QString("first"));
        QVERIFY(area->isAncestorOf(plain->view()));
        QVERIFY(field->hasFocus());
        QVERIFY(viewer->viewerChoiceItems()[0]->isChecked());

        // A file system given: nothing changes.
        viewer->openFiles({b}, std::make_shared<pftest::MemoryFileSystem>());
        QCOMPARE(viewer->currentViewer(), static_cast<ViewerInterface *>(plain));

        viewer->openFiles({b}, nullptr);
        QVERIFY(dynamic_cast<PluginViewer *>(viewer->currentViewer()));

        // A folder: the folder viewer, and no viewer can be picked.
        QDir(m_dir.path()).mkdir("folder");
        viewer->openFiles({m_dir.filePath("folder")}, nullptr);
        auto *folder = dynamic_cast<KSFolderViewer *>(viewer->currentViewer());
        QVERIFY(folder);
        QCOMPARE(folder->textView()->toPlainText(), "\n" + m_dir.filePath("folder"));
        for (QAction *c : viewer->viewerChoiceItems())
            QVERIFY(!c->isEnabled());

        // Hex from the View menu holds until the next file.
        viewer->openFiles({a}, nullptr);
        viewer->viewerChoiceItems()[2]->trigger();
        QCOMPARE(viewer->currentViewer()->classNumber(), int(viewerclass::Hex));
        QVERIFY(field->hasFocus());
        viewer->openFiles({a}, nullptr);
        QCOMPARE(viewer->currentViewer()->classNumber(), int(viewerclass::PlainText));

        // No window ever opened; the view goes with its controller.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!(qobject_cast<KSViewer *>(w) && w->isVisible()));
        viewer.reset();
        QVERIFY(view.isNull());
    }
};

PF_TEST_MAIN_WIDGETS(TestPlugins)
#include "tst_plugins.moc"
