#pragma once
// The terminal's bookmark tree: folders and bookmarks (saved ways of
// starting a session), exactly one default bookmark, the stored dictionary
// form under "Bookmarks", and the "Bonjour" group that shows ssh, sftp, ftp
// and telnet services of the local network while they are announced (never
// stored). Network services arrive through the netService… handlers; the
// Avahi browser (networkservicebrowser.h) calls them.
//
// Main thread only.
#include "treenode.h"

#include "base/servicebrowser.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace pf {

// Starts and stops the three service searches; the browser reports through
// the manager's handlers.
class NetServiceBrowsing {
public:
    virtual ~NetServiceBrowsing() = default;
    virtual void start(const QStringList &types) = 0;
    virtual void resolve(const NetService &service) = 0;
};

class ZOAddressBookMgr {
public:
    static ZOAddressBookMgr &sharedInstance();
    ZOAddressBookMgr();
    ~ZOAddressBookMgr();

    // Network services.
    void netServiceDidNotResolve(const NetService &service);
    void netServiceDidResolveAddress(const NetService &service, const QList<QHostAddress> &addresses);
    void netServiceBrowserDidRemoveService(const NetService &service);
    void netServiceBrowserDidFindService(const NetService &service);
    // Made on first use of locateBonjourServices; tests install their own.
    using BrowserFactory = std::function<std::unique_ptr<NetServiceBrowsing>(ZOAddressBookMgr &)>;
    static void setBrowserFactory(BrowserFactory factory);
    void locateBonjourServices();

    // There is no older bookmark archive on Linux: reads and deletes nothing.
    void migrateOldBookmarks() {}

    // Name paths ("Work/Server"); an empty map when nothing or a folder is reached.
    QVariantMap dataForBookmarkWithName(const QString &path) const;
    QVariantMap defaultBookmarkData() const;
    void setDefaultBookmark(TreeNode *node);
    TreeNode *defaultBookmark() const { return m_default; }
    TreeNode *rootNode() const { return m_bookmarks.get(); }
    // Every node argument that is nullptr means the root.
    void deleteBookmarkNode(TreeNode *node);
    void setBookmarkWithData(const QVariantMap &data, TreeNode *node);
    void addBookmarkWithData(const QVariantMap &data, TreeNode *folder);
    void addFolder(const QString &name, TreeNode *folder);
    void setObjectValue(const QVariant &value, const QString &key, TreeNode *node);
    QVariant objectForKey(const QString &key, TreeNode *node) const;
    int numberOfChildrenOfItem(TreeNode *node) const;
    bool isExpandable(TreeNode *node) const;
    TreeNode *child(int index, TreeNode *node) const;
    TreeNode::Ptr childPtr(int index, TreeNode *node) const;
    bool mayDeleteBookmarkNode(const TreeNode *node) const;
    QVariantMap bookmarks() const;
    void setBookmarks(const QVariant &dictionary);

    TreeNode *bonjourGroup() const { return m_bonjourGroup.get(); }

    // The command of a new default bookmark for this environment.
    static QString defaultCommand();
    // A record with the three default profile names filled in.
    static QVariantMap recordWithDefaultProfiles();

private:
    TreeNode *node(TreeNode *n) const { return n ? n : m_bookmarks.get(); }
    void postReload() const;
    TreeNode::Ptr bonjourServiceTypeNode(const QString &type);
    static TreeNode *findNamed(TreeNode *folder, const QString &name, int depth);
    static TreeNode *findDefault(TreeNode *folder, const TreeNode *skip, int depth);
    void makeDefaultBookmark();
    void ensureDefaultInTree();
    int pendingIndex(const NetService &s) const;

    TreeNode::Ptr m_bookmarks;
    TreeNode *m_default = nullptr; // a node of the tree; never one that left it
    // The default before a network bookmark took its place; it returns when
    // that bookmark goes away (checked to be still in the tree).
    TreeNode *m_storedDefault = nullptr;
    bool containsNode(const TreeNode *folder, const TreeNode *node, int depth) const;
    TreeNode::Ptr m_bonjourGroup;
    QList<NetService> m_bonjourServices; // found, not yet resolved
    std::unique_ptr<NetServiceBrowsing> m_browser;
};

} // namespace pf
