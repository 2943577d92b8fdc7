/*
 * Opens a shared preferences dialog through run() and moves values between its controls, the
 * preference panel object and the address book. fill() copies the settings in use into the
 * controls, and ok() gathers them back in one go, so edits to them count only there. Bookmark
 * changes go to the address book as they are made and do not wait for OK. The buttons beside the
 * tree follow its selection through updateButtons(). m_closing marks that an ending has begun, so
 * cancel() does its work at most once.
 */
#include "preferencewindow.h"

#include "profilewindow.h"
#include "terminal/bookmarkmodel.h"
#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/zorazkeybindingmgr.h"
#include "terminal/zorazprofilemgrs.h"
#include "ui_bookmarksheet.h"
#include "ui_terminalpreferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace pf {

using namespace termkeys;

namespace {
QPointer<TerminalPreferencesWindow> &shared()
{
    // A QPointer turns null by itself when the window is destroyed. As the window deletes itself
    // on closing, a plain pointer would dangle here.
    static QPointer<TerminalPreferencesWindow> w;
    return w;
}
} // namespace

// Builds the window if there is none, and otherwise reuses it. fill() runs on both paths, so edits
// not yet confirmed in an open window are replaced by the values in use.
TerminalPreferencesWindow *TerminalPreferencesWindow::run()
{
    if (!shared())
        shared() = new TerminalPreferencesWindow;
    shared()->fill();
    shared()->show();
    shared()->raise();
    shared()->activateWindow();
    return shared();
}

TerminalPreferencesWindow::TerminalPreferencesWindow(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TerminalPreferences>())
    , m_model(new BookmarkModel(ZOAddressBookMgr::sharedInstance(), this))
{
    // The window's controls come from its interface file.
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    m_tabPosition = m_ui->tabPosition;
    m_wordChars = m_ui->wordChars;
    m_bookmarks = m_ui->bookmarks;
    m_delete = m_ui->deleteButton;
    m_edit = m_ui->editButton;
    m_default = m_ui->defaultBox;
    // The position in this array is the meaning of the box: fill() and ok() both go by index, so
    // box 0 is copySelection and box 7 is maxVertically. A change of order here has to be made in
    // both of them too.
    QCheckBox *const boxes[8] = {m_ui->box0, m_ui->box1, m_ui->box2, m_ui->box3,
                                 m_ui->box4, m_ui->box5, m_ui->box6, m_ui->box7};
    std::copy(std::begin(boxes), std::end(boxes), m_boxes);

    // setModel() gives the view a new selection model, so it has to come before the connection to
    // selectionModel() below.
    m_bookmarks->setModel(m_model);
    m_bookmarks->setDragEnabled(true);
    m_bookmarks->setAcceptDrops(true);
    m_bookmarks->setDropIndicatorShown(true);
    m_bookmarks->setDragDropMode(QAbstractItemView::DragDrop);
    m_bookmarks->setDefaultDropAction(Qt::MoveAction);
    m_bookmarks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_bookmarks->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_bookmarks->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_bookmarks->expandAll();
    QPushButton *add = m_ui->addButton;
    QPushButton *folder = m_ui->folderButton;

    connect(add, &QPushButton::clicked, this, [this] { editBookmark(false); });
    connect(m_edit, &QPushButton::clicked, this, [this] { editBookmark(true); });
    connect(folder, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("New Folder"), tr("Name:"), QLineEdit::Normal, QString(), &ok);
        if (ok)
            addBookmarkFolder(name);
    });
    connect(m_delete, &QPushButton::clicked, this, &TerminalPreferencesWindow::deleteSelected);
    // Uses clicked, which only the user's action emits. updateButtons() calls setChecked() on this
    // box, and with toggled that would change the default bookmark whenever the selection moved.
    connect(m_default, &QCheckBox::clicked, this, &TerminalPreferencesWindow::setDefaultSession);
    connect(m_bookmarks->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TerminalPreferencesWindow::updateButtons);
    // A reset collapses the tree and clears the selection without a selectionChanged signal, so
    // both the expansion and the buttons are brought up to date here.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_bookmarks->expandAll();
        updateButtons();
    });

    QDialogButtonBox *buttons = m_ui->buttonBox;
    QPushButton *profiles = buttons->addButton(tr("Profiles…"), QDialogButtonBox::ActionRole);
    connect(profiles, &QPushButton::clicked, this, [this] {
        ProfileWindow *w = profileWindow();
        w->showProfilesWindow();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &TerminalPreferencesWindow::ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &TerminalPreferencesWindow::cancel);
    fill();
}

TerminalPreferencesWindow::~TerminalPreferencesWindow() = default;

// Makes the profile editor on first use and keeps it for later calls. It is a child of this
// window, so Qt deletes it along with the window.
ProfileWindow *TerminalPreferencesWindow::profileWindow()
{
    if (!m_profiles)
        m_profiles = new ProfileWindow(this);
    return m_profiles;
}

