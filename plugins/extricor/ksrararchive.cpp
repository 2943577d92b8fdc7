#include "ksrararchive.h"

#include "base/filenames.h"
#include "base/heap.h"
#include "base/paths.h"
#include "base/posix.h"
#include "base/sharedtext.h"
#include "panels/extensions.h"
#include "panels/keys.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <zlib.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcExtricorWalk)

namespace pf::extricor {

namespace {

const QString &folderKind()
{
    static const QString s = QStringLiteral("Folder");
    return s;
}

} // namespace

KSRarArchive::KSRarArchive() = default;

KSRarArchive::~KSRarArchive()
{
    qCDebug(lcExtricorWalk) << "Dealloc of Extricor";
}

Result<std::shared_ptr<KSRarArchive>> KSRarArchive::open(const QString &path)
{
    auto input = RarFileInput::open(QFile::encodeName(path));
    if (!input)
        return input.error();
    auto items = walkRarBlocks(**input);
    if (!items && items.error().code == EPROTONOSUPPORT) {
        // A RAR 5 archive: bsdtar lists it when it can, and extracts it as
        // it extracts any other. Its headers are walked here only for what
        // the listing lacks: whether the file is whole (bsdtar lists a file
        // cut inside a header as if it ended there) and the stored dates.
        auto times = walkRar5Blocks(**input);
        if (!times)
            return times.error();
        RarTool tool;
        auto listed = listWithTool(tool, QFile::encodeName(path));
        if (!listed)
            return makeError(EPROTONOSUPPORT, QStringLiteral("%1 (%2)").arg(items.error().message, listed.error().message));
        // bsdtar lists a damaged RAR 5 file as an empty archive.
        if (listed->empty())
            return makeError(EPROTONOSUPPORT, QStringLiteral("%1, and bsdtar finds no items in it").arg(items.error().message));
        // By name; of two items of one name the first keeps its row.
        QHash<QByteArray, qint64> timeOf;
        for (const Rar5Time &t : *times)
            if (!timeOf.contains(t.name))
                timeOf.insert(t.name, t.mtime);
        for (RarItem &item : *listed) {
            if (const auto it = timeOf.constFind(item.toolName); it != timeOf.constEnd()) {
                item.mtime = *it;
                item.hasTime = true;
            }
        }
        items = std::move(listed);
    }
    if (!items)
        return items.error();
    auto archive = std::make_shared<KSRarArchive>();
    archive->m_pathToArchive = path;
    archive->m_opened = QDateTime::currentDateTime();
    archive->m_tree = std::make_unique<RarTree>(std::move(*items));
    return archive;
}

namespace {

// A name as bsdtar lists it: "\\" for a backslash, C escapes and "\ooo"
// for every byte it does not print.
QByteArray unescapeListed(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char e = text[++i];
        switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        default:
            if (e >= '0' && e <= '7' && i + 2 < text.size()) {
                out += char(text.mid(i, 3).toInt(nullptr, 8));
                i += 2;
            } else {
                out += e;
            }
        }
    }
    return out;
}

} // namespace

Result<std::vector<RarItem>> KSRarArchive::listWithTool(RarTool &tool, const QByteArray &archive)
{
    // "bsdtar -tv": mode, links, owner, group, size, date, name. The date
    // (month, day, then a time or a year) is found first; the size is the
    // number before it, the name all after it.
    static const QRegularExpression line(
        QStringLiteral("^(\\S{10}) .*? (\\d+) ([A-Z][a-z]{2} +\\d{1,2} +(?:\\d{1,2}:\\d{2}|\\d{4})) (.*)$"));
    constexpr qsizetype kMaxListing = 256ll * 1024 * 1024;
    QByteArray text;
    bool tooLong = false;
    auto ran = tool.runReading({"-t", "-v", "-f", archive}, [&](const char *p, qsizetype n) {
        if (text.size() + n > kMaxListing) {
            tooLong = true;
            return false;
        }
        text.append(p, n);
        return true;
    });
    if (tooLong)
        return makeError(EFBIG, QStringLiteral("The archive's listing is too long"));
    if (!ran)
        return ran.error();
    std::vector<RarItem> items;
    for (const QByteArray &raw : text.split('\n')) {
        if (raw.isEmpty())
            continue;
        // Matched on the text; the name's bytes are taken from the same
        // place in the line (the part before it is ASCII).
        const QString l = QString::fromLatin1(raw);
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            return makeError(EINVAL, QStringLiteral("bsdtar lists the archive in a form not understood here"));
        RarItem item;
        const QChar type = m.captured(1).at(0);
        QByteArray name = raw.mid(m.capturedStart(4));
        if (type == QLatin1Char('l'))
            name.truncate(name.indexOf(" -> ") < 0 ? name.size() : name.indexOf(" -> "));
        item.toolName = unescapeListed(name);
        item.name = fileNames::editableText(item.toolName);
        item.size = m.captured(2).toULongLong();
        item.folder = type == QLatin1Char('d');
        while (item.toolName.endsWith('/') && item.toolName.size() > 1)
            item.toolName.chop(1);
        items.push_back(std::move(item));
    }
    return items;
}

