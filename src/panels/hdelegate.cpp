/*
 * Turns directory entries and file system listing records into rows and puts them in a
 * filesSource's folder or file list. Local entries end in makeLocalRow, or in addLink for symbolic
 * links, whether they come from a bulk listing, a single path or a refresh; records of mounted
 * file systems go through filledListingRecord instead. Where the hidden-item rule applies it is
 * tested before the row is built, and addListedPath does not test it again. Bulk listings leave a
 * provisional icon in place, while addPath, forceAddPath and a refresh call reloadIcon once the
 * row is in the list.
 */
#include "hdelegate.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "dirupdatehash.h"
#include "extensions.h"
#include "filessource.h"
#include "ksfilesystemprotocol.h"
#include "mimecache.h"
#include "panelstatus.h"

#include <QFile>

#include <algorithm>


#include <sys/stat.h>

namespace pf {

namespace {

// Whole milliseconds in UTC; the rest of the nanoseconds is dropped, so 5 s and 1,999,999 ns
// become 5001 ms.
QDateTime dateOf(const posix::DirEntry &e)
{
    return QDateTime::fromMSecsSinceEpoch(e.mtimeSec * 1000 + e.mtimeNsec / 1000000, Qt::UTC);
}


// Meant for entries that are neither folder, regular file nor link: the callers deal with those
// first, so whatever fails the three tests is answered as a socket.
const MimeInfo &mimeOfSpecial(mode_t mode)
{
    if (S_ISCHR(mode))
        return MimeCache::forMimeName(QStringLiteral("inode/chardevice"));
    if (S_ISBLK(mode))
        return MimeCache::forMimeName(QStringLiteral("inode/blockdevice"));
    if (S_ISFIFO(mode))
        return MimeCache::forMimeName(QStringLiteral("inode/fifo"));
    return MimeCache::forMimeName(QStringLiteral("inode/socket"));
}

} // namespace

hDelegate &hDelegate::sharedInstance()
{
    // Built at the first call; C++ lets only one thread build it when several arrive together.
    static hDelegate d;
    return d;
}

QString hDelegate::folderIcon()
{
    // Looked up at the first call and kept, so later folder rows share one string instead of
    // asking again.
    static const QString icon = getSmallIconRef(QStringLiteral("fldr"));
    return icon;
}

QString hDelegate::unknownIcon()
{
    static const QString icon = getSmallIconRef(QStringLiteral("unfs"));
    return icon;
}

QByteArray hDelegate::childPath(const QByteArray &folder, const QByteArray &name)
{
    return paths::join(folder, name);
}

QString hDelegate::displayNameOf(QByteArrayView name)
{
    // Most names are printable ASCII: widened as they are, with no decoder
    // in between. A control character is shown visibly (displayText).
    if (QtPrivate::isAscii(QLatin1StringView(name.data(), name.size()))
        && std::none_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; }))
        return QString::fromLatin1(name.data(), name.size());
    // Reached by a name with a byte outside 0x20 to 0x7e, such as a tab or an accented letter. The
    // view owns no bytes, so the decoder gets a copy.
    return fileNames::displayText(name.toByteArray());
}

FSItemPtr hDelegate::makeLocalRow(const QByteArray &path, const posix::DirEntry &info)
{
    // The slash stays with the folder part: "/home/a.txt" splits into "/home/" and "a.txt", the
    // form the other overload expects. Without a slash the index is -1, which gives an empty
    // folder and the whole text as name.
    const qsizetype slash = path.lastIndexOf('/');
    return makeLocalRow(path.left(slash + 1), path.mid(slash + 1), info);
}

