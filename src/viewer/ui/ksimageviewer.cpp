/*
 * Shows a picture file at a zoom factor in a scroll view that can be dragged with the mouse, with
 * an optional strip of facts below, and copies and prints it. The viewer holds one decoded image,
 * which may be smaller than the picture in the file, and the picture widget paints through a
 * pointer to it. A change of factor gives a new shown size, and a new decode follows when the held
 * image is too small for it. In fit mode a resized scroll view changes the factor: the old image
 * is painted at once and a timer brings the sharper one.
 */
#include "ksimageviewer.h"

#include "filesystems/ui/panelcontrolview.h"
#include "panels/extensions.h"
#include "viewer/keys.h"
#include "viewer/picturefile.h"
#include "viewer/viewergeometry.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pf {

namespace {

QString viewerText(const char *s)
{
    return QCoreApplication::translate("Viewer", s);
}

constexpr int kStripHeight = 45;
// Bounds of the zoom factor, which is shown pixels per pixel of the picture: 1.0 is actual size.
constexpr double kMinNum = 1.0 / 64;
constexpr double kMaxNum = 64.0;
// Limit for the longer shown side, 4194304 pixels. A picture 100000 pixels wide is so held to a
// factor of about 41.9, although 64 is allowed otherwise.
constexpr int kMaxShownSide = 1 << 22;

} // namespace

// ---- PFPictureView ----------------------------------------------------------

PFPictureView::PFPictureView(KSImageViewer *viewer) : m_viewer(viewer)
{
    setObjectName(QStringLiteral("PFPictureView"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setAutoFillBackground(false);
    // Qt no longer clears the background with this set, so paintEvent has to fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QScrollArea *PFPictureView::scrollArea() const
{
    return m_viewer->scrollView();
}

// Keeps the pointer and not a copy: the image must outlive its use here, and a change to it shows
// after the next update.
void PFPictureView::setShown(const QImage *image, QSize shown)
{
    m_image = image;
    m_shown = shown;
    sizeToViewport();
    update();
}

// The widget is at least as large as the viewport, so that the white ground and the dragging also
// cover the space beside a small picture. A picture shown at 200 x 100 in a viewport of 800 x 600
// gives a widget of 800 x 600.
void PFPictureView::sizeToViewport()
{
    const QSize area = scrollArea() ? scrollArea()->viewport()->size() : QSize();
    resize(std::max(m_shown.width(), area.width()), std::max(m_shown.height(), area.height()));
}

void PFPictureView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), Qt::white);
    if (!m_image || m_image->isNull() || m_shown.isEmpty())
        return;
    const QRect target(QPoint(0, 0), m_shown);
    const QRect exposed = event->rect() & target;
    if (exposed.isEmpty())
        return;
    if (m_image->size() == m_shown) {
        p.drawImage(exposed.topLeft(), *m_image, exposed);
        return;
    }
    // Only the exposed part is scaled: the source rectangle that maps to it.
    const double sx = double(m_image->width()) / m_shown.width();
    // The factors go from shown to decoded pixels. With an image 4000 wide shown at 1000, sx is 4,
    // and an exposed strip at x 100, 50 wide, is taken from x 400, 200 wide.
    const double sy = double(m_image->height()) / m_shown.height();
    const QRectF source(exposed.x() * sx, exposed.y() * sy, exposed.width() * sx, exposed.height() * sy);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(exposed), *m_image, source);
}

void PFPictureView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !scrollArea())
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_draggedFar = false;
    // Global coordinates, because the widget itself moves under the pointer as it scrolls, which
    // would distort local ones.
    m_dragStart = event->globalPosition().toPoint();
    m_scrollStart = {scrollArea()->horizontalScrollBar()->value(), scrollArea()->verticalScrollBar()->value()};
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void PFPictureView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    const QPoint d = event->globalPosition().toPoint() - m_dragStart;
    if (std::abs(d.x()) >= 2 || std::abs(d.y()) >= 2)
        m_draggedFar = true;
    // Computed from the values at the press, not step by step, so that a pointer moved past the
    // end of the range and back finds the picture where it was.
    scrollArea()->horizontalScrollBar()->setValue(m_scrollStart.x() - d.x());
    scrollArea()->verticalScrollBar()->setValue(m_scrollStart.y() - d.y());
    event->accept();
}

