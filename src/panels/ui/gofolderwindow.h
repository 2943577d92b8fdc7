#pragma once
// The go-to-folder sheet ("Go to the Folder:", a combo box, Cancel and OK)
// and the field controllers that edit such fields. GoToFolderNSText
// completes the last path component on Tab (one folder is filled in,
// several drop down as the combo box's list) and carries a target action
// for the field it serves; PlainNSText is the same without completion,
// for fields whose focus stays after the action (the command line, the
// find field). Main thread only.
#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace pf {

class MyTableView;

class GoToFolderNSText : public QObject {
    Q_OBJECT
public:
    // Works on the combo box's line edit; panelPath answers the target
    // panel's folder (relative text completes against it).
    explicit GoToFolderNSText(QComboBox *combo, QObject *parent = nullptr);

    void setShouldIgnoreEsc(bool ignore) { m_shouldIgnoreEsc = ignore; }
    bool shouldIgnoreEsc() const { return m_shouldIgnoreEsc; }
    void setPanelPath(std::function<QByteArray()> panelPath) { m_panelPath = std::move(panelPath); }
    // The action sent with the typed text; answers whether it was taken.
    void setAction(std::function<bool(const QString &)> action) { m_action = std::move(action); }
    // Escape when not ignored.
    void setEscapeHandler(std::function<void()> h) { m_escape = std::move(h); }

    // Sends the action with the field's text, then the post step.
    bool performAction();
    virtual void performPostSelector(); // the field's text becomes empty
    virtual bool shouldResignAfterAction() const { return true; }

    // Tab: completes the field's text.
    void complete();
    void addListStrings(const QStringList &strings);
    void clearList();
    void forceDropDown();
    bool isPopped() const { return m_isPopped; }
    QComboBox *comboBox() const { return m_combo; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    virtual bool completes() const { return true; }

    QPointer<QComboBox> m_combo;
    bool m_isPopped = false;
    bool m_shouldIgnoreEsc = false;
    bool m_updatingList = false;
    std::function<QByteArray()> m_panelPath; // the panel's folder, as its exact bytes
    std::function<bool(const QString &)> m_action;
    std::function<void()> m_escape;
};

class PlainNSText : public GoToFolderNSText {
    Q_OBJECT
public:
    using GoToFolderNSText::GoToFolderNSText;
    void performPostSelector() override {}
    bool shouldResignAfterAction() const override { return false; }

protected:
    bool completes() const override { return false; }
};

class GoFolderWindow : public QDialog {
    Q_OBJECT
public:
    explicit GoFolderWindow(QWidget *parent = nullptr);

    // The panel the sheet works on: relative paths are relative to its
    // folder, and it shows the folder chosen.
    void setPanel(MyTableView *panel);
    MyTableView *panel() const { return m_panel; }
    GoToFolderNSText *fieldEditor() const { return m_editor; }
    QComboBox *comboBox() const { return m_combo; }

    // OK: the typed folder is shown in the panel and the sheet closes; a
    // folder that cannot be found beeps and the sheet stays with the text.
    void accept() override;

private:
    bool tryAccept();

    QPointer<MyTableView> m_panel;
    QComboBox *m_combo;
    GoToFolderNSText *m_editor;
};

} // namespace pf
