// The drives menu, the drive-buttons bar, the favourites editor and the
// Connect to Server dialog as widgets.
#include "pftest.h"

#include "app/connectserver.h"
#include "services/ejection.h"
#include "services/favourites.h"
#include "app/ui/connectserverdialog.h"
#include "app/ui/drivebuttonsbar.h"
#include "app/ui/drivesmenu.h"
#include "services/ui/escwindow.h"
#include "app/ui/favoritesclass.h"
#include "app/ui/serversmenu.h"
#include "base/userdefaults.h"
#include "panels/filemimedata.h"
#include "panels/keys.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

using namespace pf;

namespace {
class NoVolumes : public VolumeService {
public:
    bool isEjectable(const QByteArray &) override { return false; }
    bool isServerVolume(const QByteArray &) override { return false; }
    Result<void> eject(const QByteArray &) override { return {}; }
};

DrivePlace place(DrivePlace::Kind kind, const QString &key, bool eject = false)
{
    DrivePlace p;
    p.kind = kind;
    p.key = key;
    p.title = key.section(QLatin1Char('/'), -1);
    p.record.setRawPath(kind == DrivePlace::Session ? QByteArray() : key.toUtf8());
    p.record.setDisplayName(p.title);
    if (kind == DrivePlace::Session)
        p.record.setType(keys::TypeFileSystem);
    p.record.setCanEject(eject);
    return p;
}

QStringList keysOf(const DrivesMenu &m)
{
    QStringList out;
    for (TaggedMenuItem *i : m.items())
        out << i->data().toString();
    return out;
}

QStringList titles(const FavoritesSource *s)
{
    QStringList out;
    for (const QVariantMap &r : s->records())
        out << r.value(listkeys::MountName).toString();
    return out;
}
} // namespace

