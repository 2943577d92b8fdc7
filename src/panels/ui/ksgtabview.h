#pragma once
// One side's tab bar: a strip of tabs above the side's file list. It adds,
// switches, closes and locks tabs, offers a context menu, closes tabs whose
// location disappears on an unmount, announces tab changes by notification
// ("KSPanefluxTabDidActivate", "…Deactivate", "…Close") and writes and
// reads the side's tab set in the user defaults. All tabs share the side's
// content area; only the current tab shows. Main thread only.
#include "panels/panelservices.h"
#include "base/filenames.h"
#include "panels/pathchain.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace pf {

class KSGAbstractTab;
class KSGTab;
class KSGViewTab;
class KSPathControl;
class MyTableView;
class TabContentArea;
class UserDefaults;
struct Notification;

class KSGTabView : public QWidget {
    Q_OBJECT
public:
    explicit KSGTabView(QWidget *parent = nullptr);
    ~KSGTabView() override;

    // The side's parts the tabs use: where panels and views are shown, and
    // the path bar (optional). Set before awake().
    void setContentArea(TabContentArea *area);
    TabContentArea *contentArea() const;
    void setPathBar(KSPathControl *bar);
    KSPathControl *pathBar() const;

    // Makes the first tab (empty title, no location yet: the restore gives
    // it one) and starts observing unmounts.
    void awake();

    int tag() const { return 8; }
    KSGAbstractTab *tabAtIndex(int i) const;
    int numberOfTabs() const { return int(m_tabs.size()); }
    KSGAbstractTab *currentTab() const { return m_current; }
    int indexOfTab(const KSGAbstractTab *t) const { return int(m_tabs.indexOf(const_cast<KSGAbstractTab *>(t))); }
    // The panel of the current tab when it is a file tab.
    MyTableView *currentPanel() const;

    // Sets the current tab and redraws; no activation, no notification.
    void setCurrentTab(KSGAbstractTab *t);
    void setCurrentTabAtIndex(int i);
    void switchToTab(KSGAbstractTab *t);
    KSGAbstractTab *switchToTabAtIndex(int i);
    void makeFirstResponderTab(KSGAbstractTab *t);
    void switchToNext();
    void switchToPrevious();

    // Appends a file tab; it does not become current.
    KSGTab *addTabWithTitle(const QString &title);
    // Appends a plug-in's view as a tab and switches to it.
    KSGViewTab *addTabWithView(QWidget *view, const QString &name, QWidget *responderView);
    void removeTab(KSGAbstractTab *t);
    void removeTabAtIndex(int i);

    // A new tab on the current tab's location (the drives list when the
    // current tab shows it or is a view tab).
    KSGTab *makeNewTab();
    // A new tab on the given location, made current: path and fs a folder
    // of the file system (its text in UTF-8), a path alone a local folder
    // (its exact bytes), else the drives list.
    KSGTab *makeNewTab(const std::optional<QByteArray> &path, const FileSystemRef &fs);
    KSGTab *makeNewTab(const QByteArray &path, const FileSystemRef &fs)
    {
        return makeNewTab(std::optional<QByteArray>(path), fs);
    }
    // For a path that is text where it comes from (a file system's place, a
    // folder named in code); never for a path made from display text.
    KSGTab *makeNewTab(const QString &path, const FileSystemRef &fs)
    {
        return makeNewTab(std::optional<QByteArray>(fileNames::bytesOfEditableText(path)), fs);
    }

    // Context-menu actions.
    void lockUnlockTab(int i);
    void closeTab(int i);
    // Puts the tab's location on the clipboard when it is a local path.
    void copyPath(int i);

    // The saved form under key ("LeftTabs" / "RightTabs").
    void saveToKey(const QString &key, UserDefaults &defaults);
    // Brings a stored set back: amount 0 restores every stored tab, n > 0
    // looks at the first n only.
    void restoreFromKey(const QString &key, int amount, const UserDefaults &defaults);

    // The control strip now shown below the list.
    void setPanelController(QWidget *strip) { m_panelController = strip; }
    QWidget *panelController() const { return m_panelController; }

    // Closes tabs whose location vanished: a file system unmounted from the
    // mount registry, or a volume (every tab on it, whole path components).
    void closeTabsOnFileSystem(const KSFileSystemProtocol *fs);
    void closeTabsOnVolume(const QByteArray &devicePath);

    // Tab widths and hit tests follow TabGeometry.
    double tabWidth() const;
    // The path bar shows the current panel's location (or a view tab's title).
    void updatePathBar();

    // The menu built for a right click at bar x-coordinate x (for tests; the
    // caller owns it).
    QMenu *menuForPosition(double x);

    QSize sizeHint() const override;

Q_SIGNALS:
    void currentTabChanged(pf::KSGAbstractTab *tab);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void appendTab(KSGAbstractTab *t);
    void checkForObjects(const Notification &n);
    void connectPanel(KSGAbstractTab *t);
    void paintTab(QPainter &p, int i, double width);
    bool insideButton(const QPointF &p) const; // strictly inside the close button

    QList<KSGAbstractTab *> m_tabs; // owned
    KSGAbstractTab *m_current = nullptr;
    QPointer<TabContentArea> m_content;
    QPointer<KSPathControl> m_pathBar;
    QPointer<QWidget> m_panelController;
    QMetaObject::Connection m_locationConnection;

    // Close-button tracking (the tab bar's cell).
    int m_tabNumber = -1;
    QRectF m_buttonRect;
    bool m_isPressed = false;
};

// The path source for what a panel shows: its folder, the drives list, or
// its place inside a mounted file system.
PathSourceRef pathSourceForPanel(const MyTableView &panel);

} // namespace pf
