#pragma once
// The built-in viewer "PDF": every page in one scroll, fitted to the width
// (QtPdf's multi-page view). Arrows, Space, Page Up/Down, Home and End
// scroll once the view has the focus, which it takes when the window asks
// and the document is ready; Ctrl+wheel and Ctrl++ / Ctrl+- zoom; a page
// indicator "n / N". A damaged or password-protected file shows why in the
// view.
//
// Built into a module of its own (paneflux_pdfviewer), loaded the first
// time a PDF is shown. Main thread only.
#include "viewerinterface.h"

#include <QObject>
#include <QPdfView>
#include <QPointer>

class QLabel;
class QPdfDocument;

namespace pf {

class PdfPageView : public QPdfView {
    Q_OBJECT
public:
    explicit PdfPageView(QWidget *parent = nullptr);
    // Zooms by one step in (steps > 0) or out, from what is shown.
    void zoomBy(int steps);
    // The page at the middle of the view, from 0.
    int currentPage() const;
    // The zoom factor shown (fitted to the width: the one that fits).
    double effectiveZoom() const;
    // A label kept in the bottom-right corner of the pages' area, inside
    // the scroll bars (never over their arrows).
    void setCornerLabel(QWidget *label);
    void placeCornerLabel();

Q_SIGNALS:
    void pageShown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_corner;
};

class KSPDFViewer : public QObject, public ViewerInterface {
    Q_OBJECT
public:
    static std::unique_ptr<KSPDFViewer> make(const QString &path);
    ~KSPDFViewer() override;

    int classNumber() const override;
    QWidget *view() override;
    // The window's search field is the viewer's, and finds nothing.
    bool usesSearchField() const override { return true; }
    void makeFirstResponder() override;

    PdfPageView *pdfView() const { return m_view; }
    QPdfDocument *document() const { return m_document; }
    // "n / N"; empty without pages.
    QString pageIndicator() const;
    // Why the document is not shown; empty when it is.
    QString problem() const;

private:
    explicit KSPDFViewer(const QString &path);
    void openFile(const QString &path);
    void statusChanged();
    void updateIndicator();

    QString m_path;
    QWidget *m_container = nullptr; // owned
    PdfPageView *m_view = nullptr;
    QPdfDocument *m_document = nullptr;
    QLabel *m_indicator = nullptr;
    QLabel *m_problem = nullptr;
    bool m_firstResponderCalled = false;
};

} // namespace pf
