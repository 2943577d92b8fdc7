// The music database reader on databases written by our own builder: long
// headers, data sets of unknown type, duplicate track ids, playlists in the
// library's and a further data set, records cut short or with lengths that
// do not fit, strings past their body, and the compressed form.
#include "dbbuilder.h"
#include "pftest.h"

#include "iTunesDB/compresseddb.h"
#include "iTunesDB/musicdb.h"
#include "tracktrees.h"

using namespace pf::tunedeck;
using dbb::Builder;
using dbb::Playlist;
using dbb::Track;

Q_DECLARE_METATYPE(Builder)

namespace {

QList<Track> threeTracks()
{
    return {
        {1, "One/Two", "Artist A", "Album X", "Rock", "Comp", ":iPod_Control:Music:F00:AAAA.mp3", 1000, 1},
        {2, "Second", "Artist B", "", "", "", ":iPod_Control:Music:F00:BBBB.m4a", 2000, 4},
        {3, "", "", "", "", "", ":iPod_Control:Music:F00:CCCC", 3000, 1},
    };
}

QStringList titles(const MusicDB &db)
{
    QStringList out;
    for (Mhit *t : db.tracksArray())
        out << t->name();
    return out;
}

} // namespace

class TunedeckDB : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLoggingCategory::setFilterRules("pf.tunedeck.*=false"); }

    // Headers longer than their fixed parts are skipped to where the next
    // record begins, whichever record carries them.
    void longHeaders_data()
    {
        QTest::addColumn<Builder>("builder");
        Builder b;
        QTest::newRow("plain") << b;
        b.mhbdExtra = 68;
        QTest::newRow("database") << b;
        b = {};
        b.mhsdExtra = 80;
        QTest::newRow("data set") << b;
        b = {};
        b.mhitExtra = 148; // 392-byte track headers, as newer players write
        QTest::newRow("track") << b;
        b = {2, 8, 4, 60, 4, 12, 40};
        QTest::newRow("every record") << b;
    }
    void longHeaders()
    {
        QFETCH(Builder, builder);
        Playlist p{"Mix", 77, false, {2, 1}};
        auto db = MusicDB::fromBytes(builder.database({builder.tracks(threeTracks()), builder.playlists({p})}));
        QVERIFY(db);
        QCOMPARE(titles(*db), QStringList({"One-Two", "Second", ""}));
        Mhit *first = db->trackWithId(1);
        QVERIFY(first);
        QCOMPARE(first->originalName(), QString("One-Two"));
        QCOMPARE(first->artist(), QString("Artist A"));
        QCOMPARE(first->album(), QString("Album X"));
        QCOMPARE(first->genre(), QString("Rock"));
        QCOMPARE(first->composer(), QString("Comp"));
        QCOMPARE(first->trackSize(), 1000u);
        QCOMPARE(first->filesystemPath(), QString("/iPod_Control/Music/F00/AAAA.mp3"));
        QCOMPARE(first->fileName(), QString("AAAA.mp3"));
        QCOMPARE(first->fileExt(), QString("mp3"));
        QCOMPARE(db->trackWithId(2)->mediaType(), 4u);
        QCOMPARE(db->trackWithId(3)->fileExt(), QString());
        QCOMPARE(db->playlistsIDs(), QList<quint32>({77}));
        const MhypNode *mhyp = db->MhypTable().mhypOfPlistID(77);
        QVERIFY(mhyp);
        QCOMPARE(db->nameOfMhyp(mhyp).value_or("?"), QString("Mix"));
        QCOMPARE(mhyp->items.size(), size_t(2));
        QCOMPARE(mhyp->items[1].track_id, 1u);
        QCOMPARE(mhyp->items[1].index, 1u);
        QVERIFY(db->hashTable().containsName("One-Two", "Artist A", "Album X"));
        QVERIFY(db->hashTable().containsName("", "", "")); // the untitled track, as blanks
        QVERIFY(!db->hashTable().containsName("One-Two", "Artist A", "Other"));
    }

    // A data set of a type the reader does not know is passed over by its
    // total length; one whose total length is below its header length or
    // past the end fails the load instead of stepping backwards.
    void unknownDataSets_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("totalDelta"); // added to the honest total length
        QTest::addColumn<int>("answer");
        QTest::newRow("type 4") << 4 << 0 << int(MusicDB::LoadOK);
        QTest::newRow("type 9") << 9 << 0 << int(MusicDB::LoadOK);
        QTest::newRow("total below header") << 4 << -30 << int(MusicDB::BadMhsd);
        QTest::newRow("total zero") << 4 << -46 << int(MusicDB::BadMhsd);
        QTest::newRow("total past end") << 4 << 100000 << int(MusicDB::BadMhsd);
    }
    void unknownDataSets()
    {
        QFETCH(int, type);
        QFETCH(int, totalDelta);
        QFETCH(int, answer);
        Builder b;
        QByteArray odd = b.mhsd(quint32(type), QByteArray(30, 'x')); // total 46
        dbb::put32(odd, 8, quint32(46 + totalDelta));
        const QByteArray bytes = b.database({odd, b.tracks(threeTracks())});
        auto db = MusicDB::fromBytes(bytes);
        QCOMPARE(db ? int(MusicDB::LoadOK) : int(MusicDB::BadMhsd), answer);
        if (db)
            QCOMPARE(db->tracksArray().size(), 3);
    }

    void duplicateIds()
    {
        Builder b;
        QList<Track> t = threeTracks();
        t[2].id = 1;
        auto db = MusicDB::fromBytes(b.database({b.tracks(t)}));
        QVERIFY(db);
        QCOMPARE(db->tracksArray().size(), 3);
        QCOMPARE(db->trackWithId(1), db->tracksArray().at(2));
        QCOMPARE(db->trackWithId(99), nullptr);
    }

    // Playlist ids: the library's data set (type 2) in file order, then the
    // further list's (type 3) that are new; type 5 is never listed, and
    // without a type-2 data set there are none.
    void playlistIds_data()
    {
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<quint32>>("ids");
        QTest::newRow("2 then 3") << QList<int>{2, 3} << QList<quint32>{10, 20, 30, 40};
        QTest::newRow("3 then 2") << QList<int>{3, 2} << QList<quint32>{10, 20, 30, 40};
        QTest::newRow("only 3") << QList<int>{3} << QList<quint32>{};
        QTest::newRow("2 and 5") << QList<int>{2, 5} << QList<quint32>{10, 20, 30};
    }
    void playlistIds()
    {
        QFETCH(QList<int>, types);
        QFETCH(QList<quint32>, ids);
        Builder b;
        const QList<Playlist> library{{"Lib", 10, true, {}}, {"A", 20, false, {1}}, {"B", 30, false, {}}};
        const QList<Playlist> more{{"B", 30, false, {2}}, {"Pods", 40, false, {}}};
        QList<QByteArray> sets{b.tracks(threeTracks())};
        for (int t : types)
            sets << b.playlists(t == 2 ? library : more, quint32(t));
        auto db = MusicDB::fromBytes(b.database(sets));
        QVERIFY(db);
        QCOMPARE(db->playlistsIDs(), ids);
        if (types.contains(2) && types.contains(3)) {
            QCOMPARE(db->MhypTable().countOfID(30), 2);
            QCOMPARE(db->nameOfMhyp(db->MhypTable().mhyp1OfPlistID(30)).value_or(""), QString("B"));
            QCOMPARE(db->MhypTable().mhypOfPlistID(40), nullptr);
            QVERIFY(db->MhypTable().mhyp1OfPlistID(40));
            // By name, the first playlist entered under it.
            QCOMPARE(db->MhypTable().mhypOfPlistName("B"), types.first() == 2 ? db->MhypTable().mhypOfPlistID(30)
                                                                              : db->MhypTable().mhyp1OfPlistID(30));
        }
    }

    // A playlist whose items are cut short ends the playlist list there; the
    // playlists before it stay, and the load goes on with the next data set.
    void truncatedPlaylist()
    {
        Builder b;
        QByteArray good = b.mhyp({"Good", 1, false, {1}});
        QByteArray bad = b.mhyp({"Bad", 2, false, {1, 2}});
        dbb::put32(bad, 16, 5); // five items announced, two present
        QByteArray after = b.mhyp({"After", 3, false, {}});
        QByteArray list = dbb::header("mhlp", 12, 0);
        dbb::put32(list, 8, 3);
        QByteArray set = b.mhsd(2, list + good + bad + after);
        auto db = MusicDB::fromBytes(b.database({b.tracks(threeTracks()), set, b.playlists({{"Extra", 9, false, {}}}, 3)}));
        QVERIFY(db);
        QCOMPARE(db->playlistsIDs(), QList<quint32>({1, 9}));
        QCOMPARE(db->tracksArray().size(), 3);
    }

    // Records whose header length is below their fixed part fail as a short
    // read would, with what that means for each kind.
    void shortHeaders_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<int>("loaded"); // -1 no database, else the number of tracks
        QTest::addColumn<int>("mhodsOfFirst");
        QTest::newRow("mhbd") << QByteArray("mhbd") << -1 << 0;
        QTest::newRow("mhsd") << QByteArray("mhsd") << -1 << 0;
        QTest::newRow("mhlt") << QByteArray("mhlt") << -1 << 0;
        QTest::newRow("mhit") << QByteArray("mhit") << 0 << 0;
        QTest::newRow("mhod") << QByteArray("mhod") << 3 << 0;
    }
    void shortHeaders()
    {
        QFETCH(QByteArray, tag);
        QFETCH(int, loaded);
        QFETCH(int, mhodsOfFirst);
        Builder b;
        QByteArray bytes = b.database({b.tracks(threeTracks())});
        const int at = bytes.indexOf(tag);
        QVERIFY(at >= 0);
        dbb::put32(bytes, at + 4, 8);
        auto db = MusicDB::fromBytes(bytes);
        QCOMPARE(db ? int(db->tracksArray().size()) : -1, loaded);
        if (db && loaded > 0) {
            QCOMPARE(db->tracksArray().first()->a_struct()->mhods.size(), size_t(mhodsOfFirst));
            QCOMPARE(db->tracksArray().first()->name(), QString()); // its title was cut off
            QCOMPARE(db->tracksArray().at(1)->name(), QString("Second"));
        }
    }

    // A data object whose total length runs past the end, or lies below its
    // header, ends its track's data objects; no 4 GiB body is allocated.
    void dataObjectLengths_data()
    {
        QTest::addColumn<quint32>("total");
        QTest::newRow("4 GiB") << 0xFFFFFFF0u;
        QTest::newRow("below header") << 20u;
        QTest::newRow("below fixed part") << 4u;
    }
    void dataObjectLengths()
    {
        QFETCH(quint32, total);
        Builder b;
        QList<Track> t = threeTracks();
        QByteArray bytes = b.database({b.tracks({t[0]})});
        const int at = bytes.indexOf("mhod", bytes.indexOf("mhod") + 4); // the location
        dbb::put32(bytes, at + 8, total);
        auto db = MusicDB::fromBytes(bytes);
        QVERIFY(db);
        QCOMPARE(db->tracksArray().size(), 1);
        QCOMPARE(db->tracksArray().first()->name(), QString("One-Two"));
        QCOMPARE(db->tracksArray().first()->filesystemPath(), QString());
    }

    // A string whose declared length runs past its body takes what the body
    // holds; an odd length drops its last byte.
    void stringLengths_data()
    {
        QTest::addColumn<int>("declared");
        QTest::addColumn<QString>("text");
        QTest::newRow("exact") << 10 << "Hello";
        QTest::newRow("past body") << 5000 << "Hello";
        QTest::newRow("odd") << 7 << "Hel";
        QTest::newRow("zero") << 0 << "";
    }
    void stringLengths()
    {
        QFETCH(int, declared);
        QFETCH(QString, text);
        Builder b;
        QByteArray mhod = dbb::mhodString(1, "Hello", declared);
        QByteArray mhit = dbb::header("mhit", 244, 0);
        dbb::put32(mhit, 8, quint32(244 + mhod.size()));
        dbb::put32(mhit, 12, 1);
        dbb::put32(mhit, 16, 5);
        QByteArray list = dbb::header("mhlt", 12, 0);
        dbb::put32(list, 8, 1);
        auto db = MusicDB::fromBytes(b.database({b.mhsd(1, list + mhit + mhod)}));
        QVERIFY(db);
        QCOMPARE(db->trackWithId(5)->name(), text);
    }

    // A track list that announces more tracks than it holds keeps the tracks
    // read; a database cut anywhere loads or fails, never hangs or crashes.
    void cutAnywhere()
    {
        Builder b{20, 4, 4, 8, 4, 4, 4};
        const QByteArray whole = b.database({b.tracks(threeTracks()), b.mhsd(4, QByteArray(40, 'q')),
                                             b.playlists({{"P", 1, false, {1, 2, 3}}}), b.playlists({{"Q", 2, false, {3}}}, 3)});
        QVERIFY(MusicDB::fromBytes(whole));
        for (int n = 0; n < whole.size(); ++n)
            (void)MusicDB::fromBytes(whole.left(n));
        auto db = MusicDB::fromBytes(whole.left(whole.indexOf("mhit", whole.indexOf("mhit", 100) + 4)));
        QVERIFY2(!db, "the data set count still expects the playlists");
    }

    void emptyAndBad_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loads");
        Builder b;
        QTest::newRow("no data sets") << b.database({}) << true;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("wrong tag") << QByteArray("mhbx") + b.database({}).mid(4) << false;
        QTest::newRow("short") << b.database({}).left(30) << false;
        QByteArray sets = b.database({b.tracks(threeTracks())});
        dbb::put32(sets, 20, 2); // a second data set that is not there
        QTest::newRow("missing data set") << sets << false;
    }
    void emptyAndBad()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loads);
        auto db = MusicDB::fromBytes(bytes);
        QCOMPARE(bool(db), loads);
        if (db)
            QVERIFY(db->tracksArray().isEmpty());
    }

    // The compressed database inflates to the plain one; a broken one is an
    // error, and the output is capped.
    void compressed()
    {
        Builder b{8, 0, 0, 0, 0, 0, 0};
        const QByteArray plain = b.database({b.tracks(threeTracks()), b.playlists({{"P", 1, false, {1}}})});
        const QByteArray cdb = dbb::compressed(plain);
        auto inflated = inflateCompressedDatabase(cdb);
        QVERIFY2(inflated, qPrintable(inflated.ok() ? QString() : inflated.error().message));
        QCOMPARE(*inflated, plain);

        QByteArray shortHeader = cdb;
        dbb::put32(shortHeader, 4, 4);
        QByteArray hugeHeader = cdb;
        dbb::put32(hugeHeader, 4, 0x7FFFFFFF);
        for (const QByteArray &bad : {cdb.left(cdb.size() - 5), cdb.left(7), shortHeader, hugeHeader,
                                      cdb.left(44) + QByteArray(50, 'z')})
            QVERIFY(!inflateCompressedDatabase(bad));
        QVERIFY(!inflateCompressedDatabase(dbb::compressed(b.database({}) + QByteArray(1 << 20, '\0')), 4096));
    }

    void fiftyThousandTracks()
    {
        Builder b;
        QList<Track> tracks;
        for (quint32 i = 0; i < 50000; ++i)
            tracks.append({i + 1, i % 5 == 0 ? QString("Same") : QString("Song %1").arg(i), QString("Artist %1").arg(i % 500), QString("Album %1").arg(i % 4000),
                           "Pop", "", QString(":iPod_Control:Music:F%1:T%2.mp3").arg(i % 50, 2, 10, QChar('0')).arg(i), 4000000, 1});
        const QByteArray bytes = b.database({b.tracks(tracks), b.playlists({{"All", 1, true, {}}})});
        QElapsedTimer timer;
        timer.start();
        auto db = MusicDB::fromBytes(bytes);
        QVERIFY(db);
        qInfo("50,000 tracks (%lld bytes) read in %lld ms", qint64(bytes.size()), timer.elapsed());
        QCOMPARE(db->tracksArray().size(), 50000);
        QCOMPARE(db->trackWithId(50000)->name(), QString("Song 49999"));
        // The folders over them, with 10,000 tracks of one title numbered
        // one after the other.
        TrackTrees trees;
        for (Mhit *t : db->tracksArray())
            trees.addTrack(t);
        qInfo("folders built in %lld ms", timer.elapsed());
        QCOMPARE(trees.itemsForPath("/Songs")->size(), 50000);
        QVERIFY(trees.trackAtPath("/Songs/Same (9999).mp3"));
        QCOMPARE(trees.itemsForPath("/Artists")->size(), 500);
    }
};

PF_TEST_MAIN_CORE(TunedeckDB)
#include "tst_tunedeckdb.moc"
