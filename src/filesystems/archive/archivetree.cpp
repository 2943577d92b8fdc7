#include "archivetree.h"

namespace pf {

namespace {
constexpr size_t IndexThreshold = 24;
}

ArchiveTree::ArchiveTree()
{
    Node root;
    root.path = QStringLiteral("/");
    root.hasSubTree = true;
    m_nodes.push_back(std::move(root));
    m_nameIndex.emplace_back();
}

QStringList ArchiveTree::pathComponents(const QString &name)
{
    QStringView s(name);
    if (s.startsWith(QLatin1Char('/')))
        s = s.mid(1);
    if (s.startsWith(QLatin1Char('/')))
        s = s.mid(1);
    if (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    if (s.isEmpty())
        return {};
    QStringList parts;
    for (QStringView part : s.split(QLatin1Char('/')))
        parts.append(part.toString());
    return parts;
}

QString ArchiveTree::parentPath(const QString &name)
{
    QStringView s(name);
    if (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    const qsizetype slash = s.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return s.left(slash).toString();
}

int ArchiveTree::childNamed(int folder, QStringView component) const
{
    if (const auto &index = m_nameIndex[size_t(folder)])
        return index->value(component, -1);
    for (qint32 child : m_nodes[size_t(folder)].children) {
        if (m_nodes[size_t(child)].name() == component)
            return child;
    }
    return -1;
}

void ArchiveTree::appendChild(int folder, int child)
{
    Node &f = m_nodes[size_t(folder)];
    f.children.push_back(child);
    auto &index = m_nameIndex[size_t(folder)];
    if (index) {
        index->insert(m_nodes[size_t(child)].name(), child); // the first of a name stays
        return;
    }
    if (f.children.size() > IndexThreshold) {
        index = std::make_unique<QHash<QStringView, qint32>>();
        index->reserve(qsizetype(f.children.size() * 2));
        for (qint32 c : f.children) {
            const QStringView n = m_nodes[size_t(c)].name();
            if (!index->contains(n))
                index->insert(n, c);
        }
    }
}

int ArchiveTree::add(const QString &name, qint32 item)
{
    const QStringList comps = pathComponents(name);
    if (comps.isEmpty())
        return -1;
    QString full = name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name;
    if (m_byPath.contains(full))
        return -1;
    QString parent = parentPath(name);

    int folder = Root;
    qsizetype first = 0;
    if (parent == m_cacheParent) {
        folder = m_cacheFolder;
        first = comps.size() - 1;
    }
    for (qsizetype i = first; i + 1 < comps.size(); ++i) {
        int child = childNamed(folder, comps[i]);
        if (child < 0) {
            Node implied;
            implied.path.reserve(32);
            implied.path += QLatin1Char('/');
            for (qsizetype k = 0; k <= i; ++k) {
                implied.path += comps[k];
                implied.path += QLatin1Char('/');
            }
            implied.nameStart = qint32(implied.path.size() - 1 - comps[i].size());
            implied.nameLength = qint32(comps[i].size());
            implied.hasSubTree = true;
            child = int(m_nodes.size());
            if (!m_byPath.contains(implied.path))
                m_byPath.insert(implied.path, child);
            m_nodes.push_back(std::move(implied));
            m_nameIndex.emplace_back();
            appendChild(folder, child);
        } else {
            m_nodes[size_t(child)].hasSubTree = true;
        }
        folder = child;
    }

    Node entry;
    const QString &last = comps.last();
    const qsizetype trailing = name.endsWith(QLatin1Char('/')) ? 1 : 0;
    entry.path = std::move(full);
    entry.nameStart = qint32(entry.path.size() - trailing - last.size());
    entry.nameLength = qint32(last.size());
    entry.item = item;
    const int index = int(m_nodes.size());
    m_byPath.insert(entry.path, index);
    m_nodes.push_back(std::move(entry));
    m_nameIndex.emplace_back();
    appendChild(folder, index);
    m_cacheParent = std::move(parent);
    m_cacheFolder = folder;
    return index;
}

int ArchiveTree::find(const QString &path) const
{
    if (path.isEmpty() || path == QLatin1String("/"))
        return Root;
    QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    auto it = m_byPath.constFind(p);
    if (it != m_byPath.constEnd())
        return it.value();
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    else
        p += QLatin1Char('/');
    it = m_byPath.constFind(p);
    if (it != m_byPath.constEnd())
        return it.value();
    return -1;
}

} // namespace pf
