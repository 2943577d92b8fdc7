// The host object and the plug-in host inside the real composition: the
// application shell installs it, the Extras menu and the toolbar offer the
// test plug-ins, and a plug-in's requests reach the same operations, mount
// registry and notifications as the application's own commands.
#include "memoryfilesystem.h"
#include "appdriver.h"
#include "pftest.h"
#include "testbundles.h"

#include "app/ui/applicationshell.h"
#include "app/ui/composition.h"
#include "app/ui/extrasmenu.h"
#include "app/ui/pfwindow.h"
#include "base/notificationcenter.h"
#include "panels/keys.h"
#include "panels/panelservices.h"
#include "pluginhost/mountrequests.h"
#include "pluginhost/pluginfinder.h"
#include "pluginhost/ui/paneflux.h"

#include <QApplication>
#include <QPushButton>
#include <QStringListModel>
#include <QToolBar>
#include <QTreeView>

using namespace pf;

namespace {
// The mount registry's part the host object uses; no registry exists yet in
// this build, so this one keeps sessions in a list and refuses busy ones as
// the registry does.
class ListMountRegistry : public PanelMountRegistry, public KSFileSystemMounter {
public:
    QList<Session> sessions;
    int unmountCalls = 0;
    QList<Session> availableSessions() override { return sessions; }
    FileSystemRef fileSystemAtMountPoint(const QString &) override { return nullptr; }
    bool unmountFileSystem(const QString &name) override
    {
        ++unmountCalls;
        for (int i = 0; i < sessions.size(); ++i) {
            if (sessions[i].mountName == name) {
                if (sessions[i].fs->isBusy())
                    return false;
                sessions.removeAt(i);
                return true;
            }
        }
        return false;
    }
    bool mountNewFileSystem(const FileSystemRef &fs, const QString &name) override
    {
        sessions.append({name, fs, QDateTime::currentDateTime()});
        return true;
    }
    void openProtocolLog() override {}
    bool isArchive(const KSFileSystemProtocol *) override { return false; }
    void showArchiveInfo(const FileSystemRef &, const QString &) override {}
};

} // namespace

