/*
 * Fills a menu from the site list saved in the user defaults. updatedMenu makes a new menu and
 * hands it to fill, which does all the work, so both ways give the same items.
 */
#include "serversmenu.h"

#include "base/userdefaults.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMenu>

namespace pf {

QMenu *ServersMenu::updatedMenu(std::function<void(const QVariantMap &)> connect, std::function<void()> configure,
                                QWidget *parent)
{
    auto *menu = new QMenu(parent);
    fill(menu, std::move(connect), std::move(configure));
    return menu;
}

void ServersMenu::fill(QMenu *menu, std::function<void(const QVariantMap &)> connect, std::function<void()> configure)
{
    menu->clear();
    menu->setTitle(QStringLiteral("ServersMenu"));
    menu->setObjectName(QStringLiteral("ServersMenu"));
    QAction *heading = menu->addAction(QStringLiteral("FTP Servers"));
    heading->setEnabled(false);
    const QIcon icon = QIcon::fromTheme(QStringLiteral("network-server"));
    for (const QVariant &v : UserDefaults::standard().arrayForKey(PanefluxFTPSitesList)) {
        const QVariantMap site = v.toMap();
        // An entry that is not a map converts to an empty one and gets no item.
        if (site.isEmpty())
            continue;
        QAction *a = menu->addAction(icon, site.value(QStringLiteral("MountName")).toString());
        a->setData(site);
        // The lambda keeps its own copies of the site and the callback, so it still works after
        // fill returns. The action is the context, so the connection goes when clear() deletes the
        // action.
        QObject::connect(a, &QAction::triggered, a, [connect, site] {
            if (connect)
                connect(site);
        });
    }
    menu->addSeparator();
    QAction *conf = menu->addAction(QCoreApplication::translate("ServersMenu", "Configure..."));
    QObject::connect(conf, &QAction::triggered, conf, [configure] {
        if (configure)
            configure();
    });
}

} // namespace pf
