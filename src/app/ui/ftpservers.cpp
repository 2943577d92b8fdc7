/*
 * Runs the saved sites window: it lists the sites, connects one, and adds, edits or removes
 * entries. The sites themselves are in m_sites, while the table shows the records that reload()
 * copies in, so a change to m_sites is followed by a reload and a call of remember(). A selected
 * row number is used directly as an index into m_sites, which works only while both have the same
 * order. Connecting ends in the target given to setAction(); the Add and Save dialogs come back
 * through performAddServer() and performEditServer().
 */
#include "ftpservers.h"

#include "app/ui/alertwidth.h"
#include "services/favoritessource.h"
#include "services/ui/escwindow.h"
#include "filesystems/mount/keychain.h"
#include "filesystems/passwordprompt.h"
#include "filesystems/ui/newftpwindow.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

namespace pf {

using namespace mountkeys;

namespace {
// Built on first use; while it is empty, performAddServer() shows a message box of its own.
FTPServers::AlertHandler &alertHandler()
{
    static FTPServers::AlertHandler h;
    return h;
}
} // namespace

void FTPServers::setAlertHandler(AlertHandler handler)
{
    alertHandler() = std::move(handler);
}

FTPServers::FTPServers()
{
    auto table = std::make_unique<FavoritesSource>();
    table->setColumns({MountName, HostName, User});
    table->setHeaderTitle(MountName, tr("Name"));
    table->setHeaderTitle(HostName, tr("Server"));
    table->setHeaderTitle(User, tr("User"));
    // The pointer is taken before the move: from the next line on the outline owns the table, and
    // m_table is valid only as long as the outline keeps it.
    m_table = table.get();
    m_outline = std::make_unique<GPItemOutline>(this, std::move(table));
    m_outline->setTitle(tr("FTP Sites"));
    m_outline->setOkString(tr("Connect"));
    m_outline->setCancelString(tr("Close"));
    m_outline->setAddString(tr("Add..."));
    m_outline->setRemoveString(tr("Remove"));
    m_outline->setEditString(tr("Edit..."));
    reload(-1);
}

FTPServers::~FTPServers()
{
    // The dialog has no parent and its action captures this, so it must not outlive this object.
    // If it has closed and gone already, the QPointer is null and the delete does nothing.
    delete m_addObject.data();
}

FTPServers &FTPServers::sharedInstance()
{
    static FTPServers *shared = new FTPServers; // lives as long as the process
    return *shared;
}

FTPServers &FTPServers::sharedLoad()
{
    FTPServers &s = sharedInstance();
    s.makeKey();
    return s;
}

void FTPServers::makeKey()
{
    m_outline->orderFront();
}

void FTPServers::reload(int selectRow)
{
    m_table->clearRecords();
    m_table->setFromArray(m_sites.records());
    if (selectRow >= 0)
        m_outline->selectRow(selectRow);
}

// ---- Connecting -------------------------------------------------------------------

void FTPServers::performOk(QAbstractButton *)
{
    const int row = m_outline->selectedRow();
    // Without a valid row or a target nothing happens and the window stays open, since closing
    // comes later, in performConnectForRec().
    if (row < 0 || row >= m_sites.count() || !m_target)
        return;
    performConnectForRec(m_sites.recordAtIndex(row));
}

void FTPServers::performDoubleClick(QAbstractItemView *)
{
    performOk(nullptr);
}

namespace {
// A saved site of the FTP family for a user of its own: its password is
// kept nowhere but the keychain. SFTP asks through ssh where a key does not
// do; an anonymous login needs none.
bool needsPassword(const ConnectionParams &params)
{
    switch (sessionKindFor(params)) {
    case SessionKind::FTP:
    case SessionKind::FTPS:
    case SessionKind::HTTPProxyFTP:
    case SessionKind::Socks5FTP:
        break;
    default:
        return false;
    }
    // Trimming and ignoring case make " Anonymous " count as anonymous, so it needs no password,
    // while "anna" does.
    const QString user = params.user.trimmed();
    return !user.isEmpty() && user.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) != 0
           && user.compare(QLatin1String("ftp"), Qt::CaseInsensitive) != 0;
}
} // namespace

