/*
 * Gives a panel row its behaviour: it lists, sorts and refreshes its children, watches its folder
 * while expanded and reads its values from disk again. childrenForTable fills the child model on
 * first use and keeps it; UpdateChildren later refreshes that model if the row is expanded and
 * drops it if not. While the host of the panel that asked for the children is alive, these changes
 * go through it, so the view and its selection can follow. Rarely used state sits in More, which
 * is allocated by the first call that has to store something there.
 */
#include "fsitem.h"
#include "extensions.h"
#include "filessource.h"
#include "hdelegate.h"
#include "mimecache.h"
#include "thumbnails.h"
#include "updatetracker.h"

#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "base/posix.h"

#include <QFile>

namespace pf {

// The getters answer with null or empty values while a row has none of this. Allocating it has a
// cost beyond memory: freesOnAnyThread() turns down a row that has it.
struct FSItem::More {
    FSItem *parent = nullptr; // not owned
    QVariant identifier;
    QVariantMap options;
    std::unique_ptr<filesSource> dataSource;
    std::weak_ptr<ChildListHost> updateTable;
    int sortingFlag = 0;
    int sortingMode = -1;
};

FSItem::FSItem() = default;
FSItem::~FSItem()
{
    // A row that goes while expanded lets go of its folder's watch.
    if (m_flags & Watching)
        UpdateTracker::sharedInstance().removePollPath(m_rec.rawPath());
}

FSItem::More &FSItem::more()
{
    if (!m_more)
        m_more = std::make_unique<More>();
    return *m_more;
}

FSItem *FSItem::parent() const
{
    return m_more ? m_more->parent : nullptr;
}

void FSItem::setParent(FSItem *parent)
{
    // Clearing the parent of a row without More allocates nothing, so such a row can still be
    // freed on any thread.
    if (parent || m_more)
        more().parent = parent;
}

bool FSItem::isFolderType() const
{
    return m_rec.type == keys::TypeDirectory || m_rec.type == keys::TypeArchiveFolder;
}

QVariant FSItem::identifier() const
{
    return m_more ? m_more->identifier : QVariant();
}

void FSItem::setIdentifier(const QVariant &identifier)
{
    more().identifier = identifier;
}

QVariantMap FSItem::options() const
{
    return m_more ? m_more->options : QVariantMap();
}

void FSItem::setOptions(const QVariantMap &options)
{
    more().options = options;
}

filesSource *FSItem::dataSource() const
{
    return m_more ? m_more->dataSource.get() : nullptr;
}

bool FSItem::hasChildList() const
{
    return dataSource() != nullptr;
}

void FSItem::dropChildList()
{
    if (m_more)
        m_more->dataSource.reset();
}

void FSItem::setExpanded(bool expanded)
{
    const bool was = isExpanded();
    setFlag(Expanded, expanded);
    // Setting the same state twice must not touch the watcher again. The Watching flag records
    // that a watch was taken, so it is given back once, here or in the destructor.
    if (was == expanded || !m_rec.has(RowRecord::HasPath) || m_rec.rawPath().isEmpty())
        return;
    if (expanded && !(m_flags & Watching)) {
        UpdateTracker::sharedInstance().addPollPath(m_rec.rawPath());
        setFlag(Watching, true);
    } else if (!expanded && (m_flags & Watching)) {
        UpdateTracker::sharedInstance().removePollPath(m_rec.rawPath());
        setFlag(Watching, false);
    }
}

void FSItem::sortWithFlag(int flag, filesSource *dataSource)
{
    if (!dataSource)
        return;
    static const QString *const keysByFlag[] = {&keys::Fdisplayname, &keys::Frealsize, &keys::Fdate, &keys::Fkind};
    if (flag < 1 || flag > 8)
        return;
    // Two flags share a key, the odd one sorting up: 5 gives (5 - 1) / 2 = 2, the date, up; 6
    // gives 5 / 2 = 2, the date again, down.
    const QString &key = *keysByFlag[(flag - 1) / 2];
    if (flag % 2 == 1)
        dataSource->sortUp(key);
    else
        dataSource->sortDown(key);
}

void FSItem::listChildren(filesSource &model, const std::shared_ptr<ChildListHost> &)
{
    hDelegate::sharedInstance().collectItemsForPath(m_rec.rawPath(), model);
}

void FSArchiveItem::listChildren(filesSource &model, const std::shared_ptr<ChildListHost> &table)
{
    // Without a table there is no panel to ask, and the file system passed on is null.
    hDelegate::sharedInstance().collectArchiveItemsForPath(m_rec.fsPath(), model, table ? table->currentFileSystem() : nullptr);
}

// The returned reference points into the child model, so it must not be kept across
// dropChildList() or setChildList(), which destroy that model. The first call lists the folder on
// the calling thread.
const std::vector<FSItemPtr> &FSItem::childrenForTable(const std::shared_ptr<ChildListHost> &table)
{
    More &m = more();
    bool justFilled = false;
    if (!m.dataSource) {
        m.dataSource = std::make_unique<filesSource>();
        m.dataSource->start();
        m.dataSource->changeCurrentPath(m_rec.rawPath());
        listChildren(*m.dataSource, table);
        justFilled = true;
    }
    const int flag = table ? table->sortFlag() : 1;
    // A fresh model is sorted whatever the remembered values are. Later calls compare them:
    // children sorted by flag 3 are returned as they are while the panel stays at 3, and sorted
    // again once it asks for 4.
    if (justFilled || m.sortingFlag != flag || m.sortingMode != m.dataSource->sortingMode()) {
        m.sortingFlag = flag;
        m.sortingMode = m.dataSource->sortingMode();
        sortWithFlag(flag, m.dataSource.get());
        m.dataSource->compile(this);
    }
    if (table)
        m.updateTable = table;
    return m.dataSource->rec();
}

FSItem *FSItem::childAtIndex(int index, const std::shared_ptr<ChildListHost> &table)
{
    const auto &rows = childrenForTable(table);
    // An index out of range gives null. The pointer is not owning: the child model's list holds
    // the row.
    return index >= 0 && size_t(index) < rows.size() ? rows[size_t(index)].get() : nullptr;
}

int FSItem::numberOfChildrenForTable(const std::shared_ptr<ChildListHost> &table)
{
    return int(childrenForTable(table).size());
}

void ChildListHost::refreshChildren(FSItem *row)
{
    row->_updateChildren();
}

void ChildListHost::dropChildren(FSItem *row)
{
    row->dropChildList();
}

void FSItem::UpdateChildren(const QByteArray &path)
{
    if (!hasChildList() || path != m_rec.rawPath())
        return;
    // The reference is weak, so this is null once the panel has gone; the row then does the work
    // itself.
    std::shared_ptr<ChildListHost> host = m_more->updateTable.lock();
    if (isExpanded()) {
        if (host)
            host->refreshChildren(this);
        else
            _updateChildren();
        return;
    }
    // The view may still hold indexes of the children: it lets go first.
    if (host)
        host->dropChildren(this);
    else
        dropChildList();
}

void FSItem::setChildList(std::unique_ptr<filesSource> children, int sortFlag, const std::shared_ptr<ChildListHost> &table)
{
    More &m = more();
    m.dataSource = std::move(children);
    m.dataSource->changeCurrentPath(m_rec.rawPath());
    // The children arrive sorted, so they are only compiled here. Remembering their flag and mode
    // keeps the next childrenForTable() from sorting them again unless the panel's flag or the
    // model's mode differs.
    m.sortingFlag = sortFlag;
    m.sortingMode = m.dataSource->sortingMode();
    m.dataSource->compile(this);
    if (table)
        m.updateTable = table;
}

void FSItem::ReloadItem(const QByteArray &path)
{
    if (path == m_rec.rawPath())
        reload();
}

void FSItem::_updateChildren()
{
    filesSource *model = dataSource();
    if (!model)
        return;
    std::shared_ptr<ChildListHost> host = m_more->updateTable.lock();
    // The selection has to be noted before the update below can remove rows, and is restored only
    // after the model is compiled again.
    if (host)
        host->rememberSelection();
    const hDelegate::Refresh r = hDelegate::sharedInstance().updateItemsForPath(m_rec.rawPath(), *model);
    if (r.added > 0)
        sortWithFlag(m_more->sortingFlag, model);
    model->compile(this);
    NotificationCenter::defaultCenter().post(keys::PanefluxNeedsReloadTables);
    if (host) {
        host->restoreSelection();
        host->childrenChanged(this);
    }
}

IconData FSItem::loadIconData(const QByteArray &path)
{
    IconData d;
    int color = 0;
    d.icon = getIconForPath(path, &color);
    d.colorKey = quint8(color);
    return d;
}

void FSItem::applyIconData(const IconData &data)
{
    m_rec.setIcon(data.icon);
    m_rec.setColorKey(data.colorKey);
    setIconLoaded(true);
}

void FSItem::applyPreview(const QImage &thumbnail)
{
    if (!thumbnail.isNull())
        m_rec.setPreview(thumbnail);
    // Marked as loaded even when no picture came, so isPreviewLoaded() means that an attempt was
    // made, not that there is a thumbnail.
    setPreviewLoaded(true);
}

void FSItem::reloadIcon(int mode)
{
    if (mode == 0) {
        applyIconData(loadIconData(m_rec.rawPath()));
    } else {
        // Folders have no contents to make a picture of.
        applyPreview(isFolderType() ? QImage() : makeThumbnail(m_rec.rawPath()));
    }
}

void FSItem::reload()
{
    auto st = posix::statPath(m_rec.rawPath());
    if (!st)
        return;
    const QString name = fileNames::displayText(m_rec.leaf);
    // A regular file gets both its size and the size shown, a link only the raw size of the link
    // itself; a folder keeps the values it had.
    if (st->isRegular()) {
        m_rec.setRealSize(st->size);
        m_rec.setSizeFromRealSize();
    } else if (st->isLink()) {
        m_rec.setRealSize(st->size);
    }
    m_rec.setName(name);
    m_rec.setDisplayName(m_rec.name);
    // Seconds and nanoseconds become milliseconds: 5 s and 250000000 ns give 5000 + 250 = 5250.
    m_rec.setDate(QDateTime::fromMSecsSinceEpoch(st->mtimeSec * 1000 + st->mtimeNsec / 1000000, Qt::UTC));
    // Folders and links are settled by what they are; only the remaining items get their kind from
    // the file name.
    if (st->isDir())
        m_rec.setKind(MimeCache::directory().comment);
    else if (st->isLink())
        m_rec.setKind(keys::KindAlias);
    else
        m_rec.setKind(MimeCache::forFileName(name).comment);
    reloadIcon(0);
}

void FSItem::rename(const QByteArray &newPath)
{
    // The path goes in first because reload() reads the item found there. If that fails, reload()
    // returns early and refreshes neither size, date, kind nor icon.
    m_rec.setRawPath(newPath);
    reload();
}

void FSItem::resignObservers()
{
    if (m_rec.has(RowRecord::HasPreview)) {
        m_rec.setPreview(QImage());
        m_rec.clear(RowRecord::HasPreview);
    }
    dropChildList();
}

FSArchiveItem::FSArchiveItem()
{
    setIconLoaded(true);
}

FSUpItem::FSUpItem()
{
    setLevelUp(true);
}

} // namespace pf
