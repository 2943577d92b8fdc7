/*
 * Edits one text file in a viewer window and saves it in place, or to a local copy that is then
 * uploaded on a thread. A save runs through saveWith(), which stops at each open question, shows a
 * sheet and returns false; the sheet's answer comes back through continueSave() and starts the
 * save again with that question skipped. Closing uses the same path: m_closeAfterSave and
 * m_closeAfterUpload remember a wanted close until the text is written or sent. All but the upload
 * itself runs on the main thread, and uploadDone() is queued back to it.
 */
#include "pfedit.h"

#include "base/editrecovery.h"
#include "base/encodings.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "base/notificationcenter.h"
#include "ksplaintextviewer.h"
#include "ksviewerview.h"
#include "panels/keys.h"
#include "panels/ksfilesystemprotocol.h"
#include "panels/ksserveritems.h"
#include "panels/textpaths.h"
#include "viewer/keys.h"
#include "viewer/viewerchoice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>

namespace pf {

namespace {
QString editorText(const char *s)
{
    return QCoreApplication::translate("Viewer", s);
}
} // namespace

PF_Edit::PF_Edit() : KSViewer(true)
{
    // Save is the editor's: enabled, Ctrl+S.
    m_saveItem->setEnabled(true);
    connect(m_saveItem, &QAction::triggered, this, [this] { performSave(); });
    // One file: no previous or next.
    m_filesMenu->menuAction()->setVisible(false);
    m_prevItem->setVisible(false);
    m_nextItem->setVisible(false);
    m_segments->setVisible(false);
}

PF_Edit *PF_Edit::initWithFile(const QString &path)
{
    if (!isReadableRegularFile(path))
        return nullptr;
    auto *e = new PF_Edit;
    // Set before openPaths(), because setEdited() builds the window title from it.
    e->m_filePath = path;
    // The editor is of use only with a plain-text viewer, so any other viewer counts as a failed
    // open. The window is then hidden and deleted here, and the caller gets null.
    if (!e->openPaths({path}, true) || !e->textViewer()) {
        e->setEdited(false);
        e->hide();
        delete e;
        return nullptr;
    }
    return e;
}

PF_Edit *PF_Edit::initWithFile(const QString &localCopy, std::shared_ptr<KSFileSystemProtocol> fs,
                               const QString &remotePath)
{
    PF_Edit *e = initWithFile(localCopy);
    if (e) {
        // A file system in m_fs is what turns a save into a save plus upload; with a null one the
        // file is treated as a local one.
        e->m_fs = std::move(fs);
        e->m_remotePath = remotePath;
    }
    return e;
}

PF_Edit::~PF_Edit()
{
    // A quit during an upload waits for it: the file system outlives it.
    if (m_upload.joinable())
        m_upload.join();
}

KSPlainTextViewer *PF_Edit::textViewer() const
{
    return dynamic_cast<KSPlainTextViewer *>(currentViewer());
}

QString PF_Edit::title() const
{
    return editorText("Editor");
}

QString PF_Edit::frameName() const
{
    return viewerkeys::EditorFrame;
}

// Sets up each newly placed viewer: it becomes editable, reports its edited state to the window,
// and must ask before it reads the file again in another encoding. The last step clears the
// modified mark, as a fresh viewer holds no changes.
void PF_Edit::viewerPlaced(ViewerInterface *viewer)
{
    viewer->setEditable(true);
    if (auto *t = dynamic_cast<KSPlainTextViewer *>(viewer)) {
        t->setEditedHandler([this](bool edited) { setEdited(edited); });
        t->setDiscardHandler([this](std::function<void()> proceed) {
            askDiscard(editorText("Reading the file in another encoding loses the changes you made since the "
                                  "last save."),
                       editorText("Discard Changes"), std::move(proceed));
        });
        t->textView()->setFocus();
    }
    setEdited(false);
}

// Changes the window's mark and title only. The viewer keeps its own edited state, so code that
// ends a save or drops changes calls setUnedited() on it as well.
void PF_Edit::setEdited(bool edited)
{
    setWindowModified(edited);
    const QString name = QFileInfo(m_filePath).fileName();
    // Both values go in with one arg() call, so a file named "a%2.txt" keeps its name instead of
    // having the title put into it. Qt shows the modified mark at [*].
    setWindowTitle(QStringLiteral("%1[*] - %2").arg(name, title()));
}

bool PF_Edit::performSave()
{
    return saveWith(0);
}

// Returns true when the text is written locally or its upload has begun, so callers also look at
// m_uploading. False can mean that a sheet is open and the save may go on later. With a file both
// changed on disk and read-only, the first pass asks about the change, the second, with
// SkipChanged, about the read-only state, and the third, with both bits, writes.
bool PF_Edit::saveWith(int skipped)
{
    KSPlainTextViewer *t = textViewer();
    if (m_uploading || !t)
        return false;
    if (!t->isLoaded()) { // nothing can be edited yet
        QApplication::beep();
        return false;
    }
    const QString name = QFileInfo(m_filePath).fileName();
    // Tested before the other questions and without a skip bit: after the user agrees to UTF-8,
    // the next pass simply converts again and now gets its bytes.
    if (Result<QByteArray> bytes = t->bytesToSave(); !bytes) {
        askEncoding([this, skipped] { continueSave(skipped); });
        return false;
    }
    if (!(skipped & SkipChanged)) {
        // A negative size stands for a file that is not there. If it is missing now and was
        // missing in the viewer's stamp too, neither question applies and the save goes on.
        const FileStamp now = pf::fileStamp(m_filePath);
        if (now.size < 0 && t->fileStamp().size >= 0) {
            // Moved or deleted by another program: a save makes a new file.
            ask(QStringLiteral("ChangedOnDiskSheet"),
                editorText("The file \u201c%1\u201d is no longer there.").arg(name),
                editorText("Another program moved or deleted it after you opened it. Saving makes a new file "
                           "with your text in its place."),
                editorText("Save"), [this, skipped] { continueSave(skipped | SkipChanged); });
            return false;
        }
        if (now.size >= 0 && !(now == t->fileStamp())) {
            ask(QStringLiteral("ChangedOnDiskSheet"),
                editorText("The file \u201c%1\u201d has been changed by another program.").arg(name),
                editorText("It was changed on disk after you opened it. Saving replaces those changes with "
                           "your text."),
                editorText("Overwrite"), [this, skipped] { continueSave(skipped | SkipChanged); });
            return false;
        }
    }
    if (!(skipped & SkipReadOnly) && isReadOnlyFile(m_filePath)) {
        ask(QStringLiteral("ReadOnlySheet"), editorText("The file \u201c%1\u201d is read-only.").arg(name),
            editorText("Do you want to overwrite it anyway?"), editorText("Overwrite"),
            [this, skipped] { continueSave(skipped | SkipReadOnly); });
        return false;
    }
    // On failure the edited marks stay as they are, so the window still counts as unsaved while
    // the sheet offers another place.
    if (!t->saveToPath(m_filePath)) {
        saveDocument();
        return false;
    }
    // True here means only that the upload has begun. The text stays marked as edited until
    // uploadDone() learns that it arrived.
    if (m_fs) {
        startUpload();
        return true;
    }
    // The item's own path: a file edited through an alias lives in the
    // item's folder, not the alias's.
    const QByteArray item = textPaths::bytesOf(m_filePath);
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    nc.post(keys::PanefluxReloadItem, item);
    nc.post(keys::PanefluxUpdatedLocation, paths::parent(item));
    // Both marks must go: performReload() asks the viewer whether it is edited, closeEvent() looks
    // at the window.
    t->setUnedited();
    setEdited(false);
    return true;
}

// Takes up a save after a sheet was answered. If the save belongs to a close, the window closes
// here, except during an upload, when uploadDone() does it. A false result leaves m_closeAfterSave
// set, since the next sheet may still lead to a finished save.
void PF_Edit::continueSave(int skipped)
{
    if (saveWith(skipped) && !m_uploading && m_closeAfterSave) {
        m_closeAfterSave = false;
        close();
    }
}

// Returns at once; the answer arrives through onYes or onCancel. The sheet is modal to this window
// only and deletes itself when it closes.
void PF_Edit::ask(const QString &name, const QString &text, const QString &informative, const QString &yes,
                  std::function<void()> onYes, std::function<void()> onCancel)
{
    auto *box = new QMessageBox(QMessageBox::Warning, text, text, QMessageBox::NoButton, this);
    box->setObjectName(name);
    box->setInformativeText(informative);
    QAbstractButton *yesButton = box->addButton(yes, QMessageBox::AcceptRole);
    QAbstractButton *cancel = box->addButton(editorText("Cancel"), QMessageBox::RejectRole);
    // Nothing is lost by default: Return and Esc both cancel.
    box->setDefaultButton(qobject_cast<QPushButton *>(cancel));
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this,
            [this, yesButton, onYes = std::move(onYes), onCancel = std::move(onCancel)](QAbstractButton *b) {
                if (b == yesButton) {
                    // Queued: the sheet closes first.
                    QMetaObject::invokeMethod(this, onYes, Qt::QueuedConnection);
                } else {
                    // Cancelling a question also gives up the close that started the save.
                    // Otherwise a later save that passes through a sheet would close the window
                    // unasked.
                    m_closeAfterSave = false;
                    if (onCancel)
                        onCancel();
                }
            });
    box->open();
}

