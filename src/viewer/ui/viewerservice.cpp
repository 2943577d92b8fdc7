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

namespace pf {

void ViewerServiceImpl::view(const QStringList &paths, bool asData)
{
    KSViewer::initWithPathsForceBinary(paths, asData);
}

bool ViewerServiceImpl::edit(const QString &path, const QRect &, PanelInterface *, PanelInterface *, int)
{
    return PF_Edit::initWithFile(path) != nullptr;
}

void ViewerServiceImpl::install(std::function<void()> openPreferences)
{
    ViewerClassTable::registerClass(viewerclass::PlainText, [](const QString &path, const QSize &) {
        return std::unique_ptr<ViewerInterface>(KSPlainTextViewer::make(path));
    });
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
    ViewerClassTable::registerClass(viewerclass::PDF, moduleViewerMaker("paneflux_pdfviewer", "pf_makePdfViewer"));
    ViewerClassTable::registerClass(viewerclass::Media, moduleViewerMaker("paneflux_mediaviewer", "pf_makeMediaViewer"));
    ViewerClassTable::registerClass(viewerclass::Folder, [](const QString &path, const QSize &) {
        return std::unique_ptr<ViewerInterface>(KSFolderViewer::make(path));
    });
    static ViewerServiceImpl service;
    CommandServices::setViewer(&service);
    ViewerTableSource::setFactory([] { return std::make_unique<KSViewerTableSource>(); });
    KSViewer::setPreferencesOpener(std::move(openPreferences));
    FSEdit::setEditorOpener([](const QString &localPath, const QRect &, const FileSystemRef &fs,
                               const QString &remotePath) { PF_Edit::initWithFile(localPath, fs, remotePath); });
}

} // namespace pf
