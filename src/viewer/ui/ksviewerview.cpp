/*
 * Picks a viewer for a path, makes it and shows its view in this widget's layout, one viewer at a
 * time. viewOpenFile() checks the file, takes the forced binary class or the choice of
 * chooseViewer(), falls back to a look at the content, and hands the result to switchToViewer().
 * That method keeps the viewer in m_current, which owns it, and installs a handler that repeats
 * the content look if the viewer later refuses its file.
 */
#include "ksviewerview.h"

#include "ksbyteviewers.h"
#include "kspreviewstart.h"

#include "base/heap.h"
#include "base/userdefaults.h"
#include "viewer/keys.h"
#include "viewer/viewerchoice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPalette>
#include <QVBoxLayout>

namespace pf {

KSViewerView::KSViewerView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

KSViewerView::~KSViewerView()
{
    // Done in the body, while the layout and the child view still exist: clear() uses both.
    clear();
}

void KSViewerView::addViewerClasses()
{
    for (const BuiltInViewer &v : builtInViewers())
        m_viewers.append({v.number, builtInViewerName(v.number), {}});
    for (const QVariantMap &r : m_table.pluginRecords())
        m_viewers.append({viewerclass::Plugin, r.value(viewerkeys::MountName).toString(), r});
}

void KSViewerView::addEditorClasses()
{
    m_viewers.append({viewerclass::PlainText, builtInViewerName(viewerclass::PlainText), {}});
}

std::unique_ptr<ViewerInterface> KSViewerView::makeViewer(int classNumber, const QVariantMap &record,
                                                          const QString &path)
{
    if (m_preview && (classNumber == viewerclass::Plugin || classNumber == viewerclass::PlainText
                      || classNumber == viewerclass::HtmlRtf)) {
        // Only a file above the limit is cut to its start. One of exactly kPreviewWholeLimit bytes
        // still gets the full viewer, and a folder fails isFile() and goes on below.
        const QFileInfo info(path);
        if (info.isFile() && info.size() > kPreviewWholeLimit)
            return KSPreviewStartViewer::make(path, kPreviewWholeLimit);
    }
    if (classNumber == viewerclass::Plugin) {
        if (auto maker = ViewerClassTable::pluginMaker())
            return maker(record, path, size());
        return nullptr;
    }
    if (auto maker = ViewerClassTable::maker(classNumber))
        return maker(path, size());
    // Null is no error here: it sends viewOpenFile() on to viewerForContent().
    return nullptr;
}

std::unique_ptr<ViewerInterface> KSViewerView::instantiateViewerForPath(const QString &path)
{
    const ViewerChoice choice =
        chooseViewer(path, m_table.records(), UserDefaults::standard().objectForKey(viewerkeys::PanefluxViewerMode));
    // A negative class number means that neither the table nor the forced mode decided; the caller
    // then looks at the content.
    if (choice.classNumber < 0)
        return nullptr;
    return makeViewer(choice.classNumber, choice.record, path);
}

ViewerInterface *KSViewerView::viewOpenFile(const QString &path, bool forceBinary)
{
    // Stored before the checks, so path() names the new file even when the open fails and the old
    // viewer stays. switchToViewer() also copies it for its refusal handler.
    m_path = path;
    const QFileInfo info(path);
    // Folders go to the folder viewer; anything else must be a readable
    // regular file (a FIFO would block, a device never end).
    if (!info.isDir() && !isReadableRegularFile(path)) {
        if (m_preview) {
            const QString why = QCoreApplication::translate("Viewer", "The file \"%1\" is not readable. Cannot display its contents.")
                                    .arg(info.fileName());
            return switchToViewer(KSPreviewStartViewer::note(why));
        }
        Q_EMIT alert(QCoreApplication::translate("Viewer", "Cannot open file"),
                   QCoreApplication::translate("Viewer", "The file \"%1\" is not readable. Cannot display its contents.")
                       .arg(info.fileName()),
                   QCoreApplication::translate("Viewer", "Close"));
        return nullptr;
    }
    // Forcing skips the viewer table only. If no viewer of m_binaryClass can be made, the content
    // look below still runs and may choose plain text.
    std::unique_ptr<ViewerInterface> viewer =
        forceBinary ? makeViewer(m_binaryClass, {}, path) : instantiateViewerForPath(path);
    if (!viewer)
        viewer = viewerForContent(path);
    if (!viewer)
        return nullptr;
    return switchToViewer(std::move(viewer));
}

std::unique_ptr<ViewerInterface> KSViewerView::viewerForContent(const QString &path)
{
    std::unique_ptr<ViewerInterface> viewer;
    if (sniffIsText(path))
        viewer = makeViewer(viewerclass::PlainText, {}, path);
    if (!viewer)
        viewer = makeViewer(viewerclass::Binary, {}, path);
    return viewer;
}

ViewerInterface *KSViewerView::switchToViewer(std::unique_ptr<ViewerInterface> viewer)
{
    QWidget *v = viewer->view();
    clear();
    if (auto *bytes = dynamic_cast<KSByteViewer *>(viewer.get()))
        connect(bytes, &KSByteViewer::alert, this, &KSViewerView::alert);
    layout()->addWidget(v);
    v->show();
    m_current = std::move(viewer);
    ViewerInterface *placed = m_current.get();
    const QString path = m_path;
    // Replaced later, from the event loop: never inside the viewer's own call.
    placed->setRefusedHandler([this, placed, path] {
        QMetaObject::invokeMethod(
            this,
            [this, placed, path] {
                // Another viewer may have been placed before this queued call runs. If A refuses
                // and B is opened meanwhile, m_current is B and no longer A, so B stays.
                if (m_current.get() != placed)
                    return;
                std::unique_ptr<ViewerInterface> next = viewerForContent(path);
                if (!next)
                    return;
                Q_EMIT viewerReplaced(switchToViewer(std::move(next)));
            },
            Qt::QueuedConnection);
    });
    return placed;
}

void KSViewerView::clear()
{
    if (!m_current)
        return;
    if (QWidget *v = m_current->view()) {
        // The view is taken out of the layout and loses its parent before the viewer goes, so this
        // widget holds no child of a released viewer.
        layout()->removeWidget(v);
        v->hide();
        v->setParent(nullptr);
    }
    m_current.reset();
    // A viewer of a big file leaves its memory free in the heaps: give it
    // back to the system.
    heap::giveBackSoon();
}

} // namespace pf
