#pragma once
// The burner's size scan: the total of the file sizes of everything that
// would go on the disc. Folders are entered through links, like the layout
// that is burned; a folder reached again (the same device and inode, e.g.
// through a link to a parent folder) is not scanned again, so a link loop
// ends. Unreadable folders count nothing; a file that cannot be examined
// counts 0.
//
// retrieveSubPaths runs on the scan's own thread; Stop() and the getters may
// be called from any thread.
#include <QByteArray>
#include <QList>
#include <atomic>
#include <functional>
#include <set>
#include <sys/types.h>
#include <utility>

namespace pf::discwright {

class BurnSizeScan {
public:
    // Told each folder as the scan enters it (scan thread).
    using FolderHook = std::function<void(const QByteArray &folder)>;
    void setFolderHook(FolderHook hook) { m_hook = std::move(hook); }

    // Scans every path in order, adding to sizeToProcess().
    void retrieveSubPaths(const QList<QByteArray> &paths);
    // Scans one path: a folder (links followed) is walked, anything else
    // counts its SizeForPath.
    void RecursiveTraverse(const QByteArray &path);

    // 0 when the folder can be listed, -1 otherwise.
    static int checkOnDirectory(const QByteArray &path);
    // The size of the file the path names (links followed); 0 for what is
    // not a regular file or cannot be examined.
    static quint64 SizeForPath(const QByteArray &path);

    // The sizing window's Stop: the scan ends before its next folder entry.
    void Stop() { m_shouldContinue.store(false); }
    bool shouldContinue() const { return m_shouldContinue.load(); }
    quint64 sizeToProcess() const { return m_sizeToProcess.load(); }

private:
    void scanFolder(const QByteArray &path, dev_t dev, ino_t ino);

    std::atomic<bool> m_shouldContinue{true};
    std::atomic<quint64> m_sizeToProcess{0};
    std::set<std::pair<dev_t, ino_t>> m_visited; // scan thread only
    FolderHook m_hook;                            // scan thread only
};

} // namespace pf::discwright
