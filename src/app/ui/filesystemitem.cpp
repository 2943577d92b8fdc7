/*
 * Presents a menu bar as a tree of nodes with titles and key equivalents. The root holds the menu
 * bar, and each other node holds a menu action and its parent. Children are made when first asked
 * for and kept until rebuildChildren() drops them; the parent owns them, so pointers from
 * childAtIndex() become invalid then. A node's key is read from its action at construction and
 * afterwards changes through setKeyEquivalent().
 */
#include "filesystemitem.h"

#include "mainmenukeys.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace pf {

FileSystemItem::FileSystemItem(QMenuBar *menu)
    : m_menuBar(menu)
    , m_title(QObject::tr("Main Menu"))
{
}

FileSystemItem::FileSystemItem(QAction *menuItem, FileSystemItem *parent)
    : m_parent(parent)
    , m_menuItem(menuItem)
{
    // A separator is left without a title or key.
    if (menuItem->isSeparator())
        return;
    // The submenu's own title wins, then the action's, then a fixed name, so a node that is not a
    // separator always has a title.
    if (QMenu *sub = menuItem->menu())
        m_title = MainMenuKeys::titleOf(sub);
    if (m_title.isEmpty())
        m_title = MainMenuKeys::titleOf(menuItem);
    if (m_title.isEmpty())
        m_title = QStringLiteral("Paneflux");
    m_leaf = !menuItem->menu();
    if (m_leaf) {
        const KeyEquivalent k = MainMenuKeys::keyEquivalentOf(menuItem);
        m_realEquivalent = k.key;
        m_keyEquivalent = convertKeyEquivalent(k.key, k.mask);
    }
}

QMenuBar *FileSystemItem::menuBar() const
{
    const FileSystemItem *n = this;
    while (n->m_parent)
        n = n->m_parent;
    return n->m_menuBar;
}

bool FileSystemItem::isExtrasMenu() const
{
    const QMenu *sub = m_menuItem ? m_menuItem->menu() : nullptr;
    return sub && sub->objectName() == MainMenuKeys::ExtrasMenuName;
}

void FileSystemItem::buildChildren()
{
    // Creating the empty list first marks the node as built, so the early returns below leave a
    // count of 0 that numberOfChildren() can read.
    m_children.emplace();
    if (!m_menuItem) {
        // The main menu lists every item, separators included, once it has
        // more than one.
        const QList<QAction *> items = m_menuBar ? m_menuBar->actions() : QList<QAction *>{};
        if (items.size() > 1) {
            for (QAction *a : items)
                m_children->push_back(std::make_unique<FileSystemItem>(a, this));
        }
        return;
    }
    const QMenu *sub = m_menuItem->menu();
    if (!sub)
        return;
    const QList<QAction *> items = sub->actions();
    // The limit counts separators, though they get no node: one item plus one separator passes and
    // yields a single child.
    if (items.size() <= 1)
        return;
    for (QAction *a : items) {
        if (!a->isSeparator())
            m_children->push_back(std::make_unique<FileSystemItem>(a, this));
    }
}

int FileSystemItem::numberOfChildren()
{
    // -1 marks a leaf, as distinct from 0 for a submenu without listed children.
    if (m_leaf)
        return -1;
    if (!m_children)
        buildChildren();
    return int(m_children->size());
}

FileSystemItem *FileSystemItem::childAtIndex(int index)
{
    // numberOfChildren() also builds the list, so it must run before the access below. A leaf's -1
    // rejects indexes from 0 up, and the second test rejects negative ones.
    if (numberOfChildren() <= index || index < 0)
        return nullptr;
    return (*m_children)[size_t(index)].get();
}

int FileSystemItem::indexOfChild(const FileSystemItem *child) const
{
    // Never builds: before the first count, the answer is -1 for every child.
    if (!m_children)
        return -1;
    for (size_t i = 0; i < m_children->size(); ++i) {
        if ((*m_children)[i].get() == child)
            return int(i);
    }
    return -1;
}

void FileSystemItem::rebuildChildren()
{
    m_children.reset();
}

bool FileSystemItem::setKeyEquivalent(const KeyEquivalent &k)
{
    // An empty key skips the search, so clearing a key always succeeds. A key already found in the
    // menu bar is refused with a beep and both fields keep their values. The menu action itself is
    // not changed here.
    if (!k.key.isEmpty() && menuBar() && MainMenuKeys::findKeyEquivalent(menuBar(), k)) {
        QApplication::beep();
        return false;
    }
    m_realEquivalent = k.key;
    m_keyEquivalent = convertKeyEquivalent(k.key, k.mask);
    return true;
}

} // namespace pf
