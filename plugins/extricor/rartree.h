#pragma once
// The item tree of a RAR archive: the root stands for "/", every path
// component is a child node under its name. Names are split at "/", and
// empty, "." and ".." components are dropped, so no stored name can make a
// node that climbs out of the tree or a row that passes for the way up; a
// name with no component left is not shown. When two items reach the same
// node, the first keeps it (bsdtar hands out the first match too). Built
// once, read-only afterwards: any thread may read it.
#include "rarblockwalk.h"

#include <QHash>
#include <QString>
#include <vector>

namespace pf::extricor {

class RarTree {
public:
    static constexpr int Root = 0;

    struct Node {
        QString path;            // "/dir/a.txt"; the root's is "/"
        qint32 nameStart = 1;    // the last component starts here
        qint32 item = -1;        // index of the item whose node this is; -1 for a folder only implied
        qint32 depth = 0;        // components from the root
        std::vector<qint32> children; // in archive order
        QStringView name() const { return QStringView(path).mid(nameStart); }
    };

    explicit RarTree(std::vector<RarItem> items);

    // The node a path leads to ("/", "/dir", "/dir/", "dir//a.txt"; empty
    // components are ignored); -1 when it leads nowhere.
    int find(const QString &path) const;
    const Node &node(int index) const { return m_nodes[size_t(index)]; }
    const RarItem *item(int node) const
    {
        const qint32 i = m_nodes[size_t(node)].item;
        return i < 0 ? nullptr : &m_items[size_t(i)];
    }
    bool isFolder(int node) const;
    int nodeCount() const { return int(m_nodes.size()); }
    const std::vector<RarItem> &items() const { return m_items; }

    // What bsdtar is asked for to reach a node: the item's own name bytes,
    // or for a folder only implied, the matching first part of the name of
    // an item below it (so "./dir//a" gives "./dir"). Empty for the root.
    QByteArray toolPath(int node) const;
    // The --strip-components count that leaves a node's last component
    // first: the "/" characters before it in its tool path.
    static int stripCount(const QByteArray &toolPath);

    // The components of a name that make tree nodes.
    static QStringList components(QStringView name);

private:
    int addNode(int parent, const QString &path, int nameStart);

    std::vector<RarItem> m_items;
    std::vector<Node> m_nodes;
    QHash<QString, qint32> m_byPath; // every node but the root
};

} // namespace pf::extricor
