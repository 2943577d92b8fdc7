/*
 * Builds the main window's toolbar from a list of string identifiers and keeps the two in step.
 * The configuration object holds the list; customising, drops and notifications change it, and
 * rebuild turns it into actions, each tagged with its identifier. Clicks leave through callbacks
 * the owner supplies: commands through send, folders, servers and files through handlers of their
 * own. Items are enabled either with the window's active state or with the matching menu command.
 * Code that changes the shown list has to save it and call rebuild, since nothing else replaces
 * the actions.
 */
#include "pftoolbar.h"

#include "app/ui/deferredicon.h"
#include "app/ui/serversmenu.h"
#include "app/ui/serverwindows.h"

#include "app/ui/searchfield.h"
#include "app/ui/sharedcells.h"
#include "app/ui/toolbarcustomizer.h"
#include "base/notificationcenter.h"
#include "base/paths.h"
#include "panels/extensions.h"
#include "panels/filemimedata.h"
#include "panels/keys.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QWidgetAction>

Q_LOGGING_CATEGORY(lcToolbar, "pf.app.toolbar")

namespace pf {

using namespace toolbarids;

namespace {
// Dynamic property that ties an action to its identifier; itemIdentifiers and actionForIdentifier
// depend on it, so whatever creates an action must set it.
const char *const kIdentifierProperty = "pfToolbarIdentifier";

QIcon themeIcon(const QString &name, QStyle::StandardPixmap fallback)
{
    return deferredIcon(name, fallback);
}

// Chooses the style's stock icon that goes with the themed one; an identifier not listed gets the
// plain file icon.
QStyle::StandardPixmap fallbackFor(const QString &identifier)
{
    if (identifier == Reload)
        return QStyle::SP_BrowserReload;
    if (identifier == Delete)
        return QStyle::SP_TrashIcon;
    if (identifier == Home)
        return QStyle::SP_DirHomeIcon;
    if (identifier == Comp)
        return QStyle::SP_ComputerIcon;
    if (identifier == Eject)
        return QStyle::SP_DriveCDIcon;
    if (identifier == Connect || identifier == FTPServers || identifier == FTPQuickConnect)
        return QStyle::SP_DriveNetIcon;
    if (identifier == Create)
        return QStyle::SP_FileDialogNewFolder;
    if (identifier == GetInfo || identifier == View)
        return QStyle::SP_FileDialogInfoView;
    if (identifier == Favs)
        return QStyle::SP_DialogYesButton;
    return QStyle::SP_FileIcon;
}
} // namespace

PfToolbar::PfToolbar(QWidget *parent)
    : QToolBar(parent), m_config([this](const QString &id) { return canMake(id); })
{
    setObjectName(PanefluxToolbarIdentifier);
    setWindowTitle(tr("Toolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(24, 24));
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);

    // The back view and the list-mode view: made once, kept by the toolbar.
    m_backControl = makeBackControl();
    // Segment 0 is back and 1 is forward; both stay disabled until setHistorySegments reports some
    // history.
    m_backControl->setEnabled(false, 0);
    m_backControl->setEnabled(false, 1);
    m_backControl->setToolTip(tr("Go Back"));
    connect(m_backControl, &SegmentedControl::segmentClicked, this, [this](int s) { send(QStringLiteral("GoBack:"), s); });
    m_backAction = new QWidgetAction(this);
    // The widget action takes ownership of its default widget, so the control survives being taken
    // off the bar as long as the action does.
    m_backAction->setDefaultWidget(m_backControl);

    m_listModeControl = makeListModeControl();
    connect(m_listModeControl, &SegmentedControl::segmentClicked, this,
            [this](int s) { send(QStringLiteral("SwitchListMode:"), s); });
    m_listModeAction = new QWidgetAction(this);
    m_listModeAction->setDefaultWidget(m_listModeControl);

    m_searchField = new SearchField;
    m_searchField->setObjectName(QStringLiteral("findField"));
    m_searchField->setMinimumWidth(80);
    m_searchField->setMaximumWidth(210);
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setToolTip(tr("Search"));
    m_searchAction = new QWidgetAction(this);
    m_searchAction->setDefaultWidget(m_searchField);

    // These three actions outlive every rebuild, so their texts and identifier are set once here
    // and not in makeBuiltin.
    for (QWidgetAction *a : {m_backAction, m_listModeAction, m_searchAction}) {
        const ToolbarBuiltin *b = ToolbarIdentifiers::builtin(a == m_backAction       ? Back
                                                              : a == m_listModeAction ? ListMode
                                                                                      : Search);
        a->setText(tr(b->label));
        a->setToolTip(tr(b->toolTip));
        a->setProperty(kIdentifierProperty, b->identifier);
    }

    m_config.setAllowed(ToolbarIdentifiers::allowedAtStart(QDir::homePath()));

    NotificationCenter &nc = NotificationCenter::defaultCenter();
    // No rebuild follows, so an added identifier does not by itself change what the bar shows.
    nc.addObserver(this, keys::PanefluxAddToolbaritem, [this](const Notification &n) {
        m_config.addNew(n.object.toString());
    });
    nc.addObserver(this, PanefluxForceAddToolbaritem, [this](const Notification &n) {
        if (m_config.forceAdd(n.object.toString())) {
            m_config.save();
            rebuild();
        }
    });
    nc.addObserver(this, PanefluxRemoveToolbaritem, [this](const Notification &n) {
        // Whether the item is shown must be read before remove takes it out of the list; an item
        // that was not shown needs no save or rebuild.
        const bool shown = m_config.items().contains(n.object.toString());
        m_config.remove(n.object.toString());
        if (shown) {
            m_config.save();
            rebuild();
        }
    });
}

PfToolbar::~PfToolbar()
{
    // The observers registered in the constructor capture this, so they must not outlast the
    // toolbar.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void PfToolbar::setLocationHandlers(std::function<void(const QString &)> folder,
                                    std::function<void(const QString &)> server)
{
    m_showFolder = std::move(folder);
    m_showServer = std::move(server);
}

// The one test of whether an identifier can become an item; the configuration, drops, setItems and
// the customize dialog all use it. Plug-in identifiers are judged against the current host, so the
// answer can change with it.
bool PfToolbar::canMake(const QString &identifier) const
{
    return ToolbarIdentifiers::classify(identifier, ToolbarPluginHost::current()) != ToolbarIdentifiers::Kind::None;
}

void PfToolbar::restore()
{
    m_config.restore();
    rebuild();
}

// Identifiers that cannot be made are dropped and the order of the rest is kept. The filtered list
// is what gets saved, so a dropped identifier does not come back at the next restore.
void PfToolbar::setItems(const QStringList &identifiers)
{
    QStringList items;
    for (const QString &id : identifiers)
        if (canMake(id))
            items << id;
    m_config.setItems(items);
    m_config.save();
    rebuild();
}

QStringList PfToolbar::itemIdentifiers() const
{
    QStringList ids;
    for (QAction *a : actions())
        ids << a->property(kIdentifierProperty).toString();
    return ids;
}

QAction *PfToolbar::actionForIdentifier(const QString &identifier) const
{
    for (QAction *a : actions())
        if (a->property(kIdentifierProperty).toString() == identifier)
            return a;
    return nullptr;
}

void PfToolbar::rebuild()
{
    // Works on a copy, because removeAction changes the toolbar's own list during the loop.
    const QList<QAction *> old = actions();
    for (QAction *a : old) {
        removeAction(a);
        // Deletion is deferred because a rebuild can start from one of these actions: the
        // Customize item opens the dialog, which ends in setItems and then here while that action
        // is still emitting triggered. The three view actions are kept for reuse.
        if (a != m_backAction && a != m_listModeAction && a != m_searchAction)
            a->deleteLater();
    }
    // The old pointers belong to actions about to be deleted; makeItem fills the list again.
    m_windowItems.clear();
    for (const QString &id : m_config.items()) {
        QAction *a = makeItem(id);
        if (!a)
            continue;
        // An item holding a view can be shown once only.
        if (actions().contains(a))
            continue;
        addAction(a);
    }
    // New actions start enabled, so the window-dependent ones are matched to the window's state at
    // once, and the labels are fitted to the new set.
    validateWindowItems(window() && window()->isActiveWindow());
    fitLabels();
}

void PfToolbar::resizeEvent(QResizeEvent *event)
{
    QToolBar::resizeEvent(event);
    // Labels depend on width alone, so a change of height is ignored.
    if (event->size().width() != event->oldSize().width())
        fitLabels();
}

void PfToolbar::fitLabels()
{
    // Changing the button style can trigger a layout and a resize event that calls this again; the
    // flag stops that recursion.
    if (m_fitting || width() <= 0)
        return;
    m_fitting = true;
    // Labels are switched back on before measuring. Measured in icon-only style, the hints would
    // be too narrow to tell whether the labels fit.
    if (toolButtonStyle() != Qt::ToolButtonTextUnderIcon)
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const int spacing = layout() ? layout()->spacing() : 0;
    // Starts with the fixed cost of margins and frame on both sides; the loop then adds each
    // visible item's width plus spacing. Two buttons of 60 and 70 with a spacing of 4 add 64 + 74
    // = 138.
    int needed = 2 * (style()->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, this)
                      + style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, this))
        + contentsMargins().left() + contentsMargins().right();
    for (QAction *a : actions()) {
        if (!a->isVisible())
            continue;
        QWidget *w = widgetForAction(a);
        if (!w)
            continue;
        // The search field and a flexible space can shrink to their minimum.
        const int hint = a == m_searchAction ? m_searchField->minimumWidth()
            : w->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding ? w->minimumWidth()
                                                                            : w->sizeHint().width();
        needed += hint + spacing;
    }
    // An exact fit keeps the labels; one pixel more hides the text of all buttons together.
    if (needed > width())
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_fitting = false;
}

