#include "asidefolder.h"

#include "base/paths.h"
#include "base/posix.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstring>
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

QByteArray newRandom(bool shortForm)
{
    return shortForm
        ? temporaries::base36(QRandomGenerator::system()->bounded(quint64(60466176)), kShortRandomDigits)
        : temporaries::base36(QRandomGenerator::system()->bounded(quint64(2821109907456)), kRandomDigits);
}

// The hidden name of a folder (finalName) aside or gone; random: its
// random digits, of the form's length.
QByteArray makeName(const QByteArray &finalName, bool gone, bool shortForm, const QByteArray &random)
{
    if (shortForm)
        return kShortPrefix + random + temporaries::markDigits(random, kindOf(gone, true), kShortCheckDigits);
    const char *infix = gone ? kGoneInfix : kAsideInfix;
    const qsizetype room = kLongestName - 1 - qsizetype(std::strlen(infix)) - kRandomDigits - kCheckDigits;
    const QByteArray kept = finalName.left(room);
    return '.' + kept + infix + random
        + temporaries::markDigits(random, kindOf(gone, false, kept.size() == finalName.size(), kept), kCheckDigits);
}

// What a name of ours says.
struct Parsed {
    bool gone = false;
    bool shortForm = false;
    bool whole = false;   // kept is the folder's whole name
    QByteArray kept;      // the folder's name, or its start (long form)
    QByteArray random;    // its random digits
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
                *p = {gone, true, false, {}, random.toByteArray()};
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
                *p = {gone, false, whole, kept.toByteArray(), random.toByteArray()};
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
int restore(int dirFd, const QByteArray &from, const QByteArray &name, bool nameKnown, QByteArray *where,
            const char *mark = "restored")
{
    if (nameKnown) {
        const int err = posix::renameNoReplaceAt(dirFd, from.constData(), dirFd, name.constData());
        if (err != EEXIST) {
            *where = name;
            return err;
        }
    }
    for (int n = 1; n <= 100; ++n) {
        const QByteArray suffix = " (" + QByteArray(mark) + (n == 1 ? QByteArray() : ' ' + QByteArray::number(n)) + ')';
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

// The name the folder aside under `aside` takes once it is marked gone:
// the same random digits, so a note of its aside name names this one too.
QByteArray goneNameFor(const QByteArray &aside, const QByteArray &finalName)
{
    Parsed p;
    if (!parse(aside, &p) || p.gone)
        return {};
    return makeName(finalName, true, p.shortForm, p.random);
}

// Removes the replaced folder gone (in dirFd, named own before); what
// cannot be removed gets a name in sight, "NAME (old)", which *left gets
// (empty when all went). The walk opens each folder to the owner on its
// way (0700) and gives what stays its mode back, at any depth. 0 or an
// errno.
int removeOrKeepInSight(int dirFd, const QByteArray &gone, const QByteArray &own, QByteArray *left,
                        const std::function<bool(const posix::FolderOpened &)> &noteMode = {})
{
    left->clear();
    const posix::TreeRemoval removal = noteMode ? posix::removeTree(dirFd, gone.constData(), noteMode)
                                                : posix::removeTree(dirFd, gone.constData(), true);
    if (removal.gone)
        return 0;
    const int err = removal.error ? removal.error : EIO;
    const int moved = restore(dirFd, gone, own, false, left, "old");
    if (moved != 0) {
        left->clear();
        qCWarning(lcOps) << "cannot give what is left of the replaced folder" << gone << "a name in sight:"
                         << std::strerror(moved);
        return err;
    }
    qCWarning(lcOps) << "the replaced folder" << own << "could not be removed whole:" << std::strerror(err)
                     << "; what is left is in" << *left;
    return err;
}

// A line of an aside note's extra: a folder in the tree its removal opened
// to the owner, with the mode it had before ("mode device inode path").
QByteArray modeLine(const posix::FolderOpened &f)
{
    return QByteArray::number(quint32(f.mode), 8) + ' ' + QByteArray::number(f.device) + ' '
        + QByteArray::number(f.inode) + ' ' + f.path.toBase64();
}

// Gives the folders of the tree top (in dirFd) the modes the note's run
// noted before it opened them, each only while it is still the folder
// noted (device and inode; found by its path, no link followed).
void giveNotedModesBack(int dirFd, const QByteArray &top, const QByteArray &extra)
{
    // The deepest first: a folder's mode may not let the walk through.
    QList<QByteArray> lines = extra.split('\n');
    std::reverse(lines.begin(), lines.end());
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 4)
            continue;
        bool ok[3];
        const mode_t mode = mode_t(f[0].toUInt(&ok[0], 8));
        const quint64 device = f[1].toULongLong(&ok[1]), inode = f[2].toULongLong(&ok[2]);
        const auto path = QByteArray::fromBase64Encoding(f[3], QByteArray::AbortOnBase64DecodingErrors);
        if (!ok[0] || !ok[1] || !ok[2] || !path || (mode & ~07777) != 0)
            continue;
        int fd = ::openat(dirFd, top.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        for (const QByteArray &part : path.decoded.split('/')) {
            if (fd < 0 || part == "." || part.isEmpty())
                continue;
            const int next = part == ".." ? -1 : ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && quint64(st.st_dev) == device && quint64(st.st_ino) == inode
            && (st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)
            qCWarning(lcOps) << "cannot give" << top + '/' + *path << "its mode back:" << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
    }
}

// The clean-up of an aside note: the folder it names, by its identity,
// under its aside name goes back (its run never finished); under its gone
// name it is removed (its run was about to), or, when its volume was
// mounted again and it cannot be told for certain, kept in sight. Again
// while the folder is there and could not be given a name in sight (its
// folder cannot be opened or written now): the note is all that says where
// it is.
temporaries::Cleaned cleanUp(const temporaries::Note &n)
{
    using temporaries::Cleaned;
    const int dirFd = ::open(n.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        // The note's folder is there (reachOf): it is only out of reach now.
        const int err = errno;
        qCWarning(lcOps) << "cannot open" << n.folder << "to put back the folder a copy that died left aside:"
                         << std::strerror(err);
        return Cleaned::Again;
    }
    const QByteArray own = n.finalName.isEmpty() ? QByteArray("Folder") : n.finalName;
    const QByteArray gone = goneNameFor(n.name, own);
    auto putBack = [&](const QByteArray &from, const char *mark) {
        QByteArray where;
        const int err = restore(dirFd, from, own, mark == nullptr, &where, mark ? mark : "restored");
        if (err == 0 && !n.extra.isEmpty())
            giveNotedModesBack(dirFd, where, n.extra);
        if (err != 0)
            qCWarning(lcOps) << "cannot put back the folder a copy that died left aside:" << n.folder + '/' + from
                             << std::strerror(err) << "; tried again at the next start";
        else if (where == own)
            qCInfo(lcOps) << "put back" << n.folder + '/' + own << ", left aside by a copy that died";
        else
            qCWarning(lcOps) << "put back" << n.folder + '/' + from << "as" << n.folder + '/' + where
                             << ", left aside by a copy that died";
        if (err == 0)
            temporaries::tell({mark ? temporaries::Told::InSight : temporaries::Told::PutBack, n.folder + '/' + where,
                               n.folder + '/' + from});
        else
            temporaries::tell({temporaries::Told::Hidden, n.folder + '/' + from, {}});
        return err == 0 ? Cleaned::Done : Cleaned::Again;
    };
    Cleaned cleaned = Cleaned::Done;
    Parsed p;
    if (!n.item.known) {
        // A note of the older form names no identity: only the folder under
        // the very name it gives, of this user, proved ours by its digits,
        // is put back (never removed).
        struct stat st;
        if (parse(n.name, &p) && !p.gone && ::fstatat(dirFd, n.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            cleaned = putBack(n.name, nullptr);
    } else if (temporaries::matchAt(n, dirFd, n.name.constData()) != temporaries::Match::None) {
        cleaned = putBack(n.name, nullptr);
    } else if (const temporaries::Match m = gone.isEmpty() ? temporaries::Match::None
                                                           : temporaries::matchAt(n, dirFd, gone.constData());
               m == temporaries::Match::Exact) {
        QByteArray left;
        const int err = removeOrKeepInSight(dirFd, gone, own, &left);
        if (err == 0) {
            qCInfo(lcOps) << "removed a replaced folder a copy that died left:" << n.folder + '/' + gone;
            temporaries::tell({temporaries::Told::Removed, n.folder + '/' + gone, {}});
        } else if (left.isEmpty()) {
            cleaned = Cleaned::Again; // still hidden under its gone name
            temporaries::tell({temporaries::Told::Hidden, n.folder + '/' + gone, {}});
        } else {
            // What stayed has the modes it had before the run that died
            // opened it (the walk just now gave back the ones it found).
            giveNotedModesBack(dirFd, left, n.extra);
            temporaries::tell({temporaries::Told::InSight, n.folder + '/' + left, n.folder + '/' + gone});
        }
    } else if (m == temporaries::Match::Remounted || m == temporaries::Match::Unproven) {
        cleaned = putBack(gone, "old");
    } else {
        qCInfo(lcOps) << "left" << n.folder + '/' + n.name << ": not the folder its note names";
    }
    ::close(dirFd);
    return cleaned;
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
    const QByteArray folder = paths::wholeFolder(paths::parent(target));
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        *err = errno;
        return nullptr;
    }
    std::unique_ptr<AsideFolder> a(new AsideFolder);
    a->m_target = folder + '/' + name;
    a->m_fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (a->m_fd < 0 || ::fstat(a->m_fd, &st) != 0) {
        *err = errno;
        ::close(dirFd);
        a->m_done = true;
        return nullptr;
    }
    const bool shortForm = posix::isFuseFat(dirFd);
    for (int attempt = 0;; ++attempt) {
        const QByteArray aside = makeName(name, false, shortForm, newRandom(shortForm));
        // Noted before it moves, with the folder's identity: a kill at any
        // moment after leaves it known, and only this very folder is ever
        // taken for it.
        temporaries::Identity id = temporaries::identityOfFd(a->m_fd);
        if (!id.known)
            id = temporaries::identityOf(st);
        a->m_noted = temporaries::note({temporaries::kAside, folder, aside, name, id});
        if (!a->m_noted.isNoted()) {
            *err = kNotNoted;
            ::close(dirFd);
            a->m_done = true;
            return nullptr;
        }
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
    if (!m_done && !m_path.isEmpty() && putBack() != 0)
        qCWarning(lcOps) << "the folder" << m_target << "stays aside as" << m_path << "for the next start";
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
        // Still noted: the next start puts it back.
        qCWarning(lcOps) << "cannot put back" << m_target << "from" << m_path << std::strerror(err);
        return err;
    }
    m_leftAt = folder + '/' + where;
    if (m_leftAt != m_target)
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
    const QByteArray aside = paths::lastComponent(m_path), own = paths::lastComponent(m_target);
    const QByteArray gone = goneNameFor(aside, own);
    const int err = gone.isEmpty() ? EINVAL : posix::renameNoReplaceAt(dirFd, aside.constData(), dirFd, gone.constData());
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
    QByteArray left;
    // Each folder's mode is noted before the walk opens it to us: should
    // the program die meanwhile, the next start gives it back to what is
    // left in sight.
    const int removed = removeOrKeepInSight(dirFd, gone, own, &left, [this](const posix::FolderOpened &f) {
        if (f.opened) {
            step("opened");
            return true;
        }
        return m_noted.addExtra(modeLine(f));
    });
    ::close(dirFd);
    if (removed == 0 || !left.isEmpty()) {
        // Gone, or in sight: nothing hidden is left to clean up.
        m_noted.forget();
        m_leftAt = left.isEmpty() ? QByteArray() : folder + '/' + left;
    }
    return removed;
}

int AsideFolder::clearLeftoversIn(const QByteArray &folder)
{
    installCleaner();
    return temporaries::cleanUpIn(paths::wholeFolder(folder), {temporaries::kAside});
}

void AsideFolder::installCleaner()
{
    temporaries::setCleaner(temporaries::kAside, &cleanUp);
}

} // namespace pf
