#include "dirupdatehash.h"
#include "fsitem.h"

#include <algorithm>

namespace pf {

namespace {
constexpr qint64 kNoDate = std::numeric_limits<qint64>::min();
// How far ahead the passes fetch table slots and entries.
constexpr size_t kAhead = 8;

qint64 msecsOf(const posix::DirEntry &e)
{
    return e.mtimeSec * 1000 + e.mtimeNsec / 1000000;
}
} // namespace

void DirUpdateHash::reserve(qsizetype existing, qsizetype listed)
{
    m_entries.reserve(size_t(existing));
    m_listed.reserve(size_t(listed));
    m_infos.reserve(size_t(listed / 64 + 16));
}

void DirUpdateHash::addExistingPath(const QString &path, FSItem *row)
{
    Entry e;
    e.ownPath = path;
    e.ownsPath = true;
    e.text = e.ownPath.constData();
    e.length = e.ownPath.size();
    e.row = row;
    e.hash = uint32_t(qHash(path));
    m_entries.push_back(std::move(e));
    m_resolved = false;
}

void DirUpdateHash::addExistingRow(FSItem *row)
{
    const RowRecord &r = row->dictionary();
    Entry e;
    e.path = &r.path;
    e.text = r.path.constData();
    e.length = r.path.size();
    e.row = row;
    e.hash = uint32_t(qHash(r.path));
    e.date = r.date.isValid() ? r.date.toMSecsSinceEpoch() : kNoDate;
    e.size = r.realSize;
    e.flags = HasStamp;
    m_entries.push_back(std::move(e));
    m_resolved = false;
}

void DirUpdateHash::addExistingPath(const QString &path, const QDateTime &date, quint64 size, FSItem *row)
{
    addExistingPath(path, row);
    Entry &e = m_entries.back();
    e.date = date.isValid() ? date.toMSecsSinceEpoch() : kNoDate;
    e.size = size;
    e.flags |= HasStamp;
}

DirUpdateHash::Listed &DirUpdateHash::addListed(QString path)
{
    Listed l;
    l.hash = uint32_t(qHash(path));
    l.path = std::move(path);
    m_listed.push_back(std::move(l));
    m_resolved = false;
    return m_listed.back();
}

void DirUpdateHash::addNewPath(const QString &path)
{
    addListed(path);
}

void DirUpdateHash::addNewPath(const QString &path, const RowRecord &record)
{
    Listed &l = addListed(path);
    l.payload = qint32(m_records.size());
    m_records.push_back(record);
}

void DirUpdateHash::addNewPath(QString path, const posix::DirEntry &info)
{
    Listed &l = addListed(std::move(path));
    l.date = msecsOf(info);
    l.size = info.isDir() ? 0 : info.size;
    l.hasStamp = true;
    l.payload = qint32(m_infos.size());
    m_infos.push_back(info);
}

void DirUpdateHash::resolve() const
{
    if (m_resolved)
        return;
    m_resolved = true;
    auto &entries = const_cast<std::vector<Entry> &>(m_entries);
    auto &listed = const_cast<std::vector<Listed> &>(m_listed);
    for (Entry &e : entries)
        e.flags &= HasStamp;
    auto same = [](const Entry &e, const QChar *text, qsizetype length) {
        return e.length == length && std::equal(e.text, e.text + length, text);
    };

    // Open addressing over the rows: (hash << 32) | (row index + 1), 0 free.
    size_t capacity = 16;
    while (capacity < entries.size() * 2)
        capacity <<= 1;
    const size_t mask = capacity - 1;
    std::vector<quint64> slots(capacity, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + kAhead < entries.size())
            __builtin_prefetch(&slots[entries[i + kAhead].hash & mask], 1);
        const Entry &e = entries[i];
        size_t slot = e.hash & mask;
        while (slots[slot] != 0) {
            // A second row with the same path: the later one is matched.
            if (quint32(slots[slot] >> 32) == e.hash && same(entries[quint32(slots[slot]) - 1], e.text, e.length))
                break;
            slot = (slot + 1) & mask;
        }
        slots[slot] = (quint64(e.hash) << 32) | quint64(i + 1);
    }

    for (size_t i = 0; i < listed.size(); ++i) {
        if (i + 2 * kAhead < listed.size())
            __builtin_prefetch(&slots[listed[i + 2 * kAhead].hash & mask]);
        if (i + kAhead < listed.size()) {
            // The slot is cached by now: fetch the row it points at.
            const quint64 s = slots[listed[i + kAhead].hash & mask];
            if (s != 0)
                __builtin_prefetch(&entries[quint32(s) - 1]);
        }
        if (i + kAhead / 2 < listed.size()) {
            // And the row's characters, to compare with.
            const quint64 s = slots[listed[i + kAhead / 2].hash & mask];
            if (s != 0)
                __builtin_prefetch(entries[quint32(s) - 1].text);
        }
        Listed &l = listed[i];
        l.added = true;
        for (size_t slot = l.hash & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
            if (quint32(slots[slot] >> 32) != l.hash)
                continue;
            Entry &e = entries[quint32(slots[slot]) - 1];
            if (!same(e, l.path.constData(), l.path.size()))
                continue;
            if (!(e.flags & Matched)) {
                e.flags |= Matched;
                l.added = false;
                if ((e.flags & HasStamp) && l.hasStamp && (e.size != l.size || e.date != l.date))
                    e.flags |= Changed;
            }
            break;
        }
    }
}

QStringList DirUpdateHash::retiredPaths() const
{
    resolve();
    QStringList out;
    for (const Entry &e : m_entries)
        if (!(e.flags & Matched))
            out << pathOf(e);
    return out;
}

QStringList DirUpdateHash::newPaths() const
{
    resolve();
    QStringList out;
    for (const Listed &l : m_listed)
        if (l.added)
            out << l.path;
    return out;
}

std::vector<const posix::DirEntry *> DirUpdateHash::newInfos() const
{
    resolve();
    std::vector<const posix::DirEntry *> out;
    for (const Listed &l : m_listed)
        if (l.added)
            out.push_back(l.hasStamp ? &m_infos[size_t(l.payload)] : nullptr);
    return out;
}

std::vector<RowRecord> DirUpdateHash::newObjects() const
{
    resolve();
    std::vector<RowRecord> out;
    for (const Listed &l : m_listed)
        if (l.added)
            out.push_back(!l.hasStamp && l.payload >= 0 ? m_records[size_t(l.payload)] : RowRecord());
    return out;
}

std::vector<FSItem *> DirUpdateHash::changedObjects() const
{
    resolve();
    std::vector<FSItem *> out;
    for (const Entry &e : m_entries)
        if (e.flags & Changed)
            out.push_back(e.row);
    return out;
}

} // namespace pf
