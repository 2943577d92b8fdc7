// The plug-in registry against real bundles: what each start writes to the
// user defaults, offers in the Extras menu and the toolbar, what it starts,
// and the archive lookup through an archive plug-in.
#include "pftest.h"
#include "testbundles.h"

#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "pluginhost/keys.h"
#include "pluginhost/pluginfinder.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

using namespace pf;
namespace K = pf::pluginkeys;

namespace {
const QString kTool = QStringLiteral("org.paneflux.test.TestTool");
const QString kBackground = QStringLiteral("org.paneflux.test.TestBackground");
const QString kSendTo = QStringLiteral("org.paneflux.test.TestSendTo");
const QString kArchive = QStringLiteral("org.paneflux.test.TestArchive");

// One launch of the application: a finder over the folder and the defaults,
// and what it posted and started.
struct Launch {
    // Every launch has its own finder, while the defaults are passed in by reference: they carry
    // the records from one launch to the next and must outlive this object.
    std::unique_ptr<PluginFinder> finder;
    QStringList added, forced, removed;
    QList<QPair<QObject *, QString>> started; // work object, plug-in name
    // Filled together with started, so index i in both lists belongs to the same start until a
    // test clears one of them.
    QList<QStringList> startPaths;
    // Stands for this launch at the notification centre: the observers are registered under it and
    // taken off by it.
    QObject owner;

    // The observers are in place before start() posts anything. They capture this, so a Launch
    // must stay where it was built. The notification centre is shared, so a launch that is still
    // alive also records what a later one posts.
    Launch(const QString &folder, UserDefaults &defaults, const QString &executable)
    {
        PluginFolders f;
        f.directories = {folder};
        f.installDirectory = folder;
        f.executablePath = executable;
        finder = std::make_unique<PluginFinder>(f, defaults);
        // The first function supplies the selection that plug-ins are started with. It is a fixed
        // path here, so firstStartRecords can find /tmp/selected in startPaths.
        finder->setLaunchContext([] { return QStringList{QStringLiteral("/tmp/selected")}; }, [] { return nullptr; });
        auto &nc = NotificationCenter::defaultCenter();
        nc.addObserver(&owner, K::PanefluxAddToolbaritem, [this](const Notification &n) { added << n.object.toString(); });
        nc.addObserver(&owner, K::PanefluxForceAddToolbaritem, [this](const Notification &n) { forced << n.object.toString(); });
        nc.addObserver(&owner, K::PanefluxRemoveToolbaritem, [this](const Notification &n) { removed << n.object.toString(); });
        nc.addObserver(&owner, QStringLiteral("TestPluginStarted"), [this](const Notification &n) {
            started.append({n.object.value<QObject *>(), n.userInfo.value(QStringLiteral("plugin")).toString()});
            startPaths.append(n.userInfo.value(QStringLiteral("paths")).toStringList());
        });
    }
    // The centre would otherwise keep calling functions that point into a destroyed Launch.
    ~Launch() { NotificationCenter::defaultCenter().removeObserver(&owner); }

    // Runs the three steps of an application start. Registration is first, so that autostart and
    // the toolbar work with the records it stored. TestTool is wanted by both registration and
    // autostart, yet counts one start, because autostart finds the instance that is already there.
    void start()
    {
        finder->connectAvailablePlugins();
        finder->autostartPlugins();
        finder->registerToolbarPlugins();
    }
    // Counts by the plug-in name from the notification, such as "TestTool", not by its identifier.
    int starts(const QString &plugin) const
    {
        int n = 0;
        for (const auto &s : started)
            n += s.second == plugin;
        return n;
    }
};

QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Reads one field from each record and sorts the result, so the order of registration does not
// matter. Duplicates stay in the list, which lets a comparison catch a record that was stored
// twice. A record that is no dictionary gives an empty string rather than being skipped. Send-to
// entries keep their identifier under K::Identifier, so callers pass that key for them.
QStringList identifiers(const QVariantList &records, const QString &key = K::UniqueIdentifier)
{
    QStringList ids;
    for (const QVariant &r : records)
        ids << r.toMap().value(key).toString();
    return sorted(ids);
}
} // namespace

