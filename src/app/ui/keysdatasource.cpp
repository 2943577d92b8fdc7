/*
 * Shows the menu tree of FileSystemItem nodes as a two-column Qt model. A valid index carries the
 * pointer of its node, so itemForIndex() and indexForItem() lead between model and tree, and an
 * index is usable only while its node lives. Nodes appear when they are first asked for;
 * refreshExtrasMenu() replaces some of them and tells the views about it.
 */
#include "keysdatasource.h"

#include <QAction>
#include <QFont>
#include <QMenuBar>

namespace pf {

KeysDataSource::KeysDataSource(QMenuBar *mainMenu, QObject *parent)
    : QAbstractItemModel(parent)
    , m_root(std::make_unique<FileSystemItem>(mainMenu))
{
}

KeysDataSource::~KeysDataSource() = default;

FileSystemItem *KeysDataSource::itemForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<FileSystemItem *>(index.internalPointer()) : nullptr;
}

QModelIndex KeysDataSource::indexForItem(FileSystemItem *item, int column) const
{
    if (!item)
        return {};
    // The root has no parent, so it must be answered before parent() is followed below.
    if (item == m_root.get())
        return createIndex(0, column, item);
    const int row = item->parent()->indexOfChild(item);
    return row < 0 ? QModelIndex() : createIndex(row, column, item);
}

void KeysDataSource::itemChanged(FileSystemItem *item)
{
    Q_EMIT dataChanged(indexForItem(item, TitleColumn), indexForItem(item, KCombinationColumn));
}

void KeysDataSource::refreshExtrasMenu()
{
    FileSystemItem *root = m_root.get();
    if (root->numberOfChildren() <= 0)
        return;
    for (int i = 0; i < root->numberOfChildren(); ++i) {
        FileSystemItem *menu = root->childAtIndex(i);
        if (!menu->isExtrasMenu())
            continue;
        // The menu's own node survives the rebuild and only its children are replaced, so this
        // index serves both announcements.
        const QModelIndex at = indexForItem(menu);
        const int before = menu->numberOfChildren();
        if (before > 0) {
            // Announced before the rebuild, while the old nodes still exist, because indexes held
            // by views point at them. Four children are rows 0 to 3; with none the range would end
            // at -1, so the other branch announces no removal.
            beginRemoveRows(at, 0, before - 1);
            menu->rebuildChildren();
            endRemoveRows();
        } else {
            menu->rebuildChildren();
        }
        const int after = menu->numberOfChildren();
        if (after > 0) {
            // The children exist already; announce them as inserted.
            beginInsertRows(at, 0, after - 1);
            endInsertRows();
        }
    }
}

QModelIndex KeysDataSource::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column > 1 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, column, m_root.get()) : QModelIndex();
    FileSystemItem *child = itemForIndex(parent)->childAtIndex(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex KeysDataSource::parent(const QModelIndex &child) const
{
    FileSystemItem *item = itemForIndex(child);
    // An invalid parent is how Qt marks a top row, here the main menu.
    if (!item || !item->parent())
        return {};
    return indexForItem(item->parent());
}

int KeysDataSource::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return 1;
    // Only column 0 has children, as Qt's tree views expect.
    if (parent.column() != 0)
        return 0;
    // A leaf answers -1, which becomes 0 rows.
    return qMax(0, itemForIndex(parent)->numberOfChildren());
}

int KeysDataSource::columnCount(const QModelIndex &) const
{
    return 2;
}

bool KeysDataSource::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant KeysDataSource::data(const QModelIndex &index, int role) const
{
    FileSystemItem *item = itemForIndex(index);
    if (!item)
        return {};
    if (role == Qt::DisplayRole)
        return index.column() == KCombinationColumn ? item->keyEquivalent() : item->title();
    // Zero children still means a submenu, so an empty one is bold too; only a leaf, with its -1,
    // is not.
    if (role == Qt::FontRole && item->numberOfChildren() >= 0 && index.column() == TitleColumn) {
        QFont f;
        f.setBold(true);
        return f;
    }
    if (role == Qt::ToolTipRole && index.column() == TitleColumn && item->menuItem())
        return item->menuItem()->toolTip();
    return {};
}

QVariant KeysDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == KCombinationColumn ? tr("Shortcut") : tr("Command");
}

Qt::ItemFlags KeysDataSource::flags(const QModelIndex &index) const
{
    FileSystemItem *item = itemForIndex(index);
    if (!item)
        return Qt::NoItemFlags;
    // With no flags at all, a separator keeps its row but cannot be selected.
    if (item->menuItem() && item->menuItem()->isSeparator())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace pf
