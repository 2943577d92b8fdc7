#include "panelnamedelegate.h"

#include "mytableview.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "panels/fsitem.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace pf {

PanelNameDelegate::PanelNameDelegate(MyTableView *panel) : IconRefAndTextCell(panel), m_panel(panel) {}

QWidget *PanelNameDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(true);
    edit->installEventFilter(const_cast<PanelNameDelegate *>(this));
    m_editor = edit;
    m_index = index;
    return edit;
}

void PanelNameDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = static_cast<QLineEdit *>(editor);
    if (edit->text().isEmpty()) {
        // A local item's name is edited as the list shows it: a byte that
        // is not UTF-8 reads "\xFF" here too, and goes back as that byte
        // when the edit leaves it whole (fileNames::bytesOfEditedText).
        QString text;
        if (m_panel->panelMode() == MyTableView::LocalFolder)
            if (const FSItemPtr item = m_panel->itemAtRow(m_panel->rowOfIndex(index)); item && !item->rawPath().isEmpty())
                text = fileNames::displayText(paths::lastComponent(item->rawPath()));
        // A mounted file system's name is editable text standing for its
        // bytes: shown the same way.
        if (text.isEmpty())
            text = fileNames::displayText(fileNames::bytesOfEditableText(index.data(Qt::EditRole).toString()));
        edit->setText(text);
        edit->selectAll();
    }
}

void PanelNameDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const {}

void PanelNameDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    if (editor == m_editor) {
        m_editor = nullptr;
        m_index = QPersistentModelIndex();
    }
    IconRefAndTextCell::destroyEditor(editor, index);
}

int PanelNameDelegate::editedRow() const
{
    return m_index.isValid() ? m_panel->rowOfIndex(m_index) : -1;
}

void PanelNameDelegate::finish(bool refocus)
{
    if (QLineEdit *e = m_editor) {
        if (!m_index.isValid()) {
            // The rows were replaced under the editor: the view has let it go.
            m_editor = nullptr;
            return;
        }
        Q_EMIT closeEditor(e, QAbstractItemDelegate::RevertModelCache);
        if (refocus)
            m_panel->setFocus(Qt::OtherFocusReason);
    }
}

bool PanelNameDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(object);
    if (!edit || edit != m_editor)
        return IconRefAndTextCell::eventFilter(object, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_panel->textDidEndEditing(editedRow(), edit->text(), true);
            return true;
        }
        if (key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            m_panel->textDidEndEditing(editedRow(), edit->text(), false);
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::FocusOut) {
        // A click elsewhere leaves the name as it was. Deferred: closing
        // the editor inside its own focus change is not safe.
        QMetaObject::invokeMethod(this, [this, e = QPointer<QLineEdit>(edit)] {
            if (e && e == m_editor && !e->hasFocus())
                finish(false);
        }, Qt::QueuedConnection);
        return false;
    }
    return IconRefAndTextCell::eventFilter(object, event);
}

} // namespace pf
