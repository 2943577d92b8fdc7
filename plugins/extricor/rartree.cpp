/*
 * Builds a folder tree from a flat list of archive items in one pass, then answers lookups on it.
 * The constructor walks each name component by component and has addNode make the nodes still
 * missing. Nodes refer to each other by index into one vector, and a hash maps full paths to those
 * indices. find gives such an index, toolPath turns it back into name bytes, and stripCount works
 * on those.
 */
#include "rartree.h"

namespace pf::extricor {

namespace {

bool dropped(QStringView c)
{
    return c.isEmpty() || c == u"." || c == u"..";
}

// Must agree with dropped(): toolPath counts components with this test against a depth the
// constructor counted with the other.
bool droppedBytes(const QByteArray &b, qsizetype from, qsizetype to)
{
    const qsizetype n = to - from;
    return n == 0 || (n == 1 && b[from] == '.') || (n == 2 && b[from] == '.' && b[from + 1] == '.');
}

} // namespace

QStringList RarTree::components(QStringView name)
{
    QStringList out;
    for (QStringView c : name.split(u'/'))
        if (!dropped(c))
            out.append(c.toString());
    return out;
}

RarTree::RarTree(std::vector<RarItem> items) : m_items(std::move(items))
{
    m_nodes.reserve(m_items.size() + 1);
    m_byPath.reserve(qsizetype(m_items.size()));
    m_nodes.push_back(Node{QStringLiteral("/"), 1, -1, 0, false, {}});
    QString path;
    for (size_t i = 0; i < m_items.size(); ++i) {
        // Keyed by bytes: "/" is ASCII, so no sequence of the name's UTF-8
        // spans a slash and each component's text is the text of its bytes.
        const QString name = fileNames::editableText(m_items[i].toolName);
        const bool cp866 = m_items[i].cp866;
        int folder = Root;
        path.clear();
        qsizetype pos = 0;
        while (pos <= name.size()) {
            qsizetype slash = name.indexOf(QLatin1Char('/'), pos);
            if (slash < 0)
                slash = name.size();
            const QStringView c = QStringView(name).mid(pos, slash - pos);
            pos = slash + 1;
            if (dropped(c))
                continue;
            // The slash is not appended yet, hence the + 1: after "/dir" (size 4) the name starts
            // at 5, the "a" of "/dir/a.txt".
            const int nameStart = int(path.size()) + 1;
            path += QLatin1Char('/');
            path += c;
            auto it = m_byPath.constFind(path);
            folder = it != m_byPath.constEnd() ? it.value() : addNode(folder, path, nameStart, cp866);
        }
        // A folder made on the way to a deeper item stays at -1 until an item names it itself.
        if (folder != Root && m_nodes[size_t(folder)].item < 0) {
            // The item whose node it is decides how its name is shown.
            m_nodes[size_t(folder)].item = qint32(i);
            m_nodes[size_t(folder)].cp866 = cp866;
        }
    }
}

int RarTree::addNode(int parent, const QString &path, int nameStart, bool cp866)
{
    const int index = int(m_nodes.size());
    m_nodes.push_back(Node{path, nameStart, -1, m_nodes[size_t(parent)].depth + 1, cp866, {}});
    // Looked up afresh by index, as push_back may have moved the nodes and left an earlier
    // reference dangling.
    m_nodes[size_t(parent)].children.push_back(index);
    m_byPath.insert(path, index);
    return index;
}

int RarTree::find(const QString &path) const
{
    // ".." is dropped, not resolved: "/dir/../a" looks for "/dir/a".
    const QStringList parts = components(path);
    if (parts.isEmpty())
        return Root;
    return m_byPath.value(QLatin1Char('/') + parts.join(QLatin1Char('/')), -1);
}

QString RarTree::displayName(int index) const
{
    if (index <= Root || index >= nodeCount())
        return {};
    const Node &n = m_nodes[size_t(index)];
    const QByteArray bytes = n.nameBytes();
    return n.cp866 ? decodeCp866(bytes) : fileNames::displayText(bytes);
}

bool RarTree::isFolder(int node) const
{
    // The index is not range-checked, so a -1 from find must be caught before. A file item with
    // nodes below it counts as a folder too.
    const Node &n = m_nodes[size_t(node)];
    return n.item < 0 || m_items[size_t(n.item)].folder || !n.children.empty();
}

QByteArray RarTree::toolPath(int index) const
{
    if (index <= Root || index >= nodeCount())
        return {};
    // The node's own item, or the first item below it.
    int n = index;
    // A node without an item was made on the way to a deeper one, so first children lead to an
    // item whose name passes through it.
    while (m_nodes[size_t(n)].item < 0) {
        if (m_nodes[size_t(n)].children.empty())
            return {};
        n = m_nodes[size_t(n)].children.front();
    }
    const QByteArray &name = m_items[size_t(m_nodes[size_t(n)].item)].toolName;
    // Cut it after as many kept components as the node is deep.
    const int depth = m_nodes[size_t(index)].depth;
    // For "/a/b" (depth 2) and the name "a/./b/c", "a" makes 1, "." is skipped, "b" makes 2, and
    // the cut gives "a/./b".
    int kept = 0;
    qsizetype pos = 0;
    while (pos <= name.size()) {
        qsizetype slash = name.indexOf('/', pos);
        if (slash < 0)
            slash = name.size();
        if (!droppedBytes(name, pos, slash) && ++kept == depth)
            return name.left(slash);
        pos = slash + 1;
    }
    return name;
}

int RarTree::stripCount(const QByteArray &toolPath)
{
    qsizetype end = toolPath.size();
    // Trailing slashes end no further component: for "dir/sub/" the end moves to 7, the slash
    // before it is at 3, and "dir/" counts 1.
    while (end > 0 && toolPath[end - 1] == '/')
        --end;
    const qsizetype last = toolPath.lastIndexOf('/', end - 1);
    if (last < 0)
        return 0;
    return int(toolPath.left(last + 1).count('/'));
}

} // namespace pf::extricor
