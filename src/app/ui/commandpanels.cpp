/*
 * Adapts the file panels and the main window to the interfaces the commands work with.
 * MainCommandWindow finds the current, inactive or opposite panel and hands it out wrapped by
 * TablePanel::of(), and most calls on the wrapper pass straight on to its table. The exceptions
 * hold logic of their own: selectRow() can wait for a listing, and clipboardHasFiles() keeps its
 * answer until the clipboard changes. The window is held by a guarded pointer, so once it is gone
 * the panel lookups return null and its messages are dropped.
 */
#include "commandpanels.h"

#include "app/ui/pfwindow.h"
#include "panels/filemimedata.h"
#include "panels/ksfilesystemprotocol.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/mytableview.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace pf {

TablePanel::TablePanel(MyTableView *table) : QObject(table), m_table(table)
{
    setObjectName(QStringLiteral("commandPanel"));
}

TablePanel *TablePanel::of(MyTableView *panel)
{
    if (!panel)
        return nullptr;
    // The wrapper is looked up among the table's direct children, so repeated calls return the
    // same object and a wrapper deeper in the widget tree is not taken by mistake. As a child it
    // is deleted with its table, which is why m_table needs no guard.
    if (auto *w = panel->findChild<TablePanel *>(QString(), Qt::FindDirectChildrenOnly))
        return w;
    return new TablePanel(panel);
}

TablePanel *TablePanel::of(QObject *panel)
{
    // The cast gives null both for null and for an object of another type, and the other overload
    // passes null on.
    return of(qobject_cast<MyTableView *>(panel));
}

PanelInterface *TablePanel::operationPanel() { return m_table; }
QObject *TablePanel::identity() { return m_table; }
QString TablePanel::getDisplayPath() const { return m_table->getDisplayPath(); }
QStringList TablePanel::getSelectedDisplayPaths() const { return m_table->getSelectedDisplayPaths(); }
QList<QByteArray> TablePanel::getSelectedRawPaths() const { return m_table->getSelectedRawPaths(); }
bool TablePanel::hasSelectedPaths() const { return m_table->hasSelectedPaths(); }
QByteArray TablePanel::getRawPath() const { return m_table->getRawPath(); }
int TablePanel::panelMode() const { return m_table->panelMode(); }
KSFileSystemProtocol *TablePanel::currentFileSystem() const { return m_table->currentFileSystem(); }
void TablePanel::deselect() { m_table->deselect(); }
void TablePanel::unSubscribe() { m_table->unSubscribe(); }
void TablePanel::SubscribeToPath(const QByteArray &path) { m_table->SubscribeToPath(path); }
QStringList TablePanel::getSelectedNames() const { return m_table->getSelectedNames(); }
int TablePanel::selectedRow() const { return m_table->selectedRow(); }

bool TablePanel::cursorRow(Row *row) const
{
    // This reads the row under the cursor, whether or not other rows are selected. With no item
    // there, *row is left untouched, so callers must check the result before they use it.
    const FSItemPtr r = m_table->itemAtRow(m_table->selectedRow());
    if (!r)
        return false;
    row->path = r->pathText();
    row->rawPath = r->rawPath();
    row->type = r->type();
    row->displayName = r->displayName();
    return true;
}

bool TablePanel::hasBacks() const { return m_table->hasBacks(); }
bool TablePanel::hasForwards() const { return m_table->hasForwards(); }
void TablePanel::activateItem(int row, bool ignoreApp) { m_table->activateItem(row, ignoreApp); }
void TablePanel::goBack() { m_table->goBack(); }
void TablePanel::goForward() { m_table->goForward(); }
// The typed null picks the update() overload that takes a QObject pointer.
void TablePanel::reload() { m_table->update(static_cast<QObject *>(nullptr)); }
void TablePanel::showDrives() { m_table->showDrives(); }

void TablePanel::displayLocation(const QString &path, const QString &chooseThis)
{
    m_table->displayLocation(path, chooseThis);
}

void TablePanel::displayLocation(const QByteArray &path, const QByteArray &chooseThis)
{
    m_table->displayLocation(path, chooseThis);
}

std::shared_ptr<KSFileSystemProtocol> TablePanel::currentFileSystemRef() const
{
    return m_table->currentFileSystemRef();
}

void TablePanel::displayArchiveLocation(const std::shared_ptr<KSFileSystemProtocol> &fs, const QString &path)
{
    m_table->displayArchiveLocation(fs, path);
}

void TablePanel::resetFlags() { m_table->resetFlags(); }

