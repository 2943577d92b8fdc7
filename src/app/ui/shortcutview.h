#pragma once
// The Shortcuts pane's tree of the main menu. With a command selected, a key
// combination typed into the tree becomes that command's shortcut at once
// (refused with a beep when another command has it); Backspace alone
// removes it. Up and Down move between rows; Tab, Escape and Ctrl+W keep
// their usual meaning so the window can still be left from the keyboard.
#include "app/keyequivalent.h"

#include <QPointer>
#include <QTreeView>

class QMenuBar;

namespace pf {

class KeysDataSource;

class ShortCutView : public QTreeView {
    Q_OBJECT
public:
    explicit ShortCutView(QWidget *parent = nullptr);

    // The menu bar whose commands the tree shows and edits (not owned).
    void setMainMenu(QMenuBar *menuBar);
    QMenuBar *mainMenu() const { return m_mainMenu; }
    // Builds the tree on the first call; later calls keep it and only
    // rebuild the Extras menu's rows.
    void showMenus();
    KeysDataSource *dataSource() const { return m_source; }

    // Takes or refuses the combination of a key press. Answers false when the
    // event is left to the tree's own handling.
    bool performKeyEquivalent(QKeyEvent *event);
    // Stores the shortcut table of the whole main menu under "MainMenuKeys".
    void saveKeys();

    // The combination last taken is remembered for the process, so the same
    // press on the same command is not taken twice in a row.
    static void forgetRememberedCombination();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool isLeftToWindow(const QKeyEvent *event) const;

    QPointer<QMenuBar> m_mainMenu;
    KeysDataSource *m_source = nullptr;
};

} // namespace pf
