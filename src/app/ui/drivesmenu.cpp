#include "drivesmenu.h"

#include "services/ejection.h"
#include "base/notificationcenter.h"
#include "panels/extensions.h"
#include "panels/keys.h"
#include "panels/volumewatcher.h"

namespace pf {

DrivesMenu *DrivesMenu::sharedInstance()
{
    static QPointer<DrivesMenu> menu;
    if (!menu)
        menu = new DrivesMenu(VolumeService::gio());
    return menu;
}

DrivesMenu::DrivesMenu(VolumeService &volumes, QWidget *parent) : QMenu(parent), m_volumes(volumes)
{
    setTitle(QStringLiteral("DrivesMenu"));
    setObjectName(QStringLiteral("DrivesMenu"));
    auto again = [this](const Notification &) { rebuild(); };
    NotificationCenter::workspaceCenter().addObserver(this, VolumeWatcher::DidMount, again);
    NotificationCenter::workspaceCenter().addObserver(this, VolumeWatcher::DidUnmount, again);
    NotificationCenter::defaultCenter().addObserver(this, keys::PanefluxUnmountFTP, again);
    NotificationCenter::defaultCenter().addObserver(this, keys::PanefluxUpdatePath, again);
}

DrivesMenu::~DrivesMenu()
{
    NotificationCenter::workspaceCenter().removeObserver(this);
    NotificationCenter::defaultCenter().removeObserver(this);
}

void DrivesMenu::activateMenuItem(TaggedMenuItem *item)
{
    if (m_target && item)
        m_target(item, m_senderButton);
}

QList<TaggedMenuItem *> DrivesMenu::items() const
{
    QList<TaggedMenuItem *> out;
    for (QAction *a : actions())
        if (auto *t = qobject_cast<TaggedMenuItem *>(a))
            out << t;
    return out;
}

TaggedMenuItem *DrivesMenu::menuItem(const DrivePlace &place)
{
    auto *item = new TaggedMenuItem(themeIcon(place.icon), place.title, this);
    item->setData(place.key);
    item->setKind(place.kind);
    item->setObjTag(place.record);
    // The item is the context: a menu that loses an action cuts every
    // connection from it to the menu, and the items are shown in other
    // menus too (the drive buttons').
    connect(item, &QAction::triggered, item, [this, item] { activateMenuItem(item); });
    return item;
}

void DrivesMenu::rebuild()
{
    rebuild(currentDrivePlaces(m_volumes));
}

void DrivesMenu::rebuild(const QList<DrivePlace> &places)
{
    QHash<QString, TaggedMenuItem *> kept;
    for (TaggedMenuItem *item : items())
        if (item->kind() != DrivePlace::Session)
            kept.insert(item->data().toString(), item);
    QList<QAction *> order;
    for (const DrivePlace &place : places) {
        TaggedMenuItem *item = place.kind == DrivePlace::Session ? nullptr : kept.take(place.key);
        if (item && item->kind() != place.kind) {
            kept.insert(place.key, item); // a volume now pinned, or the other way round: a new item
            item = nullptr;
        }
        if (item)
            item->setObjTag(place.record); // free space and the like change; the item stays
        else
            item = menuItem(place);
        order << item;
    }
    // The same objects in the new order; what no longer applies goes.
    const QList<QAction *> old = actions();
    for (QAction *a : old)
        removeAction(a);
    for (QAction *a : old)
        if (!order.contains(a))
            a->deleteLater();
    addActions(order);
    Q_EMIT rebuilt();
}

} // namespace pf
