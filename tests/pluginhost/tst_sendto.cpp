// The Send To menu and its configuration, over the shared plug-in finder
// with the test send-to plug-in installed in a private plug-ins folder.
#include "pftest.h"
#include "testbundles.h"

#include "services/ui/gpitemoutline.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "pluginhost/keys.h"
#include "pluginhost/pluginfinder.h"
#include "pluginhost/sendtosource.h"
#include "pluginhost/ui/sendtoconfigurer.h"
#include "pluginhost/ui/sendtomenu.h"

#include <QMimeData>
#include <QTreeView>

using namespace pf;
namespace K = pf::pluginkeys;

namespace {
const QString kSendTo = QStringLiteral("org.paneflux.test.TestSendTo");

// Builds a complete entry, so that a test can break one part of it: item("A") has the identifier
// "p", the name "A" and the parameter "/A". Items listed under a plug-in carry that plug-in's
// identifier.
QVariantMap item(const QString &name, const QString &id = QStringLiteral("p"))
{
    return {{K::Identifier, id}, {K::Name, name}, {K::ParamString, "/" + name}};
}

// "Entry: item item | Entry | ..." for a menu, "-" for separators.
QString shape(QMenu *menu)
{
    QStringList parts;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator()) {
            parts << "-";
        } else if (a->menu()) {
            // Submenu entries are joined by blanks and not followed further down, which is enough
            // for the single level this menu has.
            QStringList subs;
            for (QAction *s : a->menu()->actions())
                subs << s->text();
            parts << a->text() + ": " + subs.join(' ');
        } else {
            parts << a->text();
        }
    }
    return parts.join(" | ");
}

// Joins the item names of the first plug-in, so one-letter names make an order readable as "BAC".
// The source must have at least one record.
QString order(const KSSendToSource &source)
{
    QString s;
    for (const auto &i : source.recordAtIndex(0)->items)
        s += i->mountName;
    return s;
}

// Searches depth first and compares an entry before its own submenu. The answer is null when no
// text matches, and the first match wins when there are several.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction *sub = actionNamed(a->menu(), text))
                return sub;
    }
    return nullptr;
}
} // namespace

