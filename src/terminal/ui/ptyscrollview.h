#pragma once
// The scroll view a terminal view draws in. It scrolls by whole lines: the
// vertical scroller's value is the first visible line and its range the
// lines above the visible ones, so a million lines of scrollback fit at any
// font size (a widget as tall as the whole text would pass Qt's limit on a
// widget's height). It draws an optional background image under the text
// with a given transparency. The terminal view (PTYTextView) derives from
// it and paints the visible lines into the viewport. Main thread only.
#include <QAbstractScrollArea>
#include <QImage>

class QPainter;

namespace pf {

class PTYScroller;

class PTYScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PTYScrollView(QWidget *parent = nullptr);

    PTYScroller *verticalScroller() const { return m_scroller; }

    // The document: numberOfLines lines of lineHeight pixels. A view at the
    // end (or not scrolled away by the user) stays at the end, also through
    // resizes; one scrolled away keeps its place unless the range shrinks
    // under it.
    void setLineGeometry(int lineHeight, int numberOfLines);
    int lineHeight() const { return m_lineHeight; }
    int documentLines() const { return m_lines; }
    // Whole lines that fit in the viewport (at least 1).
    int visibleLines() const;
    int firstVisibleLine() const;
    void scrollToLine(int line); // makes the line the first visible one

    // Draws the part of the background image under rect (in the viewport's
    // coordinates); the image always covers the visible area.
    void drawBackgroundImageRect(QPainter &painter, const QRect &rect);
    void detectUserScroll();

    const QImage &backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage &image);
    float transparency() const { return m_transparency; }
    void setTransparency(float transparency);

    // The visible part of the document, in the document's coordinates.
    QRect visibleRect() const;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateRange();

private:
    PTYScroller *m_scroller;
    int m_lineHeight = 16;
    int m_lines = 0;
    QImage m_backgroundImage;   // as given
    QImage m_scaledImage;       // sized to the visible area
    float m_transparency = 0.0f;
};

} // namespace pf
