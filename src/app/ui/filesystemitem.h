#pragma once
// One node of the shortcut editor's menu tree: the main menu (the root), a
// menu item or a submenu. Children are built on first request; the node of
// the Extras menu builds them again whenever asked to (`rebuildChildren`),
// since that menu follows the installed plug-ins. Main thread only.
#include "app/keyequivalent.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenuBar;

namespace pf {

class FileSystemItem {
public:
    // The root: the application's main menu.
    FileSystemItem(QMenuBar *menu);
    FileSystemItem(QAction *menuItem, FileSystemItem *parent);

    FileSystemItem *parent() const { return m_parent; }
    // -1 for a leaf (a command), else the number of children.
    int numberOfChildren();
    FileSystemItem *childAtIndex(int index);
    int indexOfChild(const FileSystemItem *child) const;
    void rebuildChildren();
    bool isExtrasMenu() const;

    QMenuBar *menuBar() const; // the root's menu bar, from any node
    QAction *menuItem() const { return m_menuItem; } // nullptr for the root
    QString title() const { return m_title; }
    // The shortcut as shown (Linux key names).
    QString keyEquivalent() const { return m_keyEquivalent; }
    QString realEquivalent() const { return m_realEquivalent; }

    // Takes `k` unless another command (or this one) already has the same
    // combination: then beeps and answers false. An empty key is always
    // taken. The menu item itself is not changed here.
    bool setKeyEquivalent(const KeyEquivalent &k);

private:
    void buildChildren();

    FileSystemItem *m_parent = nullptr;
    QPointer<QMenuBar> m_menuBar;   // root only
    QPointer<QAction> m_menuItem;   // every other node
    std::optional<std::vector<std::unique_ptr<FileSystemItem>>> m_children; // empty optional: not built
    bool m_leaf = false;
    QString m_title;
    QString m_keyEquivalent;
    QString m_realEquivalent;
};

} // namespace pf