void PF_Edit::askDiscard(const QString &informative, const QString &yes, std::function<void()> proceed)
{
    ask(QStringLiteral("DiscardSheet"), editorText("Do you want to discard your changes?"), informative, yes,
        std::move(proceed));
}

void PF_Edit::askEncoding(std::function<void()> proceed)
{
    KSPlainTextViewer *t = textViewer();
    const QString encoding = encodingDisplayName(t->encoding().encoding);
    ask(QStringLiteral("EncodingSheet"), editorText("The text cannot be saved in %1.").arg(encoding),
        editorText("It holds characters that %1 has no form for. Save the file as Unicode (UTF-8) instead? Its "
                   "other characters are then written in UTF-8 too.")
            .arg(encoding),
        editorText("Save as UTF-8"), [this, proceed = std::move(proceed)] {
            // Looked up again rather than captured, as the viewer may have been replaced while the
            // sheet was open. The encoding is set before proceed(), which converts the text anew.
            if (KSPlainTextViewer *t = textViewer()) {
                t->setSaveEncoding(Encoding::UTF8);
                proceed();
            }
        });
}

void PF_Edit::performReload()
{
    KSPlainTextViewer *t = textViewer();
    if (!t || !t->isEdited()) {
        KSViewer::performReload();
        return;
    }
    // The base method is named in full: calling this override again would find the text still
    // edited and ask once more.
    askDiscard(editorText("Reloading reads the file again: the changes you made since the last save are lost."),
               editorText("Reload"), [this] { KSViewer::performReload(); });
}