void TablePanel::selectRow(int row, bool extend)
{
    if (!m_table->isListing()) {
        m_table->selectRow(row, extend);
        return;
    }
    MyTableView *table = m_table;
    // The slot has to undo its own connection, which exists only once connect() has returned; the
    // heap object lets the lambda reach it later. With the table as context, the slot cannot run
    // after the table is destroyed.
    auto *conn = new QMetaObject::Connection;
    *conn = connect(table, &MyTableView::listingFinished, table, [table, row, extend, conn] {
        // Disconnecting comes first, so that the row is selected for this listing only and not
        // again after each later one.
        QObject::disconnect(*conn);
        delete conn;
        table->selectRow(row, extend);
    });
}

void TablePanel::startArchiveDownload() { m_table->startArchiveDownload(); }
void TablePanel::startArchiveUpload() { m_table->startArchiveUpload(); }
void TablePanel::getArchiveInfo() { m_table->getArchiveInfo(); }
void TablePanel::startArchiveView() { m_table->startArchiveView(); }
void TablePanel::startFSEdit() { m_table->startFSEdit(); }
void TablePanel::deleteFS() { m_table->deleteFS(); }

bool TablePanel::setListMode(int mode)
{
    // The list mode belongs to the tab and not to the table; false tells the caller that this
    // panel has no tab of the kind that can change it.
    auto *tab = dynamic_cast<KSGTab *>(m_table->tab());
    if (!tab)
        return false;
    tab->setListMode(mode);
    return true;
}

bool TablePanel::isNativeReflection() const
{
    return isReflectionOfNativeFileSystem(m_table->currentFileSystem());
}

// ---- The main window ---------------------------------------------------------

CommandPanel *MainCommandWindow::currentPanel()
{
    return m_window ? TablePanel::of(m_window->currentPanel()) : nullptr;
}

CommandPanel *MainCommandWindow::inactivePanel()
{
    return m_window ? TablePanel::of(m_window->inactivePanel()) : nullptr;
}

CommandPanel *MainCommandWindow::oppositePanel(CommandPanel *panel)
{
    if (!m_window || !panel)
        return nullptr;
    // The window knows the widgets and not the wrappers, so the panel is unwrapped through
    // identity() and the answer is wrapped again.
    return TablePanel::of(m_window->oppositePanel(panel->identity()));
}

QRect MainCommandWindow::frame() const
{
    return m_window ? m_window->frame() : QRect();
}

void MainCommandWindow::fireWarning(const QString &text)
{
    if (m_window)
        m_window->fireWarning(text);
}

void MainCommandWindow::showAlert(const QString &title, const QString &message, const QString &button)
{
    if (m_window)
        m_window->showAlert(title, message, button);
}

void MainCommandWindow::beep()
{
    QApplication::beep();
}

void MainCommandWindow::makeFirstResponder(CommandPanel *panel)
{
    // A null panel, or one whose identity is no widget, leaves the focus where it is.
    if (auto *w = panel ? qobject_cast<QWidget *>(panel->identity()) : nullptr)
        w->setFocus(Qt::OtherFocusReason);
}

void MainCommandWindow::displayLocation(const QString &path)
{
    if (m_window)
        m_window->displayLocation(path);
}

bool MainCommandWindow::isKeyWindow() const
{
    // With no other window active (the main window's own menus included)
    // the main window counts as key.
    QWidget *active = QApplication::activeWindow();
    return m_window && (active == m_window || active == nullptr);
}

bool MainCommandWindow::modalRunning() const
{
    return QApplication::activeModalWidget() != nullptr;
}

MainCommandWindow::MainCommandWindow(PfWindow *window) : m_window(window)
{
    // This class is no QObject, so the connection has no receiver that would end it. The handle is
    // kept for the destructor, as the clipboard would otherwise call into a destroyed object.
    m_clipboardChanged = QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged,
                                          [this] { m_clipboardHasFiles.reset(); });
}

MainCommandWindow::~MainCommandWindow()
{
    QObject::disconnect(m_clipboardChanged);
}

bool MainCommandWindow::clipboardHasFiles() const
{
    // An unset value means not asked yet, which differs from a stored false: a clipboard without
    // files is also asked only once.
    if (!m_clipboardHasFiles)
        m_clipboardHasFiles = !clipboardRawFiles().isEmpty();
    return *m_clipboardHasFiles;
}

QList<QByteArray> MainCommandWindow::clipboardRawFiles() const
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // A clipboard that offers no data counts as one without files.
    return data ? FileMimeData::rawLocalPaths(data) : QList<QByteArray>();
}

void MainCommandWindow::writeClipboard(const QList<QByteArray> &paths, const QString &text)
{
    QMimeData *data = FileMimeData::forRawPaths(paths, false);
    data->setText(text);
    // The clipboard takes ownership of the data object, so it must not be deleted or changed here
    // afterwards; the text is therefore added before.
    QApplication::clipboard()->setMimeData(data);
}

} // namespace pf