void PfToolbar::setHistorySegments(bool back, bool forward)
{
    m_backControl->setEnabled(back, 0);
    m_backControl->setEnabled(forward, 1);
}

void PfToolbar::showEvent(QShowEvent *event)
{
    QToolBar::showEvent(event);
    // The menu's commands exist once the window is first shown: the items
    // then follow their enabling.
    if (!m_wasShown) {
        m_wasShown = true;
        rebuild();
    }
}

// Turns an identifier into an action, or nullptr when it fits no kind, which rebuild skips. Apart
// from the three shared view actions, each call makes a new action, so separators and spaces can
// appear several times.
QAction *PfToolbar::makeItem(const QString &identifier)
{
    using Kind = ToolbarIdentifiers::Kind;
    ToolbarPluginHost &host = ToolbarPluginHost::current();
    const Kind kind = ToolbarIdentifiers::classify(identifier, host);
    switch (kind) {
    case Kind::None:
        qCDebug(lcToolbar) << "no toolbar item for" << identifier;
        return nullptr;
    case Kind::Plugin:
        // The record is dereferenced without a check; this relies on classify having just found
        // the plug-in in the same host.
        return makePluginItem(identifier, *host.toolbarPluinWithIdentifier(identifier));
    case Kind::Builtin:
        return makeBuiltin(*ToolbarIdentifiers::builtin(identifier));
    case Kind::Standard: {
        if (identifier == Separator) {
            auto *a = new QAction(this);
            a->setSeparator(true);
            a->setProperty(kIdentifierProperty, identifier);
            return a;
        }
        if (identifier == Customize) {
            auto *a = new QAction(themeIcon(QStringLiteral("configure-toolbars"), QStyle::SP_FileDialogListView),
                                  tr("Customize"), this);
            a->setToolTip(tr("Customize Toolbar"));
            a->setProperty(kIdentifierProperty, identifier);
            connect(a, &QAction::triggered, this, &PfToolbar::runCustomizeDialog);
            return a;
        }
        // A standard identifier that is neither separator nor customize is a space: the flexible
        // one stretches from 8 pixels up, any other is 24 wide.
        auto *spacer = new QWidget;
        if (identifier == FlexibleSpace) {
            spacer->setMinimumWidth(8);
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        } else {
            spacer->setFixedWidth(24);
        }
        auto *a = new QWidgetAction(this);
        a->setDefaultWidget(spacer);
        a->setProperty(kIdentifierProperty, identifier);
        return a;
    }
    case Kind::Server:
    case Kind::Folder:
    case Kind::File:
        return makeLocationItem(identifier, kind);
    }
    return nullptr;
}