class HostObject : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    std::unique_ptr<ApplicationShell> m_shell;
    PanefluxProtocol *host() { return Paneflux::sharedInstance(); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString folder = m_tmp.path() + "/Plug-Ins";
        QDir().mkpath(folder);
        pftest::installBundle(folder, "TestTool");
        pftest::installBundle(folder, "TestArchive");
        qputenv("PANEFLUX_PLUGINS_DIR", QFile::encodeName(folder));
        Composition::installServices();
        m_shell = std::make_unique<ApplicationShell>();
        m_shell->start();
        QTRY_VERIFY(PluginFinder::sharedInstance().toolbarPluinWithIdentifier("org.paneflux.test.TestTool"));
    }
    void cleanupTestCase() { m_shell.reset(); }

    void pluginsReachTheUser()
    {
        // The Extras menu and the toolbar offer the general plug-in.
        auto *extras = m_shell->window()->findChild<ExtasMenu *>();
        QVERIFY(extras);
        extras->setUpMenu();
        QAction *item = nullptr;
        for (QAction *a : extras->actions())
            if (a->text() == QLatin1String("TestTool"))
                item = a;
        QVERIFY(item);
        bool toolbarItem = false;
        for (QToolBar *bar : m_shell->window()->findChildren<QToolBar *>())
            for (QAction *a : bar->actions())
                toolbarItem |= a->text() == QLatin1String("TestTool");
        QVERIFY(toolbarItem);
        // Choosing it starts the plug-in with the host object.
        QVariantMap info;
        QObject owner;
        NotificationCenter::defaultCenter().addObserver(&owner, "TestPluginStarted", [&](const Notification &n) { info = n.userInfo; });
        item->trigger();
        QCOMPARE(info.value("host").toBool(), true);
        NotificationCenter::defaultCenter().removeObserver(&owner);
        // Archives of the plug-in's format open in a panel as folders.
        QFile f(m_tmp.path() + "/box.tpa");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("TPA1\ninside.txt\thi\n");
        f.close();
        QVERIFY(PanelServices::pluginHost()->openArchive(f.fileName()));
    }

    void versionStrings()
    {
        QCOMPARE(host()->versionString(), QString("Paneflux 3.21"));
        QCOMPARE(host()->shortVersionString(), QString("3.2"));
        QCOMPARE(host()->versionString(), host()->versionString());
        QCOMPARE(host()->mainWindow(), static_cast<QWidget *>(m_shell->window()));
    }

    void selectionOfAnyList()
    {
        // A plug-in's own list, not a panel, still tells subscribers.
        QStringListModel model({"a", "b"});
        QTreeView list;
        list.setModel(&model);
        list.show();
        QObject subscriber;
        QList<QObject *> seen;
        host()->subscribeTargetToSelectionChange(&subscriber, [&](const QVariant &o) { seen << o.value<QObject *>(); });
        list.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
        QCOMPARE(seen, QList<QObject *>{&list});
        host()->unsubscribeTargetFromSelectionChange(&subscriber);
        list.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select);
        QCOMPARE(seen.size(), 1);
    }

    void updates()
    {
        QObject owner;
        QVariant local, onFs;
        NotificationCenter::defaultCenter().addObserver(&owner, keys::PanefluxUpdatedLocation, [&](const Notification &n) { local = n.object; });
        NotificationCenter::defaultCenter().addObserver(&owner, keys::PanefluxUpdatedLocationOnFileSystem, [&](const Notification &n) { onFs = n.object; });
        host()->updateDirectoryAtPath("/srv/a", nullptr);
        QCOMPARE(local.toString(), QString("/srv/a"));
        QVERIFY(!onFs.isValid());
        auto fs = std::make_shared<pftest::MemoryFileSystem>();
        host()->updateDirectoryAtPath("/in/fs", fs);
        QCOMPARE(onFs.toList().value(1).toString(), QString("/in/fs"));
        QVERIFY(onFs.toList().value(0).value<FileSystemRef>() == FileSystemRef(fs));
        NotificationCenter::defaultCenter().removeObserver(&owner);
    }

    void mountAndUnmount()
    {
        ListMountRegistry registry;
        PanelMountRegistry *before = PanelServices::mountRegistry();
        PanelServices::setMountRegistry(&registry);
        auto busy = std::make_shared<pftest::MemoryFileSystem>();
        busy->setIdentifier("Busy");
        host()->mountFileSystem(busy);
        QVERIFY(host()->mountedFileSystems() == QList<FileSystemRef>{busy});
        busy->busy = true;
        QCOMPARE(host()->unmountFileSystem(FileSystemRef(busy)), false); // busy: stays mounted
        QCOMPARE(host()->mountedFileSystems().size(), 1);
        busy->busy = false;
        QCOMPARE(host()->unmountFileSystem(FileSystemRef(busy)), true);
        QVERIFY(host()->mountedFileSystems().isEmpty());
        // A path is a volume of the system: the registry is never asked.
        const int calls = registry.unmountCalls;
        QCOMPARE(host()->unmountFileSystem(QStringLiteral("/no/such/volume")), false);
        QCOMPARE(registry.unmountCalls, calls);
        PanelServices::setMountRegistry(before);
    }

    void operationsOfThePlugin()
    {
        const QString src = m_tmp.path() + "/src.txt", dest = m_tmp.path() + "/dest";
        QDir().mkpath(dest);
        QFile f(src);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("payload");
        f.close();
        // Asking first: the same operation window as the Copy command, with
        // its confirmation; Cancel copies nothing.
        host()->copyPaths({src}, dest, true);
        QWidget *window = nullptr;
        QTRY_VERIFY((window = pftest::visibleTopLevel("DynamicOperation")));
        QPushButton *cancel = nullptr;
        for (QPushButton *b : window->findChildren<QPushButton *>())
            if (b->isVisible() && (b->text() == "Cancel" || b->text() == "Stop"))
                cancel = b;
        QVERIFY(cancel);
        cancel->click();
        QTRY_VERIFY(!pftest::visibleTopLevel("DynamicOperation"));
        QVERIFY(!QFile::exists(dest + "/src.txt"));
        // Without asking it runs to the end.
        host()->copyPaths({src}, dest, false);
        QTRY_VERIFY(QFile::exists(dest + "/src.txt"));
        QTRY_VERIFY(!pftest::visibleTopLevel("DynamicOperation"));
        QVERIFY(QFile::exists(src));
    }

    void noFocusedPanel()
    {
        bool ok = true;
        host()->selectedPaths(&ok);
        QCOMPARE(ok, m_shell->window()->currentPanel() != nullptr);
    }
};

PF_TEST_MAIN_WIDGETS(HostObject)
#include "tst_hostobject.moc"
