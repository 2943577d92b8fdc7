#include "ksarchive.h"

#include "base/filenames.h"
#include "base/heap.h"
#include "base/posix.h"
#include "base/paths.h"
#include "base/sharedtext.h"
#include "base/slices.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

Q_LOGGING_CATEGORY(lcArchive, "pf.archive")

namespace pf {

namespace {

std::mutex g_hooksMutex;
KSArchive::InfoWindowOpener g_infoOpener; // guarded by g_hooksMutex
KSArchive::AlertHandler g_alertHandler;   // guarded by g_hooksMutex

// Icon names by extension; a flat archive lists thousands of entries with a
// handful of extensions, and the MIME lookup is the slow part.
QString iconForExtension(const QString &ext)
{
    static std::mutex mutex;
    static QHash<QString, QString> cache;
    std::lock_guard lock(mutex);
    auto it = cache.constFind(ext);
    if (it != cache.constEnd())
        return it.value();
    static QMimeDatabase db;
    const QMimeType type = ext.isEmpty() ? db.mimeTypeForName(QStringLiteral("application/octet-stream"))
                                         : db.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    QString icon = type.iconName();
    cache.insert(ext, icon);
    return icon;
}

const QString &folderIcon()
{
    static const QString icon = QStringLiteral("folder");
    return icon;
}

} // namespace

KSArchive::KSArchive()
    : m_currentInternalPath(QStringLiteral("/"))
{
}

KSArchive::~KSArchive()
{
    qCDebug(lcArchive) << "deallocing archive object";
}

Result<void> KSArchive::openArchive(const QString &path)
{
    m_pathToArchive = path;
    m_identifier = QFileInfo(path).fileName();
    auto opened = m_file.open(path);
    if (!opened)
        return opened.error();
    auto loaded = loadDirectoryTree();
    if (!loaded)
        return loaded.error();
    if (m_beneathLinks > 0)
        alert(QStringLiteral("Some items are not shown"),
              QStringLiteral("%1 item(s) of \"%2\" are stored beneath a link, where no folder can hold them.")
                  .arg(m_beneathLinks)
                  .arg(m_identifier));
    if (m_refusedNames > 0)
        alert(QStringLiteral("Some items are not shown"),
              QStringLiteral("%1 item(s) of \"%2\" have names longer than %3 bytes or deeper than %4 folders, which no "
                             "folder can hold.")
                  .arg(m_refusedNames)
                  .arg(m_identifier)
                  .arg(ArchiveTree::MaxNameBytes)
                  .arg(ArchiveTree::MaxComponents));
    std::lock_guard lock(m_mutex);
    m_currentInternalPath = QStringLiteral("/");
    return success();
}

namespace {
// "./dir/file" (tar -C dir .) places the way "dir/file" does; the root
// entry "./" itself has nothing to show (an empty answer).
QStringView placedName(QStringView name)
{
    QStringView n = name;
    while (n.size() >= 2 && n[0] == u'.' && n[1] == u'/')
        n = n.mid(2);
    if (n.size() == 1 && n[0] == u'.')
        return {};
    return n;
}
} // namespace

void KSArchive::addArchiveItem(QStringView name, ArchiveItem item)
{
    const QStringView n = placedName(name);
    if (n.isEmpty())
        return;
    addPreparedItem(ArchiveTree::prepare(n), std::move(item));
}

void KSArchive::addPreparedItem(ArchiveTree::PreparedName name, ArchiveItem item)
{
    // An entry beneath a link entry ("link" -> elsewhere, then "link/x")
    // has no folder to be shown in; said, not silently lost.
    if (m_hasLinks) {
        const int parent = m_tree.find(ArchiveTree::parentPath(name.full));
        if (parent > ArchiveTree::Root && m_tree.node(parent).isEntry()) {
            const ArchiveItem &p = m_items[size_t(m_tree.node(parent).item)];
            if (p.link != ArchiveItem::Link::None || S_ISLNK(p.unixMode)) {
                ++m_beneathLinks;
                return;
            }
        }
    }
    const bool isLink = item.link != ArchiveItem::Link::None || S_ISLNK(item.unixMode);
    if (isLink)
        m_hasLinks = true;
    if (m_stored) {
        QByteArray stored = fileNames::bytesOfEditableText(name.name().toString());
        while (stored.endsWith('/'))
            stored.chop(1);
        m_stored->push_back({stored, item.size, item.folder, isLink});
    }
    // Before the tree drops a name met twice: a tool writes both.
    if (m_largest && !isLink && !item.folder && !item.sizeUnknown
        && (!m_largest->found || item.size > m_largest->item.size)) {
        m_largest->name = name.name().toString();
        m_largest->item = item;
        m_largest->found = true;
    }
    const qint32 index = qint32(m_items.size());
    const int node = m_tree.add(std::move(name), index);
    if (node == ArchiveTree::Refused)
        ++m_refusedNames;
    if (node < 0)
        return;
    item.name = m_tree.node(node).path(); // shares the path's text
    m_items.push_back(std::move(item));
}

KSArchive::EntryFeed::EntryFeed(KSArchive &archive)
    : m_pipe([&archive](Entry &e) { archive.addPreparedItem(std::move(e.name), std::move(e.item)); }, 1024, 16,
             PlacedBytesPerEntry)
{
}

void KSArchive::EntryFeed::add(QStringView name, ArchiveItem item)
{
    const QStringView n = placedName(name);
    if (n.isEmpty())
        return;
    m_pipe.push({ArchiveTree::prepare(n), std::move(item)});
}

QString KSArchive::identifier() const
{
    std::lock_guard lock(m_mutex);
    return m_identifier;
}

void KSArchive::setIdentifier(const QString &identifier)
{
    std::lock_guard lock(m_mutex);
    m_identifier = identifier;
}

QString KSArchive::description() const
{
    return QStringLiteral("Archive");
}

QString KSArchive::realPathToFileSystem() const
{
    return m_pathToArchive;
}

QString KSArchive::fileSystemIcon() const
{
    return QStringLiteral("package-x-generic");
}

void KSArchive::setCurrentDirectory(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_currentInternalPath = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

QString KSArchive::currentDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_currentInternalPath;
}

QString KSArchive::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastReply;
}

