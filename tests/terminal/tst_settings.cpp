/*
 * Checks how the terminal's settings are read, edited and stored: preferences, profiles, key
 * mappings, the bookmark tree and bookmarks made from network services. The helpers build bookmark
 * trees in their stored dictionary form; a test hands these to a manager or to TreeNode, then
 * compares names, lookups and the dictionary that comes back. PreferencePanel works on managers
 * shared by the whole process, so the tests that use it first call resetManagers() and then open a
 * defaults file of their own. Other tests create local managers, whose edits end with the test.
 * One test browses a real daemon and is skipped where that cannot run.
 */
#include "avahipeer.h"
#include "pftest.h"

#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "terminal/keys.h"
#include "terminal/networkservicebrowser.h"
#include "terminal/preferencepanel.h"
#include "terminal/treenode.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/zorazkeybindingmgr.h"
#include "terminal/zorazprofilemgrs.h"

using namespace pf;
using namespace pf::termkeys;

namespace {

// Builds a bookmark as it is stored. The default mark is added only when asked for, never as a
// "No" value, because readers look for the key and treeRoundTripAndDepth() compares whole
// dictionaries.
QVariantMap bookmark(const QString &name, bool isDefault = false)
{
    QVariantMap data{{Name, name}, {Command, QStringLiteral("/bin/sh")}};
    if (isDefault)
        data.insert(DefaultBookmark, Yes);
    return {{NodeData, data}, {Entries, QVariantList()}};
}

// Builds a folder as it is stored. The group value can be replaced so that treeReading() can feed
// in text other than Yes. The empty description is there because the round trip compares with
// exactly this form.
QVariantMap folder(const QString &name, const QVariantList &entries, const QVariant &group = Yes)
{
    return {{NodeData, QVariantMap{{Name, name}, {Description, QString()}}}, {GroupNode, group}, {Entries, entries}};
}

// Lists the direct children in order, with a slash after each folder. One string list thus checks
// order, names and kind at once: a bookmark "f" and a folder "f/" do not compare equal.
QStringList names(const TreeNode *n)
{
    QStringList out;
    for (const auto &c : n->children())
        out << c->stringForKey(Name) + (c->isGroup() ? QStringLiteral("/") : QString());
    return out;
}

// Brings the shared managers back to their built-in profiles. They outlive a single test, so
// profiles added by one would otherwise show up in the next. Removal comes first, and the null
// pointer then says that there are no stored profiles to load.
void resetManagers()
{
    zOrazKeyBindingMgr::singleInstance().removeAllProfiles();
    zOrazDisplayProfileMgr::singleInstance().removeAllProfiles();
    zOrazTerminalProfileMgr::singleInstance().removeAllProfiles();
    zOrazKeyBindingMgr::singleInstance().setProfiles(nullptr);
    zOrazDisplayProfileMgr::singleInstance().setProfiles(nullptr);
    zOrazTerminalProfileMgr::singleInstance().setProfiles(nullptr);
}

// Remembers USER and SHELL when it is created and puts them back when it goes out of scope. A
// failing QCOMPARE returns from the test function, so only a destructor restores them on that path
// too.
struct EnvGuard {
    QByteArray user = qgetenv("USER"), shell = qgetenv("SHELL");
    // A variable that was not set has to be removed again, not set to empty text; the saved bytes
    // alone make that easy to confuse.
    bool hadUser = qEnvironmentVariableIsSet("USER"), hadShell = qEnvironmentVariableIsSet("SHELL");
    ~EnvGuard()
    {
        hadUser ? void(qputenv("USER", user)) : void(qunsetenv("USER"));
        hadShell ? void(qputenv("SHELL", shell)) : void(qunsetenv("SHELL"));
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot without that ending, which then runs once per row and reads the columns with QFETCH.
class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Raised before use, so the files are d1.json, d2.json and so on, and no test opens settings
    // written by an earlier one.
    int m_files = 0;
    std::unique_ptr<UserDefaults> freshDefaults()
    {
        return std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("d%1.json").arg(++m_files)));
    }

private Q_SLOTS:
    // With nothing stored, opening the panel must already give usable values, one default bookmark
    // and the built-in profiles.
    void emptySettings()
    {
        resetManagers();
        auto defaults = freshDefaults();
        PreferencePanel panel(*defaults);
        const TerminalPreferenceValues v = panel.values();
        QCOMPARE(v.tabViewType, 0);
        QVERIFY(!v.copySelection && !v.pasteFromClipboard && !v.focusFollowsMouse);
        QVERIFY(v.hideTab && v.promptOnClose && v.enableBonjour && v.cmdSelection && v.maxVertically);
        QCOMPARE(panel.wordChars(), QString());
        // "Bookmarks" is written at once, with the made default bookmark.
        const QVariantMap stored = defaults->dictionaryForKey(Bookmarks);
        QCOMPARE(stored.value(GroupNode).toString(), Yes);
        const QVariantList entries = stored.value(Entries).toList();
        // Exactly one entry: the default bookmark is made because the tree would otherwise hold
        // none, and it names the profiles that the managers load by default.
        QCOMPARE(entries.size(), 1);
        const QVariantMap def = entries.first().toMap().value(NodeData).toMap();
        QCOMPARE(def.value(Name).toString(), DefaultName);
        QCOMPARE(def.value(DefaultBookmark).toString(), Yes);
        QCOMPARE(def.value(TerminalProfile).toString(), QStringLiteral("Default"));
        QCOMPARE(def.value(KeyboardProfile).toString(), QStringLiteral("Global"));
        // The resource gives the profiles: UTF-8, the scroll keys.
        auto &term = zOrazTerminalProfileMgr::singleInstance();
        QCOMPARE(term.encodingForProfile(QStringLiteral("Default")), 4u);
        QString text;
        // Neither lookup names an existing profile: one passes an empty name, the other "Other",
        // which is never created here. Both must still reach the global mappings.
        QCOMPARE(zOrazKeyBindingMgr::singleInstance().actionForKeyCode(0xF72C, KeyMask::Shift, &text, QString()), KeyAction::ScrollPageUp);
        QCOMPARE(zOrazKeyBindingMgr::singleInstance().actionForKeyCode(0xF72B, KeyMask::Shift, &text, QStringLiteral("Other")), KeyAction::ScrollEnd);
    }

