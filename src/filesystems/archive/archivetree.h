#pragma once
// The folder tree of an archive's entries. Built once while the archive
// opens (in archive order), read-only afterwards, so every thread may read
// it without a lock.
//
// An entry node's path is the entry's name with one "/" put in front when
// it lacks one (docs/a.txt -> /docs/a.txt, docs/ -> /docs/). A folder that
// only occurs inside other names is an implied folder whose path is "/"
// followed by each component and a "/" (/docs/img/). The root is node 0 and
// has the path "/".
#include "base/heap.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <vector>

namespace pf {

class ArchiveTree {
public:
    static constexpr int Root = 0;
    static constexpr int NoItem = -1;

    struct Node {
        // "Path" is the first pathLength characters of text. An implied
        // folder shares the text of the entry that implied it (its path is
        // a prefix of that entry's), so a deep name costs its own length
        // once, not once per folder it implies.
        QString text;
        qint32 pathLength = 0;
        qint32 nameStart = 0;  // "Name" is path.mid(nameStart, nameLength)
        qint32 nameLength = 0;
        qint32 item = NoItem;  // index of the entry's record; NoItem for an implied folder
        bool hasSubTree = false; // "SubTree" exists (implied folders, and entries that got children)
        std::vector<qint32> children; // in the order they were placed
        QStringView pathView() const { return QStringView(text).left(pathLength); }
        QString path() const { return pathLength == text.size() ? text : text.left(pathLength); }
        QStringView name() const { return QStringView(text).mid(nameStart, nameLength); }
        bool isEntry() const { return item != NoItem; }
    };

    // Names longer than this (in bytes, as stored) or with more components
    // than MaxComponents are refused: no file system could hold them.
    static constexpr qsizetype MaxNameBytes = 4096;
    static constexpr qsizetype MaxComponents = 2048;
    // add()'s answer for a refused name.
    static constexpr int Refused = -2;

    ArchiveTree();

    // Places one entry reported by a reader; answers its node, -1 when the
    // entry was dropped (a path already present, or a name without any
    // component), or Refused for a name too long or too deep. Linear in the
    // name's length.
    int add(QStringView name, qint32 item);
    // A name's path text and hash made ahead, on any thread: add() then
    // only places it (a reader can prepare while another thread adds).
    struct PreparedName {
        QString full;     // "/" + name, or the name when it starts with "/"
        size_t hash = 0;  // hashOf(full)
        bool ownSlash = false; // the name itself started with "/"
        QStringView name() const { return ownSlash ? QStringView(full) : QStringView(full).mid(1); }
    };
    static PreparedName prepare(QStringView name);
    int add(PreparedName prepared, qint32 item);
    // Room for this many entries (a hint from the archive's own count).
    void reserve(qsizetype entries);

    // The node stored under a path ("/" is the root). A folder is also found
    // with or without its trailing "/", so the way up from /docs/img/ (which
    // asks for /docs/) reaches a tar folder stored as /docs. -1 when unknown.
    int find(const QString &path) const;
    const Node &node(int index) const { return m_nodes[size_t(index)]; }
    int nodeCount() const { return int(m_nodes.size()); }

    // pathComponents: one leading "/" dropped (a second one too), one
    // trailing "/" dropped, the rest split at every "/".
    static QStringList pathComponents(const QString &name);
    // The name without its last component: a/b/c -> a/b, docs/ -> "", /x -> "/".
    static QString parentPath(const QString &name);

private:
    int childNamed(int folder, QStringView component);
    void appendChild(int folder, int child);

    // "treeHash": every node but the root, by path. Open addressing over
    // node indexes with each path's hash kept beside it, so growing never
    // reads the paths again (they are cold by then).
    struct Slot {
        quint32 hash = 0;
        qint32 node = -1;
    };
    // A path's hash, chained over its "/"-separated segments, so the hashes
    // of all of a name's folder prefixes come in one pass over the name.
    static size_t hashOf(QStringView path);
    static quint64 segmentHash(QStringView segment);
    static quint64 chain(quint64 state, QStringView segment);
    // The node holding the path, or -1.
    int lookup(QStringView path, size_t hash) const;
    // Enters the node under its path unless the path is there; answers the
    // node that holds the path now.
    int insertIfAbsent(int node, size_t hash);
    void growIndex();

    heap::BigVector<Node> m_nodes;
    heap::BigVector<Slot> m_slots;
    size_t m_used = 0;
    // Name index of folders with many children, so placing a flat archive
    // of 100,000 entries stays linear. The views point into node paths,
    // whose text never moves once created.
    std::vector<std::unique_ptr<QHash<QStringView, qint32>>> m_nameIndex;
    // Placement cache: the parent path of the last placed entry and the
    // folder it went into.
    QString m_cacheParent;
    int m_cacheFolder = Root;
};

} // namespace pf