void FTPServers::performConnectForRec(const QVariantMap &record)
{
    ConnectionParams params = ConnectionParams::fromRecord(record);
    m_outline->close();
    // The password comes from the keychain only; a connection from here is
    // not added to the recent ones.
    const Target target = m_target;
    // The callback works on its own copies of the parameters and the target, so a setAction() made
    // before the answer arrives does not redirect this connection.
    Keychain::findPassword(params.hostName, params.user, this, [params, target](const QString &password) mutable {
        if (!password.isEmpty()) {
            params.password = password;
        } else if (needsPassword(params)) {
            // Not remembered (Remember was off): asked now, never sent
            // empty. Cancel connects to nothing.
            std::optional<QString> typed = PaswDilog::requestPassword();
            if (!typed)
                return;
            params.password = *typed;
            wipe(*typed);
        }
        if (target)
            target(params);
    });
}

void FTPServers::performCancel(QAbstractButton *)
{
    m_outline->close();
}

// ---- Adding, editing, removing -----------------------------------------------------

NewFTPWindow *FTPServers::openDialog(const QString &okTitle, Target target)
{
    delete m_addObject.data();
    auto *dialog = new NewFTPWindow;
    dialog->loadUI();
    dialog->setAction(std::move(target));
    dialog->OKButton()->setText(okTitle);
    QDialog *w = dialog->window();
    // setParent() without flags would turn the dialog into a child widget inside the outline's
    // window; the flags keep it a window of its own. The call also hides the widget, so the
    // callers show it afterwards.
    w->setParent(m_outline->window(), Qt::Sheet | Qt::Dialog);
    w->setWindowModality(Qt::WindowModal);
    // deleteLater() rather than delete, because the signal is still being sent when this runs;
    // m_addObject turns null once the object is gone.
    connect(w, &QDialog::finished, dialog, [dialog] { dialog->deleteLater(); });
    m_addObject = dialog;
    return dialog;
}

void FTPServers::performAdd(QAbstractButton *)
{
    NewFTPWindow *d = openDialog(tr("Add"), [this](const ConnectionParams &p) { performAddServer(p); });
    d->window()->show();
}

void FTPServers::performEdit(QAbstractButton *)
{
    // Kept from now until Save, so the edit goes to this row whatever is selected by then.
    m_editRow = m_outline->selectedRow();
    NewFTPWindow *d = openDialog(tr("Save"), [this](const ConnectionParams &p) { performEditServer(p); });
    if (m_editRow >= 0 && m_editRow < m_sites.count())
        d->fillFromDictionary(m_sites.recordAtIndex(m_editRow));
    d->window()->show();
}

void FTPServers::performAddServer(const ConnectionParams &params)
{
    const QVariantMap record = params.toRecord();
    const QString name = record.value(MountName).toString();
    if (m_sites.containsMountName(name) >= 0) {
        const QString title = tr("Cannot add server to list");
        const QString message = tr("Sorry, cannot add \"%1\" to servers list because this name is already used in the "
                                   "list. Change the name for server to add it.")
                                    .arg(name);
        if (alertHandler()) {
            alertHandler()(title, message, tr("Close"));
        } else {
            QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, m_outline->window());
            box.setInformativeText(message);
            box.addButton(tr("Close"), QMessageBox::AcceptRole);
            widenAlert(box);
            box.exec();
        }
        return;
    }
    // addServer() answers the new site's row, which reload() then selects.
    const int row = m_sites.addServer(record);
    reload(row);
    m_sites.remember();
}

void FTPServers::performEditServer(const ConnectionParams &params)
{
    if (m_editRow < 0 || m_editRow >= m_sites.count())
        return;
    m_sites.replaceServerAtIndex(m_editRow, params.toRecord());
    m_sites.remember();
    reload(m_editRow);
}

void FTPServers::performRemove(QAbstractButton *)
{
    const int row = m_outline->selectedRow();
    if (row < 0 || row >= m_sites.count())
        return;
    m_sites.removeServer(row);
    // The old row number now belongs to the next site or to none, so nothing is selected.
    reload(-1);
    m_sites.remember();
}

} // namespace pf