    // Compares the two sources of profiles. An empty stored dictionary counts as nothing stored,
    // while one with content is used alone and is not merged with the built-in profiles.
    void storedProfilesAndResourceFallback()
    {
        resetManagers();
        // resetManagers() has just loaded the built-in profiles, so they are taken out again. What
        // the checks find afterwards must come from the panel's own loading.
        zOrazKeyBindingMgr::singleInstance().removeAllProfiles();
        auto defaults = freshDefaults();
        // An empty stored dictionary falls back to the resource.
        defaults->setObject(KeyBindings, QVariantMap());
        const QVariantMap mine{{QStringLiteral("Mine"), QVariantMap{{DefaultProfile, Yes}, {TermType, QStringLiteral("vt100")}}}};
        defaults->setObject(Terminals, mine);
        zOrazTerminalProfileMgr::singleInstance().removeAllProfiles();
        PreferencePanel panel(*defaults);
        // These four entries cannot come from the defaults file, where the key bindings are empty.
        QCOMPARE(zOrazKeyBindingMgr::singleInstance().numberOfEntriesInProfile(QStringLiteral("Global")), 4);
        auto &term = zOrazTerminalProfileMgr::singleInstance();
        // "Mine" is the only name, so the built-in "Default" was not added beside it. Its
        // DefaultProfile mark is what makes it the default in the next check.
        QCOMPARE(term.profiles().keys(), QStringList{QStringLiteral("Mine")});
        QCOMPARE(term.defaultProfileName(), QStringLiteral("Mine"));
        QCOMPARE(term.typeForProfile(QStringLiteral("Mine")), QStringLiteral("vt100"));
    }

    // ok() takes over the values it is given and writes them. cancel() leaves the panel's values
    // as they were, yet still stores profile and bookmark edits, since those were made directly in
    // the shared managers.
    void cancelKeepsOldValuesButSavesEdits()
    {
        resetManagers();
        auto defaults = freshDefaults();
        PreferencePanel panel(*defaults);
        TerminalPreferenceValues changed = panel.values();
        changed.copySelection = true;
        changed.wordChars = QStringLiteral("-_.");
        panel.ok(changed);
        QCOMPARE(defaults->boolForKey(CopySelection, false), true);
        QCOMPARE(defaults->stringForKey(WordCharacters), QStringLiteral("-_."));

        // Edits in the window that are not taken (Cancel) …
        zOrazTerminalProfileMgr::singleInstance().addProfileWithName(QStringLiteral("Copy"), QStringLiteral("Default"));
        // A null parent means the root, so the folder lands after the default bookmark that the
        // panel made when it opened.
        ZOAddressBookMgr::sharedInstance().addFolder(QStringLiteral("Work"), nullptr);
        panel.cancel();
        // Still true because ok() had accepted it earlier; cancel() returns to the last accepted
        // values, not to those from the panel's creation.
        QCOMPARE(panel.copySelection(), true);
        QVERIFY(defaults->dictionaryForKey(Terminals).contains(QStringLiteral("Copy")));
        QCOMPARE(names(ZOAddressBookMgr::sharedInstance().rootNode()), (QStringList{DefaultName, QStringLiteral("Work/")}));
    }

