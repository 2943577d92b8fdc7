#pragma once
// The Extras menu ("Extas" in the original's class name): rebuilt before it
// opens and on "UpdateExtrasMenu", from the registry's older-interface
// plug-ins and the general plug-ins that ask for a place in it. Shortcuts
// given to its items (shortcut table, shortcut editor) survive rebuilds.
// Main thread only.
#include <QMenu>
#include <QVariantMap>
#include <functional>

namespace pf {

class ExtasMenu : public QMenu {
    Q_OBJECT
public:
    // launchLegacy(title, bundlePath) runs an older-interface item;
    // launchGeneral(identifier) a general plug-in's item; launchScript(folder)
    // a script plug-in's item, by the folder's bytes.
    ExtasMenu(std::function<void(const QString &, const QString &)> launchLegacy,
              std::function<void(const QString &)> launchGeneral,
              std::function<void(const QByteArray &)> launchScript = {}, QWidget *parent = nullptr);
    ~ExtasMenu() override;

    void setUpMenu();

private:
    std::function<void(const QString &, const QString &)> m_launchLegacy;
    std::function<void(const QString &)> m_launchGeneral;
    std::function<void(const QByteArray &)> m_launchScript;
};

} // namespace pf
