#include "renameparks.h"

#include "instancerecords.h"
#include "paths.h"
#include "posix.h"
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
// Records that name the parked item by its identity too.
constexpr char kMagicWithIdentity[] = "pf-rename-park 2";
// Records that also name its times and its volume.
constexpr char kMagicWithVolume[] = "pf-rename-park 3";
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
        const Result<QByteArray> folder = instancerecords::ownFolder();
        if (!folder)
            return false;
        QByteArray path = folder.value() + '/' + kRecordPrefix + "XXXXXX";
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        if (!instancerecords::syncFolder(folder.value())) {
            ::close(fd);
            ::unlink(path.constData());
            return false;
        }
        m_fd = fd;
        m_path = path;
    }
    // The item about to be parked, by its identity: only that very item is
    // ever put back from the park's name.
    const temporaries::Identity id = names.isEmpty() ? temporaries::Identity()
                                                     : temporaries::identityAt(AT_FDCWD, names[0].constData());
    if (!id.known)
        return false;
    // "id dev ino uid type mtime-sec mtime-nsec [btime sec nsec]", then
    // the volume (its bytes in base64, on a line of its own).
    QByteArray text = QByteArray(kMagicWithVolume) + "\nid " + QByteArray::number(id.dev) + ' '
        + QByteArray::number(id.ino) + ' ' + QByteArray::number(id.uid) + ' ' + QByteArray::number(id.type) + ' '
        + QByteArray::number(id.mtimeSec) + ' ' + QByteArray::number(id.mtimeNsec);
    if (id.btimeKnown)
        text += " btime " + QByteArray::number(id.btimeSec) + ' ' + QByteArray::number(id.btimeNsec);
    text += '\n' + temporaries::volumeKeyOf(id.dev).toBase64() + '\n' + park.toBase64() + '\n';
    for (const QByteArray &n : names)
        text += n.toBase64() + '\n';
    text += "end\n";
    // Emptied first: a record cut short by a kill is no record, and no item
    // is parked before the whole record stands.
    // On disk before the item leaves its name: a power cut in the middle
    // of the turn finds the record at the next start.
    return ::ftruncate(m_fd, 0) == 0 && posix::writeAllAt(m_fd, text.constData(), size_t(text.size()), 0)
        && ::fdatasync(m_fd) == 0;
}

void Record::clear()
{
    // A record that stays names a park that is gone (its random name is
    // never made again): the next start finds no park and changes nothing.
    if (m_fd >= 0)
        (void)::ftruncate(m_fd, 0);
}

namespace {

temporaries::Note noteOf(const QByteArray &park, const ParkedItem &item)
{
    temporaries::Note n;
    n.kind = "rename park";
    n.folder = paths::parent(park);
    n.name = paths::lastComponent(park);
    n.item.dev = item.dev;
    n.item.ino = item.ino;
    n.item.uid = item.uid;
    n.item.type = item.type;
    n.item.mtimeSec = item.mtimeSec;
    n.item.mtimeNsec = item.mtimeNsec;
    n.item.btimeSec = item.btimeSec;
    n.item.btimeNsec = item.btimeNsec;
    n.item.btimeKnown = item.btimeKnown;
    n.item.known = true;
    n.volume = item.volume;
    return n;
}

// How the item at park is the one a record parked (any item, for a record
// of the oldest form, which names none).
temporaries::Match parkedMatch(const QByteArray &park, const struct stat &st, const ParkedItem &item)
{
    if (!item.known)
        return temporaries::Match::Exact;
    if (!item.timesKnown)
        return quint64(st.st_dev) == item.dev && quint64(st.st_ino) == item.ino && quint32(st.st_uid) == item.uid
                && quint32(st.st_mode & S_IFMT) == item.type
            ? temporaries::Match::Exact
            : temporaries::Match::None;
    const int dirFd = ::open(paths::parent(park).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return temporaries::Match::None;
    const temporaries::Match m = temporaries::matchAt(noteOf(park, item), dirFd, paths::lastComponent(park).constData());
    ::close(dirFd);
    return m;
}

} // namespace

bool putBack(const QByteArray &park, const QList<QByteArray> &names, const ParkedItem &item, QByteArray *landed)
{
    if (names.size() < 2)
        return false;
    struct stat st;
    if (::lstat(park.constData(), &st) != 0)
        return errno == ENOENT; // the turn finished, or the cycle is back already
    if (!isParkFor(park, names[0]))
        return false; // not a park of this cycle: left alone
    const temporaries::Match m = parkedMatch(park, st, item);
    if (m == temporaries::Match::Unproven) {
        // It may be the parked item (its volume numbers items anew, or it
        // keeps no birth time, and its time changed): a visible name
        // beside its own, never its own or the cycle's.
        if (const QByteArray visible = keepInSight(park, names[0]); !visible.isEmpty()) {
            qCWarning(lcParks) << "kept" << park << "as" << visible << ": it cannot be proved to be the item parked";
            if (landed)
                *landed = visible;
        }
        return false;
    }
    if (m == temporaries::Match::None) {
        qCWarning(lcParks) << "left" << park << ": not the item its record parked there";
        return false;
    }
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
        if (landed)
            *landed = names[0];
        return whole;
    }
    // Its own name is taken: it stays in sight under a free name beside it.
    if (const QByteArray visible = keepInSight(park, names[0]); !visible.isEmpty()) {
        qCWarning(lcParks) << "put back" << names[0] << "as" << visible;
        if (landed)
            *landed = visible;
    }
    return false;
}

