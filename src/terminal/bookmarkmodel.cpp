/*
 * Shows the address book manager's tree in Qt views without copying it: an index carries a bare
 * TreeNode pointer, the invalid index stands for the root, and rows and parents are looked up in
 * the tree on demand. Structural changes reach the views as a full reset, run by a drop or by the
 * ReloadAddressBook notification. A drag parks its nodes in m_draggedNodes from mimeData until
 * dropMimeData moves them. The functions at the end work out button states, target folders and
 * profile names from the tree and take no part in the item model.
 */
#include "bookmarkmodel.h"

#include "base/notificationcenter.h"
#include "keys.h"
#include "zoaddressbookmgr.h"

#include <QMimeData>

#include <unistd.h>

namespace pf {

using namespace termkeys;

const QString BookmarkModel::kMimeType = QStringLiteral("application/x-paneflux-bookmark-nodes");

BookmarkModel::BookmarkModel(ZOAddressBookMgr &manager, QObject *parent)
    : QAbstractItemModel(parent)
    , m_manager(manager)
    , m_columns{Name, Command}
{
    NotificationCenter::defaultCenter().addObserver(this, ReloadAddressBook, [this](const Notification &) { reload(); });
}

BookmarkModel::~BookmarkModel()
{
    // The observer's lambda captures this, so it must not outlive the model.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void BookmarkModel::reload()
{
    // The tree itself has already changed by now. The reset makes views drop their indexes, whose
    // node pointers may no longer be valid.
    beginResetModel();
    endResetModel();
}

TreeNode *BookmarkModel::nodeForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TreeNode *>(index.internalPointer()) : nullptr;
}

QModelIndex BookmarkModel::indexForNode(const TreeNode *node, int column) const
{
    // The root has no index of its own, so a top-level node gets the invalid index as its parent,
    // as Qt expects. A node detached from the tree has no row and gets the same answer.
    if (!node || node == m_manager.rootNode() || !node->nodeParent())
        return {};
    const int row = node->nodeParent()->indexOfChild(node);
    return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<TreeNode *>(node));
}

QModelIndex BookmarkModel::index(int row, int column, const QModelIndex &parent) const
{
    TreeNode *folder = parent.isValid() ? nodeForIndex(parent) : m_manager.rootNode();
    if (!folder || column < 0 || column >= m_columns.size())
        return {};
    TreeNode *child = folder->childAtIndex(row).get();
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex BookmarkModel::parent(const QModelIndex &child) const
{
    TreeNode *node = nodeForIndex(child);
    return node ? indexForNode(node->nodeParent()) : QModelIndex();
}

int BookmarkModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children; without this test the Command column would
    // repeat the subtree.
    if (parent.column() > 0)
        return 0;
    TreeNode *folder = parent.isValid() ? nodeForIndex(parent) : m_manager.rootNode();
    return folder ? folder->numberOfChildren() : 0;
}

int BookmarkModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size());
}

bool BookmarkModel::hasChildren(const QModelIndex &parent) const
{
    TreeNode *folder = parent.isValid() ? nodeForIndex(parent) : m_manager.rootNode();
    // Asks for the kind of node, not its child count, so an empty folder still counts as having
    // children although rowCount gives 0.
    return folder && folder->isGroup();
}

QVariant BookmarkModel::data(const QModelIndex &index, int role) const
{
    TreeNode *node = nodeForIndex(index);
    if (!node)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return node->nodeData().value(m_columns.value(index.column())).toString();
    if (role == Qt::ToolTipRole)
        return node->nodeData().value(Command).toString();
    return {};
}

bool BookmarkModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TreeNode *node = nodeForIndex(index);
    if (!node || role != Qt::EditRole)
        return false;
    m_manager.setObjectValue(value.toString(), m_columns.value(index.column()), node);
    return true;
}

QVariant BookmarkModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Must match the column order set in the constructor; flags also relies on column 0 being the
    // name.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section == 0 ? tr("Name") : tr("Command");
    return {};
}

Qt::ItemFlags BookmarkModel::flags(const QModelIndex &index) const
{
    // The invalid index gets the drop flag too, so that drops at the top level reach validateDrop.
    Qt::ItemFlags f = QAbstractItemModel::flags(index) | Qt::ItemIsDropEnabled;
    TreeNode *node = nodeForIndex(index);
    if (node) {
        f |= Qt::ItemIsDragEnabled;
        const bool network = m_manager.bonjourGroup() && node->isDescendantOfNode(m_manager.bonjourGroup());
        // A folder can be edited in its name column only, a bookmark in both columns, and nodes
        // under the network group in neither.
        if (!network && (index.column() == 0 || node->isLeaf()))
            f |= Qt::ItemIsEditable;
    }
    return f;
}

