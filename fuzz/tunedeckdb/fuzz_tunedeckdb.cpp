// The music database reader on any bytes, both as a plain database and as
// the compressed form (header, then a zlib stream) inflated first. The
// inflation is capped at a multiple of the input, so memory stays bounded
// by the input's size.
#include "iTunesDB/compresseddb.h"
#include "iTunesDB/musicdb.h"

#include <QLoggingCategory>

using namespace pf::tunedeck;

namespace {

void readAll(const MusicDB &db)
{
    for (Mhit *t : db.tracksArray())
        (void)(t->name().size() + t->filesystemPath().size() + t->fileExt().size());
    for (quint32 id : db.playlistsIDs()) {
        const MhypNode *p = db.MhypTable().mhypOfPlistID(id);
        if (!p)
            p = db.MhypTable().mhyp1OfPlistID(id);
        (void)db.nameOfMhyp(p);
        if (p)
            for (const MhipNode &item : p->items)
                (void)db.trackWithId(item.track_id);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("pf.tunedeck.*=false"));
        return true;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (auto db = MusicDB::fromBytes(bytes))
        readAll(*db);
    if (auto inflated = inflateCompressedDatabase(bytes, qint64(size) * 64 + 65536))
        if (auto db = MusicDB::fromBytes(*inflated))
            readAll(*db);
    return 0;
}
