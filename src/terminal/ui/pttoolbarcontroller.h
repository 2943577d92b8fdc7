#pragma once
// The toolbar "Terminal Toolbar" of one terminal window: "New" (a pull-down
// of the bookmarks, which open as tabs of this window or, with
// "SESSION_IN_NEW_WINDOW", in new windows, and "Open in a new window" to
// switch), "Bookmarks" (the drawer), "Config" (the configuration panel) and
// "Close" (the current session). The window never shows a toolbar
// (PTYWindow), so the toolbar exists as its actions; the window puts the
// "New" item's menu form in its Shell menu. The bookmark menus are built
// again whenever the bookmarks change ("zOrazReloadAddressBook").
// Texts come from the strings table "zOraz". Main thread only.
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;

namespace pf {

class PseudoTerminal;

inline const QString NewToolbarItem = QStringLiteral("New");
inline const QString BookmarksToolbarItem = QStringLiteral("Bookmarks");
inline const QString ConfigToolbarItem = QStringLiteral("Config");
inline const QString CloseToolbarItem = QStringLiteral("Close");
// The platform's standard items, by the names the toolbar lists them with.
inline const QString SeparatorToolbarItem = QStringLiteral("Separator");
inline const QString SpaceToolbarItem = QStringLiteral("Space");
inline const QString FlexibleSpaceToolbarItem = QStringLiteral("FlexibleSpace");
inline const QString CustomizeToolbarItem = QStringLiteral("Customize");

class PTToolbarController : public QObject {
    Q_OBJECT
public:
    // Builds the toolbar and gives it to the window (which never shows it).
    explicit PTToolbarController(PseudoTerminal *pseudoTerminal);
    ~PTToolbarController() override;

    QToolBar *toolbar() const { return m_toolbar; }
    static QStringList toolbarDefaultItemIdentifiers();
    static QStringList toolbarAllowedItemIdentifiers();
    // The first item with that identifier, or nothing.
    QAction *toolbarItemWithIdentifier(const QString &identifier) const;
    // The "New" item's pull-down menu and its menu form ("New" with the same
    // items), both rebuilt with the bookmarks.
    QMenu *newItemMenu() const { return m_popUp; }
    QMenu *newItemMenuForm() const { return m_menuForm; }

    // Flips "SESSION_IN_NEW_WINDOW" and rebuilds the menus.
    void toggleNewWindowState();
    void reloadAddressBookMenu();

private:
    void setupToolbar();
    QAction *itemForItemIdentifier(const QString &identifier);
    void buildToolbarItemPopUpMenu(QMenu *menu);

    QToolBar *m_toolbar = nullptr; // owned by the window
    QPointer<PseudoTerminal> m_pseudoTerminal;
    QToolButton *m_newButton = nullptr;
    QMenu *m_popUp = nullptr;
    QMenu *m_menuForm = nullptr;
};

} // namespace pf
