/*
 * Keeps a tree of bookmark records in memory and announces edits to it through the notification
 * centre. setBookmarks builds the tree from a stored dictionary and bookmarks() turns it back into
 * one without the network group. A network service passes through the handlers in order: finding
 * it puts it on the pending list and asks for its address, resolving it makes a bookmark, and its
 * removal takes that bookmark out. The tree owns its nodes while m_default and m_storedDefault are
 * plain pointers into it, so removing a node means clearing m_default if it is affected and then
 * letting ensureDefaultInTree choose a successor.
 */
#include "zoaddressbookmgr.h"

#include "base/notificationcenter.h"
#include "keys.h"
#include "terminallog.h"
#include "zorazkeybindingmgr.h"
#include "zorazprofilemgrs.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

namespace pf {

using namespace termkeys;

namespace {
ZOAddressBookMgr::BrowserFactory &browserFactory()
{
    // Built on the first call, so a factory can be installed at any point of start-up, before a
    // manager exists.
    static ZOAddressBookMgr::BrowserFactory factory;
    return factory;
}
// Bounds the recursive searches below: a folder nested deeper than this counts as having no match
// instead of using up the stack.
constexpr int kMaxSearchDepth = TreeNode::kMaxDepth + 2;
} // namespace

ZOAddressBookMgr &ZOAddressBookMgr::sharedInstance()
{
    static ZOAddressBookMgr instance;
    return instance;
}

// Starts with an empty root and no default. Until setBookmarks has run, defaultBookmarkData
// normally gives an empty map.
ZOAddressBookMgr::ZOAddressBookMgr() : m_bookmarks(TreeNode::make()) {}
ZOAddressBookMgr::~ZOAddressBookMgr() = default;

// The factory is shared by all managers. A manager that already has a browser keeps it, so install
// the factory before the first locateBonjourServices.
void ZOAddressBookMgr::setBrowserFactory(BrowserFactory factory) { browserFactory() = std::move(factory); }

// Callers post after their change is complete, so observers that read the tree find it in its new
// state.
void ZOAddressBookMgr::postReload() const
{
    NotificationCenter::defaultCenter().post(ReloadAddressBook);
}

// With USER set, the shell comes from SHELL, then from the password database, and gets " -l":
// SHELL=/bin/zsh gives "/bin/zsh -l". Without USER, SHELL is returned as it is, "/bin/zsh". Bash
// is the last resort in both cases.
QString ZOAddressBookMgr::defaultCommand()
{
    const QByteArray user = qgetenv("USER");
    const QByteArray shell = qgetenv("SHELL");
    if (!user.isEmpty()) {
        // "login -fp" needs root on Linux: the user's login shell as a login shell.
        QString program = QString::fromLocal8Bit(shell);
        if (program.isEmpty()) {
            // getpwnam returns storage that a later call may overwrite, so the shell is copied at
            // once. A missing user or an empty shell field falls through to bash.
            if (const passwd *pw = getpwnam(user.constData()); pw && pw->pw_shell && *pw->pw_shell)
                program = QString::fromLocal8Bit(pw->pw_shell);
        }
        if (program.isEmpty())
            return QStringLiteral("/bin/bash --login");
        return program + QStringLiteral(" -l");
    }
    if (!shell.isEmpty())
        return QString::fromLocal8Bit(shell);
    return QStringLiteral("/bin/bash --login");
}

QVariantMap ZOAddressBookMgr::recordWithDefaultProfiles()
{
    // A manager without a default profile gives "" for that key.
    return {{TerminalProfile, zOrazTerminalProfileMgr::singleInstance().defaultProfileName()},
            {DisplayProfile, zOrazDisplayProfileMgr::singleInstance().defaultProfileName()},
            {KeyboardProfile, zOrazKeyBindingMgr::singleInstance().globalProfileName()}};
}

// Appends to the end of the root and does not clear an older mark, so call it only when the tree
// has no default.
void ZOAddressBookMgr::makeDefaultBookmark()
{
    QVariantMap record = recordWithDefaultProfiles();
    const QString command = defaultCommand();
    record.insert(Name, DefaultName);
    record.insert(Command, command);
    record.insert(Description, command);
    record.insert(WorkingDirectory, QDir::homePath());
    record.insert(DefaultBookmark, Yes);
    TreeNode::Ptr node = TreeNode::make(record, true);
    m_bookmarks->appendChild(node);
    // The tree now shares ownership of the node, which keeps this plain pointer valid after the
    // local one goes.
    m_default = node.get();
}

// Depth-first in child order, so the first marked leaf wins. A mark on a folder is ignored, and
// the subtree at skip is not entered.
TreeNode *ZOAddressBookMgr::findDefault(TreeNode *folder, const TreeNode *skip, int depth)
{
    if (depth > kMaxSearchDepth)
        return nullptr;
    for (const TreeNode::Ptr &child : folder->children()) {
        if (child.get() == skip)
            continue;
        if (child->isLeaf()) {
            if (child->stringForKey(DefaultBookmark) == Yes)
                return child.get();
        } else if (TreeNode *found = findDefault(child.get(), skip, depth + 1)) {
            return found;
        }
    }
    return nullptr;
}

void ZOAddressBookMgr::setBookmarks(const QVariant &dictionary)
{
    // Both pointers refer to nodes of the old tree and must be cleared before that tree is
    // released below. The network group outlives it, so it is detached from the old root first.
    m_default = nullptr;
    m_storedDefault = nullptr;
    if (m_bonjourGroup)
        m_bonjourGroup->removeFromParent();
    m_bookmarks = TreeNode::treeFromDictionary(dictionary);
    // The root has to accept children whatever the dictionary held.
    m_bookmarks->setIsLeaf(false);
    m_default = findDefault(m_bookmarks.get(), nullptr, 0);
    if (!m_default)
        makeDefaultBookmark();
    // Added only after the default was settled, so a network bookmark cannot be picked as default
    // here and the group ends up last.
    if (m_bonjourGroup && m_bonjourGroup->numberOfChildren() > 0)
        m_bookmarks->appendChild(m_bonjourGroup);
}

QVariantMap ZOAddressBookMgr::bookmarks() const
{
    // The group is taken out while the dictionary is made and then put back at its old index, so a
    // const call leaves the order unchanged. The local pointer keeps the group alive in between.
    int position = -1;
    TreeNode::Ptr group = m_bonjourGroup;
    if (group && group->nodeParent() == m_bookmarks.get()) {
        position = m_bookmarks->indexOfChild(group.get());
        m_bookmarks->removeChild(group.get());
    }
    QVariantMap out = m_bookmarks->dictionary();
    if (position >= 0)
        m_bookmarks->insertChild(group, position);
    return out;
}

void ZOAddressBookMgr::setDefaultBookmark(TreeNode *node)
{
    if (!node)
        return;
    // Moving to a network bookmark remembers the ordinary default it replaces. Going from "Work"
    // to one service and then to another keeps "Work" remembered, since the second step starts
    // from a network bookmark. Choosing an ordinary bookmark forgets it.
    if (m_bonjourGroup && node->isDescendantOfNode(m_bonjourGroup.get())) {
        if (m_default && !m_default->isDescendantOfNode(m_bonjourGroup.get()))
            m_storedDefault = m_default;
    } else {
        m_storedDefault = nullptr;
    }
    // The old mark goes before the new one is set. If node already is the default, its data is
    // read again afterwards and the mark returns.
    if (m_default) {
        QVariantMap old = m_default->nodeData();
        old.remove(DefaultBookmark);
        m_default->setNodeData(old);
    }
    QVariantMap data = node->nodeData();
    data.insert(DefaultBookmark, Yes);
    node->setNodeData(data);
    m_default = node;
}

QVariantMap ZOAddressBookMgr::defaultBookmarkData() const
{
    return m_default ? m_default->nodeData() : QVariantMap();
}

// A child is compared before its own descendants, but a folder is searched fully before the next
// sibling. With "Work" holding "Server" and a second "Server" after it at the top, the nested one
// is found.
TreeNode *ZOAddressBookMgr::findNamed(TreeNode *folder, const QString &name, int depth)
{
    if (depth > kMaxSearchDepth)
        return nullptr;
    for (const TreeNode::Ptr &child : folder->children()) {
        if (child->stringForKey(Name) == name)
            return child.get();
        if (child->isGroup()) {
            if (TreeNode *found = findNamed(child.get(), name, depth + 1))
                return found;
        }
    }
    return nullptr;
}

QVariantMap ZOAddressBookMgr::dataForBookmarkWithName(const QString &path) const
{
    TreeNode *current = m_bookmarks.get();
    TreeNode *reached = nullptr;
    // Each part is searched at any depth below the node reached so far, and the walk stops at the
    // first part without a match. "Server/x" therefore still gives the data of the leaf "Server",
    // while "Work/x" ends at the folder "Work" and gives an empty map.
    for (const QString &part : path.split(QLatin1Char('/'))) {
        TreeNode *found = findNamed(current, part, 0);
        if (!found)
            break;
        current = reached = found;
    }
    if (!reached || reached->isGroup())
        return {};
    return reached->nodeData();
}

void ZOAddressBookMgr::deleteBookmarkNode(TreeNode *n)
{
    if (!n || n == m_bookmarks.get())
        return;
    // These tests follow parent links and the nodes may be destroyed by the removal, so they come
    // first. They also cover a folder that holds the default somewhere inside.
    if (m_default && m_default->isDescendantOfNode(n))
        m_default = nullptr; // the caller was allowed to; keep the rule sound anyway
    if (m_storedDefault && m_storedDefault->isDescendantOfNode(n))
        m_storedDefault = nullptr;
    n->removeFromParent();
    if (!m_default)
        ensureDefaultInTree();
    postReload();
}

// Merges instead of replacing: keys that data does not name keep their values, among them the
// default mark.
void ZOAddressBookMgr::setBookmarkWithData(const QVariantMap &data, TreeNode *n)
{
    n = node(n);
    QVariantMap record = n->nodeData();
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        record.insert(it.key(), it.value());
    n->setNodeData(record);
    postReload();
}

void ZOAddressBookMgr::addBookmarkWithData(const QVariantMap &data, TreeNode *folder)
{
    if (data.isEmpty())
        return;
    QVariantMap record = data;
    record.remove(DefaultBookmark); // the manager alone marks the default
    node(folder)->appendChild(TreeNode::make(record, true));
    postReload();
}

void ZOAddressBookMgr::addFolder(const QString &name, TreeNode *folder)
{
    node(folder)->appendChild(TreeNode::make({{Name, name}, {Description, QString()}}, false));
    postReload();
}

// nodeData is changed as a copy and written back whole; changing the copy alone would not reach
// the node.
void ZOAddressBookMgr::setObjectValue(const QVariant &value, const QString &key, TreeNode *n)
{
    n = node(n);
    QVariantMap record = n->nodeData();
    record.insert(key, value);
    n->setNodeData(record);
    postReload();
}

QVariant ZOAddressBookMgr::objectForKey(const QString &key, TreeNode *n) const
{
    return node(n)->nodeData().value(key);
}

int ZOAddressBookMgr::numberOfChildrenOfItem(TreeNode *n) const { return node(n)->numberOfChildren(); }
bool ZOAddressBookMgr::isExpandable(TreeNode *n) const { return !node(n)->isLeaf(); }
// The plain pointer does not keep the node alive; childPtr is for callers that must hold on to it.
TreeNode *ZOAddressBookMgr::child(int index, TreeNode *n) const { return node(n)->childAtIndex(index).get(); }
TreeNode::Ptr ZOAddressBookMgr::childPtr(int index, TreeNode *n) const { return node(n)->childAtIndex(index); }

// Compares addresses and does not dereference node, so it can test a pointer whose node may
// already be gone.
bool ZOAddressBookMgr::containsNode(const TreeNode *folder, const TreeNode *node, int depth) const
{
    if (depth > kMaxSearchDepth)
        return false;
    for (const TreeNode::Ptr &child : folder->children()) {
        if (child.get() == node || (child->isGroup() && containsNode(child.get(), node, depth + 1)))
            return true;
    }
    return false;
}

// Refuses the default, a folder that contains it, and network entries, which come and go with
// their services. deleteBookmarkNode does not ask this itself, so callers check first.
bool ZOAddressBookMgr::mayDeleteBookmarkNode(const TreeNode *n) const
{
    if (!n)
        return false;
    if (m_default && m_default->isDescendantOfNode(n))
        return false;
    if (m_bonjourGroup && n->isDescendantOfNode(m_bonjourGroup.get()))
        return false;
    return true;
}

// ---- network services --------------------------------------------------------

void ZOAddressBookMgr::locateBonjourServices()
{
    // A new search starts with nothing pending, so a late answer to an earlier search is ignored
    // until its service is found again. The browser is made once and reused; without a factory
    // nothing is started.
    m_bonjourServices.clear();
    if (!m_browser && browserFactory())
        m_browser = browserFactory()(*this);
    if (m_browser)
        m_browser->start({QStringLiteral("_ssh._tcp."), QStringLiteral("_ftp._tcp."), QStringLiteral("_telnet._tcp.")});
}

// Finds the folder for a service type or creates it. For "_ssh._tcp." the first dot is at 4, so
// mid(1, 3) gives "ssh"; a type without a dot is used whole.
TreeNode::Ptr ZOAddressBookMgr::bonjourServiceTypeNode(const QString &type)
{
    if (type.isEmpty() || !m_bonjourGroup)
        return nullptr;
    const int dot = type.indexOf(QLatin1Char('.'));
    const QString shortName = dot < 0 ? type : type.mid(1, dot - 1);
    for (const TreeNode::Ptr &child : m_bonjourGroup->children()) {
        if (child->stringForKey(Name) == shortName)
            return child;
    }
    TreeNode::Ptr folder = TreeNode::make({{Name, shortName}, {Description, QString()}, {BonjourService, shortName}}, false);
    m_bonjourGroup->appendChild(folder);
    return folder;
}

int ZOAddressBookMgr::pendingIndex(const NetService &s) const
{
    return int(m_bonjourServices.indexOf(s));
}

void ZOAddressBookMgr::netServiceBrowserDidFindService(const NetService &service)
{
    if (!m_bonjourGroup)
        m_bonjourGroup = TreeNode::make({{Name, QStringLiteral("Bonjour")}, {Description, QString()}, {BonjourGroup, Yes}}, false);
    // The type folder is prepared now, but the group joins the tree only when a service has
    // resolved.
    bonjourServiceTypeNode(service.type);
    // Listed once even if announced twice, and before resolve is called: an answer to a service
    // that is not pending would be dropped.
    if (pendingIndex(service) < 0)
        m_bonjourServices.append(service);
    if (m_browser)
        m_browser->resolve(service); // with the 5 s time-out
}

void ZOAddressBookMgr::netServiceDidNotResolve(const NetService &service)
{
    // Stays pending: a later success for the same service is still taken.
    qCDebug(lcTerminal) << "service did not resolve:" << service.name;
}

void ZOAddressBookMgr::netServiceDidResolveAddress(const NetService &service, const QList<QHostAddress> &addresses)
{
    // Only a pending service is accepted, so a second answer after a success adds no second
    // bookmark.
    const int pending = pendingIndex(service);
    if (pending < 0 || !m_bonjourGroup)
        return;
    // IPv4 only: a service whose first address is of another family waits
    // for a resolution that gives an IPv4 one.
    QString address;
    for (const QHostAddress &a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            address = a.toString();
            break;
        }
    }
    // Leaves the service on the pending list, which is what lets a later answer succeed.
    if (address.isEmpty())
        return;
    if (m_bonjourGroup->nodeParent() != m_bookmarks.get())
        m_bookmarks->appendChild(m_bonjourGroup);
    TreeNode::Ptr folder = bonjourServiceTypeNode(service.type);
    if (!folder)
        return;
    QVariantMap record = recordWithDefaultProfiles();
    record.insert(Name, service.name);
    record.insert(Description, service.name);
    record.insert(WorkingDirectory, QString());
    record.insert(BonjourServiceAddress, address);
    const QString kind = folder->stringForKey(BonjourService);
    record.insert(Command, kind + QLatin1Char(' ') + address);
    folder->appendChild(TreeNode::make(record, true));
    // An ssh host is also offered for sftp, though sftp is not searched for itself. The copy
    // differs only in its command, and removal has to take out both.
    if (kind == QLatin1String("ssh")) {
        if (TreeNode::Ptr sftp = bonjourServiceTypeNode(QStringLiteral("_sftp._tcp."))) {
            record.insert(Command, QStringLiteral("sftp ") + address);
            sftp->appendChild(TreeNode::make(record, true));
        }
    }
    // The index from the top still holds because nothing in between changes the list.
    m_bonjourServices.removeAt(pending);
    postReload();
}