void KSRarArchive::closeFileSystem()
{
    qCDebug(lcExtricorWalk).noquote() << "Closing" << m_pathToArchive;
    m_tool.abort();
}

RowRecord KSRarArchive::rowFor(int index, bool forListing, ListingCache *cache) const
{
    const RarTree::Node &node = m_tree->node(index);
    const RarItem *item = m_tree->item(index);
    RowRecord row;
    // The name is the end of the node's path: the row shares the path's
    // text, which stands for the stored bytes. In a listing, the folder
    // part's bytes are made once for all the rows of the folder.
    const QString name = sharedTail(node.path, node.path.size() - node.nameStart);
    if (cache) {
        const QStringView folder = QStringView(node.path).left(node.nameStart);
        if (cache->folderBytes.isNull() || folder != cache->folderText) {
            cache->folderText = folder.toString();
            cache->folderBytes = fileNames::bytesOfEditableText(cache->folderText);
        }
        row.setRawPath(cache->folderBytes, fileNames::bytesOfEditableText(name));
    } else {
        row.setFsPath(node.path);
    }
    row.setName(name);
    row.setDisplayName(m_tree->displayName(index));
    // The stored date; the time of opening only where none is stored (an
    // implied folder). Kept as the instant it is (the panel shows it in
    // local time): a local date of its own would ask the time zone per row.
    row.setDate(item && item->hasTime ? QDateTime::fromSecsSinceEpoch(item->mtime, Qt::UTC) : m_opened);
    if (m_tree->isFolder(index)) {
        row.setRealSize(item ? item->size : 0);
        row.setType(keys::TypeArchiveFolder);
        row.setSize(QStringLiteral("--"));
        row.setKind(folderKind());
        row.setIcon(getSmallIconRef(QStringLiteral("fldr")));
        return row;
    }
    row.setRealSize(item->size);
    row.setType(keys::TypeArchiveFile);
    if (forListing)
        row.setSizeFromRealSize();
    else
        row.setSize(QString());
    row.setKind(QStringLiteral("File"));
    // A listing meets the same few extensions over and over.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QStringView ext = dot > 0 ? QStringView(name).mid(dot + 1) : QStringView();
    if (cache) {
        // A folder of sources mixes a handful of extensions row after row.
        auto &icons = cache->icons;
        if (cache->last >= icons.size() || icons[cache->last].first != ext) {
            size_t i = 0;
            while (i < icons.size() && icons[i].first != ext)
                ++i;
            if (i == icons.size()) {
                if (icons.size() == ListingCache::MaxIcons)
                    icons.clear();
                i = icons.size();
                const QString e = ext.toString();
                icons.emplace_back(e, getIconForType(e));
            }
            cache->last = i;
        }
        row.setIcon(icons[cache->last].second);
    } else {
        row.setIcon(getIconForType(ext.toString()));
    }
    return row;
}

std::optional<std::vector<RowRecord>> KSRarArchive::directoryContentsAtPath(const QString &path)
{
    std::vector<RowRecord> rows;
    if (!m_tree)
        return rows;
    const int folder = m_tree->find(path);
    if (folder < 0)
        return rows;
    const auto &children = m_tree->node(folder).children;
    heap::reserveForWriting(rows, children.size());
    ListingCache cache;
    for (qint32 child : children)
        rows.push_back(rowFor(child, true, &cache));
    return rows;
}

std::optional<RowRecord> KSRarArchive::getAttributesForItemAtPath(const QString &path)
{
    if (!m_tree)
        return std::nullopt;
    const int index = m_tree->find(path);
    // A folder only implied by its items' names answers too, so it can be
    // copied out like any other.
    if (index <= RarTree::Root)
        return std::nullopt;
    return rowFor(index, false);
}

