#pragma once
// A writer of music databases for the tests, the fuzz seeds and the test
// volume: every record kind, headers longer than their fixed parts, data
// sets of any type, and the compressed form. Records are laid out as a
// player's database lays them out (little-endian, children after their
// parent's header).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

namespace dbb {

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

inline void put32(QByteArray &b, int at, quint32 v)
{
    qToLittleEndian<quint32>(v, b.data() + at);
}

// A record: tag, header length, and a fixed part of `fixed` bytes grown to
// the header length with filler.
inline QByteArray header(const char *tag, int fixed, int extra)
{
    QByteArray h(fixed + extra, '\0');
    memcpy(h.data(), tag, 4);
    put32(h, 4, quint32(fixed + extra));
    for (int i = fixed; i < fixed + extra; ++i)
        h[i] = char(0xEE); // filler a reader must skip, not parse
    return h;
}

// A string data object: the text's byte length at 28, UTF-16LE text at 40.
inline QByteArray mhodString(quint32 type, const QString &text, int declaredLength = -1)
{
    QByteArray utf16;
    for (QChar c : text) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    QByteArray h = header("mhod", 24, 0);
    h.resize(40, '\0');
    put32(h, 8, quint32(40 + utf16.size()));
    put32(h, 12, type);
    put32(h, 24, 1);
    put32(h, 28, declaredLength < 0 ? quint32(utf16.size()) : quint32(declaredLength));
    put32(h, 32, 1);
    return h + utf16;
}

// A data object that is no string (a body of n bytes).
inline QByteArray mhodBlob(quint32 type, int n)
{
    QByteArray h = header("mhod", 24, 0);
    h.resize(24 + n, char(0x5A));
    put32(h, 8, quint32(24 + n));
    put32(h, 12, type);
    return h;
}

struct Track {
    quint32 id = 0;
    QString title, artist, album, genre, composer;
    QString location; // ":iPod_Control:Music:F00:X.mp3"
    quint32 size = 0;
    quint32 media = 1;
    bool hasTitle = true;
};

struct Playlist {
    QString name;
    quint32 id = 0;
    bool master = false;
    QList<quint32> items;
    bool hasName = true;
};

struct Builder {
    int mhbdExtra = 0, mhsdExtra = 0, mhltExtra = 0, mhitExtra = 0, mhlpExtra = 0, mhypExtra = 0, mhipExtra = 0;

    QByteArray mhit(const Track &t) const
    {
        QByteArray mhods;
        int count = 0;
        auto add = [&](quint32 type, const QString &s, bool present) {
            if (present) {
                mhods += mhodString(type, s);
                ++count;
            }
        };
        add(1, t.title, t.hasTitle);
        add(2, t.location, !t.location.isEmpty());
        add(3, t.album, !t.album.isEmpty());
        add(4, t.artist, !t.artist.isEmpty());
        add(5, t.genre, !t.genre.isEmpty());
        add(12, t.composer, !t.composer.isEmpty());
        QByteArray h = header("mhit", 244, mhitExtra);
        put32(h, 8, quint32(h.size() + mhods.size()));
        put32(h, 12, quint32(count));
        put32(h, 16, t.id);
        put32(h, 36, t.size);
        put32(h, 208, t.media);
        return h + mhods;
    }

    QByteArray mhip(quint32 trackId) const
    {
        QByteArray h = header("mhip", 36, mhipExtra);
        put32(h, 8, quint32(h.size()));
        put32(h, 24, trackId);
        return h;
    }

    QByteArray mhyp(const Playlist &p) const
    {
        QByteArray body;
        int mhods = 0;
        if (p.hasName) {
            body += mhodString(1, p.name);
            ++mhods;
        }
        for (quint32 id : p.items)
            body += mhip(id);
        QByteArray h = header("mhyp", 48, mhypExtra);
        put32(h, 8, quint32(h.size() + body.size()));
        put32(h, 12, quint32(mhods));
        put32(h, 16, quint32(p.items.size()));
        put32(h, 20, p.master ? 1 : 0);
        put32(h, 28, p.id);
        return h + body;
    }

    QByteArray mhsd(quint32 type, const QByteArray &payload) const
    {
        QByteArray h = header("mhsd", 16, mhsdExtra);
        put32(h, 8, quint32(h.size() + payload.size()));
        put32(h, 12, type);
        return h + payload;
    }

    QByteArray tracks(const QList<Track> &list, quint32 type = 1) const
    {
        QByteArray h = header("mhlt", 12, mhltExtra);
        put32(h, 8, quint32(list.size()));
        QByteArray body;
        for (const Track &t : list)
            body += mhit(t);
        return mhsd(type, h + body);
    }

    QByteArray playlists(const QList<Playlist> &list, quint32 type = 2) const
    {
        QByteArray h = header("mhlp", 12, mhlpExtra);
        put32(h, 8, quint32(list.size()));
        QByteArray body;
        for (const Playlist &p : list)
            body += mhyp(p);
        return mhsd(type, h + body);
    }

    QByteArray database(const QList<QByteArray> &sets) const
    {
        QByteArray h = header("mhbd", 36, mhbdExtra);
        QByteArray body;
        for (const QByteArray &s : sets)
            body += s;
        put32(h, 8, quint32(h.size() + body.size()));
        put32(h, 16, 0x19);
        put32(h, 20, quint32(sets.size()));
        put32(h, 24, 0x12345678);
        return h + body;
    }
};

// The compressed form: the database record's header as it is, then a zlib
// stream of the rest.
inline QByteArray compressed(const QByteArray &database)
{
    const quint32 headerLength = qFromLittleEndian<quint32>(database.constData() + 4);
    return database.left(headerLength) + qCompress(database.mid(headerLength), 9).mid(4);
}

// A player volume: iPod_Control/{Device,iTunes,Music/F00} with the database
// and the given files (player path -> bytes).
inline bool makeVolume(const QString &root, const QByteArray &database, const QList<QPair<QString, QByteArray>> &files)
{
    QDir d;
    for (const char *sub : {"/iPod_Control/Device", "/iPod_Control/iTunes", "/iPod_Control/Music/F00"})
        if (!d.mkpath(root + sub))
            return false;
    QFile db(root + "/iPod_Control/iTunes/iTunesDB");
    if (!db.open(QIODevice::WriteOnly) || db.write(database) != database.size())
        return false;
    db.close();
    for (const auto &[path, bytes] : files) {
        d.mkpath(root + path.section('/', 0, -2));
        QFile f(root + path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// The player path of a location.
inline QString playerPath(const QString &location)
{
    return QString(location).replace(':', '/');
}

} // namespace dbb
