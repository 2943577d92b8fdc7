#pragma once
// The text editor: a viewer window on one file with the plain-text viewer
// only, made editable. Ctrl+S saves (the panel row of the file is reloaded
// and its folder's listing refreshed), Ctrl+Shift+S saves elsewhere, closing
// an edited window asks Save / Don't Save / Cancel. A save asks first when
// the text holds a character the file's encoding cannot hold (Save as
// UTF-8), when the file is read-only, and when another program changed it
// since it was read; Reload and another encoding ask before unsaved edits
// are dropped. An editor opened on the
// local copy of a file of a mounted file system saves the copy and then
// uploads it through that file system on a thread of its own; the window
// stays responsive, and a close during the upload waits for its end.
// Main thread only, except the upload thread.
#include "ksviewer.h"

#include <functional>
#include <memory>

class QMessageBox;
class QProgressDialog;

namespace pf {

class KSFileSystemProtocol;
class KSPlainTextViewer;

class PF_Edit : public KSViewer {
    Q_OBJECT
public:
    // The editor on a local file; nothing (no window) when the file is not
    // a regular file or cannot be read as text.
    static PF_Edit *initWithFile(const QString &path);
    // The editor on the local copy of remotePath in fs.
    static PF_Edit *initWithFile(const QString &localCopy, std::shared_ptr<KSFileSystemProtocol> fs,
                                 const QString &remotePath);
    ~PF_Edit() override;

    KSPlainTextViewer *textViewer() const;
    bool isEdited() const { return isWindowModified(); }
    bool isUploading() const { return m_uploading; }

    // Ctrl+S: false when nothing was written (the "Cannot save" sheet
    // shows), or not yet (a question shows; its answer goes on).
    bool performSave();
    // Ctrl+R: asks first when the text is edited.
    void performReload() override;
    using KSViewer::saveAsTo;
    bool saveAsTo(const QByteArray &path) override;

Q_SIGNALS:
    // The remote save ended (ok: the file system took the file).
    void uploadFinished(bool ok);

protected:
    QString title() const override;
    QString frameName() const override;
    void viewerPlaced(ViewerInterface *viewer) override;
    void closeEvent(QCloseEvent *event) override;

private:
    PF_Edit();
    void setEdited(bool edited);
    enum Skip { SkipChanged = 1, SkipReadOnly = 2 };
    bool saveWith(int skipped);
    void continueSave(int skipped); // after a question's yes
    // A question sheet: yes runs onYes; Cancel runs onCancel.
    void ask(const QString &name, const QString &text, const QString &informative, const QString &yes,
             std::function<void()> onYes, std::function<void()> onCancel = {});
    void askDiscard(const QString &informative, const QString &yes, std::function<void()> proceed);
    void askEncoding(std::function<void()> proceed);
    void saveDocument();  // the sheet after a failed write
    void closeDocument(); // the sheet before closing an edited window
    void startUpload();
    void uploadDone(int answer, const QString &reason);

    QString m_filePath;
    std::shared_ptr<KSFileSystemProtocol> m_fs; // the remote form only
    QString m_remotePath;
    bool m_uploading = false;
    bool m_closeAfterUpload = false;
    bool m_closeAfterSave = false;
    bool m_closing = false;
    QPointer<QProgressDialog> m_wait;
    std::thread m_upload;
};

} // namespace pf