void ZOAddressBookMgr::netServiceBrowserDidRemoveService(const NetService &service)
{
    if (service.name.isEmpty() && service.type.isEmpty())
        return;
    // Dropping it from the pending list stops an address that arrives late from bringing the
    // bookmark back.
    const int pending = pendingIndex(service);
    if (pending >= 0)
        m_bonjourServices.removeAt(pending);
    if (!m_bonjourGroup)
        return;
    auto removeNamed = [this, &service](const TreeNode::Ptr &folder) {
        if (!folder)
            return;
        for (const TreeNode::Ptr &child : folder->children()) {
            if (child->stringForKey(Name) == service.name) {
                // Cleared before the removal, which may destroy the node. A replacement is chosen
                // at the end, once the tree has settled.
                if (m_default == child.get())
                    m_default = nullptr;
                folder->removeChild(child.get());
                if (folder->numberOfChildren() == 0)
                    folder->removeFromParent();
                // The removal changed the list this loop walks over, so the loop must not
                // continue.
                return;
            }
        }
    };
    TreeNode::Ptr folder = bonjourServiceTypeNode(service.type);
    const bool ssh = folder && folder->stringForKey(BonjourService) == QLatin1String("ssh");
    removeNamed(folder);
    if (ssh)
        removeNamed(bonjourServiceTypeNode(QStringLiteral("_sftp._tcp.")));
    // An empty group leaves the tree but stays in m_bonjourGroup, ready for the next service.
    if (m_bonjourGroup->numberOfChildren() == 0)
        m_bonjourGroup->removeFromParent();
    if (!m_default)
        ensureDefaultInTree();
    postReload();
}

