/*
 * Runs a modeless window whose two buttons act on a folder copied from the panel when the window
 * opens. The static doSupposedOperation fills the controller, posts the closing notice, builds the
 * window with loadUI and only then subscribes through show, so a new dialog never closes itself. A
 * refused name or failed creation goes to generateError and leaves the window open; success
 * announces the changed folder and closes it. The mask variant reuses the same window and button
 * wiring by overriding makeFile and makeFolder, and hands its mask to a separate rename operation.
 */
#include "createdialog.h"

#include "base/mainthread.h"

#include "fittotext.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "ui_Static.h"

#include "panels/mainwindowinterface.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "operations/createitem.h"
#include "operations/massrename.h"
#include "operations/multirename.h"
#include "operations/operationtexts.h"
#include "operations/unixfsproxy.h"
#include "panels/ui/mytableview.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace pf {

const QString Create::LastCreatedKey = QStringLiteral("PanefluxLastCreated");
const QString Create::ShouldCloseNotice = QStringLiteral("PanefluxShouldCloseCreate");

namespace {
// Posted with the local folder's raw bytes as payload; the file-system variant below carries a
// list of the file system and its path instead, so observers must unpack the two differently.
const QString kUpdatedLocation = QStringLiteral("PanefluxUpdatedLocation");
const QString kUpdatedLocationOnFileSystem = QStringLiteral("PanefluxUpdatedLocationOnFileSystem");

// The rectangle that new windows are centred on: the main window if there is one, else the primary
// screen's free area, else a fixed size so that the arithmetic in loadUI still has a valid frame.
QRect mainFrame()
{
    if (MainWindowInterface *w = MainWindowInterface::shared())
        return w->frame();
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return QRect(0, 0, 1024, 768);
}
} // namespace

Create::Create() = default;

Create::~Create()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Tries at once, then again after each refresh or finished listing until the path has a row. The
// waiter object is the context of both connections and of the timer, so deleting it ends the whole
// wait, and as a child of the panel it cannot outlive it.
void Create::selectWhenShown(MyTableView *panel, const QByteArray &path)
{
    if (!panel)
        return;
    if (panel->indexOfPath(path) >= 0) {
        panel->selectPath(path);
        return;
    }
    // The refresh that shows the new item comes from a worker.
    auto *waiter = new QObject(panel);
    QPointer<MyTableView> p = panel;
    auto attempt = [waiter, p, path] {
        if (p && p->indexOfPath(path) >= 0) {
            p->selectPath(path);
            waiter->deleteLater();
        }
    };
    connect(panel, &MyTableView::refreshApplied, waiter, attempt);
    connect(panel, &MyTableView::listingFinished, waiter, attempt);
    // Gives up after ten seconds, so an item that never appears (removed again, or hidden by the
    // panel) doesn't leave a waiter that would grab the selection much later.
    QTimer::singleShot(10000, waiter, [waiter] { waiter->deleteLater(); });
}

void Create::loadUI()
{
    QWidget *parent = MainWindowInterface::shared() ? MainWindowInterface::shared()->window() : nullptr;
    m_window = new QDialog(parent, Qt::Dialog);
    // Closing the window deletes it, and with it this controller, its child. Code that runs after
    // close() must therefore not count on either living past the next return to the event loop.
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->setObjectName(QStringLiteral("CreateDialog"));
    setParent(m_window); // the dialog owns this controller
    m_ui = std::make_unique<Ui::Static>();
    m_ui->setupUi(m_window);
    m_ui->alert->clear();
    m_ui->errorText->clear();
    m_window->adjustSize();
    const QRect frame = mainFrame();
    QRect g(QPoint(0, 0), m_window->size());
    // Centres on the frame, then lifts by 50 px: for the fallback frame of 1024 by 768 the centre
    // is (511, 383), so the window's centre lands on (511, 333).
    g.moveCenter(frame.center() - QPoint(0, 50));
    m_window->move(g.topLeft());
    const QString last = UserDefaults::standard().stringForKey(LastCreatedKey);
    if (UserDefaults::standard().contains(LastCreatedKey))
        m_ui->itemName->setText(last);
    // Both calls are virtual, so these two connections also serve BulkRename's Cancel and OK.
    connect(m_ui->FileButton, &QPushButton::clicked, this, [this] { makeFile(); });
    connect(m_ui->FolderButton, &QPushButton::clicked, this, [this] { makeFolder(); });
}