class TestPlaceWidgets : public QObject {
    Q_OBJECT
    NoVolumes m_volumes;
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // The favourites singleton reads its list on first use.
        UserDefaults::standard().setObject(Favourites::FavoriteItems,
                                           QVariantList{QVariantMap{{"Description", "/a"}},
                                                        QVariantMap{{"Description", "/b"}},
                                                        QVariantMap{{"Description", "/c"}}});
    }

    // Rebuilt in place: volumes and pins stay the same objects, a new
    // volume goes in at its place, what has gone goes, sessions are new.
    void drivesMenuInPlace()
    {
        DrivesMenu menu(m_volumes);
        menu.rebuild({place(DrivePlace::Volume, "/"), place(DrivePlace::Volume, "/media/u/one"),
                      place(DrivePlace::Session, "ftp1"), place(DrivePlace::Pin, "/p1"), place(DrivePlace::Pin, "/p2")});
        const QList<TaggedMenuItem *> before = menu.items();
        menu.rebuild({place(DrivePlace::Volume, "/"), place(DrivePlace::Volume, "/media/u/new"),
                      place(DrivePlace::Volume, "/media/u/one"), place(DrivePlace::Session, "ftp1"),
                      place(DrivePlace::Pin, "/p2")});
        QCOMPARE(keysOf(menu), QStringList({"/", "/media/u/new", "/media/u/one", "ftp1", "/p2"}));
        const QList<TaggedMenuItem *> after = menu.items();
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[2], before[1]);
        QCOMPARE(after[4], before[4]);
        QVERIFY(!before.mid(0, 2).contains(after[1]));
        QVERIFY(after[3] != before[2]); // sessions are made anew
        QCOMPARE(after[3]->objTag().type, keys::TypeFileSystem);

        // Choosing with no target does nothing; with one, the target gets
        // the item and the button the menu came from.
        after[2]->trigger();
        QWidget button;
        QStringList chosen;
        menu.setTarget([&](TaggedMenuItem *item, QWidget *sender) {
            chosen << item->objTag().pathText() + (sender == &button ? " from button" : "");
        });
        menu.setSenderButton(&button);
        after[2]->trigger();
        QCOMPARE(chosen, QStringList{"/media/u/one from button"});
    }

    void barMirrorsTheMenu()
    {
        DrivesMenu menu(m_volumes);
        menu.rebuild({place(DrivePlace::Volume, "/"), place(DrivePlace::Volume, "/media/u/stick", true),
                      place(DrivePlace::Pin, "/p1"), place(DrivePlace::Pin, "/p2"), place(DrivePlace::Pin, "/p3")});
        ButtonsView bar(nullptr);
        bar.resize(300, 10);
        bar.addButtonsFromMenu(&menu);
        bar.show();
        QCOMPARE(bar.itemButtons().size(), 5);
        QCOMPARE(bar.height(), 47);
        QCOMPARE(bar.goUpButton()->geometry(), QRect(171, 27, 25, 20));
        QCOMPARE(bar.favoritesButton()->geometry(), QRect(197, 27, 25, 20));
        QCOMPARE(bar.itemButtons()[3]->geometry(), QRect(9, 27, 79, 20));
        iTunesButton *stick = bar.itemButtons()[1];
        QVERIFY(stick->hasEjectZone());
        QVERIFY(!bar.itemButtons()[0]->hasEjectZone());
        QCOMPARE(stick->toolTip(), QStringLiteral("stick\n\n/media/u/stick"));

        // A click in the eject zone ejects; elsewhere it opens.
        QSignalSpy ejects(stick, &iTunesButton::ejectClicked);
        QSignalSpy clicks(stick, &QAbstractButton::clicked);
        QTest::mouseMove(stick, QPoint(70, 8));
        QTest::mouseClick(stick, Qt::LeftButton, {}, QPoint(70, 8));
        QTest::mouseMove(stick, QPoint(20, 10));
        QTest::mouseClick(stick, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(ejects.size(), 1);
        QCOMPARE(clicks.size(), 1);

        // A place that stays keeps its button; one that goes loses it.
        menu.rebuild({place(DrivePlace::Volume, "/"), place(DrivePlace::Pin, "/p1")});
        const QPointer<iTunesButton> gone = stick;
        iTunesButton *root = bar.itemButtons()[0];
        bar.addButtonsFromMenu(&menu);
        QCOMPARE(bar.itemButtons().size(), 2);
        QCOMPARE(bar.itemButtons()[0], root);
        QTRY_VERIFY(gone.isNull());
        QCOMPARE(bar.height(), 27);
    }

    // Folders dropped on the Favorites button: the first is added; a file
    // is refused.
    void dropOnFavorites()
    {
        ButtonsView bar(nullptr);
        const QString folder = m_dir.filePath(QStringLiteral("fav"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = m_dir.filePath(QStringLiteral("f.txt"));
        QFile(file).open(QIODevice::WriteOnly);
        FavoritesSource *list = FavoritesClass::sharedLoad()->list();
        const int count = list->count();

        std::unique_ptr<QMimeData> fileData(FileMimeData::forPaths({file, folder}, false));
        QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, fileData.get(), Qt::LeftButton, {});
        QApplication::sendEvent(bar.favoritesButton(), &refused);
        QVERIFY(!refused.isAccepted());

        std::unique_ptr<QMimeData> folders(FileMimeData::forPaths({folder, file}, false));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, folders.get(), Qt::LeftButton, {});
        QApplication::sendEvent(bar.favoritesButton(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, folders.get(), Qt::LeftButton, {});
        QApplication::sendEvent(bar.favoritesButton(), &drop);
        QCOMPARE(list->count(), count + 1);
        QCOMPARE(list->recordAtIndex(0).value(listkeys::HostName).toString(), folder);
        list->removeRecordAtIndex(0);
    }

    // The favourites editor's buttons.
    void favouritesEditor()
    {
        FavoritesClass *f = FavoritesClass::sharedLoad();
        GPItemOutline *e = f->editor();
        FavoritesSource *list = f->list();
        QCOMPARE(titles(list), QStringList({"a", "b", "c"}));
        QCOMPARE(e->window()->windowTitle(), QStringLiteral("Favorites"));
        QVERIFY(e->cancelButton()->isHidden());
        QCOMPARE(e->addButton()->text(), QStringLiteral("\u2191"));
        QCOMPARE(e->editButton()->text(), QStringLiteral("Delete"));

        UserDefaults &d = UserDefaults::standard();
        // "↑" on the first row moves nothing but saves.
        d.removeObject(Favourites::FavoriteItems);
        e->selectRow(0);
        e->addButton()->click();
        QCOMPARE(titles(list), QStringList({"a", "b", "c"}));
        QCOMPARE(d.arrayForKey(Favourites::FavoriteItems).size(), 3);
        // "↓" on the last row does nothing at all.
        d.removeObject(Favourites::FavoriteItems);
        e->selectRow(2);
        e->removeButton()->click();
        QVERIFY(!d.contains(Favourites::FavoriteItems));
        // Moving selects the moved row.
        e->selectRow(1);
        e->addButton()->click();
        QCOMPARE(titles(list), QStringList({"b", "a", "c"}));
        QCOMPARE(e->selectedRow(), 0);
        // Deleting the last row selects the new last one.
        e->selectRow(2);
        e->editButton()->click();
        QCOMPARE(titles(list), QStringList({"b", "a"}));
        QCOMPARE(e->selectedRow(), 1);
        QCOMPARE(d.arrayForKey(Favourites::FavoriteItems).size(), 2);

        // The menu: entries, then the two fixed items; no host panel: no
        // "Add Current Location".
        std::unique_ptr<QMenu> menu(f->favoritesMenu());
        QStringList items;
        for (QAction *a : menu->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
        QCOMPARE(items, QStringList({"b", "a", "-", "Add Current Location (off)", "Configure..."}));
    }

    void serversMenu()
    {
        UserDefaults::standard().setObject(PanefluxFTPSitesList,
                                           QVariantList{QVariantMap{{"MountName", "Work"}, {"HostName", "ftp.w"}},
                                                        QVariantMap{{"MountName", "Home"}, {"HostName", "ftp.h"}}});
        QStringList log;
        std::unique_ptr<QMenu> menu(ServersMenu::updatedMenu(
            [&](const QVariantMap &site) { log << site.value("HostName").toString(); }, [&] { log << "configure"; }));
        QStringList items;
        for (QAction *a : menu->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
        QCOMPARE(items, QStringList({"FTP Servers (off)", "Work", "Home", "-", "Configure..."}));
        menu->actions().at(2)->trigger();
        menu->actions().last()->trigger();
        QCOMPARE(log, QStringList({"ftp.h", "configure"}));
        UserDefaults::standard().removeObject(PanefluxFTPSitesList);
        std::unique_ptr<QMenu> empty(ServersMenu::updatedMenu({}, {}));
        QCOMPARE(empty->actions().size(), 3);
    }

    void connectToServer()
    {
        KSConnectServerDialog *dialog = KSConnectServerDialog::sharedLoad();
        const QString folder = dialog->serversFolder();
        QCOMPARE(folder, ConnectServer::serversFolder());
        QStringList mounted;
        dialog->setMounter([&](const QString &a) { mounted << a; });
        dialog->makeKey();
        QCOMPARE(dialog->list()->count(), 0);
        // The address is what a user types first: the field has the focus.
        QApplication::setActiveWindow(dialog->editor()->window());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog->addressField()));

        // "+" twice with a URL: two files named after the host (the folder
        // is made on first use).
        dialog->addressField()->setText(QStringLiteral("sftp://me:pw@srv.example.org/home"));
        dialog->plusButton()->click();
        dialog->plusButton()->click();
        const QByteArray bytes = QFile::encodeName(folder);
        QCOMPARE(ConnectServer::listServerFiles(folder),
                 QList<QByteArray>({bytes + "/srv.example.org 1.inetloc", bytes + "/srv.example.org.inetloc"}));
        QCOMPARE(dialog->list()->count(), 2);
        // Shown in the reverse of the listing order; choosing fills the field.
        QCOMPARE(dialog->list()->recordAtIndex(0).value(listkeys::HostName).toByteArray(),
                 bytes + "/srv.example.org.inetloc");
        dialog->editor()->selectRow(1);
        QCOMPARE(dialog->addressField()->text(), QStringLiteral("sftp://me@srv.example.org/home"));

        // A double click connects to what the field holds, and closes.
        dialog->addressField()->setText(QStringLiteral("smb://me:pw@nas/share"));
        dialog->performDoubleClick(dialog->editor()->table());
        QCOMPARE(mounted, QStringList{"smb://me:pw@nas/share"});
        QVERIFY(!dialog->editor()->window()->isVisible());
        // The field is kept, never with its password.
        QCOMPARE(UserDefaults::standard().stringForKey(ConnectServer::KSCurrentServerAddress),
                 QStringLiteral("smb://me@nas/share"));

        // Deleting every server empties the list and the field.
        dialog->makeKey();
        while (dialog->list()->count() > 0) {
            dialog->editor()->selectRow(0);
            dialog->editor()->editButton()->click();
        }
        QVERIFY(ConnectServer::listServerFiles(folder).isEmpty());
        QVERIFY(dialog->addressField()->text().isEmpty());
        // Closing with an empty field leaves the stored address alone.
        dialog->editor()->close();
        QCOMPARE(UserDefaults::standard().stringForKey(ConnectServer::KSCurrentServerAddress),
                 QStringLiteral("smb://me@nas/share"));
    }
};

PF_TEST_MAIN_WIDGETS(TestPlaceWidgets)
#include "tst_placewidgets.moc"
