#include "renameparks.h"

#include "paths.h"
#include "posix.h"
#include "privatedir.h"
#include "temporaries.h"

#include <QFile>
#include <QLoggingCategory>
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

// The park's check digits bind its random part to the item's own name.
QByteArray checkDigits(QByteArrayView random, QByteArrayView originalName)
{
    return temporaries::markDigits(random.toByteArray() + '\n' + originalName.toByteArray(), "rename park", kCheckDigits);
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

} // namespace

QByteArray parkPathFor(const QByteArray &original)
{
    const qsizetype slash = original.lastIndexOf('/');
    const QByteArray random = temporaries::base36(QRandomGenerator::system()->bounded(quint64(2821109907456)), kRandomDigits);
    return original.left(slash + 1) + kPrefix + random + checkDigits(random, QByteArrayView(original).sliced(slash + 1));
}

bool isParkFor(const QByteArray &park, const QByteArray &original)
{
    const QByteArrayView name = QByteArrayView(park).sliced(park.lastIndexOf('/') + 1);
    const qsizetype prefix = qsizetype(sizeof kPrefix - 1);
    if (name.size() != prefix + kRandomDigits + kCheckDigits || !name.startsWith(kPrefix))
        return false;
    const QByteArrayView random = name.sliced(prefix, kRandomDigits);
    for (char c : name.sliced(prefix))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return name.sliced(prefix + kRandomDigits) == checkDigits(random, QByteArrayView(original).sliced(original.lastIndexOf('/') + 1));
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
    for (int n = 1; n <= 100; ++n) {
        const QByteArray visible =
            names[0] + (n == 1 ? QByteArray(" (restored)") : " (restored " + QByteArray::number(n) + ')');
        if (!exists(visible) && moveNoReplace(park, visible)) {
            qCWarning(lcParks) << "put back" << names[0] << "as" << visible;
            return false;
        }
    }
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
    const int dirFd = ::open(instanceFolder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int putBackCount = 0;
    while (const struct dirent *d = ::readdir(dir)) {
        if (std::strncmp(d->d_name, kRecordPrefix, sizeof kRecordPrefix - 1) != 0)
            continue;
        const int fd = ::openat(::dirfd(dir), d->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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
    ::closedir(dir);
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

} // namespace pf::renameparks