void KSArchive::setLastError(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_lastReply = text;
}

QString KSArchive::displayNameFor(const QString &name)
{
    // A stored "." or ".." folder is a folder like any other here; shown as
    // such it would pass for the way up.
    if (name == QLatin1String("..") || name == QLatin1String("."))
        return name + QStringLiteral(" (folder)");
    return name;
}

std::optional<ArchiveItem> KSArchive::readRecord(int node) const
{
    if (node < 0 || node >= m_tree.nodeCount())
        return std::nullopt;
    const auto &n = m_tree.node(node);
    if (!n.isEntry())
        return std::nullopt;
    return m_items[size_t(n.item)];
}

QString KSArchive::displayTextFor(const QString &name, const ArchiveItem *) const
{
    if (!fileNames::holdsKeptBytes(name))
        return displayNameFor(name);
    return fileNames::displayText(fileNames::bytesOfEditableText(name));
}

void KSArchive::rowForNode(int index, ListingCache &kinds, RowRecord &row) const
{
    const auto &node = m_tree.node(index);
    const QStringView path = node.pathView();
    QString name;
    // A name that ends its path after a "/" splits the path there: the
    // folder part's bytes are shared with the siblings before it.
    const bool nameEndsPath = node.nameLength > 0 && node.nameStart + node.nameLength == node.pathLength &&
                              (node.nameStart == 0 || path[node.nameStart - 1] == QLatin1Char('/'));
    if (nameEndsPath && !node.name().contains(QLatin1Char('/'))) {
        const QStringView folder = path.left(node.nameStart);
        if (folder != kinds.folderText) {
            kinds.folderText = folder.toString();
            kinds.folderBytes = fileNames::bytesOfEditableText(kinds.folderText);
        }
        // The name is the end of the node's text: the row shares that
        // text's block rather than a copy of its own.
        name = node.nameStart + node.nameLength == node.text.size() ? sharedTail(node.text, node.nameLength)
                                                                    : node.name().toString();
        ListedName &listed = m_listedNames[size_t(index)];
        if (listed.bytes.isNull())
            listed.bytes = fileNames::bytesOfEditableText(name);
        row.setRawPath(kinds.folderBytes, listed.bytes);
    } else {
        row.setFsPath(node.path());
        name = node.nameLength > 0 ? node.name().toString() : paths::lastComponent(node.path());
    }
    // Records that stay as they were read need no copy.
    std::optional<ArchiveItem> live;
    const ArchiveItem *record = nullptr;
    if (recordsAreLive()) {
        live = readRecord(index);
        record = live ? &*live : nullptr;
    } else if (node.isEntry()) {
        record = &m_items[size_t(node.item)];
    }
    // The name stands for the stored bytes (the path's last component); only
    // what the row shows is decoded.
    row.setName(name);
    row.setDisplayName(displayTextFor(name, record));
    if (!record || record->isFolder()) {
        row.setSize(QStringLiteral("--"));
        row.setRealSize(0);
        row.setDate(record ? record->date() : QDateTime::currentDateTime());
        row.setKind(QStringLiteral("Folder"));
        row.setType(keys::TypeArchiveFolder);
        row.setIcon(folderIcon());
        return;
    }
    row.setRealSize(record->size);
    if (record->sizeUnknown)
        row.setSize(keys::SizeFolder); // the text of rows with no size: never a guess shown as a size
    else
        row.setSizeFromRealSize();
    row.setDate(record->date());
    // Kind and icon by extension; a listing meets the same few extensions
    // over and over.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QStringView ext = dot > 0 ? QStringView(name).mid(dot + 1) : QStringView();
    auto &known = kinds.kinds;
    if (kinds.last >= known.size() || known[kinds.last].ext != ext) {
        size_t i = 0;
        while (i < known.size() && known[i].ext != ext)
            ++i;
        if (i == known.size()) {
            ListingCache::Kind k;
            k.ext = ext.toString();
            k.kind = k.ext.toUpper() + QStringLiteral(" File");
            // A copy of this thread's own: rows made side by side would
            // otherwise all count their uses of the one cached string.
            const QString icon = iconForExtension(k.ext);
            k.icon = QString(icon.constData(), icon.size());
            if (known.size() < ListingCache::MaxKinds) {
                known.push_back(std::move(k));
            } else {
                i = kinds.replaced++ % ListingCache::MaxKinds;
                known[i] = std::move(k);
            }
        }
        kinds.last = i;
    }
    row.setKind(known[kinds.last].kind);
    row.setIcon(known[kinds.last].icon);
}

