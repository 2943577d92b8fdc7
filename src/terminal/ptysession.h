#pragma once
// One terminal session: a child program on a pseudo-terminal (PTYTask), the
// parser with the terminal's modes (VT100Terminal), the grid with its
// scrollback (VT100Screen), and the view and window it reaches through
// small interfaces. It starts the child, carries its output into the grid,
// turns keys, typed text and pastes into the bytes the child reads,
// applies a bookmark's display and terminal profiles, keeps the tab
// label's state, sends the anti-idle character and decides on each display
// tick whether the view is refreshed.
//
// Main thread only. The child's output arrives on the main thread from the
// task's reader; a paste goes whole onto the task's write queue, so its
// bytes keep their order against later keys.
#include "ptytask.h"
#include "profilevalues.h"
#include "vt/vt100screen.h"
#include "vt/vt100terminal.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QVariantMap>

#include <memory>

namespace pf {

class PTYSession;

// A key press as the session reads it: the stored form's modifier bits
// (KeyMask, with NumericPad and Function) and the event's characters, the
// function keys as their 0xF700… codes. terminalkeymap.h makes them from
// Qt key events.
struct TerminalKeyEvent {
    unsigned modifiers = 0;
    QString characters;
    QString charactersIgnoringModifiers;
    int keyCode = -1; // the hardware key code; 52 is a keypad Enter of some keyboards
    bool isRepeat = false;
};

// What the session asks of its view.
class PTYSessionView {
public:
    virtual ~PTYSessionView() = default;
    virtual void refresh() = 0;
    virtual void scrollEnd() = 0;
    virtual void scrollHome() {}
    virtual void scrollLineUp() {}
    virtual void scrollLineDown() {}
    virtual void scrollPageUp() {}
    virtual void scrollPageDown() {}
    // The scroller: the user holds the scroll position, or not.
    virtual void detectUserScroll() {}
    virtual void setUserScroll(bool) {}
    virtual bool keyIsARepeat() const { return false; }
    virtual bool isKeyWindow() const { return true; }
    virtual void setForceUpdate(bool) {}
    virtual void setColor(int /*type*/, const ProfileColor &) {}
    virtual void setTransparency(double) {}
    virtual void setDisableBold(bool) {}
    virtual void setBlinkingCursor(bool) {}
    // Loads the picture; false when it cannot (the session forgets the path).
    virtual bool setBackgroundImage(const QString & /*path*/) { return false; }
    virtual void beep() {}
};

// What the session asks of the window that holds it (issue of the windows;
// tests give a plain one).
class PTYSessionWindow {
public:
    enum class LabelState { Normal, Chosen, Idle, NewOutput, Dead };
    virtual ~PTYSessionWindow() = default;
    virtual void closeSession(PTYSession *) = 0;
    virtual bool isCurrentSession(const PTYSession *) const = 0; // its tab is selected
    virtual bool isFrontWindow() const { return true; }          // the controller's current window
    virtual void setTabLabel(PTYSession *, const QString &) {}
    virtual void setLabelState(PTYSession *, LabelState) {}
    virtual void setTabBell(PTYSession *, bool) {}
    virtual void setWindowTitleText(const QString &) {}
    virtual bool sendsInputToAllSessions() const { return false; }
    virtual void sendInputToAllSessions(const QByteArray &) {}
    virtual void nextSession() {}
    virtual void previousSession() {}
    virtual void nextTerminal() {}
    virtual void previousTerminal() {}
    // Whole pixels of one cell, for option-click.
    virtual QSize charSize() const { return QSize(8, 16); }
    // The 80/132 column switch: every session and the window to that size.
    virtual void switchColumns(int /*columns*/, int /*rows*/) {}
};

class PTYSession : public QObject, public PTYTaskDelegate, public VT100ScreenSession {
    Q_OBJECT
public:
    using LabelState = PTYSessionWindow::LabelState;
    static constexpr int kAntiIdleTicks = 6000;
    static constexpr int kIdleLabelTicks = 200;
    // The window calls updateDisplay() on a timer of this period.
    static constexpr int kTickMs = 30;

    explicit PTYSession(QObject *parent = nullptr);
    ~PTYSession() override;

    // Set-up, in this order: setParent, setAddressBookEntry, initScreen,
    // setPreferencesFromAddressBookEntry, startProgram.
    void setParentWindow(PTYSessionWindow *window) { m_parent = window; }
    PTYSessionWindow *parentWindow() const { return m_parent; }
    void setAddressBookEntry(const QVariantMap &entry) { m_addressBookEntry = entry; }
    const QVariantMap &addressBookEntry() const { return m_addressBookEntry; }
    void setView(PTYSessionView *view, VT100ScreenDisplay *display);
    void initScreen(int columns, int rows);
    // Empty: the default bookmark's profiles.
    void setPreferencesFromAddressBookEntry(const QVariantMap &entry);
    Result<void> startProgram(const QString &program, const QStringList &arguments,
                              const QMap<QString, QString> &environment);
    void terminate();
    // The view's size changed: the grid and the child's window size follow.
    void resize(int columns, int rows);
    // The child asked for another width (VT100ScreenSession): the window
    // takes the size; the session follows even without a window.
    void resizeWindow(int columns, int rows) override;

    // Output path (PTYTaskDelegate).
    void readTask(const QByteArray &data) override;
    void brokenPipe() override;