// Expects m_default to be null already, as the callers arrange.
void ZOAddressBookMgr::ensureDefaultInTree()
{
    // The default left the tree (a network service that went away): the
    // default it replaced, else the first marked one, else a new "Default".
    if (m_storedDefault && containsNode(m_bookmarks.get(), m_storedDefault, 0)
        && !(m_bonjourGroup && m_storedDefault->isDescendantOfNode(m_bonjourGroup.get()))) {
        // Its mark was removed when the network bookmark took over, so it goes through
        // setDefaultBookmark to be marked again.
        TreeNode *previous = m_storedDefault;
        m_storedDefault = nullptr;
        setDefaultBookmark(previous);
        return;
    }
    m_storedDefault = nullptr;
    // A node found here carries the mark already, so setting the pointer is enough.
    m_default = findDefault(m_bookmarks.get(), m_bonjourGroup.get(), 0);
    if (!m_default) {
        makeDefaultBookmark();
        // Keep the network group last, where it was.
        if (m_bonjourGroup && m_bonjourGroup->nodeParent() == m_bookmarks.get()) {
            // The new default was appended behind the group: "Work, Bonjour, Default" becomes
            // "Work, Default, Bonjour". The local pointer holds the group while it has no parent.
            TreeNode::Ptr group = m_bonjourGroup;
            m_bookmarks->removeChild(group.get());
            m_bookmarks->appendChild(group);
        }
    }
}

} // namespace pf
