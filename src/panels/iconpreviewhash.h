#pragma once
// The rows of one panel that wait for a thumbnail: a set kept in the order
// rows were added, walked as a queue by the preview thread. The main thread
// adds (when a row is drawn) and clears (when the panel's list is cleared);
// the preview thread resets and walks. Every operation takes the lock.
//
// The queue keeps a snapshot of what the preview thread needs (path, type,
// level-up flag) and a weak reference to the row: the thread never reads a
// row, and a row that goes away while queued is simply skipped.
#include "fsitem.h"

#include <QHash>
#include <QMutex>

#include <optional>
#include <vector>

namespace pf {

class IconPreviewHash {
public:
    struct Entry {
        std::weak_ptr<FSItem> row;
        const FSItem *identity = nullptr;
        QByteArray path;
        bool isFolder = false;
        bool isLevelUp = false;
    };

    // Main thread. A row already queued is not queued again.
    void addItem(const FSItemPtr &row);
    // The walk starts again at the first entry.
    void resetToTop();
    // The next entry of the walk; nothing at the end (also when rows were
    // added since the walk reached it, until resetToTop).
    std::optional<Entry> nextItem();
    // Marks an entry whose thumbnail was made, so later walks skip it.
    void markDone(const FSItem *identity);
    void clear();
    int count() const;

private:
    mutable QMutex m_mutex;
    std::vector<Entry> m_entries;      // guarded by m_mutex, adding order
    std::vector<bool> m_done;          // guarded by m_mutex
    QHash<const FSItem *, qsizetype> m_index; // guarded by m_mutex
    qsizetype m_iterator = 0;          // guarded by m_mutex
    bool m_walkEnded = false;          // guarded by m_mutex
};

} // namespace pf
