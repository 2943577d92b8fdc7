#include "kssearchresultsfilesystem.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/slices.h"
#include "panels/panelservices.h"

#include <QFile>
#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pf {

namespace {
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : slash == 0 ? QByteArray("/") : path.left(slash);
}
} // namespace

KSSearchResultsFileSystem::KSSearchResultsFileSystem(std::vector<QByteArray> paths)
    : m_paths(std::move(paths)), m_ids(m_paths.size())
{
}

std::vector<QByteArray> KSSearchResultsFileSystem::searchPaths() const
{
    std::lock_guard lock(m_mutex);
    return m_paths;
}

bool KSSearchResultsFileSystem::listsItemsIn(const QByteArray &folder) const
{
    std::lock_guard lock(m_mutex);
    // Made when first asked (a panel shows the results), again after a rename.
    if (!m_foldersKnown) {
        m_folders.clear();
        for (const QByteArray &p : m_paths)
            m_folders.insert(folderOf(p));
        m_foldersKnown = true;
    }
    return m_folders.contains(folder.size() > 1 && folder.endsWith('/') ? folder.chopped(1) : folder);
}

std::vector<std::pair<size_t, QByteArray>>
KSSearchResultsFileSystem::findRenamed(const std::vector<QByteArray> &found,
                                       const std::vector<std::pair<size_t, Identity>> &left)
{
    // One read of each folder that lost an item: a rename in place keeps
    // the inode, and readdir tells each entry's inode without a stat. An
    // entry with the inode is the item only when its birth time says so:
    // a file made after the item was deleted may have been given its number.
    QHash<QByteArray, QList<std::pair<size_t, Identity>>> byFolder;
    for (const auto &item : left)
        if (item.second.btimeKnown) // nothing else could prove it the same
            byFolder[folderOf(found[item.first])] << item;
    std::vector<std::pair<size_t, QByteArray>> renamed;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        const QByteArray &folder = it.key();
        const int fd = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        QMultiHash<quint64, std::pair<size_t, Identity>> wanted;
        for (const auto &item : it.value())
            wanted.insert(item.second.inode, item);
        while (!wanted.isEmpty()) {
            const dirent *e = ::readdir(dir);
            if (!e)
                break;
            if (!wanted.contains(quint64(e->d_ino)) || posix::isDotOrDotDot(e->d_name))
                continue;
            const std::optional<Identity> now = posix::identityAt(fd, e->d_name);
            if (!now)
                continue;
            for (auto w = wanted.find(quint64(e->d_ino)); w != wanted.end() && w.key() == quint64(e->d_ino); ++w) {
                if (w->second.provablySame(*now)) {
                    renamed.emplace_back(w->first, paths::join(folder, QByteArray(e->d_name)));
                    wanted.erase(w);
                    break;
                }
            }
        }
        ::closedir(dir);
    }
    return renamed;
}

QString KSSearchResultsFileSystem::identifier() const
{
    std::lock_guard lock(m_mutex);
    return m_ident;
}

void KSSearchResultsFileSystem::setIdentifier(const QString &identifier)
{
    std::lock_guard lock(m_mutex);
    m_ident = identifier;
}