void PFPictureView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void PFPictureView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        m_viewer->copy();
        return;
    }
    QScrollArea *area = scrollArea();
    // Other Ctrl combinations are left to the base class; Copy has been handled above, before this
    // test.
    if (!area || (event->modifiers() & Qt::ControlModifier))
        return QWidget::keyPressEvent(event);
    QScrollBar *h = area->horizontalScrollBar();
    QScrollBar *v = area->verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_PageUp: v->setValue(v->value() - area->viewport()->height()); break;
    case Qt::Key_PageDown: v->setValue(v->value() + area->viewport()->height()); break;
    case Qt::Key_Home: v->setValue(v->minimum()); break;
    case Qt::Key_End: v->setValue(v->maximum()); break;
    case Qt::Key_Up: v->setValue(v->value() - v->singleStep()); break;
    case Qt::Key_Down: v->setValue(v->value() + v->singleStep()); break;
    case Qt::Key_Left: h->setValue(h->value() - h->singleStep()); break;
    case Qt::Key_Right: h->setValue(h->value() + h->singleStep()); break;
    default: return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void DraggableScrollView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    Q_EMIT resized();
}

bool DraggableScrollView::viewportEvent(QEvent *event)
{
    // Scrollers coming and going change the visible area too.
    const bool handled = QScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        Q_EMIT resized();
    return handled;
}

// ---- KSImageViewer ----------------------------------------------------------

KSImageViewer::KSImageViewer(const QString &path) : m_path(path)
{
    // 0 means that the factor follows the window; with another value the factor stays as it is
    // when the window is resized.
    m_zoomState = int(viewerkeys::ImageViewZoomState.value());
    m_container = new QWidget;
    m_container->setObjectName(QStringLiteral("KSImageViewer"));
    auto *column = new QVBoxLayout(m_container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_scroll = new DraggableScrollView;
    // The picture widget sets its own size in sizeToViewport; the scroll view must not stretch it.
    m_scroll->setWidgetResizable(false);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Base);
    m_picture = new PFPictureView(this);
    m_scroll->setWidget(m_picture);
    // Focus given to the scroll view or the container lands on the picture, whose key handler does
    // the scrolling.
    m_scroll->setFocusProxy(m_picture);
    m_container->setFocusProxy(m_picture);
    column->addWidget(m_scroll, 1);

    m_strip = new PanelControlView;
    m_strip->setObjectName(QStringLiteral("InfoView"));
    m_strip->setFixedHeight(kStripHeight);
    auto *grid = new QGridLayout(m_strip);
    grid->setContentsMargins(10, 4, 10, 4);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    QFont small = m_strip->font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 6; ++c) {
            auto *l = new QLabel;
            l->setFont(small);
            // Even columns are captions, odd ones values, which are wider and can be selected with
            // the mouse.
            l->setFixedWidth(c % 2 ? 90 : 50);
            l->setTextInteractionFlags(c % 2 ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
            m_cells[r][c] = l;
            grid->addWidget(l, r, c);
        }
    // The empty seventh column takes the spare width and keeps the cells together at the left.
    grid->setColumnStretch(6, 1);
    m_strip->hide();
    column->addWidget(m_strip);

    // One resize can signal more than once; a repeat is cheap, since fitAgain returns when the
    // factor is unchanged.
    connect(m_scroll, &DraggableScrollView::resized, this, [this] {
        m_picture->sizeToViewport();
        if (m_zoomState == 0)
            fitAgain();
    });
    // Each start begins the 150 ms anew, so a window being dragged larger leads to one decode
    // after it comes to rest, not one per step.
    m_redecode.setSingleShot(true);
    m_redecode.setInterval(150);
    connect(&m_redecode, &QTimer::timeout, this, [this] { ensureDecoded(); });
}

KSImageViewer::~KSImageViewer()
{
    // The actions have no parent and are deleted here; the container takes the scroll view,
    // picture and strip with it.
    qDeleteAll(m_menu);
    delete m_container;
}

std::unique_ptr<KSImageViewer> KSImageViewer::make(const QString &path, const QSize &viewSize)
{
    std::unique_ptr<KSImageViewer> v(new KSImageViewer(path));
    // Strip and size come before the file, because the first fit factor is computed from
    // visibleArea, which depends on both.
    if (viewerkeys::ViewerImageInfo.value())
        v->toggleImageInfo(true);
    if (!viewSize.isEmpty())
        v->m_container->resize(viewSize);
    if (!v->openFile(path))
        return nullptr;
    return v;
}

