#pragma once
// A node of the terminal's bookmark tree: a folder (group) or a bookmark
// (leaf) with its record, its children in display order and a link to the
// folder that holds it. Nodes are shared: the tree holds its children, and
// the bookmark manager also holds the network-services group while it is
// out of the tree. The parent link is not held; a node that outlives its
// parent loses the link when the parent ends.
//
// Main thread only.
#include <QList>
#include <QVariantMap>

#include <memory>

namespace pf {

class TreeNode {
public:
    using Ptr = std::shared_ptr<TreeNode>;

    // Stored trees deeper than this are cut: their deeper folders are read
    // as empty folders, so a hostile file cannot exhaust the stack.
    static constexpr int kMaxDepth = 128;

    // initWithData:parent:children: with no parent and no children.
    static Ptr make(const QVariantMap &data = {}, bool leaf = false);
    // treeFromDictionary: / initFromDictionary:. A value that is not a
    // dictionary yields an empty leaf.
    static Ptr treeFromDictionary(const QVariant &dictionary);
    static QList<Ptr> minimumNodeCoverFromNodesInArray(const QList<Ptr> &nodes);

    TreeNode() = default;
    ~TreeNode();
    TreeNode(const TreeNode &) = delete;
    TreeNode &operator=(const TreeNode &) = delete;

    QVariantMap dictionary() const;

    bool isDescendantOfNode(const TreeNode *node) const;
    bool isDescendantOfNodeInArray(const QList<Ptr> &nodes) const;

    Ptr childAtIndex(int index) const;
    QList<Ptr> children() const { return m_children; }
    int numberOfChildren() const { return int(m_children.size()); }
    // -1 when absent (nodes are equal only to themselves).
    int indexOfChild(const TreeNode *child) const;

    void removeFromParent();
    void removeChild(const TreeNode *child);
    void removeChildrenIdenticalTo(const QList<Ptr> &nodes);
    void insertChild(const Ptr &child, int index);
    void insertChildren(const QList<Ptr> &children, int index);
    void appendChild(const Ptr &child) { insertChild(child, numberOfChildren()); }

    bool isLeaf() const { return m_isLeaf; }
    bool isGroup() const { return !m_isLeaf; }
    void setIsLeaf(bool leaf) { m_isLeaf = leaf; }
    TreeNode *nodeParent() const { return m_parent; }
    void setNodeParent(TreeNode *parent) { m_parent = parent; }
    const QVariantMap &nodeData() const { return m_data; }
    void setNodeData(const QVariantMap &data) { m_data = data; }
    // The record's string value of a key ("" when missing).
    QString stringForKey(const QString &key) const { return m_data.value(key).toString(); }

private:
    static Ptr fromDictionary(const QVariantMap &dictionary, int depth);

    TreeNode *m_parent = nullptr;
    bool m_isLeaf = false;
    QList<Ptr> m_children;
    QVariantMap m_data;
};

} // namespace pf
