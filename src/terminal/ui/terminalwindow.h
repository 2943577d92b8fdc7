#pragma once
// A window of the terminal: tabs of sessions, each shown by its terminal
// view, with a 30 ms display tick that runs every session's updateDisplay.
// TerminalController opens sessions in the front window (a new window when
// there is none) for the main window's command line and F9.
//
// Main thread only.
#include "terminal/ptysession.h"
#include "terminal/profilevalues.h"

#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

class QTabWidget;

namespace pf {

class PTYTextView;
class FindPanel;

// The font a profile's stored font names: an unknown family or none gives
// the fixed-pitch system font.
QFont fontForSpec(const FontSpec &spec);

class TerminalWindow : public QMainWindow, public PTYSessionWindow {
    Q_OBJECT
public:
    static constexpr int kTickMs = 30;

    explicit TerminalWindow(QWidget *parent = nullptr);
    ~TerminalWindow() override;

    // A new session in a new tab, run with the bookmark's profiles (the
    // default bookmark when empty). The environment gets TERM and PWD.
    Result<PTYSession *> addSession(const QString &program, const QStringList &arguments, const QString &folder,
                                    const QVariantMap &bookmark = {});
    // The default bookmark's command in a new tab.
    Result<PTYSession *> addDefaultSession();
    PTYSession *currentSession() const;
    PTYTextView *currentView() const;
    PTYTextView *viewOf(const PTYSession *session) const;
    QList<PTYSession *> sessions() const;
    QTabWidget *tabs() const { return m_tabs; }
    // Stops the 30 ms tick (tests drive updateDisplay themselves).
    void setTicking(bool on);

    // PTYSessionWindow.
    void closeSession(PTYSession *session) override;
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
    QSize charSize() const override;

    void showFindPanel();
    void findNext(bool forward);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void tick();
    int indexOf(const PTYSession *session) const;
    void updateTabBar();
    void currentChanged(int index);

    QTabWidget *m_tabs;
    QTimer m_timer;
    QPointer<FindPanel> m_find;
};

class TerminalController : public QObject {
    Q_OBJECT
public:
    static TerminalController &sharedInstance();
    // A session that runs program with arguments in folder and closes when
    // it ends; input is typed into it when not empty.
    Result<PTYSession *> openSession(const QString &program, const QStringList &arguments, const QString &input,
                                     const QString &folder = QString());
    TerminalWindow *currentTerminal() const;
    TerminalWindow *newWindow();
    QList<TerminalWindow *> windows() const;
    void nextTerminal(TerminalWindow *from, int step);

private:
    QList<QPointer<TerminalWindow>> m_windows;
};

} // namespace pf
