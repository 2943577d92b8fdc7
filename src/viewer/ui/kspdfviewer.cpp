/*
 * Shows a PDF as a scrolling column of pages with a page count floating in the corner, or a
 * message in place of the pages when the document cannot be opened. make() builds the viewer and
 * loads the file; a change of the document's status runs statusChanged(), which picks pages or
 * message from the error. Scrolling and resizing end in the pageShown signal, on which the viewer
 * writes the "page / count" label anew and has the view place it.
 */
#include "kspdfviewer.h"

#include "viewer/keys.h"
#include "viewer/viewerchoice.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPdfDocument>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pf {

namespace {

QString viewerText(const char *s)
{
    return QCoreApplication::translate("Viewer", s);
}

constexpr double kZoomStepPdf = 1.25;
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 16.0;

// What QtPdf's view multiplies page points by at zoom 1.
double screenResolution()
{
    QScreen *s = QGuiApplication::primaryScreen();
    // At 96 dpi a point takes 96 / 72 = 1.33 pixels, so a page 612 points wide is drawn 816 pixels
    // wide at zoom 1.
    return s ? s->logicalDotsPerInch() / 72.0 : 96.0 / 72.0;
}

} // namespace

// ---- PdfPageView ------------------------------------------------------------

PdfPageView::PdfPageView(QWidget *parent) : QPdfView(parent)
{
    setObjectName(QStringLiteral("PdfView"));
    setPageMode(PageMode::MultiPage);
    setZoomMode(ZoomMode::FitToWidth);
    setFocusPolicy(Qt::StrongFocus);
}

// While the view fits the pages itself, zoomFactor() does not hold the scale on screen, so it is
// worked out here. A viewport of 828 pixels with side margins of 6 and pages 612 points wide at 96
// dpi gives 816 / 816 = 1.
double PdfPageView::effectiveZoom() const
{
    if (zoomMode() == ZoomMode::Custom || !document() || document()->pageCount() < 1)
        return zoomFactor();
    // As the view fits: the widest page to the viewport's width.
    double widest = 0;
    for (int i = 0; i < document()->pageCount(); ++i)
        widest = std::max(widest, document()->pagePointSize(i).width());
    if (widest <= 0)
        return zoomFactor();
    const QMargins m = documentMargins();
    return (viewport()->width() - m.left() - m.right()) / (widest * screenResolution());
}

void PdfPageView::zoomBy(int steps)
{
    // Read before the mode turns Custom, after which effectiveZoom() returns the stored factor.
    // From 1.0 one step up gives 1.25, one down 0.8.
    const double z = std::clamp(effectiveZoom() * std::pow(kZoomStepPdf, steps), kMinZoom, kMaxZoom);
    // Keep the same point of the document at the top.
    QScrollBar *v = verticalScrollBar();
    // maximum + pageStep is the whole content height. With 900 + 100 and a value of 500 the
    // fraction is 0.5; if zooming makes the height 1250, the value becomes 625. It must be taken
    // before the zoom changes the bar's range.
    const double fraction = v->maximum() > 0 ? double(v->value()) / (v->maximum() + v->pageStep()) : 0;
    setZoomMode(ZoomMode::Custom);
    setZoomFactor(z);
    v->setValue(int(fraction * (v->maximum() + v->pageStep())));
}

// Zero-based page under the middle of the viewport, found by adding up the drawn page heights;
// also 0 when there is no page.
int PdfPageView::currentPage() const
{
    if (!document() || document()->pageCount() < 1)
        return 0;
    // Pages stacked from the top margin, one spacing apart, each as tall as
    // the view draws it.
    const double zoom = effectiveZoom() * screenResolution();
    const double middle = verticalScrollBar()->value() + viewport()->height() / 2.0;
    double y = documentMargins().top();
    const int n = document()->pageCount();
    for (int i = 0; i < n; ++i) {
        y += document()->pagePointSize(i).height() * zoom;
        // The gap is split between its neighbours: with a page ending at 1006 and a spacing of 4,
        // a middle of 1007 is still that page and 1008 is the next.
        if (middle < y + pageSpacing() / 2.0)
            return i;
        y += pageSpacing();
    }
    // The middle lies below the last page, as it can with a document shorter than the viewport.
    return n - 1;
}

void PdfPageView::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *v = verticalScrollBar();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods & Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal: zoomBy(1); return;
        case Qt::Key_Minus: zoomBy(-1); return;
        default: return QPdfView::keyPressEvent(event);
        }
    }
    switch (event->key()) {
    case Qt::Key_Space: v->setValue(v->value() + (mods & Qt::ShiftModifier ? -1 : 1) * v->pageStep()); return;
    case Qt::Key_Home: v->setValue(v->minimum()); return;
    case Qt::Key_End: v->setValue(v->maximum()); return;
    default: return QPdfView::keyPressEvent(event);
    }
}

void PdfPageView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const int dy = event->angleDelta().y();
        // Only the direction counts, one step an event; a purely sideways turn is swallowed.
        if (dy != 0)
            zoomBy(dy > 0 ? 1 : -1);
        event->accept();
        return;
    }
    QPdfView::wheelEvent(event);
}

void PdfPageView::scrollContentsBy(int dx, int dy)
{
    QPdfView::scrollContentsBy(dx, dy);
    Q_EMIT pageShown();
}

