/*
 * Checks how toolbar identifiers become names and kinds, and how the lists of shown and allowed
 * items change, are saved and come back. Plug-in records come from an in-memory host in the
 * classification test, while the configuration objects get a predicate that asks the current host.
 * Configurations share nothing but the application's defaults, so a second object can only get its
 * items from what the first one saved. That key is cleared before each test, but the temporary
 * folder stays for the whole run.
 */
#include "pftest.h"

#include "services/favourites.h"
#include "services/toolbaridentifiers.h"
#include "base/userdefaults.h"

using namespace pf;
using Kind = ToolbarIdentifiers::Kind;

namespace {

class FakePlugins : public ToolbarPluginHost {
public:
    QHash<QString, QVariantMap> records;
    QString dir;
    std::optional<QVariantMap> toolbarPluinWithIdentifier(const QString &id) override
    {
        // QHash::value() gives an empty map for a missing key, which would look like a plug-in
        // with an empty record, so absence is told apart here.
        if (records.contains(id))
            return records.value(id);
        return std::nullopt;
    }
    QString pluginsDirectory() const override { return dir; }
    void launchPlugInWithIdentifier(const QString &, bool) override {}
};

// The predicate given to ToolbarConfiguration: restore() drops the saved items for which it
// returns false.
bool makeable(const QString &id)
{
    return ToolbarIdentifiers::classify(id, ToolbarPluginHost::current()) != Kind::None;
}

} // namespace

