#include "asidefolder.h"

#include "base/paths.h"
#include "base/posix.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcOps)

namespace pf {

namespace {

constexpr char kAsideInfix[] = ".pf-aside-";
constexpr char kGoneInfix[] = ".pf-gone-";
constexpr int kRandomDigits = 8;
constexpr int kCheckDigits = 6;
constexpr char kShortPrefix[] = ".pf";
constexpr int kShortRandomDigits = 5;
constexpr int kShortCheckDigits = 4;
constexpr qsizetype kLongestName = 255;

std::mutex g_hookMutex;
std::function<void(const char *)> g_hook; // guarded by g_hookMutex

// What the check digits are of: the state, and in the long form whether
// the name in front is the folder's whole name or only its start.
QByteArray kindOf(bool gone, bool shortForm, bool whole = true, QByteArrayView kept = {})
{
    QByteArray kind = gone ? "replaced folder" : "aside folder";
    if (!shortForm)
        kind += (whole ? " whole\n" : " cut\n") + kept.toByteArray();
    return kind;
}

bool isDigits(QByteArrayView text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

QByteArray makeName(const QByteArray &finalName, bool gone, bool shortForm)
{
    if (shortForm) {
        const QByteArray random = temporaries::base36(QRandomGenerator::system()->bounded(quint64(60466176)),
                                                      kShortRandomDigits);
        return kShortPrefix + random + temporaries::markDigits(random, kindOf(gone, true), kShortCheckDigits);
    }
    const char *infix = gone ? kGoneInfix : kAsideInfix;
    const qsizetype room = kLongestName - 1 - qsizetype(std::strlen(infix)) - kRandomDigits - kCheckDigits;
    const QByteArray kept = finalName.left(room);
    const QByteArray random = temporaries::base36(QRandomGenerator::system()->bounded(quint64(2821109907456)),
                                                  kRandomDigits);
    return '.' + kept + infix + random
        + temporaries::markDigits(random, kindOf(gone, false, kept.size() == finalName.size(), kept), kCheckDigits);
}

// What a name of ours says.
struct Parsed {
    bool gone = false;
    bool shortForm = false;
    bool whole = false;   // kept is the folder's whole name
    QByteArray kept;      // the folder's name, or its start (long form)
};

bool parse(QByteArrayView name, Parsed *p)
{
    if (name.size() == qsizetype(sizeof kShortPrefix - 1) + kShortRandomDigits + kShortCheckDigits
        && name.startsWith(kShortPrefix)) {
        const QByteArrayView digits = name.sliced(sizeof kShortPrefix - 1);
        if (!isDigits(digits))
            return false;
        const QByteArrayView random = digits.first(kShortRandomDigits), check = digits.sliced(kShortRandomDigits);
        for (bool gone : {false, true}) {
            if (check == temporaries::markDigits(random, kindOf(gone, true), kShortCheckDigits)) {
                *p = {gone, true, false, {}};
                return true;
            }
        }
        return false;
    }
    const qsizetype digitsAt = name.size() - kRandomDigits - kCheckDigits;
    if (!name.startsWith('.') || digitsAt < 2 || !isDigits(name.sliced(digitsAt)))
        return false;
    const QByteArrayView random = name.sliced(digitsAt, kRandomDigits), check = name.sliced(digitsAt + kRandomDigits);
    for (bool gone : {false, true}) {
        const QByteArrayView infix(gone ? kGoneInfix : kAsideInfix);
        const QByteArrayView front = name.first(digitsAt);
        if (!front.endsWith(infix) || front.size() <= infix.size() + 1)
            continue;
        const QByteArrayView kept = front.sliced(1, front.size() - 1 - infix.size());
        for (bool whole : {true, false}) {
            if (check == temporaries::markDigits(random, kindOf(gone, false, whole, kept), kCheckDigits)) {
                *p = {gone, false, whole, kept.toByteArray()};
                return true;
            }
        }
    }
    return false;
}

bool exists(int dirFd, const QByteArray &name)
{
    struct stat st;
    return ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Gives the folder `from` in dirFd back its name when that is free, and
// otherwise a visible free name beside it ("NAME (restored)"); *where gets
// the name it got. 0 or an errno.
int restore(int dirFd, const QByteArray &from, const QByteArray &name, bool nameKnown, QByteArray *where)
{
    if (nameKnown) {
        const int err = posix::renameNoReplaceAt(dirFd, from.constData(), dirFd, name.constData());
        if (err != EEXIST) {
            *where = name;
            return err;
        }
    }
    for (int n = 1; n <= 100; ++n) {
        const QByteArray suffix = n == 1 ? QByteArray(" (restored)") : " (restored " + QByteArray::number(n) + ')';
        const QByteArray visible = name.left(kLongestName - suffix.size()) + suffix;
        if (exists(dirFd, visible))
            continue;
        const int err = posix::renameNoReplaceAt(dirFd, from.constData(), dirFd, visible.constData());
        if (err == EEXIST)
            continue;
        *where = visible;
        return err;
    }
    return EEXIST;
}

QByteArray wholePath(const QByteArray &folder)
{
    if (folder.startsWith('/'))
        return folder;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return folder;
    return QByteArray(cwd) + (folder.isEmpty() || folder == "." ? QByteArray() : '/' + folder);
}

} // namespace

void AsideFolder::setStepHookForTesting(std::function<void(const char *)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

void AsideFolder::step(const char *what) const
{
    std::function<void(const char *)> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(what);
}

std::unique_ptr<AsideFolder> AsideFolder::moveAside(const QByteArray &target, int *err)
{
    const QByteArray name = paths::lastComponent(target);
    const QByteArray folder = wholePath(paths::parent(target));
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        *err = errno;
        return nullptr;
    }
    std::unique_ptr<AsideFolder> a(new AsideFolder);
    a->m_target = folder + '/' + name;
    // Locked while it is aside: no clean-up takes it for a leftover.
    a->m_fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (a->m_fd < 0) {
        *err = errno;
        ::close(dirFd);
        a->m_done = true;
        return nullptr;
    }
    if (::flock(a->m_fd, LOCK_EX | LOCK_NB) != 0)
        qCInfo(lcOps, "No lock on the folder moved aside: %s", std::strerror(errno));
    const bool shortForm = posix::isFuseFat(dirFd);
    for (int attempt = 0;; ++attempt) {
        const QByteArray aside = makeName(name, false, shortForm);
        // Noted before it moves: a kill at any moment after leaves it known.
        a->m_noted = temporaries::note({temporaries::kAside, folder, aside, name});
        const int moved = posix::renameNoReplaceAt(dirFd, name.constData(), dirFd, aside.constData());
        if (moved == 0) {
            a->m_path = folder + '/' + aside;
            break;
        }
        if (moved != EEXIST || attempt >= 8) {
            *err = moved;
            ::close(dirFd);
            a->m_done = true;
            return nullptr;
        }
    }
    ::close(dirFd);
    a->step("aside");
    return a;
}

AsideFolder::~AsideFolder()
{
    if (!m_done && !m_path.isEmpty())
        (void)putBack();
    if (m_fd >= 0)
        ::close(m_fd);
}

int AsideFolder::putBack()
{
    m_done = true;
    const QByteArray folder = paths::parent(m_path);
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return errno;
    QByteArray where;
    const int err = restore(dirFd, paths::lastComponent(m_path), paths::lastComponent(m_target), true, &where);
    ::close(dirFd);
    if (err != 0) {
        qCWarning(lcOps) << "cannot put back" << m_target << "from" << m_path << std::strerror(err);
        return err;
    }
    if (folder + '/' + where != m_target)
        qCWarning(lcOps) << "put back" << m_target << "as" << where << ": its name was taken";
    m_noted.forget();
    return 0;
}

int AsideFolder::discard()
{
    step("placed");
    m_done = true;
    const QByteArray folder = paths::parent(m_path);
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return errno;
    const bool shortForm = posix::isFuseFat(dirFd);
    const QByteArray aside = paths::lastComponent(m_path);
    QByteArray gone;
    int err = EEXIST;
    for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
        gone = makeName(paths::lastComponent(m_target), true, shortForm);
        err = posix::renameNoReplaceAt(dirFd, aside.constData(), dirFd, gone.constData());
    }
    if (err != 0) {
        // Stays aside and noted: the next clean-up keeps it in sight.
        qCWarning(lcOps) << "cannot mark the replaced" << m_path << "gone:" << std::strerror(err);
        ::close(dirFd);
        return err;
    }
    m_path = folder + '/' + gone;
    step("gone");
    // Closed first: a FUSE file system may keep a removed folder that is
    // still open under another name.
    ::close(m_fd);
    m_fd = -1;
    if (!posix::removeTreeAt(dirFd, gone.constData())) {
        err = errno ? errno : EIO;
        qCWarning(lcOps) << "cannot remove the replaced" << m_path << std::strerror(err);
    } else {
        m_noted.forget();
    }
    ::close(dirFd);
    return err;
}

int AsideFolder::clearLeftoversIn(const QByteArray &folder, const QByteArray &finalName, const QByteArray &notedName)
{
    std::vector<std::string> names;
    const int dirFd = posix::openFolderWithNames(folder, names);
    if (dirFd < 0)
        return 0;
    int handled = 0;
    for (const std::string &entry : names) {
        Parsed p;
        const QByteArray name = QByteArray::fromStdString(entry);
        if (entry.front() != '.' || !parse(name, &p))
            continue;
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A running copy holds its own.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        if (p.gone) {
            ::close(fd);
            const bool removed = posix::removeTreeAt(dirFd, name.constData());
            qCInfo(lcOps) << (removed ? "removed" : "could not remove") << "a replaced folder a copy that died left:"
                          << folder + '/' + name;
            handled += removed ? 1 : 0;
            continue;
        }
        // Its own name: in its hidden name, or in the note made for it.
        QByteArray own = p.kept;
        bool known = p.whole;
        if (!known && !finalName.isEmpty() && name == notedName && finalName.startsWith(p.kept)) {
            own = finalName;
            known = true;
        }
        if (own.isEmpty())
            own = "Folder";
        QByteArray where;
        const int err = restore(dirFd, name, own, known, &where);
        ::close(fd);
        if (err != 0) {
            qCWarning(lcOps) << "cannot put back the folder a copy that died left aside:" << folder + '/' + name
                             << std::strerror(err);
            continue;
        }
        ++handled;
        if (where == own)
            qCInfo(lcOps) << "put back" << folder + '/' + own << ", left aside by a copy that died";
        else
            qCWarning(lcOps) << "put back" << folder + '/' + name << "as" << folder + '/' + where
                             << ", left aside by a copy that died";
    }
    ::close(dirFd);
    return handled;
}

void AsideFolder::installCleaner()
{
    temporaries::setCleaner(temporaries::kAside, [](const temporaries::Note &n) {
        clearLeftoversIn(n.folder, n.finalName, n.name);
    });
}

} // namespace pf
