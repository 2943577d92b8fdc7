// The track trees, the player's file system over a test volume, the finder
// of player volumes, and a phone over a fake device service.
#include "dbbuilder.h"
#include "fakedevice.h"
#include "bytefiles.h"
#include "pftest.h"
#include "treenames.h"

#include "base/filenames.h"
#include "base/places.h"
#include "iTunesDB/musicdb.h"
#include "mipodfilesystem.h"
#include "theipod.h"
#include "tracktrees.h"

#include <QProcess>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;
using namespace pf::tunedeck;
using dbb::Builder;
using dbb::Playlist;
using dbb::Track;

namespace {


// Holds a parsed database and the trees over it together. The trees hand out the database's own
// Mhit pointers (the tests compare them with trackWithId), so the two share one lifetime. Members
// are destroyed in reverse order, so the trees go before the tracks they point to; keep db
// declared first.
struct Library {
    std::unique_ptr<MusicDB> db;
    TrackTrees trees;
};

// Trees built as the file system builds them, from tracks and playlists.
std::unique_ptr<Library> library(const QList<Track> &tracks, const QList<Playlist> &playlists = {})
{
    Builder b;
    auto lib = std::make_unique<Library>();
    lib->db = MusicDB::fromBytes(b.database({b.tracks(tracks), b.playlists(playlists)}));
    // Bytes that do not parse give a null library, which the tests catch with QVERIFY(lib) before
    // they touch the trees.
    if (!lib->db)
        return nullptr;
    // Tracks go in before playlists, in database order. The order decides the names: the first
    // track of a title keeps it plain, later ones are numbered in "Songs", and a playlist then
    // starts from the name its track already has.
    for (Mhit *t : lib->db->tracksArray())
        lib->trees.addTrack(t);
    for (quint32 id : lib->db->playlistsIDs()) {
        const MhypNode *p = lib->db->MhypTable().mhypOfPlistID(id);
        // The master playlist is left out here, so "/Playlists" holds just the others and the
        // master's items add no second entry for a track.
        if (p->master)
            continue;
        // A playlist without a name is passed on as an empty string, leaving the trees to choose
        // an entry name for it. The id ties the items added below to this folder, since several
        // playlists may share a name. Items whose track id is not in the database are skipped.
        lib->trees.addPlaylist(lib->db->nameOfMhyp(p).value_or(""), id);
        for (const MhipNode &item : p->items)
            if (Mhit *t = lib->db->trackWithId(item.track_id))
                lib->trees.addTrack(t, id);
    }
    return lib;
}

// Makes a track whose location and size follow from its id: id 2 with "m4a" gives
// ":iPod_Control:Music:F00:T2.m4a" and 200 bytes. Tests that need real files set the size
// themselves afterwards.
Track track(quint32 id, const QString &title, const QString &artist, const QString &album, const QString &ext = "mp3")
{
    Track t;
    t.id = id;
    t.title = title;
    t.artist = artist;
    t.album = album;
    // An empty extension adds no dot either, so id 1 gives ":iPod_Control:Music:F00:T1". The entry
    // name in the trees still gets its dot in that case, as the paths "/Songs/Big." and
    // "/Songs/Esc." below show.
    t.location = QString(":iPod_Control:Music:F00:T%1%2").arg(id).arg(ext.isEmpty() ? "" : "." + ext);
    t.size = 100 * id;
    return t;
}

// Gives contents that reveal lost or swapped blocks. The term i * 7 alone repeats every 256 bytes;
// i >> 9 adds one for each 512, so byte 0 is the seed, byte 256 is the seed again and byte 512 is
// seed + 1. The seed, a track's id in these tests, tells one file from another.
QByteArray bytesOf(int n, char seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(seed + i * 7 + (i >> 9));
    return b;
}

// A file's bytes by its exact path.
using pftest::readBytes;


} // namespace