QString KSImageViewer::name()
{
    return viewerText("Picture/Image");
}

QStringList KSImageViewer::fileExtensions()
{
    return {"psd", "eps", "ai", "qtif", "bmp", "jpg", "jpeg", "png", "pct", "pict", "gif", "tga", "tiff", "tif", "ico", "icns"};
}

int KSImageViewer::classNumber() const
{
    return viewerclass::Picture;
}

QWidget *KSImageViewer::view()
{
    return m_container;
}

QSize KSImageViewer::visibleArea() const
{
    // Before the container is laid out, its own size less the strip.
    QSize s = m_container->size();
    // A container of 800 x 600 with the strip shown leaves 800 x 555 for the picture.
    if (infoShown())
        s.rheight() -= kStripHeight;
    return s;
}

bool KSImageViewer::openFile(const QString &path)
{
    Result<PictureHeader> h = readPictureHeader(path);
    if (!h)
        return false;
    m_path = path;
    m_pixels = h->size;
    m_format = h->format;
    // The old image has to go, or ensureDecoded could find it large enough and keep it for the new
    // file.
    m_image = QImage();
    m_imageFull = false;
    // The factor first, so that the one decode is at the size shown.
    m_num = m_zoomState == 0 ? fitFactor(m_pixels, visibleArea()) : 1.0;
    ensureDecoded();
    if (m_image.isNull())
        return false;
    applyNum(m_num);
    m_scroll->verticalScrollBar()->setValue(0);
    m_scroll->horizontalScrollBar()->setValue(0);
    updateImageInfo();
    return true;
}

// Reads the same file again at the current factor, without moving the scrollers to the start. When
// the header or the decode fails, the former picture stays in place and false is returned.
bool KSImageViewer::reload()
{
    Result<PictureHeader> h = readPictureHeader(m_path);
    if (!h)
        return false;
    // QImage shares its pixels between copies, so keeping the old image here copies no pixel data.
    const QImage keep = m_image;
    const bool keepFull = m_imageFull;
    const QSize keepPixels = m_pixels;
    m_pixels = h->size;
    m_image = QImage();
    m_imageFull = false;
    ensureDecoded();
    if (m_image.isNull()) {
        m_image = keep;
        m_imageFull = keepFull;
        m_pixels = keepPixels;
        return false;
    }
    applyNum(m_num);
    updateImageInfo();
    return true;
}

QSize KSImageViewer::shownSize() const
{
    return scaledPictureSize(m_pixels, m_num);
}

// Makes sure that the held image has enough pixels for the shown size on this screen, but asks for
// no more than the picture has. For a picture of 4000 x 3000 shown at 1000 x 750 on a screen with
// ratio 2, an image of 2000 x 1500 is wanted. Zooming out later keeps that image, zooming in
// decodes a larger one. When decoding fails, the image held before stays, which is null after
// openFile has cleared it.
void KSImageViewer::ensureDecoded()
{
    const double dpr = m_container->devicePixelRatioF();
    const QSize shown = shownSize();
    const QSize want(std::min(m_pixels.width(), int(std::ceil(shown.width() * dpr))),
                     std::min(m_pixels.height(), int(std::ceil(shown.height() * dpr))));
    if (!m_image.isNull() && (m_imageFull || (m_image.width() >= want.width() && m_image.height() >= want.height())))
        return;
    // Below the picture's own size a smaller decode; otherwise the full one,
    // never larger.
    bool full = want.width() >= m_pixels.width() || want.height() >= m_pixels.height();
    Result<QImage> img = decodePicture(m_path, full ? QSize() : want);
    if (!img && full) {
        // Past the reader's allocation limit: the largest image it allows,
        // scaled up at paint time.
        const QSize most = largestDecodableSize(m_pixels);
        // Tried when the limit is really below the picture's size and gives more than the image
        // already held.
        if (most != m_pixels && (m_image.isNull() || most.width() > m_image.width())) {
            img = decodePicture(m_path, most);
            full = false;
            m_imageFull = true; // nothing larger is to be had
        }
    }
    if (!img)
        return;
    m_image = *img;
    // The fallback above has set full to false, so its own mark must be kept here and not
    // overwritten.
    m_imageFull = m_imageFull || full;
    // When the timer calls, this is what brings the sharper image to the screen; applyNum sets the
    // size again itself.
    m_picture->setShown(&m_image, shown);
}

