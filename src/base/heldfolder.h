#pragma once
// Working on the items of a folder by name relative to the folder held
// open (the *at() calls), instead of by whole paths: a loop over many items
// of one folder looks its path up once, not once per item and call.
#include <QByteArray>

namespace pf::posix {

// A folder held open for the *at() calls on the items in it, reopened when
// another folder is asked for. The descriptor follows the folder it was
// opened on, wherever that folder goes meanwhile. Owned by one thread.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;
    ~HeldFolder() { release(); }

    // The descriptor of folder (a path, links followed like any path), or
    // -1 with errno set when it cannot be opened.
    int open(const QByteArray &folder);
    void release();

private:
    QByteArray m_path;
    int m_fd = -1;
};

} // namespace pf::posix