QAction *PfToolbar::makeBuiltin(const ToolbarBuiltin &b)
{
    if (b.identifier == Back)
        return m_backAction;
    if (b.identifier == ListMode)
        return m_listModeAction;
    if (b.identifier == Search)
        return m_searchAction;

    auto *a = new QAction(themeIcon(b.iconName, fallbackFor(b.identifier)), tr(b.label), this);
    a->setToolTip(tr(b.toolTip));
    a->setIconText(tr(b.label));
    a->setProperty(kIdentifierProperty, b.identifier);
    // Copied so that the click handler holds its own string and not a reference into the table
    // entry.
    const QString action = b.action;

    if (b.identifier == FTPServers) {
        // A pull-down of the saved sites, built afresh each time it opens;
        // the item itself opens the list.
        auto *menu = new QMenu(this);
        connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
            ServersMenu::fill(menu, [](const QVariantMap &site) { ServerWindows::connectSite(site); },
                              [this] { send(QStringLiteral("openServersWindow:")); });
        });
        // This first fill has empty handlers; aboutToShow fills the menu again with working ones
        // before it appears.
        ServersMenu::fill(menu, {}, {});
        a->setMenu(menu);
    }
    connect(a, &QAction::triggered, this, [this, action] { send(action); });

    // Window commands are enabled by validateWindowItems. Others copy the state of their menu
    // command, and stay enabled when there is no lookup or it finds nothing.
    if (b.target == ToolbarBuiltin::Window) {
        m_windowItems << a;
    } else if (m_lookup) {
        // Follow the enabling of the command's menu item.
        QString menuName = action;
        // The lookup knows these two under a capitalised name; a click still sends the lower-case
        // action.
        if (action == QLatin1String("view:"))
            menuName = QStringLiteral("View:");
        else if (action == QLatin1String("edit:"))
            menuName = QStringLiteral("Edit:");
        if (QAction *m = m_lookup(menuName)) {
            a->setEnabled(m->isEnabled());
            // The item is the connection's context, so the link ends when a rebuild deletes it and
            // the menu command never reaches a dead action.
            connect(m, &QAction::changed, a, [a, m] { a->setEnabled(m->isEnabled()); });
        }
    }
    return a;
}