FSItemPtr hDelegate::makeLocalRow(const QByteArray &folder, QByteArray name, const posix::DirEntry &info)
{
    auto item = std::make_shared<FSItem>();
    RowRecord &r = item->dictionary();
    // The field is written directly, not through setName, so the marks below have to be set by
    // hand; without them has() would not report the name.
    r.name = displayNameOf(name);
    r.setRawPath(folder, name);
    r.mark(RowRecord::HasName);
    r.mark(RowRecord::HasDisplayName); // the display name is the name
    r.setDate(dateOf(info));
    if (info.isDir()) {
        r.setType(keys::TypeDirectory);
        r.setKind(MimeCache::directory().comment);
        // A folder shows a fixed size value instead of a number, and its real size stays 0.
        r.setSize(keys::SizeFolder);
        r.setRealSize(0);
        r.setAcceptDrop(true);
        r.setIcon(folderIcon());
        item->setExpandable(true);
    } else {
        // The name of a device, pipe or socket says nothing about its kind, so the mode decides
        // there; a regular file goes by its name alone.
        const bool special = !info.isRegular();
        const MimeInfo &mime = special ? mimeOfSpecial(info.mode) : MimeCache::forFileName(r.name);
        r.setType(keys::TypeRegular);
        r.setKind(mime.comment);
        r.setRealSize(info.size);
        r.setSizeFromRealSize();
        r.setAcceptDrop(false);
        // The MIME icon comes with the kind at no cost; the icon loader
        // still refines it (executables, link targets) and reads the label.
        r.setIcon(mime.iconName.isEmpty() ? unknownIcon() : mime.iconName);
    }
    return item;
}

// Adds the row only when the visibility answer is exactly 1. A hidden item gives a null row, which
// callers have to check for.
FSItemPtr hDelegate::addPathNoIcon(const QByteArray &path, const posix::DirEntry &info, filesSource &dataSource)
{
    if (dataSource.isVisible(path, paths::parent(path)) != 1)
        return nullptr;
    return addListedPath(path, info, dataSource);
}

FSItemPtr hDelegate::addPath(const QByteArray &path, const posix::DirEntry &info, filesSource &dataSource)
{
    // The row is already in the list when its icon is read, and the caller waits for that read.
    FSItemPtr row = addPathNoIcon(path, info, dataSource);
    if (row)
        row->reloadIcon(0);
    return row;
}

FSItemPtr hDelegate::forceAddPath(const QByteArray &path, filesSource &dataSource)
{
    auto st = posix::statPath(path);
    if (!st)
        return nullptr;
    // addListedPath answers a row in both its link and non-link case, so no null test is needed
    // before the icon is loaded.
    FSItemPtr row = addListedPath(path, *st, dataSource);
    row->reloadIcon(0);
    return row;
}

FSItemPtr hDelegate::addListedPath(const QByteArray &path, const posix::DirEntry &info, filesSource &dataSource)
{
    // Links are split off first because makeLocalRow has no case for them and would not record
    // their target.
    if (info.isLink())
        return addLink(path, info, dataSource);
    FSItemPtr row = makeLocalRow(path, info);
    if (info.isDir())
        dataSource.addFolder(row);
    else
        dataSource.addFile(row);
    return row;
}

Result<void> hDelegate::listItemsForPath(const QByteArray &folder, filesSource &dataSource,
                                         const std::function<void()> &namesRead)
{
    // Every row of the folder shares these bytes.
    const QByteArray prefix = paths::withTrailingSlash(folder);
    // The hidden list names paths in "/" only: elsewhere no path is made
    // for the test.
    const bool atRoot = folder == "/";
    // Stays empty unless the folder is the root; declared outside the callback so that the test
    // below has something to refer to for each entry.
    QByteArray path;
    auto r = posix::scanDirectory(folder, [&](const char *raw, size_t length, const posix::DirEntry &e) {
        if (e.statFailed)
            return; // gone between the listing and its attributes
        // Only borrows the scan's bytes: what a row keeps is copied from it further down.
        const QByteArrayView name(raw, qsizetype(length));
        if (atRoot)
            path = QByteArray(prefix).append(name);
        if (dataSource.isVisibleListed(name, path, folder) != 1)
            return;
        if (e.isLink()) {
            addLink(QByteArray(prefix).append(name), e, dataSource);
            return;
        }
        // Passing prefix itself is what lets the rows share it; the overload taking a whole path
        // would cut a new folder part for each row.
        FSItemPtr row = makeLocalRow(prefix, name.toByteArray(), e);
        if (e.isDir())
            dataSource.addFolder(std::move(row));
        else
            dataSource.addFile(std::move(row));
    }, namesRead);
    // An error part way leaves the rows of the entries listed before it.
    return r;
}

