#pragma once
// The built-in viewer "Picture/Image": one picture in a scroll view that
// the hand drags, fitted to the viewer or at a fixed factor (Actual Size,
// Zoom In / Zoom Out by 4/3), an information strip (type, size, width,
// height, DPI, colour model), Copy and Print over as many pages as the
// picture's height needs. The zoom state ("ImageViewZoomState") and the
// strip ("ViewerImageInfo") outlive the viewer.
//
// One decoded image at a time: a fitted picture is decoded at the size it
// is shown (a JPEG decodes straight to it); zooming in past that decodes
// the picture once at its own size, and every other factor is scaled at
// paint time from that image, only for the part on screen. Main thread only.
#include "viewerinterface.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

class QLabel;
class QPrinter;

namespace pf {

class KSImageViewer;
class PanelControlView;

// The picture: drawn with its top-left corner at the view's, scaled from
// the decoded image to the size shown; the hand drags it; the keys scroll.
class PFPictureView : public QWidget {
    Q_OBJECT
public:
    explicit PFPictureView(KSImageViewer *viewer);
    void setShown(const QImage *image, QSize shown);
    QSize shownSize() const { return m_shown; }
    // The sizing rule: the picture's size, at least the visible area.
    void sizeToViewport();
    // Hand dragging: true when the pointer moved 2 pixels or more.
    bool draggedFar() const { return m_draggedFar; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QScrollArea *scrollArea() const;
    KSImageViewer *m_viewer;
    const QImage *m_image = nullptr; // the viewer's decoded image
    QSize m_shown;
    QPoint m_dragStart;
    QPoint m_scrollStart;
    bool m_dragging = false;
    bool m_draggedFar = false;
};

// The scroll view: tells the viewer when its size changes (a fitted picture
// fits again).
class DraggableScrollView : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;
Q_SIGNALS:
    void resized();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
};

class KSImageViewer : public QObject, public ViewerInterface {
    Q_OBJECT
public:
    // Nothing when the file is no picture a reader takes (or one larger than
    // the allocation limit); the viewer choice then falls back.
    static std::unique_ptr<KSImageViewer> make(const QString &path, const QSize &viewSize);
    ~KSImageViewer() override;

    static QString name();
    static QStringList fileExtensions();

    int classNumber() const override;
    QWidget *view() override;
    QList<QAction *> menuItems() override;
    void makeFirstResponder() override;
    bool answersPrint() const override { return true; }
    bool printTo(QPrinter &printer) override;

    // Commands of the View menu.
    void zoomToFit();
    void actualSize();
    void zoomIn();
    void zoomOut();
    void imageInfo(); // shows or hides the strip
    // Shows the strip (force) or toggles it.
    void toggleImageInfo(bool force);
    // Puts the picture on the clipboard at its own size.
    void copy();
    // Reads the file again at the current factor; false (and the picture
    // shown stays) when it is no longer a picture.
    bool reload();

    double num() const { return m_num; }
    int zoomState() const { return m_zoomState; }
    QSize pixelSize() const { return m_pixels; }
    QSize shownSize() const;
    QSize decodedSize() const { return m_image.size(); }
    bool infoShown() const;
    // The strip's value texts by (row, column) as the labels show them.
    QString infoText(int row, int column) const;
    PFPictureView *pictureView() const { return m_picture; }
    DraggableScrollView *scrollView() const { return m_scroll; }
    // Pages the picture takes on that printer.
    int printPageCount(const QPrinter &printer) const;

private:
    explicit KSImageViewer(const QString &path);
    bool openFile(const QString &path);
    void applyNum(double num);
    void ensureDecoded();
    void updateImageInfo();
    void fitAgain();
    QSize visibleArea() const;
    QImage fullImage() const;

    QString m_path;
    QSize m_pixels;     // the picture's own size
    QByteArray m_format;
    QImage m_image;     // the one decoded image
    bool m_imageFull = false;
    double m_num = 1.0;
    int m_zoomState = 0;

    QWidget *m_container = nullptr; // owned; the viewer's view
    DraggableScrollView *m_scroll = nullptr;
    PFPictureView *m_picture = nullptr;
    PanelControlView *m_strip = nullptr;
    QLabel *m_cells[2][6] = {};
    QList<QAction *> m_menu; // owned
    QAction *m_infoItem = nullptr;
    QTimer m_redecode; // a fitted picture grown past its decoded size
};

} // namespace pf
