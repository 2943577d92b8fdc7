#include "savetemporary.h"

#include "base/notedfile.h"
#include "base/paths.h"
#include "base/posix.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>

Q_LOGGING_CATEGORY(lcSaveTemporary, "pf.viewer.save")

namespace pf::savetemporary {

namespace {

constexpr char kInfix[] = ".pf-save-";
constexpr int kRandomDigits = 8;
constexpr int kCheckDigits = 6;
constexpr char kShortPrefix[] = ".pfs";
constexpr int kShortRandomDigits = 5;
constexpr int kShortCheckDigits = 4;
// The longest part of the file's name the long form keeps.
constexpr qsizetype kNameKept = 200;

QByteArray kindFor(QByteArrayView name) { return QByteArray("saved text of ") + name.toByteArray(); }

QByteArray generated(const QByteArray &name, bool shortForm)
{
    if (shortForm) {
        const QByteArray random = temporaries::base36(QRandomGenerator::system()->bounded(quint64(60466176)),
                                                      kShortRandomDigits);
        return kShortPrefix + random + temporaries::markDigits(random, "saved text", kShortCheckDigits);
    }
    const QByteArray kept = name.left(kNameKept);
    const QByteArray random = temporaries::base36(QRandomGenerator::system()->generate64() % 2821109907456ull,
                                                  kRandomDigits);
    return '.' + kept + kInfix + random + temporaries::markDigits(random, kindFor(kept), kCheckDigits);
}

std::mutex g_hookMutex;
std::function<void()> g_notedHook; // guarded by g_hookMutex

// What the clean-ups on this thread removed.
thread_local int t_removed = 0;

// The clean-up of a save's note: the very file it names goes, never
// another that took its name or a copy of it the user made; one that may
// be it on a volume mounted again is left, as the copies' clean-up leaves
// it.
temporaries::Cleaned removeNoted(const temporaries::Note &n)
{
    const int at = ::open(n.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) // gone, or out of reach now: then tried again later
        return errno == ENOENT ? temporaries::Cleaned::Done : temporaries::Cleaned::Again;
    temporaries::Cleaned cleaned = temporaries::Cleaned::Done;
    const QByteArray where = paths::join(n.folder, n.name);
    const temporaries::Match m = temporaries::matchAt(n, at, n.name.constData());
    if (m == temporaries::Match::None) {
        qCInfo(lcSaveTemporary) << "left" << where << ": not the new text its note names";
    } else if (m != temporaries::Match::Exact) {
        // It may be the new text and may be another file: kept in sight.
        cleaned = temporaries::keepInSight(n, at, n.name.constData(), "unfinished save");
    } else if (::unlinkat(at, n.name.constData(), 0) == 0) {
        ++t_removed;
        temporaries::tell({temporaries::Told::Removed, where, {}});
        qCInfo(lcSaveTemporary) << "removed the new text of a save that did not end:" << where;
    } else if (const int err = errno; err != ENOENT) {
        // Still there: the next start tries again.
        cleaned = temporaries::Cleaned::Again;
        qCWarning(lcSaveTemporary) << "cannot remove the new text of a save that did not end:" << where
                                   << std::strerror(err);
    }
    ::close(at);
    return cleaned;
}

} // namespace

int create(const QByteArray &folder, const QByteArray &name, QByteArray *path, temporaries::Noted *noted)
{
    const QByteArray where = paths::wholeFolder(folder);
    const int dirFd = where.isEmpty() ? -1 : ::open(where.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        if (where.isEmpty())
            errno = EINVAL;
        return -1;
    }
    const bool shortForm = posix::isFuseFat(dirFd);
    notedfile::Request r;
    r.dirFd = dirFd;
    r.nextName = [&] { return generated(name, shortForm); };
    r.note = {temporaries::kSave, where, {}, name};
    QByteArray made;
    const int fd = notedfile::create(r, &made, noted);
    const int err = errno;
    ::close(dirFd);
    if (fd < 0) {
        errno = err;
        return -1;
    }
    *path = paths::join(where, made);
    std::function<void()> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_notedHook;
    }
    if (hook)
        hook();
    return fd;
}

int removeLeftovers(const QByteArray &folder)
{
    installCleaner();
    t_removed = 0;
    temporaries::cleanUpIn(paths::wholeFolder(folder), {temporaries::kSave});
    return t_removed;
}

void installCleaner() { temporaries::setCleaner(temporaries::kSave, &removeNoted); }

void setNotedHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_notedHook = std::move(hook);
}

} // namespace pf::savetemporary
