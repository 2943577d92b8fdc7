#pragma once
// One item model over the bookmark tree, for the bookmark editor of the
// terminal's preferences and the windows' bookmark drawers: columns are
// record keys ("Name", "Command"), renaming in place sets "Name". Rows are
// dragged with a private type that only this process accepts; a drop moves
// the dragged nodes (their topmost ones) into the folder.
//
// Also the editor's rules without widgets: which buttons a selection
// enables, where a new bookmark or folder goes, which profile a record's
// pop-up shows. Main thread only.
#include "treenode.h"

#include <QAbstractItemModel>

namespace pf {

class ZOAddressBookMgr;

class BookmarkModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static const QString kMimeType; // "application/x-paneflux-bookmark-nodes"

    explicit BookmarkModel(ZOAddressBookMgr &manager, QObject *parent = nullptr);
    ~BookmarkModel() override;

    TreeNode *nodeForIndex(const QModelIndex &index) const; // nullptr: the root
    QModelIndex indexForNode(const TreeNode *node, int column = 0) const;
    void reload();

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {kMimeType}; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

    // The drop rules on nodes (folder nullptr: the root; position -1: onto it).
    bool validateDrop(const QList<TreeNode::Ptr> &dragged, TreeNode *folder, int position) const;
    void performDrop(const QList<TreeNode::Ptr> &dragged, TreeNode *folder, int position);

    struct Buttons {
        bool deleteEnabled = false, editEnabled = false, defaultEnabled = false;
        int defaultState = -1; // 1 on, 0 off, -1 unchanged
    };
    Buttons buttonsForSelection(const TreeNode *selected) const;
    // Where a new bookmark or folder goes for the selected node.
    TreeNode *targetFolder(TreeNode *selected) const;
    // The profile name a pop-up selects for a record's value: the value when
    // it names a profile, otherwise the fallback ("Default" or "Global").
    static QString profileChoice(const QString &value, const QStringList &names, const QString &fallback);

private:
    ZOAddressBookMgr &m_manager;
    QStringList m_columns;
    mutable QList<TreeNode::Ptr> m_draggedNodes; // the drag in progress
};

} // namespace pf