class SendTo : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Created once the finder has its folder, shared by the tests and deleted in cleanupTestCase.
    // It shows the state of its last update, so a test calls menuNeedsUpdate() before reading it.
    SendToMenu *m_menu = nullptr;

    // Selects through the view, because adding, editing and removing act on the selected row. The
    // flags replace the previous selection and cover the whole row.
    void select(KSSendToConfigurer *c, SendToRow *row)
    {
        const QModelIndex i = c->source()->indexForRow(row);
        c->editor()->table()->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Waits until no configurer is registered, then lets its deletion run. It asks existing()
    // because sharedInstance() would make a new one.
    void closeConfigurer()
    {
        QTRY_VERIFY(!KSSendToConfigurer::existing());
        QCoreApplication::processEvents(); // the queued deletion
    }
    // The first stored send-to entry, or an empty map when there is none or it is no dictionary.
    QVariantMap entry() { return PluginFinder::sharedInstance().sendToPlugins().value(0).toMap(); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString folder = m_tmp.path() + "/Plug-Ins";
        QDir().mkpath(folder);
        pftest::installBundle(folder, "TestSendTo");
        qputenv("PANEFLUX_PLUGINS_DIR", QFile::encodeName(folder));
        PluginFinder::sharedInstance().connectAvailablePlugins();
        QCOMPARE(entry().value(K::Identifier).toString(), kSendTo);
        m_menu = new SendToMenu;
    }
    void cleanupTestCase() { delete m_menu; }

    // The target is the gap in the list as it stands before the item is taken out: 0 is above the
    // first row and 3 below the last. Moving A from 0 to gap 2 puts it between B and C, and with
    // its old place closed the result is BAC. The gaps on both sides of an item leave the order as
    // it was.
    void dropIndex_data()
    {
        QTest::addColumn<int>("dragged");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("result");
        QTest::newRow("directly below itself") << 0 << 1 << "ABC";
        QTest::newRow("directly above itself") << 1 << 1 << "ABC";
        QTest::newRow("below the next row") << 0 << 2 << "BAC";
        QTest::newRow("first row at the top") << 0 << 0 << "ABC";
        QTest::newRow("last row to the top") << 2 << 0 << "CAB";
        QTest::newRow("first row to the end") << 0 << 3 << "BCA";
    }
    void dropIndex()
    {
        QFETCH(int, dragged);
        QFETCH(int, target);
        QFETCH(QString, result);
        QVariantMap p = item("P");
        p.insert(K::Items, QVariantList{item("A"), item("B"), item("C")});
        KSSendToSource source(QVariantList{p});
        SendToRow *plugin = source.recordAtIndex(0);
        source.setItem(plugin->items[size_t(dragged)].get(), target, plugin);
        QCOMPARE(order(source), result);
    }

    void dropsStayInTheirList()
    {
        QVariantMap p = item("P", "p"), q = item("Q", "q");
        p.insert(K::Items, QVariantList{item("A"), item("B")});
        q.insert(K::Items, QVariantList{item("X", "q")});
        KSSendToSource source(QVariantList{p, q});
        SendToRow *rowA = source.recordAtIndex(0)->items[0].get();
        // mimeData() hands its result over to the caller, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(source.mimeData({source.indexForRow(rowA)}));
        const QModelIndex pIndex = source.indexForRow(source.recordAtIndex(0));
        const QModelIndex qIndex = source.indexForRow(source.recordAtIndex(1));
        QVERIFY(!source.canDropMimeData(data.get(), Qt::CopyAction, 0, 0, qIndex)); // another plug-in's items
        QVERIFY(!source.canDropMimeData(data.get(), Qt::CopyAction, -1, 0, pIndex)); // onto a row
        QVERIFY(!source.canDropMimeData(data.get(), Qt::CopyAction, 0, 0, {}));     // among plug-in rows
        // Gap 2 lies below B, so moving A there turns AB into BA.
        QVERIFY(source.dropMimeData(data.get(), Qt::CopyAction, 2, 0, pIndex));
        QCOMPARE(order(source), QString("BA"));
        // Saved back as stored: items in their new order, under their entry.
        const QVariantList saved = source.saved();
        QCOMPARE(saved.value(0).toMap().value(K::Items).toList().value(0).toMap().value(K::Name).toString(), QString("B"));
        QCOMPARE(saved.value(1).toMap().value(K::Items).toList().size(), 1);
    }

    void malformedStoredTree()
    {
        QVariantMap noItems = item("NoItems");
        noItems.insert(K::Items, QStringLiteral("not a list"));
        QVariantMap mixed = item("Mixed");
        mixed.insert(K::Items, QVariantList{5, item("Good"), QVariantMap{{K::Name, 3}}});
        // Two of the four entries survive: the one without an identifier and the plain text are
        // dropped. NoItems is kept with an empty list, and Mixed keeps Good but loses the number
        // and the item whose name is not text.
        const QVariantList stored{QVariantMap{{K::Name, "no identifier"}, {K::ParamString, "--"}}, "text", noItems, mixed};
        KSSendToSource source(stored);
        QCOMPARE(source.count(), 2);
        QCOMPARE(source.recordAtIndex(0)->items.size(), size_t(0));
        QCOMPARE(source.recordAtIndex(1)->items.size(), size_t(1));
        // The same tree now goes through the user defaults, to check that the menu reads it as
        // leniently as the source does.
        UserDefaults::standard().setObject(K::PanefluxSendToPlugIns, stored);
        m_menu->menuNeedsUpdate();
        QCOMPARE(shape(m_menu), QString("NoItems | Mixed: Good | - | Configure..."));
        // Puts the normal state back for the tests that follow: with the key gone, connecting the
        // plug-in stores a fresh entry whose name comes from the title.
        UserDefaults::standard().removeObject(K::PanefluxSendToPlugIns);
        PluginFinder::sharedInstance().connectSendToPlugin({{K::UniqueIdentifier, kSendTo}, {K::Title, "Test Target"}});
    }

    // The second update must replace the first one's entries; if it added to them, the menu would
    // show everything twice.
    void menuOpensTwice()
    {
        m_menu->menuNeedsUpdate();
        m_menu->menuNeedsUpdate();
        QCOMPARE(shape(m_menu), QString("Test Target | - | Configure..."));
    }

    void configuration()
    {
        const QVariant before = UserDefaults::standard().objectForKey(K::PanefluxSendToPlugIns);
        // Add, then Cancel: nothing changes.
        auto *c = KSSendToConfigurer::sharedInstance();
        c->display();
        select(c, c->source()->recordAtIndex(0));
        // The test plug-in takes this property as the user's answer to its sheet: a map is the
        // item to add, the text "cancel" a cancelled sheet.
        qApp->setProperty("testSendToAnswer", QVariantMap{{K::Name, "Docs"}, {K::ParamString, "/docs"}, {K::ParamObj, "/srv/docs"}});
        c->performAdd(nullptr);
        // The new item is in the configurer's own copy at this point. The defaults change on OK,
        // so Cancel can simply drop the copy.
        QCOMPARE(c->source()->recordAtIndex(0)->items.size(), size_t(1));
        c->performCancel(nullptr);
        closeConfigurer();
        QCOMPARE(UserDefaults::standard().objectForKey(K::PanefluxSendToPlugIns), before);

        // A user who cancels the plug-in's sheet adds nothing.
        c = KSSendToConfigurer::sharedInstance();
        select(c, c->source()->recordAtIndex(0));
        qApp->setProperty("testSendToAnswer", "cancel");
        c->performAdd(nullptr);
        QCOMPARE(c->source()->recordAtIndex(0)->items.size(), size_t(0));
        // Add two, OK: the menu shows them in a submenu.
        for (const char *name : {"Docs", "Music"}) {
            // The plug-in row is not selected again between the two rounds, so an add must leave a
            // selection that still leads to the same list.
            qApp->setProperty("testSendToAnswer", QVariantMap{{K::Name, name}, {K::ParamString, "/x"}, {K::ParamObj, QString("/srv/") + name}});
            c->performAdd(nullptr);
        }
        c->performOk(nullptr);
        closeConfigurer();
        m_menu->menuNeedsUpdate();
        QCOMPARE(shape(m_menu), QString("Test Target: Docs Music | - | Configure..."));
        // The answer contained no identifier; the configurer adds the plug-in's own, by which the
        // menu later knows what to run.
        QCOMPARE(entry().value(K::Items).toList().value(1).toMap().value(K::Identifier).toString(), kSendTo);

        // Choosing an item runs the plug-in with its ParamObj.
        QVariantList params;
        QObject owner;
        NotificationCenter::defaultCenter().addObserver(&owner, QStringLiteral("TestSendToRan"), [&](const Notification &n) {
            params << n.userInfo.value(QStringLiteral("paramObj"));
        });
        actionNamed(m_menu, "Music")->trigger();
        QCOMPARE(params, QVariantList{"/srv/Music"});

        // Reopening shows the same items once; removing both makes the
        // plug-in's entry direct again; a plug-in row cannot be removed.
        c = KSSendToConfigurer::sharedInstance();
        QCOMPARE(c->source()->recordAtIndex(0)->items.size(), size_t(2));
        select(c, c->source()->recordAtIndex(0));
        c->performRemove(nullptr);
        QCOMPARE(c->source()->count(), 1);
        // Takes the first item twice, since the second moves up to index 0 after the first
        // removal.
        for (int i = 0; i < 2; ++i) {
            select(c, c->source()->recordAtIndex(0)->items[0].get());
            c->performRemove(nullptr);
        }
        // Editing the plug-in row renames its own entry.
        select(c, c->source()->recordAtIndex(0));
        qApp->setProperty("testSendToAnswer", QVariantMap{{K::Name, "Renamed"}, {K::ParamString, "--"}});
        c->performEdit(nullptr);
        c->performOk(nullptr);
        closeConfigurer();
        // An emptied list is stored by leaving the key out, which makes the menu show a direct
        // entry instead of an empty submenu.
        QVERIFY(!entry().contains(K::Items));
        m_menu->menuNeedsUpdate();
        QCOMPARE(shape(m_menu), QString("Renamed | - | Configure..."));
        actionNamed(m_menu, "Renamed")->trigger();
        QCOMPARE(params.size(), 2);
        // The renamed entry has no ParamObj, so the plug-in is run with an invalid variant.
        QVERIFY(!params.at(1).isValid());
        NotificationCenter::defaultCenter().removeObserver(&owner);
    }
};

PF_TEST_MAIN_WIDGETS(SendTo)
#include "tst_sendto.moc"