// Builds the row from the link's own size and date. It goes into the file list even when the
// target is a folder, and it is added whether or not the target can be read.
FSItemPtr hDelegate::addLink(const QByteArray &path, const posix::DirEntry &info, filesSource &dataSource)
{
    auto item = std::make_shared<FSItem>();
    RowRecord &r = item->dictionary();
    const qsizetype slash = path.lastIndexOf('/');
    const QString name = displayNameOf(QByteArrayView(path).sliced(slash + 1));
    r.setName(name);
    r.setDisplayName(r.name);
    r.setType(keys::TypeSymbolicLink);
    r.setRawPath(path.left(slash + 1), path.mid(slash + 1));
    r.setSize(keys::SizeLink);
    r.setKind(keys::KindAlias);
    // "Flink" is the target to show; resolveLink reads it again as bytes.
    auto target = posix::readLinkBytes(path);
    // A target that cannot be read leaves the link text empty.
    r.setLink(target ? fileNames::displayText(*target) : QString());
    r.setRealSize(info.size);
    r.setDate(dateOf(info));
    // Until the icon loader looks at the target, the name decides.
    r.setIcon(MimeCache::forFileName(name).iconName);
    dataSource.addFile(item);
    return item;
}

// Starts from an empty record and copies chosen values over, so anything else the listing put in
// its record is left behind. Each has() test tells a value that was given from one that needs a
// default.
RowRecord hDelegate::filledListingRecord(const RowRecord &record)
{
    RowRecord out;
    const QString path = record.fsPath();
    const QString last = paths::lastComponent(path);
    out.setRawPath(record.folder, record.leaf);
    out.setName(record.has(RowRecord::HasName) ? record.name : last);
    // Shown as a local panel shows a name: a byte that is not UTF-8 as
    // "\xE9", so that look-alikes stay apart.
    out.setDisplayName(record.has(RowRecord::HasDisplayName) ? record.displayName()
                       : fileNames::holdsKeptBytes(last) ? displayNameOf(record.leaf)
                                                         : last);
    // Needs an explicit type: a record without one becomes a TypeArchiveFile below and gets
    // neither the folder size nor the folder icon.
    const bool ownFolderType = record.has(RowRecord::HasType) && record.type == keys::TypeArchiveFolder;
    if (record.has(RowRecord::Gone)) {
        out.mark(RowRecord::Gone); // no size and no date stand in for an item that is gone
    } else {
        out.setRealSize(record.has(RowRecord::HasRealSize) ? record.realSize : 0);
        // The first match wins: a size derived from the real size, then a given text, then the
        // folder value. A file record holding just a real size of 2048 falls through to the last
        // branch and shows that number.
        if (record.has(RowRecord::SizeFromRealSize))
            out.setSizeFromRealSize(); // the same text, made when shown: no text and no block of rare values per row
        else if (record.has(RowRecord::HasSize))
            out.setSize(record.sizeText());
        else if (ownFolderType)
            out.setSize(keys::SizeFolder);
        else
            out.setSizeFromRealSize();
        // Set only when true, so that ordinary rows carry no extra value.
        if (record.value(kSizeApproximate).toBool())
            out.setValue(kSizeApproximate, true);
        // A record without a date gets the moment of this call, so listing it again gives a later
        // date.
        out.setDate(record.has(RowRecord::HasDate) ? record.date : QDateTime::currentDateTimeUtc());
    }
    out.setType(record.has(RowRecord::HasType) ? record.type : keys::TypeArchiveFile);
    out.setKind(record.has(RowRecord::HasKind) ? record.kind : keys::KindUnknown);
    if (record.has(RowRecord::HasIcon))
        out.setIcon(record.icon);
    else if (ownFolderType)
        out.setIcon(folderIcon());
    else
        out.setIcon(MimeCache::forFileName(last).iconName);
    return out;
}

// The unnamed flag has no effect. The type is read after filling in, so a record that came without
// one lands in the file list.
FSItemPtr hDelegate::addArchivePath(const RowRecord &record, bool, filesSource &dataSource)
{
    auto item = std::make_shared<FSArchiveItem>();
    item->dictionary() = filledListingRecord(record);
    if (item->dictionary().type == keys::TypeArchiveFolder) {
        item->setExpandable(true);
        dataSource.addFolder(item);
    } else {
        dataSource.addFile(item);
    }
    return item;
}

