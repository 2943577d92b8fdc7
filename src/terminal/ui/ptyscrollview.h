#pragma once
// The scroll view a terminal view sits in: a PTYScroller as its vertical
// scroller, and an optional background image drawn under the text with a
// given transparency. Main thread only.
#include <QImage>
#include <QScrollArea>

class QPainter;

namespace pf {

class PTYScroller;

class PTYScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit PTYScrollView(QWidget *parent = nullptr);

    PTYScroller *verticalScroller() const { return m_scroller; }

    // Draws the part of the background image under rect (in the terminal
    // view's coordinates); the image always covers the visible area.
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

private:
    PTYScroller *m_scroller;
    QImage m_backgroundImage;   // as given
    QImage m_scaledImage;       // sized to the visible area
    float m_transparency = 0.0f;
};

} // namespace pf
