// Waymark in the real application: the bundle autostarts from the plug-ins
// folder, its pane goes left of the panels in a splitter, clicks move the
// active panel or open files, the active location's row stays selected,
// mounted file systems come and go with the mount registry, and the eject
// button acts only on a release inside it.
#include "bytefiles.h"
#include "fusemount.h"
#include "memoryfilesystem.h"
#include "pftest.h"

#include "services/favourites.h"
#include "app/ui/applicationshell.h"
#include "app/ui/composition.h"
#include "app/ui/pfwindow.h"
#include "base/notificationcenter.h"
#include "base/filenames.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "panels/filemimedata.h"
#include "panels/panelservices.h"
#include "panels/textpaths.h"
#include "panels/ui/mytableview.h"
#include "panels/volumewatcher.h"
#include "pluginhost/pluginfinder.h"
#include "pluginhost/ui/paneflux.h"

#include <QProcess>
#include <QSplitter>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTreeView>

using namespace pf;

namespace {

class RecordingWorkspace : public PanelWorkspace {
public:
    QStringList opened;
    bool openPath(const QByteArray &path) override { opened << QFile::decodeName(path); return true; }
    void ejectVolume(const QByteArray &) override {}
    bool isEjectable(const QByteArray &) override { return false; }
};

} // namespace