    void treeReading_data()
    {
        QTest::addColumn<QVariantMap>("dict");
        QTest::addColumn<QStringList>("rootNames");
        QTest::addColumn<bool>("rootLeaf");
        // For the root the presence of the group key is enough, whatever its text. Only a
        // dictionary without that key gives a leaf, as in the last row.
        QTest::newRow("root group with other text is still a folder")
            << QVariantMap{{NodeData, QVariantMap()}, {GroupNode, QStringLiteral("No")}, {Entries, QVariantList{bookmark("a")}}}
            << QStringList{"a"} << false;
        // A child is stricter than the root: its group value must be exactly Yes. With "yes" the
        // expected name is "f" without a slash, and the bookmark "x" inside it is lost.
        QTest::newRow("child with other text becomes a bookmark")
            << folder("", {folder("f", {bookmark("x")}, QStringLiteral("yes"))})
            << QStringList{"f"} << false;
        // The number 42 and the text are passed over without ending the reading, so "b" behind
        // them is still found. The root also has no node data here, which must not matter.
        QTest::newRow("entries that are not dictionaries are skipped")
            << QVariantMap{{GroupNode, Yes}, {Entries, QVariantList{42, QStringLiteral("x"), bookmark("b")}}}
            << QStringList{"b"} << false;
        QTest::newRow("no group key: a leaf") << QVariantMap{{NodeData, QVariantMap()}} << QStringList{} << true;
    }

    void treeReading()
    {
        QFETCH(QVariantMap, dict);
        QFETCH(QStringList, rootNames);
        QFETCH(bool, rootLeaf);
        TreeNode::Ptr root = TreeNode::treeFromDictionary(dict);
        QCOMPARE(root->isLeaf(), rootLeaf);
        QCOMPARE(names(root.get()), rootNames);
        for (const auto &c : root->children()) {
            if (c->isLeaf())
                QCOMPARE(c->numberOfChildren(), 0); // a bookmark's stored entries are dropped
        }
    }

    // Reading and writing must neither lose nor add keys, because the tree is saved in the same
    // form it was loaded from.
    void treeRoundTripAndDepth()
    {
        const QVariantMap dict = folder("", {bookmark("one", true), folder("A", {bookmark("two"), folder("B", {})}), bookmark("three")});
        TreeNode::Ptr root = TreeNode::treeFromDictionary(dict);
        // The first check says that a second pass changes nothing; the next one says that the
        // first pass changed nothing either.
        QCOMPARE(TreeNode::treeFromDictionary(root->dictionary())->dictionary(), root->dictionary());
        QCOMPARE(root->dictionary(), dict);

        // A hostile depth is cut, not recursed into without end.
        QVariantMap deep = folder("leaf", {});
        // Each turn wraps the tree in one more folder, so the finished root has 5000 levels below
        // it. That must exceed kMaxDepth, or there would be nothing to cut.
        for (int i = 0; i < 5000; ++i)
            deep = folder(QString::number(i), {deep});
        TreeNode::Ptr d = TreeNode::treeFromDictionary(deep);
        int depth = 0;
        // Follows the first child downwards and counts the steps. The root is not counted, so the
        // result is the depth of the last node kept. The raw pointers stay valid because d owns
        // the tree.
        for (TreeNode *n = d.get(); n->numberOfChildren(); n = n->childAtIndex(0).get())
            ++depth;
        QCOMPARE(depth, TreeNode::kMaxDepth);
    }

