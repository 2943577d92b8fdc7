#pragma once
// A search field that works in several modes. Each mode is a field
// controller supplied by the field's owner. The button at the field's left
// end pops up the field's menu: the modes at the top (the one in use
// checked) and, under a separator, the entries run lately; choosing a mode
// switches the field, choosing an entry runs it again. Return runs the text
// through the current mode; Escape gives the focus back to the active panel.
// The chosen mode's position in the menu is stored under
// "CommandLineControllerIndex". Main thread only.
#include <QLineEdit>
#include <functional>
#include <memory>
#include <vector>

class QActionGroup;
class QMenu;

namespace pf {

// One mode of a search field.
class SearchFieldController {
public:
    virtual ~SearchFieldController() = default;
    // False: an entry goes to the field's own target instead.
    virtual bool hasAction() const = 0;
    virtual void performAction(const QString &text) = 0;
    // Called after the action ran.
    virtual void performPostSelector() {}
    // True when the focus is to leave the field after the action.
    virtual bool shouldResignAfterAction() const { return false; }
};

// A mode made of functions; an empty action sends entries to the field's target.
class FieldController : public SearchFieldController {
public:
    explicit FieldController(std::function<void(const QString &)> action = {}, bool resignAfterAction = false,
                             std::function<void()> post = {});
    bool hasAction() const override { return bool(m_action); }
    void performAction(const QString &text) override;
    void performPostSelector() override;
    bool shouldResignAfterAction() const override { return m_resign; }

private:
    std::function<void(const QString &)> m_action;
    bool m_resign;
    std::function<void()> m_post;
};

class SearchField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int MaximumMenuItems = 15;

    explicit SearchField(QWidget *parent = nullptr);
    ~SearchField() override;

    // Adds a mode at the top of the menu and makes it current.
    void addController(std::shared_ptr<SearchFieldController> controller, const QString &name);
    void setOnController(SearchFieldController *controller);
    // Makes the mode of the menu item at `index` current (the owner calls it
    // at start with the stored "CommandLineControllerIndex").
    void switchControllerAtIndex(int index);
    SearchFieldController *currentController() const { return m_current; }
    int controllersCount() const { return m_controllersCount; }

    // Runs an entry when the current mode has no action, and a chosen
    // recent entry.
    void setTarget(std::function<void(const QString &)> target) { m_target = std::move(target); }
    // What the clear button calls.
    void setStopTarget(std::function<void()> target) { m_stopTarget = std::move(target); }
    // The widget that takes the focus when the field gives it back (the
    // main window's active panel); none: the next widget in the focus chain.
    void setFocusReturn(std::function<QWidget *()> activePanel) { m_activePanel = std::move(activePanel); }

    void startSearching(const QString &text);
    void stopSearching();
    virtual void startSearchingFromMenu(QAction *item);
    void handleEscape();
    void setEditable();

    QMenu *lastEntriesMenu() const { return m_menu; }
    QStringList lastEntries() const { return m_lastEntries; }
    QAction *menuButton() const { return m_menuButton; }
    void popUpMenu();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // The icon of the menu button.
    virtual QIcon menuButtonIcon() const;
    void updateMenuButtonIcon();

private:
    void switchController(QAction *item);
    void textDidEndEditing(bool byReturn);
    void resignFocus();

    std::vector<std::shared_ptr<SearchFieldController>> m_controllers; // owned
    SearchFieldController *m_current = nullptr;
    int m_controllersCount = 0;
    QStringList m_lastEntries; // every entry run, oldest first; not trimmed
    QMenu *m_menu = nullptr;
    QAction *m_menuButton = nullptr;
    QActionGroup *m_modeGroup = nullptr;
    std::function<void(const QString &)> m_target;
    std::function<void()> m_stopTarget;
    std::function<QWidget *()> m_activePanel;
    int m_currentEntry = 0;
    bool m_isEditing = false;
};

// The command line: choosing a recent entry only puts it back into the
// field, to be edited or run with Return.
class CommandlineField : public SearchField {
    Q_OBJECT
public:
    explicit CommandlineField(QWidget *parent = nullptr);
    void startSearchingFromMenu(QAction *item) override;

protected:
    QIcon menuButtonIcon() const override;
};

} // namespace pf