class WaymarkPane : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    std::unique_ptr<ApplicationShell> m_shell;
    RecordingWorkspace m_workspace;
    QList<QByteArray> m_volumes;
    PanefluxProtocol *host() { return Paneflux::sharedInstance(); }
    QTreeView *list() { return m_shell->window()->findChild<QTreeView *>("WaymarkList"); }
    QString dir(const QString &name)
    {
        QDir().mkpath(m_tmp.path() + "/" + name);
        return m_tmp.path() + "/" + name;
    }

    QModelIndex row(const QString &title)
    {
        QAbstractItemModel *m = list()->model();
        for (int s = 0; s < m->rowCount(); ++s) {
            const QModelIndex section = m->index(s, 0);
            if (section.data().toString() == title)
                return section;
            for (int r = 0; r < m->rowCount(section); ++r)
                if (m->index(r, 0, section).data().toString() == title)
                    return m->index(r, 0, section);
        }
        return {};
    }
    QStringList titles()
    {
        QStringList out;
        QAbstractItemModel *m = list()->model();
        for (int s = 0; s < m->rowCount(); ++s) {
            const QModelIndex section = m->index(s, 0);
            out << section.data().toString();
            for (int r = 0; r < m->rowCount(section); ++r)
                out << "  " + m->index(r, 0, section).data().toString();
        }
        return out;
    }
    QString selected()
    {
        const QModelIndexList l = list()->selectionModel()->selectedRows();
        return l.isEmpty() ? QString() : l.first().data().toString();
    }
    void click(const QString &title, bool twice = false)
    {
        const QModelIndex i = row(title);
        QVERIFY2(i.isValid(), qPrintable(title));
        const QPoint at = list()->visualRect(i).center() - QPoint(20, 0);
        if (twice)
            QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
    }
    QPoint ejectPoint(const QString &title)
    {
        const QRect r = list()->visualRect(row(title));
        return QPoint(r.right() - 21 + 9, r.center().y());
    }

    // A drag from outside the list (a panel, another application) dropped
    // at pos; answers whether the list took it.
    bool drop(const QStringList &paths, const QPoint &pos, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
    {
        QList<QByteArray> raw;
        for (const QString &p : paths)
            raw << QFile::encodeName(p);
        return drop(raw, pos, offered);
    }
    bool drop(const QList<QByteArray> &paths, const QPoint &pos, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
    {
        std::unique_ptr<QMimeData> data(FileMimeData::forRawPaths(paths, false));
        QWidget *vp = list()->viewport();
        QDragEnterEvent enter(pos, offered, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(vp, &enter);
        QDragMoveEvent move(pos, offered, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(vp, &move);
        if (!move.isAccepted()) {
            // A refused drag leaves, as a real one does.
            QDragLeaveEvent leave;
            QApplication::sendEvent(vp, &leave);
            return false;
        }
        QDropEvent dropped(QPointF(pos), offered, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(vp, &dropped);
        return dropped.isAccepted();
    }
    QStringList storedDescriptions()
    {
        QStringList out;
        for (const QVariant &e : UserDefaults::standard().arrayForKey(Favourites::FavoriteItems))
            out << e.toMap().value("Description").toString().remove(m_tmp.path());
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Only Waymark in the plug-ins folder.
        const QString plugins = m_tmp.path() + "/Plug-Ins";
        QVERIFY(pftest::copyFolder(qEnvironmentVariable("PF_BINARY_DIR") + "/Plug-Ins/Waymark.bundle", plugins + "/Waymark.bundle"));
        qputenv("PANEFLUX_PLUGINS_DIR", QFile::encodeName(plugins));
        m_volumes = {QFile::encodeName(dir("VOL"))};
        Places::setMountListOverrideForTesting(&m_volumes);
        QFile note(dir("A") + "/../note.txt");
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.close();
        UserDefaults::standard().setObject(Favourites::FavoriteItems,
            QVariantList{QVariantMap{{"Description", dir("A")}}, QVariantMap{{"Description", "srv::/docs"}},
                         QVariantMap{{"Description", dir("B")}}, QVariantMap{{"Description", m_tmp.path() + "/note.txt"}}});
        Composition::installServices();
        PanelServices::setWorkspace(&m_workspace);
        m_shell = std::make_unique<ApplicationShell>();
        m_shell->start();
        QTRY_VERIFY_WITH_TIMEOUT(list(), 10000);
        QVERIFY(QTest::qWaitForWindowActive(m_shell->window()));
    }
    void cleanupTestCase()
    {
        m_shell.reset();
        PanelServices::setWorkspace(nullptr);
        Places::setMountListOverrideForTesting(nullptr);
        QProcess::execute("rm", {"-rf", "--", m_tmp.path()}); // names that are not UTF-8 too
    }

    void paneBesideThePanels()
    {
        PfWindow *w = m_shell->window();
        auto *split = qobject_cast<QSplitter *>(w->centralWidget());
        QVERIFY(split);
        QCOMPARE(split->widget(0)->objectName(), QString("NavDrawer"));
        QCOMPARE(split->widget(1)->objectName(), QString("workArea"));
        // 200 when the window has the room (the panels keep their minimum).
        const int room = split->width() - split->handleWidth() - split->widget(1)->minimumSizeHint().width();
        QCOMPARE(split->sizes().first(), qMin(200, room));
        QTRY_VERIFY_WITH_TIMEOUT(w->findChild<QWidget *>("left")->isVisible(), 10000);
        // Sections and rows; the share text is not a place.
        QCOMPARE(titles(), (QStringList{"DEVICES", "  " + Places::volumeDisplayName("/"), "  VOL", "PLACES", "  A", "  B", "  note.txt"}));

        // A second start (the toolbar button) changes nothing.
        const void *before = list()->model()->index(0, 0).internalPointer();
        PluginFinder::sharedInstance().launchPlugInWithIdentifier("com.Kestrum.PanefluxPlugin.Waymark", false);
        QCOMPARE(w->centralWidget(), static_cast<QWidget *>(split));
        QCOMPARE(list()->model()->index(0, 0).internalPointer(), before);

        // Moving the divider stores the width.
        split->setSizes({100, split->width() - 100 - split->handleWidth()});
        Q_EMIT split->splitterMoved(100, 1);
        QCOMPARE(UserDefaults::standard().doubleForKey("WMDrawerWidth", 0), 100.0);
    }

    void clickRules()
    {
        int posted = 0;
        QObject owner;
        NotificationCenter::defaultCenter().addObserver(&owner, "WMMouseDown", [&](const Notification &) { ++posted; });

        click("A");
        QTRY_COMPARE_WITH_TIMEOUT(host()->sourcePath(), dir("A"), 15000);
        QCOMPARE(posted, 1);
        // The active location's row is selected; a folder that is no row's
        // path leaves no selection.
        QTRY_COMPARE(selected(), QString("A"));
        host()->switchPanefluxToPath(dir("B"));
        QTRY_COMPARE(selected(), QString("B"));
        host()->switchPanefluxToPath(dir("elsewhere"));
        QTRY_COMPARE(selected(), QString());

        // A section title: nothing selected, nothing posted.
        click("PLACES");
        QCOMPARE(posted, 1);
        QCOMPARE(selected(), QString());

        // A file opens with its default application; the panel stays.
        click("note.txt");
        QCOMPARE(m_workspace.opened, QStringList{m_tmp.path() + "/note.txt"});
        QCOMPARE(host()->sourcePath(), dir("elsewhere"));
        // A double click acts as a single click; a device shows its root.
        click("VOL", true);
        QTRY_COMPARE(host()->sourcePath(), dir("VOL"));
        QTRY_COMPARE(selected(), QString("VOL"));
        NotificationCenter::defaultCenter().removeObserver(&owner);
    }

    void fileSystemsAndEject()
    {
        auto fs = pftest::makeMemoryFs<>();
        fs->addFolder("/docs");
        host()->mountFileSystem(fs);
        const QString name = fs->identifier();
        QTRY_VERIFY(row(name).isValid());
        QVERIFY(titles().contains("FILE SYSTEMS"));
        QVERIFY(row(name).data(Qt::UserRole + 2).toBool()); // an eject button

        // A click shows the file system in the active panel; a click on the
        // place of the folder the panel showed before then moves back.
        click(name);
        QTRY_COMPARE(host()->activeFileSystem(), std::shared_ptr<KSFileSystemProtocol>(fs));
        QTRY_COMPARE(selected(), name);
        host()->switchPanefluxToPath(dir("A"));
        QTRY_VERIFY(!host()->activeFileSystem());
        QTRY_COMPARE(selected(), QString("A"));

        // Press on eject, move out, release: nothing is sent.
        QWidget *vp = list()->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, ejectPoint(name));
        QMouseEvent move(QEvent::MouseMove, QPointF(ejectPoint(name) - QPoint(60, 0)), vp->mapToGlobal(QPointF(ejectPoint(name) - QPoint(60, 0))),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, ejectPoint(name) - QPoint(60, 0));
        QCOMPARE(host()->mountedFileSystems().size(), 1);
        QCOMPARE(selected(), QString("A")); // the press did not choose the row
        // Released inside: unmounted, and the row goes with the rebuild.
        QTest::mouseClick(vp, Qt::LeftButton, {}, ejectPoint(name));
        QTRY_COMPARE(host()->mountedFileSystems().size(), 0);
        QTRY_VERIFY(!titles().contains("FILE SYSTEMS"));
    }


    void dropsOnTheList()
    {
        host()->switchPanefluxToPath(dir("A"));
        QTRY_COMPARE(selected(), QString("A"));
        // Three files between A and B: only the first becomes a place, there;
        // the share text stays stored after A. The active location's row
        // stays selected through the rebuild.
        const QRect b = list()->visualRect(row("B"));
        QVERIFY(drop({dir("C"), dir("D"), dir("E")}, QPoint(b.center().x(), b.top() + 1)));
        QCOMPARE(titles().mid(titles().indexOf("PLACES")), (QStringList{"PLACES", "  A", "  C", "  B", "  note.txt"}));
        QCOMPARE(selected(), QString("A"));
        QCOMPARE(storedDescriptions(), (QStringList{"/A", "srv::/docs", "/C", "/B", "/note.txt"}));

        // A file dropped onto a place on the same volume is moved there, no
        // question asked.
        QFile f(dir("src") + "/moved.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        QVERIFY(drop({f.fileName()}, list()->visualRect(row("C")).center()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir("C") + "/moved.txt") && !f.exists(), 10000);
        // A name that is not UTF-8, with its look-alike (the bytes of U+FFFD
        // where the Latin-1 byte is) beside it: the dragged item itself moves.
        const QByteArray src = QFile::encodeName(dir("src"));
        const QByteArray latin1 = src + "/caf\xE9.txt", lookAlike = src + "/caf\xEF\xBF\xBD.txt";
        for (const QByteArray &p : {latin1, lookAlike}) {
            const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, p.constData(), size_t(p.size())), ssize_t(p.size()));
            ::close(fd);
        }
        QVERIFY(drop(QList<QByteArray>{latin1}, list()->visualRect(row("C")).center()));
        const QByteArray arrived = QFile::encodeName(dir("C")) + "/caf\xE9.txt";
        QTRY_VERIFY_WITH_TIMEOUT(::access(arrived.constData(), F_OK) == 0, 10000);
        QCOMPARE(::access(latin1.constData(), F_OK), -1);
        QCOMPARE(::access(lookAlike.constData(), F_OK), 0); // the look-alike stays where it was
        QCOMPARE(::access((QFile::encodeName(dir("C")) + "/caf\xEF\xBF\xBD.txt").constData(), F_OK), -1);

        // Refused: between devices.
        QVERIFY(!drop({dir("D")}, list()->visualRect(row("DEVICES")).center()));
        QVERIFY(!row("D").isValid());
    }

    // A folder whose name is not UTF-8, dragged into PLACES beside its two
    // look-alikes (the text it shows, and U+FFFD where its byte is): the
    // place keeps the folder's bytes, stored as pins are, and opens that
    // folder.
    void placeKeepsTheBytes()
    {
        const QByteArray root = QFile::encodeName(m_tmp.path());
        const QByteArray byteDir = root + "/dir\xff", shownDir = root + "/dir\\xFF",
                         replacedDir = root + "/dir\xef\xbf\xbd";
        for (const QByteArray &d : {byteDir, shownDir, replacedDir})
            QVERIFY(::mkdir(d.constData(), 0755) == 0 || errno == EEXIST);
        const QRect first = list()->visualRect(list()->model()->index(0, 0, row("PLACES")));
        QVERIFY(drop(QList<QByteArray>{byteDir}, QPoint(first.center().x(), first.top() + 1)));

        QList<QVariant> stored;
        for (const QVariant &e : UserDefaults::standard().arrayForKey(Favourites::FavoriteItems))
            if (fileNames::pathOf(e.toMap().value("Description")).startsWith(root + "/dir"))
                stored << e.toMap().value("Description");
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().typeId(), int(QMetaType::QByteArray));
        QCOMPARE(stored.first().toByteArray(), byteDir);

        click("dir\\xFF");
        QTRY_COMPARE_WITH_TIMEOUT(textPaths::bytesOf(host()->sourcePath()), byteDir, 15000);
        QTRY_COMPARE(selected(), QString("dir\\xFF"));
    }

    // A volume mounted at a name that is not UTF-8, beside folders that show
    // or decode alike: DEVICES lists it under the name it shows, and its row
    // shows the mount's own files in the active panel.
    void deviceAtByteMountPoint()
    {
        const QByteArray base = QFile::encodeName(QDir::homePath()) + "/vols";
        QVERIFY(::mkdir(base.constData(), 0755) == 0 || errno == EEXIST);
        const QByteArray mountPoint = base + "/mnt\xff";
        for (const QByteArray &l : {base + "/mnt\xef\xbf\xbd", base + "/mnt\\xFF"}) {
            QVERIFY(::mkdir(l.constData(), 0755) == 0);
            QVERIFY(pftest::writeBytes(l + "/look-alike.txt", "not the volume\n"));
        }
        QVERIFY(pftest::writeBytes(QFile::encodeName(dir("mount-source")) + "/only-in-mount.txt", "in the volume\n"));
        auto fuse = fusetest::FuseMount::bindAt(dir("mount-source"), mountPoint);
        FUSETEST_REQUIRE(fuse);
        Places::setMountListOverrideForTesting(nullptr);
        NotificationCenter::workspaceCenter().post(VolumeWatcher::DidMount, {}, {{VolumeWatcher::DevicePath, mountPoint}});
        QCOMPARE(Places::volumeDisplayName(mountPoint), QString("mnt\\xFF"));
        QTRY_VERIFY(row("mnt\\xFF").isValid());
        QVERIFY(!row(QString::fromUtf8("mnt\xef\xbf\xbd")).isValid());
        list()->scrollTo(row("mnt\\xFF")); // the system's own volumes come first
        click("mnt\\xFF");
        MyTableView *panel = m_shell->window()->currentPanel();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(panel->getRawPath(), mountPoint, 15000);
        QTRY_VERIFY(panel->indexOfPath(mountPoint + "/only-in-mount.txt") > 0);
        QCOMPARE(panel->rowCount(), 2); // "..", only-in-mount.txt
        // The panel leaves the volume, so that it can be unmounted at once.
        panel->displayLocation(QFile::encodeName(dir("A")));
        QTRY_COMPARE(panel->getRawPath(), QFile::encodeName(dir("A")));
        Places::setMountListOverrideForTesting(&m_volumes);
        fuse.reset();
        for (const QByteArray &l : {base + "/mnt\xef\xbf\xbd", base + "/mnt\\xFF"})
            QCOMPARE(::unlink((l + "/look-alike.txt").constData()) | ::rmdir(l.constData()), 0);
        QCOMPARE(::rmdir(mountPoint.constData()) | ::rmdir(base.constData()), 0);
    }
};

PF_TEST_MAIN_WIDGETS(WaymarkPane)
#include "tst_waymarkpane.moc"
