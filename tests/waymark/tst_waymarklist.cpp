// The pane's list without widgets: the rebuild of its sections from
// injected volume, registry and share sources and "FavoriteItems", the
// stored form of PLACES (entries the pane does not show survive), and the
// drop rules of place and file drags.
#include "memoryfilesystem.h"
#include "pftest.h"

#include "services/favourites.h"
#include "base/userdefaults.h"
#include "waymarklist.h"

#include <cerrno>
#include <sys/stat.h>

using namespace pf;

namespace {

// Stands in for the system with plain lists. The list under test works on the same object the test
// holds, so a test changes these fields and calls fillEntries() again to see the effect.
class FakeSources : public WaymarkSources {
public:
    QList<QByteArray> volumes{"/"};
    // Kept apart from volumes, so a root can be ejectable, on a server, both or neither.
    QList<QByteArray> ejectable, servers;
    QList<std::shared_ptr<KSFileSystemProtocol>> fileSystems;
    QStringList shares;
    QList<QByteArray> mountedLocalVolumePaths() override { return volumes; }
    // "/" gets a fixed name and other roots their last component: in "/media/u/STICK" the last
    // slash is at 8, so the name starts at 9 and is "STICK".
    QString volumeDisplayName(const QByteArray &root) override
    {
        return root == "/" ? QString("Computer") : QString::fromUtf8(root.mid(root.lastIndexOf('/') + 1));
    }
    bool isServerVolume(const QByteArray &root) override { return servers.contains(root); }
    bool isEjectable(const QByteArray &root) override { return ejectable.contains(root); }
    QList<std::shared_ptr<KSFileSystemProtocol>> mountedFileSystems() override { return fileSystems; }
    QStringList shareNames() override { return shares; }
    QString iconForPath(const QByteArray &) override { return "folder"; }
};

// Flattens the list for comparing: section titles flush left, records indented by two spaces, and
// "^" after those that can be ejected. A section without records still gives its title line.
QStringList rows(const WaymarkList &l)
{
    QStringList out;
    for (const auto &s : l.sections()) {
        out << s->name();
        for (int i = 0; i < s->count(); ++i)
            out << QStringLiteral("  ") + s->recordAtIndex(i)->name() + (s->recordAtIndex(i)->has(wm::HasEject) ? "^" : "");
    }
    return out;
}

// Takes any variant because stored descriptions come in several kinds: path strings, raw bytes,
// session maps and even a number.
QVariantMap fav(const QVariant &d) { return {{"Title", "t"}, {"Description", d}}; }
QByteArray bytes(const QString &path) { return QFile::encodeName(path); }

} // namespace

// Tests set up m_src and "FavoriteItems", build a WaymarkList on both and call fillEntries(), then
// compare its rows or, after saveFavorites(), what was stored. Changes to the list reach the
// defaults through saveFavorites(), so a test must call it before reading them back. Folders made
// in m_tmp stay for later tests, while init() resets defaults and sources.
class WaymarkListTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    std::unique_ptr<UserDefaults> m_defaults;
    FakeSources m_src;
    // Creates the folder on each call and returns its path, so it serves both to make a place and
    // to name it later. An existing folder is no error for mkpath().
    QString dir(const QString &name)
    {
        QDir().mkpath(m_tmp.path() + "/" + name);
        return m_tmp.path() + "/" + name;
    }