bool hDelegate::collectArchiveItemsForPath(const QString &folder, filesSource &dataSource, KSFileSystemProtocol *fs)
{
    if (!fs)
        return false;
    // The whole listing is fetched before the first row is added, which is why a failure leaves
    // the model untouched.
    auto listing = fs->directoryContentsAtPath(folder);
    if (!listing)
        return false;
    for (const RowRecord &record : *listing)
        addArchivePath(record, false, dataSource);
    return true;
}

int hDelegate::nextSortFlag(int oldFlag, const QString &clickedKey, bool clickedIsSortedColumn)
{
    if (clickedIsSortedColumn) {
        // A flag outside 1 to 8 belongs to no pair and is kept.
        if (oldFlag < 1 || oldFlag > 8)
            return oldFlag;
        // Flags pair up as 1-2, 3-4, 5-6 and 7-8, and a click swaps within the pair: 3 becomes 4,
        // and 4 becomes 3.
        return (oldFlag % 2 == 1) ? oldFlag + 1 : oldFlag - 1;
    }
    // First orders for a newly clicked column. Size starts at 4 and date at 6, the even halves of
    // their pairs, so a second click gives 3 or 5. A key not named here keeps the old flag.
    if (clickedKey == keys::Fdisplayname)
        return 1;
    if (clickedKey == keys::Fsize)
        return 4;
    if (clickedKey == keys::Fdisplaydate)
        return 6;
    if (clickedKey == keys::Fkind)
        return 7;
    return oldFlag;
}

hDelegate::Refresh hDelegate::updateItemsForPath(const QByteArray &folder, filesSource &dataSource)
{
    Refresh r;
    DirUpdateHash diff;
    diff.reserve(qsizetype(dataSource.folders().size() + dataSource.files().size()),
                 qsizetype(dataSource.folders().size() + dataSource.files().size()));
    // The level-up row is not an item of the folder, so it is kept out of the comparison and can
    // be neither removed nor reloaded by it.
    for (const auto *part : {&dataSource.folders(), &dataSource.files()})
        for (const FSItemPtr &row : *part)
            if (!row->isLevelUp())
                diff.addExistingRow(row.get());
    const QByteArray prefix = paths::withTrailingSlash(folder);
    auto listed = posix::scanDirectory(folder, [&](const char *raw, size_t length, const posix::DirEntry &e) {
        // An entry skipped here or by the visibility test is not reported to the diff, so a row it
        // already had counts as gone.
        if (e.statFailed)
            return;
        const QByteArrayView name(raw, qsizetype(length));
        QByteArray path = QByteArray(prefix).append(name);
        if (dataSource.isVisibleListed(name, path, folder) > 0)
            diff.addNewPath(std::move(path), e);
    });
    // A folder that cannot be read (or not to its end) leaves the rows as they are.
    if (!listed)
        return r;
    r.listed = true;
    // Every result is taken before any row changes (the diff refers to the
    // rows' own paths).
    const QList<QByteArray> retired = diff.retiredPaths();
    const QList<QByteArray> added = diff.newPaths();
    // Runs parallel to added: the entry at index i describes the path at index i.
    const auto infos = diff.newInfos();
    // Plain pointers to rows the model holds. They are used after removeItems, so a changed row
    // must not also be among the retired ones.
    const std::vector<FSItem *> changed = diff.changedObjects();
    if (!retired.isEmpty())
        r.removed = dataSource.removeItems(QSet<QByteArray>(retired.cbegin(), retired.cend()));
    for (qsizetype i = 0; i < added.size(); ++i) {
        // Visibility was settled during the scan, so the row is added without asking again.
        FSItemPtr row = addListedPath(added[i], infos[size_t(i)], dataSource);
        row->reloadIcon(0);
        ++r.added;
    }
    for (FSItem *row : changed) {
        row->reload();
        ++r.changed;
    }
    return r;
}

} // namespace pf
