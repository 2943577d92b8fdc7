// A database written by an independent writer of the format (libgpod, into
// a plain folder): its longer headers, its album list data set and its
// playlists read as the player would show them, and a track copies out.
#include "pftest.h"
#include "treenames.h"

#include "mipodfilesystem.h"
#include "theipod.h"

#include <gpod/itdb.h>

using namespace pf;
using namespace pf::tunedeck;

namespace {


// Each string is duplicated with g_strdup because the track owns its strings and frees them with
// the database. A null artist, album, genre or composer stays null, so the record is written
// without that field. The returned track belongs to db and must not be used after itdb_free().
Itdb_Track *addTrack(Itdb_iTunesDB *db, const char *title, const char *artist, const char *album, const char *genre,
                     const char *composer, const char *path, guint32 size, guint32 mediatype)
{
    Itdb_Track *t = itdb_track_new();
    t->title = g_strdup(title);
    t->artist = artist ? g_strdup(artist) : nullptr;
    t->album = album ? g_strdup(album) : nullptr;
    t->genre = genre ? g_strdup(genre) : nullptr;
    t->composer = composer ? g_strdup(composer) : nullptr;
    t->ipod_path = g_strdup(path);
    t->size = size;
    t->mediatype = mediatype;
    itdb_track_add(db, t, -1);
    // libgpod does not put a new track into any playlist by itself; the master playlist has to
    // list it as well. The -1 appends in both calls.
    itdb_playlist_add_track(itdb_playlist_mpl(db), t, -1);
    return t;
}

} // namespace

class TunedeckGpod : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

private Q_SLOTS:
    void initTestCase() { QLoggingCategory::setFilterRules("pf.tunedeck.*=false"); }

    // libgpod writes and frees its database first; only then does the player code open the same
    // folder, so nothing passes between the two but the files on disk.
    void readsWhatLibgpodWrites()
    {
        const QByteArray root = QFile::encodeName(m_tmp.filePath("gpod"));
        QDir().mkpath(m_tmp.filePath("gpod"));
        GError *error = nullptr;
        // This also creates the folder tree and a first database with its master playlist, which
        // itdb_parse() and addTrack() rely on.
        QVERIFY2(itdb_init_ipod(root.constData(), nullptr, "TESTPOD", &error), error ? error->message : "");
        Itdb_iTunesDB *db = itdb_parse(root.constData(), &error);
        QVERIFY2(db, error ? error->message : "");
        Itdb_Track *song = addTrack(db, "Written/Elsewhere", "Gpod Artist", "Gpod Album", "Gpod Genre", "Gpod Composer",
                                    ":iPod_Control:Music:F00:GPOD.mp3", 5000, ITDB_MEDIATYPE_AUDIO);
        // Only the song gets a real file below; the episode and the film exist as database records
        // alone, which is enough for the listings.
        addTrack(db, "Episode", "Show", nullptr, nullptr, nullptr, ":iPod_Control:Music:F01:EPIS.mp3", 70, ITDB_MEDIATYPE_PODCAST);
        addTrack(db, "Film", nullptr, nullptr, nullptr, nullptr, ":iPod_Control:Music:F01:FILM.m4v", 80, ITDB_MEDIATYPE_MOVIE);
        // FALSE makes an ordinary playlist, not a smart one. Once added, it belongs to db.
        Itdb_Playlist *pl = itdb_playlist_new("Gpod List", FALSE);
        itdb_playlist_add(db, pl, -1);
        itdb_playlist_add_track(pl, song, -1);
        QVERIFY2(itdb_write(db, &error), error ? error->message : "");
        itdb_free(db);

        // The length equals the size given in the song's record, so the listing, the copy and the
        // counter can all be checked against 5000.
        QByteArray body(5000, 'g');
        // The record's ":iPod_Control:Music:F00:GPOD.mp3" with its colons read as slashes. QFile
        // creates no folders, so F00 must already be there from itdb_init_ipod().
        QFile f(m_tmp.filePath("gpod/iPod_Control/Music/F00/GPOD.mp3"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(body);
        f.close();

        QStringList volumes{m_tmp.filePath("gpod")};
        QCOMPARE(iPodFinder::playerVolume(volumes), volumes.first());
        auto fs = MIPodFileSystem::initWithIpod(TheiPod::initWithVolume(volumes.first()));
        QVERIFY(fs && fs->iTunesDB());
        QCOMPARE(names(fs->trees(), "/"), QStringList({"Albums", "Artists", "Composers", "Genres", "Movies", "Playlists",
                                                       "Podcasts", "Songs"}));
        // The slash in "Written/Elsewhere" would split a path, so it is shown as a dash. The
        // extension comes from the stored file: FILM.m4v gives "Film.m4v".
        QCOMPARE(names(fs->trees(), "/Songs"), QStringList({"Episode.mp3", "Film.m4v", "Written-Elsewhere.mp3"}));
        QCOMPARE(names(fs->trees(), "/Artists/Gpod Artist/Gpod Album"), QStringList({"Written-Elsewhere.mp3"}));
        QCOMPARE(names(fs->trees(), "/Genres/Gpod Genre"), QStringList({"Gpod Artist"}));
        // Composers lead straight to albums, while genres lead to artists first.
        QCOMPARE(names(fs->trees(), "/Composers/Gpod Composer"), QStringList({"Gpod Album"}));
        QCOMPARE(names(fs->trees(), "/Podcasts"), QStringList({"Episode.mp3"}));
        QCOMPARE(names(fs->trees(), "/Movies"), QStringList({"Film.m4v"}));
        QCOMPARE(names(fs->trees(), "/Playlists"), QStringList({"Gpod List"})); // the master is hidden
        QCOMPARE(names(fs->trees(), "/Playlists/Gpod List"), QStringList({"Written-Elsewhere.mp3"}));
        QCOMPARE(fs->trees().trackAtPath("/Songs/Written-Elsewhere.mp3")->trackSize(), 5000u);

        const QString local = m_tmp.filePath("copied.mp3");
        // Leaves an empty file in place, so the download has to fill a file that already exists.
        QFile out(local);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.close();
        TransferCounter counter{0};
        // A playlist path must lead to the same stored file as the path under "/Songs"; 0 means
        // success.
        QCOMPARE(fs->downloadFileFrom("/Playlists/Gpod List/Written-Elsewhere.mp3", local, &counter), 0);
        QCOMPARE(pftest::readFixture(local), body);
        QCOMPARE(counter.load(), 5000ull);
    }
};

PF_TEST_MAIN_CORE(TunedeckGpod)
#include "tst_tunedeckgpod.moc"