// QtTest uses one object for all its tests, so files made in m_dir by one test are still there in
// the next and their names must not clash.
class TestToolbarIdentifiers : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // QtTest runs this before each test function and data row, so a list saved by one test cannot
    // be restored in another.
    void init() { UserDefaults::standard().removeObject(toolbarids::PanefluxToolbarIdentifier); }

    void itemName_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("name");
        // The first 13 characters and three dots remain, 16 in all.
        QTest::newRow("21 characters cut") << "/x/abcdefghijklmnopqrstu" << "abcdefghijklm...";
        QTest::newRow("13 characters whole") << "/x/abcdefghijklm" << "abcdefghijklm";
        // Only the last extension goes.
        QTest::newRow("extension dropped") << "/x/Report.final.pdf" << "Report.final";
        QTest::newRow("hidden name kept") << "/home/u/.config" << ".config";
        QTest::newRow("trailing slash") << "/x/Music/" << "Music";
        // After "::" comes the path inside the volume; here it is just the root, so the name is
        // taken from the share.
        QTest::newRow("server volume") << "smb://host/share::/" << "share";
        QTest::newRow("server folder") << "smb://host/share::/docs/Plans.d" << "Plans";
        QTest::newRow("root") << "/" << "/";
    }
    void itemName()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, name);
        QCOMPARE(ToolbarIdentifiers::itemName(identifier), name);
    }

    // The first rule that fits: plug-in, built-in, standard, server, path;
    // a path that is gone, a relative path or an unknown name gets no item.
    void classify()
    {
        QVERIFY(QDir(m_dir.path()).mkdir("folder"));
        QFile f(m_dir.path() + "/file.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        FakePlugins plugins;
        plugins.records.insert("org.example.tool", {{"Name", "Tool"}});
        // A plug-in that takes a built-in identifier wins.
        plugins.records.insert(toolbarids::Reload, {{"Name", "Mine"}});

        // The relative "folder" gets None although a folder of that name was just made in m_dir.
        const QList<std::pair<QString, Kind>> cases = {
            {"org.example.tool", Kind::Plugin},
            {toolbarids::Reload, Kind::Plugin},
            {toolbarids::Search, Kind::Builtin},
            {toolbarids::Applications, Kind::Builtin},
            {toolbarids::FlexibleSpace, Kind::Standard},
            {"ftp://host/pub::/", Kind::Server},
            {m_dir.path() + "/folder", Kind::Folder},
            {m_dir.path() + "/file.txt", Kind::File},
            {m_dir.path() + "/gone", Kind::None},
            {"folder", Kind::None},
            {"", Kind::None},
        };
        for (const auto &[id, kind] : cases)
            QVERIFY2(ToolbarIdentifiers::classify(id, plugins) == kind, qPrintable(id));
    }

    void defaultsAndAllowed()
    {
        const QStringList defaults = ToolbarIdentifiers::defaultIdentifiers();
        QCOMPARE(defaults.first(), toolbarids::Back);
        QCOMPARE(defaults.last(), toolbarids::Search);
        // Identifiers may repeat in a toolbar list.
        QCOMPARE(defaults.count(toolbarids::Separator), 3);
        const QStringList allowed = ToolbarIdentifiers::allowedAtStart("/home/u");
        QVERIFY(allowed.contains("/home/u/Desktop") && allowed.contains("/home/u/Documents"));
        QVERIFY(allowed.contains(Favourites::applicationsFolder())); // this machine's, not a literal
        QVERIFY(!allowed.contains("/Applications"));
        QVERIFY(!allowed.contains(toolbarids::Applications));
        for (const QString &id : allowed)
            QVERIFY2(id.startsWith('/') || ToolbarIdentifiers::builtin(id) || ToolbarIdentifiers::isStandard(id),
                     qPrintable(id));
    }

    // Saved items come back in order; a folder deleted since is dropped,
    // and the saved list is not rewritten until the user changes it.
    void saveAndRestore()
    {
        // Not named "gone", because classify() needs that path to be absent from the shared
        // folder.
        const QString keep = m_dir.path() + "/keep", gone = m_dir.path() + "/gone-later";
        QVERIFY(QDir().mkpath(keep) && QDir().mkpath(gone));
        ToolbarConfiguration first(makeable);
        first.setItems({toolbarids::Reload, gone, toolbarids::Separator, keep, "smb://h/s::/"});
        first.save();
        QVERIFY(QDir(gone).removeRecursively());

        ToolbarConfiguration second(makeable);
        second.restore();
        QCOMPARE(second.items(), QStringList({toolbarids::Reload, toolbarids::Separator, keep, "smb://h/s::/"}));
        // Restored location items are offered by the customise dialog too.
        QVERIFY(second.allowed().contains(keep));
        QVERIFY(!second.allowed().contains(gone));
        // Five, not four: restore() left the deleted folder out of its items but not out of the
        // stored list.
        QCOMPARE(UserDefaults::standard().objectForKey(toolbarids::PanefluxToolbarIdentifier).toStringList().size(), 5);

        UserDefaults::standard().removeObject(toolbarids::PanefluxToolbarIdentifier);
        ToolbarConfiguration fresh(makeable);
        fresh.restore();
        QCOMPARE(fresh.items(), ToolbarIdentifiers::defaultIdentifiers());
    }

    void notificationRules()
    {
        // These names are neither paths nor known identifiers, so the calls below also show that
        // the list changes do not filter by makeable() as restore() does.
        ToolbarConfiguration c(makeable);
        c.setAllowed({"a"});
        c.setItems({"x", "b", "x"});

        // "a" is allowed already and is not doubled; "b" is appended although the toolbar shows
        // it.
        c.addNew("a");
        c.addNew("b");
        QCOMPARE(c.allowed(), QStringList({"a", "b"}));
        QCOMPARE(c.items(), QStringList({"x", "b", "x"})); // the toolbar is unchanged

        // Allowed already, even though not shown: nothing happens.
        QVERIFY(!c.forceAdd("a"));
        QCOMPARE(c.items(), QStringList({"x", "b", "x"}));
        // A new identifier goes to the front of the toolbar but to the end of the allowed list.
        QVERIFY(c.forceAdd("p"));
        QCOMPARE(c.items(), QStringList({"p", "x", "b", "x"}));
        QCOMPARE(c.allowed(), QStringList({"a", "b", "p"}));

        // Only the first occurrence leaves the toolbar.
        c.remove("x");
        QCOMPARE(c.items(), QStringList({"p", "b", "x"}));
        c.remove("p");
        // remove() takes the identifier out of the allowed list as well as the toolbar.
        QCOMPARE(c.allowed(), QStringList({"a", "b"}));

        c.insertItem("d", 1);
        // An index past the end appends: {b, x} becomes {b, d, x}, then {b, d, x, e}.
        c.insertItem("e", 99);
        QCOMPARE(c.items(), QStringList({"b", "d", "x", "e"}));
    }

    // The plug-in's icon lies inside its bundle; names from the record never
    // climb out of the plug-ins folder.
    void pluginIconPath()
    {
        auto rec = [](const QString &bundle, const QString &icon) {
            return QVariantMap{{"BundlePath", bundle}, {"ToolBarIconName", icon}};
        };
        // Only the last part of the bundle path counts, and it is looked up in the given plug-ins
        // folder.
        QCOMPARE(ToolbarIdentifiers::pluginIconPath("/p", rec("/elsewhere/Tool.bundle", "tool.png")),
                 QString("/p/Tool.bundle/Resources/tool.png"));
        // From /p/Tool.bundle/Resources three steps up reach the root, giving /etc/x.png; the
        // result is an empty string, not a shortened name.
        QCOMPARE(ToolbarIdentifiers::pluginIconPath("/p", rec("Tool.bundle", "../../../etc/x.png")), QString());
        QCOMPARE(ToolbarIdentifiers::pluginIconPath("/p", rec("..", "x.png")), QString());
        // Without an icon name the result is empty, not the path of the Resources folder.
        QCOMPARE(ToolbarIdentifiers::pluginIconPath("/p", rec("Tool.bundle", "")), QString());
    }
};

PF_TEST_MAIN_CORE(TestToolbarIdentifiers)
#include "tst_toolbaridentifiers.moc"