void PdfPageView::resizeEvent(QResizeEvent *event)
{
    QPdfView::resizeEvent(event);
    placeCornerLabel();
    Q_EMIT pageShown();
}

void PdfPageView::setCornerLabel(QWidget *label)
{
    m_corner = label;
    label->setParent(viewport());
    placeCornerLabel();
}

void PdfPageView::placeCornerLabel()
{
    if (!m_corner)
        return;
    constexpr int kMargin = 6;
    m_corner->adjustSize();
    const QRect area = viewport()->rect();
    // right() and bottom() are the last pixel inside, hence the + 1: in a viewport 800 wide a
    // label of 60 goes to x = 734.
    m_corner->move(area.right() + 1 - m_corner->width() - kMargin, area.bottom() + 1 - m_corner->height() - kMargin);
    m_corner->raise();
}

// ---- KSPDFViewer ------------------------------------------------------------

KSPDFViewer::KSPDFViewer(const QString &path) : m_path(path)
{
    m_container = new QWidget;
    m_container->setObjectName(QStringLiteral("KSPDFViewer"));
    auto *grid = new QGridLayout(m_container);
    grid->setContentsMargins(0, 0, 0, 0);
    m_document = new QPdfDocument(this);
    m_view = new PdfPageView;
    m_view->setDocument(m_document);
    grid->addWidget(m_view, 0, 0);
    m_container->setFocusProxy(m_view);

    m_problem = new QLabel;
    m_problem->setObjectName(QStringLiteral("PdfProblem"));
    m_problem->setAlignment(Qt::AlignCenter);
    m_problem->setWordWrap(true);
    m_problem->hide();
    // Same cell as the pages: statusChanged() shows one of the two and hides the other.
    grid->addWidget(m_problem, 0, 0);

    // The page indicator floats over the pages' bottom-right corner, inside
    // the scroll bars.
    m_indicator = new QLabel;
    m_indicator->setObjectName(QStringLiteral("PageIndicator"));
    m_indicator->setStyleSheet(QStringLiteral("QLabel { background: rgba(0,0,0,150); color: white; border-radius: 4px; padding: 2px 8px; }"));
    m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_view->setCornerLabel(m_indicator);

    connect(m_document, &QPdfDocument::statusChanged, this, &KSPDFViewer::statusChanged);
    connect(m_view, &PdfPageView::pageShown, this, &KSPDFViewer::updateIndicator);
}

KSPDFViewer::~KSPDFViewer()
{
    delete m_container; // the view before the document it shows
}

// A damaged or locked PDF still gets a viewer, which shows the message; null is only for a path
// that is no readable regular file.
std::unique_ptr<KSPDFViewer> KSPDFViewer::make(const QString &path)
{
    if (!isReadableRegularFile(path))
        return nullptr;
    std::unique_ptr<KSPDFViewer> v(new KSPDFViewer(path));
    v->openFile(path);
    return v;
}

int KSPDFViewer::classNumber() const
{
    return viewerclass::PDF;
}

QWidget *KSPDFViewer::view()
{
    return m_container;
}

void KSPDFViewer::openFile(const QString &path)
{
    m_path = path;
    m_document->load(path);
    // Called by hand as well, so the message and the label are right even if load() brought no
    // status change.
    statusChanged();
}

QString KSPDFViewer::problem() const
{
    switch (m_document->error()) {
    case QPdfDocument::Error::None: return {};
    case QPdfDocument::Error::IncorrectPassword: return viewerText("This document is protected by a password.");
    case QPdfDocument::Error::UnsupportedSecurityScheme: return viewerText("This document is encrypted in a way that is not supported.");
    case QPdfDocument::Error::InvalidFileFormat: return viewerText("This file is damaged or is not a PDF document.");
    case QPdfDocument::Error::FileNotFound: return viewerText("The file cannot be read.");
    case QPdfDocument::Error::DataNotYetAvailable: return {};
    default: return viewerText("This document cannot be shown.");
    }
}

void KSPDFViewer::statusChanged()
{
    const QString why = problem();
    m_problem->setText(why);
    m_problem->setVisible(!why.isEmpty());
    m_view->setVisible(why.isEmpty());
    updateIndicator();
    if (m_document->status() == QPdfDocument::Status::Ready && m_firstResponderCalled)
        m_view->setFocus();
}

// Focus asked for before the document is ready is remembered, and statusChanged() gives it once
// the status is Ready.
void KSPDFViewer::makeFirstResponder()
{
    m_firstResponderCalled = true;
    if (m_document->status() == QPdfDocument::Status::Ready)
        m_view->setFocus();
}

QString KSPDFViewer::pageIndicator() const
{
    const int n = m_document->pageCount();
    if (n < 1 || m_document->status() != QPdfDocument::Status::Ready)
        return {};
    return QStringLiteral("%1 / %2").arg(m_view->currentPage() + 1).arg(n);
}

void KSPDFViewer::updateIndicator()
{
    const QString text = pageIndicator();
    m_indicator->setText(text);
    m_indicator->setVisible(!text.isEmpty());
    // After the text is set, because the label's width follows it: "10 / 12" is wider than "9 /
    // 12".
    m_view->placeCornerLabel();
}

} // namespace pf

// The module's entry: a viewer for the path, or nothing.
extern "C" Q_DECL_EXPORT pf::ViewerInterface *pf_makePdfViewer(const QString &path, const QSize &)
{
    return pf::KSPDFViewer::make(path).release();
}
