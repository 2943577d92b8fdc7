/*
 * Turns directory entries, file attributes and listing records into rows, and keeps those rows
 * sorted. Rows are gathered in separate folder and file vectors, sorting works on these two, and
 * compile() joins them into m_records, the order that indexes and count() refer to. The vectors
 * share the same row objects. After a sort, a sorted insertion or a takeover the shown order is
 * out of date until compile() runs, while removal edits all three vectors at once.
 */
#include "panelrows.h"

#include <QFile>
#include <QLocale>
#include <QMimeDatabase>

#include <algorithm>
#include <sys/stat.h>

namespace pf {

namespace {

// The kb step rounds to whole numbers, the larger ones keep two decimals: 1536 gives "2 kb" and
// 1572864 gives "1.50 Mb". Just below the Mb limit, 1048575 still reads "1024 kb".
QString sizeText(double d)
{
    if (d < 0)
        return QStringLiteral("0");
    if (d < 1024)
        return QString::number(quint64(d));
    if (d < 1048576)
        return QStringLiteral("%1 kb").arg(d / 1024, 0, 'f', 0);
    if (d < 1073926144)
        return QStringLiteral("%1 Mb").arg(d / 1048576, 0, 'f', 2);
    return QStringLiteral("%1 GB").arg(d / 1073926144, 0, 'f', 2);
}

const QMimeDatabase &mimeDb()
{
    // Built on the first call and then shared; the language runs this initialisation once even if
    // several threads get here together.
    static const QMimeDatabase db;
    return db;
}

void fillFromStat(RowRecord &r, const QString &path, const QString &name, mode_t mode, quint64 size, qint64 mtime,
                  bool *isFolder)
{
    r.setPath(path);
    r.setName(name);
    r.setDisplayName(name);
    r.setDate(QDateTime::fromSecsSinceEpoch(mtime, Qt::UTC));
    // Cleared first because reload() fills a record that already has values; only the folder
    // branch turns it on again.
    r.setAcceptDrop(false);
    *isFolder = S_ISDIR(mode);
    if (S_ISDIR(mode)) {
        r.setType(keys::TypeDirectory);
        r.setSize(QStringLiteral("--"));
        r.setRealSize(0);
        r.setAcceptDrop(true);
        r.setIcon(QStringLiteral("folder"));
        r.setKind(QStringLiteral("folder"));
    } else if (S_ISLNK(mode)) {
        r.setType(keys::TypeSymbolicLink);
        r.setSize(QStringLiteral("lnk"));
        // The text column shows "lnk", but the number is kept because sorting by size compares
        // realSize.
        r.setRealSize(size);
        r.setKind(QStringLiteral("Alias"));
        r.setIcon(QStringLiteral("emblem-symbolic-link"));
        auto target = posix::readLink(path);
        r.setLink(target ? *target : QString());
    } else {
        r.setType(keys::TypeRegular);
        r.setRealSize(size);
        r.setSize(sizeText(double(size)));
        // Matching by extension looks at the name alone, so no file is opened while a folder is
        // listed.
        const QMimeType mt = mimeDb().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        r.setKind(mt.comment());
        r.setIcon(mt.iconName());
    }
}

} // namespace

bool PanelRow::reload()
{
    // Neither kind of row is read from disk. On every false return the record keeps its old
    // values.
    if (m_archive || m_levelUp)
        return false;
    auto st = posix::statPath(m_rec.path);
    if (!st)
        return false;
    bool folder = false;
    fillFromStat(m_rec, m_rec.path, m_rec.name, st->mode, st->size, st->mtimeSec, &folder);
    return true;
}

namespace RowBuilder {

QString childPath(const QString &dir, const QString &name)
{
    QString n = name;
    // A slash inside a name would read as a further path level: "a/b" in "/home" becomes
    // "/home/a:b". A dir that already ends in a slash, such as "/", gets no second one.
    n.replace(QLatin1Char('/'), QLatin1Char(':'));
    return dir.endsWith(QLatin1Char('/')) ? dir + n : dir + QLatin1Char('/') + n;
}

bool isVisible(const QString &name, bool showHidden)
{
    return showHidden || !name.startsWith(QLatin1Char('.'));
}

// Gives a row for every entry, dot names included; the hidden rule lives in isVisible(), which is
// not called here. Mode, size and time come from the entry itself.
RowRef rowForEntry(const QString &dir, const posix::DirEntry &e)
{
    const QString name = QFile::decodeName(e.name);
    auto row = std::make_shared<PanelRow>();
    bool folder = false;
    fillFromStat(row->dictionary(), childPath(dir, name), name, e.mode, e.size, e.mtimeSec, &folder);
    row->setExpandable(folder);
    return row;
}

RowRef rowForPath(const QString &path)
{
    auto st = posix::statPath(path);
    if (!st)
        return nullptr;
    int slash = path.lastIndexOf(QLatin1Char('/'));
    QString name = path.mid(slash + 1);
    // A path ending in a slash, "/" among them, has nothing after the last one, so the whole path
    // serves as the name.
    if (name.isEmpty())
        name = path;
    auto row = std::make_shared<PanelRow>();
    bool folder = false;
    fillFromStat(row->dictionary(), path, name, st->mode, st->size, st->mtimeSec, &folder);
    row->setExpandable(folder);
    return row;
}

RowRef rowFromListingRecord(const RowRecord &in)
{
    RowRecord r;
    r.setPath(in.path);
    const QString last = in.path.mid(in.path.lastIndexOf(QLatin1Char('/')) + 1);
    r.setName(in.has(RowRecord::HasName) ? in.name : last);
    r.setDisplayName(in.has(RowRecord::HasDisplayName) ? in.displayName : last);
    r.setRealSize(in.has(RowRecord::HasRealSize) ? in.realSize : 0);
    // A record without a type counts as a file, which also decides the size text, the icon and the
    // expandable flag below.
    const bool folder = in.has(RowRecord::HasType) && in.type == keys::TypeArchiveFolder;
    if (in.has(RowRecord::HasSize))
        r.setSize(in.size);
    else
        r.setSize(folder ? QStringLiteral("--") : sizeText(double(r.realSize)));
    // A missing date becomes the current time, so such rows sort as the newest by date.
    r.setDate(in.has(RowRecord::HasDate) ? in.date : QDateTime::currentDateTimeUtc());
    r.setType(in.has(RowRecord::HasType) ? in.type : keys::TypeArchiveFile);
    r.setKind(in.has(RowRecord::HasKind) ? in.kind : QStringLiteral("--"));
    if (in.has(RowRecord::HasIcon))
        r.setIcon(in.icon);
    else
        r.setIcon(folder ? QStringLiteral("folder")
                         : mimeDb().mimeTypeForFile(last, QMimeDatabase::MatchExtension).iconName());
    auto row = std::make_shared<PanelRow>(r);
    // Makes reload() return early, as the path is not one to look up on disk.
    row->setArchiveItem(true);
    row->setExpandable(folder);
    return row;
}

} // namespace RowBuilder

PanelList::PanelList()
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare one by one, so "file10" sorts before "file2".
    m_collator.setNumericMode(false);
}