void Create::show(const QString &title)
{
    m_window->setWindowTitle(title);
    NotificationCenter::defaultCenter().addObserver(this, ShouldCloseNotice, [this](const Notification &) { close(); });
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_ui->itemName->setFocus();
    m_ui->itemName->selectAll();
}

Create *Create::doSupposedOperation(MyTableView *current, PanelInterface *inactive, const FileSystemRef &fs)
{
    if (!current) {
        QApplication::beep();
        return nullptr;
    }
    auto *c = new Create;
    c->m_sndr = current;
    c->m_rcvr = inactive;
    // m_rcvr is a plain pointer; this guard turns null when the panel's object is destroyed and
    // tells whether m_rcvr may still be used. If the cast fails the guard is null from the start
    // and the panel counts as gone.
    c->m_rcvrGuard = dynamic_cast<QObject *>(inactive);
    c->m_fileSystem = fs;
    c->m_filePath = current->getFileSystemPath();
    // A local folder by its bytes: its display text may name another
    // folder (a look-alike sibling), or none.
    c->m_folder = current->getRawPath();
    // Must come before show(), which subscribes this dialog to the same notice.
    NotificationCenter::defaultCenter().post(ShouldCloseNotice);
    c->loadUI();
    if (fs)
        c->m_ui->FileButton->setEnabled(false);
    c->show(tr("Create at \"%1\"").arg(fileNames::displayTextOfEditable(paths::lastComponent(c->m_filePath))));
    return c;
}

