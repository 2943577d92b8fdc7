#pragma once
// The main menu of the main window. Every command's action carries its
// command name as object name ("terminate:", "toggleCommanline:", "Copy:"
// …), so the button bar, the shortcut table and later commands find it;
// each menu carries its own name ("FileMenu", "ViewMenu" …) for the
// commands that add their items to it.
#include <QObject>

class QAction;
class QMenu;
class QMenuBar;

namespace pf {

class AppController;
class PfWindow;

class MainMenuBar : public QObject {
    Q_OBJECT
public:
    // Builds the menu bar of the window; `quit` runs the quit path.
    MainMenuBar(PfWindow *window, AppController *controller, std::function<void()> quit,
                std::function<void()> preferences);

    QMenuBar *menuBar() const;
    QAction *action(const QString &name) const;
    QMenu *menu(const QString &name) const;

    // The View menu's check-mark items the controller sets at start-up.
    QAction *shDate() const { return action(QStringLiteral("ShowDate:")); }
    QAction *shHid() const { return action(QStringLiteral("ShowHidden:")); }
    QAction *shKind() const { return action(QStringLiteral("ShowKind:")); }
    QAction *shCmdline() const { return action(QStringLiteral("toggleCommanline:")); }

private:
    QAction *add(QMenu *menu, const QString &title, const QString &name, const QKeySequence &key = {});
    void build();

    PfWindow *m_window;
    AppController *m_controller;
    std::function<void()> m_quit;
    std::function<void()> m_preferences;
};

} // namespace pf