QAction *PfToolbar::makePluginItem(const QString &identifier, const QVariantMap &record)
{
    const QString name = record.value(QStringLiteral("Name")).toString();
    const QString iconPath = ToolbarIdentifiers::pluginIconPath(
        ToolbarPluginHost::current().folderOfBundle(record.value(QStringLiteral("BundlePath")).toString()), record);
    QImage image;
    if (!iconPath.isEmpty()) {
        QImageReader reader(iconPath);
        // The image is scaled while it is read, to exactly 32 x 32 whatever its proportions: a 64
        // x 32 picture is squeezed in width. A missing or unreadable file leaves a null image and
        // selects the themed icon below.
        reader.setScaledSize(QSize(32, 32));
        image = reader.read();
    }
    const QIcon icon = image.isNull()
                           ? themeIcon(QStringLiteral("preferences-plugin"), QStyle::SP_FileDialogDetailedView)
                           : QIcon(QPixmap::fromImage(image));
    auto *a = new QAction(icon, name, this);
    a->setToolTip(name);
    a->setProperty(kIdentifierProperty, identifier);
    // The host is looked up again on each click, so the action keeps no pointer to the one that
    // was current when it was made.
    connect(a, &QAction::triggered, this,
            [identifier] { ToolbarPluginHost::current().launchPlugInWithIdentifier(identifier, false); });
    m_windowItems << a;
    return a;
}

QAction *PfToolbar::makeLocationItem(const QString &identifier, ToolbarIdentifiers::Kind kind)
{
    using Kind = ToolbarIdentifiers::Kind;
    const QString name = ToolbarIdentifiers::itemName(identifier);
    QIcon icon;
    if (kind == Kind::Server)
        icon = themeIcon(QStringLiteral("folder-remote"), QStyle::SP_DriveNetIcon);
    else
        icon = QIcon::fromTheme(getIconForPath(ToolbarIdentifiers::pathOfIdentifier(identifier)),
                                QFileIconProvider().icon(kind == Kind::Folder ? QAbstractFileIconProvider::Folder
                                                                              : QAbstractFileIconProvider::File));
    auto *a = new QAction(icon, name, this);
    a->setToolTip(ToolbarIdentifiers::shownText(identifier));
    a->setProperty(kIdentifierProperty, identifier);
    // Handlers are tested at click time, so they may be set after the items are built; until then
    // a click does nothing. They receive the whole identifier, not the path taken from it for the
    // icon.
    connect(a, &QAction::triggered, this, [this, identifier, kind] {
        if (kind == Kind::Server) {
            if (m_showServer)
                m_showServer(identifier);
        } else if (kind == Kind::Folder) {
            if (m_showFolder)
                m_showFolder(identifier);
        } else if (m_launch) {
            m_launch(identifier);
        }
    });
    m_windowItems << a;
    return a;
}