int KSRarArchive::downloadFileFrom(const QString &path, const QString &local, TransferCounter *callBack)
{
    const auto done = extractItem(path, fileNames::bytesOfEditableText(local), callBack);
    if (!done) {
        setLastError(done.error().message);
        return TransferResult::Failed;
    }
    return TransferResult::Done;
}

// ---- Extraction ------------------------------------------------------------
//
// Every item is extracted by the tool writing its data to standard output
// ("-x -O -q"), read here, so that each item's bytes go exactly where this
// side decides (the local file a single copy made, or the item's own
// stored name) and are checked on the way: an item is good only
// with its full size and, where the header holds the whole item's CRC-32,
// that CRC. Several items stream through one run in archive order; each is
// cut off by its size. Should a damaged item throw the stream out of step,
// every item that failed in it is extracted again alone, so one bad item
// never takes good ones with it and each failure has its own reason.

struct KSRarArchive::Target {
    int node = -1;
    const RarItem *item = nullptr;
    QString path;            // its path in the archive, as handed over and below
    QByteArray folder;       // several items: the local folder it lands in
    QByteArray name;         // several items: its local name there
    int fd = -1;             // one item: the caller's file; several: open while its bytes arrive
    QByteArray temp;         // several items: the hidden name it is written under
    quint64 received = 0;
    quint32 crc = 0;
    bool ended = false;
    QString error;           // why it failed; empty when it arrived whole
};

namespace {

bool writeAll(int fd, const char *p, qsizetype n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= w;
    }
    return true;
}

// A fresh hidden name beside `name` in folder, created empty, never through
// a link; -1 on failure (errno set).
int createHidden(const QByteArray &folder, const QByteArray &name, QByteArray *temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = folder + "/." + name.left(200) + ".part-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(temp->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The item's stored date on the file written for it (never through a link).
void keepTime(const QByteArray &local, const RarItem &item)
{
    if (!item.hasTime)
        return;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(item.mtime), 0}};
    if (::utimensat(AT_FDCWD, local.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        qCInfo(lcExtricorWalk) << "cannot set the date of" << local << ":" << std::strerror(errno);
}

// Patterns per run, so that no argument list grows past what a process
// may be given.
constexpr qsizetype kPatternBytesPerRun = 96 * 1024;

} // namespace

Result<void> KSRarArchive::stream(std::vector<Target *> &targets, TransferCounter *counter)
{
    // In archive order, in runs of as many patterns as one argument list
    // carries (a panel selection makes one run).
    std::sort(targets.begin(), targets.end(), [](const Target *a, const Target *b) { return a->item < b->item; });
    Result<void> ran = success();
    size_t from = 0;
    while (from < targets.size() && ran) {
        qsizetype bytes = 0;
        size_t to = from;
        while (to < targets.size() && (to == from || bytes + targets[to]->item->toolName.size() < kPatternBytesPerRun))
            bytes += targets[to++]->item->toolName.size() + 8;
        ran = streamRun(targets.data() + from, targets.data() + to, counter);
        from = to;
    }
    // What the tool never wrote (an item it could not extract, a stop).
    for (Target *t : targets) {
        if (t->ended)
            continue;
        t->ended = true;
        if (!t->error.isEmpty())
            continue;
        if (!ran && ran.error().code == ECANCELED)
            t->error = ran.error().message;
        else
            t->error = QStringLiteral("The item's data is damaged (%1 bytes of %2)%3")
                           .arg(t->received)
                           .arg(t->item->size)
                           .arg(ran ? QString() : QStringLiteral(": ") + ran.error().message);
    }
    return ran;
}