void Create::generateError(const QString &text)
{
    const int size = m_window->style()->pixelMetric(QStyle::PM_SmallIconSize);
    m_ui->alert->setPixmap(m_window->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
    m_ui->errorText->setText(text);
    // Runs after the text is set, since the needed height depends on how the new text wraps at the
    // present width.
    growToFitText(m_window);
}

void Create::close()
{
    if (m_window)
        m_window->close();
}

void Create::makeFile()
{
    if (m_fileSystem)
        return;
    const QString name = m_ui->itemName->text();
    switch (CreateItem::createFile(m_folder, name)) {
    case CreateItem::Outcome::BadName: generateError(QStringLiteral("Incorrent name entered!")); return;
    case CreateItem::Outcome::Exists: generateError(tr("Such an item already exists.")); return;
    case CreateItem::Outcome::Failed: generateError(tr("Can't create file here.")); return;
    case CreateItem::Outcome::Created: break;
    }
    NotificationCenter::defaultCenter().post(kUpdatedLocation, m_folder);
    selectWhenShown(m_sndr, CreateItem::join(m_folder, name));
    // Reached only after success, so a refused name is never offered as the default of the next
    // dialog.
    UserDefaults::standard().setObject(LastCreatedKey, name);
    close();
}

void Create::makeFolder()
{
    const QString name = m_ui->itemName->text();
    // Checked here for both branches, because the file-system branch below doesn't go through
    // CreateItem::createFolder and its BadName answer.
    if (!MultiRename::isAcceptableName(name)) {
        generateError(QStringLiteral("Incorrent name entered!"));
        return;
    }
    if (m_fileSystem) {
        if (!m_fileSystem->isWritablePath(m_filePath)) {
            generateError(QStringLiteral("Destination is not writable!"));
            return;
        }
        // A file system that refuses (a server, a proxy that cannot make
        // folders) says why; the dialog stays.
        const FileSystemRef fs = m_fileSystem;
        const QString path = CreateItem::join(m_filePath, name);
        // Shared by the immediate and the delayed answer. It holds its own reference to the file
        // system, which is also the payload of the notice, and switches the buttons back on before
        // reporting, so that a failed attempt can be repeated.
        auto answered = [this, fs](bool made, const QString &why) {
            m_ui->FolderButton->setEnabled(true);
            m_ui->FileButton->setEnabled(!fs);
            if (!made) {
                generateError(why.isEmpty() ? tr("Can't create folder here.") : why);
                return;
            }
            NotificationCenter::defaultCenter().post(kUpdatedLocationOnFileSystem,
                                                     QVariantList{QVariant::fromValue(fs), m_filePath});
            close();
        };
        // A file system that implements KSRequestStopper is taken for a slow one and gets the
        // worker path below; any other is asked right here and answers before makeFolder returns.
        if (!dynamic_cast<KSRequestStopper *>(fs.get())) {
            const bool made = fs->createDirectory(path);
            answered(made, made ? QString() : fs->lastError());
            return;
        }
        // A server answers later, while the window goes on: the dialog
        // waits for the answer with its buttons off.
        m_ui->FolderButton->setEnabled(false);
        m_ui->FileButton->setEnabled(false);
        m_ui->errorText->setText(tr("Creating \u201c%1\u201d\u2026").arg(name));
        // Carries the outcome from the worker to the second callback; both hold a reference, so it
        // lives until the later of them is done. The worker's part uses only fs, path and result,
        // never the dialog's widgets.
        auto result = std::make_shared<std::pair<bool, QString>>();
        runAside(this, [fs, path, result] {
            result->first = fs->createDirectory(path);
            if (!result->first)
                result->second = fs->lastError();
        }, [answered, result] { answered(result->first, result->second); });
        return;
    }
    switch (CreateItem::createFolder(m_folder, name)) {
    case CreateItem::Outcome::BadName: generateError(QStringLiteral("Incorrent name entered!")); return;
    case CreateItem::Outcome::Exists: generateError(tr("Such an item already exists.")); return;
    case CreateItem::Outcome::Failed: generateError(tr("Can't create folder here.")); return;
    case CreateItem::Outcome::Created: break;
    }
    NotificationCenter::defaultCenter().post(kUpdatedLocation, m_folder);
    selectWhenShown(m_sndr, CreateItem::join(m_folder, name));
    UserDefaults::standard().setObject(LastCreatedKey, name);
    close();
}

// ---- Mask rename -------------------------------------------------------------

BulkRename *BulkRename::doSupposedOperation(MyTableView *current, PanelInterface *inactive)
{
    if (!current) {
        QApplication::beep();
        return nullptr;
    }
    auto *b = new BulkRename;
    b->m_sndr = current;
    b->m_rcvr = inactive;
    b->m_rcvrGuard = dynamic_cast<QObject *>(inactive);
    // Taken when the dialog opens: changing the selection while the mask is being typed doesn't
    // change what is renamed.
    b->m_paths = current->getSelectedRawPaths();
    b->m_filePath = current->getFileSystemPath();
    NotificationCenter::defaultCenter().post(ShouldCloseNotice);
    b->loadUI();
    b->m_ui->Description->setText(tr("Rename mask:"));
    b->m_ui->Inscript->clear();
    b->m_ui->Inscript->hide();
    // Replaces the last created name that loadUI filled in; it has to be set before show(), which
    // selects the whole text for overtyping.
    b->m_ui->itemName->setText(QStringLiteral("*.*"));
    b->m_ui->FileButton->setText(tr("Cancel"));
    b->m_ui->FolderButton->setText(tr("OK"));
    b->show(QStringLiteral("Rename at \"%1\"").arg(fileNames::displayTextOfEditable(paths::lastComponent(b->m_filePath))));
    return b;
}

void BulkRename::makeFile()
{
    close();
}

void BulkRename::makeFolder()
{
    MyTableView *panel = m_sndr;
    if (!panel) {
        close();
        return;
    }
    const QString mask = m_ui->itemName->text();
    if (!MassRename::isAcceptableMask(mask)) {
        generateError(QStringLiteral("Incorrent name entered!"));
        return;
    }
    // The dialog is modeless, so the other panel may have gone since it opened; m_rcvr is read
    // only while its guard is alive.
    PanelInterface *inactive = m_rcvrGuard ? m_rcvr : nullptr;
    if (inactive) {
        auto *op = new MassRename;
        op->loadUI(mainFrame());
        m_window->hide();
        op->setMask(mask);
        // Only a local folder has a rename agent; anything else renames nothing.
        if (panel->panelMode() == PanelInterface::LocalFolder)
            op->setAgent(UnixFSProxy::sharedInstance());
        QPointer<MyTableView> p = panel;
        // Connected before the operation starts, so that an early finish isn't missed. The
        // callback uses nothing of this dialog, which closes below while the rename may still be
        // going on.
        connect(op, &DynamicOperation::finished, panel, [op, p] {
            if (p && !op->firstNewPath().isEmpty())
                selectWhenShown(p, op->firstNewPath());
        });
        op->doSupposedOperation(m_paths, inactive->getRawPath(), panel, inactive, false);
    }
    close();
}

} // namespace pf