// Touches only plug-in, location and window-command items; those that follow a menu command are
// left out, or window activation would override that command's state.
void PfToolbar::validateWindowItems(bool windowIsKey)
{
    for (QAction *a : std::as_const(m_windowItems))
        a->setEnabled(windowIsKey);
}

void PfToolbar::send(const QString &action, const QVariant &argument)
{
    // The receiver returns false when it does not handle an action; that, like having no receiver,
    // only leaves a debug message.
    if (!m_command || !m_command(action, argument))
        qCDebug(lcToolbar) << "nobody took" << action;
}

// ---- Drops -------------------------------------------------------------------

QString PfToolbar::identifierForDrop(const QMimeData *data)
{
    if (!data)
        return {};
    // A dragged toolbar item names itself and wins over any file paths in the same data; a blank
    // name falls through to the paths.
    if (data->hasFormat(keys::NSToolbarItemIdentifierPboardType)) {
        const QString id = QString::fromUtf8(data->data(keys::NSToolbarItemIdentifierPboardType)).trimmed();
        if (!id.isEmpty())
            return id;
    }
    // The dragged item's exact bytes: the URL's decoded text would name a
    // look-alike (U+FFFD for a byte that is not UTF-8), or nothing.
    const QList<QByteArray> dropped = FileMimeData::rawLocalPaths(data);
    // Exactly one path is accepted; a drag of several files or none gives an empty identifier,
    // which the callers refuse.
    if (dropped.size() != 1)
        return {};
    QByteArray path = paths::withoutTrailingSlashes(dropped.first());
    // Stripping the slashes from the root folder would leave nothing, so the root is put back.
    if (path.isEmpty())
        path = "/";
    return ToolbarIdentifiers::identifierForPath(path);
}

void PfToolbar::dragEnterEvent(QDragEnterEvent *event)
{
    const QString id = identifierForDrop(event->mimeData());
    if (!id.isEmpty() && canMake(id))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PfToolbar::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

// Gives the index before which a drop goes: the first visible item whose centre lies right of the
// pointer, else the end. With centres at 30, 90 and 150, x = 100 gives 2 and x = 200 gives 3.
int PfToolbar::indexAt(const QPoint &pos) const
{
    const QList<QAction *> list = actions();
    for (int i = 0; i < list.size(); ++i) {
        QWidget *w = widgetForAction(list[i]);
        if (w && w->isVisible() && pos.x() < w->geometry().center().x())
            return i;
    }
    return int(list.size());
}

void PfToolbar::dropEvent(QDropEvent *event)
{
    const QString id = identifierForDrop(event->mimeData());
    // The same test as on entering, repeated because the drop works out its identifier anew and
    // what can be made may have changed during the drag.
    if (id.isEmpty() || !canMake(id)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_config.addNew(id);
    m_config.insertItem(id, indexAt(event->position().toPoint()));
    m_config.save();
    rebuild();
}

// ---- Customising -------------------------------------------------------------

void PfToolbar::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *under = actionAt(event->pos());
    // Over an empty stretch there is no action, and the menu offers only the customize entry.
    if (under) {
        const int index = int(actions().indexOf(under));
        menu.addAction(tr("Remove Item"), this, [this, index] {
            QStringList items = m_config.items();
            // The menu runs its own event loop, in which a notification can shorten the list, so
            // the index is checked when the entry is chosen.
            if (index >= 0 && index < items.size()) {
                items.removeAt(index);
                setItems(items);
            }
        });
    }
    menu.addAction(tr("Customize Toolbar…"), this, &PfToolbar::runCustomizeDialog);
    menu.exec(event->globalPos());
}

void PfToolbar::runCustomizeDialog()
{
    ToolbarCustomizer dialog(m_config.allowed(), m_config.items(), ToolbarIdentifiers::defaultIdentifiers(),
                             [this](const QString &id) { return canMake(id); }, this);
    // An accepted list goes through setItems and is filtered, saved and rebuilt like any other
    // change; on cancel nothing is applied.
    if (dialog.exec() == QDialog::Accepted)
        setItems(dialog.items());
}

} // namespace pf
