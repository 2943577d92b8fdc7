#include "stagingfolder.h"

#include "posix.h"
#include "privatedir.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStaging, "pf.staging")

namespace pf {

namespace {

constexpr char kPrefix[] = ".paneflux-copy-";
constexpr char kMarkName[] = ".paneflux-stage";
constexpr char kMarkText[] = "Paneflux staging folder\n";
constexpr char kRecordName[] = "staging-folders";

// Removes the staging folder `name` in the open folder dirFd when it is
// provably ours and no living run holds it.
bool removeIfLeftOver(int dirFd, const char *name)
{
    if (!StagingFolder::hasStagingName(name))
        return false;
    const int stage = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (stage < 0)
        return false;
    const int mark = ::openat(stage, kMarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(stage);
    if (mark < 0)
        return false;
    struct stat st {};
    char text[sizeof kMarkText] = {};
    const qsizetype want = qsizetype(sizeof kMarkText - 1);
    const bool ours = ::fstat(mark, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == want
                      && ::pread(mark, text, size_t(want), 0) == want && std::memcmp(text, kMarkText, size_t(want)) == 0
                      && ::flock(mark, LOCK_EX | LOCK_NB) == 0;
    // Closed before the removal: a FUSE file system may keep an open file
    // that is removed under another name, which keeps its folder.
    ::close(mark);
    if (!ours)
        return false;
    const bool removed = posix::removeTreeAt(dirFd, name);
    qCInfo(lcStaging, "%s %s, left by a copy that did not end", removed ? "removed" : "could not remove", name);
    return removed;
}

} // namespace

bool StagingFolder::hasStagingName(const char *name)
{
    const size_t len = std::strlen(name);
    if (len != sizeof kPrefix - 1 + 6 || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0)
        return false;
    for (size_t i = sizeof kPrefix - 1; i < len; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

std::unique_ptr<StagingFolder> StagingFolder::create(const QByteArray &folder)
{
    std::unique_ptr<StagingFolder> s(new StagingFolder);
    QByteArray pattern = folder + '/' + kPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return nullptr;
    s->m_path = pattern;
    const auto fail = [&s] {
        const int err = errno;
        s.reset(); // removes what was made
        errno = err;
        return nullptr;
    };
    // Recorded before anything goes in, so a kill at any moment after
    // leaves it known to the next start.
    if (auto instance = instanceTempDir()) {
        const QByteArray record = QFile::encodeName(instance.value()) + '/' + kRecordName;
        const int fd = ::open(record.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        const QByteArray line = s->m_path.toPercentEncoding("/") + '\n';
        const bool written = fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) == line.size();
        if (fd >= 0)
            ::close(fd);
        if (!written)
            qCWarning(lcStaging) << "cannot record the staging folder" << s->m_path;
    }
    // Locked before it holds the text: a folder being set up is never
    // taken for a leftover.
    s->m_markFd = ::open((s->m_path + '/' + kMarkName).constData(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (s->m_markFd < 0)
        return fail();
    if (::flock(s->m_markFd, LOCK_EX | LOCK_NB) != 0)
        qCInfo(lcStaging, "No lock on the staging folder's mark: %s", std::strerror(errno));
    if (!posix::writeAllAt(s->m_markFd, kMarkText, sizeof kMarkText - 1, 0)
        || ::mkdir(s->itemsPath().constData(), 0700) != 0)
        return fail();
    return s;
}

StagingFolder::~StagingFolder()
{
    if (m_markFd >= 0)
        ::close(m_markFd);
    if (m_path.isEmpty())
        return;
    const qsizetype slash = m_path.lastIndexOf('/');
    const QByteArray parent = slash > 0 ? m_path.left(slash) : QByteArray("/");
    const int dirFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || !posix::removeTreeAt(dirFd, m_path.mid(slash + 1).constData()))
        qCWarning(lcStaging) << "cannot remove the staging folder" << m_path << std::strerror(errno);
    if (dirFd >= 0)
        ::close(dirFd);
}

int StagingFolder::removeLeftoversIn(const QByteArray &folder)
{
    std::vector<std::string> names;
    const int dirFd = posix::openFolderWithNames(folder, names);
    if (dirFd < 0)
        return 0;
    std::erase_if(names, [](const std::string &n) { return !hasStagingName(n.c_str()); });
    int removed = 0;
    for (const std::string &n : names)
        removed += removeIfLeftOver(dirFd, n.c_str()) ? 1 : 0;
    ::close(dirFd);
    return removed;
}

int StagingFolder::removeRecordedBy(const QByteArray &instanceFolder)
{
    const QByteArray recordPath = instanceFolder + '/' + kRecordName;
    const int recordFd = ::open(recordPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (recordFd < 0)
        return 0;
    QFile record;
    if (!record.open(recordFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(recordFd);
        return 0;
    }
    int removed = 0;
    // Bounded: a record is a line per copy of one run.
    for (const QByteArray &line : record.read(8 << 20).split('\n')) {
        const QByteArray path = QByteArray::fromPercentEncoding(line);
        const qsizetype slash = path.lastIndexOf('/');
        if (line.isEmpty() || slash < 0)
            continue;
        const QByteArray parent = slash > 0 ? path.left(slash) : QByteArray("/");
        const int dirFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            continue;
        removed += removeIfLeftOver(dirFd, path.mid(slash + 1).constData()) ? 1 : 0;
        ::close(dirFd);
    }
    return removed;
}

} // namespace pf
