#pragma once
// The application controller's commands in the main window: their menu
// items (each action's object name is its command, "Copy:" …, so the button
// bar, the shortcut table and the shortcut editor find them), the Open With,
// Label and Extras menus, the panels' context menu, and the enabling of all
// of them, recomputed whenever focus, selection, location or clipboard
// change. Every item runs its command through CommandDispatch::perform,
// which asks the rule again. Main thread only.
#include "app/ui/commandpanels.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QTimer;

namespace pf {

class CommandDispatch;
class ColorMenu;
class ExtasMenu;
class MyTableView;
class OpenWithMenu;
class PfWindow;

class CommandMenus : public QObject {
    Q_OBJECT
public:
    // Adds the commands to the window's menu bar (its "FileMenu", "EditMenu",
    // "ViewMenu" and "GoMenu"; "ExtrasMenu" is added before "HelpMenu").
    explicit CommandMenus(PfWindow *window);
    ~CommandMenus() override;

    CommandDispatch *dispatch() const { return m_dispatch.get(); }
    CommandWindow *commandWindow() const { return m_commandWindow.get(); }
    QAction *action(const QString &name) const;
    OpenWithMenu *openWithMenu() const { return m_openWith; }
    ExtasMenu *extrasMenu() const { return m_extras; }
    ColorMenu *colorMenu() const { return m_colors; }
    // The context menu of file rows (the panels pop it up).
    QMenu *contextMenu() const { return m_context; }

    // Recomputes every item's enabled state and title now.
    void revalidate();
    // The key of a greyed command reaches the window unused: the command is
    // asked all the same, so that it says why it is refused (as its button
    // does). Answers whether the key was such a command's.
    bool performRefusedKey(const QKeySequence &key);
    // The Connect: command (the Connect to Server dialog).
    void setConnectAction(std::function<void()> connect) { m_connect = std::move(connect); }
    // The label-colour items' action: labels the focused panel's selection.
    void setColorForRow(int number);

    static CommandMenus *shared();

private:
    QAction *add(QMenu *menu, QAction *before, const QString &name);
    // A command the focused panel answers itself ("makeNewFolder:" …),
    // enabled by that panel's own rule.
    QAction *addPanelCommand(QMenu *menu, QAction *before, const QString &title, const QString &name,
                             const QKeySequence &key, std::function<void(MyTableView &)> run);
    void build();
    void scheduleRevalidation();
    void follow(MyTableView *panel);

    QPointer<PfWindow> m_window;
    QPointer<QObject> m_windowObject; // the same, looked at while it is destroyed
    std::unique_ptr<MainCommandWindow> m_commandWindow;
    std::unique_ptr<CommandDispatch> m_dispatch;
    QList<QAction *> m_actions; // the validated ones
    QList<QAction *> m_panelActions; // enabled by the focused panel
    QMenu *m_places = nullptr; // the focused panel's last-visited places
    OpenWithMenu *m_openWith = nullptr;
    ExtasMenu *m_extras = nullptr;
    ColorMenu *m_colors = nullptr;
    QMenu *m_context = nullptr;
    QTimer *m_revalidate = nullptr;
    std::function<void()> m_connect;
};

} // namespace pf