QMimeData *BookmarkModel::mimeData(const QModelIndexList &indexes) const
{
    // An abandoned drag leaves its nodes here until the next one starts.
    m_draggedNodes.clear();
    for (const QModelIndex &i : indexes) {
        // A selected row brings one index per column; taking column 0 alone adds each node once.
        if (i.column() != 0)
            continue;
        TreeNode *n = nodeForIndex(i);
        if (!n || !n->nodeParent())
            continue;
        // The index holds a bare pointer, so the parent is asked for the owning one, which the
        // list keeps for the drop.
        if (TreeNode::Ptr p = n->nodeParent()->childAtIndex(n->nodeParent()->indexOfChild(n)))
            m_draggedNodes.append(p);
    }
    auto *mime = new QMimeData;
    // The nodes stay here; the data names this process, so no other one takes the drop.
    mime->setData(kMimeType, QByteArray::number(qint64(getpid())));
    return mime;
}

static bool fromThisProcess(const QMimeData *data)
{
    return data && data->hasFormat(BookmarkModel::kMimeType)
           && data->data(BookmarkModel::kMimeType) == QByteArray::number(qint64(getpid()));
}

bool BookmarkModel::validateDrop(const QList<TreeNode::Ptr> &dragged, TreeNode *folder, int position) const
{
    TreeNode *root = m_manager.rootNode();
    if (!folder)
        folder = root;
    // Position -1 on the root is a drop on no particular row. It is accepted only while the tree
    // is empty, when there are no rows to drop between.
    if (folder == root && position == -1 && root->numberOfChildren() > 0)
        return false;
    if (folder->isLeaf())
        return false;
    if (m_manager.bonjourGroup() && folder->isDescendantOfNode(m_manager.bonjourGroup()))
        return false; // the network group is filled by the network alone
    for (const TreeNode::Ptr &n : dragged) {
        // A folder moved into its own subtree would be cut off from the root.
        if (folder->isDescendantOfNode(n.get()))
            return false;
    }
    return true;
}

void BookmarkModel::performDrop(const QList<TreeNode::Ptr> &dragged, TreeNode *folder, int position)
{
    if (!folder)
        folder = m_manager.rootNode();
    // A drop onto a folder arrives as -1 and inserts at its front.
    if (position < 0)
        position = 0;
    // If a folder and a bookmark inside it are both dragged, only the folder is moved and the
    // bookmark stays in it.
    const QList<TreeNode::Ptr> cover = TreeNode::minimumNodeCoverFromNodesInArray(dragged);
    beginResetModel();
    for (const TreeNode::Ptr &n : cover) {
        // Each node taken out ahead of the target shifts it by one, so this has to be checked
        // before the removal. Dragging A and C of A B C D to position 3 lowers it to 2 and then 1,
        // and inserting into B D gives B A C D.
        if (n->nodeParent() == folder && position > folder->indexOfChild(n.get()))
            --position;
        n->removeFromParent();
    }
    folder->insertChildren(cover, position);
    endResetModel();
    // Posted after the reset has ended, because this model observes the notification too and would
    // otherwise start a second reset inside the first.
    NotificationCenter::defaultCenter().post(ReloadAddressBook);
}

bool BookmarkModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent) const
{
    if (!fromThisProcess(data))
        return false;
    return validateDrop(m_draggedNodes, nodeForIndex(parent), row);
}

bool BookmarkModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    performDrop(m_draggedNodes, nodeForIndex(parent), row);
    m_draggedNodes.clear();
    return true; // the nodes moved here; removeRows does nothing, so the view removes no rows
}

BookmarkModel::Buttons BookmarkModel::buttonsForSelection(const TreeNode *selected) const
{
    Buttons b;
    if (!selected)
        return b;
    b.deleteEnabled = m_manager.mayDeleteBookmarkNode(selected);
    // The default bookmark shows as on, but defaultEnabled stays false, so the button cannot be
    // used to switch it off.
    if (selected == m_manager.defaultBookmark()) {
        b.defaultState = 1;
        b.editEnabled = true;
    } else if (selected->isGroup()) {
        // defaultState keeps its initial -1, which leaves the button's state as it was.
        b.editEnabled = false;
    } else {
        b.defaultState = 0;
        b.defaultEnabled = true;
        b.editEnabled = true;
    }
    return b;
}

TreeNode *BookmarkModel::targetFolder(TreeNode *selected) const
{
    if (!selected)
        return m_manager.rootNode();
    if (selected->isGroup())
        return selected;
    // A bookmark stands for the folder it is in, so the new node becomes its sibling.
    return selected->nodeParent() ? selected->nodeParent() : m_manager.rootNode();
}

QString BookmarkModel::profileChoice(const QString &value, const QStringList &names, const QString &fallback)
{
    // The comparison is exact, including case: "default" does not match "Default" and gives the
    // fallback.
    return names.contains(value) ? value : fallback;
}

} // namespace pf