// Sets the factor within its bounds and brings image and widget in line with it. The limit on the
// side comes after the clamp and wins over it.
void KSImageViewer::applyNum(double num)
{
    num = std::clamp(num, kMinNum, kMaxNum);
    // The shown size stays within what a widget can be.
    const int longest = std::max(m_pixels.width(), m_pixels.height());
    if (longest > 0 && longest * num > kMaxShownSide)
        num = double(kMaxShownSide) / longest;
    m_num = num;
    ensureDecoded();
    // Needed even when nothing was decoded, since the shown size may have changed with the same
    // image.
    m_picture->setShown(&m_image, shownSize());
}

void KSImageViewer::fitAgain()
{
    // Measured on the whole scroll view, not on its viewport, which shrinks when scrollers appear
    // and would feed back into the factor.
    const double num = fitFactor(m_pixels, m_scroll->size());
    // Resizing the picture can resize the viewport and lead back here; the unchanged factor ends
    // that round.
    if (std::abs(num - m_num) < 1e-9)
        return;
    m_num = num;
    // Painted from the image there is until a sharper one is decoded.
    m_picture->setShown(&m_image, shownSize());
    const double dpr = m_container->devicePixelRatioF();
    // A lack of up to one pixel is tolerated. At ratio 1 an image 1000 wide serves for 1001 shown,
    // while 1002 starts the timer.
    if (!m_imageFull && (m_image.width() < shownSize().width() * dpr - 1 || m_image.height() < shownSize().height() * dpr - 1))
        m_redecode.start();
}

void KSImageViewer::zoomToFit()
{
    m_zoomState = 0;
    viewerkeys::ImageViewZoomState.write(0);
    // Until the scroll view is visible its size may not be laid out yet, so the container's size
    // less the strip is used.
    applyNum(fitFactor(m_pixels, m_scroll->isVisible() ? m_scroll->size() : visibleArea()));
}

void KSImageViewer::actualSize()
{
    m_zoomState = 1;
    viewerkeys::ImageViewZoomState.write(1);
    applyNum(1.0);
}

void KSImageViewer::zoomIn()
{
    // The state leaves 0 before the factor changes: the larger picture can bring scrollers, and
    // their resize signal would otherwise fit the picture again at once. Unlike zoomToFit and
    // actualSize, this does not write the setting, so it holds for this viewer alone.
    m_zoomState = 1;
    applyNum(m_num * kZoomStep);
}

void KSImageViewer::zoomOut()
{
    m_zoomState = 1;
    applyNum(m_num / kZoomStep);
}

bool KSImageViewer::infoShown() const
{
    // Asks whether the strip was hidden explicitly, not whether it is on screen, so the answer is
    // right before the window is shown.
    return !m_strip->isHidden();
}

void KSImageViewer::imageInfo()
{
    toggleImageInfo(false);
    // A checkable action flips its own mark when triggered; this sets it to the strip's real
    // state. setChecked does not emit triggered, so there is no loop.
    if (m_infoItem)
        m_infoItem->setChecked(infoShown());
}

// With force the strip is shown whatever its state; without it the strip changes between shown and
// hidden. Both ways store the new state in the setting.
void KSImageViewer::toggleImageInfo(bool force)
{
    if (infoShown() && !force) {
        m_strip->hide();
        viewerkeys::ViewerImageInfo.write(false);
        return;
    }
    m_strip->show();
    updateImageInfo();
    viewerkeys::ViewerImageInfo.write(true);
}

void KSImageViewer::updateImageInfo()
{
    const QFileInfo info(m_path);
    // Width and height are those from the file's header, while DPI and color are read from the
    // decoded image, which may be a reduced one.
    const QString texts[2][6] = {
        {viewerText("Type:"), info.suffix().toUpper(), viewerText("Width:"), QString::number(m_pixels.width()),
         viewerText("DPI:"), pictureDpiText(m_image)},
        {viewerText("Size:"), convertedSize(double(info.size())), viewerText("Height:"),
         QString::number(m_pixels.height()), viewerText("Color:"), pictureColorModelText(m_image)},
    };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 6; ++c)
            m_cells[r][c]->setText(texts[r][c]);
}

