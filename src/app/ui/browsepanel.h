#pragma once
// One side of the main window: its drive button and path, the drive-buttons
// bar, the tab bar with the tabs' panels, and the status row (lock image,
// description line, spinner). The side follows its current panel: its path,
// status text, lock state and spinner. Tab (with any modifier) switches to
// the other side; the side runs its icon-preview thread while its panel
// shows previews. Main thread only, except the preview pass.
#include "panels/panelservices.h"

#include <QFrame>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class QToolButton;

namespace pf {

class KSPathControl;
class MyTableView;
class PfWindow;
class SideTabs;
class SpinView;

class BrowsePanel : public QFrame {
    Q_OBJECT
public:
    // View tags of the side's controls.
    enum Tag { DriveButtonTag = 1, PathTag = 2, PanelTag = 3, DescriptionTag = 4, SpinnerTag = 5, TabViewTag = 8,
               LockTag = 10, DriveButtonsTag = 15 };

    // tabs: the side's tab bar (owned); none: a single-tab host.
    explicit BrowsePanel(QWidget *parent = nullptr, SideTabs *tabs = nullptr);
    ~BrowsePanel() override;

    QToolButton *driveButton() const { return m_driveButton; }
    QWidget *giveThePath() const { return m_path; }
    QLabel *giveTheDescr() const { return m_description; }
    QLabel *lockView() const { return m_lock; }
    SpinView *spinView() const { return m_spinner; }
    SideTabs *tabView() const { return m_tabs.get(); }
    QWidget *driveButtonsView() const { return m_driveButtons; }
    // The side's current panel: the one that last called setPanel, else
    // the current tab's.
    MyTableView *panel() const;
    void setPanel(MyTableView *panel);
    QWidget *responderView() const;

    // Replaces the drive-buttons bar or the path bar (not owned before).
    void setDriveButtonsView(QWidget *bar);
    void setPathBar(QWidget *bar);
    void setDriveButtonsCollapsed(bool collapsed);

    void becomeKeyWindow();
    // The drive button's action: the drives list in this side.
    void drive();
    // A path bar component chosen: show it in this side's tab bar.
    void displayPathSource(const QString &path, const FileSystemRef &fs);
    QString toolTipForTag(int tag) const;

    PfWindow *mainWindow() const;

Q_SIGNALS:
    // Another tab of the side became current (its panel may be new).
    void panelChanged();

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setLockShown(bool shown);
    void followPanel(MyTableView *panel);
    void showPath();

    KSPathControl *m_pathBar;
    std::unique_ptr<SideTabs> m_tabs;
    QToolButton *m_driveButton;
    QWidget *m_path;
    QLabel *m_description;
    QLabel *m_lock;
    SpinView *m_spinner;
    QWidget *m_driveButtons;
    QPointer<MyTableView> m_table;
    QPointer<MyTableView> m_followed;
    QList<QMetaObject::Connection> m_panelConnections;
};

} // namespace pf