// False while the encoding sheet is open means not saved yet. After the user agrees, the base
// method saves directly, and its result is not passed back to the first caller.
bool PF_Edit::saveAsTo(const QByteArray &path)
{
    KSPlainTextViewer *t = textViewer();
    if (t && !t->bytesToSave()) {
        askEncoding([this, path] { KSViewer::saveAsTo(path); });
        return false;
    }
    return KSViewer::saveAsTo(path);
}

// Saves nothing itself: it tells the user that writing failed and offers Save As.
void PF_Edit::saveDocument()
{
    auto *box = new QMessageBox(QMessageBox::Critical, editorText("Cannot save to this location."),
                                editorText("Cannot save to this location."), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("CannotSaveSheet"));
    QString informative = editorText("There happened some kind of writing error.\nMaybe you'd prefer saving to "
                                     "another place?");
    // What failed, as the save found it.
    if (KSPlainTextViewer *t = textViewer(); t && !t->lastSaveError().isEmpty())
        informative += QStringLiteral("\n\n") + t->lastSaveError();
    box->setInformativeText(informative);
    QAbstractButton *saveAs = box->addButton(editorText("Save as..."), QMessageBox::AcceptRole);
    box->addButton(editorText("Cancel"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, saveAs](QAbstractButton *b) {
        // Either button drops a pending close, so the window stays open after the failed save,
        // even if the user goes on to Save As.
        m_closeAfterSave = false;
        if (b == saveAs)
            QMetaObject::invokeMethod(this, &KSViewer::performSaveAs, Qt::QueuedConnection);
    });
    box->open();
}

// Asks what to do with unsaved changes when the window is to close. Unlike in ask(), Return takes
// the first button, Save, which loses nothing; Esc cancels.
void PF_Edit::closeDocument()
{
    auto *box = new QMessageBox(QMessageBox::Warning, editorText("File is not saved."), editorText("File is not saved."),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("CloseSheet"));
    box->setInformativeText(
        editorText("File you're about to close has been changed.\nMaybe you'd prefer saving it before closing?"));
    QAbstractButton *save = box->addButton(editorText("Save"), QMessageBox::AcceptRole);
    QAbstractButton *dont = box->addButton(editorText("Don't Save"), QMessageBox::DestructiveRole);
    QAbstractButton *cancel = box->addButton(editorText("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(qobject_cast<QPushButton *>(save));
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, save, dont](QAbstractButton *b) {
        if (b == save) {
            // Queued: the sheet closes first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Set before the save, because performSave() may return false with a question
                    // open, and continueSave() then needs to know that a close is wanted. If the
                    // save ends at once the window closes here; if it starts an upload,
                    // uploadDone() closes it.
                    m_closeAfterSave = true;
                    if (performSave() && !m_uploading) {
                        m_closeAfterSave = false;
                        close();
                    }
                },
                Qt::QueuedConnection);
        } else if (b == dont) {
            // The marks are cleared first, or the queued close() would find the window modified
            // and show this sheet again.
            setEdited(false);
            if (KSPlainTextViewer *t = textViewer())
                t->setUnedited();
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    });
    box->open();
}

void PF_Edit::closeEvent(QCloseEvent *event)
{
    // Tested before the modified mark, which is still set during an upload and would bring up the
    // save sheet for text already on its way.
    if (m_uploading) {
        // Closed when the upload ends (and the text is then saved).
        m_closeAfterUpload = true;
        event->ignore();
        return;
    }
    if (isWindowModified()) {
        event->ignore();
        closeDocument();
        return;
    }
    KSViewer::closeEvent(event);
}