Result<void> KSRarArchive::streamRun(Target *const *begin, Target *const *end, TransferCounter *counter)
{
    // The items the tool will write, in the order it writes them: every
    // file item a pattern takes (the name itself or anything below it; a
    // later item of the same name as well), until each pattern has taken
    // one ("-q").
    std::vector<QByteArray> patterns;
    QHash<QByteArray, Target *> byName;
    for (Target *const *it = begin; it != end; ++it) {
        byName.insert((*it)->item->toolName, *it);
        patterns.push_back(RarTool::escapedPattern((*it)->item->toolName));
    }
    struct Emitted {
        Target *target; // nothing: bytes no target wants
        quint64 size;
    };
    std::vector<Emitted> sequence;
    {
        auto taking = [&byName](const QByteArray &name, auto &&each) {
            if (byName.contains(name))
                each(name);
            for (qsizetype slash = name.indexOf('/'); slash >= 0; slash = name.indexOf('/', slash + 1))
                if (const QByteArray prefix = name.left(slash); byName.contains(prefix))
                    each(prefix);
        };
        QSet<QByteArray> unmatched(byName.keyBegin(), byName.keyEnd());
        for (const RarItem &item : m_tree->items()) {
            if (unmatched.isEmpty())
                break;
            if (item.folder)
                continue;
            bool taken = false;
            taking(item.toolName, [&](const QByteArray &pattern) {
                taken = true;
                unmatched.remove(pattern);
            });
            if (!taken)
                continue;
            Target *t = byName.value(item.toolName);
            sequence.push_back({t && t->item == &item && !t->ended ? t : nullptr, item.size});
        }
    }

    size_t k = 0;
    quint64 left = sequence.empty() ? 0 : sequence.front().size;
    auto finishCurrent = [&] {
        Target *t = sequence[k].target;
        if (!t || t->ended)
            return;
        t->ended = true;
        if (t->error.isEmpty() && t->received != t->item->size)
            t->error = QStringLiteral("The item's data is damaged (%1 bytes of %2)").arg(t->received).arg(t->item->size);
        if (t->error.isEmpty() && t->item->crcKnown && t->crc != t->item->crc)
            t->error = QStringLiteral("The item's data does not match its checksum (CRC): the archive is damaged");
    };
    auto advance = [&] {
        while (k < sequence.size() && left == 0) {
            finishCurrent();
            if (++k < sequence.size())
                left = sequence[k].size;
        }
    };
    auto take = [&](const char *p, qsizetype n) {
        advance();
        while (n > 0 && k < sequence.size()) {
            const qsizetype m = qsizetype(std::min<quint64>(left, quint64(n)));
            if (Target *t = sequence[k].target; t && t->error.isEmpty()) {
                if (t->fd < 0 && !openTarget(*t)) {
                    // The reason is set; its bytes are passed over.
                } else if (!writeAll(t->fd, p, m)) {
                    t->error = QString::fromLocal8Bit(std::strerror(errno)).prepend(QStringLiteral("Cannot write the file: "));
                } else {
                    t->received += quint64(m);
                    t->crc = quint32(::crc32(t->crc, reinterpret_cast<const Bytef *>(p), uInt(m)));
                    if (counter)
                        *counter += quint64(m);
                }
            }
            left -= quint64(m);
            p += m;
            n -= m;
            advance();
        }
        return true; // bytes past the last item are not ours to take
    };
    std::vector<QByteArray> args{"-x", "-O", "-q", "-f", QFile::encodeName(m_pathToArchive), "--"};
    args.insert(args.end(), patterns.begin(), patterns.end());
    const auto ran = m_tool.runReading(args, take);
    // Items at the end that have no bytes are whole now.
    advance();
    return ran;
}

bool KSRarArchive::openTarget(Target &t)
{
    t.fd = createHidden(t.folder, t.name, &t.temp);
    if (t.fd < 0) {
        t.temp.clear();
        t.error = QString::fromLocal8Bit(std::strerror(errno)).prepend(QStringLiteral("Cannot create the file: "));
        return false;
    }
    return true;
}

