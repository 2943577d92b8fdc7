/*
 * Turns a transfer request from the panels into a running operation. install() registers the
 * single instance with PanelServices; startTransfer() then picks the operation class by kind,
 * gives it a rectangle to place itself by, and starts it. Errors go to the shared cancel window
 * instead.
 */
#include "transferservice.h"

#include "operations/fsdelete.h"
#include "operations/fsupload.h"
#include "operations/unpack.h"

#include "panels/mainwindowinterface.h"
#include "operations/ui/kscancelwindow.h"
#include "panels/panelinterface.h"

#include <QApplication>
#include <QWidget>

namespace pf {

TransferService &TransferService::sharedInstance()
{
    static TransferService service;
    return service;
}

void TransferService::install()
{
    PanelServices::setOperations(&sharedInstance());
}

// Returns a new object on each call, or null for a value outside the listed kinds, which
// startTransfer() checks.
Operation *TransferService::makeOperation(Transfer kind)
{
    switch (kind) {
    case Transfer::Unpack:
        return new Unpack;
    case Transfer::UnpackAndView:
        return new UnpackAndView;
    case Transfer::Upload:
        return new FSUpload;
    case Transfer::Delete:
        return new FSDelete;
    case Transfer::Edit:
        return new FSEdit;
    case Transfer::UnpackAndRun:
        return new UnpackAndRun;
    }
    return nullptr;
}

// UnpackAndRun prefers the active window, the other kinds the main window. With neither window the
// result is a null rectangle.
QRect TransferService::frameFor(Transfer kind)
{
    QWidget *front = QApplication::activeWindow();
    MainWindowInterface *main = MainWindowInterface::shared();
    if (kind == Transfer::UnpackAndRun && front)
        return front->frameGeometry();
    if (main)
        return main->frame();
    return front ? front->frameGeometry() : QRect();
}

void TransferService::startTransfer(Transfer kind, const FileSystemRef &fs, const QStringList &paths,
                                    const QString &destination, QObject *activePanel, QObject *otherPanel,
                                    bool prompt)
{
    // Without a file system or paths the request is dropped silently, before an operation is
    // created.
    if (!fs || paths.isEmpty())
        return;
    Operation *op = makeOperation(kind);
    if (!op)
        return;
    // The rectangle is set before the start, so the operation already has it when it runs.
    op->initForRect(frameFor(kind));
    // The panels arrive as plain QObjects; one that is null or not a PanelInterface is passed on
    // as null.
    op->doSupposedOperation(fs, paths, destination, dynamic_cast<PanelInterface *>(activePanel),
                            dynamic_cast<PanelInterface *>(otherPanel), prompt);
}

void TransferService::displayError(const QString &error, const QString &title)
{
    MainWindowInterface *main = MainWindowInterface::shared();
    KSCancelWindow::sharedInstance().displayWithError(error, title, main ? main->window() : nullptr);
}

} // namespace pf