class Registry : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    // Backed by a file in the temporary folder, so the tests do not touch the user's own settings.
    // Launches hold a reference to this object.
    std::unique_ptr<UserDefaults> m_defaults;
    QString m_folder;

    // Gives a test new bundles and empty defaults. A Launch made earlier must be gone by then,
    // because the defaults it refers to are replaced here.
    void freshFolder(bool broken)
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_folder = m_tmp->path() + QStringLiteral("/Plug-Ins");
        QDir().mkpath(m_folder);
        for (const char *name : {"TestTool", "TestBackground", "TestSendTo", "TestArchive"})
            pftest::installBundle(m_folder, QString::fromLatin1(name));
        // Adds bundles that cannot be loaded, among them NoLibrary, OtherVersion and Garbled,
        // which scenarios() looks up by name.
        if (broken)
            pftest::installBrokenBundles(m_folder);
        m_defaults = std::make_unique<UserDefaults>(m_tmp->path() + QStringLiteral("/Paneflux.json"));
    }
    QVariant stored(const QString &key) const { return m_defaults->objectForKey(key); }

private Q_SLOTS:
    // Each row is one way the second launch can differ from the first. The lists of identifiers
    // and bundle names are written in sorted order, because most results are sorted before they
    // are compared.
    void scenarios_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("plugIns");   // "PanefluxPlugIns" keys
        QTest::addColumn<QStringList>("general");   // general records
        QTest::addColumn<QStringList>("sendTo");    // send-to entries
        QTest::addColumn<QStringList>("packers");   // archive records
        QTest::addColumn<QStringList>("extras");    // Extras menu
        QTest::addColumn<QStringList>("forced");    // put into the toolbar at this launch
        QTest::addColumn<QStringList>("offered");   // offered to the toolbar at this launch
        QTest::addColumn<QStringList>("removed");   // taken out of the toolbar
        QTest::addColumn<int>("toolStarts");
        QTest::addColumn<int>("backgroundStarts");

        const QStringList all{"TestArchive.bundle", "TestBackground.bundle", "TestSendTo.bundle", "TestTool.bundle"};
        // TestArchive has a bundle key and an archive record but no general record. TestSendTo has
        // a general record as well as its send-to entry, yet appears neither in the Extras menu
        // nor in the toolbar. TestTool is both forced into the toolbar and offered to it.
        QTest::newRow("first start") << "first" << all << QStringList{kBackground, kSendTo, kTool} << QStringList{kSendTo}
                                     << QStringList{kArchive} << QStringList{kBackground, kTool} << QStringList{kTool}
                                     << QStringList{kTool} << QStringList{} << 1 << 1;
        // A later launch registers nothing: only the toolbar plug-in that
        // asks to autostart starts; the other started at registration only.
        QTest::newRow("second start") << "again" << all << QStringList{kBackground, kSendTo, kTool} << QStringList{kSendTo}
                                      << QStringList{kArchive} << QStringList{kBackground, kTool} << QStringList{}
                                      << QStringList{kTool} << QStringList{} << 1 << 0;
        // General plug-ins register afresh; archive and send-to records are
        // found again, not doubled.
        QTest::newRow("moved application") << "moved" << all << QStringList{kBackground, kSendTo, kTool}
                                           << QStringList{kSendTo} << QStringList{kArchive} << QStringList{kBackground, kTool}
                                           << QStringList{kTool} << QStringList{kTool} << QStringList{} << 1 << 1;
        // Both missing bundles are taken out of the toolbar, although TestSendTo was not offered
        // there. TestBackground is still registered from the first launch, so it does not start
        // again, and TestTool has nothing left to start: both counts are 0.
        QTest::newRow("deleted bundles") << "deleted" << QStringList{"TestArchive.bundle", "TestBackground.bundle"}
                                         << QStringList{kBackground} << QStringList{} << QStringList{kArchive}
                                         << QStringList{kBackground} << QStringList{} << QStringList{} << QStringList{kSendTo, kTool}
                                         << 0 << 0;
    }
    // Runs a first launch, changes what the scenario asks for, and runs a second one over the same
    // defaults. The stored records and the notifications of the second launch are then compared
    // with the row.
    void scenarios()
    {
        QFETCH(QString, scenario);
        // The broken bundles are present in every scenario, so the exact lists below also show
        // that none of them gets registered.
        freshFolder(true);
        const QString app = QStringLiteral("/opt/paneflux/paneflux");
        {
            // This launch ends with its block. Its observers are gone before the second launch
            // starts, and the second finder has nothing but the defaults and the folder to go by.
            Launch first(m_folder, *m_defaults, app);
            first.start();
            if (scenario == QLatin1String("first")) {
                // The broken bundles say why; nothing of them is stored.
                QVERIFY(first.finder->bundleError(m_folder + "/NoLibrary.bundle").contains("missing"));
                // The reason for a refused bundle is kept under its full path; a bundle that
                // loaded has an empty one.
                QVERIFY(first.finder->bundleError(m_folder + "/OtherVersion.bundle").contains("interface version 2"));
                QVERIFY(first.finder->bundleError(m_folder + "/Garbled.bundle").contains("Info.json"));
                QVERIFY(first.finder->bundleError(m_folder + "/TestTool.bundle").isEmpty());
                QCOMPARE(stored(K::ExecutablePath).toString(), app);
            }
            if (scenario != QLatin1String("first")) {
                // The user's own Send To item, kept across launches.
                QVariantList entries = stored(K::PanefluxSendToPlugIns).toList();
                // The list and the map are copies, so the changed entry has to be put back into
                // the list and the list back into the defaults.
                QVariantMap entry = entries.value(0).toMap();
                entry.insert(K::Items, QVariantList{QVariantMap{{K::Identifier, kSendTo}, {K::Name, "Home"}, {K::ParamString, "/home"}}});
                entries[0] = entry;
                m_defaults->setObject(K::PanefluxSendToPlugIns, entries);
            }
        }
        std::unique_ptr<Launch> last;
        if (scenario == QLatin1String("first")) {
            // Checked on a fresh finder over what the first launch stored.
            last = std::make_unique<Launch>(m_folder, *m_defaults, app);
            // A reload instead of start() reads the stored records without another registration,
            // so the comparison shows what the first launch had written.
            last->finder->reloadPlugins();
        } else {
            // The bundles disappear between the two launches, while the defaults still name them.
            // That leaves the second launch to clean up.
            if (scenario == QLatin1String("deleted")) {
                QVERIFY(QDir(m_folder + "/TestTool.bundle").removeRecursively());
                QVERIFY(QDir(m_folder + "/TestSendTo.bundle").removeRecursively());
            }
            // A path that differs from the stored ExecutablePath is what makes this a moved
            // application; the plug-ins folder stays the same. The other scenarios pass the same
            // path again.
            last = std::make_unique<Launch>(m_folder, *m_defaults,
                                            scenario == QLatin1String("moved") ? QStringLiteral("/usr/local/bin/paneflux") : app);
            last->start();
        }
        QFETCH(QStringList, plugIns);
        QFETCH(QStringList, general);
        QFETCH(QStringList, sendTo);
        QFETCH(QStringList, packers);
        QFETCH(QStringList, extras);
        // The keys of this map are bundle names such as "TestTool.bundle", without the folder.
        QCOMPARE(sorted(stored(K::PanefluxPlugIns).toMap().keys()), plugIns);
        QCOMPARE(identifiers(stored(K::PanefluxGeneralPlugIns).toList()), general);
        QCOMPARE(identifiers(last->finder->sendToPlugins(), K::Identifier), sendTo);
        QCOMPARE(identifiers(last->finder->packerPlugins()), packers);
        QCOMPARE(sorted(last->finder->extrasMenuPlugins()), extras);
        // In the "first" scenario the last launch was reloaded and not started, so it has no
        // notifications to compare. The starts of a first launch are counted in firstStartRecords.
        if (scenario != QLatin1String("first")) {
            QFETCH(QStringList, forced);
            QFETCH(QStringList, offered);
            QFETCH(QStringList, removed);
            QFETCH(int, toolStarts);
            QFETCH(int, backgroundStarts);
            QCOMPARE(last->forced, forced);
            QCOMPARE(last->added, offered);
            // Sorted because the "deleted" row takes out two items, and their order is not part of
            // the test. The forced and offered lists have at most one entry and need no sorting.
            QCOMPARE(sorted(last->removed), removed);
            QCOMPARE(last->starts("TestTool"), toolStarts);
            QCOMPARE(last->starts("TestBackground"), backgroundStarts);
        }
        // The item added after the first launch must still be there, once, even when a moved
        // application registers its plug-ins again. After "deleted" there is no entry left to look
        // at.
        if (!sendTo.isEmpty() && scenario != QLatin1String("first"))
            QCOMPARE(last->finder->sendToPlugins().value(0).toMap().value(K::Items).toList().size(), 1);
    }

    void firstStartRecords()
    {
        freshFolder(false);
        Launch launch(m_folder, *m_defaults, QStringLiteral("/opt/paneflux/paneflux"));
        launch.start();
        // The exact records, keys and value types as stored.
        const QVariantMap tool = launch.finder->toolbarPluinWithIdentifier(kTool).value();
        // BundlePath is relative to the plug-ins folder, the same text that serves as the key in
        // the bundle map.
        const QVariantMap expected{{K::ShouldAutoStart, true},     {K::UniqueIdentifier, kTool},
                                   {K::ToolBarIconName, "tool.png"}, {K::ShouldAppearInToolbar, 1},
                                   {K::AllowsManyInstances, false}, {K::ShouldAppearInExtrasMenu, true},
                                   {K::Name, "TestTool"},           {K::BundlePath, "TestTool.bundle"}};
        QCOMPARE(tool, expected);
        // A new entry has no Items key. In this form the plug-in is a direct choice in the Send To
        // menu, without a submenu.
        QCOMPARE(launch.finder->sendToPlugins(),
                 (QVariantList{QVariantMap{{K::Identifier, kSendTo}, {K::Name, "Test Target"}, {K::ParamString, "--"}}}));
        QCOMPARE(launch.finder->packerPlugins(),
                 (QVariantList{QVariantMap{{K::Formats, QVariantList{"tpa"}}, {K::SupportsFileSystem, true},
                                           {K::Name, "TestArchive"}, {K::BundlePath, "TestArchive.bundle"},
                                           {K::UniqueIdentifier, kArchive}}}));
        // value_or turns a missing plug-in into an empty string, so the comparison fails with a
        // readable message instead of an exception.
        QCOMPARE(launch.finder->pluginWithIdentifier(kTool).value_or(QString()), QString("TestTool.bundle"));
        // Registration started each autostart plug-in once, with the
        // selection; autostart found the kept single instance.
        QCOMPARE(launch.starts("TestTool"), 1);
        QCOMPARE(launch.starts("TestBackground"), 1);
        // value(0) answers an empty list if nothing was started, where an index would run past the
        // end.
        QCOMPARE(launch.startPaths.value(0), QStringList{"/tmp/selected"});
        // TestTool does not allow many instances, so the finder keeps the object it started.
        // TestBackground allows them, so it has been started but no running instance is known for
        // it.
        QVERIFY(launch.finder->runningInstance(kTool));
        QVERIFY(!launch.finder->runningInstance(kBackground));
    }

    void instances()
    {
        freshFolder(false);
        Launch launch(m_folder, *m_defaults, QStringLiteral("/opt/paneflux/paneflux"));
        launch.start();
        // Drops the starts made by registration, so the indexes below count from 0. startPaths is
        // left as it is and no longer matches started by index.
        launch.started.clear();
        // Single instance: the same object gets each start.
        launch.finder->launchPlugInWithIdentifier(kTool, false);
        launch.finder->launchPlugInWithIdentifier(kTool, false);
        QCOMPARE(launch.started.size(), 2);
        QCOMPARE(launch.started[0].first, launch.started[1].first);
        // The object that was started is also the one the finder kept from registration, not a new
        // one made for this call.
        QCOMPARE(launch.started[0].first, launch.finder->runningInstance(kTool));
        // Many instances: a new object for every start.
        launch.finder->launchPlugInWithIdentifier(kBackground, false);
        launch.finder->launchPlugInWithIdentifier(kBackground, false);
        QCOMPARE(launch.started.size(), 4);
        QVERIFY(launch.started[2].first != launch.started[3].first);
        // The ignore flag answers the running object and starts nothing.
        QCOMPARE(launch.finder->launchPlugInWithIdentifier(kTool, true), launch.finder->runningInstance(kTool));
        QCOMPARE(launch.started.size(), 4);
        // Removing the plug-in unloads the kept object and takes its item out.
        QSignalSpy gone(launch.finder->runningInstance(kTool), &QObject::destroyed);
        // The spy is attached first, because after the removal the finder no longer hands out the
        // object.
        launch.finder->removePlugin(m_folder + "/TestTool.bundle");
        QCOMPARE(launch.removed, QStringList{kTool});
        QVERIFY(!launch.finder->runningInstance(kTool));
        // QSignalSpy::wait counts signals that arrive while it waits. The object must therefore
        // still exist when removePlugin returns and be destroyed later from the event loop, within
        // two seconds.
        QVERIFY(gone.wait(2000));
        // A plug-in that throws when started leaves the host running.
        qApp->setProperty("testGeneralThrows", true);
        launch.finder->launchPlugInWithIdentifier(kBackground, false);
        // The property belongs to the application object and would make later starts throw as
        // well, so it is cleared right after the call.
        qApp->setProperty("testGeneralThrows", QVariant());
        // The plug-in threw before it announced a start, so the count stays at 4.
        QCOMPARE(launch.started.size(), 4);
    }

    // Starts the send-to plug-in twice through the finder, once with a parameter and once without,
    // and records the object and the parameter it reports for each run.
    void sendToRuns()
    {
        freshFolder(false);
        Launch launch(m_folder, *m_defaults, QStringLiteral("/opt/paneflux/paneflux"));
        launch.start();
        QList<QPair<QObject *, QVariant>> runs;
        QObject owner;
        NotificationCenter::defaultCenter().addObserver(&owner, QStringLiteral("TestSendToRan"), [&](const Notification &n) {
            runs.append({n.object.value<QObject *>(), n.userInfo.value(QStringLiteral("paramObj"))});
        });
        launch.finder->launchSendToPlugInWithIdentifier(kSendTo, QVariantMap{{"folder", "/srv"}});
        launch.finder->launchSendToPlugInWithIdentifier(kSendTo, QVariant());
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].first, runs[1].first); // one kept object
        QCOMPARE(runs[0].second, QVariant(QVariantMap{{"folder", "/srv"}}));
        // An invalid variant arrives as invalid and not as an empty map, so the plug-in can tell a
        // call without a parameter from one with an empty one.
        QVERIFY(!runs[1].second.isValid());
        // The observer refers to the local list runs, so it is removed before the function
        // returns.
        NotificationCenter::defaultCenter().removeObserver(&owner);
    }

    // The built-in extensions are matched by exact case and the plug-in's formats in any case:
    // "a.Tar" and "a.ZIP" find nothing, while "a.TPA" finds TestArchive. When the built-in match
    // fails the plug-ins are still asked, but the one installed here takes just tpa.
    void archiveLookup_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("cls"); // empty: no class
        QTest::newRow("tar") << "a.tar" << "TARArchive";
        QTest::newRow("Tar is not the tar class") << "a.Tar" << "";
        QTest::newRow("tbz2") << "a.tbz2" << "BZ2Archive";
        // A compressed tar goes to the class of its outer compression, GZArchive, and not to
        // TARArchive.
        QTest::newRow("tgz") << "a.tgz" << "GZArchive";
        QTest::newRow("zip") << "a.zip" << "ZIPArchive";
        QTest::newRow("ZIP: no plug-in takes zip") << "a.ZIP" << "";
        QTest::newRow("plug-in format") << "a.tpa" << "TestArchive";
        QTest::newRow("plug-in, upper case") << "a.TPA" << "TestArchive";
        QTest::newRow("unknown") << "a.xyz" << "";
        // The name is the same text as the format, but without a dot it has no extension to match.
        QTest::newRow("no extension") << "tpa" << "";
    }
    void archiveLookup()
    {
        QFETCH(QString, file);
        QFETCH(QString, cls);
        freshFolder(false);
        Launch launch(m_folder, *m_defaults, QStringLiteral("/opt/paneflux/paneflux"));
        launch.start();
        // None of these files is created, so the lookup has to go by the name alone.
        const ArchiveClass *c = launch.finder->findArchivePluginForFile(m_tmp->path() + "/" + file);
        // No class is a null pointer; it becomes the empty string that the rows use for "none".
        QCOMPARE(c ? c->name : QString(), cls);
    }

    // Follows an archive plug-in from the lookup through opening to listing. Errors come back in
    // two places: a failed open carries its text in the result, and a failed listing leaves it in
    // the file system's lastError().
    void archivePlugin()
    {
        freshFolder(false);
        Launch launch(m_folder, *m_defaults, QStringLiteral("/opt/paneflux/paneflux"));
        launch.start();
        // The file is closed, and so written out, when the function returns, before an archive is
        // opened from it.
        auto write = [&](const QString &name, const QByteArray &data) {
            QFile f(m_tmp->path() + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        // After the TPA1 line, a name ending in a slash is a folder, and a file has its contents
        // after a tab. Listing "explode" is what makes the plug-in throw further down.
        write("good.tpa", "TPA1\ndocs/\ndocs/readme.txt\thello\nexplode/\n");
        write("bad.tpa", "not an archive\n");
        write("throws.tpa", "THROW\n");
        const ArchiveClass *c = launch.finder->findArchivePluginForFile(m_tmp->path() + "/good.tpa");
        QVERIFY(c);
        QCOMPARE(c->defaultExtension, QString("tpa"));
        auto fs = c->open(m_tmp->path() + "/good.tpa");
        QVERIFY(fs.ok());
        // Paths inside the archive start at its root with a slash. The folder holds one entry,
        // readme.txt.
        const auto listing = fs.value()->directoryContentsAtPath("/docs");
        QVERIFY(listing);
        QCOMPARE(int(listing->size()), 1);
        // A plug-in that throws inside its file system or while opening:
        // a failure with its text, and the host goes on.
        QVERIFY(!fs.value()->directoryContentsAtPath("/explode"));
        QVERIFY(fs.value()->lastError().contains("listing exploded"));
        QVERIFY(!c->open(m_tmp->path() + "/bad.tpa").ok());
        // Here the exception leaves the plug-in's open call. The host has to catch it and pass its
        // text on as the error message.
        const auto thrown = c->open(m_tmp->path() + "/throws.tpa");
        QVERIFY(!thrown.ok());
        QVERIFY(thrown.error().message.contains("makes the plug-in throw"));
        // Once the bundle is gone its record is skipped without loading.
        QVERIFY(QDir(m_folder + "/TestArchive.bundle").removeRecursively());
        // The new finder is not started, so nothing has removed the archive record from the
        // defaults. The lookup itself has to notice that the bundle is missing, although good.tpa
        // still exists.
        Launch later(m_folder, *m_defaults, QStringLiteral("/opt/paneflux/paneflux"));
        QVERIFY(!later.finder->findArchivePluginForFile(m_tmp->path() + "/good.tpa"));
    }

    // Fills the registry keys with values of the wrong type and starts once. The bundles must all
    // be registered as on a first start, with the unusable values ignored or replaced.
    void wrongTypedRegistry()
    {
        freshFolder(false);
        // A damaged settings file: wrong types everywhere.
        m_defaults->setObject(K::ExecutablePath, QStringLiteral("/opt/paneflux/paneflux"));
        // The bundle registry is normally a map, so a list in its place counts as no registered
        // bundles. The executable path above is the same as the launch's, so the repair does not
        // depend on the application having moved.
        m_defaults->setObject(K::PanefluxPlugIns, QVariantList{1, 2});
        m_defaults->setObject(K::PanefluxGeneralPlugIns, QVariantList{"x", 3, QVariantMap{{K::UniqueIdentifier, 5}}});
        // This entry has no ParamString, which makes it incomplete even though its identifier is
        // that of the installed plug-in. If it were taken as valid, the plug-in's own entry would
        // not be appended.
        m_defaults->setObject(K::PanefluxSendToPlugIns, QVariantList{QVariantMap{{K::Identifier, kSendTo}, {K::Name, "bad"}}, 7});
        m_defaults->setObject(K::PanefluxPackerPlugIns, QVariantMap{{"a", 1}});
        // The two full paths are neighbours on purpose: a loop that steps on after removing an
        // element would skip the second. The number at the end goes as well.
        m_defaults->setObject(K::PanefluxLegacyPlugIns, QVariantList{"/abs/Old.bundle", "/abs/Older.bundle", "Kept.bundle", 4});
        Launch launch(m_folder, *m_defaults, QStringLiteral("/opt/paneflux/paneflux"));
        launch.start();
        // Two full paths in a row both go; the bare name stays.
        QCOMPARE(stored(K::PanefluxLegacyPlugIns).toStringList(), QStringList{"Kept.bundle"});
        QCOMPARE(sorted(stored(K::PanefluxPlugIns).toMap().keys()),
                 (QStringList{"TestArchive.bundle", "TestBackground.bundle", "TestSendTo.bundle", "TestTool.bundle"}));
        // The incomplete Send To entry was dropped when the plug-in's own
        // entry was appended; the non-dictionary stays untouched.
        const QVariantList sendTo = launch.finder->sendToPlugins();
        // Two entries remain, first the stray 7 in its old place and then the new entry, which
        // shows that it was appended and not put in front.
        QCOMPARE(sendTo.size(), 2);
        QCOMPARE(sendTo.at(0), QVariant(7));
        QCOMPARE(sendTo.at(1).toMap().value(K::Name).toString(), QString("Test Target"));
        QCOMPARE(identifiers(launch.finder->packerPlugins()), QStringList{kArchive});
        // The general list held a text, a number and a record whose identifier is a number. None
        // of them may stop the lookup from reaching the real record.
        QVERIFY(launch.finder->toolbarPluinWithIdentifier(kTool));
    }
};

PF_TEST_MAIN_WIDGETS(Registry)
#include "tst_registry.moc"
