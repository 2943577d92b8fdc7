#include "dirupdatehash.h"

namespace pf {

namespace {
constexpr qint64 kNoDate = std::numeric_limits<qint64>::min();

qint64 msecsOf(const posix::DirEntry &e)
{
    return e.mtimeSec * 1000 + e.mtimeNsec / 1000000;
}
} // namespace

void DirUpdateHash::reserve(qsizetype existing, qsizetype listed)
{
    m_entries.reserve(size_t(existing + listed / 64 + 16));
    m_existing.reserve(existing);
    m_infos.reserve(size_t(listed));
}

void DirUpdateHash::addExistingPath(const QString &path, FSItem *row)
{
    Entry e;
    e.path = path;
    e.row = row;
    e.flags = HasExisting;
    m_existing.insert(path, qsizetype(m_entries.size()));
    m_entries.push_back(std::move(e));
    ++m_existingCount;
}

void DirUpdateHash::addExistingPath(const QString &path, const QDateTime &date, quint64 size, FSItem *row)
{
    addExistingPath(path, row);
    Entry &e = m_entries.back();
    e.oldDate = date.isValid() ? date.toMSecsSinceEpoch() : kNoDate;
    e.oldSize = size;
    e.flags |= HasStamp;
}

DirUpdateHash::Entry &DirUpdateHash::newEntryFor(const QString &path)
{
    auto it = m_existing.constFind(path);
    if (it != m_existing.cend()) {
        Entry &e = m_entries[size_t(it.value())];
        if (!(e.flags & HasNew)) {
            e.flags |= HasNew;
            return e;
        }
    }
    Entry e;
    e.path = path;
    e.flags = HasNew;
    m_entries.push_back(std::move(e));
    return m_entries.back();
}

void DirUpdateHash::addNewPath(const QString &path)
{
    newEntryFor(path);
}

void DirUpdateHash::addNewPath(const QString &path, const RowRecord &record)
{
    Entry &e = newEntryFor(path);
    e.payload = qint32(m_records.size());
    e.flags |= HasRecord;
    m_records.push_back(record);
}

void DirUpdateHash::addNewPath(const QString &path, const posix::DirEntry &info)
{
    Entry &e = newEntryFor(path);
    e.flags |= HasInfo;
    e.newDate = msecsOf(info);
    e.newSize = info.isDir() ? 0 : info.size;
    // Only new items need their catalog data kept.
    if (!(e.flags & HasExisting)) {
        e.payload = qint32(m_infos.size());
        m_infos.push_back(info);
    }
}

QStringList DirUpdateHash::retiredPaths() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        if ((e.flags & HasExisting) && !(e.flags & HasNew))
            out << e.path;
    return out;
}

QStringList DirUpdateHash::newPaths() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        if ((e.flags & HasNew) && !(e.flags & HasExisting))
            out << e.path;
    return out;
}

std::vector<const posix::DirEntry *> DirUpdateHash::newInfos() const
{
    std::vector<const posix::DirEntry *> out;
    for (const Entry &e : m_entries)
        if ((e.flags & HasNew) && !(e.flags & HasExisting))
            out.push_back((e.flags & HasInfo) ? &m_infos[size_t(e.payload)] : nullptr);
    return out;
}

std::vector<RowRecord> DirUpdateHash::newObjects() const
{
    std::vector<RowRecord> out;
    for (const Entry &e : m_entries)
        if ((e.flags & HasNew) && !(e.flags & HasExisting))
            out.push_back((e.flags & HasRecord) ? m_records[size_t(e.payload)] : RowRecord());
    return out;
}

std::vector<FSItem *> DirUpdateHash::changedObjects() const
{
    std::vector<FSItem *> out;
    for (const Entry &e : m_entries) {
        const quint8 kept = HasExisting | HasNew | HasStamp | HasInfo;
        if ((e.flags & kept) != kept)
            continue;
        if (e.oldSize != e.newSize || e.oldDate != e.newDate)
            out.push_back(e.row);
    }
    return out;
}

} // namespace pf
