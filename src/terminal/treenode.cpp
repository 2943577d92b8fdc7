/*
 * Builds, edits and stores the bookmark tree. A parent holds its children through shared pointers
 * while the link back is a plain pointer, so insertChild and removeChild change both sides
 * together and the destructor clears the links that still point to it. Loading goes from
 * treeFromDictionary through the recursive fromDictionary, and dictionary writes the same keys
 * back.
 */
#include "treenode.h"

#include "keys.h"

namespace pf {

using namespace termkeys;

TreeNode::Ptr TreeNode::make(const QVariantMap &data, bool leaf)
{
    auto node = std::make_shared<TreeNode>();
    node->m_data = data;
    node->m_isLeaf = leaf;
    return node;
}

TreeNode::~TreeNode()
{
    for (const Ptr &child : std::as_const(m_children)) {
        // setNodeParent may have pointed the child elsewhere; such a link is left as it is.
        if (child->m_parent == this)
            child->m_parent = nullptr;
    }
}

TreeNode::Ptr TreeNode::treeFromDictionary(const QVariant &dictionary)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return make({}, true);
    return fromDictionary(dictionary.toMap(), 0);
}

TreeNode::Ptr TreeNode::fromDictionary(const QVariantMap &dictionary, int depth)
{
    const QVariant data = dictionary.value(NodeData);
    // Presence of "Group Node" makes this node a folder, whatever it holds.
    Ptr node = make(data.typeId() == QMetaType::QVariantMap ? data.toMap() : QVariantMap(),
                    !dictionary.contains(GroupNode));
    // The root has depth 0, so a folder at depth 128 keeps its record but its entries are not
    // read.
    if (depth >= kMaxDepth)
        return node;
    const QVariant entries = dictionary.value(Entries);
    if (entries.typeId() != QMetaType::QVariantList)
        return node;
    const QVariantList list = entries.toList();
    for (const QVariant &entry : list) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        Ptr child;
        // Stricter than the test for the node itself: a child is a folder only when the value is
        // the string Yes, not by the key's mere presence.
        if (map.value(GroupNode).typeId() == QMetaType::QString && map.value(GroupNode).toString() == Yes) {
            child = fromDictionary(map, depth + 1);
        } else {
            // A bookmark keeps only its record; stored children are dropped.
            const QVariant childData = map.value(NodeData);
            child = make(childData.typeId() == QMetaType::QVariantMap ? childData.toMap() : QVariantMap(), true);
        }
        node->appendChild(child);
    }
    return node;
}

QVariantMap TreeNode::dictionary() const
{
    QVariantMap out;
    out.insert(NodeData, m_data);
    // The value must be Yes, or fromDictionary would read a nested folder back as a bookmark.
    if (!m_isLeaf)
        out.insert(GroupNode, Yes);
    QVariantList entries;
    entries.reserve(m_children.size());
    for (const Ptr &child : m_children)
        entries.append(child->dictionary());
    out.insert(Entries, entries);
    return out;
}

bool TreeNode::isDescendantOfNode(const TreeNode *node) const
{
    // The climb starts at the node itself, so a node counts as its own descendant;
    // minimumNodeCoverFromNodesInArray relies on this.
    for (const TreeNode *n = this; n; n = n->m_parent) {
        if (n == node)
            return true;
    }
    return false;
}

bool TreeNode::isDescendantOfNodeInArray(const QList<Ptr> &nodes) const
{
    for (const Ptr &node : nodes) {
        if (isDescendantOfNode(node.get()))
            return true;
    }
    return false;
}

TreeNode::Ptr TreeNode::childAtIndex(int index) const
{
    if (index < 0 || index >= m_children.size())
        return nullptr;
    return m_children.at(index);
}

int TreeNode::indexOfChild(const TreeNode *child) const
{
    for (int i = 0; i < m_children.size(); ++i) {
        if (m_children.at(i).get() == child)
            return i;
    }
    return -1;
}

void TreeNode::removeFromParent()
{
    // The parent's list may hold the last reference, so a caller that goes on using the node needs
    // a Ptr of its own.
    if (m_parent)
        m_parent->removeChild(this);
}

void TreeNode::removeChild(const TreeNode *child)
{
    const int i = indexOfChild(child);
    if (i < 0)
        return;
    Ptr keep = m_children.at(i); // the caller may hold the last other reference
    keep->m_parent = nullptr;
    m_children.removeAt(i);
}

void TreeNode::removeChildrenIdenticalTo(const QList<Ptr> &nodes)
{
    // Pass only children of this node, none of them null: the parent link is cleared before the
    // node is looked up in the list.
    for (const Ptr &node : nodes)
        node->m_parent = nullptr;
    for (const Ptr &node : nodes) {
        const int i = indexOfChild(node.get());
        if (i >= 0)
            m_children.removeAt(i);
    }
}

void TreeNode::insertChild(const Ptr &child, int index)
{
    if (!child || child.get() == this)
        return;
    const Ptr keep = child; // child may name an entry of the list it leaves
    if (keep->m_parent)
        keep->m_parent->removeChild(keep.get()); // a node is in one folder, once
    // The index counts the list after the child has left it. Moving A to 2 in A, B, C first leaves
    // B, C and then gives B, C, A.
    index = std::clamp(index, 0, numberOfChildren());
    m_children.insert(index, keep);
    keep->m_parent = this;
}

void TreeNode::insertChildren(const QList<Ptr> &children, int index)
{
    // Each child lands one place after the one before, so X and Y put at 1 into A, B give A, X, Y,
    // B.
    for (const Ptr &child : children)
        insertChild(child, index++);
}

// Reduces a set of nodes to those not inside another one of the set, so that moving or deleting
// them handles each subtree once. For a, F, b with a inside folder F, the climb from a takes F out
// of the work list, and the answer is F, b.
QList<TreeNode::Ptr> TreeNode::minimumNodeCoverFromNodesInArray(const QList<Ptr> &nodes)
{
    QList<Ptr> work = nodes;
    QList<Ptr> result;
    auto indexIn = [](const QList<Ptr> &list, const TreeNode *n) {
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).get() == n)
                return i;
        }
        return -1;
    };
    while (!work.isEmpty()) {
        Ptr node = work.takeFirst();
        // Climb to the highest ancestor that is itself in the work list.
        while (node->m_parent) {
            const int pi = indexIn(work, node->m_parent);
            if (pi < 0)
                break;
            node = work.takeAt(pi);
        }
        // As a node is its own descendant, this also turns away a duplicate of one already in the
        // result.
        if (!node->isDescendantOfNodeInArray(result))
            result.append(node);
        const int again = indexIn(work, node.get());
        if (again >= 0)
            work.removeAt(again);
    }
    // A node taken before its ancestor joined the result is inside it:
    // only the topmost nodes stay.
    QList<Ptr> top;
    // The climb stops at a parent that is not in the list. If g lies in M, M in F, and only g and
    // F were given, g enters the result before F does; this pass removes it.
    for (const Ptr &n : result) {
        bool inside = false;
        for (const Ptr &other : result)
            inside = inside || (other != n && n->isDescendantOfNode(other.get()));
        if (!inside)
            top.append(n);
    }
    return top;
}

} // namespace pf
