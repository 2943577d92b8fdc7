/*
 * Keeps queued rows in three matching stores: the entries in adding order, a done flag at the same
 * position, and an index from a row's address to that position. Entries are never removed singly,
 * so an indexed position stays valid until everything is cleared. The walk moves one cursor over
 * the entries and passes over those marked done.
 */
#include "iconpreviewhash.h"

namespace pf {

void IconPreviewHash::addItem(const FSItemPtr &row)
{
    if (!row)
        return;
    QMutexLocker lock(&m_mutex);
    auto it = m_index.constFind(row.get());
    if (it != m_index.cend()) {
        Entry &old = m_entries[size_t(it.value())];
        if (!old.row.expired())
            return;
        // The address belongs to a new row now: queue the new one afresh.
        old.row = row;
        old.path = row->rawPath();
        old.isFolder = row->isFolderType();
        old.isLevelUp = row->isLevelUp();
        m_done[size_t(it.value())] = false;
        return;
    }
    Entry e;
    e.row = row;
    e.identity = row.get();
    e.path = row->rawPath();
    e.isFolder = row->isFolderType();
    e.isLevelUp = row->isLevelUp();
    m_index.insert(row.get(), qsizetype(m_entries.size()));
    m_entries.push_back(std::move(e));
    m_done.push_back(false);
    // The first row put into an empty queue restarts the walk by itself; a later row leaves a walk
    // that has ended as it is.
    if (m_entries.size() == 1) {
        m_iterator = 0;
        m_walkEnded = false;
    }
}

void IconPreviewHash::resetToTop()
{
    QMutexLocker lock(&m_mutex);
    m_iterator = 0;
    m_walkEnded = false;
}

std::optional<IconPreviewHash::Entry> IconPreviewHash::nextItem()
{
    QMutexLocker lock(&m_mutex);
    if (m_walkEnded)
        return std::nullopt;
    while (m_iterator < qsizetype(m_entries.size())) {
        const qsizetype i = m_iterator++;
        if (!m_done[size_t(i)])
            return m_entries[size_t(i)];
    }
    m_walkEnded = true;
    return std::nullopt;
}

void IconPreviewHash::markDone(const FSItem *identity)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_index.constFind(identity);
    if (it != m_index.cend())
        m_done[size_t(it.value())] = true;
}

void IconPreviewHash::clear()
{
    // Declared outside the locked block, so the entries are destroyed only after the lock is
    // released and the other thread does not wait for it.
    std::vector<Entry> old;
    {
        QMutexLocker lock(&m_mutex);
        old.swap(m_entries);
        m_done.clear();
        m_index.clear();
        m_iterator = 0;
        m_walkEnded = false;
    }
}

int IconPreviewHash::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

} // namespace pf
