#pragma once
// Waymark's work object: on its first start it builds the pane with its
// list and puts it, in a QSplitter, left of the main window's panels; it
// keeps the list's selection on the active location and turns clicks into
// panel moves. Main thread only.
#include "paneflux/plugininterfaces.h"

#include <QPointer>
#include <QWidget>

class QSplitter;

namespace pf {

class DrivesTable;
class KSShareFinder;
class PanefluxProtocol;
class UserDefaults;

inline const QString WMDrawerWidth = QStringLiteral("WMDrawerWidth");

// The pane and its list ("NavDrawer").
class KSNavigationObject : public QObject {
    Q_OBJECT
public:
    KSNavigationObject(PanefluxProtocol *host, UserDefaults &defaults);
    ~KSNavigationObject() override;
    QWidget *contentView() const { return m_contentView; }
    DrivesTable *drivesTable() const { return m_table; }
    KSShareFinder *shareFinder() const { return m_finder; }
    bool loaded() const { return m_contentView; }

private:
    QPointer<QWidget> m_contentView; // owned by the main window once placed
    QPointer<DrivesTable> m_table; // goes with the pane, which the main window owns
    KSShareFinder *m_finder = nullptr; // a child; lives as long as the pane's list
};

class WaymarkPlugin final : public QObject, public KSGeneralPanefluxPlugin {
    Q_OBJECT
    Q_INTERFACES(pf::KSGeneralPanefluxPlugin)
public:
    WaymarkPlugin();
    bool shouldAppeaarInToolbar() const override { return true; }
    QString toolBarIconName() const override { return QStringLiteral("WMIcon.png"); }
    QString uniqueIdentifier() const override { return QStringLiteral("com.Kestrum.PanefluxPlugin.Waymark"); }
    int startOperationWithPaths(const QStringList &paths, PanefluxProtocol *paneflux) override;
    bool shouldAutostart() const override { return true; }
    bool shouldAppearInExtrasMenu() const override { return false; }
    bool allowsManyInstances() const override { return false; }
    void unload() override {}

    void handleLocationChange();
    void changedSelection();
    void mountUnmount();
    void saveConfiguration();
    // A click on a share: mounts its "afp://" address (asking for a
    // password when the server wants one) and shows it in the active panel;
    // a failure is shown, a cancelled password prompt is not.
    void connectToShare(const QString &name);

private:
    void place();

    PanefluxProtocol *m_host = nullptr;
    std::unique_ptr<KSNavigationObject> m_nav;
    QPointer<QSplitter> m_splitter;
};

} // namespace pf
