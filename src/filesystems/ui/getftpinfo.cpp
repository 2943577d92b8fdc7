/*
 * Builds an info window from a panel row and sends the edited name and permission bits to the
 * server. Apply reads the form on the main thread, closes the window and hands a planned change to
 * a detached thread, which holds the session strongly and shows a CancelObject while it works. The
 * controller owns itself: it is deleted after a plain close, after Cancel, or, once a worker has
 * started, by that worker's last step on the main thread. The flags m_observing and m_working keep
 * these paths from cleaning up twice or too early.
 */
#include "getftpinfo.h"

#include "base/editedname.h"
#include "base/filenames.h"
#include "base/filesystempath.h"
#include "base/mainthread.h"
#include "base/notificationcenter.h"
#include "base/paths.h"
#include "filesystems/ftp/ftpparser.h"
#include "filesystems/ftp/ftpitemsession.h"
#include "filesystems/mount/ftpiteminfo.h"
#include "filesystems/ui/cancelobject.h"
#include "operations/ui/infoform.h"
#include "panels/extensions.h"
#include "panels/keys.h"
#include "panels/mainwindowinterface.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <thread>

namespace pf {

namespace {
// The function-local static is built at first use, so setting the hook does not depend on the
// order in which static objects are initialised.
std::function<void()> &finishedHook()
{
    static std::function<void()> h;
    return h;
}
} // namespace

void GetFTPInfo::setWorkerFinishedHook(std::function<void()> hook)
{
    finishedHook() = std::move(hook);
}

void GetFTPInfo::installAsInfoWindow()
{
    setFTPInfoWindowOpener(
        [](const std::shared_ptr<KSFileSystemProtocol> &session, const RowRecord &item, const QString &) {
            // Falls back from the main window's frame to the primary screen's free area, and to an
            // empty rectangle when there is neither.
            QRect over;
            if (MainWindowInterface *main = MainWindowInterface::shared())
                over = main->frame();
            else if (QScreen *s = QGuiApplication::primaryScreen())
                over = s->availableGeometry();
            initForRect(over, session, item)->display();
        });
}

GetFTPInfo *GetFTPInfo::initForRect(const QRect &rect, const std::shared_ptr<KSFileSystemProtocol> &session,
                                    const RowRecord &item)
{
    return new GetFTPInfo(rect, session, item);
}

GetFTPInfo::GetFTPInfo(const QRect &rect, const std::shared_ptr<KSFileSystemProtocol> &session,
                       const RowRecord &item)
    : m_session(session), m_item(item), m_path(item.fsPath())
{
    QWidget *parent = MainWindowInterface::shared() ? MainWindowInterface::shared()->window() : nullptr;
    m_window = new QWidget(parent, Qt::Tool);
    m_window->setObjectName(QStringLiteral("Rename"));
    // Closing only hides the window; the controller's destructor deletes it, so it stays valid
    // between close() and the end of the worker.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(m_window);
    m_form = new InfoForm(m_window);
    layout->addWidget(m_form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), m_window);
    m_apply = new QPushButton(tr("Apply"), m_window);
    m_apply->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);

    InfoForm *f = m_form;
    // The name as the panel shows it: a name that is not UTF-8 with its
    // other bytes as escapes, never as its look-alike.
    const QString name = fileNames::displayTextOfEditable(paths::lastComponent(m_path));
    const QString owner = item.value(ftp::keys::FTPOwner).toString();
    const QString group = item.value(ftp::keys::FTPGroup).toString();
    const QString rights = item.value(ftp::keys::FTPPermissions).toString();

    f->permissions->setBoxesEnabled(true);
    f->permissions->setFromRightsText(rights);
    // Read back from the boxes instead of parsed from the text, so that Apply compares two numbers
    // obtained in the same way and untouched boxes give equal values.
    m_oldPermissions = f->permissions->permissionNumber();
    // Owner and group are for display only: each list holds the one name from the row and is
    // disabled.
    f->permissions->OWNER->clear();
    f->permissions->OWNER->addItem(owner);
    f->permissions->OWNER->setEnabled(false);
    f->permissions->GROUP->clear();
    f->permissions->GROUP->addItem(group);
    f->permissions->GROUP->setEnabled(false);
    // What only the local Get Info panel does.
    f->permissions->ApplyToEnclosedButton->hide();
    f->permissions->Lock->hide();
    f->Locked->hide();
    f->Change->hide();
    f->NameField->setText(name);
    m_window->setWindowTitle(tr("Info for \"%1\"").arg(name));

    const auto s = m_session.lock();
    // An expired session or one of another type gives the scheme "ftp" and an empty host, so the
    // path is still shown.
    const auto *server = dynamic_cast<const FTPItemSession *>(s.get());
    const QString address = QStringLiteral("%1://%2%3").arg(server ? server->addressScheme() : QStringLiteral("ftp"),
                                                             server ? server->hostName() : QString(),
                                                             fileNames::displayTextOfEditable(m_path));
    f->FilePath->setText(address);
    f->FilePath->setToolTip(address);
    const QString date = item.date.isValid() ? QLocale().toString(item.date.toLocalTime(), QLocale::LongFormat)
                                             : QString();
    // Both fields get the row's single date, and stay empty when it is invalid.
    f->CreatedField->setText(date);
    f->ModifiedField->setText(date);
    QIcon icon;
    if (item.type == keys::TypeArchiveFolder) {
        icon = QIcon::fromTheme(QStringLiteral("folder"));
        f->KindField->setText(tr("Folder"));
        f->SizeField->setText(QStringLiteral("--"));
    } else {
        // Matching by extension alone is needed because the item lives on the server; the default
        // mode could open a local file that happens to have this name.
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(QStringLiteral("text-x-generic")));
        f->KindField->setText(tr("File"));
        f->SizeField->setText(tr("%1 bytes").arg(formattedSize(item.realSize)));
    }
    f->FileIcon->setPixmap(icon.pixmap(64, 64));
    f->addSections({InfoForm::General, InfoForm::Owner});

    connect(m_apply, &QPushButton::clicked, this, &GetFTPInfo::Rename);
    connect(m_cancel, &QPushButton::clicked, this, &GetFTPInfo::Cancel);
    // Return in the name field does the same as Apply.
    connect(f->NameField, &QLineEdit::returnPressed, this, &GetFTPInfo::Rename);

    m_window->adjustSize();
    InfoForm::placeOver(m_window, rect);
    f->NameField->setFocus();

    NotificationCenter::defaultCenter().addObserver(this, keys::PanefluxUnmountFTP, [this](const Notification &n) {
        const auto fs = n.object.value<std::shared_ptr<KSFileSystemProtocol>>();
        auto mine = m_session.lock();
        // Unmounts of other sessions are ignored, but a session that has already gone closes the
        // window whichever one was announced.
        if (!mine || fs.get() == mine.get())
            Cancel();
    });
    m_window->installEventFilter(this);
    m_observing = true;
}