    // Input path.
    void keyDown(const TerminalKeyEvent &event);
    bool hasKeyMappingForEvent(const TerminalKeyEvent &event) const;
    void insertText(const QString &text);
    void pasteString(const QString &text);
    void insertNewline() { insertText(QStringLiteral("\n")); }
    void insertTab() { insertText(QStringLiteral("\t")); }
    void moveUp() { writeTask(m_terminal->keyArrowUp(0)); }
    void moveDown() { writeTask(m_terminal->keyArrowDown(0)); }
    void moveLeft() { writeTask(m_terminal->keyArrowLeft(0)); }
    void moveRight() { writeTask(m_terminal->keyArrowRight(0)); }
    void pageUp() { writeTask(m_terminal->keyPageUp()); }
    void pageDown() { writeTask(m_terminal->keyPageDown()); }
    void deleteBackward() { writeTask(QByteArray(1, '\x08')); }
    void deleteForward() { writeTask(QByteArray(1, '\x7f')); }
    int optionKey() const;
    // Option-click: moves the cursor to the cell with arrow keys.
    void moveCursorTo(int column, int row);
    void writeTask(const QByteArray &bytes);

    // Display.
    void updateDisplay();
    void setLabelAttribute();
    void resetStatus() { m_refreshed = false; m_waiting = false; }
    bool refreshed() const { return m_refreshed; }
    bool exited() const { return m_exit; }
    // Closing would end more than an idle shell: the child runs a program
    // in the foreground, or the child is not a shell at all (a bookmark's
    // ssh, an editor).
    bool runsMoreThanShell() const;
    static bool isShellProgram(const QString &path);
    void setBell() override;
    void setBell(bool on);
    void beep() override;

    // Names and titles (VT100ScreenSession).
    QString name() const { return m_name; }
    void setName(const QString &name) override;
    QString windowTitle() const { return m_windowTitle; }
    void setWindowTitle(const QString &title) override;
    bool doubleWidth() const override { return m_doubleWidth; }
    void setDoubleWidth(bool on) { m_doubleWidth = on; }

    quint32 encoding() const { return m_terminal->encoding(); }
    void setEncoding(quint32 encoding) { m_terminal->setEncoding(encoding); }
    bool antiIdle() const { return m_antiIdle; }
    void setAntiIdle(bool on);
    int antiCode() const { return m_aiCode; }
    void setAntiCode(int code) { m_aiCode = quint8(code); }
    bool autoClose() const { return m_autoClose; }
    void setAutoClose(bool on) { m_autoClose = on; }
    bool xtermMouseReporting() const { return m_xtermMouseReporting; }
    void setXtermMouseReporting(bool on) { m_xtermMouseReporting = on; }
    QString termValue() const { return m_termValue; }
    QString backgroundImagePath() const { return m_backgroundImagePath; }
    void setBackgroundImagePath(const QString &path);
    void clearBuffer() { m_screen->clearBuffer(); }
    void clearScrollbackBuffer() { m_screen->clearScrollbackBuffer(); }

    PTYTask *SHELL() const { return m_shell.get(); }
    VT100Terminal *TERMINAL() const { return m_terminal.get(); }
    VT100Screen *SCREEN() const { return m_screen.get(); }
    PTYSessionView *view() const { return m_view; }
    QString tty() const { return m_shell ? m_shell->tty() : QString(); }

    // Counters, for the window and for tests.
    int iIdleCount() const { return m_iIdleCount; }
    int oIdleCount() const { return m_oIdleCount; }
    LabelState labelState() const { return m_labelState; }

    // The shortened tab label of a name.
    static QString labelForName(const QString &name);
    // The bytes a typed or pasted text becomes (yen → backslash; a paste's
    // line feeds → carriage returns), in the given encoding.
    static QByteArray encodeLossy(const QString &text, quint32 encoding);

private:
    void setLabel(LabelState state);
    bool isActiveSession() const { return m_parent && m_parent->isCurrentSession(this); }
    void performKeyAction(int action, const QString &text);

    PTYSessionWindow *m_parent = nullptr;
    PTYSessionView *m_view = nullptr;
    VT100ScreenDisplay *m_display = nullptr;
    std::unique_ptr<PTYTask> m_shell;
    std::unique_ptr<VT100Terminal> m_terminal;
    std::unique_ptr<VT100Screen> m_screen;
    QString m_name;
    QString m_windowTitle;
    bool m_windowTitleSet = false;
    QString m_termValue = QStringLiteral("xterm-color");
    quint8 m_aiCode = 0;
    bool m_exit = false;
    int m_iIdleCount = 0;
    int m_oIdleCount = 1000;
    int m_blink = 0;
    int m_output = 3;
    bool m_dirty = false;
    QElapsedTimer m_sinceRefresh; // the last refresh of the view
    // Typed input waits for its echo; output after it is drawn on the next
    // tick instead of the throttled one.
    bool m_awaitingEcho = false;
    bool m_echoArrived = false;
    bool m_refreshed = false;
    bool m_antiIdle = false;
    bool m_waiting = false;
    bool m_autoClose = false;
    bool m_doubleWidth = false;
    bool m_xtermMouseReporting = false;
    QString m_backgroundImagePath;
    QVariantMap m_addressBookEntry;
    LabelState m_labelState = LabelState::Chosen;
};

} // namespace pf
