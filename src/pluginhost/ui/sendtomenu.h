#pragma once
// The Send To menu: rebuilt from "PanefluxSendToPlugIns" each time it opens.
// A plug-in's entry without items runs the plug-in directly; one with items
// opens a submenu of them. "Configure..." opens the Send To configuration.
// Actions tagged 255 (property "tag") are fixed and survive rebuilds.
// Main thread only.
#include <QMenu>
#include <QVariantMap>

namespace pf {

class SendToMenu : public QMenu {
    Q_OBJECT
public:
    explicit SendToMenu(QWidget *parent = nullptr);

    void menuNeedsUpdate();
    // The item of an entry or item dictionary; under parent's submenu (made
    // on its first item) or appended to this menu.
    QAction *addPluginItem(const QVariantMap &item, QAction *parent = nullptr);
    void performMenuItem(QAction *item);
    void configureMenu();
};

} // namespace pf
