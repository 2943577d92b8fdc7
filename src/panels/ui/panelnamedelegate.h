#pragma once
// The name column of a panel: the name cell, and its editor: a line edit that hands its text to
// the panel on Return and leaves the name as it was on anything else
// (Escape, Tab, a click elsewhere). The model is never written by the
// delegate: the panel renames the item itself.
#include <QPersistentModelIndex>
#include <QPointer>
#include "iconrefandtextcell.h"

class QLineEdit;

namespace pf {

class MyTableView;

class PanelNameDelegate : public IconRefAndTextCell {
    Q_OBJECT
public:
    explicit PanelNameDelegate(MyTableView *panel);

    bool isEditing() const { return m_editor != nullptr; }
    QLineEdit *editor() const { return m_editor; }
    int editedRow() const; // the visible row (children of expanded rows counted)
    // Ends editing without renaming; refocus: the panel takes the keys again.
    void finish(bool refocus = true);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    MyTableView *m_panel;
    mutable QPointer<QLineEdit> m_editor;
    mutable QPersistentModelIndex m_index;
};

} // namespace pf
