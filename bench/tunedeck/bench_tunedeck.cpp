// Reading a player's database and building its folders, the way the file
// system does when a player is mounted, for a database whose playlist
// repeats one track N times, against a reference in the same run: the same
// playlist of N entries naming N different tracks (the same number of
// entries entered, none of them colliding). Rounds alternate which side
// goes first; every round counts and the medians are printed with their
// ratio, with the memory the built folders hold (resident size before and
// after, both kept alive until measured) and the longest name listed.
//
// PF_BENCH_REPEATS: N (default 8000).
// PF_BENCH_ROUNDS: rounds (default 7).
#include "dbbuilder.h"
#include "iTunesDB/musicdb.h"
#include "tracktrees.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace pf::tunedeck;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

QByteArray database(int n, bool repeated)
{
    dbb::Builder b;
    QList<dbb::Track> tracks;
    dbb::Playlist mix{QStringLiteral("Mix"), 9, false, {}};
    for (int i = 1; i <= (repeated ? 1 : n); ++i) {
        dbb::Track t;
        t.id = quint32(i);
        t.title = repeated ? QStringLiteral("Song") : QStringLiteral("Song %1").arg(i);
        t.artist = QStringLiteral("Ann");
        t.album = QStringLiteral("A");
        t.location = QStringLiteral(":iPod_Control:Music:F00:T%1.mp3").arg(i);
        t.size = 1000;
        tracks << t;
    }
    for (int i = 0; i < n; ++i)
        mix.items << quint32(repeated ? 1 : i + 1);
    return b.database({b.tracks(tracks), b.playlists({mix})});
}

struct Built {
    std::unique_ptr<MusicDB> db;
    std::unique_ptr<TrackTrees> trees;
};

// As the player's file system builds its folders.
Built build(const QByteArray &bytes)
{
    Built out;
    out.db = MusicDB::fromBytes(bytes);
    out.trees = std::make_unique<TrackTrees>();
    if (!out.db)
        return out;
    for (Mhit *t : out.db->tracksArray())
        out.trees->addTrack(t);
    for (quint32 id : out.db->playlistsIDs()) {
        const MhypNode *p = out.db->MhypTable().mhypOfPlistID(id);
        if (!p || p->master)
            continue;
        out.trees->addPlaylist(out.db->nameOfMhyp(p).value_or(QString()), id);
        for (const MhipNode &item : p->items)
            if (Mhit *t = out.db->trackWithId(item.track_id))
                out.trees->addTrack(t, id);
    }
    return out;
}

struct Sample {
    double ms = 0;
    long kib = 0;
    qsizetype longest = 0, entries = 0;
};

Sample run(const QByteArray &bytes)
{
    const long before = residentKiB();
    QElapsedTimer t;
    t.start();
    Built built = build(bytes);
    Sample s;
    s.ms = t.nsecsElapsed() / 1e6;
    s.kib = residentKiB() - before;
    if (auto items = built.trees->itemsForPath(QStringLiteral("/Playlists/Mix"))) {
        s.entries = items->size();
        for (const auto &item : *items)
            s.longest = std::max(s.longest, item.first.size());
    }
    return s;
}

} // namespace

int main()
{
    const int n = qEnvironmentVariableIsSet("PF_BENCH_REPEATS") ? qEnvironmentVariableIntValue("PF_BENCH_REPEATS") : 8000;
    const int rounds = qEnvironmentVariableIsSet("PF_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") : 7;
    const QByteArray repeated = database(n, true);
    const QByteArray distinct = database(n, false);
    std::vector<double> msRepeated, msDistinct, kibRepeated, kibDistinct;
    Sample last;
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            const bool rep = (side == 0) == (r % 2 == 0);
            const Sample s = run(rep ? repeated : distinct);
            (rep ? msRepeated : msDistinct).push_back(s.ms);
            (rep ? kibRepeated : kibDistinct).push_back(double(s.kib));
            if (rep)
                last = s;
        }
    }
    std::printf("database of one track repeated %d times: %lld bytes; reference (%d tracks): %lld bytes\n", n,
                qint64(repeated.size()), n, qint64(distinct.size()));
    std::printf("repeated: median %.1f ms, +%.0f KiB resident; %lld entries, longest name %lld characters\n",
                median(msRepeated), median(kibRepeated), qint64(last.entries), qint64(last.longest));
    std::printf("distinct: median %.1f ms, +%.0f KiB resident\n", median(msDistinct), median(kibDistinct));
    std::printf("ratio repeated/distinct: %.2f\n", median(msRepeated) / std::max(median(msDistinct), 1e-9));
    return 0;
}
