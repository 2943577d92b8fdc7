/*
 * Fills one track from its database node: each string is fetched through the database, cleaned and
 * kept as a copy, while media type and track id are still read through the node, which must
 * therefore outlive the track; a string the track lacks stays empty.
 */
#include "iTunesDB/mhit.h"
#include "iTunesDB/musicdb.h"

namespace pf::tunedeck {

QString nameFromDatabase(QString text)
{
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    text.remove(QChar(0));
    return text;
}

Mhit::Mhit(const MusicDB *db, const MhitNode *mhit) : m_db(db), m_node(mhit), m_trackSize(mhit->size)
{
    if (auto title = db->nameOfMhit(*mhit)) {
        m_name = nameFromDatabase(*title);
        m_originalName = m_name;
    }
    if (auto s = db->albumOfMhit(*mhit))
        m_album = nameFromDatabase(*s);
    if (auto s = db->genreOfMhit(*mhit))
        m_genre = nameFromDatabase(*s);
    if (auto s = db->artistOfMhit(*mhit))
        m_artist = nameFromDatabase(*s);
    if (auto s = db->composerOfMhit(*mhit))
        m_composer = nameFromDatabase(*s);
    if (auto location = db->pathOfMhit(*mhit)) {
        m_path = *location;
        m_path.replace(QLatin1Char(':'), QLatin1Char('/'));
        m_path.remove(QChar(0));
        QString last = m_path.section(QLatin1Char('/'), -1);
        m_fileName = last;
        // ":iPod_Control:Music:F00:X.mp3" gives the name "X.mp3" and the extension "mp3"; a name
        // whose only dot comes first, such as ".hidden", has no extension.
        const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            m_fileExtension = last.mid(dot + 1);
    }
}

quint32 Mhit::mediaType() const
{
    return m_node->media_type;
}

quint32 Mhit::trackId() const
{
    return m_node->track_id;
}

} // namespace pf::tunedeck
