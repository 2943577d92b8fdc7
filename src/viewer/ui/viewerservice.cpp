/*
 * Connects the viewer and editor windows to the rest of the program. install() fills the viewer
 * class table, publishes one service object and hands over the factory and openers that other
 * parts call back later. View and edit requests then go on to KSViewer and PF_Edit. When a fetched
 * copy cannot be opened for editing, the opener asks the same service for the reason and shows it.
 */
#include "viewerservice.h"

#include "services/viewertablesource.h"
#include "ksbyteviewers.h"
#include "ksfolderviewer.h"
#include "kshtmlrtfviewer.h"
#include "ksimageviewer.h"
#include "viewermodules.h"
#include "ksplaintextviewer.h"
#include "ksviewer.h"
#include "operations/unpack.h"
#include "pfedit.h"
#include "viewer/keys.h"
#include "viewer/viewertable.h"
#include "viewer/textfile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cerrno>

namespace pf {

void ViewerServiceImpl::view(const QStringList &paths, bool asData)
{
    KSViewer::initWithPathsForceBinary(paths, asData);
}

bool ViewerServiceImpl::edit(const QString &path, const QRect &, PanelInterface *, PanelInterface *, int)
{
    return PF_Edit::initWithFile(path) != nullptr;
}

// Only a file over the size limit has a message of its own. Other failures, and a file within the
// limit, give an empty string, which the opener in install() replaces with a general sentence.
QString ViewerServiceImpl::whyNotEditable(const QString &path)
{
    const Result<qint64> size = regularFileSize(path, kMaxTextBytes);
    if (!size && size.error().code == EFBIG)
        return QCoreApplication::translate("Viewer", "\u201c%1\u201d is too large to edit: the editor opens files of "
                                                     "up to %2 MiB. View it with F3.")
            .arg(QFileInfo(path).fileName())
            .arg(kMaxTextBytes / (1024 * 1024));
    return {};
}

void ViewerServiceImpl::install(std::function<void()> openPreferences)
{
    ViewerClassTable::registerClass(viewerclass::PlainText, [](const QString &path, const QSize &) {
        return std::unique_ptr<ViewerInterface>(KSPlainTextViewer::make(path));
    });
    // Binary and Hex share one viewer class; the flag alone tells them apart.
    ViewerClassTable::registerClass(viewerclass::Binary, [](const QString &path, const QSize &) {
        return std::unique_ptr<ViewerInterface>(KSByteViewer::make(path, false));
    });
    ViewerClassTable::registerClass(viewerclass::Hex, [](const QString &path, const QSize &) {
        return std::unique_ptr<ViewerInterface>(KSByteViewer::make(path, true));
    });
    ViewerClassTable::registerClass(viewerclass::Picture, [](const QString &path, const QSize &size) {
        return std::unique_ptr<ViewerInterface>(KSImageViewer::make(path, size));
    });
    ViewerClassTable::registerClass(viewerclass::HtmlRtf, [](const QString &path, const QSize &) {
        return std::unique_ptr<ViewerInterface>(KSHtmlRtfViewer::make(path));
    });
    // Only the names are registered here. The module is looked for when its maker is first called,
    // so a missing one shows up then and not at start-up.
    ViewerClassTable::registerClass(viewerclass::PDF, moduleViewerMaker("paneflux_pdfviewer", "pf_makePdfViewer"));
    ViewerClassTable::registerClass(viewerclass::Media, moduleViewerMaker("paneflux_mediaviewer", "pf_makeMediaViewer"));
    ViewerClassTable::registerClass(viewerclass::Folder, [](const QString &path, const QSize &) {
        return std::unique_ptr<ViewerInterface>(KSFolderViewer::make(path));
    });
    // Static because setViewer gets its bare address and the opener below uses it without a
    // capture, both after install() has returned.
    static ViewerServiceImpl service;
    CommandServices::setViewer(&service);
    ViewerTableSource::setFactory([] { return std::make_unique<KSViewerTableSource>(); });
    KSViewer::setPreferencesOpener(std::move(openPreferences));
    FSEdit::setEditorOpener([](const QString &localPath, const QRect &, const FileSystemRef &fs,
                               const QString &remotePath) {
        if (PF_Edit::initWithFile(localPath, fs, remotePath))
            return;
        // The copy arrived but the editor cannot take it: said, so F4 on a
        // server's or an archive's item never ends in nothing.
        QString why = service.whyNotEditable(localPath);
        if (why.isEmpty())
            why = QCoreApplication::translate("Viewer", "\u201c%1\u201d cannot be edited as text.")
                      .arg(QFileInfo(localPath).fileName());
        auto *box = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("Viewer", "Cannot edit"), why,
                                    QMessageBox::Close, QApplication::activeWindow());
        // open() returns at once instead of waiting for an answer, so the box lives on the heap
        // and deletes itself when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

} // namespace pf
