#pragma once
// The terminal's preferences window: the general settings (OK takes them
// into use, Cancel keeps the old ones; closing in any way saves profiles
// and bookmarks) and the bookmark editor (a tree of folders and bookmarks:
// new, edit, delete, rename in place, drag to move, the default bookmark).
// "Profiles…" opens the profile editor. Its controls come from the interface
// file terminalpreferences.ui. Main thread only.
#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeView;
namespace Ui {
class TerminalPreferences;
}

namespace pf {

class BookmarkModel;
class ProfileWindow;
class TreeNode;

class TerminalPreferencesWindow : public QDialog {
    Q_OBJECT
public:
    explicit TerminalPreferencesWindow(QWidget *parent = nullptr);
    ~TerminalPreferencesWindow() override;

    // run: shows the one window, filled from the values in use.
    static TerminalPreferencesWindow *run();

    void ok();
    void cancel();
    void addBookmarkFolder(const QString &name);
    // The bookmark sheet: fields of a new or the selected bookmark. Answers
    // false (with a beep) when the name or the command is empty.
    bool finishBookmarkSheet(bool editing, const QString &name, const QString &command, const QString &folder,
                             const QString &terminal, const QString &keyboard, const QString &display,
                             const QString &shortcut);
    void deleteSelected();
    void setDefaultSession();
    void selectNode(TreeNode *node);
    TreeNode *selectedNode() const;
    QTreeView *bookmarksView() const { return m_bookmarks; }
    BookmarkModel *model() const { return m_model; }
    ProfileWindow *profileWindow();

    QComboBox *tabPosition() const { return m_tabPosition; }
    QCheckBox *checkBox(int i) const { return m_boxes[i]; }
    QLineEdit *wordChars() const { return m_wordChars; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *editButton() const { return m_edit; }
    QCheckBox *defaultButton() const { return m_default; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override { cancel(); }

private:
    void fill();
    void finish(int result);
    void updateButtons();
    void editBookmark(bool editing);

    std::unique_ptr<Ui::TerminalPreferences> m_ui; // the interface file "terminalpreferences.ui"
    QComboBox *m_tabPosition = nullptr;
    QCheckBox *m_boxes[8] = {};
    QLineEdit *m_wordChars = nullptr;
    QTreeView *m_bookmarks = nullptr;
    BookmarkModel *m_model;
    QPushButton *m_delete = nullptr, *m_edit = nullptr;
    QCheckBox *m_default = nullptr;
    ProfileWindow *m_profiles = nullptr;
    bool m_closing = false;
};

} // namespace pf