void PanelList::clear()
{
    m_records.clear();
    m_folders.clear();
    m_files.clear();
}

bool PanelList::removeItem(const QString &path)
{
    bool removed = false;
    // A compiled row sits in m_records and in its folder or file vector. Left in the latter, it
    // would come back with the next compile().
    for (auto *v : {&m_records, &m_files, &m_folders}) {
        auto it = std::find_if(v->begin(), v->end(), [&](const RowRef &r) { return r->path() == path; });
        if (it != v->end()) {
            v->erase(it);
            removed = true;
        }
    }
    return removed;
}

int PanelList::removeItems(const QSet<QString> &paths)
{
    if (paths.isEmpty())
        return 0;
    int removed = 0;
    for (auto *v : {&m_records, &m_files, &m_folders}) {
        auto end = std::remove_if(v->begin(), v->end(), [&](const RowRef &r) { return paths.contains(r->path()); });
        // Counting the folder and file vectors alone keeps a row from being counted twice; a row
        // held only in m_records is removed but not counted.
        if (v != &m_records)
            removed += int(v->end() - end);
        v->erase(end, v->end());
    }
    return removed;
}

int PanelList::indexOfPath(const QString &path) const
{
    if (path.isEmpty())
        return -1;
    for (int i = 0; i < count(); ++i)
        if (m_records[size_t(i)]->path() == path)
            return i;
    return -1;
}