std::optional<std::vector<RowRecord>> KSArchive::directoryContentsAtPath(const QString &path)
{
    std::vector<RowRecord> rows;
    const int folder = m_tree.find(path);
    if (folder < 0)
        return rows;
    const auto &children = m_tree.node(folder).children;
    std::lock_guard listing(m_listingMutex);
    if (m_listedNames.size() < size_t(m_tree.nodeCount()))
        m_listedNames.resize(size_t(m_tree.nodeCount()));
    // A big folder's nodes, texts and records lie all over memory: each is
    // asked for a few rows ahead of its use.
    const bool live = recordsAreLive();
    auto makeRows = [&](size_t from, size_t to) {
        // Each row makes one small block on this thread (its name's bytes,
        // the first time the name is listed).
        constexpr size_t RowBytes = 96;
        if (to - from >= 4096)
            heap::prepareThreadHeap((to - from) * RowBytes);
        ListingCache kinds;
        for (size_t i = from; i < to; ++i) {
            if (i + 16 < to)
                __builtin_prefetch(&m_tree.node(children[i + 16]));
            if (i + 8 < to) {
                const auto &ahead = m_tree.node(children[i + 8]);
                __builtin_prefetch(ahead.text.constData());
                if (!live && ahead.isEntry())
                    __builtin_prefetch(&m_items[size_t(ahead.item)]);
            }
            rowForNode(children[i], kinds, rows[i]);
        }
    };
    heap::reserveForWriting(rows, children.size());
    rows.resize(children.size());
    // The rows of a folder of many thousands of entries are made in slices
    // side by side (records read live from the file are read in order). Four
    // at most: a row costs little beyond the fresh memory it fills, and more
    // threads only add heaps to fill (100,000 rows took about 25% less
    // processor time and less time overall on four than on eight).
    inSlices(children.size(), 8192, live ? 1 : 4, makeRows);
    return rows;
}

