#pragma once
// A window of the terminal: PTYWindow is the window (it never shows a
// toolbar), PseudoTerminal its controller and content: a tab view with one
// tab per session, the window's columns, rows and fonts shared by all its
// sessions, one 30 ms display tick that runs every session's per-tick work,
// the window's commands (context menus, input to all sessions, clear
// buffer, session log, saving profiles, the bookmarks drawer, moving a tab
// to a new window) and its geometry (resize in whole cells or with the
// font following, zoom, font sizes).
//
// Windows are made by zOrazController (zorazcontroller.h). Each window
// takes the first free of 100 frame slots, "zOraz Window <n>", under which
// its frame is remembered, and gives it back when it closes.
//
// Main thread only.
#include "terminal/ptysession.h"
#include "terminal/profilevalues.h"

#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <optional>

class QDockWidget;
class QMenu;
class QTreeView;

namespace pf {

class PTYTextView;
class PTYTabView;
class FindPanel;
class PTToolbarController;

// The font a profile's stored font names: an unknown family or none gives
// the fixed-pitch system font.
QFont fontForSpec(const FontSpec &spec);

class PTYWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PTYWindow(QWidget *parent = nullptr);

protected:
    // No toolbar is ever shown in a terminal window.
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class PseudoTerminal : public PTYWindow, public PTYSessionWindow {
    Q_OBJECT
public:
    static constexpr int kTickMs = PTYSession::kTickMs;
    static constexpr int kWindowSlots = 100;

    PseudoTerminal();
    ~PseudoTerminal() override;

    // The slot's frame name ("zOraz Window <n>"), empty without a slot.
    QString frameName() const;
    int slot() const { return m_slot; }
    static int usedSlots();

    // Sets the window up once: tab view, bookmarks drawer, menus.
    void initWindow();
    bool windowInited() const { return m_inited; }
    // The window closed (it is about to go away).
    bool isClosed() const { return m_closed; }
    PTYTabView *tabView() const { return m_tabs; }
    // The toolbar's items ("Terminal Toolbar", never shown).
    PTToolbarController *toolbarController() const { return m_toolbarController; }

    // ---- sessions ----
    // Prepares a session for this window: its bookmark (the default one when
    // it has none), the window's size and fonts from the bookmark's display
    // profile when the window has none yet, its screen and view.
    void setupSession(PTYSession *session, const QString &title = QString());
    // Gives a set-up session a tab at index and makes it current.
    void insertSession(PTYSession *session, int index);
    // setupSession + insertSession at the end (or at index).
    void addInSessions(PTYSession *session) { insertInSessions(session, sessionCount()); }
    void insertInSessions(PTYSession *session, int index);
    QList<PTYSession *> sessions() const;
    int sessionCount() const;
    PTYSession *currentSession() const;
    int currentSessionIndex() const;
    void setCurrentSession(PTYSession *session);
    void selectSessionAtIndex(int index);
    PTYTextView *viewOf(const PTYSession *session) const;
    PTYTextView *currentView() const;

    // Ends the session and removes its tab; the last one closes the window.
    void closeSession(PTYSession *session) override;
    // Asks first (PromptOnClose) when the current session runs more than
    // its shell; false when the user cancelled.
    bool closeCurrentSession();
    // Closing the window (or quitting) asks first: PromptOnClose is on and
    // a session runs more than its shell.
    bool asksBeforeClosing() const;

    // Starts a program on the current session. A child still running from
    // an earlier start on that session is ended first (unreported), so a
    // session runs one child at a time.
    Result<void> startProgram(const QString &program, const QStringList &arguments = {},
                              const QMap<QString, QString> &environment = {});

    QString currentSessionName() const;
    // With a name, the current session and its tab take it; without one,
    // "Finish" after its child ended, else "<program> #<index>".
    void setCurrentSessionName(const QString &name);
    // The title from the current session (its program's title, else its name).
    void setWindowTitle();
    using QMainWindow::setWindowTitle;

    // ---- geometry ----
    int columns() const { return m_width; }
    int rows() const { return m_height; }
    // Below 1 ignored; with sessions the window is laid out again.
    void setColumns(int columns);
    void setRows(int rows);
    void setWidthHeight(int columns, int rows) { m_width = columns; m_height = rows; }
    int charWidth() const { return m_charSize.width(); }
    int charHeight() const { return m_charSize.height(); }
    double charSpacingHorizontal() const { return m_hSpacing; }
    double charSpacingVertical() const { return m_vSpacing; }
    void setCharacterSpacing(double horizontal, double vertical);
    QFont terminalFont() const { return m_font; }
    QFont terminalNAFont() const { return m_nafont; }
    void setFont(const QFont &font, const QFont &nafont);
    using QMainWindow::setFont;
    bool antiAlias() const { return m_antiAlias; }
    void setAntiAlias(bool on);
    // Lays out the window for its columns and rows (content = the scroll
    // view for the grid plus the tab bar); also the session views when
    // resizeSessions.
    void setWindowSize(bool resizeSessions);
    // Every session and the window to columns × rows.
    void resizeWindow(int columns, int rows);
    // The 80/132 column switch: the window keeps on its screen (moved, or
    // with a smaller font when the screen is too narrow); switching back to
    // the width it had before gives it back its place and font.
    void switchColumns(int columns, int rows) override;
    // Bigger and Smaller: the grid stays, and the window grows or shrinks
    // with the cells; where a bigger window would reach past its screen's
    // free area it moves back into it, and shows fewer rows and columns
    // where it would still not fit.
    void changeFontSize(bool larger);
    bool fontSizeFollowWindowResize() const { return m_fontFollows; }
    void setFontSizeFollowWindowResize(bool on) { m_fontFollows = on; }
    void toggleFontSizeFollowWindowResize();
    // Zoom: the standard-frame rule over the screen's available area.
    void zoom();

    // ---- commands ----
    void clearBuffer();
    void clearScrollbackBuffer();
    // Starts the current session's log into path (empty: asks for a file).
    void logStart(const QString &path = QString());
    bool isLogging() const;
    void logStop();
    bool sendsInputToAllSessions() const override { return m_sendToAll; }
    void setSendInputToAllSessions(bool on);
    void toggleInputToAllSessions();
    void sendInputToAllSessions(const QByteArray &bytes) override;
    bool suppressContextualMenu() const { return m_suppressMenu; }
    void setSuppressContextualMenu(bool on) { m_suppressMenu = on; }
    // Adds the window's items to a session view's context menu.
    void menuForEvent(QMenu *menu, bool newWindow);
    // Adds "Close" and "Move to new window" for the tab under the pointer.
    void tabViewContextualMenu(QMenu *menu, int tabIndex);
    // Moves a session into a new window of its own; it keeps running.
    PseudoTerminal *moveTabToNewWindow(PTYSession *session);
    void saveDisplayProfile();
    void saveTerminalProfile();
    void toggleBookmarksView();
    bool bookmarksViewShown() const;
    void showConfigWindow();
    void closeWindow() { close(); }

    // Tab moves (drags and the move action).
    void tabViewWillPerformDragOperation() { m_dragging = true; }
    void tabViewDidPerformDragOperation();
    void tabViewDidChangeNumberOfTabViewItems();
    // Takes a session with its tab from another window (or moves it within
    // this one) to position (-1: the end); the child keeps running.
    bool takeSessionFrom(PseudoTerminal *from, PTYSession *session, int position);

    // Scripting lookups: the first session with that name, or whose tty is
    // that path; nothing for another key than "sessions".
    PTYSession *valueWithName(const QString &name, const QString &key) const;
    PTYSession *valueWithID(const QString &id, const QString &key) const;

    // Stops the tick (tests drive updateDisplay themselves).
    void setTicking(bool on);
    bool isTicking() const;

    // PTYSessionWindow.
    bool isCurrentSession(const PTYSession *session) const override;
    bool isFrontWindow() const override;
    void setTabLabel(PTYSession *session, const QString &label) override;
    void setLabelState(PTYSession *session, LabelState state) override;
    void setTabBell(PTYSession *session, bool on) override;
    void setWindowTitleText(const QString &title) override;
    void nextSession() override;
    void previousSession() override;
    void nextTerminal() override;
    void previousTerminal() override;
    QSize charSize() const override { return m_charSize; }

    void showFindPanel();
    void findNext(bool forward);

    // The question closing asks; tests answer it (true: OK).
    static void setCloseQuestionForTests(std::function<bool(PseudoTerminal *)> ask);

Q_SIGNALS:
    void windowDidResize();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // A resize that this window did not ask for (the user's, a maximize)
    // gives the sessions the grid that fits; the window system's answers to
    // the sizes the window asked for leave the grid as it was set.
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void tick();
    void currentChanged(int index);
    void windowWillClose();
    void saveFrame();
    void applyDisplayProfile(const QString &profile);
    void applyFontsToViews();
    void measureCell();
    int tabBarExtent() const;
    QSize scrollFrameFor(int columns, int rows) const;
    void windowDidResizeHandling();
    void keepOnScreen();
    void fitOnScreen();
    void moveOnScreen();
    void expectWindowSize(const QSize &before, const QSize &after);
    void titleWithSize();
    bool askClose();
    void buildMenus();
    void buildDrawer();
    void detach(PTYSession *session);
    void attach(PTYSession *session);

    int m_slot = -1;
    bool m_inited = false;
    bool m_closing = false;
    bool m_closed = false;
    bool m_dragging = false;
    bool m_laidOut = false;   // a layout is running: resize events are ours
    // Sizes the window asked the window system for (and the one it had
    // before) that the window system may still report, late or out of
    // order; forgotten once it reports the last one asked for, or after
    // kSettleMs. While a report is one of them the grid stays as set.
    static constexpr int kSettleMs = 3000;
    QList<QSize> m_expectedSizes;
    QTimer m_settle;
    bool m_sizeInTitle = false; // the title tells the grid's size ("name (c,r)")
    bool m_placed = false;      // the first show was fitted into the screen
    PTYTabView *m_tabs = nullptr;
    PTToolbarController *m_toolbarController = nullptr; // a child
    QDockWidget *m_drawer = nullptr;
    QTreeView *m_bookmarks = nullptr;
    int m_width = 0, m_height = 0;
    QSize m_charSize{8, 16};
    double m_hSpacing = 1.0, m_vSpacing = 1.0;
    QFont m_font, m_nafont;
    bool m_hasFont = false;
    bool m_antiAlias = true;
    bool m_sendToAll = false;
    bool m_fontFollows = false;
    bool m_suppressMenu = false;
    QTimer m_timer;
    QPointer<FindPanel> m_find;
    QAction *m_logStart = nullptr;
    QAction *m_logStop = nullptr;
    QAction *m_sendToAllAction = nullptr;
    QAction *m_fontFollowsAction = nullptr;
    // The window as it was before a column switch took it to another width.
    struct BeforeSwitch {
        int columns;
        QRect geometry;
        QFont font, nafont;
    };
    std::optional<BeforeSwitch> m_beforeSwitch;
};

} // namespace pf
