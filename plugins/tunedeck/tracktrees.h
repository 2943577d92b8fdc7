#pragma once
// The virtual folders over the player's tracks: artists, albums, songs,
// genres, composers, playlists and one folder per media kind. Each folder
// maps entry names to sub-folders or tracks; a path of names separated by
// "/" leads from the root to any entry.
//
// Entry names come from the database, so they are made fit to be names:
// "/" becomes "-", NUL characters go, and a name that is empty, "." or
// ".." gets a leading "_" (a folder copy must never step out of its
// destination, and every entry must be reachable). A folder lists its
// entries under the names it holds them by, so every listed name resolves.
//
// Ownership: TrackTrees owns every folder; a folder may sit in several
// others (an artist in "Artists" and in its genres, an album in its artist,
// "Albums" and composers). Tracks belong to the database reader.
//
// Threads: built on the main thread, read-only afterwards.
#include "iTunesDB/mhit.h"

#include "panels/rowrecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace pf::tunedeck {

class MFolder;

// A folder or a track (or nothing).
struct TreeEntry {
    MFolder *folder = nullptr;
    Mhit *track = nullptr;
    bool isNull() const { return !folder && !track; }
    bool operator==(const TreeEntry &o) const { return folder == o.folder && track == o.track; }
};

// A database string as an entry name (see above).
QString entryName(const QString &text);
// A track's file name in a folder: "%@.%@" of its current name and extension.
QString trackFileName(const Mhit *track);

class MFolder {
public:
    explicit MFolder(const QString &name);
    virtual ~MFolder() = default;
    QString name() const { return m_name; }
    virtual QString kind() const = 0;
    TreeEntry objectForKey(const QString &key) const { return m_entries.value(key); }
    QList<TreeEntry> allValues() const { return m_entries.values(); }
    const QHash<QString, TreeEntry> &entries() const { return m_entries; }
    QString description() const { return kind() + QStringLiteral(" ") + m_name; }

protected:
    // Enters the track under a free file name: its own, else its title
    // numbered "%@ (%d).%@" with the first free number, and then the track
    // takes that name.
    void addTrackUnique(Mhit *track);

    QString m_name;
    QHash<QString, TreeEntry> m_entries;
    QHash<QString, int> m_nextNumber; // title's file name -> first number worth trying
};

// A plain folder; the playlists folder also finds its playlists by id.
class MNode final : public MFolder {
public:
    using MFolder::MFolder;
    QString kind() const override { return QStringLiteral("Folder"); }
    void setObject(const TreeEntry &entry, const QString &key) { m_entries.insert(key, entry); }
    void addTrackToTree(Mhit *track) { addTrackUnique(track); }
    void setId(quint32 id, MFolder *folder) { m_ids.insert(id, folder); }
    MFolder *objectWithId(quint32 id) const { return m_ids.value(id, nullptr); }

private:
    QHash<quint32, MFolder *> m_ids;
};

class MAlbum : public MFolder {
public:
    explicit MAlbum(const QString &name);
    QString kind() const override { return QStringLiteral("Album"); }
    QString oroginalName() const { return m_originalName; } // spelled so
    void addTrack(Mhit *track) { addTrackUnique(track); }
    Mhit *trackWithName(const QString &name) const { return m_entries.value(name).track; }

private:
    QString m_originalName;
};

class MPlaylist final : public MAlbum {
public:
    using MAlbum::MAlbum;
    QString kind() const override { return QStringLiteral("Playlist"); }
};

class MArtist : public MFolder {
public:
    explicit MArtist(const QString &name);
    QString kind() const override { return QStringLiteral("Artist"); }
    QString oroginalName() const { return m_originalName; } // spelled so
    // A track without album: a later one of the same file name replaces it.
    void addTrack(Mhit *track);
    void addAlbum(MAlbum *album);
    MAlbum *albumWithName(const QString &name) const;

private:
    QString m_originalName;
};

class MComposer final : public MArtist {
public:
    using MArtist::MArtist;
    QString kind() const override { return QStringLiteral("Composer"); }
};

class MGenre final : public MFolder {
public:
    using MFolder::MFolder;
    QString kind() const override { return QStringLiteral("Genre"); }
    void addArtist(MArtist *artist) { m_entries.insert(artist->name(), {artist, nullptr}); }
    MArtist *artistWithName(const QString &name) const;
};

class TrackTrees {
public:
    TrackTrees();
    ~TrackTrees();
    TrackTrees(const TrackTrees &) = delete;
    TrackTrees &operator=(const TrackTrees &) = delete;

    void addTrack(Mhit *track);
    void addPlaylist(const QString &name, quint32 id);
    void addTrack(Mhit *track, quint32 plistId);

    // The entries of the folder at the path; nothing when the path reaches
    // nothing or a track.
    std::optional<QList<QPair<QString, TreeEntry>>> itemsForPath(const QString &path) const;
    TreeEntry itemAtPath(const QString &path) const;
    Mhit *trackAtPath(const QString &path) const { return itemAtPath(path).track; }
    // The row record of the path; nothing when it names nothing.
    std::optional<RowRecord> infoForPath(const QString &path) const;

    MNode *rootTree() const { return m_root; }
    MNode *playlistsTree() const { return m_playlists; }

private:
    template <typename T>
    T *make(const QString &name);
    MNode *mediaTree(quint32 mediaType);

    std::vector<std::unique_ptr<MFolder>> m_folders; // owns every folder
    QHash<QString, int> m_nextPlaylistNumber;        // playlist name -> last number used
    MNode *m_root, *m_artists, *m_albums, *m_songs, *m_genres, *m_composers, *m_playlists;
    MNode *m_podcasts = nullptr, *m_video = nullptr, *m_videoPodcasts = nullptr, *m_musicVideos = nullptr,
          *m_TVShows = nullptr;
};

} // namespace pf::tunedeck