// The tests run as private slots in the order declared, and a slot ending in _data supplies the
// rows for the one named before the suffix. They share one temporary folder, so a volume or local
// file name used twice means the same path. The device backend and the mount list are process-wide
// overrides that point at local objects of a test, so each has to be withdrawn before its object
// goes away.
class TunedeckFS : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

    // A player volume with three tracks (one of 200,000 bytes) and a playlist.
    QString makeVolume(const QString &name, QList<Track> *tracksOut = nullptr)
    {
        const QString root = m_tmp.filePath(name);
        QList<Track> tracks{track(1, "Small", "Ann", "First"), track(2, "Big", "Ann", "First", "m4a"),
                            track(3, "Talk", "Bob", "", "mp3")};
        // The sizes must be set before the database is built and the files are written, because
        // both take them from here. That way the size the database states is also the length of
        // the file on the volume.
        tracks[0].size = 500;
        tracks[1].size = 200000;
        // The podcast track is what makes a "Podcasts" folder appear, so this volume has seven
        // root folders instead of the usual six.
        tracks[2].media = MediaPodcast;
        tracks[2].size = 9000;
        Builder b;
        // "Library" is the master playlist and should not be listed. "Mix" holds the tracks in the
        // order 2, 1, and leaves out the podcast.
        const QByteArray db = b.database({b.tracks(tracks), b.playlists({{"Library", 50, true, {1, 2, 3}}, {"Mix", 51, false, {2, 1}}})});
        QList<QPair<QString, QByteArray>> files;
        for (const Track &t : tracks)
            files.append({dbb::playerPath(t.location), bytesOf(int(t.size), char(t.id))});
        // An empty path means the volume could not be written. On success the caller can also get
        // the tracks, whose locations lead to the original files for comparing with a copy.
        if (!dbb::makeVolume(root, db, files))
            return {};
        if (tracksOut)
            *tracksOut = tracks;
        return root;
    }

    // Creates the file or empties an old one, so a size of zero after a failed copy shows that
    // nothing was written to it. The file is closed when f goes out of scope, before the path is
    // used.
    QString emptyLocal(const QString &name)
    {
        const QString p = m_tmp.filePath(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        return p;
    }

private Q_SLOTS:
    void initTestCase() { QLoggingCategory::setFilterRules("pf.tunedeck.*=false"); }
    void cleanupTestCase() { QProcess::execute("rm", {"-rf", "--", m_tmp.path()}); } // names that are not UTF-8 too

    // ---- Trees ---------------------------------------------------------

    // Two tracks of one title and extension: the second is renamed in
    // "Songs" and carries that name into every folder it enters later.
    void collisionsCarriedOn()
    {
        // In "Songs" the three tracks become "Song.mp3", "Song (1).mp3" and "Song (2).mp3" in
        // turn. Track 3 is the only one in Bob's folder and still shows as "Song (2).mp3" there,
        // because its name was settled in "Songs". Having no album, it lies directly in the
        // artist's folder.
        auto lib = library({track(1, "Song", "Ann", "A"), track(2, "Song", "Ann", "A"), track(3, "Song", "Bob", "")},
                           {{"Mix", 9, false, {2, 2}}});
        QVERIFY(lib);
        QCOMPARE(names(lib->trees, "/Songs"), QStringList({"Song (1).mp3", "Song (2).mp3", "Song.mp3"}));
        QCOMPARE(names(lib->trees, "/Artists/Ann/A"), QStringList({"Song (1).mp3", "Song.mp3"}));
        // Checks the track itself and not just that the path resolves: the numbered name must lead
        // to track 2, the second to arrive, and not to its twin.
        QCOMPARE(lib->trees.trackAtPath("/Artists/Ann/A/Song (1).mp3"), lib->db->trackWithId(2));
        QCOMPARE(names(lib->trees, "/Artists/Bob"), QStringList({"Song (2).mp3"}));
        // The same track twice in a playlist: the second time numbered after
        // its title again, not after the name it already carries.
        QCOMPARE(names(lib->trees, "/Playlists/Mix"), QStringList({"Song (1).mp3", "Song (2).mp3"}));
        // Every listed name resolves to its track.
        for (const QString &folder : {"/Songs", "/Artists/Ann/A", "/Playlists/Mix", "/Albums/A"})
            for (const QString &n : names(lib->trees, folder))
                QVERIFY2(lib->trees.trackAtPath(folder + "/" + n), qPrintable(folder + "/" + n));
    }

    // A playlist that repeats one track many times, and many playlists of
    // one name: one counter per title, so the names stay short ("X (n)")
    // and every one of them resolves.
    void repeatsNumberedInTurn()
    {
        // Playlist 9 comes first, so it keeps the plain name "Mix" and is the one read below; ids
        // 10 to 12 become "Mix (1)" to "Mix (3)". Numbering that started from the previous name
        // would give "Song (1) (1).mp3" and so on, growing with each repeat.
        const int repeats = 3000;
        QList<quint32> items(repeats, 1);
        QList<Playlist> lists{{"Mix", 9, false, items}};
        for (quint32 id = 10; id < 13; ++id)
            lists.append({"Mix", id, false, {}});
        auto lib = library({track(1, "Song", "Ann", "A")}, lists);
        QVERIFY(lib);
        const QStringList mix = names(lib->trees, "/Playlists/Mix");
        QCOMPARE(mix.size(), repeats);
        QSet<QString> expected{"Song.mp3"};
        for (int n = 1; n < repeats; ++n)
            expected << QString("Song (%1).mp3").arg(n);
        // The expected set holds "Song.mp3" and the numbers 1 to 2999, which is 3000 names.
        // Together with the size check above, equal sets also prove that no name is listed twice.
        QCOMPARE(QSet<QString>(mix.begin(), mix.end()), expected);
        for (const QString &n : mix)
            QCOMPARE(lib->trees.trackAtPath("/Playlists/Mix/" + n), lib->db->trackWithId(1));
        QCOMPARE(names(lib->trees, "/Playlists"), QStringList({"Mix", "Mix (1)", "Mix (2)", "Mix (3)"}));
    }

    // A title holding "%1" is taken as text when it is numbered.
    void placeholderInTitle()
    {
        // Chained QString::arg calls would go wrong here. Filling "%1 (%2)" with the title first
        // gives "A %1 %2 (%2)", and the next call would put the number in place of the title's own
        // %1, giving "A 1 %2 (%2)".
        auto lib = library({track(1, "A %1 %2", "", ""), track(2, "A %1 %2", "", "")}, {{"%1", 9, false, {}}, {"%1", 10, false, {}}});
        QVERIFY(lib);
        QCOMPARE(names(lib->trees, "/Songs"), QStringList({"A %1 %2 (1).mp3", "A %1 %2.mp3"}));
        QCOMPARE(names(lib->trees, "/Playlists"), QStringList({"%1", "%1 (1)"}));
    }

    void albumsArtistsGenresComposers()
    {
        // The five tracks cover the combinations that matter: one album title under two artists,
        // one artist in two genres, a composer with an album but no artist, and a composer with
        // neither.
        Track a = track(1, "One", "Ann", "Same");
        a.genre = "Rock";
        Track b = track(2, "Two", "Bob", "Same");
        b.genre = "Jazz";
        Track c = track(3, "Three", "", "Solo");
        c.composer = "Carl";
        c.genre = "Rock";
        Track d = track(4, "Four", "Ann", "Other");
        d.genre = "Jazz";
        Track e = track(5, "Five", "", "");
        e.composer = "Dora";
        auto lib = library({a, b, c, d, e});
        QVERIFY(lib);
        // All six standard folders are there even when nothing is in them, as "Playlists" is here.
        QCOMPARE(names(lib->trees, "/"), QStringList({"Albums", "Artists", "Composers", "Genres", "Playlists", "Songs"}));
        // The same album title from two artists: each has its own; "Albums"
        // shows the one whose track came last.
        QCOMPARE(names(lib->trees, "/Artists/Ann/Same"), QStringList({"One.mp3"}));
        QCOMPARE(names(lib->trees, "/Artists/Bob/Same"), QStringList({"Two.mp3"}));
        QCOMPARE(names(lib->trees, "/Albums/Same"), QStringList({"Two.mp3"}));
        // A composer without artist: its own album folder, also in "Albums";
        // no artist, so no genre.
        QCOMPARE(names(lib->trees, "/Composers/Carl/Solo"), QStringList({"Three.mp3"}));
        QCOMPARE(names(lib->trees, "/Albums"), QStringList({"Other", "Same", "Solo"}));
        // Track c is also "Rock", but a genre lists artists and c has none, so Ann alone appears.
        QCOMPARE(names(lib->trees, "/Genres/Rock"), QStringList({"Ann"}));
        // A genre shows whole artist folders.
        QCOMPARE(names(lib->trees, "/Genres/Rock/Ann"), QStringList({"Other", "Same"}));
        // Ann is in both genres through different tracks: "One" is Rock and "Four" is Jazz.
        QCOMPARE(names(lib->trees, "/Genres/Jazz"), QStringList({"Ann", "Bob"}));
        // A composer with neither album nor artist stays empty.
        QCOMPARE(names(lib->trees, "/Composers/Dora"), QStringList());
        // Compares the folder objects, not their contents. A genre refers to the very folder that
        // "Artists" shows, which is why "Other" appears under Rock although its track is Jazz.
        QCOMPARE(lib->trees.itemAtPath("/Genres/Rock/Ann").folder, lib->trees.itemAtPath("/Artists/Ann").folder);
        QCOMPARE(lib->trees.itemAtPath("/Artists/Ann").folder->kind(), QString("Artist"));
        QCOMPARE(lib->trees.itemAtPath("/Composers/Carl").folder->kind(), QString("Composer"));
        QCOMPARE(lib->trees.itemAtPath("/Genres/Jazz").folder->kind(), QString("Genre"));
        QCOMPARE(lib->trees.itemAtPath("/Albums/Solo").folder->kind(), QString("Album"));
        // Paths: empty components ignored, nothing past a track.
        QVERIFY(lib->trees.trackAtPath("//Songs///One.mp3"));
        // A track has no children, so a path that goes on past it finds nothing. Asking for the
        // items of a track, or of an unknown path, gives no list at all rather than an empty one.
        QVERIFY(lib->trees.itemAtPath("/Songs/One.mp3/x").isNull());
        QVERIFY(!lib->trees.itemsForPath("/Songs/One.mp3"));
        QVERIFY(!lib->trees.itemsForPath("/Nothing"));
        QVERIFY(!lib->trees.infoForPath("/Nothing"));
        const auto info = lib->trees.infoForPath("/Songs/One.mp3");
        QVERIFY(info);
        QCOMPARE(info->value("Ftype").toString(), QString("ArchiveFile"));
        // The 100 bytes come from track(), which gives id 1 the size 100 * 1.
        QCOMPARE(info->value("Frealsize").toULongLong(), 100ull);
        QCOMPARE(info->value("Fname").toString(), QString("One.mp3"));
    }

    // Names from the database never become ".", ".." or "" entries, and
    // every entry listed can be reached.
    void dangerousNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("path");
        // The check has to look at the finished name, with dot and extension. Title "." without
        // extension becomes "." + "." = "..", and is then shown as "_..".
        QTest::newRow("title dot") << "." << "A" << "B" << "" << "/Artists/A/B/_..";
        // An empty title without extension leaves just the dot, so the entry would be "." and
        // becomes "_.".
        QTest::newRow("title empty") << "" << "A" << "B" << "" << "/Artists/A/B/_.";
        QTest::newRow("artist dotdot") << "t" << ".." << "B" << "mp3" << "/Artists/_../B/t.mp3";
        QTest::newRow("album dot") << "t" << "A" << "." << "mp3" << "/Artists/A/_./t.mp3";
        QTest::newRow("album dotdot") << "t" << "A" << ".." << "mp3" << "/Albums/_../t.mp3";
        // A slash would split the name into two path components, so it turns into "-". The artist
        // "x/.." becomes "x-..", which needs no underscore because it is no longer a bare "..".
        QTest::newRow("slash") << "a/b" << "x/.." << "B" << "mp3" << "/Artists/x-../B/a-b.mp3";
        // NUL characters are dropped. The album consists of nothing else, so it counts as empty
        // and the track lies directly in the artist's folder.
        QTest::newRow("nul") << QString("ti") + QChar(0) + "tle" << "A" << QString(QChar(0)) << "mp3" << "/Artists/A/title.mp3";
    }
    void dangerousNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QString, album);
        QFETCH(QString, ext);
        QFETCH(QString, path);
        auto lib = library({track(1, title, artist, album, ext)});
        QVERIFY(lib);
        // On failure the message lists the artist folders, so the name that was really given can
        // be seen. The loop below then looks for forbidden names in the folders where titles,
        // artists and albums end up.
        QVERIFY2(lib->trees.trackAtPath(path), qPrintable(names(lib->trees, "/Artists").join("|")));
        for (const QString &folder : {"/Songs", "/Artists", "/Albums"})
            for (const QString &n : names(lib->trees, folder))
                QVERIFY2(n != "." && n != ".." && !n.isEmpty() && !n.contains(QChar(0)), qPrintable(n));
    }

    void playlists()
    {
        QList<Track> tracks{track(1, "One", "", ""), track(2, "Two", "", "")};
        // Playlist names follow the rules for track names, but without a dot and extension: "A/B"
        // becomes "A-B", ".." becomes "_.." and an empty name becomes "_", not "_." as for a
        // track.
        auto lib = library(tracks, {{"Master", 1, true, {1, 2}}, {"Mix", 2, false, {1, 7}}, {"Mix", 3, false, {2}},
                                    {"A/B", 4, false, {}}, {"..", 5, false, {}}, {"", 6, false, {}, false}});
        QVERIFY(lib);
        QCOMPARE(names(lib->trees, "/Playlists"), QStringList({"A-B", "Mix", "Mix (1)", "_", "_.."}));
        QCOMPARE(names(lib->trees, "/Playlists/Mix"), QStringList({"One.mp3"})); // unknown track 7 left out
        QCOMPARE(names(lib->trees, "/Playlists/Mix (1)"), QStringList({"Two.mp3"}));
        QCOMPARE(lib->trees.itemAtPath("/Playlists/Mix").folder->kind(), QString("Playlist"));
    }

    void mediaKinds()
    {
        QList<Track> tracks;
        // Pairs a media value with the folder it should create; an empty folder name means that it
        // creates none. The titles carry the value, so each folder can be checked for exactly its
        // own track, such as "K4.mp3" in "Podcasts".
        const QList<QPair<quint32, QString>> kinds{{2, "Movies"}, {4, "Podcasts"}, {6, "Video Podcasts"},
                                                   {32, "Music Videos"}, {64, "TV Shows"}, {1, ""}, {8, ""}};
        for (int i = 0; i < kinds.size(); ++i) {
            tracks << track(quint32(i + 1), QString("K%1").arg(kinds[i].first), "", "");
            tracks.last().media = kinds[i].first;
        }
        auto lib = library(tracks);
        QVERIFY(lib);
        // Six standard folders plus the five media folders named above make 11. Values 1 and 8 add
        // nothing to the root, yet all seven tracks are in "Songs".
        QCOMPARE(names(lib->trees, "/").size(), 11);
        for (const auto &[media, folder] : kinds)
            if (!folder.isEmpty())
                QCOMPARE(names(lib->trees, "/" + folder), QStringList({QString("K%1.mp3").arg(media)}));
        QCOMPARE(names(lib->trees, "/Songs").size(), 7);
    }

    // ---- The file system over a volume ---------------------------------

    void rootAndRows()
    {
        const QString root = makeVolume("vol-rows");
        // The file system takes ownership of the player it is given.
        auto fs = MIPodFileSystem::initWithIpod(TheiPod::initWithVolume(root));
        QVERIFY(fs && fs->iTunesDB());
        QCOMPARE(fs->identifier(), QString("iPod"));
        auto rows = fs->directoryContentsAtPath("/");
        QVERIFY(rows);
        QStringList listed;
        for (const RowRecord &r : *rows) {
            listed << r.name;
            QCOMPARE(r.sizeText(), QString("--"));
            QCOMPARE(r.kind, QString("Folder"));
            QCOMPARE(r.type, QString("ArchiveFolder"));
            QCOMPARE(r.fsPath(), "/" + r.name);
        }
        listed.sort();
        QCOMPARE(listed, QStringList({"Albums", "Artists", "Composers", "Genres", "Playlists", "Podcasts", "Songs"}));
        // The master playlist is never shown.
        QCOMPARE(names(fs->trees(), "/Playlists"), QStringList({"Mix"}));
        // The trailing slash is deliberate: the rows must still give paths such as
        // "/Songs/Small.mp3", without a doubled slash.
        rows = fs->directoryContentsAtPath("/Songs/");
        QVERIFY(rows);
        QCOMPARE(rows->size(), size_t(3));
        for (const RowRecord &r : *rows) {
            QCOMPARE(r.kind, QString("Song"));
            QCOMPARE(r.type, QString("ArchiveFile"));
            QCOMPARE(r.fsPath(), "/Songs/" + r.name);
            if (r.name == "Small.mp3") {
                QCOMPARE(r.realSize, 500ull);
                QCOMPARE(r.sizeText(), QString("500"));
                QVERIFY(!r.icon.isEmpty());
            }
        }
        // Here a track or an unknown path gives an empty list of rows, whereas itemsForPath of the
        // trees gives no list.
        QVERIFY(fs->directoryContentsAtPath("/Songs/Small.mp3")->empty());
        QVERIFY(fs->directoryContentsAtPath("/Nothing")->empty());
    }

    void copyOut_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("localName");
        QTest::newRow("small from Songs") << "/Songs/Small.mp3" << 1 << QByteArray("copied");
        QTest::newRow("big from an album") << "/Artists/Ann/First/Big.m4a" << 2 << QByteArray("copied");
        QTest::newRow("from a playlist") << "/Playlists/Mix/Big.m4a" << 2 << QByteArray("copied");
        QTest::newRow("podcast") << "/Podcasts/Talk.mp3" << 3 << QByteArray("copied");
        // The copy names its local file as editable text; the bytes of its
        // look-alike (U+FFFD) must stay untouched.
        QTest::newRow("a local name that is not UTF-8") << "/Songs/Small.mp3" << 1 << QByteArray("caf\xE9.mp3");
    }
    void copyOut()
    {
        QFETCH(QString, path);
        QFETCH(int, id);
        QFETCH(QByteArray, localName);
        QList<Track> tracks;
        const QString root = makeVolume("vol-copy", &tracks);
        auto fs = MIPodFileSystem::initWithIpod(TheiPod::initWithVolume(root));
        QVERIFY(fs);
        // The name is put together as bytes because a QString cannot carry the lone 0xE9: decoding
        // turns it into U+FFFD. Encoding that again gives the look-alike, a different file name.
        // For the plain names both are equal, and the checks on the look-alike drop out.
        const QByteArray localBytes = QFile::encodeName(m_tmp.path()) + "/" + localName;
        const QByteArray lookAlike = QFile::encodeName(QFile::decodeName(localBytes));
        // Both files are made through the system call, which takes the bytes as they are. O_TRUNC
        // also clears what an earlier row left in "copied", so old contents cannot pass for a
        // fresh copy.
        for (const QByteArray &p : {localBytes, lookAlike})
            ::close(::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        const QString local = pf::fileNames::editableText(localBytes);
        TransferCounter counter{0};
        fs->resetAbortFlag();
        QCOMPARE(fs->downloadFileFrom(path, local, &counter), 0);
        // Ids start at 1 and the list at 0, so track 2 is tracks[1].
        const QString original = root + dbb::playerPath(tracks[id - 1].location);
        QFile check(original);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(readBytes(localBytes), check.readAll());
        if (localBytes != lookAlike)
            QCOMPARE(readBytes(lookAlike), QByteArray());
        // The counter must end at the full length of the file, as a progress display relies on it.
        QCOMPARE(counter.load(), quint64(QFileInfo(original).size()));
    }

    // Failures answer -1 with a reason and never report a partial file as copied.
    void copyFailures_data()
    {
        QTest::addColumn<QString>("location"); // the Big track's location, changed
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason"); // the start of lastError; empty: any
        // The first two rows fail while looking up the path: one names nothing, the other a
        // folder. The remaining rows find their track and fail on its location.
        QTest::newRow("no such track") << "" << "/Songs/None.mp3" << "No track";
        QTest::newRow("a folder") << "" << "/Artists/Ann" << "No track";
        QTest::newRow("missing file") << ":iPod_Control:Music:F00:gone.m4a" << "/Songs/Big.m4a" << "";
        // Both name outside.m4a beside the volume, which exists: only the
        // guards keep it from being copied.
        QTest::newRow("dot-dot") << ":iPod_Control:..:..:outside.m4a" << "/Songs/Big.m4a"
                                 << "The track's file is outside the player";
        // This location has no dots and lies inside the volume as text; the symbolic link at its
        // end is what leads out. A check of the path's text alone would let it through.
        QTest::newRow("link out") << ":iPod_Control:Music:F00:link.m4a" << "/Songs/Big.m4a"
                                  << "The track's file is outside the player";
        // The location names a folder that exists, so being present inside the volume is not
        // enough to be copied. It has no extension, hence the entry "Big.".
        QTest::newRow("a folder on the player") << ":iPod_Control:Music" << "/Songs/Big." << "";
    }
    void copyFailures()
    {
        QFETCH(QString, location);
        QFETCH(QString, path);
        QFETCH(QString, reason);
        // Each row gets a volume of its own, named after its tag: "link out" gives
        // "vol-fail-link-out".
        const QString root = m_tmp.filePath("vol-fail-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        QList<Track> tracks{track(2, "Big", "Ann", "First", "m4a")};
        if (!location.isEmpty())
            tracks[0].location = location;
        Builder b;
        QVERIFY(dbb::makeVolume(root, b.database({b.tracks(tracks)}), {}));
        QFile outside(m_tmp.filePath("outside.m4a"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write("secret");
        outside.close();
        QFile::link(outside.fileName(), root + "/iPod_Control/Music/F00/link.m4a");
        auto fs = MIPodFileSystem::initWithIpod(TheiPod::initWithVolume(root));
        QVERIFY(fs);
        const QString local = emptyLocal("failed");
        TransferCounter counter{0};
        // Confirms that the climbing path really reaches the file: from iPod_Control one step up
        // is the volume, the second is the test folder. Otherwise the dot-dot row could fail just
        // because nothing is there.
        QVERIFY(QFileInfo(root + "/iPod_Control/../../outside.m4a").isFile());
        QCOMPARE(fs->downloadFileFrom(path, local, &counter), -1);
        QVERIFY(!fs->lastError().isEmpty());
        // Any text starts with an empty string, so rows without a stated reason rest on the check
        // above that there is some error text.
        QVERIFY2(fs->lastError().startsWith(reason), qPrintable(fs->lastError()));
        QCOMPARE(QFileInfo(local).size(), 0);
        QCOMPARE(counter.load(), 0ull);
    }

    void abortAndRefusals()
    {
        const QString root = makeVolume("vol-abort");
        auto fs = MIPodFileSystem::initWithIpod(TheiPod::initWithVolume(root));
        QVERIFY(fs);
        // The flag is set before the copy begins, so the copy must look at it and not clear it on
        // its own. It also stays set after the failure, until resetAbortFlag.
        fs->abortAction();
        TransferCounter counter{0};
        QCOMPARE(fs->downloadFileFrom("/Songs/Big.m4a", emptyLocal("stopped"), &counter), -1);
        QVERIFY(fs->isAborted());
        fs->resetAbortFlag();
        QVERIFY(!fs->isAborted());
        QVERIFY(!fs->renamePath("/Songs/Small.mp3", "/Songs/Other.mp3"));
        QCOMPARE(fs->lastError(), QString("Operation not supported"));
        QVERIFY(!fs->deletePath("/Songs/Small.mp3"));
        QVERIFY(!fs->createDirectory("/Songs/New"));
        QCOMPARE(fs->uploadFileTo("/Songs/x.mp3", emptyLocal("up"), &counter), -1);
        QCOMPARE(fs->lastError(), QString("Operation not supported"));
        QVERIFY(!fs->isWritablePath("/Songs"));
        // The refused rename and delete must also leave the trees as they were, not just report
        // failure.
        QVERIFY(fs->trees().trackAtPath("/Songs/Small.mp3"));
    }

    // Without a readable database the file system still mounts, empty.
    void noDatabase()
    {
        const QString root = makeVolume("vol-nodb");
        QFile::remove(root + "/iPod_Control/iTunes/iTunesDB");
        auto fs = MIPodFileSystem::initWithIpod(TheiPod::initWithVolume(root));
        QVERIFY(fs);
        QVERIFY(!fs->iTunesDB());
        // Six and not seven: without the database there is no podcast track, so just the standard
        // folders are left.
        QCOMPARE(fs->directoryContentsAtPath("/")->size(), size_t(6));
        QVERIFY(fs->directoryContentsAtPath("/Songs")->empty());
    }

    // ---- Finding the player --------------------------------------------

    void finder_data()
    {
        QTest::addColumn<QStringList>("volumes"); // names below the test folder; "-" marks a volume without Device
        QTest::addColumn<QString>("found");
        QTest::newRow("one") << QStringList{"p1"} << "p1";
        // The plain folder in between is passed over and does not end the search.
        QTest::newRow("the last wins") << QStringList{"p1", "plain", "p2"} << "p2";
        // The volume without Device comes last and would win if it counted, so finding p1 proves
        // that it was rejected.
        QTest::newRow("no Device folder") << QStringList{"p1", "-nodev"} << "p1";
        QTest::newRow("none") << QStringList{"plain", "-nodev"} << "";
    }
    void finder()
    {
        QFETCH(QStringList, volumes);
        QFETCH(QString, found);
        QList<QByteArray> mounts{"/"};
        for (QString v : volumes) {
            const bool noDevice = v.startsWith('-');
            // Removes every hyphen, not just the marker in front, so volume names in the rows must
            // not contain one.
            v.remove('-');
            const QString root = m_tmp.filePath("finder/" + v);
            if (v != "plain") {
                QVERIFY(dbb::makeVolume(root, Builder().database({}), {}));
                if (noDevice)
                    QDir(root + "/iPod_Control/Device").removeRecursively();
            } else {
                QDir().mkpath(root);
            }
            mounts << QFile::encodeName(root);
        }
        Places::setMountListOverrideForTesting(&mounts);
        // Nothing is attached, so a search that finds no volume gets a quick refusal from the fake
        // instead of asking real hardware. The recorded steps show that it asked once.
        FakeDevice none;
        none.attached = false;
        DeviceBackend::setSharedForTesting(&none);
        auto ipod = iPodFinder::findAnyConnectedIpod();
        // Both overrides are withdrawn before the comparison, because a failing QCOMPARE returns
        // from the function at once and would leave them pointing at dead local objects.
        DeviceBackend::setSharedForTesting(nullptr);
        Places::setMountListOverrideForTesting(nullptr);
        QCOMPARE(ipod ? ipod->path() : QString(), found.isEmpty() ? QString() : m_tmp.filePath("finder/" + found));
        // Without a volume the phone is asked, and answers at once.
        if (found.isEmpty())
            QCOMPARE(none.steps, QStringList({"attached"}));
    }

    // ---- Phones ----------------------------------------------------------

    void phoneConnection_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("lastStep");
        // The rows follow the order of connecting: attached, connect, paired, validate, session,
        // then the file service and its connection. lastStep is the last one tried, leaving out
        // the disconnect that cleans up after a failure.
        QTest::newRow("all good") << "" << true << "afc";
        QTest::newRow("no device") << "attached" << false << "attached";
        QTest::newRow("connect") << "connect" << false << "connect";
        QTest::newRow("unpaired") << "paired" << false << "paired";
        QTest::newRow("validate") << "validate" << false << "validate";
        QTest::newRow("session") << "session" << false << "session";
        QTest::newRow("afc2 refused") << "afc2" << true << "afc";
        // The step named is the plain service because kAFC2Service is tried first and kAFCService
        // is the fallback. When that is refused too, the connection fails.
        QTest::newRow("no file service") << "services" << false << "service com.apple.afc";
        QTest::newRow("afc connection") << "afc" << false << "afc";
    }
    void phoneConnection()
    {
        QFETCH(QString, failing);
        QFETCH(bool, connected);
        QFETCH(QString, lastStep);
        FakeDevice dev;
        dev.attached = failing != "attached";
        dev.connectRc = failing == "connect" ? -1 : 0;
        dev.paired = failing != "paired";
        dev.validateRc = failing == "validate" ? -1 : 0;
        dev.sessionRc = failing == "session" ? -1 : 0;
        dev.openRc = failing == "afc" ? -1 : 0;
        // With just the plain service working, the phone must fall back to it and still count as
        // connected.
        if (failing == "afc2")
            dev.workingServices = {kAFCService};
        if (failing == "services")
            dev.workingServices = {};
        DeviceBackend::setSharedForTesting(&dev);
        TheiPhone phone;
        phone.connectIPhone();
        QCOMPARE(phone.isConnected(), connected);
        // A failure after the device was found ends with "disconnect", so the step of interest is
        // the last but one: in "session", "disconnect" it is at size - 2. A connected phone, or
        // one never found, has no such ending and size - 1 is right. value() gives an empty string
        // for a bad index instead of stopping the program.
        QCOMPARE(dev.steps.value(dev.steps.size() - (connected || failing == "attached" ? 1 : 2)), lastStep);
        if (connected) {
            QCOMPARE(TheiPhone::iPodAFCName(), failing == "afc2" ? kAFCService : kAFC2Service);
            QCOMPARE(phone.name(), QString("Test Phone"));
        } else if (failing != "attached") {
            QCOMPARE(dev.steps.last(), QString("disconnect"));
        }
        DeviceBackend::setSharedForTesting(nullptr);
    }

    // The phone's database: the compressed one preferred, found below the
    // media prefix, copied into a fresh private file that closing removes;
    // tracks are then read with the prefix, and a file that ends before its
    // reported size fails the copy.
    void phoneLibrary_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<bool>("compressed");
        QTest::newRow("plain, no prefix") << QByteArray() << false;
        QTest::newRow("compressed, no prefix") << QByteArray() << true;
        QTest::newRow("compressed, media prefix") << QByteArray("/var/mobile/Media") << true;
    }
    void phoneLibrary()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(bool, compressed);
        QList<Track> tracks{track(1, "Small", "Ann", "First"), track(2, "Big", "Ann", "First", "m4a")};
        tracks[0].size = 700;
        tracks[1].size = 150000;
        Builder b;
        const QByteArray db = b.database({b.tracks(tracks)});
        FakeDevice dev;
        const QByteArray folder = prefix + "/iTunes_Control/iTunes";
        if (compressed) {
            dev.addFile(folder + "/iTunesCDB", dbb::compressed(db));
            // The plain file holds text that is no database. If it were chosen over the compressed
            // one, the library would not load, so a loaded library proves the preference.
            dev.addFile(folder + "/iTunesDB", "not read");
        } else {
            dev.addFile(folder + "/iTunesDB", db);
        }
        for (const Track &t : tracks)
            dev.addFile(prefix + dbb::playerPath(t.location).toUtf8(), bytesOf(int(t.size), char(t.id)));
        DeviceBackend::setSharedForTesting(&dev);
        auto phone = std::make_unique<TheiPhone>();
        phone->connectIPhone();
        QVERIFY(phone->isConnected());
        // Ownership moves to the file system on the next line, so this pointer is good only until
        // fs.reset().
        TheiPhone *raw = phone.get();
        auto fs = MIPodFileSystem::initWithIpod(std::move(phone));
        QVERIFY(fs && fs->iTunesDB());
        QCOMPARE(fs->identifier(), QString("Test Phone"));
        QCOMPARE(raw->prefixPath(), QString::fromUtf8(prefix));
        const QString temp = raw->tempDBFile();
        QVERIFY(temp.endsWith("/itunesDB.temp"));
        QVERIFY(temp.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        // The temporary file holds the inflated database, even when the phone supplied the
        // compressed one.
        QCOMPARE(pftest::readFixture(temp), db);
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link put in its place would not pass on
        // the permissions of its target. Mode 0600 keeps the file to its owner.
        QCOMPARE(::lstat(QFile::encodeName(temp).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(names(fs->trees(), "/Songs"), QStringList({"Big.m4a", "Small.mp3"}));

        // A whole track, then one stopped between reads, then one cut short.
        const QString local = emptyLocal("phone-copy");
        TransferCounter counter{0};
        QCOMPARE(fs->downloadFileFrom("/Songs/Big.m4a", local, &counter), 0);
        QCOMPARE(pftest::readFixture(local), bytesOf(150000, 2));
        QCOMPARE(counter.load(), 150000ull);
        // Stops the copy from within, when the fake is about to serve its second read. The read
        // count and the byte counter are set back first, since the whole copy before has already
        // used both.
        dev.beforeRead = [&](int n) {
            if (n == 2)
                fs->abortAction();
        };
        counter = 0;
        dev.reads = 0;
        QCOMPARE(fs->downloadFileFrom("/Songs/Big.m4a", emptyLocal("phone-stopped"), &counter), -1);
        // Some bytes but not all must have arrived, which shows that the stop took effect in the
        // middle of the transfer.
        QVERIFY(counter.load() > 0 && counter.load() < 150000);
        dev.beforeRead = nullptr;
        fs->resetAbortFlag();
        const QByteArray big = prefix + dbb::playerPath(tracks[1].location).toUtf8();
        // The phone now claims 200000 bytes for a file of 150000. The data runs out early, and the
        // copy must report that instead of taking the end of the data for success.
        dev.reportedSize.insert(big, 200000);
        QCOMPARE(fs->downloadFileFrom("/Songs/Big.m4a", emptyLocal("phone-short"), &counter), -1);
        QVERIFY(fs->lastError().contains("150000 of 200000"));
        dev.reportedSize.insert(big, 0); // no size to be had
        QCOMPARE(fs->downloadFileFrom("/Songs/Big.m4a", emptyLocal("phone-nosize"), &counter), -1);
        QCOMPARE(pftest::readFixture(m_tmp.filePath("phone-nosize")), QByteArray());

        // Closing removes the temporary database and also the folder made for it, so the path had
        // to be kept from before.
        fs->closeFileSystem();
        QVERIFY(!QFileInfo::exists(temp));
        QVERIFY(!QFileInfo::exists(QFileInfo(temp).path()));
        // The file system, and the phone it owns, are destroyed while the fake is still in place
        // as their backend.
        fs.reset();
        DeviceBackend::setSharedForTesting(nullptr);
    }

    // A compressed database that does not inflate leaves the library empty;
    // a location that climbs out of the media folder is refused.
    void phoneBadInput()
    {
        Builder b;
        QList<Track> tracks{track(1, "Esc", "", "")};
        // Resolved, this location leads to "/etc/passwd", where the fake has a file. The path has
        // to be refused for where it goes, not for want of a target.
        tracks[0].location = ":iTunes_Control:..:..:etc:passwd";
        QByteArray cdb = dbb::compressed(b.database({b.tracks(tracks)}));
        FakeDevice dev;
        // Cutting the last 8 bytes leaves the compressed data incomplete, so it fails while being
        // unpacked. The file system must still be created, just without a database.
        dev.addFile("/iTunes_Control/iTunes/iTunesCDB", cdb.left(cdb.size() - 8));
        dev.addFile("/etc/passwd", "root");
        DeviceBackend::setSharedForTesting(&dev);
        auto phone = std::make_unique<TheiPhone>();
        phone->connectIPhone();
        auto fs = MIPodFileSystem::initWithIpod(std::move(phone));
        QVERIFY(fs && !fs->iTunesDB());
        dev.files["/iTunes_Control/iTunes/iTunesCDB"] = cdb;
        // The first phone now belongs to the first file system, so a second one is connected to
        // read the whole database.
        phone = std::make_unique<TheiPhone>();
        phone->connectIPhone();
        fs = MIPodFileSystem::initWithIpod(std::move(phone));
        QVERIFY(fs && fs->iTunesDB());
        TransferCounter counter{0};
        QCOMPARE(fs->downloadFileFrom("/Songs/Esc.", emptyLocal("esc"), &counter), -1);
        QCOMPARE(pftest::readFixture(m_tmp.filePath("esc")), QByteArray());
        fs.reset();
        DeviceBackend::setSharedForTesting(nullptr);
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// has to be included after it; without that the test slots would not link.
PF_TEST_MAIN_CORE(TunedeckFS)
#include "tst_tunedeckfs.moc"
