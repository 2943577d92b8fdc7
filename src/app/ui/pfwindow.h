#pragma once
// The main window: two sides of tabbed file panels in a split view, the
// rows under them (command line, button bar) and the fading warning. It
// answers which panel the commands work on (focus rules in PanelFocus),
// shows locations in the focused side, restores and saves both sides' tabs
// and its frame, and is the directory watcher's target.
//
// Closing it hides it while another window of the application is open;
// otherwise it asks the application to quit through the normal quit path.
// Main thread only.
#include "app/panelfocus.h"
#include "app/ui/pfsplitview.h"
#include "panels/mainwindowinterface.h"
#include "panels/panelservices.h"
#include "pluginhost/ui/hostwindow.h"

#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QVariantMap>

class QActionGroup;
class QLabel;
class QLineEdit;


namespace pf {

class BrowsePanel;
class FadingWindow;
class KSGArrayView;
class MyTableView;
class GoFolderWindow;
class PFSplitView;
class PfToolbar;
class RowRecord;
class SearchField;
class SideTabs;

class PfWindow : public QMainWindow, public MainWindowInterface, public PanelWindow, public HostWindow,
                 public SplitViewWindow {
    Q_OBJECT
public:
    // leftTabs, rightTabs: the sides' tab bars (owned); none: single-tab hosts.
    explicit PfWindow(QWidget *parent = nullptr, SideTabs *leftTabs = nullptr, SideTabs *rightTabs = nullptr);
    ~PfWindow() override;
    static PfWindow *sharedPfWindow();
    // Whether a window of the application other than `except` is on screen
    // (tooltips, popups and the desktop are not windows a user can close).
    static bool otherWindowShown(const QWidget *except);

    BrowsePanel *left() const { return m_left; }
    BrowsePanel *right() const { return m_right; }
    PFSplitView *splitView() const { return m_splitView; }
    KSGArrayView *arrayView() const { return m_arrayView; }
    FadingWindow *fadingWindow() const { return m_fadeOut; }
    QWidget *commandLineView() const { return m_commandlineRow; }
    QWidget *buttonsView() const { return m_buttonsRow; }
    // The command line field inside its row; the field's owner may replace it.
    QWidget *commandLine() const { return m_commandLine; }
    void setCommandLine(QWidget *field);

    // ---- Toolbar, find field and command line (pfwindowfields.cpp) --------
    PfToolbar *toolbar() const { return m_toolbar; }
    SearchField *findField() const;
    // A command-line entry: "cd …" moves the active panel, anything else
    // runs in a terminal in the active panel's folder.
    void performCommandLine(const QString &entry);
    void startSearchingFromField();
    void stopSearchingFromField();
    void startSearchWindow();
    // The toolbar's commands; false when nobody took it.
    bool performToolbarCommand(const QString &action, const QVariant &argument);
    void displayToolbarlocation(const QString &identifier);
    void launchToolbarlocation(const QString &identifier);

    // ---- Focus -------------------------------------------------------------
    PanelFocus::State focusState() const;
    MyTableView *currentPanel() const override;
    QObject *inactivePanel() override;
    QObject *oppositePanel(QObject *panel) override;
    PanelInterface *activePanel() const override;
    QWidget *activePanelWidget() const;
    QWidget *currentPanelWidget() const override;
    void setCurrentPanel(QObject *panel) override;
    SideTabs *currentTabView() const override;
    SideTabs *inactiveTabView() const override;
    BrowsePanel *sideOf(const SideTabs *tabs) const;

    // ---- Showing locations -------------------------------------------------
    // A local folder by its exact bytes, or with fs a place in the file
    // system (its text, or that text in UTF-8).
    void displayLocation(const FileSystemRef &fs, const QByteArray &path, SideTabs *tabView);
    void displayLocation(const FileSystemRef &fs, const QString &path, SideTabs *tabView);
    void displayLocation(const QString &path, const FileSystemRef &fs) override;
    void displayLocation(const QString &path) override;
    void displayPath(const QString &path) { displayLocation(path); }
    void revealPath(const QString &path, const FileSystemRef &fs) override;
    // A drives-menu entry (its row record) chosen for a side's tab bar:
    // a file system at its current folder, a place, or a file opened with
    // its application. Nothing for a path where nothing exists.
    void activateMenuItem(const RowRecord &record, SideTabs *tabView);
    // The go-to-folder sheet for the panel (the active one when none).
    void goToFolder(MyTableView *panel = nullptr);
    // A terminal session in the current panel's folder (F9); until a
    // terminal is installed, the fading warning says so.
    void showTerminal();

    // ---- Commands ----------------------------------------------------------
    void closeTab();
    void viewNextTab();
    void viewPrevTab();
    void swapLeft();
    void swapRight();
    void toggleActivePanel();
    void showInFinder();
    bool canShowInFinder() const;
    void setSortingMode(int tag);
    void updateSortingMenu();
    void setSortMenu(QMenu *menu) { m_sortMenu = menu; }
    void setFontSize(int tag);
    void setIconSize(int tag);

    // ---- Services ----------------------------------------------------------
    void fireWarning(const QString &text) override;
    void sendUpdateNotification(const QString &folder);
    QVariant storedObjectForKey(const QString &key) const { return m_placeHolder.value(key); }
    void setStoredObject(const QVariant &value, const QString &key) { m_placeHolder.insert(key, value); }
    void resetColumnsForTable(MyTableView *panel);

    // ---- Start and end -----------------------------------------------------
    void loadDefaults();
    void firstLaunch();
    void loadLeft();
    void loadRight();
    void saveDefaults();
    // The frame saved under "PF_LOCATION"; false when there is none.
    bool restoreFrame() override;

    // ---- Appearance --------------------------------------------------------
    QWidget *workAreaView() const;
    int panelTop() const;
    void toggleDrivesView(bool show) override;
    void setConstrainToScreen(bool on) override { m_shouldConstrainToScreen = on; }
    QWidget *splitWindowWidget() override { return this; }
    bool constrainsToScreen() const { return m_shouldConstrainToScreen; }
    // Keeps the title bar on the screen while constraining is on.
    QRect constrainFrameRect(const QRect &frame, const QRect &available) const;
    bool usesCustomFrame() const { return m_customFrame; }

    // ---- MainWindowInterface and the panels' window services ---------------
    QRect frame() const override { return frameGeometry(); }
    QWidget *window() const override { return const_cast<PfWindow *>(this); }
    void showAlert(const QString &title, const QString &message, const QString &button) override;
    void beep() override;
    void select() override;
    void open() override;
    void deleteOrEject() override;
    void moveToTrash() override;
    // Drops and pastes go to the application controller's commands.
    void copyFromOutside(const QList<QByteArray> &paths, QObject *sender, QObject *receiver,
                         const QByteArray &destination) override;
    void moveFromOutside(const QList<QByteArray> &paths, QObject *sender, QObject *receiver,
                         const QByteArray &destination) override;
    void linkFromOutside(const QList<QByteArray> &paths, QObject *sender, QObject *receiver,
                         const QByteArray &destination) override;
    void duplicateFromOutside(const QList<QByteArray> &paths, QObject *sender, QObject *receiver,
                              const QByteArray &destination) override;
    int addFavourites(const QList<QByteArray> &paths, QObject *panel) override;
    QWidget *menuForFiles() override;
    // A new favourites menu acting on panel (the caller owns it); the
    // panels ask for it by name (Control-D).
    Q_INVOKABLE QWidget *favoritesMenuFor(QObject *panel);

    // Triggers the main menu's action named `name` (its object name); false
    // when there is none or it is disabled.
    bool triggerMenuAction(const QString &name);

    // The quit question was answered Quit: the window closes when asked.
    void setQuitting() { m_quitting = true; }
    // A key no widget took: when it is a greyed command's (F6 beside a
    // server, F5 with no folder on the other side), the command is asked
    // all the same and says why nothing happens, in the words its button
    // uses. True when it was such a key.
    bool performRefusedCommandKey(QKeyEvent *event);

Q_SIGNALS:
    // Closing the window asks the application to quit (no other window open).
    void quitRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void awakeFromNib();
    void becomeKeyWindow();
    void buildRows();
    void awakeToolbarAndFields();
    void updatePrompt();
    BrowsePanel *focusedSide() const;

    BrowsePanel *m_left;
    BrowsePanel *m_right;
    PFSplitView *m_splitView;
    KSGArrayView *m_arrayView;
    QWidget *m_commandlineRow = nullptr;
    QWidget *m_buttonsRow = nullptr;
    QWidget *m_commandLine = nullptr;
    QLabel *m_prompt = nullptr;
    PfToolbar *m_toolbar = nullptr;
    FadingWindow *m_fadeOut;
    QPointer<GoFolderWindow> m_goWindow;
    QPointer<QWidget> m_lastFocus; // the focus before the menu bar took it
    PanelFocus m_focus;
    QVariantMap m_placeHolder;
    QPointer<QMenu> m_sortMenu;
    bool m_shouldConstrainToScreen = true;
    bool m_quitting = false;
    bool m_customFrame = false;
};

} // namespace pf