Result<void> KSRarArchive::extractItem(const QString &path, const QByteArray &local, TransferCounter *counter)
{
    const int index = m_tree ? m_tree->find(path) : -1;
    const RarItem *item = index > RarTree::Root ? m_tree->item(index) : nullptr;
    if (!item || m_tree->isFolder(index))
        return makeError(ENOENT, QStringLiteral("The item is not in the archive"));
    // The copy made the local file; the item's bytes go into it, so it
    // lands exactly there, whatever the name stored in the archive.
    const int fd = ::open(local.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errnoError(errno, QStringLiteral("Can't open output file."));
    Target t;
    t.node = index;
    t.item = item;
    t.fd = fd;
    std::vector<Target *> one{&t};
    const auto ran = stream(one, counter);
    if (::close(fd) != 0 && t.error.isEmpty())
        t.error = QStringLiteral("Cannot write the file: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (!ran && ran.error().code == ECANCELED)
        return ran;
    if (!t.error.isEmpty()) {
        // Nothing of a failed item passes for it. The copy that asked
        // removes the file on the error; emptying it first is only so
        // that nobody reads part of it meanwhile.
        (void)::truncate(local.constData(), 0);
        return makeError(EIO, t.error);
    }
    keepTime(local, *item);
    return success();
}

bool KSRarArchive::getFiles(const QStringList &paths, const QString &toLocation)
{
    const auto done = extractItems(paths, fileNames::bytesOfEditableText(toLocation));
    if (!done)
        setLastError(done.error().message);
    return done.ok();
}

Result<void> KSRarArchive::extractItems(const QStringList &paths, const QByteArray &destination)
{
    m_failedItems.set({});
    if (!m_tree)
        return makeError(ENOENT, QStringLiteral("The archive is not open"));
    // Every item lands under its stored name's bytes (as bsdtar would
    // write it, and as one item copied alone does), in folders of those
    // names; the text a row shows never names a file.
    std::deque<Target> all;
    QStringList failures;
    QList<Failure> failed;
    auto fail = [&](const QString &shown, const QString &path, const QString &why) {
        failures << QStringLiteral("%1: %2").arg(shown, why);
        failed << Failure{path, why};
    };

    QSet<int> seen;
    // Each folder made, with its item (none when only implied by names).
    std::vector<std::pair<QByteArray, const RarItem *>> folders;
    std::function<void(int, const QByteArray &, const QString &, const QString &)> add =
        [&](int node, const QByteArray &folder, const QString &shown, const QString &path) {
        if (seen.contains(node))
            return;
        seen.insert(node);
        // The stored bytes, as bsdtar writes them: never the text shown.
        const QByteArray name = m_tree->node(node).nameBytes();
        if (!m_tree->isFolder(node)) {
            Target t;
            t.node = node;
            t.item = m_tree->item(node);
            t.path = path;
            t.folder = folder;
            t.name = name;
            all.push_back(std::move(t));
            return;
        }
        const QByteArray local = folder + '/' + name;
        struct stat st;
        if (::mkdir(local.constData(), 0777) != 0 && !(errno == EEXIST && ::lstat(local.constData(), &st) == 0 && S_ISDIR(st.st_mode))) {
            fail(shown, path, QStringLiteral("Cannot create the folder"));
            return;
        }
        folders.emplace_back(local, m_tree->item(node));
        for (qint32 child : m_tree->node(node).children)
            add(child, local, shown + QLatin1Char('/') + m_tree->displayName(child),
                path + QLatin1Char('/') + m_tree->displayName(child));
    };
    for (const QString &p : paths) {
        const int index = m_tree->find(p);
        if (index <= RarTree::Root)
            return makeError(ENOENT, QStringLiteral("%1 is not in the archive").arg(fileNames::displayText(fileNames::bytesOfEditableText(p))));
        add(index, destination, m_tree->displayName(index), p);
    }

    auto settle = [&](Target &t) {
        if (t.fd >= 0) {
            if (::close(t.fd) != 0 && t.error.isEmpty())
                t.error = QStringLiteral("Cannot write the file: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            t.fd = -1;
        }
        if (t.error.isEmpty() && t.temp.isEmpty() && !openTarget(t))
            return; // an empty item whose file cannot be made
        if (t.fd >= 0) {
            ::close(t.fd);
            t.fd = -1;
        }
        if (t.error.isEmpty()) {
            keepTime(t.temp, *t.item);
            // Complete and checked: it takes its name, never another's place.
            if (auto moved = posix::renameNoReplace(t.temp, t.folder + '/' + t.name); !moved)
                t.error = moved.error().code == EEXIST ? QStringLiteral("An item of that name is already there")
                                                       : moved.error().message;
        }
        if (!t.error.isEmpty() && !t.temp.isEmpty())
            ::unlink(t.temp.constData());
        t.temp.clear();
    };

    std::vector<Target *> batch;
    for (Target &t : all)
        batch.push_back(&t);
    auto ran = batch.empty() ? success() : stream(batch, nullptr);
    const bool stopped = !ran && ran.error().code == ECANCELED;
    // Items that failed among others: once more alone, so each failure is
    // its own and a good item is never lost to a neighbour's.
    if (!stopped && batch.size() > 1) {
        for (Target *t : batch) {
            if (t->error.isEmpty())
                continue;
            if (t->fd >= 0)
                ::close(t->fd);
            if (!t->temp.isEmpty())
                ::unlink(t->temp.constData());
            t->fd = -1;
            t->temp.clear();
            t->error.clear();
            t->received = 0;
            t->crc = 0;
            t->ended = false;
            std::vector<Target *> one{t};
            if (auto again = stream(one, nullptr); !again && again.error().code == ECANCELED)
                return again;
        }
    }
    for (Target &t : all) {
        settle(t);
        if (!t.error.isEmpty())
            fail(m_tree->displayName(t.node), t.path, t.error);
    }
    // A folder's stored time once its items are in (each changed it).
    for (const auto &[local, item] : folders)
        if (item)
            keepTime(local, *item);
    m_failedItems.set(failed);
    if (stopped)
        return ran;
    if (!failures.isEmpty()) {
        const qsizetype shown = std::min<qsizetype>(failures.size(), 5);
        QString text = failures.mid(0, shown).join(QLatin1Char('\n'));
        if (failures.size() > shown)
            text += QStringLiteral("\n(%1 more)").arg(failures.size() - shown);
        return makeError(EIO, text);
    }
    return success();
}

namespace {

// The size and CRC-32 of the regular file at path (never through a link at
// its end); nothing when it is no regular file (a link the tool made).
struct Measured {
    quint64 size = 0;
    quint32 crc = 0;
};
Result<std::optional<Measured>> measure(const QByteArray &path, const std::function<bool()> &stopped)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return std::optional<Measured>();
        return errnoError(errno, QStringLiteral("Cannot read the file written for it"));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::optional<Measured>();
    }
    Measured m;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        if (stopped()) {
            ::close(fd);
            return makeError(ECANCELED, QStringLiteral("Stopped"));
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return errnoError(err, QStringLiteral("Cannot read the file written for it"));
        }
        if (n == 0)
            break;
        m.size += quint64(n);
        m.crc = quint32(::crc32(m.crc, reinterpret_cast<const Bytef *>(buffer.data()), uInt(n)));
    }
    ::close(fd);
    return std::optional<Measured>(m);
}

} // namespace

