/*
 * Builds the actions of one terminal window's toolbar and keeps the two bookmark menus of its
 * "New" item up to date. The constructor subscribes to the bookmark notification, then creates the
 * toolbar and turns identifiers into actions, several of which call back into the window when
 * triggered. One routine fills both menus: it runs when the "New" item is made, on the
 * notification and after the new-window preference is flipped. It reads the preference afresh each
 * time, so the check mark follows the stored setting.
 */
#include "pttoolbarcontroller.h"

#include "pseudoterminal.h"
#include "zorazcontroller.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "terminal/keys.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSizePolicy>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace pf {

using namespace termkeys;

namespace {
QString zOraz(const char *text)
{
    return QCoreApplication::translate("zOraz", text);
}
} // namespace

PTToolbarController::PTToolbarController(PseudoTerminal *pseudoTerminal)
    : QObject(pseudoTerminal), m_pseudoTerminal(pseudoTerminal)
{
    // The callback captures this, so the destructor has to remove it. A reload that ran before
    // setupToolbar would find both menu pointers null and do nothing.
    NotificationCenter::defaultCenter().addObserver(this, ReloadAddressBook,
                                                    [this](const Notification &) { reloadAddressBookMenu(); });
    setupToolbar();
}

PTToolbarController::~PTToolbarController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

// A plain list: setupToolbar walks one of its own, so a change here does not alter the toolbar it
// builds.
QStringList PTToolbarController::toolbarDefaultItemIdentifiers()
{
    return {NewToolbarItem, BookmarksToolbarItem, ConfigToolbarItem, SeparatorToolbarItem,
            CustomizeToolbarItem, CloseToolbarItem, FlexibleSpaceToolbarItem};
}

QStringList PTToolbarController::toolbarAllowedItemIdentifiers()
{
    return {NewToolbarItem, BookmarksToolbarItem, ConfigToolbarItem, CustomizeToolbarItem,
            CloseToolbarItem, FlexibleSpaceToolbarItem, SpaceToolbarItem, SeparatorToolbarItem};
}

