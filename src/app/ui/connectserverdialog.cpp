/*
 * Connects to a server by its address and keeps a list of saved addresses. The address field is
 * where everything meets: selecting a row copies that row's address into it, "+" saves its text,
 * and Connect mounts it, so an address that was never saved can be connected as well. The list is
 * read again from the servers folder after a save or a delete, not edited in place. Mounting is
 * asynchronous: the window closes at once, and a later callback either shows the folder in the
 * active panel or warns.
 */
#include "connectserverdialog.h"

#include "filesystems/passwordprompt.h"

#include "app/connectserver.h"
#include "services/favoritessource.h"
#include "services/ui/escwindow.h"
#include "app/ui/pfwindow.h"
#include "panels/ui/mytableview.h"
#include "base/filenames.h"
#include "base/userdefaults.h"
#include "operations/trash.h"
#include "panels/fmextensions.h"
#include "panels/servermount.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include <cerrno>

namespace pf {

Q_LOGGING_CATEGORY(lcConnect, "pf.app.servers")

KSConnectServerDialog *KSConnectServerDialog::sharedLoad()
{
    // Made on the first call and never deleted, so the pointer stays valid for the rest of the
    // process.
    static KSConnectServerDialog *shared = new KSConnectServerDialog;
    return shared;
}

KSConnectServerDialog::KSConnectServerDialog() : m_folder(ConnectServer::serversFolder())
{
    m_editor = std::make_unique<GPItemOutline>(this, std::make_unique<FavoritesSource>());
    GPItemOutline *e = m_editor.get();
    e->setTitle(tr("Connect to Server"));
    e->setCancelEnabled(false);
    // "Delete" sits on the editor's edit button, which is why performEdit is the method that
    // deletes.
    e->setEditString(tr("Delete"));
    e->setOkString(tr("Connect"));
    e->setAddString(QStringLiteral("\u2191"));
    e->setRemoveString(QStringLiteral("\u2193"));
    // The arrows mean nothing here.
    e->addButton()->hide();
    e->removeButton()->hide();

    // The address field and "+" above the list.
    m_field = new QLineEdit(e->window());
    m_field->setObjectName(QStringLiteral("ServerAddress"));
    m_field->setPlaceholderText(tr("Server address, e.g. smb://host/share"));
    m_plus = new QPushButton(QStringLiteral("+"), e->window());
    m_plus->setObjectName(QStringLiteral("AddServer"));
    m_plus->setFixedSize(32, 30);
    m_plus->setToolTip(tr("Save this address"));
    auto *row = new QHBoxLayout;
    row->addWidget(m_field, 1);
    row->addWidget(m_plus);
    // Index 0 puts the row above the list. The cast is unchecked, so the editor window's layout
    // has to be a QBoxLayout.
    static_cast<QBoxLayout *>(e->window()->layout())->insertLayout(0, row);
    connect(m_plus, &QPushButton::clicked, this, &KSConnectServerDialog::addServer);
    // Return takes the same path as Connect, closing included; performOk ignores its argument, so
    // null will do.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { performOk(nullptr); });

    const UserDefaults &d = UserDefaults::standard();
    if (d.contains(ConnectServer::KSCurrentServerAddress))
        m_field->setText(d.stringForKey(ConnectServer::KSCurrentServerAddress));

    FavoritesSource *s = e->dataSource();
    s->setColumns({listkeys::MountName});
    s->setHeaderTitle(listkeys::MountName, QString());
    e->table()->header()->hide();
    connect(e->table()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &KSConnectServerDialog::refreshField);

    m_mount = [](const QString &address) {
        // A server that asks for credentials gets them from the password
        // dialog: the user name is the address's (or the one the server
        // proposes), the password is typed.
        ServerMount::mountURLAsync(
            address, mountCredentialsFromPrompt,
            [address](Result<void> r) {
                // This may run long after the dialog has closed, so it captures a copy of the
                // address and uses no member of the dialog.
                if (r) {
                    showMountedServer(address);
                    return;
                }
                // A cancelled mount is the user's own choice and gets no warning.
                if (r.error().code == ECANCELED)
                    return;
                qCInfo(lcConnect) << "mount failed:" << r.error().message;
                QMessageBox::warning(QApplication::activeWindow(), tr("Connect to Server"), r.error().message);
            });
    };
    // Has to come after the field is made, because the reload ends in refreshField, which may
    // write to it.
    reloadServers();
}

FavoritesSource *KSConnectServerDialog::list() const
{
    return m_editor->dataSource();
}

void KSConnectServerDialog::makeKey()
{
    m_editor->orderFront();
    // Reloading comes before the text is selected: it may replace the field's text, and setText
    // would drop the selection.
    reloadServers();
    // The address is what a user types first.
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
}

void KSConnectServerDialog::showMountedServer(const QString &address)
{
    // The drive lists follow the new mount through the volume watcher; the
    // active panel shows it at once.
    const QByteArray path = localPathForURL(address);
    PfWindow *window = PfWindow::sharedPfWindow();
    auto *panel = window ? qobject_cast<MyTableView *>(window->activePanelWidget()) : nullptr;
    // An empty path means the mount worked but nothing in the local file system stands for it, so
    // the panel has nowhere to go.
    if (path.isEmpty()) {
        QMessageBox::warning(QApplication::activeWindow(), tr("Connect to Server"),
                             tr("The server is connected, but it has no local folder to show (is gvfs-fuse installed?)."));
        return;
    }
    if (!panel)
        return;
    if (window) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    panel->displayLocation(path);
    panel->setFocus(Qt::OtherFocusReason);
}

void KSConnectServerDialog::addObject(const QByteArray &filePath)
{
    list()->addRecord(ConnectServer::recordForServerFile(filePath));
}

void KSConnectServerDialog::reloadServers()
{
    // Read before the list is cleared, and kept as a row number, not as a server. With five
    // servers, deleting row 2 selects the one that moves up into row 2; deleting row 4 leaves a
    // count of 4, the test 4 < 4 fails, and no row is selected again.
    const int selected = m_editor->selectedRow();
    const QList<QByteArray> files = ConnectServer::listServerFiles(m_folder);
    list()->clearRecords();
    for (const QByteArray &f : files)
        addObject(f); // each on top: the listing shows reversed
    if (selected >= 0 && selected < list()->count())
        m_editor->selectRow(selected);
    refreshField();
}

void KSConnectServerDialog::refreshField()
{
    // Without a selected row the field is left alone, so a typed or remembered address survives a
    // reload.
    const int row = m_editor->selectedRow();
    if (row >= 0)
        m_field->setText(list()->recordAtIndex(row).value(listkeys::MountName).toString());
}

void KSConnectServerDialog::addServer()
{
    const QString address = m_field->text().trimmed();
    if (address.isEmpty())
        return;
    // The folder does not exist on a new system; it is ours to make.
    QDir().mkpath(m_folder);
    const Result<QString> saved = ConnectServer::saveServer(address, m_folder);
    if (!saved)
        qCWarning(lcConnect) << "cannot save the server:" << saved.error().message;
    reloadServers();
}

void KSConnectServerDialog::performEdit(QAbstractButton *)
{
    const int row = m_editor->selectedRow();
    if (row < 0)
        return;
    // The record names the server's file in the program's own servers folder.
    const QByteArray file = fileNames::pathOf(list()->recordAtIndex(row).value(listkeys::HostName));
    if (!file.isEmpty()) {
        const Result<QByteArray> r = Trash::moveToTrash(file);
        // ENOENT means the file is already gone, which is the result wanted; the reload below
        // drops its row.
        if (!r && r.error().code != ENOENT)
            qCWarning(lcConnect) << "cannot move the server file to the Trash:" << r.error().message;
    }
    reloadServers();
    // refreshField writes only when a row is selected, so after the last server is deleted its
    // address would otherwise stay in the field.
    if (list()->count() == 0)
        m_field->clear();
}

void KSConnectServerDialog::performOk(QAbstractButton *)
{
    const QString address = m_field->text().trimmed();
    if (!address.isEmpty() && m_mount)
        m_mount(address);
    // Closes without waiting for the mount, and also when the field is empty.
    m_editor->close();
}

void KSConnectServerDialog::performDoubleClick(QAbstractItemView *)
{
    // The first click of the pair has selected the row, so refreshField has already put its
    // address in the field that performOk reads.
    performOk(nullptr);
}

void KSConnectServerDialog::windowClosing()
{
    // The address goes through withoutPassword because the user defaults outlast the session. An
    // empty field leaves the earlier stored address in place.
    const QString address = m_field->text().trimmed();
    if (!address.isEmpty())
        UserDefaults::standard().setObject(ConnectServer::KSCurrentServerAddress,
                                           ConnectServer::withoutPassword(address));
}

} // namespace pf
