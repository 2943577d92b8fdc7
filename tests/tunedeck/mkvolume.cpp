// Makes a player volume to try Tunedeck with (a folder with iPod_Control,
// its database and track files), or the seed databases of the fuzz target.
//
//   tunedeck_mkvolume VOLUME_FOLDER
//   tunedeck_mkvolume --seeds CORPUS_FOLDER
#include "dbbuilder.h"

#include <QCoreApplication>
#include <cstdio>

using dbb::Builder;
using dbb::Playlist;
using dbb::Track;

namespace {

// Ids run from 1 in the order of the add calls, and samplePlaylists refers to tracks by those
// numbers, so append new tracks at the end.
QList<Track> sampleTracks()
{
    QList<Track> t;
    auto add = [&](const QString &title, const QString &artist, const QString &album, const QString &genre,
                   const QString &composer, quint32 media, quint32 size, const QString &ext = "mp3") {
        // Taken before the append, so the first track gets 1. Track 4 with "m4a" lands at
        // ":iPod_Control:Music:F01:TD0004.m4a", since 4 % 3 is 1. Track stores size before media,
        // the reverse of this lambda's parameters.
        const quint32 id = quint32(t.size() + 1);
        t.append({id, title, artist, album, genre, composer,
                  QString(":iPod_Control:Music:F%1:TD%2.%3").arg(id % 3, 2, 10, QChar('0')).arg(id, 4, 10, QChar('0')).arg(ext),
                  size, media});
    };
    add("Morning Light", "Ann Arbor", "Sunrise", "Pop", "Ann Arbor", 1, 412345);
    add("Evening Song", "Ann Arbor", "Sunrise", "Pop", "", 1, 398765);
    add("Morning Light", "Ann Arbor", "Live", "Pop", "", 1, 500123);
    add("Blue/Green", "Bob Coast", "Colours", "Jazz", "Carl Dunes", 1, 300000, "m4a");
    add("Solo Piece", "", "Etudes", "Classical", "Carl Dunes", 1, 250000);
    add("Weekly Talk 12", "Radio One", "", "Podcast", "", 4, 120000);
    add("Short Film", "", "", "", "", 2, 900000, "m4v");
    add("Clip", "Bob Coast", "", "Jazz", "", 32, 700000, "m4v");
    add("..", "..", ".", "Odd", "", 1, 1000);
    return t;
}

// Two playlists share a name and differ only by id, and 101 holds track 1 twice.
QList<Playlist> samplePlaylists()
{
    return {{"iPod", 100, true, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
            {"Road Trip", 101, false, {4, 1, 1}},
            {"Road Trip", 102, false, {2}},
            {"Quiet/Loud", 103, false, {5, 3}}};
}

// The i * 7 term repeats every 256 bytes; i >> 10 shifts the pattern by one each KiB, so blocks at
// different offsets differ. With seed 1, byte 0 is 31 and byte 1024 is 32.
QByteArray content(int n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(seed * 31 + i * 7 + (i >> 10));
    return b;
}

// The folder must already exist, as opening a file does not create it.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == "--seeds") {
        const QString dir = args[1];
        QDir().mkpath(dir);
        Builder plain;
        // Extra bytes per header in Builder's member order; the fourth makes track headers 244 +
        // 148 = 392 bytes.
        Builder longHeaders{68, 80, 8, 148, 8, 12, 40};
        const QList<Track> tracks = sampleTracks();
        QByteArray odd = plain.mhsd(4, QByteArray(40, 'q'));
        bool ok = write(dir + "/plain.itdb", plain.database({plain.tracks(tracks), plain.playlists(samplePlaylists())}));
        // Using &= still writes the later seeds after a failure. The type 3 set leaves out the
        // master playlist.
        ok &= write(dir + "/long-headers.itdb",
                    longHeaders.database({longHeaders.tracks(tracks), longHeaders.playlists(samplePlaylists()),
                                          longHeaders.playlists(samplePlaylists().mid(1), 3)}));
        // Only tracks 1 to 3 are present, so playlist entries for 4 to 9 name no track.
        ok &= write(dir + "/type4-and-5.itdb", plain.database({odd, plain.tracks(tracks.mid(0, 3)),
                                                               plain.playlists(samplePlaylists(), 5)}));
        ok &= write(dir + "/compressed.itcdb",
                    dbb::compressed(plain.database({plain.tracks(tracks), plain.playlists(samplePlaylists())})));
        return ok ? 0 : 1;
    }
    // --repeat N: one more playlist, "Repeats", that lists the first track N times.
    int repeats = 0;
    QStringList rest = args;
    if (rest.size() == 3 && rest[0] == "--repeat") {
        // Text that is no number gives 0, which adds no playlist.
        repeats = rest[1].toInt();
        rest = rest.mid(2);
    }
    if (rest.size() != 1) {
        std::fprintf(stderr, "usage: tunedeck_mkvolume [--repeat N] VOLUME_FOLDER | --seeds CORPUS_FOLDER\n");
        return 2;
    }
    const QList<Track> tracks = sampleTracks();
    QList<QPair<QString, QByteArray>> files;
    for (const Track &t : tracks)
        files.append({dbb::playerPath(t.location), content(int(t.size), int(t.id))});
    Builder b;
    QList<dbb::Playlist> playlists = samplePlaylists();
    // Parentheses matter: N of 3 gives {1, 1, 1}, while braces would list the count and the id.
    if (repeats > 0)
        playlists.append({QStringLiteral("Repeats"), 777, false, QList<quint32>(repeats, tracks.first().id)});
    const QByteArray db = b.database({b.tracks(tracks), b.playlists(playlists)});
    return dbb::makeVolume(rest[0], db, files) ? 0 : 1;
}