std::optional<std::vector<RowRecord>> KSSearchResultsFileSystem::directoryContentsAtPath(const QString &)
{
    // The same flat list for every folder, read afresh each time; an item
    // gone since the search stays listed as a file without date or size.
    // Results come folder by folder: each is looked at from its folder's
    // handle (no walk down the whole path per result), and its rows share
    // the folder's bytes. A long list is read in slices side by side.
    std::vector<QByteArray> found;
    std::vector<std::optional<Identity>> ids;
    {
        std::lock_guard lock(m_mutex);
        found = m_paths;
        ids = m_ids;
    }
    // An item whose found path now holds nothing, or another item, is
    // looked for in its folder under another name.
    std::vector<std::pair<size_t, Identity>> left;
    std::mutex leftLock;
    std::vector<RowRecord> rows(found.size());
    auto listOne = [&](size_t i, QByteArray &folder, int &dirFd) {
        const QByteArray &bytes = found[i];
        RowRecord &r = rows[i];
        r = RowRecord();
        const qsizetype slash = bytes.lastIndexOf('/');
        if (slash < 0 || slash + 1 == bytes.size()) {
            r.setRawPath(bytes);
        } else {
            const QByteArrayView folderPart(bytes.constData(), slash + 1);
            if (folder != folderPart) {
                folder = folderPart.toByteArray();
                if (dirFd >= 0)
                    ::close(dirFd);
                dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            }
            r.setRawPath(folder, bytes.sliced(slash + 1));
        }
        const char *leaf = r.leaf.isEmpty() || dirFd < 0 ? nullptr : r.leaf.constData();
        struct statx own {};
        const bool exists = ::statx(leaf ? dirFd : AT_FDCWD, leaf ? leaf : bytes.constData(),
                                    AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME, &own)
            == 0;
        std::optional<Identity> id;
        if (exists) {
            id.emplace();
            id->device = makedev(own.stx_dev_major, own.stx_dev_minor);
            id->inode = own.stx_ino;
            id->type = own.stx_mode & S_IFMT;
            id->btimeKnown = (own.stx_mask & STATX_BTIME) != 0;
            if (id->btimeKnown) {
                id->btimeSec = own.stx_btime.tv_sec;
                id->btimeNsec = own.stx_btime.tv_nsec;
            }
        }
        if (!ids[i]) {
            ids[i] = id;
        } else if (!id || !ids[i]->provablySame(*id)) {
            std::lock_guard l(leftLock);
            left.emplace_back(i, *ids[i]);
        }
        if (!exists) {
            // Gone since it was found: its row says so, and keeps no size
            // or date of another item.
            r.mark(RowRecord::Gone);
            r.setKind(QStringLiteral("Missing"));
            return;
        }
        r.setDate(QDateTime::fromMSecsSinceEpoch(qint64(own.stx_mtime.tv_sec) * 1000 + own.stx_mtime.tv_nsec / 1000000,
                                                 Qt::UTC));
        // Only a link needs a second look, at what it points to.
        struct stat target {};
        const bool folderItem = S_ISDIR(own.stx_mode)
            || (S_ISLNK(own.stx_mode)
                && (leaf ? ::fstatat(dirFd, leaf, &target, 0) : ::stat(bytes.constData(), &target)) == 0
                && S_ISDIR(target.st_mode));
        if (folderItem) {
            r.setType(keys::TypeArchiveFolder);
            r.setKind(QStringLiteral("Folder"));
        } else {
            r.setKind(QStringLiteral("File"));
            r.setRealSize(quint64(own.stx_size));
        }
    };
    inSlices(found.size(), 8192, 8, [&](size_t from, size_t to) {
        QByteArray folder; // with its trailing "/"
        int dirFd = -1;
        for (size_t i = from; i < to; ++i)
            listOne(i, folder, dirFd);
        if (dirFd >= 0)
            ::close(dirFd);
    });
    const std::vector<std::pair<size_t, QByteArray>> renamed =
        left.empty() ? std::vector<std::pair<size_t, QByteArray>>() : findRenamed(found, left);
    for (const auto &[index, to] : renamed) {
        // A renamed folder takes the found items below it along.
        const QByteArray below = paths::withTrailingSlash(found[index]);
        const QByteArray belowTo = paths::withTrailingSlash(to);
        for (QByteArray &p : found)
            if (p.startsWith(below))
                p = belowTo + p.mid(below.size());
        found[index] = to;
    }
    if (!renamed.empty()) {
        QByteArray folder;
        int dirFd = -1;
        for (size_t i = 0; i < found.size(); ++i)
            if (!rows[i].hasRawPath(found[i]))
                listOne(i, folder, dirFd);
        if (dirFd >= 0)
            ::close(dirFd);
    }
    // An item not found elsewhere whose found path holds another item now
    // (saved by writing a new file over it, say): the row stands for that
    // one from here on.
    for (const auto &[index, id] : left) {
        const bool followed = std::any_of(renamed.begin(), renamed.end(),
                                          [index = index](const auto &r) { return r.first == index; });
        if (!followed && !rows[index].has(RowRecord::Gone))
            if (const std::optional<Identity> now = posix::identityAt(AT_FDCWD, found[index].constData()))
                ids[index] = now;
    }
    {
        std::lock_guard lock(m_mutex);
        // Another listing may have run meanwhile: the later word wins, and
        // both read the same disk.
        m_ids = ids;
        if (!renamed.empty()) {
            m_paths = found;
            m_foldersKnown = false;
        }
    }
    showLookAlikesApart(rows);
    return rows;
}