namespace {

// The park and the names of a record; false when it is empty, cut short or
// not one.
bool readRecord(int fd, QByteArray *park, QList<QByteArray> *names, ParkedItem *item)
{
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    const QByteArray text = f.read(kLargestRecord + 1);
    if (text.size() > kLargestRecord || !text.endsWith("\nend\n"))
        return false;
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // after the last newline
    if (lines.size() < 5 || lines.last() != "end")
        return false;
    qsizetype first = 1;
    *item = {};
    if (lines.first() == kMagicWithIdentity || lines.first() == kMagicWithVolume) {
        const bool withVolume = lines.first() == kMagicWithVolume;
        // "id dev ino uid type", then in the newer form
        // "mtime-sec mtime-nsec [btime sec nsec]" and the volume's line.
        const QList<QByteArray> f = lines[1].split(' ');
        bool ok[7] = {false, false, false, false, true, true, true};
        const qsizetype want = withVolume ? 7 : 5;
        if ((f.size() == want || (withVolume && f.size() == 10)) && f[0] == "id") {
            item->dev = f[1].toULongLong(&ok[0]);
            item->ino = f[2].toULongLong(&ok[1]);
            item->uid = f[3].toUInt(&ok[2]);
            item->type = f[4].toUInt(&ok[3]);
            if (withVolume) {
                item->mtimeSec = f[5].toLongLong(&ok[4]);
                item->mtimeNsec = f[6].toUInt(&ok[5]);
                if (f.size() == 10) {
                    bool b1 = false, b2 = false;
                    item->btimeSec = f[8].toLongLong(&b1);
                    item->btimeNsec = f[9].toUInt(&b2);
                    ok[6] = f[7] == "btime" && b1 && b2;
                    item->btimeKnown = true;
                }
            }
        }
        for (bool b : ok)
            if (!b)
                return false;
        first = 2;
        if (withVolume) {
            const auto volume = QByteArray::fromBase64Encoding(lines[2], QByteArray::AbortOnBase64DecodingErrors);
            if (!volume)
                return false;
            item->volume = *volume;
            item->timesKnown = true;
            first = 3;
        }
        if (lines.size() < first + 4)
            return false;
        item->known = true;
    } else if (lines.first() != kMagic) {
        return false;
    }
    for (qsizetype i = first; i + 1 < lines.size(); ++i) {
        const auto decoded = QByteArray::fromBase64Encoding(lines[i], QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty() || !decoded.decoded.startsWith('/') || decoded.decoded.contains('\0'))
            return false;
        if (i == first)
            *park = decoded.decoded;
        else
            *names << decoded.decoded;
    }
    return true;
}

} // namespace

int putBackFrom(const QByteArray &instanceFolder, bool *failed, QList<QByteArray> *where)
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
        ParkedItem item;
        const bool read = readRecord(fd, &park, &names, &item);
        ::close(fd);
        if (!read)
            continue; // nothing was parked under it
        bool unreachable = false;
        // Its folder not on the record's volume now (the volume is not
        // mounted and its mount point is empty): the park may be there
        // once it is.
        const bool away = item.timesKnown
            && temporaries::reachOfFolder(noteOf(park, item)) == temporaries::Reach::Away;
        if (away || !exists(park, &unreachable)) {
            // Turned, or its folder is not there now (a volume not
            // mounted): then the record waits for the next start.
            if (away || unreachable || !exists(paths::parent(park), &unreachable)) {
                qCInfo(lcParks) << "kept the record of" << park << "until its folder can be reached";
                if (failed)
                    *failed = true;
            }
            continue;
        }
        QByteArray landed;
        putBack(park, names, item, &landed);
        if (where && !landed.isEmpty())
            *where << landed;
        ++putBackCount;
        if (!landed.isEmpty())
            temporaries::tell({landed == names.value(0) ? temporaries::Told::PutBack : temporaries::Told::InSight,
                               landed, park});
        // The item still parked (its folder refused the rename): the record
        // is all that says where it belongs, and stays for the next try.
        struct stat st;
        if (landed.isEmpty() && ::lstat(park.constData(), &st) == 0 && isParkFor(park, names.value(0))
            && parkedMatch(park, st, item) != temporaries::Match::None) {
            qCWarning(lcParks) << "kept the record of" << park << "for the next start";
            temporaries::tell({temporaries::Told::Hidden, park, {}});
            if (failed)
                *failed = true;
        }
    }
    ::close(dirFd);
    return putBackCount;
}

int putBackLeftovers(QList<QByteArray> *where)
{
    int putBackCount = 0;
    instancerecords::forEachGone(
        [&](const QByteArray &folder) { putBackCount += putBackFrom(folder, nullptr, where); });
    return putBackCount;
}

} // namespace pf::renameparks