Result<void> KSRarArchive::decompressArchive(const QByteArray &archive, const QByteArray &destination,
                                             const std::function<void()> &tick)
{
    auto ran = m_tool.run({"-x", "--no-same-owner", "-f", archive, "-C", destination}, -1, tick);
    if (ran)
        ran = checkUnpacked(archive, destination);
    if (!ran)
        setLastError(ran.error().message);
    return ran;
}

Result<void> KSRarArchive::checkUnpacked(const QByteArray &archive, const QByteArray &destination)
{
    // The tool writes an item's bytes without checking them against the
    // CRC a RAR 1.5–4 archive stores (a RAR 5 archive it checks itself):
    // every file it wrote is read back and checked, as a copy of the item
    // out of the panel is.
    auto input = RarFileInput::open(archive);
    if (!input)
        return input.error();
    auto items = walkRarBlocks(**input);
    if (!items && items.error().code == EPROTONOSUPPORT)
        return success();
    if (!items)
        return items.error();
    // Of several items of one name the last one is what the tool left.
    QHash<QByteArray, const RarItem *> last;
    for (const RarItem &item : *items)
        if (!item.folder)
            last.insert(item.toolName, &item);
    QStringList failures;
    for (const RarItem &item : *items) {
        if (item.folder || last.value(item.toolName) != &item)
            continue;
        const auto m = measure(destination + '/' + item.toolName, [this] { return m_tool.isAborted(); });
        QString why;
        if (!m) {
            if (m.error().code == ECANCELED)
                return m.error();
            why = m.error().message;
        } else if (!*m) {
            continue;
        } else if ((*m)->size != item.size) {
            why = QStringLiteral("The item's data is damaged (%1 bytes of %2)").arg((*m)->size).arg(item.size);
        } else if (item.crcKnown && (*m)->crc != item.crc) {
            why = QStringLiteral("The item's data does not match its checksum (CRC): the archive is damaged");
        }
        if (!why.isEmpty())
            failures << QStringLiteral("%1: %2").arg(fileNames::displayText(item.toolName), why);
    }
    if (failures.isEmpty())
        return success();
    const qsizetype shown = std::min<qsizetype>(failures.size(), 5);
    QString text = failures.mid(0, shown).join(QLatin1Char('\n'));
    if (failures.size() > shown)
        text += QStringLiteral("\n(%1 more)").arg(failures.size() - shown);
    return makeError(EIO, text);
}

} // namespace pf::extricor
