/*
 * Lets main menu commands be given new shortcuts by typing into a tree of them. showMenus() builds
 * a KeysDataSource over the menu bar, and setMainMenu() drops it when the bar changes, so
 * showMenus() has to run again after that. A key arrives first as a ShortcutOverride, which
 * event() accepts, then in keyPressEvent(), which offers it to performKeyEquivalent() and hands
 * what that declines to QTreeView. A combination that is taken goes into both the source's node
 * and the QAction; saveKeys() is a separate step.
 */
#include "shortcutview.h"

#include "keysdatasource.h"
#include "mainmenukeys.h"

#include "base/userdefaults.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>

namespace pf {

namespace {

// The capture state is one set for the process.
struct Remembered {
    // Compared by address and not dereferenced here, so it may outlive the node.
    const void *node = nullptr;
    QString chars;
    // The flags as pressed, before Shift is folded into the character.
    quint32 flags = 0;
};
Remembered g_remembered;

} // namespace

ShortCutView::ShortCutView(QWidget *parent)
    : QTreeView(parent)
{
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
}

void ShortCutView::setMainMenu(QMenuBar *menuBar)
{
    if (m_mainMenu == menuBar)
        return;
    m_mainMenu = menuBar;
    if (m_source) {
        // The view lets go of the model before it is deleted.
        setModel(nullptr);
        delete m_source;
        m_source = nullptr;
    }
}

void ShortCutView::showMenus()
{
    if (m_source) {
        m_source->refreshExtrasMenu();
        return;
    }
    m_source = new KeysDataSource(m_mainMenu, this);
    // The header calls below need the model's columns: without a model the header has no sections
    // to configure.
    setModel(m_source);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(KeysDataSource::TitleColumn, QHeaderView::Stretch);
    header()->setSectionResizeMode(KeysDataSource::KCombinationColumn, QHeaderView::Interactive);
    header()->resizeSection(KeysDataSource::KCombinationColumn, 160);
    expand(m_source->index(0, 0));
}

void ShortCutView::forgetRememberedCombination()
{
    g_remembered = {};
}

bool ShortCutView::isLeftToWindow(const QKeyEvent *event) const
{
    const int key = event->key();
    // The keypad flag is masked out so that the comparison with plain Ctrl is exact: Ctrl+W is
    // left alone, while Ctrl+Shift+W can be captured.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return true;
    return key == Qt::Key_W && mods == Qt::ControlModifier;
}

bool ShortCutView::performKeyEquivalent(QKeyEvent *event)
{
    if (!m_source || isLeftToWindow(event))
        return false;
    const QModelIndex current = selectionModel() ? selectionModel()->currentIndex() : QModelIndex();
    if (!current.isValid() || !selectionModel()->isSelected(current.siblingAtColumn(0)))
        return false;
    FileSystemItem *node = m_source->itemForIndex(current);
    QAction *item = node->menuItem();

    const KeyEquivalent pressed = keyEquivalentForKeyPress(event->key(), event->modifiers());
    if (pressed.key.isEmpty())
        return false; // a modifier alone, or a key without a character
    const QString chars = pressed.key;
    quint32 flags = pressed.mask & ModifierMask::Captured;
    const char16_t c = chars.at(0).unicode();

    if (flags == 0 && c == KeyChar::DeleteChar) {
        // Backspace alone removes the shortcut; the modifier mask stays.
        node->setKeyEquivalent({});
        if (item && !item->menu())
            MainMenuKeys::setKeyEquivalent(item, {QString(), MainMenuKeys::keyEquivalentOf(item).mask});
        // With the node forgotten, the combination just removed can be typed again at once.
        g_remembered.node = nullptr;
        m_source->itemChanged(node);
        return true;
    }

    if (g_remembered.node == node && g_remembered.chars == chars && g_remembered.flags == flags)
        return false;
    // Remembered before the checks below, so a refused combination counts too: its second press in
    // a row returns false above and goes to the tree.
    g_remembered = {node, chars, flags};

    if (c == KeyChar::UpArrow || c == KeyChar::DownArrow)
        return false; // row navigation

    if (ShiftedKeys.contains(chars) && (flags & ModifierMask::Shift))
        flags &= ~ModifierMask::Shift; // the character carries the Shift

    // Nothing to change on such a row, but true still swallows the key, so the tree does not act
    // on it.
    if (!item || item->menu() || item->isSeparator())
        return true;

    // The form the menu item keeps: Backspace with modifiers is U+0008,
    // Delete is U+007F.
    QString stored = chars;
    if (c == KeyChar::DeleteChar)
        stored = QString(QChar(KeyChar::Backspace));
    else if (c == KeyChar::ForwardDelete)
        stored = QString(QChar(KeyChar::DeleteChar));

    // The node is asked first and the menu item follows after it agrees, which keeps the two in
    // step.
    if (!node->setKeyEquivalent({stored, flags}))
        return true; // refused: another command has this combination
    MainMenuKeys::setKeyEquivalent(item, {stored, flags});
    m_source->itemChanged(node);
    return true;
}

void ShortCutView::saveKeys()
{
    if (m_mainMenu)
        MainMenuKeys::saveKeys(m_mainMenu, UserDefaults::standard());
}

bool ShortCutView::event(QEvent *e)
{
    // Keep the combinations this tree takes away from application-wide
    // shortcuts while it has the focus.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (m_source && !isLeftToWindow(ke) && currentIndex().isValid()) {
            e->accept();
            return true;
        }
    }
    return QTreeView::event(e);
}

void ShortCutView::keyPressEvent(QKeyEvent *event)
{
    if (performKeyEquivalent(event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

} // namespace pf