bool PanelList::lessThan(const PanelRow &a, const PanelRow &b, const QString &key, bool up) const
{
    int c = 0;
    const RowRecord &x = a.dictionary(), &y = b.dictionary();
    if (key == keys::Frealsize)
        c = x.realSize < y.realSize ? -1 : (x.realSize > y.realSize ? 1 : 0);
    else if (key == keys::Fdate)
        c = x.date < y.date ? -1 : (x.date > y.date ? 1 : 0);
    else if (key == keys::Fkind)
        c = m_collator.compare(x.kind, y.kind);
    // Equal values fall back to the name, and sorting by name gets here directly because no branch
    // above matches its key. The direction applies to this tie-break too. Full equality gives
    // false both ways, as the standard sorts require.
    if (c == 0)
        c = m_collator.compare(x.displayName, y.displayName);
    return up ? c < 0 : c > 0;
}

void PanelList::sortWithFlag(int flag)
{
    static const QString flagKeys[] = {keys::Fdisplayname, keys::Frealsize, keys::Fdate, keys::Fkind};
    if (flag < 1 || flag > 8)
        return;
    // Odd flags sort up, even ones down, two for each key: flag 4 gives (4 - 1) / 2 = 1, the size
    // key, and 4 % 2 = 0, so downwards. A flag out of range has already returned, leaving the
    // earlier sort in force.
    m_sortKey = flagKeys[(flag - 1) / 2];
    m_sortUp = (flag % 2) == 1;
    auto by = [this](const QString &key, bool up) {
        return [this, key, up](const RowRef &a, const RowRef &b) { return lessThan(*a, *b, key, up); };
    };
    std::stable_sort(m_files.begin(), m_files.end(), by(m_sortKey, m_sortUp));
    if (m_sortingMode == 1)
        std::stable_sort(m_folders.begin(), m_folders.end(), by(m_sortKey, m_sortUp));
    else
        std::stable_sort(m_folders.begin(), m_folders.end(), by(keys::Fdisplayname, true));
}

void PanelList::insertSorted(RowRef r, bool folder)
{
    auto &v = folder ? m_folders : m_files;
    // Must choose key and direction as sortWithFlag() does, since the binary search below relies
    // on the vector being in that order. Folders follow the chosen key in mode 1 only.
    const QString key = (folder && m_sortingMode != 1) ? keys::Fdisplayname : m_sortKey;
    const bool up = (folder && m_sortingMode != 1) ? true : m_sortUp;
    // upper_bound places the row after its equals, where a stable sort would leave a late arrival.
    auto it = std::upper_bound(v.begin(), v.end(), r,
                               [&](const RowRef &a, const RowRef &b) { return lessThan(*a, *b, key, up); });
    v.insert(it, std::move(r));
}

void PanelList::compile()
{
    // The ".." row is held in m_records only, so it is saved before the clear and put back first.
    RowRef up;
    if (!m_records.empty() && m_records.front()->displayName() == QLatin1String(".."))
        up = m_records.front();
    m_records.clear();
    m_records.reserve(m_folders.size() + m_files.size() + 1);
    if (up)
        m_records.push_back(up);
    m_records.insert(m_records.end(), m_folders.begin(), m_folders.end());
    m_records.insert(m_records.end(), m_files.begin(), m_files.end());
}

// Leaves this list's m_records alone, so its own ".." row is still there for compile() to keep;
// the other list's compiled rows are dropped.
void PanelList::takeRowsFrom(PanelList &other)
{
    m_folders = std::move(other.m_folders);
    m_files = std::move(other.m_files);
    other.clear();
}

} // namespace pf
