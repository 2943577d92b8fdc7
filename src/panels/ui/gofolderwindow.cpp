/*
 * Edits a folder path in a combo box and hands it to a panel. The field controller filters key
 * presses of the combo box and its line edit: Tab completes against the panel's folder, Down opens
 * the list of candidates, and Return sends the text to the action. In the sheet that action is
 * tryAccept(), which the OK button reaches too, through accept(). The sheet closes only once the
 * panel has taken the folder.
 */
#include "gofolderwindow.h"

#include "mytableview.h"
#include "panelcommandsui.h"

#include "panels/gotofolder.h"
#include "panels/panelservices.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pf {

// ---- GoToFolderNSText -----------------------------------------------------------

GoToFolderNSText::GoToFolderNSText(QComboBox *combo, QObject *parent) : QObject(parent), m_combo(combo)
{
    // This comes first because a combo box has no line edit until it is editable, and the filter
    // and the connection below need one.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The keys reach the combo box (it holds the focus; its line edit is
    // its focus proxy's inner part) or, sent there directly, the line edit:
    // Tab must be taken on either before it moves the focus on.
    combo->installEventFilter(this);
    combo->lineEdit()->installEventFilter(this);
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (!m_updatingList)
            clearList();
    });
}

// The post step runs only when the action took the text, so a refused path stays in the field to
// be corrected.
bool GoToFolderNSText::performAction()
{
    if (!m_combo || !m_action)
        return false;
    const bool taken = m_action(m_combo->currentText());
    if (taken)
        performPostSelector();
    return taken;
}

void GoToFolderNSText::performPostSelector()
{
    if (m_combo)
        m_combo->setEditText(QString());
}

void GoToFolderNSText::addListStrings(const QStringList &strings)
{
    if (!m_combo)
        return;
    // Emptying and refilling an editable combo box changes its text, as the first item added
    // becomes current. The typed text is therefore saved, the index set to -1, and the text put
    // back last. The flag keeps the textEdited handler from emptying the list meanwhile.
    m_updatingList = true;
    const QString text = m_combo->currentText();
    m_combo->clear();
    m_combo->addItems(strings);
    m_combo->setCurrentIndex(-1);
    m_combo->setEditText(text);
    m_updatingList = false;
}

void GoToFolderNSText::clearList()
{
    if (!m_combo)
        return;
    m_updatingList = true;
    const QString text = m_combo->currentText();
    m_combo->clear();
    m_combo->setEditText(text);
    m_updatingList = false;
    // m_isPopped is set by forceDropDown() and reset only here, so the popup is closed just when
    // this class had opened it.
    if (m_isPopped) {
        m_combo->hidePopup();
        m_isPopped = false;
    }
}

void GoToFolderNSText::forceDropDown()
{
    m_isPopped = true;
    if (m_combo)
        m_combo->showPopup();
}

// The number of candidates decides: one replaces the text and drops any old list, several fill the
// list and open it under the unchanged text, and none selects the whole text so that the next key
// overwrites it. When no completion was attempted, text, list and focus are left alone.
void GoToFolderNSText::complete()
{
    if (!m_combo)
        return;
    const QString text = m_combo->currentText();
    const GoToFolder::Completion c = GoToFolder::complete(text, m_panelPath ? m_panelPath() : QByteArray());
    if (!c.attempted)
        return;
    if (c.candidates.size() == 1) {
        clearList();
        m_combo->setEditText(c.candidates.first());
    } else if (c.candidates.size() > 1) {
        addListStrings(c.candidates);
        forceDropDown();
    } else {
        m_combo->lineEdit()->selectAll();
    }
    m_combo->setFocus();
}

bool GoToFolderNSText::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: while the combo box is being destroyed its line edit
    // still sends events, and the box must not be touched then.
    if (event->type() != QEvent::KeyPress || !m_combo || (watched != m_combo && watched != m_combo->lineEdit()))
        return false;
    auto *k = static_cast<QKeyEvent *>(event);
    switch (k->key()) {
    case Qt::Key_Tab:
        // Tab with Shift, Ctrl or another modifier is let through, as is plain Tab in a controller
        // that does not complete, so it can still move the focus. The keypad flag alone does not
        // count as a modifier.
        if (!completes() || k->modifiers() & ~Qt::KeypadModifier)
            return false;
        complete();
        return true;
    case Qt::Key_Escape:
        // Returning false passes Escape on to the combo box and then the dialog, which can reject
        // itself.
        if (m_shouldIgnoreEsc)
            return false;
        if (m_escape)
            m_escape();
        return true;
    case Qt::Key_Down:
        if (m_combo->count() > 0) {
            forceDropDown();
            return true;
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The key is consumed even when the action refuses the text; otherwise Return could go on
        // to the dialog and press its default button as well.
        if (m_action) {
            performAction();
            return true;
        }
        return false;
    default:
        return false;
    }
}

// ---- GoFolderWindow --------------------------------------------------------------

GoFolderWindow::GoFolderWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Go to the Folder:"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Go to the Folder:"), this));
    m_combo = new QComboBox(this);
    m_combo->setMinimumWidth(360);
    layout->addWidget(m_combo);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton *ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &GoFolderWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &GoFolderWindow::reject);

    m_editor = new GoToFolderNSText(m_combo, this);
    // The sheet's Cancel button owns the Escape key.
    m_editor->setShouldIgnoreEsc(true);
    // The panel is looked up at each completion, so setPanel() may be called after construction or
    // again later; without a panel the path is empty.
    m_editor->setPanelPath([this] { return m_panel ? m_panel->getRawPath() : QByteArray(); });
    m_editor->setAction([this](const QString &) { return tryAccept(); });
}

void GoFolderWindow::setPanel(MyTableView *panel)
{
    m_panel = panel;
}

void GoFolderWindow::accept()
{
    tryAccept();
}

// Shared by OK and Return. After Return, performAction() also clears the field on success; after
// OK the text stays in the combo box.
bool GoFolderWindow::tryAccept()
{
    // displayFolder beeps when the text names no folder.
    if (!m_panel || !PanelCommandsUi::displayFolder(*m_panel, m_combo->currentText())) {
        // Without a panel displayFolder() is not called, so the beep has to come from here.
        if (!m_panel)
            PanelCommandsUi::beep();
        m_combo->lineEdit()->setFocus();
        return false;
    }
    // The base class is called by name, since accept() is overridden here and would lead back into
    // this method.
    QDialog::accept();
    return true;
}

} // namespace pf
