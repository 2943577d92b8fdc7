#include "archivetree.h"

#include <QRandomGenerator>
#include <QVarLengthArray>
#include <array>
#include <cstring>

namespace pf {

namespace {
constexpr size_t IndexThreshold = 24;
}

ArchiveTree::ArchiveTree()
{
    Node root;
    root.text = QStringLiteral("/");
    root.pathLength = 1;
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

int ArchiveTree::childNamed(int folder, QStringView component)
{
    const Node &f = m_nodes[size_t(folder)];
    auto &index = m_nameIndex[size_t(folder)];
    // Folders get their name index on the first lookup once they are big:
    // a flat archive that never looks anything up in its root builds none.
    if (!index && f.children.size() > IndexThreshold) {
        index = std::make_unique<QHash<QStringView, qint32>>();
        index->reserve(qsizetype(f.children.size() * 2));
        for (qint32 c : f.children) {
            const QStringView n = m_nodes[size_t(c)].name();
            if (!index->contains(n))
                index->insert(n, c);
        }
    }
    if (index)
        return index->value(component, -1);
    for (qint32 child : f.children) {
        if (m_nodes[size_t(child)].name() == component)
            return child;
    }
    return -1;
}

void ArchiveTree::appendChild(int folder, int child)
{
    m_nodes[size_t(folder)].children.push_back(child);
    if (auto &index = m_nameIndex[size_t(folder)]) {
        const QStringView n = m_nodes[size_t(child)].name();
        if (!index->contains(n)) // the first of a name stays
            index->insert(n, child);
    }
}

void ArchiveTree::reserve(qsizetype entries)
{
    entries = std::min<qsizetype>(entries, 1 << 22);
    // Room that is never used costs no memory (the pages of a big array are
    // made on first touch), while growing copies the whole array into
    // fresh pages: a generous hint is cheap. The index is filled in as it
    // is made, so it grows with what is placed beyond a modest start.
    m_nodes.reserve(size_t(entries) + 1);
    m_nameIndex.reserve(size_t(entries) + 1);
    while (m_slots.size() < size_t(std::min<qsizetype>(entries, 1 << 17)) * 2)
        growIndex();
}

namespace {
inline quint64 rotl(quint64 x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 with a key chosen at random per process: names come from
// outside, and a keyed hash keeps them from piling up on purpose. (Qt's own
// string hash of this version leaves many equal low 32 bits for paths that
// differ only in a few digits.)
quint64 sipHash13(const uchar *data, size_t len)
{
    static const std::array<quint64, 2> key = [] {
        std::array<quint64, 2> k;
        QRandomGenerator::system()->fillRange(k.data(), 2);
        return k;
    }();
    quint64 v0 = 0x736f6d6570736575ull ^ key[0];
    quint64 v1 = 0x646f72616e646f6dull ^ key[1];
    quint64 v2 = 0x6c7967656e657261ull ^ key[0];
    quint64 v3 = 0x7465646279746573ull ^ key[1];
    auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    const size_t blocks = len / 8;
    for (size_t i = 0; i < blocks; ++i) {
        quint64 m;
        std::memcpy(&m, data + i * 8, 8);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    quint64 last = quint64(len) << 56;
    const size_t tail = len % 8;
    if (tail) {
        quint64 t = 0;
        std::memcpy(&t, data + blocks * 8, tail);
        last |= t;
    }
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}
} // namespace

quint64 ArchiveTree::segmentHash(QStringView segment)
{
    return sipHash13(reinterpret_cast<const uchar *>(segment.data()), size_t(segment.size()) * sizeof(QChar));
}

quint64 ArchiveTree::chain(quint64 state, QStringView segment)
{
    // A bijective mix of the state with the segment's keyed hash.
    quint64 x = (state ^ segmentHash(segment)) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

size_t ArchiveTree::hashOf(QStringView path)
{
    // Every segment between "/"s, empty ones included (as split gives
    // them), without making a list of them.
    quint64 h = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'), start);
        if (slash < 0) {
            h = chain(h, path.sliced(start));
            return size_t(h);
        }
        h = chain(h, path.sliced(start, slash - start));
        start = slash + 1;
    }
}

int ArchiveTree::lookup(QStringView path, size_t hash) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.node < 0)
            return -1;
        if (slot.hash == quint32(hash) && m_nodes[size_t(slot.node)].pathView() == path)
            return slot.node;
    }
}

void ArchiveTree::growIndex()
{
    heap::BigVector<Slot> old = std::move(m_slots);
    const size_t size = std::max<size_t>(64, old.size() * 2);
    heap::reserveForWriting(m_slots, size);
    m_slots.assign(size, Slot());
    const size_t mask = m_slots.size() - 1;
    for (const Slot &slot : old) {
        if (slot.node < 0)
            continue;
        // Only the low 32 bits were kept; they place the slot as well.
        size_t i = slot.hash & mask;
        while (m_slots[i].node >= 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

int ArchiveTree::insertIfAbsent(int node, size_t hash)
{
    if ((m_used + 1) * 2 > m_slots.size())
        growIndex();
    const size_t mask = m_slots.size() - 1;
    const QStringView path = m_nodes[size_t(node)].pathView();
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.node < 0)
            break;
        if (slot.hash == quint32(hash) && m_nodes[size_t(slot.node)].pathView() == path)
            return slot.node;
    }
    m_slots[i] = Slot{quint32(hash), qint32(node)};
    ++m_used;
    return node;
}

ArchiveTree::PreparedName ArchiveTree::prepare(QStringView name)
{
    PreparedName p;
    p.ownSlash = name.startsWith(QLatin1Char('/'));
    if (p.ownSlash) {
        p.full = name.toString();
    } else {
        p.full.reserve(name.size() + 1);
        p.full += QLatin1Char('/');
        p.full += name;
    }
    p.hash = hashOf(p.full);
    return p;
}

int ArchiveTree::add(QStringView name, qint32 item)
{
    return add(prepare(name), item);
}

int ArchiveTree::add(PreparedName prepared, qint32 item)
{
    const QStringView name = prepared.name();
    // The components as pathComponents gives them, as views into the name.
    QStringView s = name;
    if (s.startsWith(QLatin1Char('/')))
        s = s.mid(1);
    if (s.startsWith(QLatin1Char('/')))
        s = s.mid(1);
    const bool trailing = s.endsWith(QLatin1Char('/'));
    if (trailing)
        s.chop(1);
    if (s.isEmpty())
        return -1;
    if (name.size() > MaxNameBytes)
        return Refused;
    // One pass over the components: their "/"s (how many, the last) and the
    // name's length in bytes as stored (UTF-8: a character takes up to
    // three, a surrogate pair four; the "/"s cut off take one each).
    qsizetype slashes = 0;
    qsizetype lastSlash = -1;
    qsizetype bytes = name.size() - s.size();
    {
        const char16_t *u = s.utf16();
        for (qsizetype i = 0, n = s.size(); i < n; ++i) {
            const char16_t c = u[i];
            if (c < 0x80) {
                ++bytes;
                if (c == u'/') {
                    ++slashes;
                    lastSlash = i;
                }
            } else {
                bytes += c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
            }
        }
    }
    if (slashes >= MaxComponents || bytes > MaxNameBytes)
        return Refused;

    // The entry's node comes first; implied folders made below take the
    // indexes after it (indexes say nothing about order). A path that is
    // there already drops the entry.
    const int index = int(m_nodes.size());
    const size_t hash = prepared.hash;
    m_nodes.emplace_back();
    m_nodes.back().text = std::move(prepared.full);
    const QString &full = m_nodes.back().text;
    m_nodes.back().pathLength = qint32(full.size());
    // The slot is a random place in a large table: ask for it now and work
    // out the parent meanwhile.
    if ((m_used + 1) * 2 <= m_slots.size())
        __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);

    // The parent path: the name without its last component (parentPath).
    // The name is the "/"s cut off in front, then the components: its last
    // "/" is the components' last, else the last of those in front.
    QStringView n = name;
    if (n.endsWith(QLatin1Char('/')))
        n.chop(1);
    const qsizetype front = s.data() - name.data();
    const qsizetype slash = lastSlash >= 0 ? front + lastSlash : front - 1;
    const QStringView parent = slash < 0 ? QStringView(u"") : slash == 0 ? QStringView(u"/") : n.left(slash);
    const qsizetype lastStart = lastSlash + 1;
    const QStringView last = s.mid(lastStart);
    const bool cached = parent.size() == m_cacheParent.size()
        && std::memcmp(parent.data(), m_cacheParent.constData(), size_t(parent.size()) * sizeof(QChar)) == 0;

    if (insertIfAbsent(index, hash) != index) {
        m_nodes.pop_back();
        return -1;
    }
    m_nameIndex.emplace_back();

    int folder = Root;
    if (!cached) {
        // Walk from the root through every component but the last. An
        // implied folder's path "/c0/.../ci/" is a prefix of "/" + s: they
        // share that text, and their hashes chain along it.
        const QString impliedText = full.size() == s.size() + 1 ? full : QLatin1Char('/') + s.toString();
        quint64 state = chain(0, QStringView()); // the empty segment before the first "/"
        qsizetype start = 1; // where component i starts in impliedText
        const qsizetype folders = slashes; // every "/" of the components ends a folder
        for (qsizetype i = 0; i < folders; ++i) {
            qsizetype end = impliedText.indexOf(QLatin1Char('/'), start);
            const QStringView comp = QStringView(impliedText).mid(start, end - start);
            state = chain(state, comp);
            int child = childNamed(folder, comp);
            if (child < 0) {
                Node implied;
                implied.text = impliedText;
                implied.pathLength = qint32(end + 1);
                implied.nameStart = qint32(start);
                implied.nameLength = qint32(comp.size());
                implied.hasSubTree = true;
                child = int(m_nodes.size());
                const size_t hash = size_t(chain(state, QStringView())); // the trailing "/"
                m_nodes.push_back(std::move(implied));
                m_nameIndex.emplace_back();
                insertIfAbsent(child, hash);
                appendChild(folder, child);
            } else {
                m_nodes[size_t(child)].hasSubTree = true;
            }
            folder = child;
            start = end + 1;
        }
        m_cacheParent = parent.toString();
    } else {
        folder = m_cacheFolder;
    }

    Node &entry = m_nodes[size_t(index)];
    entry.nameStart = qint32(entry.text.size() - (trailing ? 1 : 0) - last.size());
    entry.nameLength = qint32(last.size());
    entry.item = item;
    appendChild(folder, index);
    m_cacheFolder = folder;
    return index;
}

int ArchiveTree::find(const QString &path) const
{
    if (path.isEmpty() || path == QLatin1String("/"))
        return Root;
    QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    int found = lookup(p, hashOf(p));
    if (found >= 0)
        return found;
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    else
        p += QLatin1Char('/');
    return lookup(p, hashOf(p));
}

} // namespace pf
