#include "hdelegate.h"
#include "base/paths.h"
#include "dirupdatehash.h"
#include "extensions.h"
#include "filessource.h"
#include "ksfilesystemprotocol.h"
#include "mimecache.h"

#include <QFile>

#include <algorithm>


#include <sys/stat.h>

namespace pf {

namespace {

QDateTime dateOf(const posix::DirEntry &e)
{
    return QDateTime::fromMSecsSinceEpoch(e.mtimeSec * 1000 + e.mtimeNsec / 1000000, Qt::UTC);
}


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
    static hDelegate d;
    return d;
}

QString hDelegate::folderIcon()
{
    static const QString icon = getSmallIconRef(QStringLiteral("fldr"));
    return icon;
}

QString hDelegate::unknownIcon()
{
    static const QString icon = getSmallIconRef(QStringLiteral("unfs"));
    return icon;
}

QString hDelegate::childPath(const QString &folder, const QString &name)
{
    return paths::join(folder, name);
}

FSItemPtr hDelegate::makeLocalRow(QString path, QString name, const posix::DirEntry &info, filesSource &)
{
    auto item = std::make_shared<FSItem>();
    RowRecord &r = item->dictionary();
    r.path = std::move(path);
    r.name = std::move(name);
    r.displayName = r.name; // shares the name's text
    r.mark(RowRecord::HasPath);
    r.mark(RowRecord::HasName);
    r.mark(RowRecord::HasDisplayName);
    r.setDate(dateOf(info));
    if (info.isDir()) {
        r.setType(keys::TypeDirectory);
        r.setKind(MimeCache::directory().comment);
        r.setSize(keys::SizeFolder);
        r.setRealSize(0);
        r.setAcceptDrop(true);
        r.setIcon(folderIcon());
        item->setExpandable(true);
    } else {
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

FSItemPtr hDelegate::addPathNoIcon(const QString &path, const posix::DirEntry &info, filesSource &dataSource)
{
    if (dataSource.isVisible(path, paths::parent(path)) != 1)
        return nullptr;
    if (info.isLink())
        return addLink(path, info, dataSource);
    FSItemPtr row = makeLocalRow(path, paths::lastComponent(path), info, dataSource);
    if (info.isDir())
        dataSource.addFolder(row);
    else
        dataSource.addFile(row);
    return row;
}

FSItemPtr hDelegate::addPath(const QString &path, const posix::DirEntry &info, filesSource &dataSource)
{
    FSItemPtr row = addPathNoIcon(path, info, dataSource);
    if (row)
        row->reloadIcon(0);
    return row;
}

FSItemPtr hDelegate::forceAddPath(const QString &path, filesSource &dataSource)
{
    auto st = posix::statPath(path);
    if (!st)
        return nullptr;
    FSItemPtr row;
    if (st->isLink()) {
        row = addLink(path, *st, dataSource);
    } else {
        row = makeLocalRow(path, paths::lastComponent(path), *st, dataSource);
        if (st->isDir())
            dataSource.addFolder(row);
        else
            dataSource.addFile(row);
    }
    row->reloadIcon(0);
    return row;
}

bool hDelegate::collectItemsForPath(const QString &folder, filesSource &dataSource)
{
    const QString prefix = paths::withTrailingSlash(folder);
    auto r = posix::scanDirectory(folder, [&](const char *raw, size_t length, const posix::DirEntry &e) {
        if (e.statFailed)
            return; // gone between the listing and its attributes
        QString name;
        QString path;
        const QLatin1StringView bytes(raw, qsizetype(length));
        if (QtPrivate::isAscii(bytes)) {
            // Most names: widened as they are, with no decoder in between.
            name = QString(bytes);
            path = QString(prefix.size() + name.size(), Qt::Uninitialized);
            QChar *out = path.data();
            std::copy_n(prefix.constData(), prefix.size(), out);
            std::copy_n(name.constData(), name.size(), out + prefix.size());
        } else {
            name = QString::fromLocal8Bit(raw, qsizetype(length));
            path.reserve(prefix.size() + name.size());
            path += prefix;
            path += name;
        }
        if (dataSource.isVisibleListed(name, path, folder) != 1)
            return;
        if (e.isLink()) {
            addLink(path, e, dataSource);
            return;
        }
        FSItemPtr row = makeLocalRow(std::move(path), std::move(name), e, dataSource);
        if (e.isDir())
            dataSource.addFolder(std::move(row));
        else
            dataSource.addFile(std::move(row));
    });
    // An error part way leaves the rows of the entries listed before it.
    return r.ok();
}

FSItemPtr hDelegate::addLink(const QString &path, const posix::DirEntry &info, filesSource &dataSource)
{
    auto item = std::make_shared<FSItem>();
    RowRecord &r = item->dictionary();
    const QString name = paths::lastComponent(path);
    r.setName(name);
    r.setDisplayName(r.name);
    r.setType(keys::TypeSymbolicLink);
    r.setPath(path);
    r.setSize(keys::SizeLink);
    r.setKind(keys::KindAlias);
    auto target = posix::readLink(path);
    r.setLink(target ? *target : QString());
    r.setRealSize(info.size);
    r.setDate(dateOf(info));
    // Until the icon loader looks at the target, the name decides.
    r.setIcon(MimeCache::forFileName(name).iconName);
    dataSource.addFile(item);
    return item;
}

RowRecord hDelegate::filledListingRecord(const RowRecord &record)
{
    RowRecord out;
    const QString path = record.path;
    const QString last = paths::lastComponent(path);
    out.setPath(path);
    out.setName(record.has(RowRecord::HasName) ? record.name : last);
    out.setDisplayName(record.has(RowRecord::HasDisplayName) ? record.displayName : last);
    out.setRealSize(record.has(RowRecord::HasRealSize) ? record.realSize : 0);
    const bool ownFolderType = record.has(RowRecord::HasType) && record.type == keys::TypeArchiveFolder;
    if (record.has(RowRecord::HasSize))
        out.setSize(record.sizeText());
    else if (ownFolderType)
        out.setSize(keys::SizeFolder);
    else
        out.setSizeFromRealSize();
    out.setDate(record.has(RowRecord::HasDate) ? record.date : QDateTime::currentDateTimeUtc());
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
        if (oldFlag < 1 || oldFlag > 8)
            return oldFlag;
        return (oldFlag % 2 == 1) ? oldFlag + 1 : oldFlag - 1;
    }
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

hDelegate::Refresh hDelegate::updateItemsForPath(const QString &folder, filesSource &dataSource)
{
    Refresh r;
    DirUpdateHash diff;
    diff.reserve(qsizetype(dataSource.folders().size() + dataSource.files().size()),
                 qsizetype(dataSource.folders().size() + dataSource.files().size()));
    for (const auto *part : {&dataSource.folders(), &dataSource.files()})
        for (const FSItemPtr &row : *part)
            if (!row->isLevelUp())
                diff.addExistingRow(row.get());
    const QString prefix = paths::withTrailingSlash(folder);
    auto listed = posix::scanDirectory(folder, [&](const char *raw, size_t length, const posix::DirEntry &e) {
        if (e.statFailed)
            return;
        const QString name = QString::fromLocal8Bit(raw, qsizetype(length));
        QString path = prefix + name;
        if (dataSource.isVisibleListed(name, path, folder) > 0)
            diff.addNewPath(std::move(path), e);
    });
    // A folder that cannot be read (or not to its end) leaves the rows as they are.
    if (!listed)
        return r;
    r.listed = true;
    // Every result is taken before any row changes (the diff refers to the
    // rows' own paths).
    const QStringList retired = diff.retiredPaths();
    const QStringList added = diff.newPaths();
    const auto infos = diff.newInfos();
    const std::vector<FSItem *> changed = diff.changedObjects();
    if (!retired.isEmpty())
        r.removed = dataSource.removeItems(QSet<QString>(retired.cbegin(), retired.cend()));
    for (qsizetype i = 0; i < added.size(); ++i) {
        const posix::DirEntry &e = infos[size_t(i)];
        FSItemPtr row;
        if (e.isLink()) {
            row = addLink(added[i], e, dataSource);
        } else {
            row = makeLocalRow(added[i], paths::lastComponent(added[i]), e, dataSource);
            if (e.isDir())
                dataSource.addFolder(row);
            else
                dataSource.addFile(row);
        }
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