void TerminalPreferencesWindow::fill()
{
    const TerminalPreferenceValues v = PreferencePanel::sharedInstance().values();
    // The value is held to the two choices 0 and 1: a stored 5 selects 1 and a stored -1 selects
    // 0.
    m_tabPosition->setCurrentIndex(std::clamp(v.tabViewType, 0, 1));
    // Same order as m_boxes, and as the indexes read in ok().
    const bool values[8] = {v.copySelection, v.pasteFromClipboard, v.hideTab, v.promptOnClose,
                            v.focusFollowsMouse, v.enableBonjour, v.cmdSelection, v.maxVertically};
    for (int i = 0; i < 8; ++i)
        m_boxes[i]->setChecked(values[i]);
    m_wordChars->setText(v.wordChars);
    m_model->reload();
    updateButtons();
}

// Builds a complete new set of values from the controls and hands it over at once. A setting added
// to fill() must be read here as well, or OK would put its initial value in place of the user's.
void TerminalPreferencesWindow::ok()
{
    TerminalPreferenceValues v;
    v.tabViewType = m_tabPosition->currentIndex();
    v.copySelection = m_boxes[0]->isChecked();
    v.pasteFromClipboard = m_boxes[1]->isChecked();
    v.hideTab = m_boxes[2]->isChecked();
    v.promptOnClose = m_boxes[3]->isChecked();
    v.focusFollowsMouse = m_boxes[4]->isChecked();
    v.enableBonjour = m_boxes[5]->isChecked();
    v.cmdSelection = m_boxes[6]->isChecked();
    v.maxVertically = m_boxes[7]->isChecked();
    v.wordChars = m_wordChars->text();
    // Set before the window ends, so a reject() that arrives during the ending returns early from
    // cancel() and does not undo what was just accepted.
    m_closing = true;
    PreferencePanel::sharedInstance().ok(v); // takes them into use and saves
    finish(Accepted);
}

// Reached from the Cancel button directly, and from Escape and the close box through the
// overridden reject(). The tree is reloaded because the panel has read its data again.
void TerminalPreferencesWindow::cancel()
{
    if (m_closing)
        return;
    m_closing = true;
    PreferencePanel::sharedInstance().cancel(); // saves what is in use, reads everything again
    m_model->reload();
    finish(Rejected);
}

// Common end of ok() and cancel(). It calls done() and not reject(), because reject() is
// overridden to call cancel() and would only come back there.
void TerminalPreferencesWindow::finish(int result)
{
    // The dialog's own ending: it hides (and, closed, goes away) whether it
    // came from a button, Escape or the close box.
    if (m_profiles)
        m_profiles->close();
    QDialog::done(result);
}

// Saves first and then lets QDialog::closeEvent() call reject() on the visible dialog, which leads
// into cancel(). When m_closing is already set, the ending under way has dealt with the
// preferences and the save is skipped.
void TerminalPreferencesWindow::closeEvent(QCloseEvent *event)
{
    // Closing in any way saves the profiles and bookmarks.
    if (!m_closing)
        PreferencePanel::sharedInstance().savePreferences();
    if (m_profiles)
        m_profiles->close();
    // The close box is Cancel (reject): the controls' edits are not taken.
    QDialog::closeEvent(event);
}

// The view allows several selected rows, but callers work on one node: the first in the selection
// model's list. Null means nothing is selected, and callers pass that on or test for it.
TreeNode *TerminalPreferencesWindow::selectedNode() const
{
    const QModelIndexList rows = m_bookmarks->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_model->nodeForIndex(rows.first());
}

void TerminalPreferencesWindow::selectNode(TreeNode *node)
{
    const QModelIndex i = m_model->indexForNode(node);
    m_bookmarks->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_bookmarks->setCurrentIndex(i);
    // Selecting a row that is already selected emits no signal, so the buttons are refreshed
    // directly.
    updateButtons();
}

void TerminalPreferencesWindow::updateButtons()
{
    const BookmarkModel::Buttons b = m_model->buttonsForSelection(selectedNode());
    m_delete->setEnabled(b.deleteEnabled);
    m_edit->setEnabled(b.editEnabled);
    m_default->setEnabled(b.defaultEnabled);
    // A negative state leaves the check mark alone, 1 sets it and any other value clears it.
    if (b.defaultState >= 0)
        m_default->setChecked(b.defaultState == 1);
}

void TerminalPreferencesWindow::setDefaultSession()
{
    ZOAddressBookMgr::sharedInstance().setDefaultBookmark(selectedNode());
    // The click has already flipped the box by itself, so its mark is set again from what the
    // model reports.
    updateButtons();
}

