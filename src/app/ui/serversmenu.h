#pragma once
// The toolbar's servers menu: a disabled heading "FTP Servers", one item
// per saved site of "PanefluxFTPSitesList" (titled by its "MountName",
// carrying the whole site record), a separator and "Configure...". Made
// fresh for every press. Main thread only.
#include "filesystems/mount/connection.h"

#include <QVariantMap>
#include <functional>

class QMenu;
class QWidget;

namespace pf {

using mountkeys::PanefluxFTPSitesList;

struct ServersMenu {
    // connect(site): a saved site chosen; configure(): the saved-sites window.
    static QMenu *updatedMenu(std::function<void(const QVariantMap &site)> connect, std::function<void()> configure,
                              QWidget *parent = nullptr);
    // The same items into an existing menu (emptied first).
    static void fill(QMenu *menu, std::function<void(const QVariantMap &site)> connect,
                     std::function<void()> configure);
};

} // namespace pf
