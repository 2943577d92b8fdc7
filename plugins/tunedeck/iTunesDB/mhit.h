#pragma once
// One track of the music database. Its strings are decoded once when it is
// made; "/" becomes "-" in each (they become folder and file names) and NUL
// characters are dropped. The file name and extension come from the
// location, whose ":" separators become "/".
//
// Threads: made and renamed (setName, while the track trees are built) on
// the main thread; afterwards read-only, so a download's worker may read
// its location.
#include <QString>

namespace pf::tunedeck {

class MusicDB;
struct MhitNode;

// Media types that have a folder of their own.
enum MediaType : quint32 {
    MediaMovie = 2,
    MediaPodcast = 4,
    MediaVideoPodcast = 6,
    MediaMusicVideo = 32,
    MediaTVShow = 64,
};

class Mhit {
public:
    Mhit(const MusicDB *db, const MhitNode *mhit);

    quint32 mediaType() const;
    quint32 trackSize() const { return m_trackSize; }
    quint32 trackId() const;
    // The location as a player path ("/iPod_Control/Music/F00/X.mp3").
    QString filesystemPath() const { return m_path; }
    QString path() const { return m_path; }
    QString description() const { return m_name; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString originalName() const { return m_originalName; }
    QString composer() const { return m_composer; }
    QString genre() const { return m_genre; }
    QString album() const { return m_album; }
    QString artist() const { return m_artist; }
    QString fileName() const { return m_fileName; }
    QString fileExt() const { return m_fileExtension; }
    const MhitNode *a_struct() const { return m_node; }
    const MusicDB *db() const { return m_db; }

private:
    const MusicDB *m_db;
    const MhitNode *m_node;
    QString m_name, m_originalName, m_album, m_artist, m_genre, m_composer;
    QString m_path, m_fileName, m_fileExtension;
    quint32 m_trackSize = 0;
};

// A database string made fit for a folder or file name: "/" becomes "-"
// and NUL characters go.
QString nameFromDatabase(QString text);

} // namespace pf::tunedeck
