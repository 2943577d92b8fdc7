/*
 * Sorts the player's tracks into a tree of named folders and answers path look-ups on it. Each
 * track goes through addTrack, which enters it under Songs and, as its tags allow, under its media
 * kind, artist, album, genre and composer; playlists are made by addPlaylist before their tracks
 * are added by id. Folders are shared between parents by plain pointers, while m_folders keeps
 * them alive. Entering a track may rename it to avoid a clash, so the order of entry affects the
 * names seen later.
 */
#include "tracktrees.h"

#include "panels/keys.h"

#include <QDateTime>

namespace pf::tunedeck {

QString entryName(const QString &text)
{
    // Cleaned first and tested afterwards, so a name that only becomes empty or ".." through the
    // cleaning is caught as well.
    QString name = nameFromDatabase(text);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name.prepend(QLatin1Char('_'));
    return name;
}

QString trackFileName(const Mhit *track)
{
    // Uses the track's current name, which addTrackUnique may have changed in another folder. The
    // whole file name is checked, not its parts: an empty title and extension give ".", which
    // becomes "_.".
    return entryName(track->name() + QLatin1Char('.') + track->fileExt());
}

// ---- Folders ---------------------------------------------------------------

MFolder::MFolder(const QString &name) : m_name(entryName(name)) {}

void MFolder::addTrackUnique(Mhit *track)
{
    const QString first = trackFileName(track);
    if (!m_entries.contains(first)) {
        m_entries.insert(first, {nullptr, track});
        return;
    }
    // Numbered after the track's own title, one counter per title and
    // extension: a track entered again and again (a playlist that repeats
    // it) becomes "X (1)", "X (2)", … rather than "X (1) (1)", a name that
    // grows with every entry. The counter only moves on, so all the entries
    // of a folder cost work in proportion to their number.
    const QString base = track->originalName();
    const QString ext = track->fileExt();
    // A new key starts at 0 and is raised to 1. For three entries titled "X" with extension "mp3",
    // the first stays "X.mp3", the second takes "X (1).mp3" and leaves 2 here, and the third takes
    // "X (2).mp3" at once.
    int &next = m_nextNumber[entryName(base + QLatin1Char('.') + ext)];
    if (next < 1)
        next = 1;
    // Further rounds are needed only when a number is already taken, for example by a track whose
    // real title is "X (1)".
    for (;; ++next) {
        // Both values are filled in by a single call, so a title that itself contains "%2" is not
        // substituted again.
        const QString renamed = QStringLiteral("%1 (%2)").arg(base, QString::number(next));
        const QString candidate = entryName(renamed + QLatin1Char('.') + ext);
        if (!m_entries.contains(candidate)) {
            m_entries.insert(candidate, {nullptr, track});
            // The track object is shared, so folders entered later see the new name, while those
            // that already hold it keep their old key.
            track->setName(renamed);
            ++next;
            return;
        }
    }
}

// The base class keeps the name made fit for a path; the text as given is kept beside it.
MAlbum::MAlbum(const QString &name) : MFolder(name), m_originalName(name) {}

MArtist::MArtist(const QString &name) : MFolder(name), m_originalName(name) {}

void MArtist::addTrack(Mhit *track)
{
    m_entries.insert(trackFileName(track), {nullptr, track});
}

void MArtist::addAlbum(MAlbum *album)
{
    m_entries.insert(album->name(), {album, nullptr});
}

MAlbum *MArtist::albumWithName(const QString &name) const
{
    // The key is converted just as when the album was entered. A missing entry or a track has a
    // null folder, and the cast then gives null.
    return dynamic_cast<MAlbum *>(m_entries.value(entryName(name)).folder);
}

MArtist *MGenre::artistWithName(const QString &name) const
{
    return dynamic_cast<MArtist *>(m_entries.value(entryName(name)).folder);
}

// ---- TrackTrees ------------------------------------------------------------

template <typename T>
T *TrackTrees::make(const QString &name)
{
    // The list owns the folder and the caller gets a plain pointer. Growth of the vector moves
    // only the owning pointers, so folder addresses stay valid until TrackTrees is destroyed.
    auto folder = std::make_unique<T>(name);
    T *raw = folder.get();
    m_folders.push_back(std::move(folder));
    return raw;
}

TrackTrees::TrackTrees()
{
    // The root must exist before the helper below runs, as that enters each new folder in it.
    m_root = make<MNode>(QStringLiteral("Root"));
    auto top = [this](const QString &name) {
        MNode *n = make<MNode>(name);
        m_root->setObject({n, nullptr}, name);
        return n;
    };
    m_artists = top(QStringLiteral("Artists"));
    m_albums = top(QStringLiteral("Albums"));
    m_songs = top(QStringLiteral("Songs"));
    m_genres = top(QStringLiteral("Genres"));
    m_composers = top(QStringLiteral("Composers"));
    m_playlists = top(QStringLiteral("Playlists"));
}

TrackTrees::~TrackTrees() = default;

MNode *TrackTrees::mediaTree(quint32 mediaType)
{
    // Points at the member for the kind, so one piece of code below can create any of these
    // folders and store it.
    MNode **slot = nullptr;
    QString name;
    // Matches exact values only; for any other media type the caller gets null and adds no media
    // folder entry.
    switch (mediaType) {
    case MediaMovie: slot = &m_video; name = QStringLiteral("Movies"); break;
    case MediaPodcast: slot = &m_podcasts; name = QStringLiteral("Podcasts"); break;
    case MediaVideoPodcast: slot = &m_videoPodcasts; name = QStringLiteral("Video Podcasts"); break;
    case MediaMusicVideo: slot = &m_musicVideos; name = QStringLiteral("Music Videos"); break;
    case MediaTVShow: slot = &m_TVShows; name = QStringLiteral("TV Shows"); break;
    default: return nullptr;
    }
    // Made at the first track of its kind, so the root shows no empty media folders.
    if (!*slot) {
        *slot = make<MNode>(name);
        m_root->setObject({*slot, nullptr}, name);
    }
    return *slot;
}

void TrackTrees::addTrack(Mhit *track)
{
    // Songs comes first and settles the name: if two artists each have an "X.mp3", the second
    // becomes "X (1)" here and appears so in its own album too.
    m_songs->addTrackToTree(track);
    if (MNode *media = mediaTree(track->mediaType()))
        media->addTrackToTree(track);

    MArtist *artist = nullptr;
    MAlbum *album = nullptr;
    if (!track->artist().isEmpty()) {
        // Looked up by entry name, so "AC/DC" and "AC-DC" share one folder, which keeps the
        // spelling that came first.
        artist = dynamic_cast<MArtist *>(m_artists->objectForKey(entryName(track->artist())).folder);
        if (!artist) {
            artist = make<MArtist>(track->artist());
            m_artists->setObject({artist, nullptr}, artist->name());
        }
        if (!track->album().isEmpty()) {
            album = artist->albumWithName(track->album());
            if (!album) {
                album = make<MAlbum>(track->album());
                artist->addAlbum(album);
            }
            album->addTrack(track);
        } else {
            artist->addTrack(track);
        }
    }

    // Genres hold artists, not tracks, so a track without an artist is not entered there. The
    // whole artist folder is linked, with its tracks of other genres too.
    if (!track->genre().isEmpty() && artist) {
        auto *genre = dynamic_cast<MGenre *>(m_genres->objectForKey(entryName(track->genre())).folder);
        if (!genre) {
            genre = make<MGenre>(track->genre());
            m_genres->setObject({genre, nullptr}, genre->name());
        }
        genre->addArtist(artist);
    }

    if (!track->composer().isEmpty()) {
        auto *composer = dynamic_cast<MComposer *>(m_composers->objectForKey(entryName(track->composer())).folder);
        if (!composer) {
            composer = make<MComposer>(track->composer());
            m_composers->setObject({composer, nullptr}, composer->name());
        }
        // An album found through the artist is shared and already holds the track; adding it again
        // would create a numbered duplicate. Only without an artist does the composer look for or
        // make an album of its own.
        if (album) {
            composer->addAlbum(album);
        } else if (!track->album().isEmpty()) {
            album = composer->albumWithName(track->album());
            if (!album) {
                album = make<MAlbum>(track->album());
                composer->addAlbum(album);
            }
            album->addTrack(track);
        }
    }

    // Set by the artist or the composer branch. An album replaced here still exists and can be
    // reached through its artist or composer.
    if (album)
        m_albums->setObject({album, nullptr}, album->name()); // a later album of the name replaces it
}

void TrackTrees::addPlaylist(const QString &name, quint32 id)
{
    const QString base = entryName(name);
    QString free = base;
    if (!m_playlists->objectForKey(free).isNull()) {
        // One counter per name, as for tracks: many playlists of one name
        // cost one look-up each.
        int &n = m_nextPlaylistNumber[base];
        // The counter is raised before use: three playlists called "Mix" become "Mix", "Mix (1)"
        // and "Mix (2)". The loop goes on only if a playlist already bears the numbered name.
        do
            free = QStringLiteral("%1 (%2)").arg(base, QString::number(++n));
        while (!m_playlists->objectForKey(free).isNull());
    }
    MPlaylist *playlist = make<MPlaylist>(free);
    m_playlists->setObject({playlist, nullptr}, playlist->name());
    // Ids are how tracks find their playlist later. A repeated id points to the newest playlist,
    // while the earlier one stays listed by name.
    m_playlists->setId(id, playlist);
}

void TrackTrees::addTrack(Mhit *track, quint32 plistId)
{
    // MPlaylist derives from MAlbum, so the cast accepts it. An unknown id gives null and the
    // track is skipped silently, hence playlists have to be added first.
    if (auto *playlist = dynamic_cast<MAlbum *>(m_playlists->objectWithId(plistId)))
        playlist->addTrack(track);
}

TreeEntry TrackTrees::itemAtPath(const QString &path) const
{
    TreeEntry at{m_root, nullptr};
    // Empty parts are skipped: "" and "/" both give the root, and "//Artists/" equals "/Artists".
    // Components must match the stored keys exactly, without conversion.
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // The previous component was a track, so a path that continues past it leads nowhere.
        if (!at.folder)
            return {};
        at = at.folder->objectForKey(component);
        if (at.isNull())
            return {};
    }
    return at;
}

