#pragma once
// Walkers over a folder tree that report items of interest to an action, so
// that callers can sum sizes or change every item of a tree. They never
// follow a symbolic link (a link is reported as the item it is) and never
// walk a folder twice on one path (a bind mount of an ancestor is passed
// over). Folders are read by descriptor; no path is built unless asked.
//
// Thread: the caller's. The cancel flag may be set from any thread; it is
// read before every child.
#include <QByteArray>
#include <atomic>
#include <functional>
#include <sys/types.h>

namespace pf {

// One report. dirFd/name address the item for *at() calls during the report
// (dirFd is AT_FDCWD for the starting item); path() builds its full path.
struct WalkRecord {
    quint64 FileSize = 0; // bytes of a file, 0 for a folder
    mode_t mode = 0;
    dev_t device = 0; // the item's identity (lstat)
    ino_t inode = 0;
    int dirFd = -1;
    const char *name = nullptr;
    const QByteArray *parentPath = nullptr; // the folder holding the item (empty for the start)
    QByteArray path() const;
};

class KSPathIterator {
public:
    using Action = std::function<void(const WalkRecord &)>;

    KSPathIterator() = default;
    virtual ~KSPathIterator() = default;

    const Action &action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }

    // Reports every file (anything that is not a folder) of the tree at
    // path; folders themselves are not reported.
    virtual void iteratePath(const QByteArray &path, const std::atomic<int> *cancel);

protected:
    void report(const WalkRecord &r) const
    {
        if (m_action)
            m_action(r);
    }

private:
    Action m_action;
};

} // namespace pf