void PTToolbarController::setupToolbar()
{
    // Must exist before the loop, because itemForItemIdentifier makes it the parent of the actions
    // and reads its icon size.
    m_toolbar = new QToolBar(zOraz("Terminal Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("Terminal Toolbar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonFollowStyle);
    for (const QString &id : {NewToolbarItem, ConfigToolbarItem, FlexibleSpaceToolbarItem, CustomizeToolbarItem,
                              SeparatorToolbarItem, CloseToolbarItem}) {
        if (QAction *a = itemForItemIdentifier(id))
            m_toolbar->addAction(a);
    }
    if (m_pseudoTerminal)
        m_pseudoTerminal->addToolBar(m_toolbar); // the window never shows it
}

// Never returns null: an unknown identifier gets a bare action. Each call makes a new action, and
// a call for "New" also points m_newButton, m_popUp and m_menuForm at the newest widgets.
QAction *PTToolbarController::itemForItemIdentifier(const QString &identifier)
{
    QAction *item = nullptr;
    // The handlers copy this weak pointer, so a trigger after the window is gone does nothing.
    QPointer<PseudoTerminal> window = m_pseudoTerminal;
    if (identifier == CloseToolbarItem) {
        item = new QAction(QIcon::fromTheme(QStringLiteral("window-close")), zOraz("Close"), m_toolbar);
        item->setToolTip(zOraz("Close the current session"));
        connect(item, &QAction::triggered, this, [window] { if (window) window->closeCurrentSession(); });
    } else if (identifier == ConfigToolbarItem) {
        item = new QAction(QIcon::fromTheme(QStringLiteral("configure"), QIcon::fromTheme(QStringLiteral("preferences-system"))),
                           zOraz("Configure"), m_toolbar);
        item->setToolTip(zOraz("Configure current window"));
        connect(item, &QAction::triggered, this, [window] { if (window) window->showConfigWindow(); });
    } else if (identifier == BookmarksToolbarItem) {
        item = new QAction(QIcon::fromTheme(QStringLiteral("bookmarks")), zOraz("Bookmarks"), m_toolbar);
        item->setToolTip(zOraz("Bookmarks"));
        connect(item, &QAction::triggered, this, [window] { if (window) window->toggleBookmarksView(); });
    } else if (identifier == NewToolbarItem) {
        // A pull-down of the bookmarks, and its menu form "New".
        m_newButton = new QToolButton;
        m_newButton->setAutoRaise(true);
        m_newButton->setPopupMode(QToolButton::InstantPopup);
        m_newButton->setIcon(QIcon::fromTheme(QStringLiteral("window-new")));
        m_newButton->setToolTip(zOraz("Open a new session"));
        // An icon height of 24 gives a 40x24 button with 24x24 icons; 25 or more gives 48x32 with
        // 30x30.
        const bool small = m_toolbar->iconSize().height() <= 24;
        m_newButton->setFixedSize(small ? QSize(40, 24) : QSize(48, 32));
        m_newButton->setIconSize(small ? QSize(24, 24) : QSize(30, 30));
        // setMenu does not take ownership, so the button is made the parent and the pull-down goes
        // with it. The menu form below belongs to the window instead.
        m_popUp = new QMenu(m_newButton);
        m_newButton->setMenu(m_popUp);
        m_menuForm = new QMenu(zOraz("New"), m_pseudoTerminal.data());
        m_menuForm->setObjectName(QStringLiteral("NewToolbarItemMenu"));
        // Comes after both menus are assigned, since the reload skips a null one and would leave
        // it empty.
        reloadAddressBookMenu();
        auto *widgetItem = new QWidgetAction(m_toolbar);
        // The action takes ownership of the button, and so of the pull-down menu under it.
        widgetItem->setDefaultWidget(m_newButton);
        widgetItem->setText(zOraz("New"));
        widgetItem->setToolTip(zOraz("Open a new session"));
        widgetItem->setMenu(m_menuForm);
        item = widgetItem;
    } else if (identifier == SeparatorToolbarItem) {
        item = new QAction(m_toolbar);
        item->setSeparator(true);
    } else if (identifier == FlexibleSpaceToolbarItem || identifier == SpaceToolbarItem) {
        auto *space = new QWidget;
        if (identifier == FlexibleSpaceToolbarItem)
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            space->setFixedWidth(8);
        auto *widgetItem = new QWidgetAction(m_toolbar);
        widgetItem->setDefaultWidget(space);
        item = widgetItem;
    } else {
        // Customizing has no counterpart here: a bare item, as for any other identifier.
        item = new QAction(m_toolbar);
    }
    item->setObjectName(identifier);
    // toolbarItemWithIdentifier compares this data, not the object name or the visible text.
    item->setData(identifier);
    return item;
}

QAction *PTToolbarController::toolbarItemWithIdentifier(const QString &identifier) const
{
    if (!m_toolbar)
        return nullptr;
    for (QAction *a : m_toolbar->actions()) {
        if (a->data().toString() == identifier)
            return a;
    }
    return nullptr;
}

// Empties the menu and fills it again from the bookmarks, so it can run any number of times on the
// same menu.
void PTToolbarController::buildToolbarItemPopUpMenu(QMenu *menu)
{
    const bool newWindow = prefs::SessionInNewWindow.value(UserDefaults::standard());
    // Detaches the old bookmark actions, which belong to the previous bookmark menu, and deletes
    // those the menu itself owns: the separator and the toggle.
    menu->clear();
    // The bookmark menu of the last build holds its items' submenus.
    qDeleteAll(menu->findChildren<QMenu *>(QStringLiteral("bookmarks"), Qt::FindDirectChildrenOnly));
    QMenu *bookmarks = zOrazController::sharedInstance().buildAddressBookMenu(newWindow ? nullptr : m_pseudoTerminal.data(),
                                                                             false, menu);
    // The deletion above finds the old menu by this name, so the two strings must match or old
    // menus pile up with each rebuild.
    bookmarks->setObjectName(QStringLiteral("bookmarks"));
    for (QAction *a : bookmarks->actions())
        menu->addAction(a); // the bookmark menu's actions live as long as it, a child of menu
    menu->addSeparator();
    QAction *toggle = menu->addAction(zOraz("Open in a new window"));
    toggle->setObjectName(QStringLiteral("Open in a new window"));
    toggle->setCheckable(true);
    toggle->setChecked(newWindow);
    // Queued because the toggle rebuilds this very menu, and clear() would delete the action while
    // it is still emitting its signal.
    connect(toggle, &QAction::triggered, this, [this] { toggleNewWindowState(); }, Qt::QueuedConnection);
}

void PTToolbarController::toggleNewWindowState()
{
    UserDefaults &d = UserDefaults::standard();
    // Flips the stored value rather than reading the check mark, so either menu can start it. From
    // false it writes true, and the rebuild then checks the toggle in both menus.
    prefs::SessionInNewWindow.write(!prefs::SessionInNewWindow.value(d), d);
    reloadAddressBookMenu();
}

void PTToolbarController::reloadAddressBookMenu()
{
    if (m_popUp)
        buildToolbarItemPopUpMenu(m_popUp);
    if (m_menuForm)
        buildToolbarItemPopUpMenu(m_menuForm);
}

} // namespace pf
