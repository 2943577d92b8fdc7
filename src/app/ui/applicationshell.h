#pragma once
// The application as the controller drives it: the main window and its
// menu, the preferences, alerts and the quit path. main() makes one, in the
// documented start-up order; quitting from the menu, by closing the main
// window as the last window, or by ending the desktop session all run the
// same should-terminate question.
#include "app/appcontroller.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QSessionManager;

namespace pf {

class CommandMenus;
class MainMenuBar;
class PfWindow;

class ApplicationShell : public QObject, public AppShell {
    Q_OBJECT
public:
    ApplicationShell();
    ~ApplicationShell() override;

    // The start-up of main: wake, will-finish-launching now, did-finish-
    // launching once the event loop runs.
    void start();

    PfWindow *window() const { return m_window; }
    AppController *controller() const { return m_controller.get(); }
    MainMenuBar *menu() const { return m_menu; }
    CommandMenus *commands() const { return m_commands; }

    // The quit path; false when the user kept the application running.
    bool requestQuit();

    // AppShell
    void createPreferences() override;
    void loadKeys() override;
    void loadDefaults() override;
    void orderFront() override;
    void firstLaunch() override;
    void makeKeyAndOrderFront() override;
    void saveDefaults() override;
    void removeKindColumns() override;
    void setApplicationIcon() override;
    QList<AppWindowState> windows() const override;
    bool confirmQuit(const QString &title, const QString &message, const QString &defaultButton,
                     const QString &otherButton) override;
    void openAbout() override;
    void afterFirstPaint(std::function<void()> work) override;
    void announceRecoveredEdits(const QList<editrecovery::Kept> &kept) override;
    void announceInterruptedSaves(const QList<savebackup::Outcome> &saves) override;
    void announceLeftovers(const QList<temporaries::Told> &told) override;
    void announceSettingsNotices(const QList<UserDefaults::SetAside> &kept, const QStringList &leftOut) override;
    void announceSettingsFileProblem(const QString &file, const QString &readProblem,
                                     const QString &writeProblem) override;
    void announcePrivateFolder(const QString &why) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commitData(QSessionManager &manager);
    // Shows the main window again when it is hidden and no other window is
    // left: the application never runs on without a window.
    void keepAWindow();
    void installSendToMenu();
    void terminate();

    std::unique_ptr<AppController> m_controller;
    QPointer<PfWindow> m_window;
    MainMenuBar *m_menu = nullptr;
    CommandMenus *m_commands = nullptr; // a child of the window
    bool m_terminated = false;
    bool m_windowShown = false; // the main window has been on screen once
    bool m_keepScheduled = false;
};

} // namespace pf