private Q_SLOTS:
    void init()
    {
        // The file is the same for all tests, so the key left by the test before has to be removed
        // as well.
        m_defaults = std::make_unique<UserDefaults>(m_tmp.path() + "/defaults.json");
        m_defaults->removeObject(Favourites::FavoriteItems);
        m_src = FakeSources();
    }

    void rebuildTable()
    {
        // Devices: "/" never gets an eject for being ejectable; another
        // volume root does, and a server volume does either way.
        m_src.volumes = {"/", "/media/u/STICK", "/media/u/plain", "/run/user/1/gvfs/srv"};
        m_src.ejectable = {"/", "/media/u/STICK"};
        m_src.servers = {"/run/user/1/gvfs/srv"};
        // B is stored with a trailing slash, which stays in its path but does not show in its
        // name.
        m_defaults->setObject(Favourites::FavoriteItems, QVariantList{fav(dir("A")), fav(dir("B") + "/")});
        WaymarkList l(m_src, *m_defaults);
        l.fillEntries();
        QCOMPARE(rows(l), (QStringList{"DEVICES", "  Computer", "  STICK^", "  plain", "  srv^", "PLACES", "  A", "  B"}));
        // Every row of DEVICES counts, the root and the server volume included.
        QCOMPARE(l.drivesCount(), 4);

        // FILE SYSTEMS only while something is mounted, always with eject.
        auto fs = pftest::makeMemoryFs<>();
        m_src.fileSystems = {fs};
        m_src.shares = {"Office", "Attic"};
        l.fillEntries();
        // Skips the title DEVICES and its four rows, then takes the six lines up to the title
        // PLACES. The shares keep the order of their source and are not sorted.
        QCOMPARE(rows(l).mid(5, 6), (QStringList{"FILE SYSTEMS", "  " + fs->identifier() + "^", "SHARES", "  Office", "  Attic", "PLACES"}));
        QCOMPARE(l.recordForFileSystem(fs.get())->fileSystem(), fs);
        m_src.fileSystems.clear();
        m_src.shares.clear();
        l.fillEntries();
        QVERIFY(!rows(l).contains("FILE SYSTEMS"));

        // Exact path matching: a trailing slash is not the same folder; a
        // device above a place with the same path wins.
        QVERIFY(!l.recordForPath(bytes(dir("B"))));
        QCOMPARE(l.recordForPath(bytes(dir("B") + "/"))->name(), QString("B"));
        m_defaults->setObject(Favourites::FavoriteItems, QVariantList{fav("/")});
        l.fillEntries();
        // The same path is now both a device and a place, so the parent section is what tells
        // which record was found.
        QCOMPARE(l.recordForPath("/")->parent()->type(), int(WMItemSection::Devices));
    }

    void placesFromFavoriteItems()
    {
        // No key: the seven defaults (those that exist), not stored.
        WaymarkList l(m_src, *m_defaults);
        l.fillEntries();
        // Built with the same filter as the list, since which of the default folders exist depends
        // on the machine.
        QStringList expected;
        for (const QString &p : Favourites::defaultFolders())
            if (QFileInfo::exists(p))
                expected << "  " + WaymarkList::displayNameOfPath(bytes(p));
        // The first two lines are DEVICES and its single row from the default volume "/".
        QCOMPARE(rows(l).mid(2), QStringList{"PLACES"} + expected);
        QVERIFY(!m_defaults->contains(Favourites::FavoriteItems));
        // All seven are counted here, whether or not the folders exist.
        QCOMPARE(WaymarkList::defaultFavorites().size(), 7);

        // []: no PLACES section; only missing folders: a title with no rows.
        m_defaults->setObject(Favourites::FavoriteItems, QVariantList{});
        l.fillEntries();
        // An empty list is a choice the user has stored, so the defaults must not come back in its
        // place.
        QCOMPARE(rows(l), (QStringList{"DEVICES", "  Computer"}));
        m_defaults->setObject(Favourites::FavoriteItems, QVariantList{fav(m_tmp.path() + "/gone")});
        l.fillEntries();
        QCOMPARE(rows(l).last(), QString("PLACES"));
    }

    // A place whose name is not UTF-8 is read from its stored bytes, shows
    // its display text, is found by its bytes and is stored back as bytes;
    // a relative record is no place.
    void placeOfBytes()
    {
        // Built from bytes because a lone E9 is not valid UTF-8, and a name that went through text
        // could come back changed.
        const QByteArray latin1 = bytes(m_tmp.path()) + "/caf\xe9";
        QVERIFY(::mkdir(latin1.constData(), 0700) == 0 || errno == EEXIST);
        m_defaults->setObject(Favourites::FavoriteItems,
                              QVariantList{fav(latin1), fav(dir("A")), fav(QStringLiteral("A"))});
        WaymarkList l(m_src, *m_defaults);
        l.fillEntries();
        // The byte that cannot be decoded is shown as the four characters \xE9. The relative "A"
        // gives no row, so just two places appear.
        QCOMPARE(rows(l).mid(2), (QStringList{"PLACES", "  caf\\xE9", "  A"}));
        QVERIFY(l.recordForPath(latin1));
        // EF BF BD is the UTF-8 form of the replacement character. A lookup that compared decoded
        // text could take this for the same folder.
        QVERIFY(!l.recordForPath(bytes(m_tmp.path()) + "/caf\xef\xbf\xbd"));
        l.saveFavorites();
        const QVariantList stored = m_defaults->arrayForKey(Favourites::FavoriteItems);
        // Two places were shown but three entries are stored: the relative record survives the
        // saving too.
        QCOMPARE(stored.size(), 3);
        // The entry keeps its type, as text could not hold the byte; the plain name of A below can
        // still be read as a string.
        QCOMPARE(stored.at(0).toMap().value("Description").typeId(), int(QMetaType::QByteArray));
        QCOMPARE(stored.at(0).toMap().value("Description").toByteArray(), latin1);
        QCOMPARE(stored.at(1).toMap().value("Description").toString(), dir("A"));
    }

    void savingKeepsWhatIsNotShown()
    {
        // Share texts, session records and folders on unmounted volumes stay
        // where they were, after the shown entry they followed.
        const QVariantMap session{{"HostName", "ftp.example.org"}, {"CurrentDir", "/pub"}};
        // Shown are A, B and C. The share text comes before any shown entry, the session follows
        // A, the folder on the unmounted volume follows B, and 42 follows C.
        const QVariantList stored{fav("srv::/docs"), fav(dir("A")), fav(session), fav(dir("B")),
                                  fav("/media/u/OFF/x"), fav(dir("C")), fav(42)};
        m_defaults->setObject(Favourites::FavoriteItems, stored);
        WaymarkList l(m_src, *m_defaults);
        l.fillEntries();
        QCOMPARE(rows(l).mid(2), (QStringList{"PLACES", "  A", "  B", "  C"}));

        // Remove B (its follower moves to the end), add D before A.
        l.placesSection()->removeRecord(*l.placesSection()->recordAtIndex(1));
        l.addPlace(bytes(dir("D")), 0);
        l.saveFavorites();
        QStringList descs;
        for (const QVariant &e : m_defaults->arrayForKey(Favourites::FavoriteItems)) {
            const QVariant d = e.toMap().value("Description");
            // Cuts off the temporary folder so that places read as "/A", and gives the session map
            // a word of its own, as it has no text form.
            descs << (d.typeId() == QMetaType::QVariantMap ? QString("session") : d.toString().remove(m_tmp.path()));
        }
        // The share text stays in front, even of the new D. A and C each bring their follower
        // along, and the entry that followed B, now without its leader, comes last.
        QCOMPARE(descs, (QStringList{"srv::/docs", "/D", "/A", "session", "/C", "42", "/media/u/OFF/x"}));
        // Written entries carry "Description" and "Name", no "Title".
        const QVariantMap first = m_defaults->arrayForKey(Favourites::FavoriteItems).at(1).toMap();
        QCOMPARE(first.value("Name").toString(), QString("D"));
        QVERIFY(!first.contains("Title"));
    }

    // childIndex is a gap counted before the dragged place is taken out. Moving A to 3 means
    // before D, and once A has left its old place the order is B, C, A, D; 4 is the gap after the
    // last of four.
    void reorderAndDragOut_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<int>("childIndex");
        QTest::addColumn<QString>("expected");
        QTest::newRow("A before D") << "A" << 3 << "BCAD";
        QTest::newRow("D before A") << "D" << 0 << "DABC";
        QTest::newRow("B to the end") << "B" << 4 << "ACDB";
        // A drop that changes nothing still counts as a successful move.
        QTest::newRow("C onto its own place") << "C" << 2 << "ABCD";
    }
    void reorderAndDragOut()
    {
        QFETCH(QString, dragged);
        QFETCH(int, childIndex);
        QFETCH(QString, expected);
        QVariantList stored;
        for (const QString n : {"A", "B", "C", "D"})
            stored << fav(dir(n));
        m_defaults->setObject(Favourites::FavoriteItems, stored);
        WaymarkList l(m_src, *m_defaults);
        l.fillEntries();
        // Reads the stored entries, not the rows, so that the saving is checked along with the
        // move. The folders have one-letter names, so joining them gives a short word to compare.
        const auto order = [&] {
            QString out;
            for (const QVariant &e : m_defaults->arrayForKey(Favourites::FavoriteItems))
                out += QFileInfo(e.toMap().value("Description").toString()).fileName();
            return out;
        };
        // The drag carries a decoded copy of the record; it equals the record.
        const auto copy = WMItemSection::decode(l.recordForPath(bytes(dir(dragged)))->encode());
        QVERIFY(l.movePlace(*copy, childIndex));
        l.saveFavorites();
        QCOMPARE(order(), expected);
        // Dragged out: removed and stored.
        l.removePlace(*copy);
        l.saveFavorites();
        QCOMPARE(order(), QString(expected).remove(dragged));
        // With the place gone the copy matches nothing, and the move reports failure instead of
        // putting it back.
        QVERIFY(!l.movePlace(*copy, 0));
    }

    // A childIndex of -1 means a drop onto the target itself, and 0 or more a drop into the gap at
    // that index. The mask holds the operations the source offers, and sameVolume is what the
    // volume question will answer.
    void dropRules_data()
    {
        QTest::addColumn<QString>("drag");  // "place" or "files:N"
        QTest::addColumn<QString>("target"); // "places", "place", "device", "fs", "top"
        QTest::addColumn<int>("childIndex");
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("sameVolume");
        QTest::addColumn<int>("expected");
        // The source offers everything, but a place dragged within the list can just be moved.
        QTest::newRow("place between places") << "place" << "places" << 2 << int(DragEvery) << true << int(DragMove);
        QTest::newRow("place onto a place") << "place" << "place" << -1 << int(DragEvery) << true << int(DragNone);
        QTest::newRow("place onto a device") << "place" << "device" << -1 << int(DragEvery) << true << int(DragNone);
        QTest::newRow("place between devices") << "place" << "devices" << 0 << int(DragEvery) << true << int(DragNone);
        QTest::newRow("place at the top level") << "place" << "top" << 1 << int(DragMove) << true << int(DragMove);
        // Files dropped between places are answered with copy when everything is offered, and with
        // move when the source allows nothing else, as the next row shows.
        QTest::newRow("one file between places") << "files:1" << "places" << 1 << int(DragEvery) << true << int(DragCopy);
        QTest::newRow("three files between places") << "files:3" << "places" << 1 << int(DragMove) << true << int(DragMove);
        QTest::newRow("files between devices") << "files:1" << "devices" << 0 << int(DragEvery) << true << int(DragNone);
        QTest::newRow("same volume, every") << "files:1" << "place" << -1 << int(DragEvery) << true << int(DragEvery);
        // Across volumes the full mask is narrowed to copy. A mask of generic alone gives every
        // operation, and move alone gives none.
        QTest::newRow("other volume, every") << "files:1" << "device" << -1 << int(DragEvery) << false << int(DragCopy);
        QTest::newRow("other volume, generic") << "files:1" << "device" << -1 << int(DragGeneric) << false << int(DragEvery);
        QTest::newRow("other volume, move only") << "files:1" << "place" << -1 << int(DragMove) << false << int(DragNone);
        QTest::newRow("files onto a file system") << "files:1" << "fs" << -1 << int(DragEvery) << true << int(DragNone);
        QTest::newRow("files onto a section") << "files:1" << "places" << -1 << int(DragEvery) << true << int(DragNone);
    }
    void dropRules()
    {
        QFETCH(QString, drag);
        QFETCH(QString, target);
        QFETCH(int, childIndex);
        QFETCH(int, mask);
        QFETCH(bool, sameVolume);
        QFETCH(int, expected);
        m_src.volumes = {"/"};
        m_src.fileSystems = {pftest::makeMemoryFs<>()};
        m_defaults->setObject(Favourites::FavoriteItems, QVariantList{fav(dir("A"))});
        WaymarkList l(m_src, *m_defaults);
        l.fillEntries();
        // The fake sources have no shares, so the sections are DEVICES at 0, FILE SYSTEMS at 1 and
        // then PLACES. A target missing from this table would come back null and pass for the top
        // level.
        const QHash<QString, const WMItemSection *> nodes{
            {"places", l.placesSection()}, {"place", l.placesSection()->recordAtIndex(0)},
            {"devices", l.sections().at(0).get()}, {"device", l.sections().at(0)->recordAtIndex(0)},
            {"fs", l.sections().at(1)->recordAtIndex(0)}, {"top", nullptr}};
        DropProposal p;
        p.placeDrag = drag == "place";
        // "files:3" is cut at the colon and gives /tmp/f0 to /tmp/f2. A place drag gets no paths.
        for (int i = 0; !p.placeDrag && i < drag.section(':', 1).toInt(); ++i)
            p.paths << QByteArray("/tmp/f") + QByteArray::number(i);
        p.item = nodes.value(target);
        p.childIndex = childIndex;
        p.sourceMask = mask;
        QList<QByteArray> asked;
        // The volume question is answered by the row, so the dragged files need not exist. The log
        // shows which path was asked about.
        const int op = validateDrop(p, [&](const QByteArray &a, const QByteArray &) { asked << a; return sameVolume; });
        QCOMPARE(op, expected);
        // Some rows are decided without asking about volumes at all, so an empty log is allowed.
        if (!asked.isEmpty())
            QCOMPARE(asked.first(), QByteArray("/tmp/f0")); // the first dragged path decides
    }

    void volumesByDevice()
    {
        QVERIFY(sameVolumeByDevice(bytes(dir("A")), bytes(dir("B"))));
        // /proc is a file system of its own, so its device number differs from that of any folder
        // on disk.
        QVERIFY(!sameVolumeByDevice(bytes(dir("A")), "/proc"));
        // A path that cannot be looked up has no device to compare, and the answer is then no.
        QVERIFY(!sameVolumeByDevice(bytes(m_tmp.path() + "/missing"), bytes(dir("A"))));
        // A dragged name that is not UTF-8 is looked up by its own bytes.
        const QByteArray latin1 = QFile::encodeName(dir("A")) + "/caf\xE9";
        // This folder lies inside A, apart from the one placeOfBytes() makes, so creating it must
        // succeed here.
        QVERIFY(::mkdir(latin1.constData(), 0700) == 0);
        QVERIFY(sameVolumeByDevice(latin1, bytes(dir("B"))));
    }

    void dragFormKeepsIdentity()
    {
        // The record stands alone, outside any section: its encoded form has to carry all that the
        // comparison needs.
        WMItemSection a("A", WMItemSection::Record);
        a.setObject("/x", wm::Path);
        const auto back = WMItemSection::decode(a.encode());
        QVERIFY(back && *back == a);
        QCOMPARE(back->objectForKey(wm::Path).toString(), QString("/x"));
        // Bytes that are no encoded record, and no bytes at all, give null, so a caller has to
        // check the result before using it.
        QVERIFY(!WMItemSection::decode("garbage"));
        QVERIFY(!WMItemSection::decode({}));
    }
};

PF_TEST_MAIN_CORE(WaymarkListTest)
#include "tst_waymarklist.moc"