std::optional<RowRecord> KSArchive::getAttributesForItemAtPath(const QString &path)
{
    const int index = m_tree.find(path);
    if (index < 0)
        return std::nullopt;
    const auto &node = m_tree.node(index);
    RowRecord row;
    row.setFsPath(node.path());
    row.setName(paths::lastComponent(node.path()));
    const auto record = readRecord(index);
    if (record) {
        row.setRealSize(record->size);
        if (record->sizeUnknown)
            row.setSize(keys::SizeFolder);
        row.setDate(record->date());
        row.setType(record->isFolder() ? keys::TypeArchiveFolder : keys::TypeArchiveFile);
    } else {
        row.setRealSize(0);
        row.setDate(QDateTime::currentDateTime());
        row.setType(keys::TypeArchiveFolder);
    }
    return row;
}

quint64 KSArchive::sizeOfPath(const QString &path)
{
    const int start = m_tree.find(path);
    if (start < 0)
        return 0;
    quint64 total = 0;
    std::vector<int> stack{start};
    while (!stack.empty()) {
        const int index = stack.back();
        stack.pop_back();
        const auto &node = m_tree.node(index);
        if (node.hasSubTree) {
            stack.insert(stack.end(), node.children.begin(), node.children.end());
        } else if (auto record = readRecord(index)) {
            if (record->sizeUnknown)
                return Unknown;
            total += record->size;
        }
    }
    return total;
}

std::optional<ArchiveItem> KSArchive::folderRecord(const QString &path) const
{
    const int index = m_tree.find(path);
    if (index < 0)
        return std::nullopt;
    auto record = readRecord(index);
    if (!record || !record->isFolder())
        return std::nullopt;
    return record;
}

std::optional<qint64> KSArchive::storedFolderTime(const QString &path)
{
    const auto record = folderRecord(path);
    if (!record)
        return std::nullopt;
    return extractedTime(*record);
}

QString KSArchive::quietDamage() const
{
    return m_quietDamage;
}

std::optional<quint32> KSArchive::storedFolderMode(const QString &path)
{
    const auto record = folderRecord(path);
    if (!record)
        return std::nullopt;
    // ZIP keeps a Unix-made entry's mode apart from the other formats' bits.
    const quint32 mode = record->permissions ? record->permissions : record->unixMode;
    if ((mode & 07777) == 0)
        return std::nullopt;
    return mode & 07777;
}

mode_t KSArchive::extractedMode(const ArchiveItem &item) const
{
    // The stored permissions, masked by the umask as the tools that unpack
    // do: a file stored world-writable does not arrive so.
    return mode_t(item.permissions & 0777) & ~posix::processUmask();
}

qint64 KSArchive::extractedTime(const ArchiveItem &item) const
{
    return item.date().toSecsSinceEpoch();
}

int KSArchive::extract(const ArchiveItem &item, Sink &out, TransferCounter *callBack)
{
    out.setLimit(m_outputLimit);
    return writeContents(item, out, callBack);
}

