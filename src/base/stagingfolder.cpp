#include "stagingfolder.h"

#include "paths.h"
#include "posix.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStaging, "pf.staging")

namespace pf {

namespace {

constexpr char kPrefix[] = ".paneflux-copy-";
constexpr int kRandomDigits = 8;
constexpr int kCheckDigits = 6;
constexpr char kKind[] = "staging folder";
// The older record of staging folders' paths in an instance folder.
constexpr char kRecordName[] = "staging-folders";

// Again when the very folder is still there and could not be removed
// whole: the next start tries again.
temporaries::Cleaned removeNoted(const temporaries::Note &n)
{
    const int dirFd = ::open(n.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) // gone, or out of reach now: then tried again later
        return errno == ENOENT ? temporaries::Cleaned::Done : temporaries::Cleaned::Again;
    temporaries::Cleaned cleaned = temporaries::Cleaned::Done;
    // Only the very folder the note was made for: a look-alike, or another
    // item that took the name since, stays; one that may be it and may not
    // gets a name in sight.
    const temporaries::Match m = temporaries::matchAt(n, dirFd, n.name.constData());
    if (m == temporaries::Match::Exact) {
        const bool removed = posix::removeTreeAt(dirFd, n.name.constData());
        qCInfo(lcStaging) << (removed ? "removed" : "could not remove") << n.folder + '/' + n.name
                          << ", left by a copy that did not end";
        if (!removed)
            cleaned = temporaries::Cleaned::Again;
        else
            temporaries::tell({temporaries::Told::Removed, n.folder + '/' + n.name, {}});
    } else if (m != temporaries::Match::None) {
        cleaned = temporaries::keepInSight(n, dirFd, n.name.constData(), "unfinished copy");
    } else {
        qCInfo(lcStaging) << "left" << n.folder + '/' + n.name << ": not the staging folder its note names";
    }
    ::close(dirFd);
    return cleaned;
}

} // namespace

bool StagingFolder::hasStagingName(const char *name)
{
    const QByteArrayView n(name);
    const qsizetype prefix = qsizetype(sizeof kPrefix - 1);
    if (n.size() != prefix + kRandomDigits + kCheckDigits || !n.startsWith(kPrefix))
        return false;
    for (char c : n.sliced(prefix))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return n.sliced(prefix + kRandomDigits) == temporaries::markDigits(n.sliced(prefix, kRandomDigits), kKind, kCheckDigits);
}

std::unique_ptr<StagingFolder> StagingFolder::create(const QByteArray &folder)
{
    std::unique_ptr<StagingFolder> s(new StagingFolder);
    const QByteArray where = paths::wholeFolder(folder);
    const int dirFd = ::open(where.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return nullptr;
    QByteArray name;
    for (int attempt = 0;; ++attempt) {
        const QByteArray random =
            temporaries::base36(QRandomGenerator::system()->bounded(quint64(2821109907456)), kRandomDigits);
        name = kPrefix + random + temporaries::markDigits(random, kKind, kCheckDigits);
        if (::mkdirat(dirFd, name.constData(), 0700) == 0)
            break;
        if (errno != EEXIST || attempt >= 8) {
            const int err = errno;
            ::close(dirFd);
            errno = err;
            return nullptr;
        }
    }
    s->m_path = where + '/' + name;
    // Noted with its identity before anything goes in: a kill at any moment
    // after leaves it known to the next start.
    s->m_noted = temporaries::note({temporaries::kStage, where, name, {}, temporaries::identityAt(dirFd, name.constData())});
    ::close(dirFd);
    if (::mkdir(s->itemsPath().constData(), 0700) != 0) {
        const int err = errno;
        s.reset(); // removes what was made
        errno = err;
        return nullptr;
    }
    return s;
}

StagingFolder::~StagingFolder()
{
    if (m_path.isEmpty())
        return;
    const QByteArray parent = paths::parent(m_path);
    const int dirFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0 && posix::removeTreeAt(dirFd, paths::lastComponent(m_path).constData()))
        m_noted.forget();
    else
        // Still noted: the next start tries again.
        qCWarning(lcStaging) << "cannot remove the staging folder" << m_path << std::strerror(errno);
    if (dirFd >= 0)
        ::close(dirFd);
}

int StagingFolder::removeLeftoversIn(const QByteArray &folder)
{
    installCleaner();
    return temporaries::cleanUpIn(paths::wholeFolder(folder), {temporaries::kStage});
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
    int listed = 0;
    // Bounded: a record is a line per copy of one run.
    for (const QByteArray &line : record.read(8 << 20).split('\n')) {
        if (line.isEmpty())
            continue;
        ++listed;
        qCWarning(lcStaging) << "left" << QByteArray::fromPercentEncoding(line)
                             << ": a staging folder of an older record, which does not name it exactly";
    }
    record.close();
    ::unlink(recordPath.constData());
    return listed;
}

void StagingFolder::installCleaner()
{
    temporaries::setCleaner(temporaries::kStage, &removeNoted);
}

} // namespace pf