GetFTPInfo::~GetFTPInfo()
{
    removeObservers();
    delete m_window.data();
}

void GetFTPInfo::display()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool GetFTPInfo::eventFilter(QObject *o, QEvent *e)
{
    // The close box: the section state is saved, observing stops, and the
    // controller goes unless its worker still runs.
    if (o == m_window && e->type() == QEvent::Close) {
        removeObservers();
        if (!m_working)
            deleteLater();
    }
    // The event is passed on, so the window does close.
    return false;
}

void GetFTPInfo::removeObservers()
{
    // Cancel, the close event and the destructor may all come here for one window; the flag lets
    // only the first call save the sections and unregister.
    if (!m_observing)
        return;
    m_observing = false;
    if (m_form)
        m_form->saveSections();
    NotificationCenter::defaultCenter().removeObserver(this, keys::PanefluxUnmountFTP);
}

void GetFTPInfo::generateError(const QString &text)
{
    m_form->generateError(text);
}

void GetFTPInfo::Cancel()
{
    removeObservers();
    if (m_window)
        m_window->close();
    // close() has normally scheduled the deletion through eventFilter already; a second
    // deleteLater does no harm, and this one covers a window that is gone. Deferring also matters
    // because Cancel can run inside the controller's own notification callback or button signal.
    deleteLater();
}

void GetFTPInfo::Rename()
{
    const QString typed = m_form->NameField->text();
    // An empty name leaves the window open with the other edits intact, so the user can correct it
    // and apply again.
    if (typed.isEmpty()) {
        generateError(tr("Name field is empty"));
        return;
    }
    // The field showed the name's bytes as the panel does: the bytes the
    // edit left whole stay the entry's own (the path carries them as
    // editable text).
    const QByteArray bytes =
        fileNames::bytesOfEditedText(fileNames::bytesOfEditableText(paths::lastComponent(m_path)), typed);
    const QString name = fileNames::fileSystemPath(bytes);
    const int newPermissions = m_form->permissions->permissionNumber();
    // Must be set before close(): eventFilter would otherwise schedule the controller's deletion
    // while the worker is about to start.
    m_working = true;
    removeObservers();
    m_window->close();
    startWorker(name, newPermissions);
}

void GetFTPInfo::startWorker(const QString &newName, int newPermissions)
{
    // Locked on the main thread and captured by the worker, so the session cannot be destroyed
    // halfway through the change. If it has already gone, the worker skips straight to its last
    // step.
    const std::shared_ptr<KSFileSystemProtocol> session = m_session.lock();
    // The plan is made from the old and new name and permission numbers; when nothing differs,
    // neither the cancel window nor the server is involved.
    const FTPInfoChange change = planInfoChange(m_path, newName, m_oldPermissions, newPermissions);
    QPointer<GetFTPInfo> self(this);
    // The thread captures values and a QPointer, never the bare controller, because it is detached
    // and may outlast it.
    std::thread([session, change, self] {
        if (session && change.any()) {
            // On the heap because the object moves itself to the main thread and has to be deleted
            // there, through deleteLater below.
            auto *cancel = new CancelObject;
            cancel->setObject(session);
            cancel->displayWithText(tr("Changing properties..."), true);
            // Clears an abort left over from earlier use of the session, so that it does not carry
            // over into this change.
            session->resetAbortFlag();
            sendInfoChange(session, change, [cancel, session](const QString &reply) {
                // Blocks this thread until the user presses OK; the empty function title hides the
                // second button.
                cancel->riseException(reply, tr("OK"), QString());
                // The prompt's one button is the window's Stop relabelled
                // "OK": it acknowledges the refusal and must not stop the
                // rest, the mode change asked in the same Apply.
                session->resetAbortFlag();
            });
            // Stops the pending display timer and hides the window before the deletion is queued;
            // a change finished within 500 ms never shows it.
            cancel->dismiss();
            cancel->deleteLater();
        }
        // Reached even when there was nothing to send, since after Rename this is what deletes the
        // controller.
        runOnMain([self] {
            if (finishedHook())
                finishedHook()();
            // Tested on the main thread, where the controller is deleted, so it cannot vanish
            // between the test and the call. The hook above runs even if it has already gone.
            if (self)
                self->deleteLater();
        });
    }).detach();
}

} // namespace pf
