#include "renameparks.h"

#include "paths.h"
#include "posix.h"
#include "privatedir.h"
#include "temporaries.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcParks, "pf.ops.parks")

namespace pf::renameparks {

namespace {

constexpr char kPrefix[] = ".pf-rename-";
constexpr int kRandomDigits = 8;
constexpr int kCheckDigits = 6;
constexpr char kMagic[] = "pf-rename-park";
// A record is read whole; one of a rotation of many thousand names stays
// far below this.
constexpr qint64 kLargestRecord = qint64(64) << 20;

constexpr qsizetype kLongestName = 255;

// The park's check digits bind its random part to the item's own name (or,
// for a name too long to be kept whole in the park's, to its start).
QByteArray checkDigits(QByteArrayView random, QByteArrayView originalName, bool cut = false)
{
    return temporaries::markDigits(random.toByteArray() + '\n' + originalName.toByteArray(),
                                   cut ? "rename park, name cut" : "rename park", kCheckDigits);
}

bool isDigits(QByteArrayView text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// What a park's name says: its random and check digits, and the name in
// it after a dash (empty in the older form without one).
struct ParkName {
    QByteArrayView random, check, kept;
    bool withName = false;
};

bool splitParkName(QByteArrayView name, ParkName *p)
{
    const qsizetype prefix = qsizetype(sizeof kPrefix - 1);
    const qsizetype digits = prefix + kRandomDigits + kCheckDigits;
    if (name.size() < digits || !name.startsWith(kPrefix) || !isDigits(name.sliced(prefix, kRandomDigits + kCheckDigits)))
        return false;
    p->random = name.sliced(prefix, kRandomDigits);
    p->check = name.sliced(prefix + kRandomDigits, kCheckDigits);
    if (name.size() == digits) {
        p->withName = false;
        return true;
    }
    if (name.size() < digits + 2 || name[digits] != '-')
        return false;
    p->withName = true;
    p->kept = name.sliced(digits + 1);
    return true;
}

bool exists(const QByteArray &path, bool *unreachable = nullptr)
{
    struct stat st;
    if (::lstat(path.constData(), &st) == 0)
        return true;
    if (unreachable)
        *unreachable = errno != ENOENT;
    return false;
}

bool moveNoReplace(const QByteArray &from, const QByteArray &to)
{
    const Result<void> r = posix::renameNoReplace(from, to);
    if (!r)
        qCWarning(lcParks) << "cannot put back" << from << "to" << to << r.error().message;
    return bool(r);
}

// Moves park to a free visible name beside it: base (a path) and
// " (restored)", or " (restored 2)" and so on. The path it got, or empty.
QByteArray keepInSight(const QByteArray &park, const QByteArray &base)
{
    for (int n = 1; n <= 100; ++n) {
        const QByteArray visible =
            base + (n == 1 ? QByteArray(" (restored)") : " (restored " + QByteArray::number(n) + ')');
        if (!exists(visible) && moveNoReplace(park, visible))
            return visible;
    }
    return {};
}

} // namespace

QByteArray parkPathFor(const QByteArray &original)
{
    const qsizetype slash = original.lastIndexOf('/');
    const QByteArrayView name = QByteArrayView(original).sliced(slash + 1);
    const QByteArray random = temporaries::base36(QRandomGenerator::system()->bounded(quint64(2821109907456)), kRandomDigits);
    // The item's name goes into the park's, whole where it fits: without
    // its record (a reboot empties the private folder) the park still says
    // where it belongs.
    const qsizetype room = kLongestName - qsizetype(sizeof kPrefix - 1) - kRandomDigits - kCheckDigits - 1;
    const QByteArrayView kept = name.first(qMin(room, name.size()));
    return original.left(slash + 1) + kPrefix + random + checkDigits(random, kept, kept.size() < name.size()) + '-'
        + kept.toByteArray();
}

bool isParkFor(const QByteArray &park, const QByteArray &original)
{
    const QByteArrayView name = QByteArrayView(park).sliced(park.lastIndexOf('/') + 1);
    const QByteArrayView own = QByteArrayView(original).sliced(original.lastIndexOf('/') + 1);
    ParkName p;
    if (!splitParkName(name, &p))
        return false;
    if (!p.withName)
        return p.check == checkDigits(p.random, own);
    if (p.kept == own)
        return p.check == checkDigits(p.random, own);
    return own.startsWith(p.kept) && p.check == checkDigits(p.random, p.kept, true);
}

Record::~Record()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.constData());
    }
}

