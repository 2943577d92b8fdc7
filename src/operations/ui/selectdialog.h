#pragma once
// The Select and Deselect dialogs: every row of the current panel whose
// name contains, begins with, ends with or is the text (ignoring letter
// case) is selected, or deselected. The ".." row never matches. The dialog
// remembers its mode and text ("selectKey", "selectValue"); one of the two
// is open at a time ("PanefluxShouldCloseSelect" closes the other). Each
// deletes itself when its window closes. Main thread only.
#include <QObject>
#include <QPointer>
#include <memory>

class QDialog;

namespace Ui {
class MaskSelect;
}

namespace pf {

class MyTableView;

class Select : public QObject {
    Q_OBJECT
public:
    ~Select() override;
    // Opens the dialog for the panel; nothing without one.
    static Select *doSupposedOperation(MyTableView *current);

    void selectAction(); // SelectButton: match, select, close
    void exit();         // closes the dialog
    QDialog *window() const { return m_window; }
    Ui::MaskSelect &ui() const { return *m_ui; }

    static const QString ShouldCloseNotice; // "PanefluxShouldCloseSelect"

protected:
    Select() = default;
    void open(MyTableView *current);
    virtual void loadUI();
    virtual void select(const QList<int> &rows);
    void storeSettings();

    QPointer<MyTableView> m_sndr;
    QDialog *m_window = nullptr;
    std::unique_ptr<Ui::MaskSelect> m_ui;
};

class Deselect : public Select {
    Q_OBJECT
public:
    static Deselect *doSupposedOperation(MyTableView *current);

protected:
    void loadUI() override;
    void select(const QList<int> &rows) override;

private:
    Deselect() = default;
};

} // namespace pf