void KSSearchResultsFileSystem::showLookAlikesApart(std::vector<RowRecord> &rows)
{
    // Rows show their names, from any folder: a name that is not UTF-8 and
    // shows the text of another row's name (a byte shown as "\xFF" beside
    // a name that is those four characters) shows the shell word that
    // gives its bytes back instead, as the search window does. Only such
    // names, or names whose text holds "\x", can look alike.
    const auto isUtf8 = [](const QByteArray &b) {
        return std::all_of(b.begin(), b.end(), [](char c) { return uchar(c) < 0x80; })
               || QString::fromUtf8(b).toUtf8() == b;
    };
    QHash<QString, int> showing;
    std::vector<size_t> notText;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QByteArray &leaf = rows[i].leaf;
        const bool text = isUtf8(leaf);
        if (!text)
            notText.push_back(i);
        if (!text || leaf.contains("\\x"))
            ++showing[fileNames::displayText(leaf)];
    }
    for (size_t i : notText)
        if (showing.value(fileNames::displayText(rows[i].leaf)) > 1)
            rows[i].setDisplayName(fileNames::shellWord(rows[i].leaf));
    // Rows that still show the same name (the same name found in several
    // folders) show their folder after it, in a text that tells look-alike
    // folders apart ("dir\xFF" the name, $'dir\377' the byte).
    QHash<QString, int> shownNames;
    const auto shownName = [](const RowRecord &r) {
        return r.displayName().isEmpty() ? fileNames::displayText(r.leaf) : r.displayName();
    };
    for (const RowRecord &r : rows)
        ++shownNames[shownName(r)];
    for (RowRecord &r : rows) {
        const QString name = shownName(r);
        if (shownNames.value(name) < 2 || r.folder.isEmpty())
            continue;
        QByteArray folder = r.folder;
        if (folder.size() > 1 && folder.endsWith('/'))
            folder.chop(1);
        r.setDisplayName(QCoreApplication::translate("SearchResults", "%1 \u2014 in %2").arg(name, fileNames::textNaming(folder)));
    }
}

std::optional<RowRecord> KSSearchResultsFileSystem::getAttributesForItemAtPath(const QString &path)
{
    RowRecord r;
    r.setFsPath(path);
    return r;
}

QByteArray KSSearchResultsFileSystem::pathBytes(const QString &text) const
{
    // A panel names a row by its path text (fsPath), which gives back its
    // bytes exactly; a text as shown is matched as shown. A lossy decoding
    // is never matched: a Latin-1 name and a UTF-8 one would share it.
    const QByteArray exact = fileNames::bytesOfEditableText(text);
    std::lock_guard lock(m_mutex);
    if (std::find(m_paths.begin(), m_paths.end(), exact) != m_paths.end())
        return exact;
    for (const QByteArray &p : m_paths)
        if (fileNames::displayText(p) == text)
            return p;
    return exact;
}

void KSSearchResultsFileSystem::displayInfoWindowForPath(const QString &path)
{
    if (m_infoOpener)
        m_infoOpener(pathBytes(path));
}

bool KSSearchResultsFileSystem::activateItemAtPath(const QString &path)
{
    if (PanelWorkspace *w = PanelServices::workspace())
        w->openPath(pathBytes(path));
    return true;
}

} // namespace pf