bool Record::write(const QByteArray &park, const QList<QByteArray> &names)
{
    if (m_fd < 0) {
        const Result<QString> folder = instanceTempDir();
        if (!folder)
            return false;
        QByteArray path = QFile::encodeName(folder.value()) + '/' + kRecordPrefix + "XXXXXX";
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        m_fd = fd;
        m_path = path;
    }
    QByteArray text = QByteArray(kMagic) + '\n' + park.toBase64() + '\n';
    for (const QByteArray &n : names)
        text += n.toBase64() + '\n';
    text += "end\n";
    // Emptied first: a record cut short by a kill is no record, and no item
    // is parked before the whole record stands.
    return ::ftruncate(m_fd, 0) == 0 && posix::writeAllAt(m_fd, text.constData(), size_t(text.size()), 0);
}

void Record::clear()
{
    if (m_fd >= 0)
        (void)::ftruncate(m_fd, 0);
}

bool putBack(const QByteArray &park, const QList<QByteArray> &names)
{
    if (names.size() < 2)
        return false;
    if (!exists(park))
        return true; // the turn finished, or the cycle is back already
    if (!isParkFor(park, names[0]))
        return false; // not a park of this cycle: left alone
    // The turn moved the last item first and each one before it next: after
    // the move of item g its own name is the one free name of the cycle.
    // Those items go back from g on, the item that took names[0] last; then
    // the parked one.
    const int k = int(names.size());
    QList<int> free;
    for (int j = 0; j < k; ++j)
        if (!exists(names[j]))
            free << j;
    bool whole = free.size() == 1;
    if (free.size() == 1 && free[0] >= 1) {
        for (int j = free[0]; j < k && whole; ++j)
            whole = moveNoReplace(names[(j + 1) % k], names[j]);
    }
    if (moveNoReplace(park, names[0])) {
        qCInfo(lcParks) << "put back" << names[0];
        return whole;
    }
    // Its own name is taken: it stays in sight under a free name beside it.
    if (const QByteArray visible = keepInSight(park, names[0]); !visible.isEmpty())
        qCWarning(lcParks) << "put back" << names[0] << "as" << visible;
    return false;
}

namespace {

// The park and the names of a record; false when it is empty, cut short or
// not one.
bool readRecord(int fd, QByteArray *park, QList<QByteArray> *names)
{
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    const QByteArray text = f.read(kLargestRecord + 1);
    if (text.size() > kLargestRecord || !text.endsWith("\nend\n"))
        return false;
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // after the last newline
    if (lines.size() < 5 || lines.first() != kMagic || lines.last() != "end")
        return false;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const auto decoded = QByteArray::fromBase64Encoding(lines[i], QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty() || !decoded.decoded.startsWith('/') || decoded.decoded.contains('\0'))
            return false;
        if (i == 1)
            *park = decoded.decoded;
        else
            *names << decoded.decoded;
    }
    return true;
}

} // namespace

int putBackFrom(const QByteArray &instanceFolder, bool *failed)
{
    std::vector<std::string> entries;
    const int dirFd = posix::openFolderWithNames(instanceFolder, entries, O_NOFOLLOW);
    if (dirFd < 0)
        return 0;
    int putBackCount = 0;
    for (const std::string &entry : entries) {
        if (!entry.starts_with(kRecordPrefix))
            continue;
        const int fd = ::openat(dirFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        QByteArray park;
        QList<QByteArray> names;
        const bool read = readRecord(fd, &park, &names);
        ::close(fd);
        if (!read)
            continue; // nothing was parked under it
        bool unreachable = false;
        if (!exists(park, &unreachable)) {
            // Turned, or its folder is not there now (a volume not
            // mounted): then the record waits for the next start.
            if (unreachable || !exists(paths::parent(park), &unreachable)) {
                if (failed)
                    *failed = true;
            }
            continue;
        }
        putBack(park, names);
        ++putBackCount;
    }
    ::close(dirFd);
    return putBackCount;
}

int putBackLeftovers()
{
    const Result<QString> base = privateTempDir();
    if (!base)
        return 0;
    const QByteArray root = QFile::encodeName(base.value());
    std::vector<QByteArray> folders;
    if (DIR *dir = ::opendir(root.constData())) {
        while (const struct dirent *d = ::readdir(dir))
            if (std::strncmp(d->d_name, "instance-", 9) == 0)
                folders.push_back(root + '/' + d->d_name);
        ::closedir(dir);
    }
    int putBackCount = 0;
    for (const QByteArray &folder : folders) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        // A running instance holds its folder locked (this one too, through
        // another open of it).
        if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            putBackCount += putBackFrom(folder);
        ::close(fd);
    }
    return putBackCount;
}

