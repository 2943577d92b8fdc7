/*
 * Fills a menu with one action per plug-in item and sends a chosen one to the callback for its
 * kind. setUpMenu() does all the work: it gathers the items, notes the shortcuts of the present
 * actions, clears the menu and makes new actions. Since no action outlives a rebuild, an item is
 * recognised again by the data stored in it, not by its pointer or title.
 */
#include "extrasmenu.h"

#include "services/commandservices.h"
#include "app/extrasplugins.h"
#include "services/keys.h"
#include "pluginhost/pluginlisthost.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"

#include <QLoggingCategory>

namespace pf {

ExtasMenu::ExtasMenu(std::function<void(const QString &, const QString &)> launchLegacy,
                     std::function<void(const QString &)> launchGeneral,
                     std::function<void(const QByteArray &)> launchScript, QWidget *parent)
    : QMenu(tr("Extras"), parent), m_launchLegacy(std::move(launchLegacy)), m_launchGeneral(std::move(launchGeneral)),
      m_launchScript(std::move(launchScript))
{
    setObjectName(QStringLiteral("ExtrasMenu"));
    connect(this, &QMenu::aboutToShow, this, &ExtasMenu::setUpMenu);
    NotificationCenter::defaultCenter().addObserver(this, appkeys::UpdateExtrasMenu,
                                                    [this](const Notification &) { setUpMenu(); });
    // Fills the menu at once, so its items can be found and given shortcuts before it is first
    // opened.
    setUpMenu();
}

ExtasMenu::~ExtasMenu()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ExtasMenu::setUpMenu()
{
    QStringList legacy;
    for (const QVariant &v : UserDefaults::standard().arrayForKey(PanefluxLegacyPlugIns))
        if (v.typeId() == QMetaType::QString)
            legacy << v.toString();
    const QList<ExtrasItem> items = extrasItems(legacy, PluginListHost::current().pluginsDirectories(),
                                                CommandServices::pluginLauncher());

    // Shortcuts live in the items: keep them by represented object (a script
    // plug-in's by its folder's bytes, which its shown text may not tell).
    const auto keyOf = [](const QVariant &data) {
        // The prefix keeps the two kinds apart: folder bytes "abc" give "Sabc", while the text
        // "abc" gives "Tabc".
        return data.typeId() == QMetaType::QByteArray ? "S" + data.toByteArray() : "T" + data.toString().toUtf8();
    };
    // This has to run before clear(), which deletes the actions holding the shortcuts.
    QHash<QByteArray, QKeySequence> shortcuts;
    for (QAction *a : actions())
        if (!a->shortcut().isEmpty())
            shortcuts.insert(keyOf(a->data()), a->shortcut());
    const QList<QAction *> old = actions();
    clear(); // deletes the actions the menu owns
    Q_UNUSED(old);

    for (const ExtrasItem &item : items) {
        QAction *a = addAction(item.title);
        // The stored type matters: keyOf() tells a script's folder from other items by its being a
        // byte array.
        a->setData(item.kind == ExtrasItem::Script ? QVariant(item.folder) : QVariant(item.representedObject));
        a->setObjectName(item.kind == ExtrasItem::Legacy    ? QStringLiteral("LaunchPlugIn:")
                         : item.kind == ExtrasItem::Script ? QStringLiteral("LaunchScriptPlugIn:")
                                                           : QStringLiteral("launchPlugInWithIdentifierSender:"));
        // The handler runs long after the local item list is gone, so it captures its own copy.
        const ExtrasItem copy = item;
        connect(a, &QAction::triggered, this, [this, copy] {
            switch (copy.kind) {
            case ExtrasItem::Legacy:
                // Calling an empty std::function throws, so each callback is tested first; the
                // script one is empty by default.
                if (m_launchLegacy)
                    m_launchLegacy(copy.title, copy.representedObject);
                break;
            case ExtrasItem::General:
                if (m_launchGeneral)
                    m_launchGeneral(copy.representedObject);
                break;
            case ExtrasItem::Script:
                if (m_launchScript)
                    m_launchScript(copy.folder);
                break;
            }
        });
        if (const auto it = shortcuts.constFind(keyOf(a->data())); it != shortcuts.cend())
            a->setShortcut(it.value());
    }
    // The disabled placeholder is an ordinary action of the menu, so the next rebuild clears it
    // with the rest.
    if (actions().isEmpty()) {
        QAction *none = addAction(tr("No active plug-ins"));
        none->setEnabled(false);
    }
}

} // namespace pf
