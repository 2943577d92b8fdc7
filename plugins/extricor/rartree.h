#pragma once
// The item tree of a RAR archive: the root stands for "/", every path
// component is a child node under its name. A node is keyed by the bytes
// its items name it with (bsdtar's names, which are also the names written
// to disk), kept as editable text (fileNames::editableText: valid UTF-8
// decoded, any other byte b as the lone surrogate U+DC00 + b), so one
// folder is one node whichever way its items' names were stored, and a
// path turns back into the exact bytes. Only the text a row shows is
// decoded (displayName). Names are split at "/", and empty, "." and ".."
// components are dropped, so no stored name can make a node that climbs
// out of the tree or a row that passes for the way up; a name with no
// component left is not shown. When two items reach the same node, the
// first keeps it (bsdtar hands out the first match too). Built once,
// read-only afterwards: any thread may read it.
#include "rarblockwalk.h"

#include "base/filenames.h"

#include <QHash>
#include <QString>
#include <vector>

namespace pf::extricor {

class RarTree {
public:
    static constexpr int Root = 0;

    struct Node {
        QString path;            // "/dir/a.txt" as editable text of its bytes; the root's is "/"
        qint32 nameStart = 1;    // the last component starts here
        qint32 item = -1;        // index of the item whose node this is; -1 for a folder only implied
        qint32 depth = 0;        // components from the root
        bool cp866 = false;      // its name is shown as code page 866 (see displayName)
        std::vector<qint32> children; // in archive order
        QStringView name() const { return QStringView(path).mid(nameStart); }
        // The exact bytes of the last component.
        QByteArray nameBytes() const { return fileNames::bytesOfEditableText(name().toString()); }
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

    // The text a node's row shows: its name's bytes in code page 866 when
    // the item that named it stored no Unicode name, else as UTF-8 (a byte
    // that is not UTF-8 written as "\xFF"). Empty for the root.
    QString displayName(int node) const;

private:
    int addNode(int parent, const QString &path, int nameStart, bool cp866);

    std::vector<RarItem> m_items;
    std::vector<Node> m_nodes;
    QHash<QString, qint32> m_byPath; // every node but the root
};

} // namespace pf::extricor
