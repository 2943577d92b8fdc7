#include "mimecache.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <array>
#include <unordered_map>
#include <vector>

namespace pf::MimeCache {

namespace {

// Beyond this many kept answers, look-ups go to the database directly.
constexpr size_t kMaxEntries = 20000;

MimeInfo infoOf(const QMimeType &t)
{
    MimeInfo i;
    i.name = t.name();
    i.iconName = t.iconName();
    i.genericIconName = t.genericIconName();
    i.comment = t.comment();
    return i;
}

// Every pattern of the shared MIME database's "globs2" lists (lines of
// "weight:type:pattern[:flags]"), the user's first. False when there is none.
template <typename F>
bool readGlobLists(const F &addPattern)
{
    const QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                        QStringLiteral("mime/globs2"));
    bool any = false;
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        any = true;
        // The lists are a few hundred kilobytes at most; a bound all the same.
        const QByteArray text = f.read(16 << 20);
        qsizetype at = 0;
        while (at < text.size()) {
            qsizetype end = text.indexOf('\n', at);
            if (end < 0)
                end = text.size();
            const QByteArrayView line(text.constData() + at, end - at);
            at = end + 1;
            if (line.isEmpty() || line.front() == '#')
                continue;
            const qsizetype c1 = line.indexOf(':');
            const qsizetype c2 = c1 < 0 ? -1 : line.indexOf(':', c1 + 1);
            if (c2 < 0)
                continue;
            QByteArrayView pattern = line.sliced(c2 + 1);
            if (const qsizetype flags = pattern.indexOf(':'); flags >= 0)
                pattern = pattern.first(flags);
            addPattern(QString::fromUtf8(pattern));
        }
    }
    return any;
}

struct Cache {
    QMutex mutex;
    QMimeDatabase db;
    // Answers by whole name, by the suffix from the last but one dot, and by
    // MIME name. Guarded by mutex; node-stable (answers are handed out by
    // reference).
    std::unordered_map<QString, MimeInfo> byName;
    std::unordered_map<QString, MimeInfo> bySuffix;
    std::unordered_map<QString, MimeInfo> byMime;
    size_t count = 0;
    std::unordered_map<QString, QString> genericOfIcon;   // guarded by mutex
    // Lower-case starts of glob patterns that are not "*.suffix" patterns
    // ("makefile", "readme", "cmakelists.txt" …), by first character.
    std::array<std::vector<QString>, 128> stems;
    std::vector<QString> otherStems; // first character outside ASCII
    MimeInfo directory;

    Cache()
    {
        // The patterns come from the shared MIME database's own glob lists:
        // asking QMimeType::globPatterns() of every type instead parses each
        // type's XML file, a few hundred milliseconds before the first row.
        QSet<QString> seen;
        const auto addPattern = [&](QStringView pattern) {
            if (pattern.startsWith(QLatin1Char('*')))
                return;
            qsizetype wild = pattern.size();
            for (qsizetype i = 0; i < pattern.size(); ++i) {
                const QChar c = pattern.at(i);
                if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[')) {
                    wild = i;
                    break;
                }
            }
            const QString stem = pattern.left(wild).toString().toLower();
            if (stem.isEmpty() || seen.contains(stem))
                return;
            seen.insert(stem);
            const char16_t first = stem.at(0).unicode();
            if (first < 128)
                stems[first].push_back(stem);
            else
                otherStems.push_back(stem);
        };
        if (!readGlobLists(addPattern)) {
            // No glob lists on disk (Qt's built-in database): ask every type.
            const QList<QMimeType> all = db.allMimeTypes();
            for (const QMimeType &t : all)
                for (const QString &pattern : t.globPatterns())
                    addPattern(pattern);
        }
        directory = infoOf(db.mimeTypeForName(QStringLiteral("inode/directory")));
    }

    bool hasSpecialStem(const QString &fileName) const
    {
        const char16_t first = fileName.isEmpty() ? 0 : fileName.at(0).toLower().unicode();
        const std::vector<QString> &list = first < 128 ? stems[first] : otherStems;
        for (const QString &stem : list)
            if (fileName.startsWith(stem, Qt::CaseInsensitive))
                return true;
        return false;
    }

    const MimeInfo &remember(std::unordered_map<QString, MimeInfo> &map, QString key, MimeInfo info)
    {
        // Called with the mutex held.
        if (!info.iconName.isEmpty() && !info.genericIconName.isEmpty())
            genericOfIcon.emplace(info.iconName, info.genericIconName);
        if (count >= kMaxEntries) {
            thread_local MimeInfo spare;
            spare = std::move(info);
            return spare;
        }
        ++count;
        return map.emplace(std::move(key), std::move(info)).first->second;
    }
};

Cache &cache()
{
    static Cache *c = new Cache; // lives as long as the process
    return *c;
}

} // namespace

const MimeInfo &forFileName(const QString &fileName)
{
    Cache &c = cache();
    // The part of the name the glob patterns look at: everything from the
    // last but one dot ("x.tar.gz" → ".tar.gz", "a.b.jpg" → ".b.jpg").
    const qsizetype last = fileName.lastIndexOf(QLatin1Char('.'));
    const bool byName = last <= 0 || c.hasSpecialStem(fileName);
    qsizetype from = 0;
    if (!byName) {
        from = fileName.lastIndexOf(QLatin1Char('.'), last - 1);
        if (from <= 0)
            from = last;
    }
    // A few suffix answers per thread, without the lock: a folder mostly
    // repeats a handful of extensions.
    struct Memo {
        QString suffix;
        const MimeInfo *info = nullptr;
    };
    thread_local Memo memo[16];
    Memo *slot = nullptr;
    if (!byName && fileName.size() - from <= 16) {
        const QStringView suffix = QStringView(fileName).mid(from);
        slot = &memo[qHash(suffix) & 15];
        if (slot->info && slot->suffix == suffix)
            return *slot->info;
    }
    // A key that borrows the name's characters: no allocation on a hit.
    const QString probe = byName ? fileName : QString::fromRawData(fileName.constData() + from, fileName.size() - from);
    auto &map = byName ? c.byName : c.bySuffix;
    QMutexLocker lock(&c.mutex);
    auto it = map.find(probe);
    if (it == map.end()) {
        const QString query = byName ? fileName : QStringLiteral("x") + QStringView(fileName).mid(from).toString();
        MimeInfo info = infoOf(c.db.mimeTypeForFile(query, QMimeDatabase::MatchExtension));
        if (c.count >= kMaxEntries)
            return c.remember(map, QString(), std::move(info)); // not kept: no memo either
        c.remember(map, QString(probe.constData(), probe.size()), std::move(info));
        it = map.find(probe);
    }
    if (slot) {
        slot->suffix = QString(probe.constData(), probe.size());
        slot->info = &it->second; // answers live as long as the process
    }
    return it->second;
}

const MimeInfo &forMimeName(const QString &mimeName)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    auto it = c.byMime.find(mimeName);
    if (it != c.byMime.end())
        return it->second;
    QMimeType t = c.db.mimeTypeForName(mimeName);
    if (!t.isValid())
        t = c.db.mimeTypeForName(QStringLiteral("application/octet-stream"));
    return c.remember(c.byMime, mimeName, infoOf(t));
}

const MimeInfo &directory()
{
    return cache().directory;
}

QString genericIconFor(const QString &iconName)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    auto it = c.genericOfIcon.find(iconName);
    return it == c.genericOfIcon.end() ? QString() : it->second;
}

} // namespace pf::MimeCache