void TerminalPreferencesWindow::addBookmarkFolder(const QString &name)
{
    if (name.isEmpty())
        return;
    // The selection decides the parent: targetFolder() turns the selected node, or null, into the
    // folder that receives the new one.
    ZOAddressBookMgr::sharedInstance().addFolder(name, m_model->targetFolder(selectedNode()));
}

void TerminalPreferencesWindow::deleteSelected()
{
    TreeNode *node = selectedNode();
    // The method is public and can be called without the button, so it asks again whether the node
    // may be deleted.
    if (!node || !ZOAddressBookMgr::sharedInstance().mayDeleteBookmarkNode(node))
        return;
    ZOAddressBookMgr::sharedInstance().deleteBookmarkNode(node);
}

bool TerminalPreferencesWindow::finishBookmarkSheet(bool editing, const QString &name, const QString &command,
                                                    const QString &folder, const QString &terminal,
                                                    const QString &keyboard, const QString &display,
                                                    const QString &shortcut)
{
    if (name.isEmpty() || command.isEmpty()) {
        QApplication::beep();
        return false;
    }
    // A new bookmark gets its command as description too. Made with "top" and later edited to
    // "htop", it keeps the description "top", because the editing branch below puts the old one
    // back.
    QVariantMap record{{Name, name},         {Description, command},       {Command, command},
                       {WorkingDirectory, folder}, {TerminalProfile, terminal}, {KeyboardProfile, keyboard},
                       {DisplayProfile, display},  {Shortcut, shortcut}};
    ZOAddressBookMgr &book = ZOAddressBookMgr::sharedInstance();
    TreeNode *selected = selectedNode();
    // The selection is looked up at this point, not handed over by the sheet. Editing with nothing
    // selected changes nothing and still answers true.
    if (!editing) {
        book.addBookmarkWithData(record, m_model->targetFolder(selected));
    } else if (selected) {
        record.insert(Description, selected->nodeData().value(Description)); // kept as made
        book.setBookmarkWithData(record, selected);
    }
    return true;
}

void TerminalPreferencesWindow::editBookmark(bool editing)
{
    TreeNode *selected = selectedNode();
    // Folders have no sheet; they are renamed in the tree. A new bookmark needs no selection.
    if (editing && (!selected || selected->isGroup()))
        return;
    // The sheet's fields come from its interface file.
    QDialog sheet(this);
    Ui::BookmarkSheet ui;
    ui.setupUi(&sheet);
    sheet.setWindowTitle(editing ? tr("Edit Bookmark") : tr("New Bookmark"));
    QLineEdit *name = ui.name, *command = ui.command, *folder = ui.folder;
    QComboBox *terminal = ui.terminal, *keyboard = ui.keyboard, *display = ui.display, *shortcut = ui.shortcut;
    const QStringList terminals = zOrazTerminalProfileMgr::singleInstance().profiles().keys();
    const QStringList keyboards = zOrazKeyBindingMgr::singleInstance().profiles().keys();
    const QStringList displays = zOrazDisplayProfileMgr::singleInstance().profiles().keys();
    terminal->addItems(terminals);
    keyboard->addItems(keyboards);
    display->addItems(displays);
    // The first entry is empty and means no shortcut. With ten digits and 26 letters the list has
    // 37 entries.
    shortcut->addItem(QString());
    for (char c = '0'; c <= '9'; ++c)
        shortcut->addItem(QString(QLatin1Char(c)));
    for (char c = 'A'; c <= 'Z'; ++c)
        shortcut->addItem(QString(QLatin1Char(c)));
    // Choices for a new bookmark; when editing, the block below replaces them with the bookmark's
    // own.
    terminal->setCurrentText(zOrazTerminalProfileMgr::singleInstance().defaultProfileName());
    keyboard->setCurrentText(zOrazKeyBindingMgr::singleInstance().globalProfileName());
    display->setCurrentText(zOrazDisplayProfileMgr::singleInstance().defaultProfileName());
    if (editing) {
        const QVariantMap r = selected->nodeData();
        name->setText(r.value(Name).toString());
        command->setText(r.value(Command).toString());
        folder->setText(r.value(WorkingDirectory).toString());
        terminal->setCurrentText(BookmarkModel::profileChoice(r.value(TerminalProfile).toString(), terminals, DefaultName));
        keyboard->setCurrentText(BookmarkModel::profileChoice(r.value(KeyboardProfile).toString(), keyboards, GlobalName));
        display->setCurrentText(BookmarkModel::profileChoice(r.value(DisplayProfile).toString(), displays, DefaultName));
        // The list holds capital letters only, so a stored "a" is looked up as "A".
        shortcut->setCurrentText(r.value(Shortcut).toString().toUpper());
    }
    if (sheet.exec() != QDialog::Accepted)
        return;
    finishBookmarkSheet(editing, name->text(), command->text(), folder->text(), terminal->currentText(),
                        keyboard->currentText(), display->currentText(), shortcut->currentText());
}

} // namespace pf