namespace {

// The parks every record of every instance names (the running ones', this
// one's, and those of instances gone). False when a running instance's
// record cannot be read whole: it may be writing it, before its park.
bool recordedParks(QSet<QByteArray> *parks)
{
    const Result<QString> base = privateTempDir();
    if (!base)
        return false;
    // Instances that run in a fresh private folder of their own as well.
    QList<QByteArray> roots = privateFolderRoots();
    if (const QByteArray own = QFile::encodeName(base.value()); !roots.contains(own))
        roots << own;
    std::vector<QByteArray> folders;
    for (const QByteArray &root : roots) {
        if (DIR *dir = ::opendir(root.constData())) {
            for (const std::string &name : posix::readEntryNames(dir))
                if (name.starts_with("instance-") || name.starts_with(".instance-"))
                    folders.push_back(root + '/' + name.c_str());
            ::closedir(dir);
        }
    }
    for (const QByteArray &folder : folders) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool running = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        bool whole = true;
        for (const std::string &name : posix::readEntryNames(dir)) {
            if (!name.starts_with(kRecordPrefix))
                continue;
            const int rfd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (rfd < 0)
                continue;
            QByteArray park;
            QList<QByteArray> names;
            struct stat st;
            if (readRecord(rfd, &park, &names))
                parks->insert(park);
            else if (running && ::fstat(rfd, &st) == 0 && st.st_size > 0)
                whole = false;
            ::close(rfd);
        }
        ::closedir(dir);
        if (!whole)
            return false;
    }
    return true;
}

} // namespace

int putBackUnrecorded(const QByteArray &folder, QList<QByteArray> *where)
{
    std::vector<std::string> entries;
    const int dirFd = posix::openFolderWithNames(folder, entries);
    if (dirFd < 0)
        return 0;
    ::close(dirFd);
    std::vector<QByteArray> parks;
    for (const std::string &e : entries)
        if (e.starts_with(kPrefix))
            parks.push_back(QByteArray::fromStdString(e));
    if (parks.empty())
        return 0;
    // Listed before the records are read: a park is made only once its
    // record stands, so a park of a turn still going on is in a record.
    QSet<QByteArray> recorded;
    if (!recordedParks(&recorded))
        return 0;
    const QByteArray in = folder.endsWith('/') ? folder : folder + '/';
    int putBackCount = 0;
    for (const QByteArray &name : parks) {
        const QByteArray park = in + name;
        ParkName p;
        if (recorded.contains(park) || !splitParkName(name, &p))
            continue;
        // The item's own name, when the park proves it; else the start of
        // it the park keeps, for a name in sight.
        QByteArray own;
        bool known = false;
        if (p.withName && p.check == checkDigits(p.random, p.kept)) {
            own = in + p.kept.toByteArray();
            known = true;
        } else if (p.withName && p.check == checkDigits(p.random, p.kept, true)) {
            own = in + p.kept.toByteArray();
        } else if (!p.withName) {
            // The older form names no item: only a taken name its digits
            // check out for shows whose it is.
            for (const std::string &e : entries) {
                if (!e.starts_with(kPrefix) && checkDigits(p.random, QByteArrayView(e.data(), qsizetype(e.size()))) == p.check) {
                    own = in + QByteArray::fromStdString(e);
                    break;
                }
            }
        }
        if (own.isEmpty())
            continue; // not provably a park of ours
        if (known && posix::renameNoReplace(park, own)) {
            qCWarning(lcParks) << "put back" << own << "from a park that had no record";
            ++putBackCount;
            if (where)
                *where << own;
        } else if (const QByteArray visible = keepInSight(park, own); !visible.isEmpty()) {
            qCWarning(lcParks) << "put back a park that had no record as" << visible
                               << (known ? "(its name is taken)" : "(its whole name is not known)");
            ++putBackCount;
            if (where)
                *where << visible;
        }
    }
    return putBackCount;
}

} // namespace pf::renameparks
