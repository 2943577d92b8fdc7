#pragma once
// The synchronous copy engine that the operation workers run: file data
// through copy_file_range in large chunks (read/write where the kernel
// refuses), holes of sparse files kept, then mode, times and extended
// attributes. Paths are raw file-name bytes, never decoded.
//
// Thread: the caller's (an operation worker). The byte counter is added to
// after every chunk and may be read from any thread; the keep-going flag is
// read before every chunk.
#include <QByteArray>
#include <atomic>
#include <cstddef>
#include <functional>
#include <sys/stat.h>

namespace pf {

class CopyEngine {
public:
    // What went wrong, and where. err is an errno value (ECANCELED after a
    // stop); nothing was left at the target unless stage is Metadata.
    struct Status {
        enum Stage { None, Source, Target, Data, Metadata };
        int err = 0;
        Stage stage = None;
        bool ok() const { return err == 0; }
    };

    struct Control {
        std::atomic<quint64> *bytes = nullptr;        // bytes copied, added per chunk
        const std::atomic<bool> *keepGoing = nullptr;  // cleared by Stop
        size_t chunkSize = 8u << 20;
        std::function<void()> afterChunk;              // tests: a hook between chunks
        bool stopped() const { return keepGoing && !keepGoing->load(std::memory_order_relaxed); }
    };

    // Copies the file at src to a new file at dst (created with O_EXCL:
    // EEXIST at stage Target means something is there and was not touched).
    // followLink: a symbolic link at src is followed; otherwise src must not
    // be a link. A failed or stopped copy removes what it wrote at dst.
    static Status copyFile(const QByteArray &src, const QByteArray &dst, bool followLink, const Control &ctl);

    // Recreates a symbolic link, FIFO or device node (st: the source's lstat)
    // at dst, with its times.
    static Status copySpecial(const QByteArray &src, const QByteArray &dst, const struct stat &st);

    // Folder metadata: times always; mode when setMode (a folder the copy
    // created); extended attributes when xattrs. Never follows a link at dst.
    static Status copyFolderAttributes(const QByteArray &src, const struct stat &st, const QByteArray &dst,
                                       bool setMode, bool xattrs);

    // Extended attributes from one open file to another. Attributes the
    // target's file system or our rights do not allow are passed over.
    static void copyXattrs(int srcFd, int dstFd);

    // Removes a file, link or whole folder tree without ever following a
    // symbolic link (the tree is walked by descriptors). 0 or an errno.
    static int removeTree(const QByteArray &path);

    // The stored mode bits a new file gets from the process umask.
    static mode_t umaskValue();
};

} // namespace pf
