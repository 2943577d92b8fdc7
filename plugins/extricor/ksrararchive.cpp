#include "ksrararchive.h"

#include "base/paths.h"
#include "panels/extensions.h"
#include "panels/keys.h"

#include <QFile>
#include <QLoggingCategory>
#include <cerrno>
#include <fcntl.h>
#include <map>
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
    if (!items)
        return items.error();
    auto archive = std::make_shared<KSRarArchive>();
    archive->m_pathToArchive = path;
    archive->m_opened = QDateTime::currentDateTime();
    archive->m_tree = std::make_unique<RarTree>(std::move(*items));
    return archive;
}

void KSRarArchive::closeFileSystem()
{
    qCDebug(lcExtricorWalk).noquote() << "Closing" << m_pathToArchive;
    m_tool.abort();
}

RowRecord KSRarArchive::rowFor(int index, bool forListing, QString *kindExt, QString *icon) const
{
    const RarTree::Node &node = m_tree->node(index);
    const RarItem *item = m_tree->item(index);
    RowRecord row;
    row.setFsPath(node.path);
    const QString name = node.name().toString();
    row.setName(name);
    row.setDisplayName(name);
    row.setDate(m_opened);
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
    const QString ext = dot > 0 ? name.mid(dot + 1) : QString();
    if (kindExt && icon) {
        if (*kindExt != ext || icon->isEmpty()) {
            *kindExt = ext;
            *icon = getIconForType(ext);
        }
        row.setIcon(*icon);
    } else {
        row.setIcon(getIconForType(ext));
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
    rows.reserve(children.size());
    QString ext, icon;
    for (qint32 child : children)
        rows.push_back(rowFor(child, true, &ext, &icon));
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
    const auto done = extractItem(path, QFile::encodeName(local), callBack);
    if (!done) {
        setLastError(done.error().message);
        return TransferResult::Failed;
    }
    return TransferResult::Done;
}

Result<void> KSRarArchive::extractItem(const QString &path, const QByteArray &local, TransferCounter *counter)
{
    const int index = m_tree ? m_tree->find(path) : -1;
    const RarItem *item = index > RarTree::Root ? m_tree->item(index) : nullptr;
    if (!item || m_tree->isFolder(index))
        return makeError(ENOENT, QStringLiteral("The item is not in the archive"));
    // The copy made the local file; the tool writes the item's bytes into
    // it, so it lands exactly there, whatever the name stored in the archive.
    const int fd = ::open(local.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errnoError(errno, QStringLiteral("Can't open output file."));
    quint64 reported = 0;
    auto report = [&] {
        struct stat st;
        if (counter && ::fstat(fd, &st) == 0 && quint64(st.st_size) > reported) {
            *counter += quint64(st.st_size) - reported;
            reported = quint64(st.st_size);
        }
    };
    // -q: the first item of that name only, as the tree shows it.
    auto ran = m_tool.run({"-x", "-O", "-q", "-f", QFile::encodeName(m_pathToArchive), "--",
                           RarTool::escapedPattern(m_tree->toolPath(index))},
                          fd, report);
    report();
    struct stat st;
    const bool sized = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ran)
        return ran;
    if (!sized || quint64(st.st_size) != item->size)
        return makeError(EIO, QStringLiteral("The item's data is damaged (%1 bytes of %2)")
                                  .arg(sized ? quint64(st.st_size) : 0)
                                  .arg(item->size));
    return success();
}

bool KSRarArchive::getFiles(const QStringList &paths, const QString &toLocation)
{
    const auto done = extractItems(paths, QFile::encodeName(toLocation));
    if (!done)
        setLastError(done.error().message);
    return done.ok();
}

Result<void> KSRarArchive::extractItems(const QStringList &paths, const QByteArray &destination)
{
    if (!m_tree)
        return makeError(ENOENT, QStringLiteral("The archive is not open"));
    // One run per --strip-components count; a panel selection (one folder
    // of a well-formed archive) makes one run.
    std::map<int, std::vector<QByteArray>> runs;
    for (const QString &p : paths) {
        const int index = m_tree->find(p);
        const QByteArray tool = index > RarTree::Root ? m_tree->toolPath(index) : QByteArray();
        if (tool.isEmpty())
            return makeError(ENOENT, QStringLiteral("%1 is not in the archive").arg(p));
        runs[RarTree::stripCount(tool)].push_back(RarTool::escapedPattern(tool));
    }
    for (const auto &[strip, patterns] : runs) {
        std::vector<QByteArray> args{"-x", "--no-same-owner", "-f", QFile::encodeName(m_pathToArchive),
                                     "-C", destination};
        if (strip > 0) {
            args.push_back("--strip-components");
            args.push_back(QByteArray::number(strip));
        }
        args.push_back("--");
        args.insert(args.end(), patterns.begin(), patterns.end());
        if (auto ran = m_tool.run(args); !ran)
            return ran;
    }
    return success();
}

Result<void> KSRarArchive::decompressArchive(const QByteArray &archive, const QByteArray &destination,
                                             const std::function<void()> &tick)
{
    auto ran = m_tool.run({"-x", "--no-same-owner", "-f", archive, "-C", destination}, -1, tick);
    if (!ran)
        setLastError(ran.error().message);
    return ran;
}

} // namespace pf::extricor
