/*
 * Caches one folder descriptor, keyed by the path's exact bytes.
 */
#include "heldfolder.h"

#include <fcntl.h>
#include <unistd.h>

namespace pf::posix {

int HeldFolder::open(const QByteArray &folder)
{
    if (m_fd >= 0 && folder == m_path)
        return m_fd;
    // Released before opening, so close() cannot overwrite the errno a failed open leaves.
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

} // namespace pf::posix