void PF_Edit::startUpload()
{
    // From here until uploadDone(), saveWith() refuses another save and closeEvent() puts off a
    // close.
    m_uploading = true;
    // The range 0 to 0 gives a busy bar without a percentage.
    auto *wait = new QProgressDialog(editorText("Saving file to FTP server..."), editorText("Stop"), 0, 0, this);
    wait->setObjectName(QStringLiteral("RemoteSaveWait"));
    wait->setWindowModality(Qt::WindowModal);
    wait->setMinimumDuration(500);
    wait->setAutoClose(false);
    wait->setAutoReset(false);
    std::shared_ptr<KSFileSystemProtocol> fs = m_fs;
    // Stop only asks the file system to abort. The editor counts as uploading until uploadFileTo()
    // returns and uploadDone() runs.
    connect(wait, &QProgressDialog::canceled, this, [fs] { fs->abortAction(); });
    m_wait = wait;
    // Assigning to a thread that is still joinable would end the program.
    if (m_upload.joinable())
        m_upload.join();
    // The thread works on its own copies of the paths and its own share of the file system; it
    // uses this window only to queue the result.
    const QString local = m_filePath;
    const QString remote = m_remotePath;
    m_upload = std::thread([this, fs, local, remote] {
        TransferCounter counter{0};
        fs->resetAbortFlag();
        // What the editor saved goes as its bytes, whatever the transfer
        // mode: the editor keeps each line's end as the file had it.
        auto *exact = dynamic_cast<KSExactBytes *>(fs.get());
        if (exact)
            exact->keepBytesExact(remote, true);
        const int answer = fs->uploadFileTo(remote, local, &counter);
        // Taken back whether the upload worked or not, so that later transfers of this path follow
        // the usual mode again.
        if (exact)
            exact->keepBytesExact(remote, false);
        const QString reason = answer != 0 ? fs->lastError() : QString();
        // This window lives until the thread is joined (its destructor joins).
        QMetaObject::invokeMethod(this, [this, answer, reason] { uploadDone(answer, reason); }, Qt::QueuedConnection);
    });
}

// Ends an upload on the main thread; answer 0 means success and anything else failure. The thread
// has queued this call as its last step, so the join hardly waits.
void PF_Edit::uploadDone(int answer, const QString &reason)
{
    if (m_upload.joinable())
        m_upload.join();
    m_uploading = false;
    if (m_wait) {
        m_wait->reset();
        m_wait->deleteLater();
    }
    const bool ok = answer == 0;
    if (ok) {
        // The server holds the copy as it stands: nothing to keep of it
        // should this instance end now.
        editrecovery::noteSent(textPaths::bytesOf(m_filePath));
        if (KSPlainTextViewer *t = textViewer())
            t->setUnedited();
        setEdited(false);
        // The panels showing the file's folder list it again (its new size).
        if (m_fs)
            NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocationOnFileSystem,
                                                     QVariantList{QVariant::fromValue(m_fs), paths::parent(m_remotePath)});
    } else {
        // The edited marks are left set, so closing still asks and the user can save again.
        m_closeAfterSave = false;
        auto *box = new QMessageBox(QMessageBox::Critical, editorText("Saving file to FTP server..."),
                                    editorText("Couldn't save file to remote server.\nReason: %1").arg(reason),
                                    QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("RemoteSaveFailed"));
        // Where the text is now: only in the local copy, until it is sent
        // or saved elsewhere.
        box->setInformativeText(editorText("Your text is kept only in the local copy \u201c%1\u201d. Save it "
                                           "again to send it, or save it elsewhere with Save As.")
                                    .arg(fileNames::displayText(textPaths::bytesOf(m_filePath))));
        QAbstractButton *saveAs = box->addButton(editorText("Save As..."), QMessageBox::ActionRole);
        box->addButton(editorText("OK"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::buttonClicked, this, [this, saveAs](QAbstractButton *b) {
            if (b == saveAs)
                QMetaObject::invokeMethod(this, &KSViewer::performSaveAs, Qt::QueuedConnection);
        });
        box->open();
    }
    Q_EMIT uploadFinished(ok);
    // Either wish is enough: a save started by closing, or a close tried during the upload. With
    // m_uploading and the modified mark already cleared, closeEvent() lets this close through.
    if (ok && (m_closeAfterSave || m_closeAfterUpload)) {
        m_closeAfterSave = m_closeAfterUpload = false;
        close();
    }
    // After a failed upload the window stays open and edited, showing why;
    // a close asked for meanwhile is dropped.
    m_closeAfterUpload = false;
}

} // namespace pf
