/*
 * Builds the Send To menu from the plug-in finder's records and launches what is chosen. Opening
 * the menu triggers menuNeedsUpdate, which clears the old actions and adds one per usable entry,
 * with its sub-items below it. Each plug-in action carries its identifier and optional parameter,
 * so performMenuItem needs nothing but the action.
 */
#include "sendtomenu.h"

#include "sendtoconfigurer.h"
#include "pluginhost/keys.h"
#include "pluginhost/pluginfinder.h"
#include "pluginhost/pluginrecords.h"

namespace pf {

namespace {
namespace K = pluginkeys;
const char *const kObjTag = "objTag";
const char *const kTag = "tag";
} // namespace

SendToMenu::SendToMenu(QWidget *parent) : QMenu(tr("Send To"), parent)
{
    setObjectName(QStringLiteral("SendToMenu"));
    connect(this, &QMenu::aboutToShow, this, &SendToMenu::menuNeedsUpdate);
}

void SendToMenu::menuNeedsUpdate()
{
    // actions() returns a list of its own, so removing entries inside the loop does not disturb
    // it.
    for (QAction *a : actions()) {
        // An action without the tag property reads as 0 and is removed, which includes the
        // separator and "Configure..." added by the last rebuild.
        if (a->property(kTag).toInt() == 255)
            continue;
        removeAction(a);
        if (a->parent() == this)
            a->deleteLater();
    }
    const QVariant stored = QVariant(PluginFinder::sharedInstance().sendToPlugins());
    for (const QVariantMap &entry : PluginRecords::records(stored, K::PanefluxSendToPlugIns)) {
        // An entry that names no plug-in could never run: it is not shown.
        if (!PluginRecords::isValidSendToEntry(entry))
            continue;
        QAction *item = addPluginItem(entry);
        if (!item)
            continue;
        const QVariant items = entry.value(K::Items);
        if (items.typeId() != QMetaType::QVariantList)
            continue; // a malformed "Items" is ignored
        for (const QVariantMap &sub : PluginRecords::records(items, K::Items))
            addPluginItem(sub, item);
    }
    addSeparator();
    QAction *configure = addAction(tr("Configure..."));
    configure->setObjectName(QStringLiteral("configureMenu:"));
    connect(configure, &QAction::triggered, this, &SendToMenu::configureMenu);
}

QAction *SendToMenu::addPluginItem(const QVariantMap &item, QAction *parent)
{
    const QString title = PluginRecords::text(item.value(K::Name));
    if (title.isEmpty())
        return nullptr;
    QMenu *into = this;
    if (parent) {
        into = parent->menu();
        // The first sub-item makes the submenu and later ones reuse it: three items give one QMenu
        // with three actions. An empty list makes none.
        if (!into) {
            into = new QMenu(parent->text(), this);
            parent->setMenu(into);
        }
    }
    auto *a = new QAction(title, into);
    a->setData(item.value(K::Identifier)); // the represented object
    // Without this key the property stays unset, and performMenuItem passes on an invalid
    // QVariant.
    if (item.contains(K::ParamObj))
        a->setProperty(kObjTag, item.value(K::ParamObj));
    connect(a, &QAction::triggered, this, [this, a] { performMenuItem(a); });
    into->addAction(a);
    return a;
}

void SendToMenu::performMenuItem(QAction *item)
{
    const QString identifier = item ? PluginRecords::text(item->data()) : QString();
    if (identifier.isEmpty())
        return;
    PluginFinder::sharedInstance().launchSendToPlugInWithIdentifier(identifier, item->property(kObjTag));
}

void SendToMenu::configureMenu()
{
    KSSendToConfigurer::sharedInstance()->display();
}

} // namespace pf