int KSArchive::getFileFromArchive(const ArchiveItem &item, const QString &local, TransferCounter *callBack)
{
    Sink out(local);
    const int result = extract(item, out, callBack);
    if (out.isOpen())
        out.applyAttributes(extractedMode(item), extractedTime(item));
    // A local file system whose writes go out behind the call (sshfs, NFS)
    // tells a write its server refused only when the file is closed.
    if (!out.close() && result == TransferResult::Done)
        return fail(out.error());
    return result;
}

int KSArchive::downloadFileFrom(const QString &path, const QString &local, TransferCounter *callBack)
{
    const auto record = readRecord(m_tree.find(path));
    if (!record)
        return fail(archivetext::corrupted());
    return getFileFromArchive(*record, local, callBack);
}

int KSArchive::extractToDescriptor(const QString &path, int fd, TransferCounter *callBack)
{
    const auto record = readRecord(m_tree.find(path));
    if (!record)
        return fail(archivetext::corrupted());
    Sink out(fd);
    return extract(*record, out, callBack);
}

void KSArchive::setInfoWindowOpener(InfoWindowOpener opener)
{
    std::lock_guard lock(g_hooksMutex);
    g_infoOpener = std::move(opener);
}

void KSArchive::setAlertHandler(AlertHandler handler)
{
    std::lock_guard lock(g_hooksMutex);
    g_alertHandler = std::move(handler);
}

void KSArchive::displayInfoWindowForPath(const QString &path)
{
    InfoWindowOpener opener;
    {
        std::lock_guard lock(g_hooksMutex);
        opener = g_infoOpener;
    }
    // The window keeps the archive alive while it is open, so the panel
    // may let go of it meanwhile.
    auto self = weak_from_this().lock();
    if (opener && self)
        opener(std::move(self), path);
}

KSArchive::LargestFile KSArchive::largestFile() const
{
    if (!m_largest || !m_largest->found)
        return {};
    return {displayTextFor(m_largest->name, &m_largest->item), m_largest->item.size};
}

void KSArchive::alert(const QString &title, const QString &message) const
{
    m_alerted = true;
    qCWarning(lcArchive).noquote() << title << message;
    if (m_quiet) {
        if (title == archivetext::damaged())
            m_quietDamage = message;
        return;
    }
    AlertHandler handler;
    {
        std::lock_guard lock(g_hooksMutex);
        handler = g_alertHandler;
    }
    if (handler)
        handler(title, message);
}

// --- Sink

Sink::~Sink()
{
    if (m_owned && m_fd >= 0)
        ::close(m_fd);
}

bool Sink::open()
{
    if (m_opened)
        return true;
    if (m_buffer) {
        m_opened = true;
        return true;
    }
    const QByteArray p = fileNames::bytesOfEditableText(m_path);
    // Never through a link, never blocking on a FIFO, never created: the
    // copy operation made the empty file, and anything else there now is
    // not ours to write into.
    int fd;
    do
        fd = ::open(p.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("not a regular file");
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    m_owned = true;
    m_opened = true;
    return true;
}

bool Sink::write(const void *data, size_t len)
{
    if (!m_opened && !open())
        return false;
    if (len > m_limit - m_written) {
        m_error = QStringLiteral("The entry is larger than allowed here");
        return false;
    }
    const char *p = static_cast<const char *>(data);
    if (m_buffer) {
        m_buffer->append(p, qsizetype(len));
        m_written += len;
        return true;
    }
    size_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(m_fd, p + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = QStringLiteral("Can't write output file: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        done += size_t(n);
    }
    m_written += len;
    return true;
}

bool Sink::close()
{
    if (!m_owned || m_fd < 0)
        return true;
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) == 0)
        return true;
    m_error = QStringLiteral("Can't write output file: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return false;
}

void Sink::applyAttributes(mode_t mode, qint64 mtime)
{
    if (!m_owned || m_fd < 0)
        return;
    ::fchmod(m_fd, mode);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(mtime);
    times[1].tv_nsec = 0;
    ::futimens(m_fd, times);
}

} // namespace pf
