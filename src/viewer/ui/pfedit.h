#pragma once
// The text editor: a viewer window on one file with the plain-text viewer
// only, made editable. Ctrl+S saves (the panel row of the file is reloaded
// and its folder's listing refreshed), Ctrl+Shift+S saves elsewhere, closing
// an edited window asks Save / Don't Save / Cancel. An editor opened on the
// local copy of a file of a mounted file system saves the copy and then
// uploads it through that file system on a thread of its own; the window
// stays responsive, and a close during the upload waits for its end.
// Main thread only, except the upload thread.
#include "ksviewer.h"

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

    // Ctrl+S: false when nothing was written (the "Cannot save" sheet shows).
    bool performSave();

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