    void defaultCommand_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("command");
        // In these rows a null QString stands for a variable that is not set. The login flag -l is
        // added only if the user is known; with neither value the fixed bash command is used.
        QTest::newRow("user and shell") << "alice" << "/bin/zsh" << "/bin/zsh -l";
        QTest::newRow("no user, shell") << QString() << "/bin/zsh" << "/bin/zsh";
        QTest::newRow("neither") << QString() << QString() << "/bin/bash --login";
        // The shell comes from the machine's password entry here, so no exact command can be
        // expected. PW only tells the test to check the form of the result.
        QTest::newRow("user without shell: password entry") << "root" << QString() << "PW";
    }

    void defaultCommand()
    {
        QFETCH(QString, user);
        QFETCH(QString, shell);
        QFETCH(QString, command);
        // Has to exist before the variables are changed, since it saves what it finds at this
        // point.
        EnvGuard guard;
        user.isNull() ? void(qunsetenv("USER")) : void(qputenv("USER", user.toUtf8()));
        shell.isNull() ? void(qunsetenv("SHELL")) : void(qputenv("SHELL", shell.toUtf8()));
        if (command == QLatin1String("PW")) {
            const QString c = ZOAddressBookMgr::defaultCommand();
            // Whatever shell the entry names, it must be an absolute path followed by the login
            // flag. On failure the message shows the command that was returned.
            QVERIFY2(c.endsWith(QLatin1String(" -l")) && c.startsWith(QLatin1Char('/')), qPrintable(c));
            return;
        }
        QCOMPARE(ZOAddressBookMgr::defaultCommand(), command);
        // Empty bookmarks make the manager create a default bookmark. It takes its command from
        // the environment set above and repeats it as its description.
        ZOAddressBookMgr mgr;
        mgr.setBookmarks(QVariant());
        QCOMPARE(mgr.defaultBookmarkData().value(Command).toString(), command);
        QCOMPARE(mgr.defaultBookmarkData().value(Description).toString(), command);
    }

    // Covers which marked bookmark counts as the default, how slash-separated paths are resolved,
    // and which nodes the default protects from deletion.
    void defaultSearchNamePathsAndDeletion()
    {
        ZOAddressBookMgr mgr;
        mgr.setBookmarks(folder("", {bookmark("top"),
                                     folder("Work", {folder("Inner", {bookmark("Server", true)}), bookmark("Server")}),
                                     bookmark("second", true)}));
        // First marked default in depth-first order.
        TreeNode *def = mgr.defaultBookmark();
        QVERIFY(def);
        // Two bookmarks carry the mark, and two are called "Server". The search goes down through
        // Work and Inner before it gets to "second". The parent's name is checked because "Server"
        // alone would not tell which one was found.
        QCOMPARE(def->nodeParent()->stringForKey(Name), QStringLiteral("Inner"));
        QCOMPARE(names(mgr.rootNode()), (QStringList{"top", "Work/", "second"}));

        QCOMPARE(mgr.dataForBookmarkWithName(QStringLiteral("Work/Server")).value(Name).toString(), QStringLiteral("Server"));
        QVERIFY(mgr.dataForBookmarkWithName(QStringLiteral("Work")).isEmpty()); // a folder
        QVERIFY(mgr.dataForBookmarkWithName(QStringLiteral("Nothing")).isEmpty());
        // The search ends at the first bookmark on the path. "top" is not a folder, so the
        // remaining "Nothing" is ignored and the data of "top" is returned.
        QCOMPARE(mgr.dataForBookmarkWithName(QStringLiteral("top/Nothing")).value(Name).toString(), QStringLiteral("top"));

        TreeNode *work = mgr.child(1, nullptr);
        // Deleting a folder takes its contents along, so the refusal covers the default and the
        // folders above it: Server, Inner and Work. Bookmarks off that path, even the other
        // "Server" inside Work, may go.
        QVERIFY(!mgr.mayDeleteBookmarkNode(def));
        QVERIFY(!mgr.mayDeleteBookmarkNode(def->nodeParent()));
        QVERIFY(!mgr.mayDeleteBookmarkNode(work));
        QVERIFY(mgr.mayDeleteBookmarkNode(mgr.child(0, nullptr)));
        QVERIFY(mgr.mayDeleteBookmarkNode(mgr.child(1, work)));

        // Changing the default moves the mark.
        mgr.setDefaultBookmark(mgr.child(0, nullptr));
        // The key is removed from the old default, not set to another value.
        QVERIFY(!def->nodeData().contains(DefaultBookmark));
        QCOMPARE(mgr.defaultBookmarkData().value(Name).toString(), QStringLiteral("top"));
    }

    // The cover drops a node if one of its ancestors is also in the list, so that an action on a
    // selection does not handle the same node twice.
    void minimumCover()
    {
        TreeNode::Ptr root = TreeNode::treeFromDictionary(folder("", {folder("A", {bookmark("a1"), folder("B", {bookmark("b1")})}), bookmark("c")}));
        TreeNode::Ptr a = root->childAtIndex(0), c = root->childAtIndex(1);
        TreeNode::Ptr a1 = a->childAtIndex(0), b = a->childAtIndex(1), b1 = b->childAtIndex(0);
        // "a" already contains a1 directly and b1 through b, so only a and c remain.
        QCOMPARE(TreeNode::minimumNodeCoverFromNodesInArray({b1, a1, a, c}), (QList<TreeNode::Ptr>{a, c}));
        QCOMPARE(TreeNode::minimumNodeCoverFromNodesInArray({b1, b}), (QList<TreeNode::Ptr>{b}));
        // No node here lies below another, so nothing is dropped. The result keeps the order of
        // the input, not that of the tree.
        QCOMPARE(TreeNode::minimumNodeCoverFromNodesInArray({c, b1, a1}), (QList<TreeNode::Ptr>{c, b1, a1}));
    }

    // Follows services from being found through being resolved to being removed, by calling the
    // browser callbacks directly. No network is needed.
    void networkServices()
    {
        resetManagers();
        ZOAddressBookMgr mgr;
        mgr.setBookmarks(folder("", {bookmark("mine", true), bookmark("other")}));
        int reloads = 0;
        NotificationCenter::defaultCenter().addObserver(this, ReloadAddressBook, [&](const Notification &) { ++reloads; });

        const NetService box{QStringLiteral("box"), QStringLiteral("_ssh._tcp."), QStringLiteral("local.")};
        const NetService ftp{QStringLiteral("files"), QStringLiteral("_ftp._tcp."), QStringLiteral("local.")};
        mgr.netServiceBrowserDidFindService(box);
        mgr.netServiceBrowserDidFindService(ftp);
        QCOMPARE(names(mgr.rootNode()).size(), 2); // not in the tree before an address
        // An address of another family waits for an IPv4 one.
        mgr.netServiceDidResolveAddress(box, {QHostAddress(QStringLiteral("fe80::1"))});
        QCOMPARE(names(mgr.rootNode()).size(), 2);
        mgr.netServiceDidResolveAddress(box, {QHostAddress(QStringLiteral("10.0.0.7"))});
        mgr.netServiceDidResolveAddress(ftp, {QHostAddress(QStringLiteral("10.0.0.8"))});
        // A second report for a resolved service is ignored.
        mgr.netServiceDidResolveAddress(ftp, {QHostAddress(QStringLiteral("10.0.0.9"))});
        // One reload for each first IPv4 address, box and files. Finding a service, the IPv6
        // address and the repeated report add none.
        QCOMPARE(reloads, 2);

        TreeNode *group = mgr.bonjourGroup();
        QCOMPARE(names(mgr.rootNode()), (QStringList{"mine", "other", "Bonjour/"}));
        // Two services give three folders, because an ssh service is also offered as sftp. Both
        // bookmarks are built from the same address, as the commands below show.
        QCOMPARE(names(group), (QStringList{"ssh/", "ftp/", "sftp/"}));
        TreeNode *ssh = mgr.child(0, group), *sftp = mgr.child(2, group);
        QCOMPARE(mgr.child(0, ssh)->stringForKey(Command), QStringLiteral("ssh 10.0.0.7"));
        QCOMPARE(mgr.child(0, sftp)->stringForKey(Command), QStringLiteral("sftp 10.0.0.7"));
        QCOMPARE(mgr.child(0, sftp)->stringForKey(BonjourServiceAddress), QStringLiteral("10.0.0.7"));
        // Network nodes belong to the browser callbacks and go when their service goes, so they
        // cannot be deleted by hand.
        QVERIFY(!mgr.mayDeleteBookmarkNode(group));
        QVERIFY(!mgr.mayDeleteBookmarkNode(mgr.child(0, ssh)));

        // Saving leaves the group out and keeps it in place.
        mgr.addBookmarkWithData({{Name, QStringLiteral("later")}, {Command, QStringLiteral("x")}}, nullptr);
        const QVariantMap stored = mgr.bookmarks();
        // The live tree has four children at the root, but the stored form has three: mine, other
        // and later.
        QCOMPARE(stored.value(Entries).toList().size(), 3);
        QCOMPARE(names(mgr.rootNode()), (QStringList{"mine", "other", "Bonjour/", "later"}));

        // A network bookmark made default, then gone: the stored default returns.
        mgr.setDefaultBookmark(mgr.child(0, ssh));
        // The ssh service takes both its folders, ssh and sftp, with it. The default was one of
        // the removed bookmarks, so the manager must choose another.
        mgr.netServiceBrowserDidRemoveService(box);
        QCOMPARE(names(group), QStringList{"ftp/"});
        QVERIFY(mgr.defaultBookmark());
        QCOMPARE(mgr.defaultBookmark()->stringForKey(Name), QStringLiteral("mine"));
        // The returned default must be a node of the live tree, not one left over from a removed
        // branch.
        QVERIFY(mgr.defaultBookmark()->isDescendantOfNode(mgr.rootNode()));
        mgr.netServiceBrowserDidRemoveService(ftp);
        // With the last service the group itself leaves the root, so the pointer in group is not
        // used beyond this point.
        QCOMPARE(names(mgr.rootNode()), (QStringList{"mine", "other", "later"}));
        // The observer's lambda refers to the local counter, so it is taken off before that
        // counter goes out of scope.
        NotificationCenter::defaultCenter().removeObserver(this);
    }

    // The counterpart to the fallback above: the earlier default is deleted while a network
    // bookmark holds the mark, so there is none to return to when the service disappears. The
    // manager must then make a new default bookmark.
    void networkDefaultWithoutStoredDefault()
    {
        resetManagers();
        ZOAddressBookMgr mgr;
        mgr.setBookmarks(folder("", {bookmark("a", true)}));
        const NetService t{QStringLiteral("tel"), QStringLiteral("_telnet._tcp."), QStringLiteral("local.")};
        mgr.netServiceBrowserDidFindService(t);
        mgr.netServiceDidResolveAddress(t, {QHostAddress(QStringLiteral("192.168.1.5"))});
        TreeNode *node = mgr.child(0, mgr.child(0, mgr.bonjourGroup()));
        mgr.setDefaultBookmark(node); // "a" loses its mark …
        // Allowed only because the mark has moved to the network bookmark; as the default, "a"
        // would be protected.
        QVERIFY(mgr.mayDeleteBookmarkNode(mgr.child(0, nullptr)));
        mgr.deleteBookmarkNode(mgr.child(0, nullptr)); // … and goes
        mgr.netServiceBrowserDidRemoveService(t);
        QCOMPARE(mgr.defaultBookmark()->stringForKey(Name), DefaultName);
        QCOMPARE(names(mgr.rootNode()), QStringList{DefaultName});
    }

    // The bookmarks of a real avahi-daemon's announcements (private
    // namespaces; skipped with the reason where they cannot be made).
    void networkServicesFromTheDaemon()
    {
        pftest::AvahiPeer peer;
        // start() returns the reason for a failure, and empty text means that the peer is running.
        if (const QString why = peer.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // D-Bus takes the address of the system bus from this variable when it connects, so it
        // must be set before browsing starts.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", peer.busAddress());
        // Only this handle is kept, because this service is withdrawn later while the others stay
        // published.
        QProcess *box = peer.publish(QStringLiteral("box"), QStringLiteral("_ssh._tcp"), 22);
        peer.publish(QStringLiteral("files"), QStringLiteral("_ftp._tcp"), 21);
        peer.publish(QStringLiteral("share"), QStringLiteral("_afpovertcp._tcp"), 548); // not browsed here

        resetManagers();
        // The factory is shared by all managers, so it is set before this one starts to browse and
        // cleared at the end of the test.
        ZOAddressBookMgr::setBrowserFactory(NetworkServiceBrowser::factory());
        ZOAddressBookMgr mgr;
        mgr.setBookmarks(folder("", {bookmark("mine", true)}));
        mgr.locateBonjourServices();
        // A type's folder comes with the first service found, its bookmark
        // once the service's address is resolved: wait for both.
        const auto resolved = [&] {
            // The group is asked for again at each call, since there is none until a service has
            // been found. Three folders are expected from two services: ssh, its sftp twin and
            // ftp.
            TreeNode *group = mgr.bonjourGroup();
            if (!group || names(group).size() != 3)
                return false;
            for (int i = 0; i < 3; ++i)
                if (!mgr.child(0, mgr.child(i, group)))
                    return false;
            return true;
        };
        // Keeps handling events while it waits, which lets the browser's answers arrive. It goes
        // on as soon as the condition holds and fails after 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(resolved(), 20000);
        TreeNode *group = mgr.bonjourGroup();
        QCOMPARE(names(mgr.rootNode()), (QStringList{"mine", "Bonjour/"}));
        QStringList commands;
        for (TreeNode *type : {mgr.child(0, group), mgr.child(1, group), mgr.child(2, group)})
            commands << type->stringForKey(Name) + ": " + mgr.child(0, type)->stringForKey(Command);
        // The daemon may report the services in either order, so the commands are sorted before
        // they are compared.
        commands.sort();
        QCOMPARE(commands, (QStringList{"ftp: ftp 127.0.0.1", "sftp: sftp 127.0.0.1", "ssh: ssh 127.0.0.1"}));

        peer.withdraw(box);
        // The ftp service is still published, so the group stays in the tree and can be asked for
        // its names during the wait.
        QTRY_COMPARE_WITH_TIMEOUT(names(mgr.bonjourGroup()), QStringList{"ftp/"}, 20000);
        ZOAddressBookMgr::setBrowserFactory({});
    }

    // Covers how a pressed key finds its action: first in the named profile, then in the global
    // one, with -1 if neither has it.
    void keyLookup()
    {
        zOrazKeyBindingMgr m;
        m.setProfiles(nullptr);
        const QString mine = QStringLiteral("Mine");
        // The second argument names a profile to copy from; empty means start without entries.
        // Names that are taken or empty are refused.
        QVERIFY(m.addProfileWithName(mine, QString()));
        QVERIFY(!m.addProfileWithName(mine, QString()));
        QVERIFY(!m.addProfileWithName(QString(), QString()));
        // addEntryForKey() takes a position in the key list, while addEntryForKeyCode() below
        // takes the code itself. Position 3 is cursor up, code 0xF700.
        m.addEntryForKey(3, KeyMask::Option, KeyAction::ScrollHome, QString(), mine); // opt-up
        m.addEntryForKey(3, KeyMask::Control, KeyAction::ScrollEnd, QString(), GlobalName);
        m.addEntryForKeyCode(0xF700, 0, KeyAction::NextTab, QString(), GlobalName); // hex code, no pad bit
        QString text;
        // Arrow keys are looked up with the keypad bit set. The list entry was stored with that
        // bit, hence "num" in its text further down, whereas the entry made from the bare code was
        // not and cannot match.
        QCOMPARE(m.actionForKeyCode(0xF700, KeyMask::Option, &text, mine), KeyAction::ScrollHome);
        // Caps lock and function-key flags are ignored.
        QCOMPARE(m.actionForKeyCode(0xF700, KeyMask::Control | KeyMask::AlphaShift | KeyMask::Function, &text, mine), KeyAction::ScrollEnd);
        QCOMPARE(m.actionForKeyCode(0xF700, 0, &text, mine), -1); // the hex-code mapping never matches an arrow
        QCOMPARE(m.actionForKeyCode(0xF701, 0, &text, mine), -1);
        QCOMPARE(m.keyCombinationAtIndex(0, mine), QStringLiteral("opt-num-cursor up"));

        m.addEntryForKey(7, KeyMask::Shift, KeyAction::SendEscape, QStringLiteral("x"), mine);
        m.addEntryForKey(7, KeyMask::Shift, KeyAction::SendHexCode, QStringLiteral("1b"), mine); // same key: replaced
        // The option-up entry and the F1 entry. The second call for shift-F1 overwrote the first,
        // and the lookup below returns both the new action and its text.
        QCOMPARE(m.numberOfEntriesInProfile(mine), 2);
        QCOMPARE(m.actionForKeyCode(0xF704, KeyMask::Shift, &text, mine), KeyAction::SendHexCode);
        QCOMPARE(text, QStringLiteral("1b"));
        m.addEntryForKey(28, 0, 0, QString(), mine); // the hex-code item adds nothing
        m.addEntryForKey(50, 0, 0, QString(), mine);
        QCOMPARE(m.numberOfEntriesInProfile(mine), 2);
        // There is no entry at position 5, and the call must leave the two existing ones alone.
        m.deleteEntryAtIndex(5, mine);
        QCOMPARE(m.numberOfEntriesInProfile(mine), 2);

        m.setOptionKey(2, GlobalName);
        // An empty profile name reads the global profile. Unlike key mappings, the option key is
        // not inherited: "Mine" keeps its own 0.
        QCOMPARE(m.optionKeyForProfile(QString()), 2);
        QCOMPARE(m.optionKeyForProfile(mine), 0);

        // A global profile under another name: no "Global" is made.
        zOrazKeyBindingMgr s;
        const QVariantMap standard{{QStringLiteral("Standard"), QVariantMap{{GlobalProfile, Yes}}}};
        s.setProfiles(&standard);
        QCOMPARE(s.profiles().keys(), QStringList{QStringLiteral("Standard")});
        QCOMPARE(s.globalProfileName(), QStringLiteral("Standard"));
        // The marked profile is found by name, but its contents are not used as the global
        // profile. The mapping added to "Standard" is therefore missed by a lookup with an empty
        // profile name.
        QVERIFY(s.globalProfile().isEmpty());
        s.addEntryForKeyCode('a', KeyMask::Control, KeyAction::Ignore, QString(), QStringLiteral("Standard"));
        QCOMPARE(s.actionForKeyCode('a', KeyMask::Control, nullptr, QString()), -1);
    }

    void keyAndActionTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // A stored key is the code and the modifier mask, both in hex, joined by a dash. Here
        // 0x120000 is command, 0x100000, plus shift, 0x20000.
        QTest::newRow("f5 cmd shift") << "0xf708-0x120000" << "cmd-shift-F5";
        QTest::newRow("keypad 7") << "0x37-0x200000" << "num-7";
        QTest::newRow("keypad enter") << "0x3-0x200000" << "num-enter";
        QTest::newRow("other code") << "0x61-0x40000" << "ctrl-hex code 0x61";
        // A part that cannot be read counts as 0. A bad mask therefore means no modifiers, and a
        // bad or empty code shows as 0x0.
        QTest::newRow("unreadable mask") << "0xf729-zz" << "home";
        QTest::newRow("unreadable key") << "junk" << "hex code 0x0";
        QTest::newRow("empty") << "" << "hex code 0x0";
        // A code too large for 32 bits is held at 0xffffffff. The mask has every modifier bit set,
        // so this row also fixes the order of the prefixes.
        QTest::newRow("huge numbers") << "0xfffffffffffffffff-0xffffffffffff" << "cmd-opt-ctrl-shift-num-hex code 0xffffffff";
    }

    void keyAndActionTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QCOMPARE(zOrazKeyBindingMgr::keyText(key), text);
    }

    // The mappings are kept in a map sorted by key text, so positions 0 to 4 are the entries 0x1
    // to 0x5 in that order.
    void actionTexts()
    {
        zOrazKeyBindingMgr m;
        const QVariantMap p{{QStringLiteral("P"), QVariantMap{{KeyMappings, QVariantMap{
            {QStringLiteral("0x1-0x0"), QVariantMap{{Action, 13}}},
            {QStringLiteral("0x2-0x0"), QVariantMap{{Action, -1}}},
            {QStringLiteral("0x3-0x0"), QVariantMap{{Action, 10}, {Text, QStringLiteral("[A")}}},
            {QStringLiteral("0x4-0x0"), QVariantMap{{Action, 11}}},
            {QStringLiteral("0x5-0x0"), QVariantMap{{Action, 4}}}}}}}};
        m.setProfiles(&p);
        const QString P = QStringLiteral("P");
        // Stored numbers without a known action still get a readable text, so a damaged entry can
        // be listed.
        QCOMPARE(m.actionForKeyCombinationAtIndex(0, P), QStringLiteral("unknown action ID 13"));
        QCOMPARE(m.actionForKeyCombinationAtIndex(1, P), QStringLiteral("unknown action ID -1"));
        QCOMPARE(m.actionForKeyCombinationAtIndex(2, P), QStringLiteral("send ^[ [A"));
        // This entry has no text, so the description ends after the blank.
        QCOMPARE(m.actionForKeyCombinationAtIndex(3, P), QStringLiteral("send hex code "));
        QCOMPARE(m.actionForKeyCombinationAtIndex(4, P), QStringLiteral("scroll end"));
        // One past the last entry gives an empty string.
        QCOMPARE(m.actionForKeyCombinationAtIndex(5, P), QString());
    }

    void profileGetters()
    {
        zOrazDisplayProfileMgr d;
        d.setProfiles(nullptr);
        const QString def = QStringLiteral("Default");
        QCOMPARE(d.windowColumnsForProfile(def), 80);
        QCOMPARE(d.windowRowsForProfile(def), 24);
        QVERIFY(d.windowAntiAliasForProfile(def));
        QCOMPARE(d.windowHorizontalCharSpacingForProfile(def), 1.0);
        QCOMPARE(*d.color(zOrazDisplayProfileMgr::Bold, def), (ProfileColor{1, 0, 0}));
        // An index outside the colour list gives a default colour, above the list as well as below
        // it. Only an unknown profile gives no colour at all, which callers must check before they
        // read the value.
        QCOMPARE(*d.color(23, def), ProfileColor{});
        QCOMPARE(*d.color(-1, def), ProfileColor{});
        QVERIFY(!d.color(0, QStringLiteral("nope")));
        QVERIFY(d.windowFontForProfile(def).isDefault());

        d.setWindowFont(FontSpec{QStringLiteral("DejaVu Sans Mono"), 11}, def);
        // The font is stored as one text, family then size, which FontSpec::fromText() takes apart
        // again.
        QCOMPARE(d.profiles().value(def).toMap().value(Font).toString(), QStringLiteral("DejaVu Sans Mono 11"));
        QCOMPARE(d.windowFontForProfile(def), (FontSpec{QStringLiteral("DejaVu Sans Mono"), 11}));

        const QVariantMap red{{QStringLiteral("R"), QVariantMap{{ForegroundColor, QVariantMap{{RedComponent, 1}}}}}};
        d.setProfiles(&red);
        // Only the red component is stored; the missing ones read as 0.
        QCOMPARE(*d.color(zOrazDisplayProfileMgr::Foreground, QStringLiteral("R")), (ProfileColor{1, 0, 0}));
        d.setBackgroundImage(QStringLiteral("/x.png"), def);
        d.setBackgroundImage(QString(), def);
        // Setting an empty path must leave no entry behind, rather than one with empty text.
        QVERIFY(!d.profiles().value(def).toMap().contains(BackgroundImage));
        d.addProfileWithName(QStringLiteral("Copy"), def);
        // A new profile made from the default must not become a second default.
        QVERIFY(!d.isDefaultProfile(QStringLiteral("Copy")));
        QCOMPARE(d.windowColumnsForProfile(QStringLiteral("Copy")), 80);

        zOrazTerminalProfileMgr t;
        // A profile without any entries shows what each getter returns for a missing key, and
        // "nope" shows the answer for a missing profile. For the bell the two differ: true for the
        // first, false for the second.
        const QVariantMap bare{{QStringLiteral("Bare"), QVariantMap()}};
        t.setProfiles(&bare);
        QVERIFY(t.defaultProfileName().isEmpty());
        QVERIFY(t.showBellForProfile(QStringLiteral("Bare")));
        QVERIFY(!t.showBellForProfile(QStringLiteral("nope")));
        QVERIFY(t.blinkCursorForProfile(QStringLiteral("Bare")) && t.blinkCursorForProfile(QStringLiteral("nope")));
        QCOMPARE(t.encodingForProfile(QStringLiteral("Bare")), 1u);
        t.setScrollbackLines(-5, QStringLiteral("Bare"));
        // A negative number of lines is stored as 0.
        QCOMPARE(t.profiles().value(QStringLiteral("Bare")).toMap().value(Scrollback).toInt(), 0);
        t.setIdleChar(200, QStringLiteral("Bare"));
        // The idle character is read as a signed 8-bit value, so 200 comes back as 200 - 256 =
        // -56.
        QCOMPARE(t.idleCharForProfile(QStringLiteral("Bare")), -56);
        t.setType(QString(), QStringLiteral("Bare"));
        QVERIFY(!t.profiles().value(QStringLiteral("Bare")).toMap().contains(TermType));
    }

    void fontText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("size");
        QTest::newRow("plain") << "Monaco 12" << "Monaco" << 12.0;
        // The size is what follows the last blank, so blanks inside the family name are kept.
        QTest::newRow("blanks in family") << "Noto Sans Mono CJK JP 10.5" << "Noto Sans Mono CJK JP" << 10.5;
        QTest::newRow("no size") << "Monaco" << "Monaco" << 0.0;
        QTest::newRow("bad size") << "Monaco x" << "Monaco x" << 0.0;
        // The number can be read but is too large for a size, so nothing is split off: the whole
        // text becomes the family and the size stays 0.
        QTest::newRow("size out of range") << "Monaco 1e9" << "Monaco 1e9" << 0.0;
        // Without a blank there is no size part, so even a number is taken as the family.
        QTest::newRow("only a number") << "12" << "12" << 0.0;
        QTest::newRow("empty") << "" << "" << 0.0;
        QTest::newRow("long") << QString(300, QLatin1Char('a')) + " 9" << QString(300, QLatin1Char('a')) << 9.0;
    }

    void fontText()
    {
        QFETCH(QString, text);
        QFETCH(QString, family);
        QFETCH(double, size);
        const FontSpec f = FontSpec::fromText(text);
        QCOMPARE(f.family, family);
        QCOMPARE(f.pointSize, size);
    }
};

// Q_OBJECT is used in a source file here, so the code generated by moc is included at the end,
// where the class is complete.
PF_TEST_MAIN_CORE(TestSettings)
#include "tst_settings.moc"