std::optional<QList<QPair<QString, TreeEntry>>> TrackTrees::itemsForPath(const QString &path) const
{
    const TreeEntry at = itemAtPath(path);
    // A track has no entries and gives nothing, whereas an empty folder gives an empty list.
    if (!at.folder)
        return std::nullopt;
    QList<QPair<QString, TreeEntry>> items;
    items.reserve(at.folder->entries().size());
    // The map is a hash, so the entries come in no particular order; callers that need one must
    // sort.
    for (auto it = at.folder->entries().cbegin(); it != at.folder->entries().cend(); ++it)
        items.append({it.key(), it.value()});
    return items;
}

std::optional<RowRecord> TrackTrees::infoForPath(const QString &path) const
{
    const TreeEntry at = itemAtPath(path);
    if (at.isNull())
        return std::nullopt;
    RowRecord row;
    row.setFsPath(path);
    // The time of the call, not a property of the track, so two calls for one path may differ.
    row.setDate(QDateTime::currentDateTime());
    if (at.folder) {
        row.setType(keys::TypeArchiveFolder);
        // The root's internal name is "Root", but it is shown as "/".
        row.setName(at.folder == m_root ? QStringLiteral("/") : at.folder->name());
        row.setRealSize(0);
    } else {
        row.setType(keys::TypeArchiveFile);
        row.setRealSize(at.track->trackSize());
        // The name it is held by in the folder the path goes through.
        const QString last = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        row.setName(last);
    }
    return row;
}

} // namespace pf::tunedeck
