#include "heldfolder.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace pf::posix {

int HeldFolder::open(const QByteArray &folder)
{
    if (m_fd >= 0 && folder == m_path)
        return m_fd;
    release();
    m_fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_fd >= 0)
        m_path = folder;
    return m_fd;
}

void HeldFolder::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

int renameNoReplaceAt(int fromDir, const char *from, int toDir, const char *to)
{
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // File systems without RENAME_NOREPLACE: link + unlink keeps the
        // no-replace promise for files (link fails with EEXIST). A folder
        // moved into itself also gives EINVAL: link refuses folders (EPERM),
        // so report the rename's own error then.
        if (::linkat(fromDir, from, toDir, to, 0) == 0) {
            ::unlinkat(fromDir, from, 0);
            return 0;
        }
        if (errno != EPERM)
            err = errno;
    }
    return err;
}

} // namespace pf::posix