QString KSImageViewer::infoText(int row, int column) const
{
    if (row < 0 || row > 1 || column < 0 || column > 5)
        return {};
    return m_cells[row][column]->text();
}

QList<QAction *> KSImageViewer::menuItems()
{
    // The actions are built at the first call and handed out again later; the viewer keeps
    // ownership, so a caller must not delete them.
    if (!m_menu.isEmpty())
        return m_menu;
    auto *sep = new QAction;
    sep->setSeparator(true);
    m_menu.append(sep);
    m_infoItem = new QAction(viewerText("Image Info"));
    m_infoItem->setCheckable(true);
    m_infoItem->setChecked(infoShown());
    m_infoItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    connect(m_infoItem, &QAction::triggered, this, [this] { imageInfo(); });
    m_menu.append(m_infoItem);
    auto add = [this](const char *title, QList<QKeySequence> keys, void (KSImageViewer::*action)()) {
        auto *a = new QAction(viewerText(title));
        a->setShortcuts(keys);
        connect(a, &QAction::triggered, this, action);
        m_menu.append(a);
    };
    add("Zoom To Fit", {}, &KSImageViewer::zoomToFit);
    add("Actual Size", {QKeySequence(Qt::CTRL | Qt::Key_0)}, &KSImageViewer::actualSize);
    // On many keyboards plus is Shift with the equals key, so that key alone zooms in as well.
    add("Zoom In", {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, &KSImageViewer::zoomIn);
    add("Zoom Out", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, &KSImageViewer::zoomOut);
    return m_menu;
}

void KSImageViewer::makeFirstResponder()
{
    m_picture->setFocus();
}

QImage KSImageViewer::fullImage() const
{
    // The mark also stands when the reader's limit allowed just a reduced image; then this is the
    // largest to be had.
    if (m_imageFull)
        return m_image;
    // Decoded for this call and not kept, so the view goes on with its smaller image. If it fails,
    // the image on screen has to do.
    Result<QImage> img = decodePicture(m_path);
    return img ? *img : m_image;
}

void KSImageViewer::copy()
{
    const QImage img = fullImage();
    if (!img.isNull())
        QGuiApplication::clipboard()->setImage(img);
}

int KSImageViewer::printPageCount(const QPrinter &printer) const
{
    const QRectF page = printer.pageLayout().paintRect(QPageLayout::Point);
    const QSize shown = shownSize();
    // A picture wider than the paper is printed at the paper's width.
    const double s = shown.width() > page.width() ? page.width() / shown.width() : 1.0;
    return pf::printPageCount(shown.height() * s, page.height());
}

bool KSImageViewer::printTo(QPrinter &printer)
{
    const QImage img = fullImage();
    if (img.isNull())
        return false;
    // One point of the page per pixel shown, pages from the top down.
    const QRectF page = printer.pageLayout().paintRect(QPageLayout::Point);
    const QSize shown = shownSize();
    // Must be the same scale as in printPageCount, or the number of pages would not match the
    // height drawn.
    const double s = shown.width() > page.width() ? page.width() / shown.width() : 1.0;
    const QSizeF printed(shown.width() * s, shown.height() * s);
    const int pages = printPageCount(printer);
    QPainter p;
    if (!p.begin(&printer))
        return false;
    // The painter counts in device dots; scaled by this it counts in points, at 600 dots per inch
    // about 8.33 dots each.
    const double toDevice = printer.resolution() / 72.0;
    p.scale(toDevice, toDevice);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < pages; ++i) {
        // Beginning the painter has already opened the first page, so a new one is asked for from
        // the second on.
        if (i > 0 && !printer.newPage())
            return false;
        p.save();
        // Keeps the rest of the picture out of the margin; save and restore limit the clip to this
        // page.
        p.setClipRect(QRectF(QPointF(0, 0), page.size()));
        // The whole picture is drawn for each page, moved up by the pages before it: with pages
        // 800 high the third starts at -1600.
        p.drawImage(QRectF(QPointF(0, -i * page.height()), printed), img);
        p.restore();
    }
    return p.end();
}

} // namespace pf
